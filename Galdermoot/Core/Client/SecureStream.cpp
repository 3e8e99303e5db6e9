/*
 * Offers secure connections as a stream of their own while an associated reliable-UDP stream does
 * the transport. OpenOutgoingEndPoint makes the wrapping end points and CloseEndPoint deletes
 * them. Lookups are passed to the associated stream, so they return its end points, not secure
 * ones. Both clients and the local URL draw on the same credentials, which SetCredentials has to
 * supply first.
 */
#include "Galdermoot/Core/Client/SecureStream.h"

#include "Galdermoot/Core/Client/AuthenticationClient.h"
#include "Galdermoot/Core/Client/Credentials.h"
#include "Galdermoot/Core/Client/IncomingConnectionCheck.h"
#include "Galdermoot/Core/Client/SecureConnectionClient.h"
#include "Galdermoot/Core/Client/SecureEndPoint.h"
#include "Galdermoot/Core/Common/StreamManager.h"

#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Transport/Interface/StreamType.h"
#include "ViroriDeze/Transport/VXUDP/VXUDPStream.h"

namespace Vexmar {

SecureStream::SecureStream(VXUDPStream* pAssociatedStream)
    : ConnectionOrientedStream(StreamType::GVSec,
                               pAssociatedStream != nullptr ? pAssociatedStream->GetUDPTransport() : nullptr),
      m_pAssociatedStream(pAssociatedStream), m_pAuthenticationClient(new AuthenticationClient()),
      m_pSecureConnectionClient(new SecureConnectionClient())
{
}

SecureStream::~SecureStream()
{
    // Both clients were made by the constructor and end with this stream; the associated stream
    // and the credentials are not owned and are left alone.
    delete m_pSecureConnectionClient;
    delete m_pAuthenticationClient;
}

bool SecureStream::Receive(qUnsignedInt16 /*uiLocalPort*/, qByte /*idSource*/, Packet* /*pPacket*/)
{
    VX_SYSTEMCHECK(false);
    return false;
}

void SecureStream::Service() { VX_SYSTEMCHECK(false); }

bool SecureStream::ServesURL(StationURL& oURL) { return oURL.GetURLType() == StationURL::VXUDPS; }

EndPoint* SecureStream::OpenOutgoingEndPoint(StationURL& oURL)
{
    VX_SYSTEMCHECK_TEXT(m_pAssociatedStream != NULL, "m_pAssociatedStream != NULL");
    if (m_pAssociatedStream == nullptr)
        return nullptr;
    auto* pEndPoint = new SecureEndPoint(this, oURL);
    // This is the counterpart of the Close in CloseEndPoint, which the user of the end point has
    // to call for it to be deleted.
    pEndPoint->Open();
    return pEndPoint;
}

void SecureStream::CloseEndPoint(EndPoint* pEndPoint)
{
    if (pEndPoint == nullptr)
        return;
    pEndPoint->Close();
    // Still open after the Close means that something else holds the end point, so it stays
    // attached and alive until a later call.
    if (pEndPoint->IsOpen())
        return;
    auto* pSecureEndPoint = static_cast<SecureEndPoint*>(pEndPoint);
    // Detach must run before the delete, because the destructor checks that no carrier is left.
    pSecureEndPoint->Detach();
    delete pSecureEndPoint;
}

qResult SecureStream::Send(StationURL& /*oURL*/, Buffer* /*pBuffer*/) { return kUnsupported; }

qResult SecureStream::SendBroadcast(StationURL* /*pURL*/, Buffer* /*pBuffer*/) { return kUnsupported; }

EndPoint* SecureStream::FindByPrincipalID(qUnsignedInt32 uiID)
{
    VX_SYSTEMCHECK_TEXT(m_pAssociatedStream != NULL, "m_pAssociatedStream!=NULL");
    // The result is a carrier; the secure end point on top of it, if there is one, is reached
    // through GetLayeredEndPoint.
    return m_pAssociatedStream != nullptr ? m_pAssociatedStream->FindByPrincipalID(uiID) : nullptr;
}

EndPoint* SecureStream::FindByConnectionID(qUnsignedInt32 uiID)
{
    VX_SYSTEMCHECK_TEXT(m_pAssociatedStream != NULL, "m_pAssociatedStream!=NULL");
    return m_pAssociatedStream != nullptr ? m_pAssociatedStream->FindByConnectionID(uiID) : nullptr;
}

EndPoint* SecureStream::OpenEndPointByConnectionID(qUnsignedInt32 uiConnectionID)
{
    VX_SYSTEMCHECK_TEXT(m_pAssociatedStream != NULL, "m_pAssociatedStream!=NULL");
    return m_pAssociatedStream != nullptr ? m_pAssociatedStream->OpenEndPointByConnectionID(uiConnectionID) : nullptr;
}

qUnsignedInt32 SecureStream::GetMaxPayloadSize()
{
    VX_SYSTEMCHECK_TEXT(m_pAssociatedStream != NULL, "m_pAssociatedStream!=NULL");
    return m_pAssociatedStream != nullptr ? m_pAssociatedStream->GetMaxPayloadSize() : 0;
}

bool SecureStream::IsEndPointStreamType(qUnsignedInt32 uiStreamType) const
{
    VX_SYSTEMCHECK_TEXT(m_pAssociatedStream != NULL, "m_pAssociatedStream!=NULL");
    return m_pAssociatedStream != nullptr && m_pAssociatedStream->IsEndPointStreamType(uiStreamType);
}

bool SecureStream::IsConnectedTo(StationURL& oURL)
{
    VX_SYSTEMCHECK_TEXT(m_pAssociatedStream != NULL, "m_pAssociatedStream!=NULL");
    return m_pAssociatedStream != nullptr && m_pAssociatedStream->IsConnectedTo(oURL);
}

EndPoint* SecureStream::FindByAddress(StationURL& oURL)
{
    VX_SYSTEMCHECK_TEXT(m_pAssociatedStream != NULL, "m_pAssociatedStream!=NULL");
    return m_pAssociatedStream != nullptr ? m_pAssociatedStream->FindByAddress(oURL) : nullptr;
}

bool SecureStream::AreAllEndPointsClosed()
{
    VX_SYSTEMCHECK_TEXT(m_pAssociatedStream != NULL, "m_pAssociatedStream!=NULL");
    // Having no associated stream counts as all closed, so a caller that waits for this answer can
    // finish.
    return m_pAssociatedStream == nullptr || m_pAssociatedStream->AreAllEndPointsClosed();
}

qUnsignedInt32 SecureStream::GetNbLocalURL() const
{
    VX_SYSTEMCHECK_TEXT(m_pCredentials != NULL, "m_pCredentials!=NULL");
    // The URL names the station by both ids, so one is not enough: with principal id 1234 and a
    // connection id still 0 the count is 0.
    return m_pCredentials != nullptr && m_pCredentials->GetPrincipalID() != 0 && m_pCredentials->GetConnectionID() != 0
               ? 1
               : 0;
}

StationURL* SecureStream::GetLocalURL(qUnsignedInt32 uiIndex) const
{
    VX_SYSTEMCHECK_TEXT(uiIndex < GetNbLocalURL(), "uiIndex < GetNbLocalURL()");
    // The count is 0 or 1, so only index 0 can pass, and passing also proves that the credentials
    // used below are not null.
    if (uiIndex >= GetNbLocalURL())
        return nullptr;
    return CreateURL(m_pCredentials->GetConnectionID(), m_pCredentials->GetPrincipalID());
}

StationURL* SecureStream::CreateURL(qUnsignedInt32 cid, qUnsignedInt32 pid)
{
    // The caller owns the new URL and gives it back through DeleteURL.
    auto* pURL = new StationURL();
    pURL->SetURLType(StationURL::VXUDPS);
    // The cast keeps the bits: an id of 0x80000001 is stored as -2147483647, and casting that back
    // to unsigned restores it.
    pURL->SetIntParameter("CID", static_cast<qInt32>(cid));
    pURL->SetIntParameter("PID", static_cast<qInt32>(pid));
    return pURL;
}

void SecureStream::SetCredentials(Credentials* pCredentials)
{
    m_pCredentials = pCredentials;
    // Both clients are rebound together with the stream, so that tickets and connection requests
    // use the same credentials.
    m_pAuthenticationClient->Bind(pCredentials);
    m_pSecureConnectionClient->Bind(pCredentials);
}

void SecureStream::RegisterWith(StreamManager* pManager)
{
    pManager->RegisterSecureStream(this, &IncomingConnectionCheck::Filter, m_pAuthenticationClient);
}

Credentials* SecureStream::CredentialsOf(const EndPoint* pCarrier)
{
    // SecureEndPoint::Attach sets this link and Detach clears it. The cast below holds as long as
    // nothing but a secure end point is layered on a carrier.
    const EndPoint* pSecure = pCarrier != nullptr ? pCarrier->GetLayeredEndPoint() : nullptr;
    if (pSecure == nullptr)
        return nullptr;
    return static_cast<const SecureEndPoint*>(pSecure)->GetSecureStream()->GetCredentials();
}

} // namespace Vexmar
