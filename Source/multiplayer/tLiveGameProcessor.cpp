/*
 * Runs online multiplayer on top of the session manager, the matchmaking client and the messaging
 * client. A search copies a template from the installed session client into m_searchSettings,
 * adjusts it for the mode and hands it to matchmaking; the party session is hosted from the same
 * settings object. Events come back through listeners that init and setMessaging register and that
 * reset, uninit and the destructor take off. The installed session client is static and shared
 * with the LAN processor, so init puts this processor's own client back before it touches modes or
 * the party.
 */
#include "Source/multiplayer/tLiveGameProcessor.h"

#include "Source/multiplayer/tLANGameProcessor.h"

#include "Source/gameplay/replay/tLoadingStateHandler.h"
#include "Source/multiplayer/tMPGameCallbacks.h"
#include "Source/multiplayer/tMPMenuData.h"
#include "Source/stats/tStatsHandler.h"
#include "Source/tGameBase.h"
#include "kz/base/kzLogSink.h"
#include "kz/mp/session/kzState.h"
#include "kz/online/kzClientOnlineSubSystem.h"
#include "kz/online/kzMatchmakingClient.h"
#include "kz/online/kzQoSClient.h"
#include "kz/online/kzSessionClient.h"
#include "kz/online/ranking/kzRankingTunables.h"
#include "kz/system/kzMessageEvent.h"
#include "kz/system/kzGMVProfileManager.h"
#include "kz/system/kzSystem.h"

namespace {

using LiveGS = kz::online::GameSession;
using LiveSettings = kz::online::GameSessionSettings;

// The client online subsystem, when the program has one.
kz::online::ClientOnlineSubSystem* liveOnline()
{
    // The cast gives null both when there is no subsystem and when it is of another class, so
    // callers have a single test to make.
    return dynamic_cast<kz::online::ClientOnlineSubSystem*>(kz::online::OnlineSubSystem::getInstance());
}

bool liveHasLeftStateNone(const LiveGS& session)
{
    // A session without a current state counts as still being in StateNone.
    const kz::State* current = session.getCurrentState();
    return current != nullptr && current->getIndex() != LiveGS::StateNone;
}

// The loading-state handler stops reporting a failed friend list as a multiplayer game's.
void liveClearLoadingMark()
{
    GameBase* game = GameBase::getInstance();
    if (game != nullptr && game->m_pLoadingStateHandler != nullptr)
        game->m_pLoadingStateHandler->setReportFriendListFailure(false);
}

// The request that takes a session back to Joined: parallel, ready to activate.
kz::StateMachine::Description liveBackToJoined()
{
    kz::StateMachine::Description d;
    d.m_target = LiveGS::StateJoined;
    d.m_user = -1;
    d.m_type = kz::TransitionRequest::TypeRequestActivate;
    d.m_mode = kz::TransitionRequest::ModeParallel;
    d.m_parameter = 0;
    return d;
}

// Indexed by the message type's number, so the order has to follow the messaging client's enum.
constexpr const char* kLiveMessageTypeNames[] = {"MessageTypeNone",          "MessageTypePartyUpdated",
                                                 "MessageTypeInviteAccepted", "MessageTypeInviteSent",
                                                 "MessageTypeInviteFailed",   "MessageTypeInviteRejected"};

} // namespace

// LANGameProcessor runs this constructor too, so it holds the back end's session client in
// m_sessionClient beside its own m_lanClient. Without a client online subsystem nothing is fetched
// here, and the services may stay null; the methods below test for that.
LiveGameProcessor::LiveGameProcessor(kz::system::TimerManager* timers) : MPGameProcessor(timers)
{
    if (kz::online::ClientOnlineSubSystem* online = liveOnline()) {
        m_sessionClient = dynamic_cast<kz::online::SessionClient*>(online->get(kz::online::OnlineClient::DescSession));
        setServices(&online->getSessionManager(), kz::online::MatchmakingClient::getInstance());
    }
}

LiveGameProcessor::~LiveGameProcessor()
{
    forgetSessionClient(m_sessionClient);
    // Passing null unregisters from the present client and registers with none, since listen skips
    // a null client.
    setMessaging(nullptr);
    if (m_listeningToSessions && m_sessions != nullptr)
        m_sessions->removeEventListener(this);
    // The online and the LAN processor can share one matchmaking client, whose listener is the one
    // that ran init last. Without the comparison, destroying one processor would cut the other off
    // from its search events.
    if (m_matchmaking != nullptr && m_matchmaking->getEventListener() == this)
        m_matchmaking->setEventListener(nullptr);
}

const char* LiveGameProcessor::getMessageTypeName(uint32_t type)
{
    // The type is unsigned, so one upper bound is enough: 5 gives "MessageTypeInviteRejected", 6
    // gives "<invalid>".
    constexpr uint32_t count = sizeof(kLiveMessageTypeNames) / sizeof(kLiveMessageTypeNames[0]);
    return type < count ? kLiveMessageTypeNames[type] : "<invalid>";
}

void LiveGameProcessor::listen(kz::online::MessagingClient* messaging, LiveGameProcessor* listener, bool on)
{
    // Lets setMessaging pass the old and the new pointer alike, either of which may be null.
    if (messaging == nullptr)
        return;
    if (on)
        messaging->addEventListener(listener);
    else
        messaging->removeEventListener(listener);
}

void LiveGameProcessor::setMessaging(kz::online::MessagingClient* messaging)
{
    // Setting the same client again keeps the one registration as it is.
    if (m_messaging == messaging)
        return;
    listen(m_messaging, this, false);
    m_messaging = messaging;
    listen(m_messaging, this, true);
}

// Matchmaking and messaging each hold their own session client and are told separately. The static
// copy is what copyTemplate and setAllowedSearchModes read, so the search settings come from the
// same client that carries out the search. After a null client those two fall back to
// m_sessionClient.
void LiveGameProcessor::installSessionClient(kz::online::SessionClient* client)
{
    s_installedSessionClient = client;
    if (m_matchmaking != nullptr)
        m_matchmaking->setSessionClient(client);
    if (m_messaging != nullptr)
        m_messaging->setSessionClient(client);
}

// ------------------------------------------------------------------------------------------------
// Life

void LiveGameProcessor::init()
{
    KZ_LOG_INFO("Initializing...\n");
    // Does nothing unless the LAN's init made an offline profile online. It comes before the
    // statistics query and the party session below, which should meet the profile's own log-in
    // state.
    LANGameProcessor::returnProfileOnline();
    // Has to precede setAllowedSearchModes and ensurePartySession: after LAN play they would
    // otherwise edit the LAN client's mode table and host the party from its template.
    installSessionClient(m_sessionClient);
    // The matchmade race is the back end's session again after LAN play.
    if (m_sessions != nullptr && m_sessionClient != nullptr)
        m_sessions->useSessionClient(*m_sessionClient, kz::online::GameSession::TypeGlobal);
    // init can run again without a reset in between; the flag keeps this object from being added
    // twice, and tells reset and the destructor whether there is anything to remove.
    if (m_sessions != nullptr && !m_listeningToSessions) {
        m_sessions->addEventListener(this);
        m_listeningToSessions = true;
    }
    if (m_matchmaking != nullptr) {
        m_matchmaking->setEventListener(this);
        // Tested before the base's init at the end of this method; a repeated init on an
        // initialised processor keeps the settings already loaded.
        if (!isInitialised())
            m_matchmaking->loadSettings();
    }
    setAllowedSearchModes();
    if (m_matchmaking != nullptr) {
        m_matchmaking->queryStats();
        if (kz::online::QoSClient* qos = kz::online::QoSClient::getInstance())
            qos->setListener(static_cast<kz::online::QoSClient::EventListener*>(m_matchmaking));
    }
    GameBase* game = GameBase::getInstance();
    if (kz::online::User* user = getActiveUser(); user != nullptr && user->m_profile != nullptr && game != nullptr) {
        user->m_settings.m_locale.set(static_cast<int32_t>(game->m_statisticsTag));
    }
    // A waiting invite skips this block, so no party session is hosted here and acceptInvite can
    // make the inviter's session the followed one. Without a messaging client the party is still
    // ensured.
    if (m_messaging == nullptr || m_messaging->getInviteCount() == 0) {
        if (m_messaging != nullptr)
            m_messaging->refreshPartyMembers();
        publishPartyLists();
        ensurePartySession();
    }
    if (m_sessions != nullptr) {
        // The host or client role is passed on once the party is joined, past StateNone and has a
        // host assigned; until then the answer of isPartyClient would not be settled.
        LiveGS* party = m_sessions->getPartySession();
        if (party != nullptr && m_sessions->isSessionJoined(party) && liveHasLeftStateNone(*party) &&
            party->getSessionSettings().hasFlag(LiveSettings::FlagIsHostAssigned))
            MPGameCallbacks::updateLiveControl(!m_sessions->isPartyClient());
    }
    kz::online::RankingTunables::get().setForOnlineRaces();
    MPGameProcessor::init();
}

void LiveGameProcessor::uninit()
{
    // The session listener stays registered here. reset or the destructor removes it, and a
    // following init sees the flag and does not add it again.
    if (m_matchmaking != nullptr)
        m_matchmaking->setEventListener(nullptr);
    MPGameProcessor::uninit();
}

void LiveGameProcessor::reset()
{
    KZ_LOG_INFO("------- Resetting All --------\n");
    if (m_sessions != nullptr) {
        // Comes off before the manager resets, so that events raised by the sessions going down do
        // not reach this object.
        if (m_listeningToSessions)
            m_sessions->removeEventListener(this);
        m_listeningToSessions = false;
        m_sessions->reset();
    }
    MPGameProcessor::reset();
}

void LiveGameProcessor::resetServices()
{
    // The matchmaking client's own reset.
    if (m_matchmaking != nullptr)
        m_matchmaking->disconnect();
    MPGameProcessor::resetServices();
}

void LiveGameProcessor::resetToLobby()
{
    if (isPartyHost())
        m_sessions->getPartySession()->sendLeaveMatchmaking();
    // With a return to the lobby already pending, the base's part is left out, but the party
    // session is still ensured. The flag is cleared last, so the next call takes the full path.
    if (!isReturnToLobbyPending())
        MPGameProcessor::resetToLobby();
    ensurePartySession();
    clearReturnToLobbyPending();
}

// ------------------------------------------------------------------------------------------------
// Search settings and matchmaking

kz::online::User* LiveGameProcessor::getActiveUser() const
{
    // The base's answer wins; the online subsystem's user stands in when the base has none and a
    // profile is active. The result can be null.
    if (kz::online::User* member = MPGameProcessor::getActiveUser())
        return member;
    kz::online::ClientOnlineSubSystem* online = liveOnline();
    return online != nullptr && online->isProfileActive() ? online->getActiveUser() : nullptr;
}

// Replaces the whole game session settings, so it must run before any flag or option is set.
// Without a client, defaults go in, so nothing of the previous search carries over.
void LiveGameProcessor::copyTemplate(int type)
{
    kz::online::SessionClient* client = s_installedSessionClient != nullptr ? s_installedSessionClient : m_sessionClient;
    if (client == nullptr) {
        KZ_LOG_WARNING("No session client for the search settings of type %d\n", type);
        m_searchSettings.m_gameSession = LiveSettings();
        return;
    }
    m_searchSettings.m_gameSession = client->getGameSettings(type);
}

void LiveGameProcessor::setupPublicRoomSettings(int32_t mode)
{
    copyTemplate(LiveGS::TypeGlobal);
    LiveSettings& settings = m_searchSettings.m_gameSession;
    settings.setFlag(LiveSettings::FlagRanked, true);
    settings.setFlag(LiveSettings::FlagStats, true);
    settings.setFlag(LiveSettings::FlagMatchmaked, true);
    settings.setOption(LiveSettings::OptionMode, mode);
    settings.setOption(LiveSettings::OptionStatisticTypes, 3);
    KZ_LOG_INFO("Setting game mode to %d\n", mode);
}

// Serves the party session as well as a private-race search, so ensurePartySession leaves these
// values in m_searchSettings. That is why replay builds the settings again from m_mode instead of
// reusing what is there.
void LiveGameProcessor::setupPrivateRaceSettings()
{
    copyTemplate(LiveGS::TypePrivate);
    LiveSettings& settings = m_searchSettings.m_gameSession;
    settings.setFlag(LiveSettings::FlagRanked, false);
    settings.setFlag(LiveSettings::FlagMatchmaked, false);
    settings.setOption(LiveSettings::OptionMode, kModePrivateRace);
    // Game option 0: the bail-out rule, off in a private race.
    settings.m_game.m_options.at(0).set(0);
}

void LiveGameProcessor::setAllowedSearchModes()
{
    kz::online::SessionClient* client = s_installedSessionClient != nullptr ? s_installedSessionClient : m_sessionClient;
    if (client == nullptr)
        return;
    // The table is edited in place. Clearing all flags first makes modes opened for an earlier
    // user with more XP drop out again.
    kz::SettingArray<kz::SettingNumber>& modes = client->getModeTable();
    for (int i = 0; i < modes.getCount(); ++i)
        modes[i].flags = 0;
    const kz::online::User* user = getActiveUser();
    // Without a user the XP counts as 0. Supercross is opened at any XP, motocross from
    // kMotocrossLevel and the third mode from kAllModesLevel, both bounds included.
    const double level = user != nullptr ? user->m_rating.m_totalXP.m_value : 0.0;
    modes.at(kModeSupercross).set(1);
    if (level >= kMotocrossLevel)
        modes.at(kModeMotocross).set(1);
    if (level >= kAllModesLevel)
        modes.at(kModeZorvan).set(1);
}

void LiveGameProcessor::findRace(int32_t mode)
{
    KZ_LOG_INFO("Finding race of mode %d\n", mode);
    // Kept for replay, which repeats the search with the same mode.
    m_mode = mode;
    if (mode == kModePrivateRace)
        setupPrivateRaceSettings();
    else
        setupPublicRoomSettings(mode);
    startMatchmakingForMode(mode);
}

void LiveGameProcessor::startMatchmakingForMode(int32_t mode)
{
    // For a private race the host tells the party before its own search starts; other modes send
    // nothing here.
    if (mode == kModePrivateRace && isPartyHost())
        m_sessions->getPartySession()->sendEnterMatchmaking();
    if (m_matchmaking != nullptr)
        m_matchmaking->startMatchmaking(m_searchSettings);
    // A client that stands in its error state (its statistics query failed: offline, or a back
    // end that does not answer) refuses the search: the lobby says so at once, not "Reading
    // statistics..." for ever.
    if (m_matchmaking != nullptr && m_matchmaking->getState() == kz::online::MatchmakingClient::StateError) {
        // The texts still queued and standing (the last search's) give way to the error.
        dropQueuedStatus();
        onMatchmakingError(m_matchmaking->getLastError());
    } else
        showStatus("MP_QUERYING_STATS", StatusMatchmaking);
    // Reached after a refused search as well as after a started one.
    liveClearLoadingMark();
}

void LiveGameProcessor::replay()
{
    KZ_LOG_INFO("Rematching for mode %d\n", m_mode);
    // The race just finished may have been another session than the party's, so the party is
    // followed again first.
    if (m_sessions != nullptr)
        setSession(m_sessions->getPartySession());
    // XP earned in the last race may have crossed a level, so the modes are opened anew before
    // searching.
    setAllowedSearchModes();
    if (m_mode == kModePrivateRace)
        setupPrivateRaceSettings();
    else
        setupPublicRoomSettings(m_mode);
    startMatchmakingForMode(m_mode);
}

void LiveGameProcessor::cancelMatchmaking()
{
    KZ_LOG_INFO("Cancelling matchmaking...\n");
    // isPartyHost looks at the state and the host role, not at whether the session is joined, so
    // that is tested as well before sending.
    if (isPartyHost() && m_sessions->isSessionJoined(m_sessions->getPartySession()))
        m_sessions->getPartySession()->sendLeaveMatchmaking();
    if (m_matchmaking != nullptr &&
        m_matchmaking->getLastError() == kz::online::MatchmakingClient::ErrorPartyHostCancelled) {
        // The party host has cancelled already: the party stays, only the search goes.
        if (m_sessions != nullptr)
            setSession(m_sessions->getPartySession());
        // This path leaves out both the cancelling text and resetToLobby, because the party
        // session set above is to be kept.
        m_matchmaking->disconnect();
        return;
    }
    showStatus("MP_MATCHMAKING_CANCELLING", StatusMatchmaking);
    if (m_matchmaking != nullptr)
        m_matchmaking->cancelMatchmaking();
    resetToLobby();
}

// ------------------------------------------------------------------------------------------------
// The party

bool LiveGameProcessor::isPartyHost() const
{
    // A true answer also guarantees that m_sessions and the party session are not null; callers
    // such as resetToLobby use both without a test of their own.
    LiveGS* party = m_sessions != nullptr ? m_sessions->getPartySession() : nullptr;
    return party != nullptr && liveHasLeftStateNone(*party) &&
           party->getSessionSettings().hasFlag(LiveSettings::FlagIsHostAssigned) && party->isHost();
}

bool LiveGameProcessor::isPartyReadyForInvites() const
{
    LiveGS* party = m_sessions != nullptr ? m_sessions->getPartySession() : nullptr;
    // Being joined is not enough: Inited must be set too, the state whose entry sends the queued
    // invitations.
    return party != nullptr && m_sessions->isSessionJoined(party) && party->isStateSet(LiveGS::StateInited) &&
           liveHasLeftStateNone(*party);
}

void LiveGameProcessor::ensurePartySession()
{
    KZ_LOG_INFO("Ensuring party session active\n");
    if (m_sessions == nullptr)
        return;
    LiveGS* party = m_sessions->getPartySession();
    // A joined party is followed and activated again rather than hosted a second time, which makes
    // this method fit to be called repeatedly.
    if (party != nullptr && m_sessions->isSessionJoined(party)) {
        setSession(party);
        m_sessions->setActiveSession(party);
        // Read back rather than assumed to be the party, since the manager can refuse an
        // activation; the players are taken from whichever session is active and joined.
        LiveGS* active = m_sessions->getActiveSession();
        if (active != nullptr && m_sessions->isSessionJoined(active))
            updateActivePlayers(*active);
        return;
    }
    KZ_LOG_INFO("\tcreating session\n");
    setupPrivateRaceSettings();
    // Followed before it is hosted: its first steps may run at once, and Inited sends the
    // invitations that waited for the party.
    setSession(party);
    // The party pointer above may have been null, so the session that hosting returns is the one
    // followed in the end.
    setSession(m_sessions->hostSession(m_searchSettings.m_gameSession));
}

void LiveGameProcessor::inviteUser(uint64_t userId)
{
    // Queued before the party is ensured: hosting may reach Inited at once, and the invitation
    // must be waiting by then.
    queueInvite(userId);
    ensurePartySession();
    // Otherwise the queue goes out when the party session enters Inited.
    if (isPartyReadyForInvites())
        sendQueuedInvites();
}

void LiveGameProcessor::inviteUserByName(const kz::String& name)
{
    ensurePartySession();
    if (!isPartyReadyForInvites())
        return;
    // A missing messaging client counts as a failed send, so the player gets the same notice.
    if (m_messaging == nullptr || !m_messaging->inviteFriend(name))
        MPGameCallbacks::showInviteSendFailed();
}

bool LiveGameProcessor::sendInvite(uint64_t userId)
{
    KZ_LOG_INFO("Sending queued invite to %llu\n", static_cast<unsigned long long>(userId));
    return m_messaging != nullptr && m_messaging->inviteFriend(userId);
}

void LiveGameProcessor::acceptInvite(uint32_t index)
{
    if (m_messaging == nullptr || m_messaging->getInviteCount() == 0) {
        KZ_LOG_WARNING("Invite accepted when no invites exist\n");
        return;
    }
    // The same value init passes for a party client: whoever accepts joins another host's party.
    MPGameCallbacks::updateLiveControl(false);
    LiveGS* session = m_messaging->acceptInvite(index);
    // Renews the menus' copy even when accepting returned no session; in that case the followed
    // session stays as it was.
    publishPartyLists();
    if (session != nullptr)
        setSession(session);
}

void LiveGameProcessor::inviteParty()
{
    KZ_LOG_INFO("Inviting party\n");
    if (m_messaging != nullptr)
        m_messaging->inviteParty();
}

void LiveGameProcessor::showGameInviteUI()
{
    KZ_LOG_INFO("Showing game invite UI\n");
    if (m_messaging != nullptr)
        m_messaging->showGameInviteUI();
}

void LiveGameProcessor::showPartyUI()
{
    KZ_LOG_INFO("Showing party UI\n");
    if (m_messaging != nullptr)
        m_messaging->showPartyUI();
}

// ------------------------------------------------------------------------------------------------
// The party host's private race

void LiveGameProcessor::createPrivateRace()
{
    KZ_LOG_INFO("Creating private race\n");
    if (LiveGS* session = getSession())
        session->requestSettingsConfigured();
}

// Second step after createPrivateRace: that one requests the SettingsConfigured state, this one
// marks the state ready, and refuses while too few players have joined.
void LiveGameProcessor::startPrivateRace()
{
    KZ_LOG_INFO("Starting private race\n");
    LiveGS* session = getSession();
    if (session == nullptr)
        return;
    if (session->hasMinNumPlayers())
        session->readyState(LiveGS::StateSettingsConfigured);
    else
        KZ_LOG_WARNING("Min num players not joined!\n");
}

void LiveGameProcessor::cancelPrivateRace()
{
    if (LiveGS* session = getSession()) {
        KZ_LOG_INFO("Cancelling private race...%d\n,", static_cast<int32_t>(session->getSessionSettings().m_type.value));
        // The host tells the party and withdraws the request made by createPrivateRace. A guest
        // skips both and just returns to the lobby, as does a caller without a session.
        if (session->isHost()) {
            session->sendLeaveMatchmaking();
            session->cancelTransition(LiveGS::StateSettingsConfigured);
        }
    }
    resetToLobby();
}

void LiveGameProcessor::exitToPrivateLobby()
{
    KZ_LOG_INFO("Exiting to Private lobby...\n");
    LiveGS* session = getSession();
    if (session == nullptr || !session->isHost()) {
        resetToLobby();
        return;
    }
    // The host takes the whole party back to the game room.
    session->requestTransition(liveBackToJoined());
    // Follows the return to Joined with the same request createPrivateRace makes, so that
    // startPrivateRace again has a state to mark ready.
    session->requestSettingsConfigured();
}

// ------------------------------------------------------------------------------------------------
// Listeners

void LiveGameProcessor::onMessagingClientEvent(const kz::MessageEvent& event)
{
    const uint32_t type = event.m_type;
    KZ_LOG_INFO("Received messaging event %u:%s\n", type, getMessageTypeName(type));
    // The menus read the party and the invites from their copy: it follows every change first.
    publishPartyLists();
    switch (type) {
    case kz::online::MessagingClient::MessageTypePartyUpdated: {
        GameBase* game = GameBase::getInstance();
        if (game != nullptr && game->isMenuManagerReady() && m_messaging != nullptr)
            GameBase::updatePartyButtons(m_messaging->getPartyMemberCount());
        break;
    }
    case kz::online::MessagingClient::MessageTypeInviteAccepted:
        if (GameBase* game = GameBase::getInstance(); game != nullptr && game->m_pStatsHandler != nullptr)
            game->m_pStatsHandler->resetLoadedData();
        // The reset runs before the acceptance is passed on, so the old sessions and the session
        // listener are gone by then. reset is virtual: on a LAN processor its LAN client is shut
        // down as well.
        if (isInitialised()) {
            KZ_LOG_INFO("On Executing the MessageTypeInviteAccepted");
            reset();
        }
        MPGameCallbacks::inviteAccepted(event.getValue());
        break;
    case kz::online::MessagingClient::MessageTypeInviteSent:
        MPGameCallbacks::showInviteSent();
        break;
    case kz::online::MessagingClient::MessageTypeInviteFailed:
        MPGameCallbacks::showInviteSendFailed();
        break;
    // A rejected invite needs nothing beyond the lists published above.
    default:
        break;
    }
}

void LiveGameProcessor::publishPartyLists()
{
    if (m_messaging == nullptr)
        return;
    kz::system::System* system = kz::system::System::getInstance();
    kz::system::GMVProfileManager* profiles = system != nullptr ? system->m_profileManager : nullptr;
    kz::system::Profile* profile = profiles != nullptr ? profiles->getActiveProfile() : nullptr;
    // Kept in a local so that the pointer from getData stays valid during the call below. Without
    // a system, profile manager or active profile the lists are still published, with an empty
    // name.
    const kz::String name = profile != nullptr ? profile->getName() : kz::String();
    publishMPPartyLists(*m_messaging, name.getData());
}

void LiveGameProcessor::onActiveSessionEvent(kz::online::SessionManager& /*manager*/, LiveGS* /*session*/, uint32_t event)
{
    // The event is logged and changes no state here.
    KZ_LOG_INFO("Active session event: %u\n", event);
}
