#pragma once

namespace Vexmar {

class Buffer;
class StationURL;

// Turns an ECHO or KEEP_ALIVE request into the message for an echo server and names the server.
class NATEchoProvider {
public:
    virtual ~NATEchoProvider() = default;
    // oInput holds the adapter's header (when it has one) and the message type byte; oOutput is
    // empty with room for 1024 bytes. The provider writes the whole message into oOutput and the
    // server's URL into oDestination; only a udp destination is sent to.
    virtual bool Build(Buffer& oInput, Buffer& oOutput, StationURL& oDestination) = 0;
};

} // namespace Vexmar
