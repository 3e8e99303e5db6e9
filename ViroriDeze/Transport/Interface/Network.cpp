/*
 * Builds, publishes and takes down the process's shared transport state. CreateInstance adds a
 * reference to the registered instance or constructs one, and the constructor brings up the core,
 * the network library, the transport adapter, the UDP transport, the NAT engine and the payload
 * engines in that order. The destructor stops the transport's thread before it frees what that
 * thread reads. Streams find the compression and RC4 engines through the StreamSettings of the
 * back-end types, which hold plain pointers and are therefore cleared before the engines go. The
 * station URL list has its own lock, while the connection count relies on the scheduler's.
 */
#include "ViroriDeze/Transport/Interface/Network.h"

#include "ViroriDeze/Bridge/ealnet.h"
#include "ViroriDeze/Core/Core.h"
#include "ViroriDeze/Core/Scheduler.h"
#include "ViroriDeze/Core/TraceLine.h"
#include "ViroriDeze/Core/ZLibCompression.h"
#include "ViroriDeze/Platform/Core/EventLog.h"
#include "ViroriDeze/Platform/Core/ObjectThreadRoot.h"
#include "ViroriDeze/Platform/Core/ScopedCS.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Platform/Stack/Core/SocketDriver.h"
#include "ViroriDeze/Transport/Interface/StreamSettings.h"
#include "ViroriDeze/Transport/Interface/StreamType.h"
#include "ViroriDeze/Transport/Interface/TransportSettings.h"
#include "ViroriDeze/Transport/NAT/NATTraversalEngine.h"
#include "ViroriDeze/Transport/UDP/UDPTransport.h"

#include <atomic>

namespace Vexmar {

namespace {
std::atomic<TransportAdapter*> s_pTransportAdapter{TransportAdapter::GetDefault()};

// The lock taken when no scheduler exists (before the first Core and after the last).
CriticalSection& LockWithoutScheduler()
{
    // A function-local static is built on first use, so the lock is ready even for a caller that
    // runs during static initialisation.
    static CriticalSection s_oLock;
    return s_oLock;
}

// Set-up and the destructor walk this same list, so a type added here receives the engines and is
// also detached from them at the end.
constexpr qByte kBackEndTypes[] = {StreamType::GVSec, StreamType::GV};
} // namespace

// The lock entered is remembered rather than asked for again on leaving: a scheduler that comes or
// goes in between changes GetLock's answer, and the wrong lock would be released.
NetworkLock::NetworkLock() : m_pLock(&Network::GetLock()) { m_pLock->Enter(); }

NetworkLock::~NetworkLock() { Leave(); }

void NetworkLock::Leave()
{
    // Null means already left, so an early Leave followed by the destructor releases the lock
    // once.
    if (m_pLock != nullptr)
        m_pLock->Leave();
    m_pLock = nullptr;
}

Network* Network::CreateInstance()
{
    if (Network* pNetwork = GetInstance()) {
        pNetwork->AddRef();
        return pNetwork;
    }
    TraceLine(TRACE_INIT, "Creating the Network");
    Network* pNetwork = new Network();
    // The constructor registers the new object itself, so the lookup must already find it here.
    VX_SYSTEMCHECK_TEXT(Network::GetInstance() == pNetwork, "Network::GetInstance()==pNetwork");
    return pNetwork;
}

Network* Network::GetInstance()
{
    return static_cast<Network*>(PseudoSingleton::GetCurrentInstance(InstanceTypeNetwork));
}

CriticalSection& Network::GetLock()
{
    Scheduler* pScheduler = Scheduler::GetInstance();
    return pScheduler != nullptr ? pScheduler->SystemLock() : LockWithoutScheduler();
}

TransportAdapter* Network::GetTransportAdapter()
{
    TransportAdapter* pAdapter = s_pTransportAdapter.load();
    VX_SYSTEMCHECK_TEXT(pAdapter != NULL, "s_pTransportAdapter != NULL");
    return pAdapter;
}

bool Network::SetTransportAdapter(TransportAdapter* pTransportAdapter)
{
    VX_SYSTEMCHECK(pTransportAdapter != NULL);
    if (pTransportAdapter == nullptr)
        return false;
    // The pointer is published before the hook runs, so OnInstall already sees this adapter
    // through GetTransportAdapter. An adapter without a socket driver leaves the installed driver
    // as it is.
    s_pTransportAdapter.store(pTransportAdapter);
    if (pTransportAdapter->m_pSocketDriver != nullptr)
        SocketDriver::Install(pTransportAdapter->m_pSocketDriver);
    pTransportAdapter->OnInstall();
    return true;
}

Network::Network() : m_wmNumberOfConnections("VXUDP Connections", true, true, 60000)
{
    // Registration comes first so that GetInstance can find this object while the steps below are
    // still running.
    m_pseudoSingleton.Register(InstanceTypeNetwork);
    m_pseudoSingleton.SetOwner(this);
    Core::AcquireCore();
    EALNetLibInit(EAL_NET_VERSION);
    // Applies the adapter already chosen, be it the default or one set before the Network existed,
    // so that its socket driver is installed before the transport is created.
    SetTransportAdapter(GetTransportAdapter());
    m_pTransport = new UDPTransport();
    m_pTransport->Initialize();
    CreateNATTraversalEngine();
    UseCompressionAlgorithm(TransportSettings::CompressionAlgorithm());
    if (TransportSettings::IsEncryptionEnabled())
        EnableRC4();
}

Network::~Network()
{
    if (!m_pTransport->StopThread()) {
        // The thread left running still reads the transport and, through its streams and packets,
        // the NAT engine and the compression engine: they stay for the rest of the process.
        ObjectThreadRoot::KeepAlive(m_pTransport);
        ObjectThreadRoot::KeepAlive(m_pNATTraversalEngine);
        ObjectThreadRoot::KeepAlive(m_pCompression);
        // With these pointers null, the deletes below do nothing and DestroyNATTraversalEngine
        // returns before its stop hook, so the objects still in use stay untouched.
        m_pTransport = nullptr;
        m_pNATTraversalEngine = nullptr;
        m_pCompression = nullptr;
    }
    DestroyNATTraversalEngine();
    delete m_pTransport;
    m_pTransport = nullptr;
    EALNetLibShutdown();
    Core::ReleaseCore();
    GetTransportAdapter()->OnTeardown();
    // The back-end stream types must not keep engines that go with this object.
    for (qByte byType : kBackEndTypes) {
        // A setting is cleared only where it still points at this object's engine; one that was
        // since given another engine keeps it.
        StreamSettings& settings = StreamSettings::GetInstance(byType);
        if (settings.m_pCompression == m_pCompression)
            settings.m_pCompression = nullptr;
        if (settings.m_pEncryption == &m_oRC4)
            settings.m_pEncryption = nullptr;
    }
    // Deleted after the loop, once the back-end settings have let go of it.
    delete m_pCompression;
    m_pCompression = nullptr;
    m_pseudoSingleton.Unregister();
}

void Network::CreateNATTraversalEngine()
{
    m_pNATTraversalEngine = new NATTraversalEngine();
    m_pNATTraversalEngine->OnNetworkStart();
}

void Network::DestroyNATTraversalEngine()
{
    if (m_pNATTraversalEngine == nullptr)
        return;
    // The stop hook needs the engine alive, so it runs before the delete.
    m_pNATTraversalEngine->OnNetworkStop();
    delete m_pNATTraversalEngine;
    m_pNATTraversalEngine = nullptr;
}

void Network::UseCompressionAlgorithm(qUnsignedInt32 uiAlgorithm)
{
    // The old engine is held back until the settings point at the new one; deleting it first would
    // leave them with a dangling pointer in between.
    CompressionAlgorithm* pOld = m_pCompression;
    m_pCompression = nullptr;
    if (uiAlgorithm == NoCompression) {
        TraceLine(TRACE_INIT, "Network: no compression engine used");
    } else if (uiAlgorithm == ZLib) {
        TraceLine(TRACE_INIT, "Network: set ZLib as compression engine");
        m_pCompression = new ZLibCompression();
    } else {
        // Any other value, 2 for example, is logged and ends with no engine: the pointer was
        // cleared above and the settings below receive null.
        if (EventLog::Admits(EventLog::Fatal)) {
            EventLog::GetInstance()->Printf(EventLog::Fatal, "Not supported Network::ECompAlgo: %u", uiAlgorithm);
            EventLog::GetInstance()->Printf(EventLog::Fatal, "E.g.: do you use LZoComp while this is not supported?");
        }
        VX_SYSTEMCHECK_TEXT(false, "false && _T(\"Invalid compression algorithm (check UseCompressionAlgorithm)\")");
    }
    for (qByte byType : kBackEndTypes)
        StreamSettings::GetInstance(byType).m_pCompression = m_pCompression;
    delete pOld;
}

void Network::EnableRC4()
{
    TraceLine(TRACE_INIT, "Network: set RC4 encryption engine");
    for (qByte byType : kBackEndTypes)
        StreamSettings::GetInstance(byType).m_pEncryption = &m_oRC4;
}

void Network::AddStationURL(StationURL& oURL)
{
    ScopedCS oLock(m_csStationURLs);
    // The comparison goes through GetText, which may have to format a URL first. That is why the
    // lock also covers the reading and the parameter is not const.
    for (StationURL& oListed : m_lstStationURLs)
        if (String::AreEqual(oListed.GetText().CStr(), oURL.GetText().CStr()))
            return;
    m_lstStationURLs.push_back(oURL);
}

bool Network::RemoveStationURL(StationURL& oURL)
{
    ScopedCS oLock(m_csStationURLs);
    for (auto it = m_lstStationURLs.begin(); it != m_lstStationURLs.end(); ++it) {
        if (String::AreEqual(it->GetText().CStr(), oURL.GetText().CStr())) {
            // Erasing invalidates the iterator, so the loop ends here, with the first match
            // removed.
            m_lstStationURLs.erase(it);
            return true;
        }
    }
    return false;
}

void Network::GetStationURLs(StationURLList& lstURLs)
{
    ScopedCS oLock(m_csStationURLs);
    lstURLs = m_lstStationURLs;
}

void Network::EditStationURLs(const std::function<void(StationURLList&)>& edit)
{
    ScopedCS oLock(m_csStationURLs);
    // Other threads that use the list wait until the edit returns. Nothing checks for duplicates
    // afterwards, so the edit itself must keep the texts unique.
    edit(m_lstStationURLs);
}

void Network::SortAndFilterTargetURLs(StationURLList& lstTargets)
{
    ScopedCS oLock(m_csStationURLs);
    // The lock spans the adapter's call, so the station's own URLs cannot change through these
    // methods while the targets are being filtered.
    GetTransportAdapter()->SortAndFilterTargetURLs(m_lstStationURLs, lstTargets);
}

void Network::IncrementConnections()
{
    // The caller must hold the scheduler's system lock, as the count takes no lock of its own
    // here.
    VX_SYSTEMCHECK_TEXT(Scheduler::GetInstance() != nullptr && Scheduler::GetInstance()->IsLockedByCurrentThread(),
                        "Scheduler::GetInstance()->IsLockedByCurrentThread()");
    m_wmNumberOfConnections.Add(1);
}

void Network::DecrementConnections()
{
    VX_SYSTEMCHECK_TEXT(Scheduler::GetInstance() != nullptr && Scheduler::GetInstance()->IsLockedByCurrentThread(),
                        "Scheduler::GetInstance()->IsLockedByCurrentThread()");
    VX_SYSTEMCHECK_TEXT(m_wmNumberOfConnections.GetCurrent() >= 1, "m_wmNumberOfConnections.GetCurrent()>=1");
    // A surplus decrement leaves the count at 0 instead of taking it below.
    if (m_wmNumberOfConnections.GetCurrent() >= 1)
        m_wmNumberOfConnections.Subtract(1);
}

} // namespace Vexmar
