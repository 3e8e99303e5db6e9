/*
 * Brings up and shuts down one UDP port with its stream, connection manager and broker. The
 * constructor builds stream and connection manager, Init opens the port and registers the stream
 * on it, and Terminate undoes this before the destructor frees the objects. m_bInitialized and
 * m_bTerminated make opening and closing happen once each, and the port found by Init is kept
 * because closing needs it again.
 */
#include "Galdermoot/Core/Common/StreamManager.h"

#include "Galdermoot/Core/Common/AccessKey.h"
#include "Galdermoot/Core/Common/ProtocolCounters.h"
#include "Galdermoot/Core/Common/ProtocolRequestBroker.h"
#include "Galdermoot/Core/Common/SystemLock.h"

#include "ViroriDeze/Core/SystemComponent.h"
#include "ViroriDeze/Core/SystemSetting.h"
#include "ViroriDeze/Platform/Core/ScopedCS.h"
#include "ViroriDeze/Platform/Core/StringStream.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Platform/Core/TraceLog.h"
#include "ViroriDeze/Transport/Interface/Network.h"
#include "ViroriDeze/Transport/Interface/StreamSettings.h"
#include "ViroriDeze/Transport/UDP/UDPTransport.h"
#include "ViroriDeze/Transport/VXUDP/VXUDPStream.h"

namespace Vexmar {

namespace {

// The kind of the connection manager's connect jobs.
constexpr qInt32 kConnectJobKind = 2;
// The owner values the transport's sockets are opened with: one shared port, or one of its own.
constexpr qUnsignedInt32 kSharedPortOwner = 0;
constexpr qUnsignedInt32 kDistinctPortOwner = 2;

// Without the shared counters object the answer is false, which selects the shared port.
bool UsesDistinctPort()
{
    const ProtocolCounters* pStatics = ProtocolCounters::Get();
    return pStatics != nullptr && pStatics->m_pUseDistinctPort->GetValue() != 0;
}

void TraceText(const qChar* szText)
{
    // The text is passed as an argument and not as the format, so a percent sign in it is printed
    // as it stands.
    TraceLog::GetInstance()->Printf("%s", szText);
}

} // namespace

StreamManager::StreamManager(qUnsignedInt32 uiStreamType, UDPTransport* pTransport)
    : m_pNetwork(Network::CreateInstance()), m_pTransport(pTransport), m_uiStreamType(uiStreamType)
{
    VX_SYSTEMCHECK_TEXT(pTransport != nullptr, "pTransport!=NULL");
    ProtocolCounters::Acquire();
    // The settings belong to the stream type, not to this object, so another manager of the same
    // type works with the same key and timeouts.
    StreamSettings& rSettings = StreamSettings::GetInstance(uiStreamType);
    rSettings.SetChecksumKey(AccessKey::Get().CStr());
    m_pStream = new VXUDPStream(uiStreamType, pTransport);
    rSettings.SetKeepAliveTimeout(kKeepAliveTimeoutMs);
    rSettings.SetPingPeriod(kPingPeriodMs);
    m_pConnectionManager = new ConnectionManager(this, kConnectJobKind, true, false);
    m_pConnectionManager->AddStream(m_pStream, true);
}

StreamManager::~StreamManager()
{
    // The derived class must have set m_pBroker by now, and Terminate should have run. If the
    // connection manager is still active it is terminated here, before the streams that were added
    // to it are deleted.
    VX_SYSTEMCHECK_TEXT(m_pBroker != nullptr, "m_pBroker!=NULL");
    VX_SYSTEMCHECK_TEXT(m_pConnectionManager->GetComponent().GetState() == SystemComponent::Terminated,
                        "m_pConnectionManager->IsTerminated()");
    // Deleted anyway: a manager left with open end points goes with them.
    if (m_pConnectionManager->GetComponent().GetState() != SystemComponent::Terminated)
        m_pConnectionManager->GetComponent().Terminate();
    delete m_pSecureStream;
    m_pStream->Close();
    delete m_pStream;
    delete m_pConnectionManager;
    delete m_pBroker;
    ProtocolCounters::Release();
    m_pNetwork->Release();
}

bool StreamManager::Init(qUnsignedInt16 uiLocalPort, qByte byStreamNumber, qUnsignedInt32 uiFlags)
{
    // A second call is refused, also after Terminate, because m_bInitialized stays set. A call
    // that failed further down leaves it false, so Init may be tried again.
    if (m_bInitialized || m_pTransport == nullptr)
        return false;
    m_pConnectionManager->SetAcceptConnections((uiFlags & AcceptConnections) != 0);
    const bool bDistinct = UsesDistinctPort();
    const bool bPreferred = !bDistinct;
    const qUnsignedInt32 uiOwner = bDistinct ? kDistinctPortOwner : kSharedPortOwner;
    // Listen writes the port it obtained into m_uiLocalPort. If port 5000 is asked for and taken,
    // the second attempt passes 0 for any free port, and GetLocalPort then returns that one. With
    // ExactPort there is no second attempt.
    bool bListening = m_pTransport->Listen(uiLocalPort, &m_uiLocalPort, bPreferred, uiOwner);
    if (!bListening && (uiFlags & ExactPort) == 0)
        bListening = m_pTransport->Listen(0, &m_uiLocalPort, bPreferred, uiOwner);
    if (!bListening)
        return false;
    // The stream sends from the port it listens on; without it a manager started on port 0 would
    // send from the transport's default port.
    m_pStream->SetLocalPort(m_uiLocalPort);
    // The stream number falls back in the same way, with 0 in place of the number asked for.
    bool bOpen = m_pStream->Register(byStreamNumber, nullptr);
    if (!bOpen && (uiFlags & ExactPort) == 0)
        bOpen = m_pStream->Register(0, nullptr);
    if (!bOpen) {
        // The port is already open at this point and has to be given back, or a failed Init would
        // keep it occupied.
        m_pTransport->StopListen(m_uiLocalPort);
        return false;
    }
    m_bInitialized = true;
    return true;
}

void StreamManager::RegisterSecureStream(ConnectionOrientedStream* pSecureStream,
                                         ConnectionManager::ConnectionFilter pFilter, void* pFilterContext)
{
    // The destructor deletes this stream, so the caller must not. Until this call the pointer is
    // null, which Dump allows for.
    m_pSecureStream = pSecureStream;
    m_pConnectionManager->AddStream(pSecureStream, true);
    m_pConnectionManager->SetConnectionFilter(pFilter, pFilterContext);
}

void StreamManager::Terminate()
{
    // The stream and port are closed only after a successful Init and only the first time. The
    // connection manager has its own test below, so it is terminated even if Init failed or was
    // not called.
    if (m_bInitialized && !m_bTerminated) {
        m_pStream->Close();
        m_pTransport->StopListen(m_uiLocalPort);
        m_bTerminated = true;
    }
    if (m_pConnectionManager->GetComponent().GetState() != SystemComponent::Terminated)
        m_pConnectionManager->GetComponent().Terminate();
}

bool StreamManager::IsTerminated() const
{
    // Closing may still be going on when Terminate returns, so this is to be polled until the
    // stream has no ID, its end points are closed and the connection manager has reached its final
    // state.
    return m_pStream->GetStreamID() == 0 && m_pStream->AreAllEndPointsClosed() &&
           m_pConnectionManager->GetComponent().GetState() == SystemComponent::Terminated;
}

void StreamManager::Dump(qUnsignedInt32 uiMask) const
{
    // Held for the whole dump, so that work done under the system lock cannot change the end
    // points between the two lists. Without a scheduler there is no lock to take.
    ScopedOptionalCS lock(CurrentSystemLock());
    if (!TraceLog::Admits(uiMask))
        return;
    StringStream title;
    title << "StreamManager State " << static_cast<const void*>(this);
    TraceText(title.CStr());
    TraceText("--------- Dump of m_pStream --------------------");
    m_pStream->TraceEndPointStates(uiMask);
    TraceText("--------- Dump of m_pSecureStream --------------");
    // The heading is printed even without a secure stream, so the layout of the dump stays the
    // same.
    if (m_pSecureStream != nullptr)
        m_pSecureStream->TraceEndPointStates(uiMask);
    TraceText("------------------------------------------------");
}

} // namespace Vexmar
