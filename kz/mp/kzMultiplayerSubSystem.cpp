/*
 * Loads the multiplayer configuration and hands it to the parts that use it: the state
 * synchroniser, the LAN client and server, and the session state machines. configure reads one
 * section and distributes copies, while the session machines ask for their states by name through
 * a lookup installed by the constructor. The LAN parts are reached through an access object that
 * may be absent, so each use tests it for null. Shutdown runs in the order synchroniser, LAN, base
 * subsystem.
 */
#include "kz/mp/kzMultiplayerSubSystem.h"

#include "kz/base/kzConfigLoader.h"
#include "kz/mp/session/kzSessionStates.h"
#include "kz/system/kzComponentRegistry.h"

#include <cstring>

namespace kz::mp {

namespace {

system::SubSystem* createMultiplayerSubSystem()
{
    return MultiplayerSubSystem::createInstance();
}

bool isSessionClientName(const String& name)
{
    // Lowercases a copy, so "SessionClient" and "sessionclient" both match and the caller's string
    // stays as it was.
    String lower(name);
    lower.toLower();
    return lower.equals("sessionclient");
}

// The session machines' lookup: whichever subsystem is the instance when a session asks.
const StateMachineSettings* lookupMultiplayerSessionStates(const char* name)
{
    // The instance is fetched on every call and no pointer is kept, so a lookup made after the
    // subsystem is gone yields null.
    const MultiplayerSubSystem* multiplayer = MultiplayerSubSystem::getInstance();
    return multiplayer != nullptr ? multiplayer->getSessionStates(name) : nullptr;
}

} // namespace

const SettingsSchema& MultiplayerSubSystem::Settings::schema()
{
    using S = MultiplayerSubSystem::Settings;
    // "SessionClient" is not listed here because its settings are reached through a pointer that
    // can be null; isSubsection and getSubsection handle that name themselves.
    static const SettingsSchema schema = SettingsSchema::of<S>()
                                             .subsection<&S::m_privateSession>("PrivateSession")
                                             .subsection<&S::m_publicSession>("PublicSession")
                                             .subsection<&S::m_localSession>("LocalSession")
                                             .subsection<&S::m_sessionServer>("SessionServer")
                                             .subsection<&S::m_stateSynchronizer>("StateSynchronizer");
    return schema;
}

bool MultiplayerSubSystem::Settings::isSubsection(const String& name) const
{
    // Known also without a LAN client, whose child is then skipped.
    return isSessionClientName(name) || SettingsOf<Settings>::isSubsection(name);
}

kz::Settings* MultiplayerSubSystem::Settings::getSubsection(const String& name)
{
    // Tested before the schema, which does not know this name. The result is null when there is no
    // LAN client.
    if (isSessionClientName(name))
        return m_sessionClient;
    return SettingsOf<Settings>::getSubsection(name);
}

LANSessionClient* MultiplayerSubSystem::getLANSessionClient() const
{
    LANSessionAccess* lan = getLANSessionAccess();
    return lan != nullptr ? lan->getSessionClient() : nullptr;
}

LANSessionServer* MultiplayerSubSystem::getLANSessionServer() const
{
    LANSessionAccess* lan = getLANSessionAccess();
    return lan != nullptr ? lan->getSessionServer() : nullptr;
}

MultiplayerSubSystem::MultiplayerSubSystem() : SubSystem(DescMultiplayer), m_synchronizer(StateSynchronizer::kInitialObjects)
{
    setSessionStatesLookup(&lookupMultiplayerSessionStates);
}

MultiplayerSubSystem::~MultiplayerSubSystem()
{
    // Clears the singleton only if it still points here, so destroying one object cannot
    // unregister another that has taken its place.
    if (Singleton<MultiplayerSubSystem>::getInstance() == this)
        Singleton<MultiplayerSubSystem>::setInstance(nullptr);
}

void MultiplayerSubSystem::configure(const String& name, ConfigLoader& loader)
{
    SubSystem::configure(name, loader);
    LANSessionAccess* lan = getLANSessionAccess();
    // Must be set before loadSettings, which reaches the client's settings through getSubsection;
    // set later, the "SessionClient" child would find a null or outdated pointer.
    m_multiplayerSettings.m_sessionClient = lan != nullptr ? lan->getClientSettings() : nullptr;
    loader.loadSettings(name, &m_multiplayerSettings);
    // The synchroniser and the server work from copies, so a later change to m_multiplayerSettings
    // does not reach them until configure runs again.
    m_synchronizer.getSettings() = m_multiplayerSettings.m_stateSynchronizer;
    m_serverSettings = m_multiplayerSettings.m_sessionServer;
    if (lan != nullptr)
        lan->configureServer(m_serverSettings);
}

bool MultiplayerSubSystem::init()
{
    return SubSystem::init();
}

void MultiplayerSubSystem::uninit()
{
    // Comes first, while the LAN access and the base subsystem are still up.
    m_synchronizer.resetObjects();
    if (LANSessionAccess* lan = getLANSessionAccess())
        lan->uninit();
    SubSystem::uninit();
}

const StateMachineSettings* MultiplayerSubSystem::getSessionStates(const char* name) const
{
    // strcmp must not be given null. The comparisons below are case-sensitive, unlike the
    // "SessionClient" test.
    if (name == nullptr)
        return nullptr;
    if (std::strcmp(name, "PrivateSession") == 0)
        return &m_multiplayerSettings.m_privateSession;
    if (std::strcmp(name, "PublicSession") == 0)
        return &m_multiplayerSettings.m_publicSession;
    if (std::strcmp(name, "LocalSession") == 0)
        return &m_multiplayerSettings.m_localSession;
    return nullptr;
}

bool registerMultiplayerSubSystem()
{
    return system::ComponentRegistry::registerComponent(system::SubSystem::DescMultiplayer, &createMultiplayerSubSystem);
}

} // namespace kz::mp
