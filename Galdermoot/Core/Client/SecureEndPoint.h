#pragma once

#include "ViroriDeze/Transport/Interface/EndPoint.h"

namespace Vexmar {

class SecureStream;

// One secure connection: it wraps the reliable-UDP end point that carries it (its associated end
// point, attached by the secure connect job and pointing back here) and forwards everything to it
// but connecting, disconnecting and sending. Without an associated end point it reports
// NotConnected. Made and deleted by the secure stream only; it must be detached before it goes
// (one that is not fails a check and is detached then).
class SecureEndPoint : public EndPoint {
public:
    SecureEndPoint(SecureStream* pStream, const StationURL& oURL);
    ~SecureEndPoint() override;

    bool IsNotConnected() const override;
    bool IsConnecting() const override;
    bool IsDisconnecting() const override;
    bool IsFaulty() const override;
    bool IsFaultyToDisconnect() const override;
    bool IsFaultyDisconnecting() const override;
    bool IsConnected() const override;
    bool IsPeerConnected() const override;
    bool IsPeerDisconnected() const override;
    bool IsPeerClosed() const override;
    void SetPingPeriod(qInt32 iPeriodMs) override;
    void SetKeepAliveTimeout(qInt32 iTimeoutMs) override;
    qInt32 GetPingPeriod() const override;
    qInt32 GetKeepAliveTimeout() const override;
    Time GetLastReceiveTime() const override;
    void SetPeerConnected() override;
    void ClearPeerConnected() override;
    State GetState() const override;
    void SetState(State eState) override;
    // Set once here (AlreadySet the second time, nothing changes), then on the associated end point.
    qResult SetEventHandler(EndPointEventHandler* pHandler) override;
    qUnsignedInt32 GetLastRTT() const override;
    qUnsignedInt32 GetRTT() const override;

    // The connect job's success: the end point carries this one's traffic from now on.
    void Attach(EndPoint* pAssociated, qUnsignedInt32 pidTarget);
    // Clears both ends' ids and links and has the associated end point's stream let it go.
    void Detach();
    EndPoint* GetAssociatedEndPoint() const { return m_pAssociatedEndPoint; }
    SecureStream* GetSecureStream() const;

    // The associated end point's asynchronous disconnection ended (the argument: this end point).
    static void DisconnectionCallback(EndPoint* pEndPoint, qResult iCode, const qChar* szFile, qInt iLine,
                                      void* pArgument);

protected:
    // The payload and reply buffers must be none: the connect job makes its own request. With a
    // callback the outcome goes there; without one the call waits up to the time-out
    // (ConnectionEnded when the job has not completed by then; it goes on).
    Result DoConnect(Buffer* pPayload, Buffer* pReply, CompletionCallback pCallback, void* pArgument,
                     qInt32 iTimeoutMs) override;
    Result DoDisconnect(CompletionCallback pCallback, void* pArgument, qByte byCloseByte, bool* pbDisconnected,
                        qInt32 iTimeoutMs) override;
    // ConnectionFailure without an associated end point.
    Result DoSend(Buffer* pMessage, qUnsignedInt32 uiFlags) override;
    // A station named by its principal or connection id needs no address: the connect job asks
    // the secure connection service for its URLs.
    bool URLIsConnectable() override;

private:
    EndPoint* m_pAssociatedEndPoint = nullptr;
    CompletionCallback m_pOwnDisconnectCallback = nullptr;
    void* m_pOwnDisconnectContext = nullptr;
};

} // namespace Vexmar
