#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"
#include "ViroriDeze/Transport/Interface/ConnectionManager.h"
#include "ViroriDeze/Transport/Interface/EndPointEventHandler.h"

namespace Vexmar {

class ConnectionOrientedStream;
class Network;
class ProtocolRequestBroker;
class UDPTransport;
class VXUDPStream;

// One local port of the reliable-UDP transport for a back-end client: the stream of its type, the
// connection manager that owns the stream's end points and the request broker that every message
// received on them goes to. A log-in later adds its secure stream. Set up once by Init, closed
// once by Terminate, deleted once IsTerminated (or anyway, with its end points).
class StreamManager : public EndPointEventHandler {
public:
    enum InitFlags : qUnsignedInt32 {
        // Incoming connections are accepted.
        AcceptConnections = 0x01,
        // The port and stream number asked for, or failure: no fall-back to any free one.
        ExactPort = 0x02,
    };
    static constexpr qUnsignedInt32 kPingPeriodMs = 10000;
    static constexpr qUnsignedInt32 kKeepAliveTimeoutMs = 60000;

    StreamManager(qUnsignedInt32 uiStreamType, UDPTransport* pTransport);
    ~StreamManager() override;
    StreamManager(const StreamManager&) = delete;
    StreamManager& operator=(const StreamManager&) = delete;

    // False when initialised already, or when the port or the stream number cannot be had.
    bool Init(qUnsignedInt16 uiLocalPort, qByte byStreamNumber, qUnsignedInt32 uiFlags);
    // The log-in's secure stream joins the connection manager, which asks the filter about every
    // incoming connection. Owned from then on.
    void RegisterSecureStream(ConnectionOrientedStream* pSecureStream, ConnectionManager::ConnectionFilter pFilter,
                              void* pFilterContext);
    // Closes the stream and the port once, then terminates the connection manager.
    void Terminate();
    // Once every end point is closed and the connection manager is terminated.
    bool IsTerminated() const;
    // The manager's and its streams' state, when the mask matches the trace categories.
    void Dump(qUnsignedInt32 uiMask) const;

    bool IsInitialized() const { return m_bInitialized; }
    qUnsignedInt16 GetLocalPort() const { return m_uiLocalPort; }
    qUnsignedInt32 GetStreamType() const { return m_uiStreamType; }
    VXUDPStream* GetStream() const { return m_pStream; }
    ConnectionManager* GetConnectionManager() const { return m_pConnectionManager; }
    ProtocolRequestBroker* GetBroker() const { return m_pBroker; }
    // The log-in's secure stream, once registered.
    ConnectionOrientedStream* GetSecureStream() const { return m_pSecureStream; }
    UDPTransport* GetTransport() const { return m_pTransport; }

protected:
    // Set by the derived manager's constructor; deleted here.
    ProtocolRequestBroker* m_pBroker = nullptr;

private:
    Network* m_pNetwork;
    VXUDPStream* m_pStream;
    ConnectionOrientedStream* m_pSecureStream = nullptr;
    ConnectionManager* m_pConnectionManager;
    bool m_bInitialized = false;
    bool m_bTerminated = false;
    UDPTransport* m_pTransport;
    qUnsignedInt32 m_uiStreamType;
    qUnsignedInt16 m_uiLocalPort = 0;
};

} // namespace Vexmar
