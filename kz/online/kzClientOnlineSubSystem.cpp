/*
 * Ties the local users, the online components and the server accessors to one connection state.
 * configure() creates and configures the components, init() brings up accessors and components and
 * subscribes to profile events, and connect() opens the first accessor. Once connected,
 * acquireVersion() either connects the components at once or asks for the server's version, in
 * which case onVersion() connects them after a match. Profile events take a separate path through
 * login() and logout() into the users table, whose entries are reused by index.
 */
#include "kz/online/kzClientOnlineSubSystem.h"

#include "kz/base/kzConfigLoader.h"
#include "kz/base/kzLogSink.h"
#include "kz/online/kzNATResolver.h"
#include "kz/online/kzServerAccessor.h"
#include "kz/online/kzSessionManager.h"
#include "kz/online/kzSystemInfoClient.h"
#include "kz/system/kzGMVProfileManager.h"
#include "kz/system/kzSystem.h"

namespace kz::online {

namespace {

system::ProfileManager* profileManager()
{
    // Looked up afresh on each call, so a System that does not exist yet or has gone gives null;
    // callers have to test for it.
    system::System* system = system::System::getInstance();
    return system != nullptr ? system->m_profileManager : nullptr;
}

} // namespace

ClientOnlineSubSystem::ClientOnlineSubSystem() : m_users(kInitialUserCount)
{
    // Index 15 is the last of the 16 initial entries, so user indexes 0 to 15 find their entry
    // without growing the table.
    m_users.atGrow(kInitialUserCount - 1);
}

ClientOnlineSubSystem::~ClientOnlineSubSystem()
{
    // These steps also work after uninit(): by then the remembered manager is null and the
    // accessor list is empty.
    stopListeningToProfiles();
    destroyComponents();
    deleteAccessors();
}

const char* ClientOnlineSubSystem::getConfigName(int32_t kind)
{
    static const char* const kNames[] = {
        "none",           "systeminfo", "session",     "matchmaking", "ranking", "arbitration",
        "stats",          "presence",   "friends",     "messaging",   "contentsharing", "voicechat",
        "natresolver",    "qos",        "reserved",    "gamertagcache", "youtube", "hovservice",
    };
    // Catches a name added or dropped, but not two names swapped. The order has to follow the
    // kinds, as the kind is the index: 2 gives "session", 12 gives "natresolver", and -1 or 18
    // gives the empty text.
    static_assert(sizeof(kNames) / sizeof(kNames[0]) == OnlineClient::DescCount);
    return kind >= 0 && kind < OnlineClient::DescCount ? kNames[kind] : "";
}

void ClientOnlineSubSystem::configure(const String& name, ConfigLoader& loader)
{
    OnlineSubSystem::configure(name, loader);
    loader.loadSettings(name, &m_clientSettings);
    loader.loadSettings(name, &getStorageSettings());
    // The components have to exist before configureComponents() can hand them their sections.
    createComponents(&getConfigName, &OnlineClientRegistry::create);
    loader.enterSection(name);
    configureComponents(&getConfigName, loader);
    loader.rewind();
}

bool ClientOnlineSubSystem::init()
{
    // Accessors and components are made only from StateNone, so a call in a later state does not
    // build a second set.
    if (m_state == StateNone) {
        const ServerAccessor::Settings& accessorSettings = m_onlineSettings.m_serverAccessor;
        if (Component::parameterText(accessorSettings.m_parameters, ServerAccessor::Settings::ParameterActive).equals("yes")) {
            const int32_t configured = m_onlineSettings.getOption(OnlineSubSystem::Settings::OptionNumAccessors);
            // At least one accessor is made once the parameter is active: an option of 0 or -2
            // gives 1, an option of 3 gives 3.
            const int32_t count = configured > 1 ? configured : 1;
            for (int32_t i = 0; i < count; ++i) {
                KZ_LOG_INFO("Server accessor marked as active -- initializing\n");
                auto* accessor = new ServerAccessor(accessorSettings);
                m_accessors.pushBack(accessor);
                accessor->init();
            }
            // Made once; an initialisation after uninit takes the one made before.
            OnlineClient* systemInfo = getComponent(OnlineClient::DescSystemInfo);
            // The slot keeps its component across uninit(), and putComponent() would refuse a
            // second one, hence the test before creating.
            if (systemInfo == nullptr) {
                systemInfo = new SystemInfoClient();
                putComponent(OnlineClient::DescSystemInfo, systemInfo);
            }
            if (systemInfo->init())
                m_slots[OnlineClient::DescSystemInfo].m_initialised = true;
        }
        KZ_LOG_INFO("Initializing online client components!\n");
        initComponents(&getConfigName);
    }
    // Sign-ins reported by the profile manager log the profile in.
    if (system::ProfileManager* profiles = profileManager()) {
        profiles->addListener(this);
        // Remembered so that removal later goes to the manager that was subscribed to, even if the
        // System has another one by then.
        m_listensToProfiles = profiles;
    }
    return OnlineSubSystem::init();
}

void ClientOnlineSubSystem::uninit()
{
    // The sessions go before the session client that made them.
    getSessionManager().deleteSessions();
    // Has to come before deleteAccessors(), because the connection is reached through the first
    // accessor. It is null when no accessor was made.
    if (network::Connection* connection = getServerConnection(0))
        connection->removeControlListener(this);
    uninitComponents(&getConfigName);
    deleteAccessors();
    stopListeningToProfiles();
    OnlineSubSystem::uninit();
}

void ClientOnlineSubSystem::stopListeningToProfiles()
{
    // Only while the manager it was added to is still the System's.
    if (m_listensToProfiles != nullptr && m_listensToProfiles == profileManager())
        m_listensToProfiles->removeListener(this);
    // The remembered pointer is only compared, not followed, unless it matches the current
    // manager; a manager that no longer exists is therefore left alone. Clearing it makes a second
    // call do nothing.
    m_listensToProfiles = nullptr;
}

void ClientOnlineSubSystem::deleteAccessors()
{
    for (ServerAccessor* accessor : m_accessors) {
        accessor->shutdown();
        delete accessor;
    }
    // The array holds plain pointers, so it is emptied after the deletes; otherwise
    // getServerConnection() would reach deleted accessors and a second call would delete them
    // again.
    m_accessors.clear();
}

void ClientOnlineSubSystem::disconnect()
{
    // Relies on the order of the state values: those up to StateInited have no connection to
    // close.
    if (m_state <= StateInited)
        return;
    if (!m_accessors.isEmpty())
        m_accessors[0]->disconnect();
    setState(StateInited);
}

bool ClientOnlineSubSystem::connect()
{
    if (m_state != StateInited)
        return false;
    // Set before the accessor is asked, so that a state reached through onConnected() during the
    // call is not overwritten by StateConnecting.
    setState(StateConnecting);
    return !m_accessors.isEmpty() && m_accessors[0]->connect(this);
}

network::Connection* ClientOnlineSubSystem::getServerConnection(int32_t index) const
{
    // An index without an accessor gives null, so callers may ask for index 0 without counting the
    // accessors first.
    return index >= 0 && index < m_accessors.getCount() ? m_accessors[index]->getConnection() : nullptr;
}

bool ClientOnlineSubSystem::putComponent(int32_t kind, OnlineClient* component)
{
    // The range is tested first because the last condition uses the kind as an index. On false
    // nothing is stored and the component stays with the caller; on true the storage takes it
    // over.
    if (kind <= OnlineClient::DescNone || kind >= OnlineClient::DescCount || m_slots[kind].m_state != SlotEmpty)
        return false;
    m_slots[kind].m_state = SlotCreated;
    m_slots[kind].m_component = component;
    return true;
}

// ------------------------------------------------------------------------------------------------
// Users

User* ClientOnlineSubSystem::storeUser(uint32_t index, const User& user, bool guest)
{
    // An index of 20 on a table of 16 grows it to 21 entries; the new ones in between start logged
    // out.
    if (index >= static_cast<uint32_t>(m_users.getCount()))
        m_users.atGrow(static_cast<int>(index));
    UserEntry& entry = m_users[static_cast<int>(index)];
    // Counts only the change from out to in. A second login under the same index replaces the
    // record and leaves the count as it is, which keeps it equal to the number of entries logged
    // in.
    if (entry.m_loggedIn == 0)
        ++m_loggedInCount;
    entry.m_loggedIn = 1;
    entry.m_guest = guest ? 1 : 0;
    entry.m_user = user;
    return &entry.m_user;
}

User* ClientOnlineSubSystem::login(system::Profile& profile)
{
    const uint32_t index = profile.getIndex();
    User user(profile.getId(), static_cast<int32_t>(index), profile.getName(), &profile);
    // The NAT type is copied as it stands now, so it has to be set before storeUser() copies the
    // user into the table. Without a resolver it is 0.
    user.m_settings.m_natType.set(static_cast<int32_t>(getNATType()));
    // The result points into the table, so the next login under this index overwrites what it
    // shows.
    User* stored = storeUser(index, user, false);
    KZ_LOG_INFO("Logged in user '%s' under index %u, nat=%u\n", stored->m_name.getData(), index,
                stored->m_settings.getNATType());
    return stored;
}

User* ClientOnlineSubSystem::guestLogin(uint32_t index)
{
    KZ_LOG_INFO("Guest login under index %u\n", index);
    uint32_t guests = 0;
    // The number in the name comes from the guests logged in at this moment, not from the index:
    // with two guests in, the next is "guest3", even under index 7.
    for (const UserEntry& entry : m_users)
        if (entry.m_loggedIn != 0 && entry.m_guest != 0)
            ++guests;
    String name("guest");
    name.appendInt(static_cast<int>(guests + 1));
    return storeUser(index, User(0, static_cast<int32_t>(index), name, nullptr), true);
}

void ClientOnlineSubSystem::logout(uint32_t index)
{
    logOut(index, false);
}

void ClientOnlineSubSystem::guestLogout(uint32_t index)
{
    logOut(index, true);
}

void ClientOnlineSubSystem::logOut(uint32_t index, bool guest)
{
    UserEntry* entry = index < static_cast<uint32_t>(m_users.getCount()) ? &m_users[static_cast<int>(index)] : nullptr;
    // The kind has to match as well: logout() leaves a guest alone, and guestLogout() leaves a
    // profile's user alone. Refusing entries already out keeps the count from being lowered twice.
    if (entry == nullptr || entry->m_loggedIn == 0 || (entry->m_guest != 0) != guest) {
        if (guest)
            KZ_LOG_WARNING("Not logging out user %u since not logged in as guest\n", index);
        else
            KZ_LOG_WARNING("Not logging out user %u since not logged in\n", index);
        return;
    }
    if (guest)
        KZ_LOG_INFO("Logging out guest %d\n", static_cast<int>(index));
    else
        KZ_LOG_INFO("Logging out user %d\n", static_cast<int>(index));
    // The listener is told while the entry still counts as logged in, so a query from inside the
    // callback sees the user as present.
    if (m_listener != nullptr)
        m_listener->onUserLoggedOut(entry->m_user, guest);
    // The record stays until the entry is reused.
    entry->m_loggedIn = 0;
    --m_loggedInCount;
}

bool ClientOnlineSubSystem::isProfileActive() const
{
    system::ProfileManager* profiles = profileManager();
    if (profiles == nullptr)
        return false;
    const int index = profiles->getActiveProfileIndex();
    // User::kNoIndex is not mapped to entry 0 here, unlike in getActiveUser(): 254 against a table
    // of 16 gives false.
    return index < m_users.getCount() && m_users[index].m_loggedIn != 0;
}

User* ClientOnlineSubSystem::getActiveUser()
{
    system::ProfileManager* profiles = profileManager();
    int index = profiles != nullptr ? profiles->getActiveProfileIndex() : 0;
    if (index == User::kNoIndex)
        index = 0;
    // Only logs. An entry inside the table is still returned when logged out, and then holds the
    // last user stored there or a default one.
    if (index >= m_users.getCount() || m_users[index].m_loggedIn == 0)
        KZ_LOG_ERROR("Acquiring active user that is not logged in -- use isProfileActive() prior to call\n");
    return index < m_users.getCount() ? &m_users[index].m_user : nullptr;
}

uint32_t ClientOnlineSubSystem::getNATType()
{
    // The cast is checked, so a component of another class in this slot counts as no resolver.
    if (auto* resolver = dynamic_cast<NATResolver*>(getComponent(OnlineClient::DescNATResolver)))
        return resolver->getNATType();
    KZ_LOG_WARNING("No NAT resolver available -- failed to resolve NAT type\n");
    return 0;
}

void ClientOnlineSubSystem::resolveNAT()
{
    KZ_LOG_INFO("Resolving NAT type...\n");
    if (OnlineClient* resolver = getComponent(OnlineClient::DescNATResolver))
        resolver->run();
}

void ClientOnlineSubSystem::onProfileSignedIn(uint32_t index)
{
    KZ_LOG_INFO("Received profile event\n");
    // Started before the login because login() copies the NAT type into the user's settings.
    resolveNAT();
    system::ProfileManager* profiles = profileManager();
    if (system::Profile* profile = profiles != nullptr ? profiles->getProfile(index) : nullptr)
        login(*profile);
}

void ClientOnlineSubSystem::onProfileSignedOut(uint32_t index)
{
    KZ_LOG_INFO("Received profile event\n");
    // Goes through the user path, so a guest under the same index stays logged in and only a
    // warning is written.
    logout(index);
}

// ------------------------------------------------------------------------------------------------
// Server connection and version

void ClientOnlineSubSystem::connectAll()
{
    for (const Slot& slot : m_slots)
        if (slot.m_state == SlotCreated && slot.m_component != nullptr)
            slot.m_component->onConnected();
}

void ClientOnlineSubSystem::disconnectAll()
{
    for (const Slot& slot : m_slots)
        if (slot.m_state == SlotCreated && slot.m_component != nullptr)
            slot.m_component->onDisconnected();
}

void ClientOnlineSubSystem::onConnected(network::Connection&)
{
    // This component has to be connected ahead of the others, since acquireVersion() may send its
    // request through it at once.
    if (OnlineClient* systemInfo = getComponent(OnlineClient::DescSystemInfo))
        systemInfo->onConnected();
    acquireVersion();
    resolveNAT();
}

void ClientOnlineSubSystem::onDisconnected(network::Connection&, uint8_t)
{
    KZ_LOG_INFO("Connection lost!\n");
    disconnectAll();
}

void ClientOnlineSubSystem::onConnectionError(network::Connection&, uint8_t)
{
    KZ_LOG_WARNING("Connection error!\n");
    disconnectAll();
}

void ClientOnlineSubSystem::acquireVersion()
{
    // The cast is unchecked: whatever putComponent() places in this slot has to be a
    // SystemInfoClient.
    auto* systemInfo = static_cast<SystemInfoClient*>(getComponent(OnlineClient::DescSystemInfo));
    if (m_onlineSettings.getOption(OnlineSubSystem::Settings::OptionCheckVersion) != 0 && systemInfo != nullptr) {
        // Set before the request, because onVersion() drops an answer that arrives in another
        // state.
        setState(StateAcquiringVersion);
        systemInfo->requestVersion();
        return;
    }
    connectAll();
}

void ClientOnlineSubSystem::onVersion(const String& version)
{
    // Drops answers that are late or repeated: after a match the state is StateOnline, so a second
    // answer does not connect the components again.
    if (m_state != StateAcquiringVersion)
        return;
    if (version.equals(m_onlineSettings.getVersion())) {
        // The state changes first, so components that look at it from onConnected() find
        // StateOnline.
        setState(StateOnline);
        connectAll();
        return;
    }
    // The components are not connected on this path; the texts have to be equal, so "1.0" against
    // "1.0.0" ends here.
    setError(kErrorVersionMismatch);
}

} // namespace kz::online
