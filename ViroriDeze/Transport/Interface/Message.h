#pragma once

#include "ViroriDeze/Core/ByteStream.h"
#include "ViroriDeze/Platform/Core/Result.h"

#include <cstddef>

namespace Vexmar {

class EndPoint;
class FixedSizeMemoryPool;

// The unit carried over an end point: a byte stream whose first four bytes hold the length of the
// rest (little-endian), written by its user after the prefix. A message made over a delivered
// buffer reads from past the prefix. Messages come from their own pool, made by the SDK's start-up.
class Message : public ByteStream {
public:
    static constexpr qUnsignedInt32 kPrefixSize = 4;
    static constexpr qUnsignedInt32 kNbReferenceSlots = 5;

    // A new buffer holding the prefix (0), the cursor past it.
    Message();
    // Over a delivered buffer (one reference, no copy): the cursor past the prefix when the content
    // holds one. Content shorter than a prefix makes a message that is not valid.
    explicit Message(Buffer* pDelivered);
    ~Message() override;

    static void* operator new(std::size_t size);
    static void operator delete(void* pointer);

    const Result& GetOutcome() const { return m_oOutcome; }
    // The body's length, prefix excluded.
    qUnsignedInt32 GetPayloadSize() const;
    // Appends the other message's body (its content past the prefix).
    bool AppendPayload(const Message& oOther);
    // Writes the body's length into the prefix; the cursor stays. Nothing for a message too short
    // to hold a prefix.
    void SetLengthPrefix();
    // The prefix after SetLengthPrefix; 0 for a message too short to hold one.
    qUnsignedInt32 GetLengthPrefix();
    // Whether the content is the prefix plus the length it holds.
    bool IsValid();
    // The buffer to hand to EndPoint::Send, its prefix written.
    Buffer* GetBuffer();

    // The end point the message holds open (none to let it go); closed through its stream when
    // the message goes.
    void BindEndPoint(EndPoint* pEndPoint);
    EndPoint* GetBoundEndPoint() const { return m_pBoundEndPoint; }
    void* m_apReferences[kNbReferenceSlots] = {};

    // The pool of messages, at the SDK's start-up step.
    static void StaticInitialize();
    static void StaticTeardown();
    static const FixedSizeMemoryPool* GetPool() { return s_pPool; }

private:
    Buffer* GetBuffer_() const;

    Result m_oOutcome;
    EndPoint* m_pBoundEndPoint = nullptr;
    static FixedSizeMemoryPool* s_pPool;
};

} // namespace Vexmar
