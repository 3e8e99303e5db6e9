/*
 * Runs the network stack as a subsystem: it creates the registered technologies, starts the
 * sockets, factories and host, and reports traffic figures from its timer. Technology creators
 * have to be registered before configure, which builds the technologies through them; init then
 * brings the parts up from the bottom and uninit shuts connections down before sockets. Factories
 * and managers handed to the setters belong to the subsystem, which deletes them when they are
 * replaced or when it is destroyed itself.
 */
#include "kz/network/kzNetworkSubSystem.h"

#include "kz/base/kzConfigLoader.h"
#include "kz/base/kzLogSink.h"
#include "kz/network/kzAddressFactory.h"
#include "kz/network/kzConnection.h"
#include "kz/network/kzConnectionFactory.h"
#include "kz/network/kzConnectionManager.h"
#include "kz/network/kzDefaultMessageHandler.h"
#include "kz/network/kzHost.h"
#include "kz/network/kzProtocolFactory.h"
#include "kz/network/kzServiceFactory.h"
#include "kz/network/kzSocket.h"
#include "kz/network/kzSocketManager.h"
#include "kz/system/kzComponentRegistry.h"

namespace kz::network {

namespace {

// Indexed by technology description; null marks a free slot. The array is zeroed before any
// constructor of a global runs, so creators may be registered that early.
NetworkSubSystem::TechnologyCreator s_creators[NetworkTechnology::kDescCount] = {};

// Gives null for a description without a creator, as the lookup covers both empty slots and
// numbers out of range.
NetworkTechnology* createRegistered(int32_t desc)
{
    NetworkSubSystem::TechnologyCreator creator = NetworkSubSystem::getTechnologyCreator(desc);
    return creator != nullptr ? creator() : nullptr;
}

system::SubSystem* createNetworkSubSystem()
{
    return NetworkSubSystem::createInstance();
}

// Takes ownership of value. The comparison keeps a repeated set of the same object from deleting
// it and leaving the member dangling; a null value just empties the member.
template <typename T>
void replace(T*& member, T* value)
{
    if (member != value)
        delete member;
    member = value;
}

} // namespace

const SettingsSchema& NetworkSubSystem::Settings::schema()
{
    using S = NetworkSubSystem::Settings;
    static const SettingsSchema schema = SettingsSchema::of<S>()
                                             .table<&S::m_parameters>(S::kParameterNames)
                                             .subsection<&S::m_connection>("Connection");
    return schema;
}

NetworkSubSystem::NetworkSubSystem() : SubSystem(DescNetwork), system::SoftwareTimer(system::SoftwareTimer::TypeInactive) {}

NetworkSubSystem::~NetworkSubSystem()
{
    // The socket manager and host may come from init and the rest from setters. delete accepts
    // null, so parts that were never set need no test.
    delete m_connectionFactory;
    delete m_protocolFactory;
    delete m_addressFactory;
    delete m_serviceFactory;
    delete m_host;
    delete m_socketManager;
    delete m_connectionManager;
    destroyComponents();
    // Only the registered instance clears the singleton, so destroying another one leaves the
    // current pointer in place.
    if (Singleton<NetworkSubSystem>::getInstance() == this)
        Singleton<NetworkSubSystem>::setInstance(nullptr);
}

bool NetworkSubSystem::registerTechnology(int32_t desc, TechnologyCreator creator)
{
    // Valid slots run from 0 to kDescCount - 1. A null creator is refused because null means a
    // free slot; registering a description again replaces its creator.
    if (desc < 0 || desc >= NetworkTechnology::kDescCount || creator == nullptr) {
        KZ_LOG_WARNING("Cannot register a network technology creator for %d\n", desc);
        return false;
    }
    s_creators[desc] = creator;
    return true;
}

bool NetworkSubSystem::unregisterTechnology(int32_t desc)
{
    // The lookup also rejects numbers out of range, so the write below stays inside the array.
    if (getTechnologyCreator(desc) == nullptr)
        return false;
    s_creators[desc] = nullptr;
    return true;
}

NetworkSubSystem::TechnologyCreator NetworkSubSystem::getTechnologyCreator(int32_t desc)
{
    return desc >= 0 && desc < NetworkTechnology::kDescCount ? s_creators[desc] : nullptr;
}

void NetworkSubSystem::configure(const String& name, ConfigLoader& loader)
{
    SubSystem::configure(name, loader);
    // Both settings objects read the section of the same name, each taking the keys its own schema
    // declares.
    loader.loadSettings(name, &m_networkSettings);
    loader.loadSettings(name, &m_storageSettings);
    // The technologies must exist before configureComponents can hand them their settings.
    createComponents(&NetworkTechnology::getConfigName, &createRegistered);
    configureComponents(&NetworkTechnology::getConfigName, loader);
}

bool NetworkSubSystem::init()
{
    // Relies on the order of the state values, where StateNone lies below StateInitializing. A
    // repeated call changes nothing and still reports success.
    if (m_state >= StateInitializing) {
        KZ_LOG_INFO("Tried to initialize networking when already initialized (state=%s)!\n", getStateName(m_state));
        return true;
    }
    SubSystem::init();
    initComponents(&NetworkTechnology::getConfigName);
    // A manager supplied through setSocketManager is kept, and a default one is made otherwise.
    // The factories have no such default and are skipped when unset.
    if (m_socketManager == nullptr)
        m_socketManager = new SocketManager();
    m_socketManager->start();
    if (m_addressFactory != nullptr)
        m_addressFactory->init();
    if (m_serviceFactory != nullptr)
        m_serviceFactory->init();
    if (m_protocolFactory != nullptr)
        m_protocolFactory->init();
    if (m_connectionFactory != nullptr)
        m_connectionFactory->init();
    // The host comes last, once the sockets and factories have been set up.
    if (m_host == nullptr)
        m_host = new Host(0);
    m_host->init();
    m_state = StateInitialized;
    return true;
}

void NetworkSubSystem::uninit()
{
    // Connections go before the sockets, and the sockets before the technologies that init had set
    // up ahead of them. Nothing is deleted here; that is left to the destructor.
    if (m_connectionManager != nullptr)
        m_connectionManager->shutdown();
    if (m_connectionFactory != nullptr)
        m_connectionFactory->shutdown();
    if (m_socketManager != nullptr)
        m_socketManager->reset();
    uninitComponents(&NetworkTechnology::getConfigName);
    SubSystem::uninit();
}

void NetworkSubSystem::onTimeout(uint32_t now)
{
    printStats(now - getStartTime());
}

void NetworkSubSystem::printStats(uint32_t elapsedMs)
{
    NetworkStats& s = m_stats;
    const NetworkStats& before = m_statsSnapshot;
    // The report appears only after a slow poll, but the snapshot and resets below run on every
    // call, so a quiet interval does not leak into the next report.
    if (s.m_longestPollPeriod > kSlowPollMs) {
        // A zero period would divide by zero; it covers at least one millisecond.
        const uint32_t e = elapsedMs > 0 ? elapsedMs : 1;
        // Subtracting the low 32 bits stays right when they wrap, provided less than 4 GiB went
        // out in between: from 4294966272 to 1024 gives 2048 bytes, or 2 kB.
        const uint32_t sentKb = (static_cast<uint32_t>(s.m_bytesSent) - static_cast<uint32_t>(before.m_bytesSent)) >> 10;
        const uint32_t recvKb =
            (static_cast<uint32_t>(s.m_bytesReceived) - static_cast<uint32_t>(before.m_bytesReceived)) >> 10;
        const uint32_t resends = s.m_resends - before.m_resends;
        const uint32_t polls = s.m_polls > 0 ? s.m_polls : 1;
        KZ_LOG_WARNING("Network polled too infrequently! Max period was=%ums\n", s.m_longestPollPeriod);
        KZ_LOG_INFO("------------ Networking stats ----------------\n");
        // The rate turns kB per millisecond into kB per second: 50 kB in 2000 ms prints 25.0. The
        // queue length is the present value, not a difference.
        KZ_LOG_INFO("sent\t\t= %ukB (%.1fkB/s, q=%u, total=%uMB)\n", sentKb, sentKb * 1000.0 / e, s.m_sendQueue,
                    static_cast<uint32_t>(s.m_bytesSent >> 20));
        KZ_LOG_INFO("recv\t\t= %ukB (%.1fkB/s, q=%u, total=%uMB)\n", recvKb, recvKb * 1000.0 / e, s.m_receiveQueue,
                    static_cast<uint32_t>(s.m_bytesReceived >> 20));
        KZ_LOG_INFO("resends\t\t= +%u (%.1f/s, total=%u)\n", resends, resends * 1000.0 / e, s.m_resends);
        // The tick rate is a whole-number division and the period is not: 3000 polls in 2000 ms
        // print 1 per ms and 0.7 ms.
        KZ_LOG_INFO("tick rate\t= %u/msec (max=%umsecs, npolls=%u, period=%.1fmsecs)\n", polls / e,
                    s.m_longestPollPeriod, polls, static_cast<double>(e) / polls);
    }
    // Bytes and resends keep counting up, so the next report needs this copy to find its
    // differences; the poll figures start again from zero instead.
    m_statsSnapshot = s;
    s.m_polls = 0;
    s.m_spare = 0;
    s.m_longestPollPeriod = 0;
}

// The new manager is not started here. init does that, so it should be set beforehand.
void NetworkSubSystem::setSocketManager(SocketManager* manager)
{
    replace(m_socketManager, manager);
}

void NetworkSubSystem::setConnectionFactory(ConnectionFactory* factory)
{
    replace(m_connectionFactory, factory);
}

void NetworkSubSystem::setConnectionManager(ConnectionManager* manager)
{
    replace(m_connectionManager, manager);
}

// The owner is filed under the socket's number, and a connection without a socket is passed over
// silently.
void NetworkSubSystem::registerConnectionOwner(const Connection& connection, void* owner)
{
    if (const Socket* socket = connection.getSocket())
        m_connectionOwners.set(socket->getNumber(), owner);
}

// Call this while the connection still has its socket, as the entry cannot be found without the
// number.
void NetworkSubSystem::unregisterConnectionOwner(const Connection& connection)
{
    if (const Socket* socket = connection.getSocket())
        m_connectionOwners.clear(socket->getNumber());
}

void NetworkSubSystem::setProtocolFactory(ProtocolFactory* factory)
{
    replace(m_protocolFactory, factory);
}

void NetworkSubSystem::setAddressFactory(AddressFactory* factory)
{
    replace(m_addressFactory, factory);
}

void NetworkSubSystem::setServiceFactory(ServiceFactory* factory)
{
    replace(m_serviceFactory, factory);
}

// The names must stay in the order of the state values, with StateError last. Other numbers give a
// printable text, so the result can go straight into a log format.
const char* NetworkSubSystem::getStateName(int32_t state)
{
    static const char* const kNames[] = {"StateNone", "StateInitializing", "StateInitialized", "StateErrorPending",
                                         "StateError"};
    return state >= 0 && state <= StateError ? kNames[state] : "<invalid>";
}

// Only hands over the creating function; no subsystem is constructed here.
bool registerNetworkSubSystem()
{
    DefaultMessageHandler::install();
    return system::ComponentRegistry::registerComponent(system::SubSystem::DescNetwork, &createNetworkSubSystem);
}

} // namespace kz::network
