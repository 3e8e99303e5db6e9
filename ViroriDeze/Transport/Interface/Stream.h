#pragma once

#include "ViroriDeze/Platform/Core/RootObject.h"

namespace Vexmar {

class Packet;
class StreamSettings;

// One kind of traffic of one transport: it takes the packets addressed to its virtual port and is
// serviced once per pass of the transport's loop.
class Stream : public RootObject {
public:
    // A type above LastStreamType is traced, fails a check and is logged, and is still stored.
    explicit Stream(qUnsignedInt32 uiStreamType);
    virtual ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // True when the stream takes the packet (it then keeps the packet's creation reference).
    virtual bool Receive(qUnsignedInt16 uiLocalPort, qByte idSource, Packet* pPacket) = 0;
    // Time-outs and retransmissions, under the network lock.
    virtual void Service() = 0;

    qUnsignedInt32 GetStreamType() const { return m_uiStreamType; }
    StreamSettings& GetSettings() const;

private:
    qUnsignedInt32 m_uiStreamType;
};

} // namespace Vexmar
