#pragma once

#include "ViroriDeze/Platform/Core/MemAllocator.h"
#include "ViroriDeze/Platform/Core/Result.h"
#include "ViroriDeze/Platform/Stack/Core/SocketAddress.h"
#include "ViroriDeze/Transport/Interface/TransportAdapter.h"
#include "ViroriDeze/Transport/Interface/TransportEventHandler.h"

#include <list>

namespace Vexmar {

class CallContext;
class ComponentState;
class EndPointEventHandler;
class JobConnectEndPoint;

// The policy of a stream manager's streams: whether incoming connections are accepted, and the
// connection and disconnection of end points on behalf of a call context. Made with routed connections on, it
// turns on the transport's routing. It is the event handler of every
// stream it manages; accepted end points get the stream manager as theirs. Ready from its
// construction; the owner terminates its component before deleting it.
class ConnectionManager : public TransportEventHandler {
public:
    // (context, connect payload or none, reply buffer, the new end point): true accepts; the
    // reply buffer's content goes back to the peer in place of its connect payload. The filter
    // may name the new end point's principal and connection.
    using ConnectionFilter = bool (*)(void* pContext, Buffer* pPayload, Buffer* pReply, EndPoint* pEndPoint);
    static constexpr qUnsignedInt32 kFilterReplySize = 1024;
    static constexpr qInt32 kDisconnectTimeoutMs = 5000;

    ConnectionManager(EndPointEventHandler* pStreamManager, qInt32 iJobKind, bool bDirectConnections,
                      bool bRoutedConnections);
    ~ConnectionManager() override;
    ConnectionManager(const ConnectionManager&) = delete;
    ConnectionManager& operator=(const ConnectionManager&) = delete;

    // Connectionless user packets are not the manager's business.
    void Receive(ConnectionOrientedStream* /*pStream*/, Buffer* /*pPayload*/, StationURL* /*pSource*/) override {}
    bool ConnectionRequest(ConnectionOrientedStream* pStream, StationURL* pPeer, Buffer* pPayload,
                           EndPoint* pEndPoint) override;
    // The manager's own say on a request that passed the accept switch; by default the filter's.
    virtual bool AcceptConnection(Buffer* pPayload, EndPoint* pEndPoint);
    // The close byte sent with disconnections.
    virtual qByte GetCloseByte() const { return 0; }

    void SetConnectionFilter(ConnectionFilter pFilter, void* pContext);
    // Becomes the stream's event handler (a stream that has one keeps it) and lists the stream.
    void AddStream(ConnectionOrientedStream* pStream, bool bFlag = true);
    // The first listed stream whose scheme name matches without regard to case; none otherwise.
    ConnectionOrientedStream* FindStream(const qChar* szName) const;
    // An outgoing end point to the URL, opened, with the stream manager as its handler; none when
    // no listed stream serves the URL.
    EndPoint* OpenEndPoint(StationURL& oURL);
    // Starts a job that connects to the first of the URLs that answers and completes the call
    // context; the end point goes to *ppEndPoint. A time-out of 0xFFFFFFFF has no deadline. False
    // when the call could not start.
    bool Connect(CallContext* pContext, Buffer* pPayload, Buffer* pReply, const StationURLList& lstURLs,
                 EndPoint** ppEndPoint, qUnsignedInt32 uiTimeoutMs, JobConnectEndPoint** ppJob = nullptr);
    bool Connect(CallContext* pContext, const StationURL& oURL, EndPoint** ppEndPoint, qUnsignedInt32 uiTimeoutMs,
                 JobConnectEndPoint** ppJob = nullptr);
    // Starts the disconnection; the call context completes when it ends. False when the call could
    // not start or the disconnection failed at once (the context then stays in progress).
    bool Disconnect(CallContext* pContext, EndPoint* pEndPoint);
    // For an end point reached through the router: no keep-alive time-out and no pings, and the
    // router as the way to its address. Nothing changes while no route address is set.
    void EnableRoute(EndPoint* pEndPoint);
    // Completes the registered call context of the id in the argument, then closes the end point.
    static void CompletionCallback(EndPoint* pEndPoint, qResult iCode, const qChar* szFile, qInt iLine,
                                   void* pArgument);

    // The transport's thread reads both under the network lock; they change under it too.
    void SetAcceptConnections(bool bAccept);
    bool IsAcceptingConnections() const;

    bool DirectConnectionEnabled() const { return m_bDirectConnections; }
    bool RoutedConnectionEnabled() const { return m_bRoutedConnections; }
    qInt32 GetJobKind() const { return m_iJobKind; }
    EndPointEventHandler* GetStreamManager() const { return m_pStreamManager; }
    ComponentState& GetComponent() const { return *m_pState; }
    const SocketAddress& GetRouteAddress() const { return m_oRouteAddress; }
    void SetRouteAddress(const SocketAddress& oAddress) { m_oRouteAddress = oAddress; }
    // Whether the routing stream was registered when routed connections were turned on.
    bool IsRoutingRegistered() const { return m_bRoutingRegistered; }

private:
    using StreamList = std::list<ConnectionOrientedStream*, MemAllocator<ConnectionOrientedStream*>>;

    ComponentState* m_pState;
    SocketAddress m_oRouteAddress;
    bool m_bAcceptConnections = false;
    ConnectionFilter m_pFilter = nullptr;
    void* m_pFilterContext = nullptr;
    EndPointEventHandler* m_pStreamManager;
    StreamList m_lstStreams;
    bool m_bDirectConnections;
    bool m_bRoutedConnections;
    qInt32 m_iJobKind;
    bool m_bRoutingRegistered = false;
};

} // namespace Vexmar
