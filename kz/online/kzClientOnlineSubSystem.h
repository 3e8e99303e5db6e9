#pragma once

#include "kz/base/kzDynamicArray.h"
#include "kz/network/kzConnection.h"
#include "kz/online/kzOnlineClientRegistry.h"
#include "kz/online/kzOnlineSubSystem.h"
#include "kz/online/kzUser.h"
#include "kz/system/kzProfileManager.h"

#include <cstdint>

namespace kz::online {

class ServerAccessor;

// The online subsystem with its local users and guests, its components, its server accessors
// and the version check. Runs on the main loop's thread and takes no lock.
class ClientOnlineSubSystem : public OnlineSubSystem,
                              public OnlineComponentStorage,
                              public network::Connection::ControlEventListener,
                              public system::ProfileManager::Listener {
public:
    using Settings = ClientOnlineSubSystemSettings;

    // Hears users and guests leave; set by the multiplayer race flow.
    class EventListener {
    public:
        virtual void onUserLoggedOut(const User& /*user*/, bool /*guest*/) {}

    protected:
        ~EventListener() = default;
    };

    // One entry of the users table.
    struct UserEntry {
        uint8_t m_loggedIn = 0;
        uint8_t m_guest = 0;
        User m_user;
    };

    static constexpr int kInitialUserCount = 16;

    ClientOnlineSubSystem();
    // Deletes the components and the accessors.
    ~ClientOnlineSubSystem() override;

    // The online settings, the own settings and the component sections of the section `name`;
    // creates the active components and configures each from its sub-section.
    void configure(const String& name, ConfigLoader& loader) override;
    // Accessors (when ServerAccessor is active), the components in their order, then the base.
    bool init() override;
    void uninit() override;
    void disconnect() override;
    // Only from StateInited: connects the first accessor. False outside StateInited and without
    // an accessor, so that the asking component records a network error.
    bool connect() override;
    network::Connection* getServerConnection(int32_t index) const override;

    virtual User* login(system::Profile& profile);
    virtual void logout(uint32_t index);
    virtual User* guestLogin(uint32_t index);
    virtual void guestLogout(uint32_t index);
    // Asks the system-information component for the version when CheckVersion is set; otherwise
    // connects every component.
    virtual void acquireVersion();
    // The server's version: online when it equals the Version property exactly, else an error.
    virtual void onVersion(const String& version);

    // The NAT resolver's NAT type; 0, with a warning, while there is none.
    uint32_t getNATType();
    void resolveNAT();
    bool isProfileActive() const;
    // The active profile's user (index 254 reads entry 0); null when the index lies beyond the
    // table. Callers ask isProfileActive first.
    User* getActiveUser() override;

    // Every present component connected, or disconnected.
    void connectAll();
    void disconnectAll();

    // The components' creator-less kinds go in here (the system-information component, a session
    // client of the race flow); a slot already filled keeps its component and false is returned.
    bool putComponent(int32_t kind, OnlineClient* component);
    OnlineClient* get(int32_t kind) const { return getComponent(kind); }

    // Connection of the first accessor.
    void onConnected(network::Connection& connection) override;
    void onDisconnected(network::Connection& connection, uint8_t reason) override;
    void onConnectionError(network::Connection& connection, uint8_t error) override;

    // Profile sign-in changes (no other source of profile events exists).
    void onProfileSignedIn(uint32_t index) override;
    void onProfileSignedOut(uint32_t index) override;
    void onProfileChanged(uint32_t) override {}

    void setListener(EventListener* listener) { m_listener = listener; }
    int getUserCount() const { return m_users.getCount(); }
    uint32_t getLoggedInCount() const { return m_loggedInCount; }
    const UserEntry& getUserEntry(int index) const { return m_users[index]; }
    int getAccessorCount() const { return m_accessors.getCount(); }
    ServerAccessor* getAccessor(int index) const { return m_accessors[index]; }
    Settings& getClientSettings() { return m_clientSettings; }

    // Lower-case section names of the component kinds ("session", "natresolver"); empty outside
    // the table.
    static const char* getConfigName(int32_t kind);

private:
    // Grows the table to index + 1 entries when it is smaller, counts the entry in when it was
    // out, and stores the record.
    User* storeUser(uint32_t index, const User& user, bool guest);
    // Logs out a logged-in entry of that kind; any other index only warns.
    void logOut(uint32_t index, bool guest);
    void deleteAccessors();
    void stopListeningToProfiles();

    Settings m_clientSettings;
    DynamicArray<UserEntry> m_users;
    uint32_t m_loggedInCount = 0;
    DynamicArray<ServerAccessor*> m_accessors;
    EventListener* m_listener = nullptr;
    // The profile manager whose listener list this is in.
    system::ProfileManager* m_listensToProfiles = nullptr;
};

} // namespace kz::online
