/*
 * Prepares the settings of the five kinds of game session and creates sessions from them or from a
 * found description. configure loads the settings, then init fixes the values each kind must have.
 * Callers pick settings with getGameSettings and pass them to createSession. Search results go out
 * through deliver, which also settles who owns them.
 */
#include "kz/online/kzSessionClient.h"

#include "kz/base/kzConfigLoader.h"
#include "kz/base/kzLogSink.h"
#include "kz/network/kzNetworkSettings.h"
#include "kz/online/kzGameSession.h"

namespace kz::online {

namespace {

using S = GameSessionSettings;

// Indexed by session type, so a new type needs its name at the matching position.
const char* const kSessionTypeNames[] = {"TypeNone", "TypeSingle", "TypeGlobal", "TypePrivate", "TypeLocal", "TypeStats"};

} // namespace

const SettingsSchema& SessionClient::Settings::schema()
{
    using C = SessionClient::Settings;
    // Built on the first call and shared afterwards. Each string ties a settings member to its
    // subsection name, so changing one changes which subsection is read.
    static const SettingsSchema schema = SettingsSchema::of<C>()
                                             .subsection<&C::m_singlePlayerStates>("SinglePlayerStates")
                                             .subsection<&C::m_statsStates>("StatsStates")
                                             .subsection<&C::m_singlePlayerSession>("SinglePlayerSession")
                                             .subsection<&C::m_statsSession>("StatsSession")
                                             .subsection<&C::m_localSession>("LocalSession")
                                             .subsection<&C::m_privateSession>("PrivateSession")
                                             .subsection<&C::m_publicSession>("PublicSession");
    return schema;
}

const char* SessionClient::getSessionTypeName(int type)
{
    constexpr int count = sizeof(kSessionTypeNames) / sizeof(kSessionTypeNames[0]);
    return type >= 0 && type < count ? kSessionTypeNames[type] : "<invalid>";
}

SessionClient::SessionClient() : OnlineClient(DescSession, network::StreamSettings::DescSessionBrowser)
{
    // Two modes, neither allowed: sessions come to init with their mode chosen.
    m_modes.append().set(0);
    m_modes.append().set(0);
}

SessionClient::~SessionClient()
{
    // Leaves the registration alone if another client holds it.
    if (Singleton<SessionClient>::getInstance() == this)
        Singleton<SessionClient>::setInstance(nullptr);
}

// Has to run before init: loading afterwards could overwrite the types and flags set there, and
// init does its work only once.
void SessionClient::configure(const String& name, ConfigLoader& loader)
{
    GameSession::registerStateNames();
    OnlineClient::configure(name, loader);
    loader.loadSettings(name, &m_sessionSettings);
}

bool SessionClient::init()
{
    if (m_initialized)
        return true;
    m_initialized = true;
    Settings& s = m_sessionSettings;
    // Types are set in code, so a type loaded from the configuration does not count.
    s.m_singlePlayerSession.m_type.set(GameSession::TypeSingle);
    s.m_singlePlayerSession.setFlag(S::FlagIsHost, true);
    s.m_statsSession.m_type.set(GameSession::TypeStats);
    s.m_localSession.m_type.set(GameSession::TypeLocal);
    s.m_privateSession.m_type.set(GameSession::TypePrivate);
    // Every player slot of a private session is a private slot: a maximum of 8 players gives 8
    // private slots.
    s.m_privateSession.setOption(S::OptionNumPrivateSlots, s.m_privateSession.getOption(S::OptionMaxNumPlayers));
    s.m_publicSession.m_type.set(GameSession::TypeGlobal);
    return true;
}

// Returns the client's own settings, not a copy, so a change made through the reference affects
// later users of that type. An unknown type logs a message and gets the public session's settings.
GameSessionSettings& SessionClient::getGameSettings(int type)
{
    switch (type) {
    case GameSession::TypeSingle:
        return m_sessionSettings.m_singlePlayerSession;
    case GameSession::TypeGlobal:
        return m_sessionSettings.m_publicSession;
    case GameSession::TypePrivate:
        return m_sessionSettings.m_privateSession;
    case GameSession::TypeLocal:
        return m_sessionSettings.m_localSession;
    case GameSession::TypeStats:
        return m_sessionSettings.m_statsSession;
    default:
        KZ_LOG_AT(5, "Unidentified session type -- returning invalid settings!\n");
        return m_sessionSettings.m_publicSession;
    }
}

// The client keeps no pointer to the new session; the caller has to hold on to it.
GameSession* SessionClient::createSession(const GameSessionSettings& settings)
{
    auto* session = new GameSession(settings);
    session->init();
    return session;
}

GameSession* SessionClient::createSessionFromDescription(const SessionDescription& description)
{
    // A client of the described host.
    GameSessionSettings settings = description.m_settings;
    // The copied settings may carry the host flag of the machine that described the session. Here
    // the session joins that host, whose address is passed on as text.
    settings.setFlag(S::FlagIsHost, false);
    String host;
    description.m_hostAddress.toString(host);
    settings.m_parameters.at(S::ParameterHostAddress) = host;
    return createSession(settings);
}

// With a listener, the descriptions are handed over and not deleted here. Without one they are
// deleted, as nobody else would free them.
void SessionClient::deliver(std::vector<SessionDescription*>& found)
{
    if (m_searchListener != nullptr)
        m_searchListener->onSessionClientSearchComplete(found);
    else
        for (SessionDescription* description : found)
            delete description;
    // The vector is emptied in both cases, so a listener must copy the pointers it wants to keep
    // during the call.
    found.clear();
}

} // namespace kz::online
