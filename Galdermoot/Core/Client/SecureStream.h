#pragma once

#include "ViroriDeze/Transport/Interface/ConnectionOrientedStream.h"

namespace Vexmar {

class AuthenticationClient;
class Credentials;
class SecureConnectionClient;
class SecureEndPoint;
class StreamManager;
class VXUDPStream;

// The log-in's secure stream (scheme "vxudps", stream type 3): it owns no socket and makes every
// connection a secure one, each carried by an end point of its associated reliable-UDP stream.
// It owns the authentication client (tickets, and the acceptor's check of incoming connections)
// and the secure connection client; the credentials are the log-in's and not owned.
class SecureStream : public ConnectionOrientedStream {
public:
    // What the forwarded operations of the other kind answer.
    static constexpr qResult kUnsupported = qResult(0x80050001u);

    explicit SecureStream(VXUDPStream* pAssociatedStream);
    ~SecureStream() override;

    // Packet reception and servicing belong to the associated stream.
    bool Receive(qUnsignedInt16 uiLocalPort, qByte idSource, Packet* pPacket) override;
    void Service() override;
    // No registration of its own: nothing to close.
    void Close() override {}
    bool ServesURL(StationURL& oURL) override;
    const qChar* GetSchemeName() const override { return "vxudps"; }
    EndPoint* OpenOutgoingEndPoint(StationURL& oURL) override;
    // The secure end point goes (detached first) once nothing holds it.
    void CloseEndPoint(EndPoint* pEndPoint) override;
    qResult Send(StationURL& oURL, Buffer* pBuffer) override;
    qResult SendBroadcast(StationURL* pURL, Buffer* pBuffer) override;
    // Forwarded: the associated stream owns the reliable-UDP end points.
    EndPoint* FindByPrincipalID(qUnsignedInt32 uiID) override;
    EndPoint* FindByConnectionID(qUnsignedInt32 uiID) override;
    EndPoint* OpenEndPointByConnectionID(qUnsignedInt32 uiConnectionID) override;
    qUnsignedInt32 GetMaxPayloadSize() override;
    bool IsEndPointStreamType(qUnsignedInt32 uiStreamType) const override;
    bool IsConnectedTo(StationURL& oURL) override;
    EndPoint* FindByAddress(StationURL& oURL) override;
    bool AreAllEndPointsClosed() override;
    // The stream manager's dump names the stream; its own writes nothing.
    void TraceEndPointStates(qUnsignedInt32 /*uiMask*/) override {}

    // 1 once the credentials carry both a principal id and a connection id.
    qUnsignedInt32 GetNbLocalURL() const;
    // A vxudps URL with the credentials' CID and PID; null past the count.
    StationURL* GetLocalURL(qUnsignedInt32 uiIndex) const;
    static StationURL* CreateURL(qUnsignedInt32 cid, qUnsignedInt32 pid);
    static void DeleteURL(StationURL* pURL) { delete pURL; }

    Credentials* GetCredentials() const { return m_pCredentials; }
    // Binds both clients to the credentials.
    void SetCredentials(Credentials* pCredentials);
    VXUDPStream* GetAssociatedStream() const { return m_pAssociatedStream; }
    AuthenticationClient* GetAuthenticationClient() const { return m_pAuthenticationClient; }
    SecureConnectionClient* GetSecureConnectionClient() const { return m_pSecureConnectionClient; }
    // Joins the manager's connection manager (which owns the stream from then on) with the
    // incoming check under this stream's authentication client as its filter.
    void RegisterWith(StreamManager* pManager);
    // The credentials of the secure stream whose secure end point the reliable-UDP end point
    // carries; none otherwise.
    static Credentials* CredentialsOf(const EndPoint* pCarrier);

private:
    VXUDPStream* m_pAssociatedStream;
    AuthenticationClient* m_pAuthenticationClient;
    SecureConnectionClient* m_pSecureConnectionClient;
    Credentials* m_pCredentials = nullptr;
};

} // namespace Vexmar
