#pragma once

#include "ViroriDeze/Platform/Core/MemAllocator.h"
#include "ViroriDeze/Platform/Core/PlatformTypes.h"

#include <utility>
#include <vector>

namespace Vexmar {

class Packet;
class Stream;

// The streams of one transport by virtual port: key = stream type << 4 | port, at most one stream
// per key, kept in key order. Every operation runs under the network lock.
class TransportStreamManager {
public:
    static constexpr qUnsignedInt32 MAX_STREAM_NB = 16;

    // pOwner only names the transport in traces.
    explicit TransportStreamManager(const void* pOwner);

    static qByte VirtualPort(qUnsignedInt32 uiStreamType, qUnsignedInt32 uiPort)
    {
        return static_cast<qByte>((uiStreamType << 4) | (uiPort & 0x0F));
    }

    // A desired port of 0 takes the highest free one of 15 down to 1. The port chosen goes to
    // puiOutPort when given.
    bool Register(Stream* pStream, qUnsignedInt32 uiDesiredPort, qUnsignedInt32* puiOutPort);
    bool Unregister(qUnsignedInt32 uiStreamType, qUnsignedInt32 uiPort);
    Stream* GetStream(qByte byKey) const;
    // Hands an incoming packet to the stream of its destination byte. The packet's creation
    // reference goes to the stream that takes it and is released here when no stream has the key;
    // false (the reference left to the caller) when the stream refused the packet.
    bool Deliver(Packet* pPacket);
    // Services every registered stream once.
    void Service();
    qUnsignedInt32 GetNbStreams() const { return static_cast<qUnsignedInt32>(m_vStreams.size()); }

private:
    using Entry = std::pair<qByte, Stream*>;
    using EntryVector = std::vector<Entry, MemAllocator<Entry>>;
    EntryVector::iterator LowerBound(qByte byKey);

    const void* m_pOwner;
    EntryVector m_vStreams;
};

} // namespace Vexmar
