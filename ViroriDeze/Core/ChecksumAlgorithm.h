#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"
#include "ViroriDeze/Platform/Core/RootObject.h"

namespace Vexmar {

class Buffer;
class ByteArray;
class CallContext;
class KeyCache;

// A message checksum that travels after the data, shortened by folding to its transmitted length.
class ChecksumAlgorithm : public RootObject {
public:
    ChecksumAlgorithm() = default;
    virtual ~ChecksumAlgorithm();
    ChecksumAlgorithm(const ChecksumAlgorithm&) = delete;
    ChecksumAlgorithm& operator=(const ChecksumAlgorithm&) = delete;

    // Appends the full-length checksum of the source's content to the destination.
    virtual void ComputeChecksum(const Buffer& oSource, Buffer& oChecksum) = 0;
    virtual bool IsReady() const { return true; }
    virtual qByte GetChecksumLength() const = 0;

    bool AppendChecksum(Buffer& oBuffer);
    // Removes the transmitted checksum (when the content holds one) and tells whether it matched.
    bool CheckAndRemoveChecksum(Buffer& oBuffer);
    // Shortens a full checksum to the transmitted length: its last byte carries the XOR of
    // itself and every byte cut off.
    void FoldChecksum(Buffer& oChecksum);

    // 0 until first used, then the full length unless set shorter.
    qByte GetTransmittedChecksumLength() const { return m_byTransmittedChecksumLength; }
    void SetTransmittedChecksumLength(qByte byLength) { m_byTransmittedChecksumLength = byLength; }

    // The checksum applied count times, starting from the source; count 0 gives the source.
    void IterateChecksum(ByteArray& oResult, const Buffer& oSource, qUnsignedInt32 uiCount);
    void IterateChecksum(ByteArray& oResult, const qChar* szSource, qUnsignedInt32 uiCount);

    // The same derivation as a scheduler job completing the call context; the job takes over
    // the algorithm (deleted here when the call cannot start) and keeps the result holder alive.
    static bool ComputeIteratedKey(CallContext* pContext, ChecksumAlgorithm* pAlgorithm, const Buffer& oPassword,
                                   qInt32 iIterations, ByteArray* pResult, KeyCache* pCache, qInt32 iJobKind);
    static bool ComputeIteratedKey(CallContext* pContext, ChecksumAlgorithm* pAlgorithm, const qChar* szPassword,
                                   qInt32 iIterations, ByteArray* pResult, KeyCache* pCache, qInt32 iJobKind);

    // The bytes of a C string (without its NUL) in a buffer of capacity 1024, doubled to fit.
    static void TextToBuffer(const qChar* szText, Buffer& oBuffer);

private:
    void SettleTransmittedLength();

    qByte m_byTransmittedChecksumLength = 0;
};

} // namespace Vexmar
