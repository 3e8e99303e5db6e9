#pragma once

#include "kz/base/kzSingleton.h"
#include "kz/network/kzNetworkSettings.h"
#include "kz/network/kzNetworkTechnology.h"
#include "kz/network/kzNumberedTable.h"
#include "kz/network/kzTimeSynchronizerRegistry.h"
#include "kz/system/kzComponentStorage.h"
#include "kz/system/kzSoftwareTimer.h"
#include "kz/system/kzSubSystem.h"

#include <cstdint>

namespace kz::network {

class AddressFactory;
class Connection;
class ConnectionFactory;
class ConnectionManager;
class Host;
class ProtocolFactory;
class ServiceFactory;
class SocketManager;

// What the stack has moved and how often it was polled; printed and reset by printStats.
struct NetworkStats {
    uint64_t m_bytesSent = 0;
    uint64_t m_bytesReceived = 0;
    uint32_t m_sendQueue = 0;
    uint32_t m_receiveQueue = 0;
    uint32_t m_resends = 0;
    uint32_t m_longestPollPeriod = 0; // ms, since the last print
    uint32_t m_polls = 0;             // since the last print
    uint32_t m_spare = 0;
};

// The engine subsystem that owns the network stack: its technologies (the platform layers), the
// registries through which the rest of the stack is reached, the local host and the network
// settings. It runs on the thread that owns the subsystems and has no loop of its own.
class NetworkSubSystem : public system::SubSystem,
                         public Singleton<NetworkSubSystem>,
                         public ComponentStorage<NetworkTechnology, NetworkTechnology::kDescCount>,
                         public system::SoftwareTimer {
public:
    // The "network" section: the lists of NetworkSubSystemSettings with the subsystem's own
    // parameters and the connection settings.
    class Settings : public SettingsOf<Settings, NetworkSubSystemSettings> {
    public:
        KZ_SETTING_ENUM(Parameter, ParameterNone, ParameterLocalHost);

        SettingArray<SettingValue> m_parameters;
        ConnectionSettings m_connection;

        static const SettingsSchema& schema();
    };

    enum State : int32_t {
        StateNone = 0,
        StateInitializing = 1,
        StateInitialized = 2,
        StateErrorPending = 3,
        StateError = 4,
    };

    // Makes a technology; registered per descriptor by explicit calls at start-up.
    using TechnologyCreator = NetworkTechnology* (*)();

    // A longest poll period above this is reported by printStats.
    static constexpr uint32_t kSlowPollMs = 500;

    NetworkSubSystem();
    // Deletes the registries and the host, then the technologies.
    ~NetworkSubSystem() override;

    // Fills the network settings and the technology sections from the section, creates the
    // active technologies that have a creator and configures them in descriptor order.
    void configure(const String& name, ConfigLoader& loader) override;
    // Initialises the technologies in their configured order, then the registries and the
    // host. A second call only reports itself. True once initialised.
    bool init() override;
    // Resets the socket manager and uninitialises the technologies in reverse order.
    void uninit() override;

    // The statistics timer: prints the statistics for the time since it started.
    void onTimeout(uint32_t now) override;
    // Prints (when a poll period exceeded kSlowPollMs) and resets the statistics; elapsedMs is
    // the time they cover.
    void printStats(uint32_t elapsedMs);

    static bool registerTechnology(int32_t desc, TechnologyCreator creator);
    static bool unregisterTechnology(int32_t desc);
    static TechnologyCreator getTechnologyCreator(int32_t desc);

    int32_t getState() const { return m_state; }
    Settings& getNetworkSettings() { return m_networkSettings; }
    NetworkStats& getStats() { return m_stats; }
    const NetworkStats& getStatsSnapshot() const { return m_statsSnapshot; }

    // The owner table: the object that owns a connection (a session), keyed by the number of the
    // connection's socket. Registering again replaces the owner; numbers outside the table are
    // ignored when unregistering.
    void registerConnectionOwner(const Connection& connection, void* owner);
    void unregisterConnectionOwner(const Connection& connection);
    // Every connection the owner has goes back to having none (the owner is going away).
    void forgetConnectionOwner(const void* owner) { m_connectionOwners.clearValue(owner); }
    const NumberedTable<void>& getConnectionOwners() const { return m_connectionOwners; }

    ConnectionManager* getConnectionManager() const { return m_connectionManager; }
    ConnectionFactory* getConnectionFactory() const { return m_connectionFactory; }
    SocketManager* getSocketManager() const { return m_socketManager; }
    ProtocolFactory* getProtocolFactory() const { return m_protocolFactory; }
    AddressFactory* getAddressFactory() const { return m_addressFactory; }
    ServiceFactory* getServiceFactory() const { return m_serviceFactory; }
    Host* getHost() const { return m_host; }
    // The clock synchronisers of the sockets, used on the I/O thread.
    TimeSynchronizerRegistry& getTimeSynchronizers() { return m_timeSynchronizers; }

    // The subsystem owns what it is given and deletes what it held before.
    void setSocketManager(SocketManager* manager);
    void setConnectionFactory(ConnectionFactory* factory);
    void setConnectionManager(ConnectionManager* manager);
    void setProtocolFactory(ProtocolFactory* factory);
    void setAddressFactory(AddressFactory* factory);
    void setServiceFactory(ServiceFactory* factory);

    // The technology of a descriptor, or null.
    NetworkTechnology* getTechnology(int32_t desc) const { return getComponent(desc); }
    bool isConfigured(int32_t desc) const
    {
        return ComponentStorage::isConfigured(desc, &NetworkTechnology::getConfigName);
    }
    NetworkTechnology::Settings* getComponentSettings(int32_t desc) const
    {
        return ComponentStorage::getComponentSettings(desc, &NetworkTechnology::getConfigName);
    }

    // "StateInitialized", ...; "<invalid>" past the last.
    static const char* getStateName(int32_t state);

private:
    int32_t m_state = StateNone;
    Settings m_networkSettings;
    NumberedTable<void> m_connectionOwners;
    ConnectionManager* m_connectionManager = nullptr;
    ConnectionFactory* m_connectionFactory = nullptr;
    SocketManager* m_socketManager = nullptr;
    ProtocolFactory* m_protocolFactory = nullptr;
    AddressFactory* m_addressFactory = nullptr;
    ServiceFactory* m_serviceFactory = nullptr;
    Host* m_host = nullptr;
    TimeSynchronizerRegistry m_timeSynchronizers;
    NetworkStats m_stats;
    NetworkStats m_statsSnapshot;
};

// Lets the System create the network subsystem for DescNetwork and makes the default message
// handler of the message streams. Called from start-up; true when the registry took it.
bool registerNetworkSubSystem();

} // namespace kz::network
