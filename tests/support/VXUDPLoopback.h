#pragma once

// What the VXUDP tests, fuzz targets and benchmarks share to put stations on 127.0.0.1: the URL
// of a station there, and a stream handler that accepts every connection. Free of the test
// framework, so that fuzz targets and benchmarks can include it.

#include "ViroriDeze/Transport/Interface/EndPoint.h"
#include "ViroriDeze/Transport/Interface/StationURL.h"
#include "ViroriDeze/Transport/Interface/TransportEventHandler.h"

#include <string>

namespace zvtest {

// The station at uiVirtualPort behind UDP port uiUdpPort of 127.0.0.1.
inline Vexmar::StationURL LoopbackStationURL(Vexmar::qUnsignedInt16 uiUdpPort, Vexmar::qUnsignedInt32 uiVirtualPort)
{
    const std::string text =
        "vxudp:/address=127.0.0.1;port=" + std::to_string(uiUdpPort) + ";sid=" + std::to_string(uiVirtualPort);
    return Vexmar::StationURL(text.c_str());
}

// Accepts every connection, handing its end point to pHandler when there is one; ignores the
// stream's connectionless messages.
class AcceptingEveryConnection : public Vexmar::TransportEventHandler {
public:
    explicit AcceptingEveryConnection(Vexmar::EndPointEventHandler* pHandler = nullptr) : m_pHandler(pHandler) {}
    void Receive(Vexmar::ConnectionOrientedStream*, Vexmar::Buffer*, Vexmar::StationURL*) override {}
    bool ConnectionRequest(Vexmar::ConnectionOrientedStream*, Vexmar::StationURL*, Vexmar::Buffer*,
                           Vexmar::EndPoint* pEndPoint) override
    {
        if (m_pHandler != nullptr)
            pEndPoint->SetEventHandler(m_pHandler);
        return true;
    }

private:
    Vexmar::EndPointEventHandler* m_pHandler;
};

} // namespace zvtest
