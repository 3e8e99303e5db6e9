/*
 * Drives the search for an online race as a state machine: an optional statistics query, a session
 * search, joining what was found one at a time, and waiting or hosting an own session when nothing
 * is left. startMatchmaking leads through beginMatchmaking to querySessions, whose answer fills
 * m_queue in onSessionClientSearchComplete. A failed join returns through onActiveSessionEvent and
 * takes the next entry; an empty queue leads to startWaitingPeriod, and onTimeout then searches
 * again. These steps share m_state, m_flags and m_queue, which owns its descriptions. setError,
 * reset and setMatchmakingFinished each stop the timers, drop the listeners and empty the queue.
 */
#include "kz/online/kzMatchmakingClient.h"

#include "kz/base/kzConfigLoader.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzTime.h"
#include "kz/mp/session/kzTransition.h"
#include "kz/network/kzNetworkSettings.h"
#include "kz/online/kzClientOnlineSubSystem.h"
#include "kz/online/kzGMVWrapper.h"
#include "kz/online/kzSessionFollow.h"
#include "kz/online/kzOnlineSubSystem.h"
#include "kz/online/kzSessionDescription.h"
#include "kz/online/kzUser.h"
#include "kz/online/ranking/kzRankingClient.h"
#include "kz/online/stats/kzStatsClient.h"
#include "kz/online/stats/kzStatsQueryEngine.h"
#include "kz/online/stats/gmvclient/kzGMVPlayerStatsService.h"
#include "kz/system/kzGMVProfileManager.h"
#include "kz/system/kzProfileSettings.h"
#include "kz/system/kzSystem.h"
#include "kz/system/kzTimerManager.h"

#include <algorithm>
#include <cmath>

namespace kz::online {

namespace {

// The preferences kept in the profile.
constexpr int kProfileOptions[] = {MatchmakingSettings::OptionSociality, MatchmakingSettings::OptionConnectionQuality,
                                   MatchmakingSettings::OptionMatchQuality};

// The active profile and the store of its settings; false (a warning) without either.
bool activeProfileStore(system::Profile*& profile, system::IProfileSettings*& store)
{
    // Each step tolerates a missing predecessor. Both outputs are written before the test, so
    // after a false return either of them may be null and neither should be used.
    system::System* sys = system::System::getInstance();
    system::ProfileManager* manager = sys != nullptr ? sys->m_profileManager : nullptr;
    profile = manager != nullptr ? manager->getActiveProfile() : nullptr;
    store = manager != nullptr ? manager->getSettings() : nullptr;
    if (profile == nullptr || store == nullptr) {
        KZ_LOG_WARNING("No active profile available for settings loading\n");
        return false;
    }
    return true;
}

} // namespace

// ------------------------------------------------------------------------------------------------
// Settings

const SettingsSchema& MatchmakingSettings::schema()
{
    using S = MatchmakingSettings;
    static const SettingsSchema schema = SettingsSchema::of<S>()
                                             .table<&S::m_options>(S::kOptionNames)
                                             .subsection<&S::m_gameSearch>("GameSearch");
    return schema;
}

// Looks at the own options alone. Changes to the game search options do not count, because
// saveSettings does not write them.
bool MatchmakingSettings::isDirty() const
{
    for (const SettingNumber& option : m_options)
        if ((option.flags & kSettingModified) != 0)
            return true;
    return false;
}

void MatchmakingSettings::clearChanged()
{
    for (SettingNumber& option : m_options)
        option.flags &= ~kSettingModified;
    for (SettingNumber& option : m_gameSearch.m_options)
        option.flags &= ~kSettingModified;
}

const char* MatchmakingSettings::getOptionName(int option)
{
    static const SettingEnumeration names(kOptionNames);
    return names.getName(option);
}

String MatchmakingSettings::toString() const
{
    String text("Options: { ");
    // Starts at 1, so option 0 does not appear in the text.
    for (int i = 1; i < m_options.getCount(); ++i) {
        text.append(getOptionName(i));
        text.append("=");
        text.appendInt(m_options[i].value);
        text.append(" ");
    }
    text.append("}; ");
    return text;
}

// ------------------------------------------------------------------------------------------------
// Life

MatchmakingClient::MatchmakingClient(OnlineSubSystem* online, system::TimerManager* timers)
    : OnlineClient(DescMatchmaking, network::StreamSettings::DescMatchmaking),
      m_online(online),
      m_timers(timers != nullptr ? timers : getSystemTimers())
{
    // Only the period is set here; beginMatchmaking chooses the periodic type and starts the
    // timer.
    m_progressTimer.setPeriod(kProgressPeriodMs);
}

// The timer manager, the followed session and the session manager hold pointers to this client, so
// they are detached before the object goes. The global instance is cleared only if it is this
// client, which leaves another registered one in place.
MatchmakingClient::~MatchmakingClient()
{
    stopTimers();
    removeListeners();
    clearQueue();
    if (getInstance() == this)
        setInstance(nullptr);
}

OnlineClient* MatchmakingClient::getOrCreate()
{
    if (MatchmakingClient* instance = getInstance())
        return instance;
    auto* client = new MatchmakingClient();
    setInstance(client);
    return client;
}

void MatchmakingClient::configure(const String& name, ConfigLoader& loader)
{
    OnlineClient::configure(name, loader);
    loader.loadSettings(name, &m_mmSettings);
    // m_search is the working copy of a run. It starts from the configured search and is replaced
    // by each accepted startMatchmaking; createSession and querySessions also change it, while
    // m_mmSettings keeps the configured values.
    m_search = m_mmSettings.m_gameSearch;
}

bool MatchmakingClient::init()
{
    KZ_LOG_INFO("Inited matchmaking client\n");
    OnlineClient::init();
    return true;
}

void MatchmakingClient::disconnect()
{
    reset();
}

OnlineSubSystem* MatchmakingClient::online() const
{
    return m_online != nullptr ? m_online : OnlineSubSystem::getInstance();
}

SessionManager* MatchmakingClient::sessionManager() const
{
    OnlineSubSystem* subsystem = online();
    return subsystem != nullptr ? &subsystem->getSessionManager() : nullptr;
}

// An override wins, then the session client of the client subsystem, then the global instance. A
// dynamic_cast of a null pointer yields null, so a missing subsystem simply falls through to the
// last choice.
SessionClient* MatchmakingClient::sessionClient() const
{
    if (m_sessionClientOverride != nullptr)
        return m_sessionClientOverride;
    if (auto* client = dynamic_cast<ClientOnlineSubSystem*>(online()))
        if (auto* session = dynamic_cast<SessionClient*>(client->get(DescSession)))
            return session;
    return SessionClient::getInstance();
}

// m_startTime and m_lastSearchTime are both taken from this clock. Elapsed times are differences
// between such values, so a new time stamp should come from here as well.
uint32_t MatchmakingClient::now() const
{
    return m_timers != nullptr ? m_timers->getTime() : system::TimerManager::readEngineClock();
}

// The client subsystem's own answer comes first; otherwise the active user's stored setting is
// used. Without a user the type is 0, which getWaitTime and getSessionCreateDelay treat like type
// 1.
uint32_t MatchmakingClient::getLocalNATType()
{
    OnlineSubSystem* subsystem = online();
    if (auto* client = dynamic_cast<ClientOnlineSubSystem*>(subsystem))
        return client->getNATType();
    User* user = subsystem != nullptr ? subsystem->getActiveUser() : nullptr;
    return user != nullptr ? user->m_settings.getNATType() : 0;
}

const char* MatchmakingClient::getStateName(int32_t state)
{
    static const SettingEnumeration names(kStateNames);
    return names.getName(state);
}

const char* MatchmakingClient::getErrorName(int32_t error)
{
    static const SettingEnumeration names(kErrorNames);
    return names.getName(error);
}

const char* MatchmakingClient::getNATTypeName(uint32_t natType)
{
    return natType >= 1 && natType <= 4 ? UserSettings::getNATTypeName(natType) : "NA";
}

// ------------------------------------------------------------------------------------------------
// State, progress, errors

void MatchmakingClient::setState(int32_t state)
{
    // Setting the current state again is silent, so the listener hears of real changes only.
    if (state == m_state)
        return;
    KZ_LOG_INFO("Changing state %s --> %s\n", getStateName(m_state), getStateName(state));
    const int32_t from = m_state;
    // The listener is called before m_state is written, so during the callback the client is still
    // in the old state.
    if (m_eventListener != nullptr)
        m_eventListener->onMatchmakingStateChanged(from, state);
    m_state = state;
}

// The amount may be negative, which is how a failed join takes progress back. Reaching 1.0 is not
// reported from here: 0.95 plus 0.1 is stored as 1.0 in silence, and the final report is left to
// setProgress.
void MatchmakingClient::addProgress(float amount)
{
    m_progress = std::min(m_progress + amount, 1.0f);
    if (m_progress < 1.0f && m_eventListener != nullptr)
        m_eventListener->onMatchmakingProgress(m_progress);
}

void MatchmakingClient::setProgress(float progress)
{
    m_progress = std::min(progress, 1.0f);
    if (m_eventListener != nullptr)
        m_eventListener->onMatchmakingProgress(m_progress);
}

// Ends the run. Timers and listeners go first, so that they cannot drive a failed run any further,
// and the listener hears of the state change before the error itself. startMatchmaking refuses
// StateError, while cancelMatchmaking accepts it and resets the client.
void MatchmakingClient::setError(int32_t error)
{
    KZ_LOG_WARNING("Error '%s' occured\n", getErrorName(error));
    m_lastError = error;
    stopTimers();
    removeListeners();
    setState(StateError);
    if (m_eventListener != nullptr)
        m_eventListener->onMatchmakingError(error);
    clearQueue();
}

// The client is itself the timer for its waiting periods, and onTimeout is where they end. A
// pending wait is stopped before the period changes, so a new wait replaces the old one instead of
// adding to it.
void MatchmakingClient::startOneShot(uint32_t ms)
{
    if (m_timers == nullptr)
        return;
    if (isPending())
        m_timers->stopTimer(this);
    setPeriod(ms);
    m_timers->startOneShotTimer(this);
}

// Two timers belong to a run: the client's own one-shot wait and the periodic progress timer. Each
// is stopped only while it is pending.
void MatchmakingClient::stopTimers()
{
    if (m_timers == nullptr)
        return;
    if (isPending())
        m_timers->stopTimer(this);
    if (m_progressTimer.isPending())
        m_timers->stopTimer(&m_progressTimer);
}

void MatchmakingClient::removeListeners()
{
    followSession(m_listenedSession, nullptr, this);
    if (SessionManager* manager = sessionManager())
        manager->removeEventListener(this);
}

void MatchmakingClient::releaseSessionClient()
{
    if (m_sessionClient == nullptr)
        return;
    // Another object may have taken over as search listener, and that one is left alone. The own
    // registration goes before the query is stopped, so that the stop cannot be reported back to
    // this client.
    if (m_sessionClient->getSearchListener() == this)
        m_sessionClient->setSearchListener(nullptr);
    m_sessionClient->stopQuery();
}

// The queue owns its descriptions. An entry taken out for joinSession must be popped first, or it
// would be deleted a second time here.
void MatchmakingClient::clearQueue()
{
    for (SessionDescription* description : m_queue)
        delete description;
    m_queue.clear();
}

void MatchmakingClient::reset()
{
    // This test has to come before the state is changed below, since m_statsQueryId belongs to a
    // running query only in StateQueryingStats.
    if (m_state == StateQueryingStats) {
        StatsClient* stats = StatsClient::getInstance();
        if (StatsQueryEngine* engine = stats != nullptr ? stats->getQueryEngine() : nullptr)
            engine->cancelQuery(m_statsQueryId);
    }
    m_progress = 0.0f;
    m_lastError = ErrorNone;
    removeListeners();
    // Dropping all flags also forgets a start that was waiting for the statistics and any own
    // session created for the search.
    m_flags = 0;
    clearQueue();
    releaseSessionClient();
    stopTimers();
    setState(StateNone);
}

// ------------------------------------------------------------------------------------------------
// The race flow

void MatchmakingClient::startMatchmaking(const GameSearchSettings& search)
{
    KZ_LOG_INFO("Starting matchmaking with settings [%s]\n", m_mmSettings.toString().getData());
    KZ_LOG_INFO("Started matchmaking\n");
    if (QoSClient* qos = QoSClient::getInstance())
        qos->setListener(static_cast<QoSClient::EventListener*>(this));
    switch (m_state) {
    case StateNone:
    case StateCancelled:
    case StateMatchmakingFinished:
        m_search = search;
        // A fresh start does not wait for statistics: it moves straight to StateStatsQueried and
        // searches with the ratings at hand.
        setState(StateStatsQueried);
        beginMatchmaking(true);
        break;
    case StateQueryingStats:
        m_search = search;
        // The start is only noted while the statistics are on their way. statsQueried finds the
        // flag and begins the run with the search stored here; a second start before then just
        // replaces that search.
        m_flags |= FlagStartPending;
        break;
    case StateStatsQueried:
        m_search = search;
        beginMatchmaking(true);
        break;
    default:
        KZ_LOG_WARNING("Trying to start matchmaking in state '%s'\n", getStateName(m_state));
        break;
    }
}

void MatchmakingClient::cancelMatchmaking()
{
    if (m_state != StateError && m_state != StateQueryingStats && !isActiveState(m_state))
        return;
    KZ_LOG_INFO("Cancelling matchmaking...\n");
    if (m_sessionClient != nullptr)
        m_sessionClient->cancelMatchmaking();
    // reset passes through StateNone, so the listener is told of that state before it is told of
    // StateCancelled.
    reset();
    setState(StateCancelled);
}

void MatchmakingClient::queryStats()
{
    if (m_state == StateQueryingStats || isActiveState(m_state)) {
        KZ_LOG_WARNING("Invalid state %s when querying stats\n", getStateName(m_state));
        return;
    }
    KZ_LOG_INFO("Querying statistics\n");
    // The statistics are fetched until statsQueried has run once; after that a call completes at
    // once without a query.
    if (!m_statsNeeded) {
        statsQueried();
        return;
    }
    RankingClient* ranking = RankingClient::getInstance();
    // A missing ranking client and a query that did not start both end as a negative id. A valid
    // id is kept so that reset can cancel the query.
    const int32_t id = ranking != nullptr ? ranking->queryLeaderboards(kStatsBoards, 3, 2, this) : -1;
    if (id < 0) {
        setError(ErrorQueryingStats);
        return;
    }
    m_statsQueryId = static_cast<uint32_t>(id);
    setState(StateQueryingStats);
}

// Adds one row for each leaderboard result, even when it does not hold exactly one rank; such a
// row carries only its count. Skipping it would shift the later rows, and queryCompleted assigns
// rows to boards by position.
void MatchmakingClient::readStatsRows(std::vector<StatsRow>& rows)
{
    GMVPlayerStatsService* service = GMVPlayerStatsService::getInstance();
    if (service == nullptr)
        return;
    // A value stored as a double is taken as it is; other types are read as a 64-bit integer and
    // converted.
    auto number = [](const Vexmar::Variant& value) {
        return value.GetDataType() == Vexmar::Variant::TypeDouble ? value.GetDoubleValue()
                                                                   : static_cast<double>(value.GetInt64Value());
    };
    for (const Vexmar::LeaderboardResult& result : service->getLeaderboardResults()) {
        StatsRow row;
        row.m_statSets = static_cast<uint32_t>(result.m_playerRanks.size());
        if (row.m_statSets == 1) {
            const Vexmar::PlayerRank& rank = result.m_playerRanks.front();
            row.m_rank = rank.m_rank;
            row.m_score = rank.m_score.GetInt64Value();
            for (const Vexmar::PropertyVariant& stat : rank.m_playerStatSet.m_stats) {
                if (stat.m_ID == 162)
                    row.m_xp = number(stat.GetValue());
                else if (stat.m_ID == 178)
                    row.m_meanOffset = number(stat.GetValue());
                else if (stat.m_ID == 179)
                    row.m_deviationOffset = number(stat.GetValue());
            }
        }
        rows.push_back(row);
    }
}

// Works on copies of the user's rating and scores and writes them back together after the loop.
// Without rows or an active user nothing is changed, yet the flow still goes on through
// statsQueried.
void MatchmakingClient::queryCompleted(const StatsQuery&, QueryResultSet*)
{
    std::vector<StatsRow> rows;
    readStatsRows(rows);
    OnlineSubSystem* subsystem = online();
    User* user = subsystem != nullptr ? subsystem->getActiveUser() : nullptr;
    if (!rows.empty() && user != nullptr) {
        UserRating rating = user->m_rating;
        int64_t scores[UserRating::kBoards] = {user->m_score[0], user->m_score[1], user->m_score[2]};
        // Row i fills slot i: the boards were asked for in the order 167, 168, 169.
        for (size_t i = 0; i < rows.size() && i < static_cast<size_t>(UserRating::kBoards); ++i) {
            const StatsRow& row = rows[i];
            // The skill, XP and score are set to their empty values first, so a board without an
            // entry for the player ends with a default skill and a score of -1.
            rating.m_skill[i] = Skill();
            rating.m_xp[i] = XPValue();
            scores[i] = -1;
            // One player can have at most one entry for each board. The error ends the run, but
            // the loop still handles the remaining rows; statsQueried then sees StateError and
            // stops there.
            if (row.m_statSets > 1) {
                KZ_LOG_WARNING("Invalid num rows/views\n");
                setError(ErrorQueryingStats);
                continue;
            }
            if (row.m_statSets != 1)
                continue;
            rating.m_rank[i] = row.m_rank;
            // The service stores offsets from a mean of 3.0 and a deviation of 1.0: offsets of 0.5
            // and -0.2 give a mean of 3.5 and a deviation of 0.8.
            rating.m_skill[i] = Skill{3.0 + row.m_meanOffset, 1.0 + row.m_deviationOffset};
            rating.m_xp[i] = XPValue(row.m_xp);
            rating.m_xp[i].m_lastChange = row.m_xp;
            scores[i] = row.m_score;
            KZ_LOG_INFO("LBResult[%u] for player %u: rank=%u, xp=%.2f, skill=(%.2f,%.2f)\n", static_cast<uint32_t>(i),
                        static_cast<uint32_t>(user->m_id), row.m_rank, row.m_xp, rating.m_skill[i].m_mean,
                        rating.m_skill[i].m_deviation);
        }
        user->m_rating = rating;
        for (int i = 0; i < UserRating::kBoards; ++i)
            user->m_score[i] = scores[i];
    }
    statsQueried();
}

void MatchmakingClient::queryFailed(const StatsQuery&)
{
    setError(ErrorQueryingStats);
}

void MatchmakingClient::statsQueried()
{
    m_statsNeeded = false;
    // A malformed row reported its error already; that run is over.
    if (m_state == StateError)
        return;
    setState(StateStatsQueried);
    if ((m_flags & FlagStartPending) != 0) {
        m_flags &= ~FlagStartPending;
        beginMatchmaking(true);
    }
}

// Prepares a run and then either searches, or with query false only enters StateSearchingSessions,
// because attachToSession already has its session. The start time and the attempt count are reset
// here; the waiting times and the choice to host build on both.
void MatchmakingClient::beginMatchmaking(bool query)
{
    SessionManager* manager = sessionManager();
    if (manager != nullptr) {
        GameSession* party = manager->getPartySession();
        // A party that is too large is refused before a timer is started or a listener added.
        if (manager->isSessionJoined(party) && countMembers(party) > kMaxPartySize) {
            setError(ErrorIllegalConfiguration);
            return;
        }
    }
    m_sessionClient = sessionClient();
    if (m_timers != nullptr && !m_progressTimer.isPending()) {
        m_progressTimer.setType(system::SoftwareTimer::TypePeriodic);
        m_timers->startTimer(&m_progressTimer);
    }
    m_progress = 0.0f;
    m_startTime = now();
    m_attempts = 0;
    clearQueue();
    if (manager != nullptr)
        manager->addEventListener(this);
    m_search.m_options.at(GameSearchSettings::OptionMaxNumResults).set(static_cast<int32_t>(kMaxResults));
    if (query) {
        // The listener is in place before the query starts, so no answer can be missed.
        if (m_sessionClient != nullptr)
            m_sessionClient->setSearchListener(this);
        querySessions();
    } else {
        setState(StateSearchingSessions);
    }
}

// Enters the flow with a session already found. Its settings are copied into m_search, so a later
// search or an own session uses the same ones. No query is sent; the run moves on through the
// events of the followed session.
void MatchmakingClient::attachToSession(GameSession& session)
{
    m_search.m_gameSession = session.getSessionSettings();
    beginMatchmaking(false);
    followSession(m_listenedSession, &session, this);
    if (m_eventListener != nullptr)
        m_eventListener->onMatchmakingSessionFound(session);
}

void MatchmakingClient::loadSettings()
{
    system::Profile* profile = nullptr;
    system::IProfileSettings* store = nullptr;
    if (!activeProfileStore(profile, store))
        return;
    for (int option : kProfileOptions) {
        // The hash of the option's name is the key in the profile, for loading and saving alike. A
        // renamed option would therefore no longer find its stored value.
        const uint32_t key = hashString(Settings::getOptionName(option));
        m_mmSettings.setOption(option, static_cast<int32_t>(store->readInt(&key, profile)));
    }
}

// One changed option is enough to write all the kept preferences. The change marks are cleared
// only after writing, so a call without an active profile leaves them set for a later attempt.
void MatchmakingClient::saveSettings()
{
    if (!m_mmSettings.isDirty()) {
        KZ_LOG_INFO("Matchmaking settings not dirty, not saving\n");
        return;
    }
    system::Profile* profile = nullptr;
    system::IProfileSettings* store = nullptr;
    if (!activeProfileStore(profile, store))
        return;
    for (int option : kProfileOptions) {
        const uint32_t key = hashString(Settings::getOptionName(option));
        store->writeInt(&key, static_cast<uint32_t>(m_mmSettings.getOption(option)), profile);
    }
    m_mmSettings.clearChanged();
}

// ------------------------------------------------------------------------------------------------
// Searching and joining

GameSession* MatchmakingClient::getMatchmakingSession() const
{
    SessionManager* manager = sessionManager();
    if (manager == nullptr)
        return nullptr;
    GameSession* active = manager->getActiveSession();
    GameSession* secondary = manager->getSecondarySession();
    // A session whose initialisation is only requested counts as initialised too.
    const bool activeInited =
        active != nullptr && (active->isStateSet(GameSession::StateInited) || active->isStateRequested(GameSession::StateInited));
    // The secondary session is preferred until the active one is both initialised and joined. With
    // no active session the first test is already true, so the null pointer is not followed.
    if (secondary != nullptr && (!activeInited || !active->isStateSet(GameSession::StateJoined)))
        return secondary;
    return active;
}

uint32_t MatchmakingClient::countMembers(GameSession* session)
{
    return session != nullptr ? session->countJoinedMembers(true) : 0;
}

void MatchmakingClient::querySessions()
{
    setState(StateSearchingSessions);
    if (!m_queue.empty())
        KZ_LOG_ERROR("Sessions already exist (%u) when querying!\n", static_cast<uint32_t>(m_queue.size()));
    KZ_LOG_INFO("Querying sessions, attempt %u\n", m_attempts + 1);
    GameSession* own = getMatchmakingSession();
    // While an own session has members, the search is held to the mode of that session.
    if ((m_flags & FlagCreated) != 0 && countMembers(own) > 0)
        m_search.m_gameSession.setOption(GameSessionSettings::OptionMode,
                                         own->getSessionSettings().getOption(GameSessionSettings::OptionMode));
    // Taken before the query, so the time the search itself needs counts towards the next waiting
    // period.
    m_lastSearchTime = now();
    const bool started = m_sessionClient != nullptr && m_sessionClient->querySessions(m_search.m_gameSession);
    // An attempt that fails to start is counted as well. The count is thus already 1 when the
    // first waiting period is considered.
    ++m_attempts;
    if (!started) {
        KZ_LOG_WARNING("Failed to start sessions query\n");
        setError(ErrorSearchingSessions);
    }
}

// Takes over the descriptions in found, orders them and joins the first. With nothing found it
// goes to startWaitingPeriod, which may host an own session or search again later.
void MatchmakingClient::onSessionClientSearchComplete(std::vector<SessionDescription*>& found)
{
    setState(StateSessionSearchComplete);
    addProgress(0.001f);
    KZ_LOG_INFO("Search complete [found=%u, attempt=%u, idx=%.2f, %us elapsed]\n", static_cast<uint32_t>(found.size()),
                m_attempts, m_progress, (now() - m_startTime) / 1000);
    std::vector<Candidate> candidates;
    uint32_t established = 0;
    for (SessionDescription* description : found) {
        if (description == nullptr)
            continue;
        if ((description->m_qos.m_flags & network::QoSInfo::kFlagRouteEstablished) != 0)
            ++established;
        Candidate candidate;
        candidate.m_description = description;
        candidate.m_rank = calculateRank(*description);
        // The verdict is only logged: every session found stays a candidate.
        KZ_LOG_INFO("Match resolution: %s!\n", isAcceptableMatch(candidate) ? "Accepted" : "Rejected");
        candidates.push_back(candidate);
    }
    // The descriptions now belong to the candidates and soon to m_queue. Emptying the vector keeps
    // its owner from holding pointers that are deleted here.
    found.clear();
    if (candidates.size() >= 2)
        sortCandidates(candidates);
    for (const Candidate& candidate : candidates)
        m_queue.push_back(candidate.m_description);
    // The listener can change the state from its progress callback, for instance by cancelling; no
    // join may start then.
    if (m_state != StateSessionSearchComplete)
        return;
    if (!m_queue.empty()) {
        SessionDescription* first = m_queue.front();
        m_queue.pop_front();
        joinSession(first);
    } else {
        startWaitingPeriod();
    }
}

void MatchmakingClient::onSessionClientError(SessionClient&)
{
    // An error that arrives after the search is over must not end a run that is already joining or
    // waiting.
    if (m_state != StateSearchingSessions)
        return;
    KZ_LOG_WARNING("Sessions search failed -- reporting matchmaking error\n");
    setError(ErrorNetwork);
}

// Takes ownership of the description: it is deleted on the way out, or put back into m_queue when
// the move has to wait. The caller must have removed it from the queue. With an own session the
// members migrate together; without one it is a plain join.
void MatchmakingClient::joinSession(SessionDescription* description)
{
    setState(StateJoiningSessions);
    GameSessionSettings& settings = description->m_settings;
    settings.setFlag(GameSessionSettings::FlagMatchmaked, true);
    // The parameters come from this client's own settings for the session type and replace those
    // found in the description.
    if (m_sessionClient != nullptr)
        settings.m_parameters = m_sessionClient->getGameSettings(settings.m_type.value).m_parameters;
    SessionManager* manager = sessionManager();
    if (manager == nullptr) {
        delete description;
        setError(ErrorInternal);
        return;
    }
    if ((m_flags & FlagCreated) != 0) {
        GameSession* own = manager->getActiveSession();
        if (!manager->isSessionJoined(own)) {
            KZ_LOG_ERROR("No session active when migrating!\n");
            delete description;
            setError(ErrorInternal);
            return;
        }
        uint32_t joining = 0;
        for (uint32_t i = 0; i < own->getMemberCount(); ++i) {
            const GameSession::Member& member = own->getSlot(static_cast<int>(i));
            // States between these two belong to members who are still on their way in.
            if (member.m_state > GameSession::kMemberPlaceholder && member.m_state < GameSession::kMemberJoined)
                ++joining;
        }
        if (joining > 0) {
            KZ_LOG_INFO("Joins in progress when migrating (us joined=%u, other joins in progress=%u)\n",
                        own->countJoinedMembers(), joining);
            // Back to the front, so that selectNextSession takes this same session again after the
            // short wait, once the joins are done.
            m_queue.push_front(description);
            startShortWaitingPeriod();
            return;
        }
        // The first step on the session's path could otherwise time out while the migration is
        // under way.
        if (own->getPathLength() > 0)
            own->getPathEntry(0)->pauseTimeout();
        m_flags |= FlagMigrating;
        KZ_LOG_INFO("Migrating session...\n");
        manager->migrateToSession(*description);
    } else {
        KZ_LOG_INFO("Joining session...\n");
        manager->joinSession(*description);
    }
    // The description ends here, so the manager must not hold on to the reference after its call.
    delete description;
}

// Each call uses up one entry, so repeated join failures work through the queue and end in a
// waiting period.
void MatchmakingClient::selectNextSession()
{
    KZ_LOG_INFO("Selecting next session out of %u available\n", static_cast<uint32_t>(m_queue.size()));
    if (m_queue.empty()) {
        startWaitingPeriod();
        return;
    }
    SessionDescription* next = m_queue.front();
    m_queue.pop_front();
    joinSession(next);
}

// Decides what to do when no session is left to join: host an own one, or wait and search again.
// When it hosts, no timer is started, and the run continues with the events of the session
// manager.
void MatchmakingClient::startWaitingPeriod()
{
    setState(StateWaitingPlayers);
    if (!isActiveState(m_state)) {
        setError(ErrorInternal);
        return;
    }
    SessionManager* manager = sessionManager();
    const bool created = (m_flags & FlagCreated) != 0;
    // Having created a session, the client should still be in it unless a migration is under way.
    // If it is not, the run cannot continue.
    if (created && (m_flags & FlagMigrating) == 0 &&
        (manager == nullptr || !manager->isSessionJoined(manager->getActiveSession()))) {
        setError(ErrorInternal);
        return;
    }
    if (!created && shouldCreateSession()) {
        createSession();
        return;
    }
    const uint32_t since = now() - m_lastSearchTime;
    const uint32_t wait = getWaitTime();
    // The wait counts from the last search, not from now: a wait of 8000 with 3000 already gone
    // leaves 5000. The comparison comes before the subtraction because unsigned values would wrap,
    // and kMinWaitMs keeps a late call from searching at once.
    const uint32_t period = std::max(wait > since ? wait - since : 0u, kMinWaitMs);
    KZ_LOG_INFO("Starting a waiting period of %ums\n", period);
    // shouldCreateSession does not let NAT kind 3 host, so without this limit such a player could
    // go on searching without end.
    if (m_attempts > kMaxSearchesStrict && GMVWrapper::get().getNATKind() == 3) {
        setError(ErrorCouldNotFindSessions);
        return;
    }
    startOneShot(period);
}

// Waits a fixed time while members are still joining. Unlike startWaitingPeriod it neither hosts a
// session nor lets the wait grow.
void MatchmakingClient::startShortWaitingPeriod()
{
    setState(StateWaitingPlayers);
    KZ_LOG_INFO("Starting a short waiting period of %ums\n", kShortWaitMs);
    startOneShot(kShortWaitMs);
}

bool MatchmakingClient::shouldCreateSession()
{
    // Computed for the log only: whether an own session should wait for it is not decided here.
    getSessionCreateDelay();
    // m_attempts already includes the search just made: a limit of 5 would allow hosting after
    // searches 1 to 4.
    return GMVWrapper::get().getNATKind() < 3 && m_attempts < kMaxSearchesToHost;
}

// Adds steps of 10000 for the NAT type and for missing upstream bandwidth. NAT type 3 without a
// probed server gives (2 + 1) * 10000 = 30000; with a measured upstream of 32768 the shortfall
// adds two steps, which makes 40000. An unknown type is logged and adds none.
uint32_t MatchmakingClient::getSessionCreateDelay()
{
    const uint32_t nat = getLocalNATType();
    uint32_t count = 0;
    switch (nat) {
    case 0:
    case 1:
        break;
    case 2:
        count = 1;
        break;
    case 3:
        count = 2;
        break;
    default:
        KZ_LOG_ERROR("Invalid NAT type %u\n", nat);
        break;
    }
    QoSClient* qos = QoSClient::getInstance();
    if (qos == nullptr || !qos->getServerRecord().isProbed())
        return (count + 1) * 10000;
    const uint32_t upstream = qos->getServerRecord().m_bandwidth;
    // The test keeps the unsigned subtraction from wrapping when the bandwidth is above the
    // target. The division below drops fractions, so a shortfall under 16384 adds nothing.
    const uint32_t shortfall = upstream < 65536 ? 65536 - upstream : 0;
    return (count + shortfall / 16384) * 10000;
}

// The wait grows exponentially with the time spent, and faster with more members. For a base
// option of 2000 after 10 seconds, one member gives k = 0.02 and about 2442; three members give k
// = 0.12 and about 6640. The result is capped by NAT type, and the random part comes on top of the
// cap.
uint32_t MatchmakingClient::getWaitTime()
{
    const uint32_t members = countMembers(getMatchmakingSession());
    const float k = 0.02f + 0.05f * static_cast<float>(members > 1 ? members - 1 : 0);
    const float seconds = static_cast<float>(now() - m_startTime) * 0.001f;
    const float e = std::exp(k * seconds);
    uint32_t cap = 0xFFFFFFFFu;
    switch (getLocalNATType()) {
    case 0:
    case 1:
        cap = kWaitCapOpen;
        break;
    case 2:
    case 3:
        cap = kWaitCapTranslated;
        break;
    default:
        break;
    }
    const uint32_t r = nextRandomState() >> 8;
    const int32_t baseOption = m_mmSettings.getOption(Settings::OptionBaseWaitTime);
    // A negative option counts as zero, so the base part cannot become negative.
    const float scaled = static_cast<float>(std::max(baseOption, 0)) * e;
    // Compared as a float before the conversion, because converting a value too large for the
    // integer type is undefined. A run long enough to make the exponential overflow also ends at
    // the cap.
    const uint32_t base = scaled >= static_cast<float>(cap) ? cap : static_cast<uint32_t>(scaled);
    const int32_t period = m_mmSettings.getOption(Settings::OptionRandomPeriod);
    // A configuration without a random period waits the base part alone.
    return base + (period > 0 ? r % static_cast<uint32_t>(period) : 0u);
}

void MatchmakingClient::createSession()
{
    KZ_LOG_INFO("Creating session of type %u (created=%u, migrated=%u)\n",
                static_cast<uint32_t>(m_search.m_gameSession.m_type.value), (m_flags & FlagCreated) != 0 ? 1u : 0u,
                (m_flags & FlagMigrating) != 0 ? 1u : 0u);
    // A reference, not a copy: the flag and the parameters set here stay in m_search for later
    // searches.
    GameSessionSettings& settings = m_search.m_gameSession;
    settings.setFlag(GameSessionSettings::FlagMatchmaked, true);
    if (m_sessionClient != nullptr)
        settings.m_parameters = m_sessionClient->getGameSettings(settings.m_type.value).m_parameters;
    // From now on joinSession migrates the own session instead of joining directly, and
    // startWaitingPeriod does not host a second one. The flag falls when the active session fails
    // or the run ends.
    m_flags |= FlagCreated;
    m_flags &= ~FlagMigrating;
    addProgress(0.01f);
    KZ_LOG_INFO("Creating session '%s' with settings [%s]\n", GameSession::getTypeName(settings.m_type.value),
                m_mmSettings.toString().getData());
    if (SessionManager* manager = sessionManager())
        manager->hostSession(settings);
}

void MatchmakingClient::onTimeout(uint32_t)
{
    addProgress(0.001f);
    if (m_state == StateWaitingPlayers) {
        SessionManager* manager = sessionManager();
        GameSession* global = manager != nullptr ? manager->getSession(GameSession::TypeGlobal) : nullptr;
        bool joinsInProgress = false;
        if (global != nullptr)
            for (uint32_t i = 0; i < global->getMemberCount(); ++i) {
                const int32_t state = global->getSlot(static_cast<int>(i)).m_state;
                joinsInProgress |= state > GameSession::kMemberPlaceholder && state < GameSession::kMemberJoined;
            }
        // Sessions still in the queue come first. Next, an own session with joins in progress gets
        // another short wait, so that no search leads to a move in the middle of a join. Only then
        // is a new search made.
        if (!m_queue.empty()) {
            setState(StateJoiningSessions);
            selectNextSession();
        } else if ((m_flags & FlagCreated) != 0 && joinsInProgress) {
            startShortWaitingPeriod();
        } else {
            querySessions();
        }
    } else if (isActiveState(m_state)) {
        // A timeout in another active state falls back to the waiting decision.
        startWaitingPeriod();
    }
}

void MatchmakingClient::onProgressTimer(uint32_t time)
{
    if (!isActiveState(m_state))
        return;
    const uint32_t elapsed = time - m_startTime;
    // The steps shrink as time goes on: 0.2 right at the start, but 0.2 / 100 = 0.002 after 990
    // ms.
    addProgress(0.2f / static_cast<float>(elapsed / 10 + 1));
    SessionManager* manager = sessionManager();
    GameSession* session = getMatchmakingSession();
    if (manager == nullptr || session == nullptr || !manager->isSessionJoined(manager->getActiveSession()))
        return;
    if (session->getPathLength() == 0)
        return;
    const Transition* transition = session->getPathEntry(0);
    if (transition->getTargetIndex() == GameSession::StateClosingJoinWindow &&
        (transition->getFlags() & Transition::FlagTimeoutRunning) != 0) {
        const int32_t left = static_cast<int32_t>(transition->getDeadline() - time);
        // While the join window is closing, the remaining time replaces the estimate: 25000 left
        // gives 0.5 and 10000 gives 0.8. The difference is signed, so a deadline just passed gives
        // slightly more than 1, which setProgress cuts to 1.
        setProgress(1.0f - 2.0f * static_cast<float>(left) / 100000.0f);
    }
}

// ------------------------------------------------------------------------------------------------
// Session events

void MatchmakingClient::onActiveSessionEvent(SessionManager& manager, GameSession* session, uint32_t event)
{
    switch (event) {
    case SessionManager::EventMatchJoined:
        if (session == nullptr)
            break;
        // The session is joined, so the other candidates are no longer needed.
        clearQueue();
        m_flags &= ~FlagMigrating;
        followSession(m_listenedSession, session, this);
        if (m_eventListener != nullptr)
            m_eventListener->onMatchmakingSessionFound(*session);
        if (!session->isHost())
            setState(StateSearchingSessions);
        break;
    case SessionManager::EventPartyUserJoining:
        // Repeats the check of beginMatchmaking, which saw only the members present at the start
        // of the run.
        if (countMembers(manager.getPartySession()) > kMaxPartySize)
            setError(ErrorIllegalConfiguration);
        break;
    case SessionManager::EventActiveSessionFailed: {
        // The own session is gone: a next join is a plain one again, and a next waiting period may
        // host once more.
        m_flags &= ~FlagCreated;
        // The reset may have cleared the session's own error already: the manager keeps it.
        int32_t error = session != nullptr ? session->getLastError() : GameSession::ErrorNone;
        if (error == GameSession::ErrorNone)
            error = manager.getLastFailure();
        // Only the failed session is let go; if another one is being followed, it stays followed.
        if (session == m_listenedSession && session != nullptr)
            followSession(m_listenedSession, nullptr, this);
        // These errors concern this one session, so the next candidate is tried. Other errors end
        // the run.
        if (error == GameSession::ErrorJoinFailed || error == GameSession::ErrorHostDisconnect ||
            error == GameSession::ErrorCoSessionJoin) {
            // Takes back nine tenths of the progress: 0.5 falls to 0.05.
            addProgress(m_progress * -0.9f);
            setState(StateCouldNotJoinSession);
            selectNextSession();
        } else {
            setError(ErrorSearchingSessions);
        }
        break;
    }
    case SessionManager::EventMigrationFailed:
        // Only the host chooses another session; for the other members nothing happens here.
        if (session != nullptr && session->isHost())
            selectNextSession();
        break;
    case SessionManager::EventPartyToLobby:
        if (isActiveState(m_state))
            setError(ErrorPartyHostCancelled);
        break;
    case SessionManager::EventPartyFailedInMatch:
        if (isActiveState(m_state))
            setError(ErrorPartySessionDisbanded);
        break;
    case SessionManager::EventPanic:
        setError(ErrorSearchingSessions);
        break;
    default:
        break;
    }
}

// Watches the followed session. The start of its game completes the matchmaking; a request to
// close it stops the query and the timers, so that no wait runs out into a new search. The state
// itself is not changed in the second case.
bool MatchmakingClient::onStateMachineEvent(StateMachine&, TransitionEvent& event)
{
    if (event.m_transition == nullptr)
        return true;
    const int32_t target = event.m_transition->getTargetIndex();
    if (event.m_type == transition_message::EventTypeTransition && target == GameSession::StateGameStarted) {
        setMatchmakingFinished();
    } else if (event.m_type == transition_message::EventTypeTransitionRequested &&
               target == GameSession::StateSessionClosed) {
        if (m_sessionClient != nullptr)
            m_sessionClient->stopQuery();
        stopTimers();
    }
    return true;
}

void MatchmakingClient::onGameSessionEvent(GameSession&, const GameSession::Event& event)
{
    if (event.m_type == GameSession::MessageTypeUserJoining)
        addProgress(0.001f);
}

// Passes the measurement's stages to the listener in the form of state changes. m_state keeps its
// value throughout, so the measurement can run beside the search without disturbing it.
void MatchmakingClient::onQoSEvent(int32_t kind, uint32_t)
{
    switch (kind) {
    case QoSClient::EventMeasuring:
        if (m_eventListener != nullptr)
            m_eventListener->onMatchmakingStateChanged(m_state, StateMeasuringQoS);
        break;
    case QoSClient::EventServerRecord: {
        QoSClient* qos = QoSClient::getInstance();
        // An incomplete record is not reported to the listener; the later finished event still is.
        if (qos == nullptr || (qos->getServerRecord().m_flags & network::QoSInfo::kFlagComplete) == 0) {
            KZ_LOG_WARNING("Server QoS data was not received\n");
            break;
        }
        const network::QoSInfo& record = qos->getServerRecord();
        KZ_LOG_INFO("Server QoS available:\n");
        KZ_LOG_INFO("medrtt=%d, minrtt=%d, loss=%.2f, upbw=%ukbps, downbw=%ukbps!\n",
                    static_cast<int>(record.m_medianRoundTrip), static_cast<int>(record.m_minRoundTrip),
                    static_cast<double>(record.m_packetLoss), record.m_bandwidth / 1024, record.m_receiveRate / 1024);
        if (m_eventListener != nullptr)
            m_eventListener->onMatchmakingStateChanged(m_state, StateQoSAvailable);
        break;
    }
    case QoSClient::EventFinished:
        if (m_eventListener != nullptr)
            m_eventListener->onMatchmakingStateChanged(m_state, StateQoSAvailable);
        break;
    default:
        break;
    }
}

// Ends the run in success and leaves the session itself running; only this client's ties to it are
// cut.
void MatchmakingClient::setMatchmakingFinished()
{
    KZ_LOG_INFO("Matchmaking finished at progress %.1f\n", static_cast<double>(m_progress));
    // setProgress and not addProgress, since the latter does not report the value 1.0.
    setProgress(1.0f);
    m_flags = 0;
    removeListeners();
    releaseSessionClient();
    stopTimers();
    setState(StateMatchmakingFinished);
    clearQueue();
}

} // namespace kz::online
