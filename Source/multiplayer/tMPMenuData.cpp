/*
 * Copies the state of the session, the party and the ranking into a plain snapshot, and turns such
 * snapshots into the gameswf objects and arrays that the menu scripts read. The capture walks the
 * live session and the result is published as an immutable copy behind one lock; the builders work
 * from a snapshot and need no live session. Between the two stand small rules that derive levels,
 * points, states and screen positions from plain values. Party lists and session values are
 * refreshed by separate publications, and each carries the other's part over from the last
 * snapshot. In the opposite direction, a track list edited in the menu is read back into game
 * settings.
 */
#include "Source/multiplayer/tMPMenuData.h"

#include "Source/UserInterface/tMenuFunctionTables.h"
#include "Source/UserInterface/tMenuValues.h"
#include "Source/content/tGameContent.h"
#include "Source/content/tTrackInfo.h"
#include "Source/content/tTrackInfoManager.h"
#include "Source/content/tUserTrackInfo.h"
#include "Source/content/tUserTrackManager.h"
#include "Source/gameplay/settings/tTrackSettings.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/multiplayer/tLiveGameProcessor.h"
#include "Source/multiplayer/tMPSessionUtils.h"
#include "Source/stats/tStatsHandler.h"
#include "Source/stats/tTMSHandler.h"
#include "Source/tGameBase.h"
#include "kz/base/kzLogSink.h"
#include "kz/mp/session/kzState.h"
#include "kz/mp/session/kzTransition.h"
#include "kz/mp/session/kzTransitionRequest.h"
#include "kz/network/kzConnection.h"
#include "kz/online/kzClientOnlineSubSystem.h"
#include "kz/online/kzConnectionQuality.h"
#include "kz/online/kzGameSession.h"
#include "kz/online/kzRankingSession.h"
#include "kz/online/kzSessionManager.h"
#include "kz/online/kzSessionSettings.h"
#include "kz/online/kzUser.h"
#include "kz/online/messaging/kzMessagingClient.h"
#include "kz/online/ranking/kzRankingModes.h"
#include "kz/swf/as_array.h"
#include "kz/swf/as_object.h"
#include "kz/system/kzGMVProfileManager.h"
#include "kz/system/kzSystem.h"
#include "kz/system/kzTimerManager.h"
#include "kz/thread/kzMutex.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <mutex>

namespace {

// Guards the pointer below, not the snapshot it points to: a published snapshot is const, so a
// reader needs the lock just long enough to copy the shared pointer.
std::mutex g_mpMenuSnapshotLock;
std::shared_ptr<const MPMenuSnapshot> g_mpMenuSnapshot;
// Atomic because it is read without the lock above. Null means the engine clock is used.
std::atomic<MPMenuClock> g_mpMenuSnapshotClock{nullptr};

void mpSet(gameswf::as_object& object, const char* key, const gameswf::as_value& value)
{
    object.set_member(key, value);
}

// Numbers pass through float, which holds whole numbers exactly up to 16777216 and rounds larger
// ones. Account ids can need 64 bits, so they go through uint64ToText instead.
gameswf::as_value mpNumber(double value)
{
    return gameswf::as_value(static_cast<float>(value));
}
gameswf::as_value mpFlag(bool value)
{
    return gameswf::as_value(value);
}
gameswf::as_value mpText(const std::string& text)
{
    return gameswf::as_value(text);
}

// The full order has its best entry in front, so that entry is the leader against whom time gaps
// are measured. The pointer leads into the snapshot and lasts no longer than it does; null when
// nobody has an entry.
const MPMenuStanding* mpLeaderOf(const MPMenuSnapshot& snapshot)
{
    const std::vector<MPMenuStanding>& full = snapshot.m_standings[MPResultsFull];
    return full.empty() ? nullptr : &full.front();
}

// The faults and reduction are shown once the heat is loaded, on a track of the plan, for a
// member with an entry.
bool mpHasHeatFigures(const MPMenuSnapshot& snapshot, const MPMenuPlayer& player)
{
    return snapshot.m_gameLoaded && snapshot.m_trackCounter >= 0 &&
           snapshot.m_trackCounter < static_cast<int32_t>(snapshot.m_tracks.size()) && player.m_hasStanding;
}

} // namespace

// ---- Snapshot --------------------------------------------------------------------------------

const MPMenuTrack* MPMenuSnapshot::currentTrack() const
{
    // The counter can lie outside the list, so both ends are checked and null stands for "no
    // current track". The pointer leads into the snapshot's own vector and must not outlive the
    // snapshot.
    if (m_trackCounter < 0 || m_trackCounter >= static_cast<int32_t>(m_tracks.size()))
        return nullptr;
    return &m_tracks[static_cast<size_t>(m_trackCounter)];
}

// Slots without a member are left out of m_players, so a slot number is not an index into that
// vector and has to be searched for. Null means that the slot had no member at the capture.
const MPMenuPlayer* MPMenuSnapshot::playerBySlot(uint32_t slot) const
{
    for (const MPMenuPlayer& player : m_players)
        if (player.m_identifier == static_cast<int32_t>(slot))
            return &player;
    return nullptr;
}

// With 5 tracks and counter 1 (the second track) this gives 5 - 1 - 1 = 3. A counter of -1 gives
// the full 5. Without a session or a shown track list the answer is 0.
int32_t MPMenuSnapshot::tracksToCome() const
{
    return m_hasSession && m_trackListShown ? m_numTracks - m_trackCounter - 1 : 0;
}

// The subtraction is done unsigned and then read as signed, so it survives the wrap of the 32-bit
// clock: a deadline of 5 and a now of 0xFFFFFFFB give 10. A passed deadline gives a negative
// number. The value has a meaning just when m_hasTimedStep is set, and the clock passed in must be
// the one the deadline was set by.
int32_t MPMenuSnapshot::timedStepLeftMs(uint32_t now) const
{
    return static_cast<int32_t>(m_timedStepDeadline - now);
}

// Replaces the time source of readMPMenuSnapshotClock; passing null goes back to the engine clock.
void setMPMenuSnapshotClock(MPMenuClock clock)
{
    g_mpMenuSnapshotClock.store(clock);
}

uint32_t readMPMenuSnapshotClock()
{
    // The pointer is loaded once into a local, so the null test and the call use the same clock
    // even if another thread replaces it in between.
    const MPMenuClock clock = g_mpMenuSnapshotClock.load();
    return clock != nullptr ? clock() : kz::system::TimerManager::readEngineClock();
}

void publishMPMenuSnapshot(MPMenuSnapshot snapshot)
{
    // The shared copy is made before the lock is taken, so readers wait for a pointer assignment
    // and not for the copying of lists and strings. A reader that still holds the previous
    // snapshot keeps it alive through its own shared pointer.
    auto published = std::make_shared<const MPMenuSnapshot>(std::move(snapshot));
    std::lock_guard<std::mutex> hold(g_mpMenuSnapshotLock);
    g_mpMenuSnapshot = std::move(published);
}

std::shared_ptr<const MPMenuSnapshot> readMPMenuSnapshot()
{
    std::lock_guard<std::mutex> hold(g_mpMenuSnapshotLock);
    // The first read before any publication creates a default snapshot, so callers get a valid
    // pointer and need no null check. It is stored as well, so later readers share the same one.
    if (g_mpMenuSnapshot == nullptr)
        g_mpMenuSnapshot = std::make_shared<const MPMenuSnapshot>();
    return g_mpMenuSnapshot;
}

namespace {

using MPCaptureSession = kz::online::GameSession;

// The online processor's session manager (null without the online processor).
kz::online::SessionManager* mpCaptureSessions()
{
    LiveGameProcessor* live = kz::Singleton<LiveGameProcessor>::getInstance();
    return live != nullptr ? live->getSessionManager() : nullptr;
}

// The graded quality of a connection's measured link; TypeNone without a socket.
int32_t mpConnectionGrade(const kz::network::Connection* connection)
{
    // A copy: the I/O thread keeps the record while the menu row reads it.
    kz::network::QoSInfo qos;
    return connection != nullptr && connection->copyQoSInfo(qos) ? kz::online::ConnectionQuality(qos).m_type
                                                                 : kz::online::ConnectionQuality::TypeNone;
}

// A member's own link once it is connected, else the link to the host once it has joined.
int32_t mpMemberConnection(const MPCaptureSession& session, const MPCaptureSession::Member& member)
{
    if (member.m_connection != nullptr && member.m_state >= MPCaptureSession::kMemberConnected)
        return mpConnectionGrade(member.m_connection);
    if (member.m_state >= MPCaptureSession::kMemberJoined && session.getHostConnection() != nullptr)
        return mpConnectionGrade(session.getHostConnection());
    return kz::online::ConnectionQuality::TypeNone;
}

// The session is live (its None state not ended) and past Inited.
bool mpCaptureLiveAndInited(const MPCaptureSession& session)
{
    const kz::State* none = session.getState(MPCaptureSession::StateNone);
    return none != nullptr && none->getStatus() != 2 && session.isStateReached(MPCaptureSession::StateInited);
}

// A same-screen session, or one with a remote member that has joined over a connection.
bool mpCaptureTrackListShown(MPCaptureSession& session)
{
    if (session.getSessionSettings().m_type.value == MPCaptureSession::TypeLocal)
        return true;
    for (uint32_t i = 0; i < session.getMemberCount(); ++i) {
        const MPCaptureSession::Member& member = session.getSlot(static_cast<int>(i));
        if (member.m_connection != nullptr && member.m_state > 3)
            return true;
    }
    return false;
}

MPMenuStanding mpStandingFrom(const kz::online::RankingSession::Entry& entry)
{
    // Both m_standing and m_rank take the entry's rank, while m_order keeps its place in the list.
    // Tied riders therefore have the same standing, and with it the same base score in
    // mpScoreBase, but different orders.
    MPMenuStanding standing;
    standing.m_slot = entry.m_index;
    standing.m_standing = entry.m_rank;
    standing.m_order = entry.m_order;
    standing.m_rank = entry.m_rank;
    standing.m_timeMs = entry.m_time;
    standing.m_heatPoints = entry.m_points;
    standing.m_totalPoints = entry.m_totalPoints;
    standing.m_faults = entry.m_faults;
    standing.m_flags = entry.m_flags;
    return standing;
}

// The entries by one key of the ranking, numbered as the ranking numbers a group (equal results
// share a rank). Sorted on a copy: the live ranking keeps the full order the race reads.
void mpRankedCopy(const std::vector<kz::online::RankingSession::Entry>& entries, int32_t criterion, bool ascending,
                  std::vector<MPMenuStanding>& out)
{
    using Ranking = kz::online::RankingSession;
    // The sort works on pointers into this copy, so the copy must not grow or shrink once the
    // pointers are taken; a reallocation would leave them dangling.
    std::vector<Ranking::Entry> copy = entries;
    std::vector<Ranking::Entry*> order;
    for (Ranking::Entry& entry : copy)
        order.push_back(&entry);
    Ranking::sort(order.data(), static_cast<uint32_t>(order.size()), criterion, ascending);
    for (size_t k = 0; k < order.size(); ++k) {
        Ranking::Entry& entry = *order[k];
        entry.m_order = static_cast<uint32_t>(k + 1);
        // A rank grows by one when the result differs from the one before it, and not by the
        // number of tied riders: totals of 30, 25, 25 and 20 get ranks 1, 2, 2 and 3, with orders
        // 1 to 4. The previous entry's rank has already been rewritten by this loop, so the
        // entries must be walked from the front.
        entry.m_rank =
            k == 0 ? 1u : order[k - 1]->m_rank + (Ranking::compare(*order[k - 1], entry, criterion) != 0 ? 1u : 0u);
        out.push_back(mpStandingFrom(entry));
    }
}

// The three orders of the result screens: the full update (finished, still riding, out), the
// totals (most total points first) and the heat key (score, then time, lowest first).
void mpCaptureStandings(kz::online::RankingSession& ranking, MPMenuSnapshot& snapshot)
{
    using Ranking = kz::online::RankingSession;
    std::vector<Ranking::Entry> entries;
    // The ranking is brought up to date before its entries are copied out; all three lists come
    // from that one copy, so they describe the same moment.
    ranking.updateStandings();
    ranking.getStandings(entries);
    for (const Ranking::Entry& entry : entries)
        snapshot.m_standings[MPResultsFull].push_back(mpStandingFrom(entry));
    mpRankedCopy(entries, Ranking::CriterionTotalPoints, false, snapshot.m_standings[MPResultsTotal]);
    mpRankedCopy(entries, Ranking::CriterionTime, true, snapshot.m_standings[MPResultsHeat]);
}

// The user's profile values, the developer list's icon and the nemesis of the statistics.
void mpCaptureUser(const kz::online::User& user, int32_t mode, MPMenuPlayer& player)
{
    player.m_accountId = user.m_id;
    player.m_controller = user.m_index;
    player.m_experience = static_cast<float>(user.m_rating.m_totalXP.m_value);
    player.m_experienceGain = static_cast<float>(user.m_rating.m_totalXP.m_lastChange);
    // The rank is kept per game mode, so the caller must have read the mode from the session
    // settings before it captures the members.
    player.m_rank = static_cast<int32_t>(user.m_rating.m_rank[kz::online::RankingModes::slotOf(mode)]);
    // The developer list and the nemesis are both looked up by account id. With id 0 there is
    // nothing to look up, and the icon and the nemesis flag keep their defaults.
    if (user.m_id == 0)
        return;
    GameBase* game = GameBase::getInstance();
    if (game != nullptr && game->m_pTMSHandler != nullptr)
        player.m_profileIcon = game->m_pTMSHandler->getDeveloperType(user.m_id);
    if (game != nullptr && game->m_pStatsHandler != nullptr)
        player.m_nemesis = game->m_pStatsHandler->getComparisonFriend() == user.m_id;
}

// The party, the matchmade session and the lobby's own entry, as the session manager and the
// online client layer hold them now.
void mpCaptureParty(MPMenuSnapshot& snapshot)
{
    // Two flags tell of hosting: m_hostsParty is the manager's plain answer, while m_partyHost
    // also needs the party session to be joined. Without a session manager, all of these flags
    // keep their defaults.
    if (kz::online::SessionManager* sessions = mpCaptureSessions()) {
        MPCaptureSession* party = sessions->getPartySession();
        const bool partyJoined = party != nullptr && sessions->isSessionJoined(party);
        snapshot.m_partyHost = partyJoined && sessions->isPartyHost();
        snapshot.m_partySessionJoined = party != nullptr && party->isStateReached(MPCaptureSession::StateJoined);
        snapshot.m_hostsParty = sessions->isPartyHost();
        snapshot.m_partyClient = sessions->isPartyClient();
        snapshot.m_partyHasOthers = party != nullptr && party->getMemberCount() > 1;
        snapshot.m_globalJoined = sessions->isSessionJoined(sessions->getSession(MPCaptureSession::TypeGlobal));
    }
    auto* online = dynamic_cast<kz::online::ClientOnlineSubSystem*>(kz::online::OnlineSubSystem::getInstance());
    kz::system::System* system = kz::system::System::getInstance();
    kz::system::ProfileManager* profiles = system != nullptr ? system->m_profileManager : nullptr;
    if (online == nullptr || profiles == nullptr)
        return;
    const int index = profiles->getActiveProfileIndex();
    // The local user is recorded just when the active profile has an entry in the online layer and
    // is logged in. Otherwise m_hasLocalUser stays unset, and buildActivePlayers then has no entry
    // of its own to show outside a session.
    if (index < 0 || index >= online->getUserCount() || online->getUserEntry(index).m_loggedIn == 0)
        return;
    const kz::online::User& user = online->getUserEntry(index).m_user;
    snapshot.m_hasLocalUser = true;
    snapshot.m_localUserName = user.m_name.getData();
    snapshot.m_localUserExperience = static_cast<float>(user.m_rating.m_totalXP.m_value);
}

// The step under way and, when its timeout runs, its deadline.
void mpCaptureSteps(MPCaptureSession& session, MPMenuSnapshot& snapshot)
{
    // The main active request may be absent or have no transition, and both cases count as no step
    // under way. The pending flag also needs the session to be joined, while a running timeout is
    // recorded without that condition.
    const kz::TransitionRequest* request = session.getMainActiveRequest();
    const kz::Transition* pending = request != nullptr ? request->m_transition : nullptr;
    snapshot.m_hasPendingTransition = pending != nullptr && session.isStateReached(MPCaptureSession::StateJoined);
    if (pending != nullptr && (pending->getFlags() & kz::Transition::FlagTimeoutRunning) != 0) {
        snapshot.m_hasTimedStep = true;
        snapshot.m_timedStepDeadline = pending->getDeadline();
    }
    const kz::Transition* roundStart = session.findTransitionFor(MPCaptureSession::StateRoundStarted);
    // The ready statuses are looked up by slot for the players already in the snapshot, so this
    // has to run after the member loop of the capture. Without the transition concerned, a
    // player's status keeps its default.
    for (MPMenuPlayer& player : snapshot.m_players) {
        if (roundStart != nullptr)
            player.m_roundStartStatus = roundStart->getReadyStatus(player.m_identifier);
        if (pending != nullptr)
            player.m_pendingStatus = pending->getReadyStatus(player.m_identifier);
    }
}

} // namespace

// Reads the live session and returns a copy of its own, without publishing it. A null session
// gives a snapshot with the party values alone, and m_hasSession unset tells the builders to leave
// out what belongs to a session.
MPMenuSnapshot captureMPMenuSnapshot(kz::online::GameSession* session)
{
    using kz::online::GameSession;
    // The party list, the invites and the profile name come from publishMPPartyLists and not from
    // the session. They are taken over from the last snapshot, or publishing this capture would
    // empty them.
    const std::shared_ptr<const MPMenuSnapshot> last = readMPMenuSnapshot();
    MPMenuSnapshot snapshot;
    snapshot.m_party = last->m_party;
    snapshot.m_invites = last->m_invites;
    snapshot.m_activeProfileName = last->m_activeProfileName;
    mpCaptureParty(snapshot);
    if (session == nullptr)
        return snapshot;
    snapshot.m_hasSession = true;
    snapshot.m_liveAndInited = mpCaptureLiveAndInited(*session);
    snapshot.m_gameLoaded = session->isStateReached(GameSession::StateGameLoaded);
    snapshot.m_trackListShown = mpCaptureTrackListShown(*session);
    GameSession::Settings& settings = session->getSessionSettings();
    snapshot.m_sessionType = settings.m_type.value;
    snapshot.m_mode = settings.getOption(GameSession::Settings::OptionMode);
    const kz::online::GameSettings& game = settings.m_game;
    // The first game option holds the bailout setting; a session without options counts as 0.
    snapshot.m_bailoutAllowed = game.m_options.getCount() > 0 ? game.m_options[0].value : 0;
    snapshot.m_numTracks = game.m_numTracks.value;
    snapshot.m_selectedTrack = game.m_selectedTrack.value;
    // Names and descriptions are copied into the snapshot's own strings, so later changes to the
    // session settings do not reach a menu that is still reading the snapshot.
    for (int i = 0; i < game.m_tracks.getCount(); ++i) {
        const kz::online::TrackSettings& from = game.m_tracks[i];
        MPMenuTrack track;
        track.m_id = static_cast<uint32_t>(from.m_id.value);
        track.m_type = from.m_type.value;
        track.m_name = from.m_name.text.getData();
        track.m_description = from.m_description.text.getData();
        track.m_difficulty = from.m_difficulty.value;
        track.m_numRounds = from.m_numRounds.value;
        track.m_flags = from.m_flags;
        snapshot.m_tracks.push_back(std::move(track));
    }
    snapshot.m_trackCounter = session->getTrackIndex();
    snapshot.m_heatCounter = session->getRoundNumber();
    if (const kz::online::TrackSettings* current = session->getCurrentTrack()) {
        snapshot.m_hasCurrentTrack = true;
        snapshot.m_currentTrackId = static_cast<uint32_t>(current->m_id.value);
    }

    kz::online::RankingSession& ranking = session->getRanking();
    // The standings come before the members, because each member below gets its own copy of its
    // entry from the full list.
    mpCaptureStandings(ranking, snapshot);
    for (uint32_t slot = 0; slot < session->getMemberCount(); ++slot) {
        GameSession::Member& member = session->getSlot(static_cast<int>(slot));
        // Free slots are skipped and not counted. The resulting m_playerCount is the number of
        // riders that mpScoreBase uses for those who are out.
        if (member.m_state <= 0)
            continue;
        ++snapshot.m_playerCount;
        MPMenuPlayer player;
        // Two numbers identify a player: m_identifier is the slot, which the standings and ready
        // statuses refer to, and m_memberId is the member's order, by which buildActivePlayers
        // sorts. They need not be equal and must not be swapped.
        player.m_identifier = static_cast<int32_t>(slot);
        player.m_memberId = static_cast<int32_t>(member.m_order);
        player.m_memberState = member.m_state;
        player.m_flags = member.m_flags;
        player.m_name = member.getUserName();
        player.m_connection = mpMemberConnection(*session, member);
        if (const kz::online::User* user = GameSession::userOf(member))
            mpCaptureUser(*user, snapshot.m_mode, player);
        // m_hasStanding is set just when the ranking has an entry for the slot and the copied list
        // holds it too. Without it the player shows no faults or reduction, and mpPlayerState
        // reports a joined player as 0.
        if (ranking.getEntry(slot) != nullptr) {
            for (const MPMenuStanding& standing : snapshot.m_standings[MPResultsFull])
                if (standing.m_slot == slot) {
                    player.m_hasStanding = true;
                    player.m_standing = standing;
                }
        }
        snapshot.m_players.push_back(std::move(player));
    }
    mpCaptureSteps(*session, snapshot);
    return snapshot;
}

void publishMPPartyLists(const kz::online::MessagingClient& messaging, const char* activeProfileName)
{
    // Starts from a copy of the last snapshot, so the session values stay as they were while the
    // party lists are replaced. This is the counterpart of captureMPMenuSnapshot, which keeps the
    // lists and replaces the rest.
    MPMenuSnapshot snapshot = *readMPMenuSnapshot();
    snapshot.m_party.clear();
    for (const kz::online::MessagingClient::PartyMember& member : messaging.getPartyMembers()) {
        MPMenuPartyMember entry;
        entry.m_name = member.m_name.getData();
        entry.m_flags = (member.m_talking ? MPMenuPartyMember::FlagIsTalking : 0u) |
                        (member.m_remote ? MPMenuPartyMember::FlagIsRemote : 0u);
        entry.m_state = member.m_inSession ? MPMenuPartyMember::kStateInSession : 0;
        snapshot.m_party.push_back(std::move(entry));
    }
    snapshot.m_invites.clear();
    for (const uint64_t value : messaging.getInviteValues())
        snapshot.m_invites.push_back(static_cast<uint32_t>(value));
    // A null name becomes an empty one, and mpPartyListsLocalUser takes an empty name as "no local
    // user" without searching the list.
    snapshot.m_activeProfileName = activeProfileName != nullptr ? activeProfileName : "";
    publishMPMenuSnapshot(std::move(snapshot));
}

void publishMPPartyCopy()
{
    if (LiveGameProcessor* live = kz::Singleton<LiveGameProcessor>::getInstance())
        live->publishPartyLists();
}

void publishMPMenuFrame()
{
    // The party lists go first: the capture that follows takes its lists from the latest published
    // snapshot, so its own publication joins the newest lists with the newest session values.
    publishMPPartyCopy();
    publishMPMenuSnapshot(captureMPMenuSnapshot(MPGameProcessor::currentSession()));
}

// ---- Rules -----------------------------------------------------------------------------------

float mpExperienceLevel(float experience)
{
    // The level is the experience plus one, held between 1 and 60: 0 gives 1, 58.5 gives 59.5 and
    // 75 gives 60. The lower test is written negated so that a NaN, for which every comparison is
    // false, also ends as 1.
    const float level = experience + 1.0f;
    if (!(level >= 1.0f))
        return 1.0f;
    return level >= 60.0f ? 60.0f : level;
}

std::string mpResultTimeText(const MPMenuStanding& entry)
{
    if ((entry.m_flags & MPMenuStanding::FlagDNF) != 0)
        return "DNF";
    // 83456 ms becomes 01:23.456. There is no hours field, so the minutes run on past 59; the
    // largest 32-bit time has five digits of minutes, which the buffer holds with room to spare. A
    // rider with the DNF flag gets that word whatever time is stored.
    const uint32_t t = entry.m_timeMs;
    char text[32];
    std::snprintf(text, sizeof(text), "%02u:%02u.%03u", t / 60000u, (t / 1000u) % 60u, t % 1000u);
    return text;
}

int32_t mpScoreBase(const MPMenuStanding& entry, int32_t playerCount)
{
    // A finisher gets 10 points for standing 1, 9 for standing 2 and so on. A rider who is out is
    // counted from the bottom of the field instead: with 4 players, standing 4 gives 4 - 4 + 1 =
    // 1. An entry that has not been posted has no score yet.
    const int32_t standing = static_cast<int32_t>(entry.m_standing);
    if (!entry.isPosted())
        return 0;
    if (!entry.isOut())
        return 11 - standing;
    return playerCount - standing + 1;
}

// Works out the points lost to the leader, as zero or a negative number. Each track type sets how
// many seconds behind cost one point (4, 3 or 2), and type 2 also takes off one point per fault.
// Other types lose nothing. The leader must come from the same snapshot, since the two times are
// subtracted.
int32_t mpPointReduction(const MPMenuStanding& entry, const MPMenuStanding& leader, int32_t trackType)
{
    int32_t divisor = 0;
    bool faultsCount = false;
    switch (trackType) {
    case 0:
        divisor = 4;
        break;
    case 1:
        divisor = 3;
        break;
    case 2:
        divisor = 2;
        faultsCount = true;
        break;
    default:
        return 0;
    }
    const int32_t faults = faultsCount ? entry.m_faults : 0;
    if (!entry.isPosted())
        return -faults;
    const int32_t standing = static_cast<int32_t>(entry.m_standing);
    // A rider who is out has no time to compare, so the standing alone counts: standing 3 with 2
    // faults on track type 2 gives 1 - 2 - 3 = -4.
    if (entry.isOut())
        return 1 - faults - standing;
    // Adding 999 before the division rounds a started second up. The 64-bit arithmetic keeps the
    // difference of two unsigned times from wrapping when the entry's time is the smaller one.
    const int64_t behind = static_cast<int64_t>(entry.m_timeMs) - static_cast<int64_t>(leader.m_timeMs) + 999;
    const int32_t seconds = static_cast<int32_t>(behind / 1000);
    const int32_t reduction = -(seconds / divisor);
    // Standings 2 to 4 lose at least 1 to 3 points, however close they finish. On type 0, a second
    // place 1 s behind gets -(1 / 4) = 0 from its time, which the cap turns into -1.
    const int32_t cap = standing >= 1 && standing <= 4 ? 1 - standing : 0;
    // The floor of -9 applies to the time part alone, and faults come off after it, so the sum can
    // fall below -9. On type 2, standing 2, 5200 ms behind with 3 faults: 6199 / 1000 = 6 seconds,
    // 6 / 2 = 3 points, -3 is already under the cap of -1, and the result is -6.
    return std::max(std::min(reduction, cap), -9) - faults;
}

// The codes are 3 for a member not yet joined, 2 for out, 1 for posted and 0 for the rest. The
// order of the tests matters: an entry can be both posted and out, and out has to win.
int32_t mpPlayerState(const MPMenuSnapshot& snapshot, const MPMenuPlayer& player)
{
    if (player.m_memberState < kz::online::GameSession::kMemberJoined)
        return 3;
    if (!snapshot.m_gameLoaded || !player.m_hasStanding)
        return 0;
    if (player.m_standing.isOut())
        return 2;
    return player.m_standing.isPosted() ? 1 : 0;
}

int32_t mpLinePosition(float distance, uint32_t start, uint32_t finish)
{
    if (finish == start)
        return 0;
    // Maps the distance to 0 to 1024 along the line: 150 between start 100 and finish 300 gives 50
    // * 1024 / 200 = 256. The unsigned ends are widened to double first, so a distance before the
    // start or a finish below the start does not wrap. Equal ends are answered earlier, because
    // they would divide by zero.
    const double scaled = (static_cast<double>(distance) - static_cast<double>(start)) * 1024.0 /
                          (static_cast<double>(finish) - static_cast<double>(start));
    // Written negated so that a NaN distance also gives 0 and does not reach the conversion to an
    // integer, which would be undefined for it.
    if (!(scaled > 0.0))
        return 0;
    if (scaled >= 1024.0)
        return 1024;
    return static_cast<int32_t>(scaled);
}

void mpLabelPoint(float projectedX, float projectedY, float& x, float& y)
{
    // Maps projected coordinates from -1 to 1 onto a 1280 by 720 stage. The y axis is flipped,
    // since the stage counts downwards, and the label is lifted by 50 units: the centre (0, 0)
    // lands on (640, 310).
    x = (projectedX + 1.0f) * 640.0f;
    y = 720.0f - (projectedY + 1.0f) * 360.0f - 50.0f;
}

void mpDisplayPoint(float projectedX, float projectedY, int32_t width, int32_t height, float& x, float& y)
{
    // The same mapping as mpLabelPoint for a display of any size: on 1920 by 1080 the centre lands
    // on (960, 490). The halves are integer divisions, so an odd size loses half a pixel, and the
    // lift stays 50 whatever the height.
    x = (projectedX + 1.0f) * static_cast<float>(width / 2);
    y = static_cast<float>(height) - (projectedY + 1.0f) * static_cast<float>(height / 2) - 50.0f;
}

bool mpPartyListsLocalUser(const MPMenuSnapshot& snapshot)
{
    // The match is by name among the members that are not remote, so a remote member with the same
    // name does not count.
    if (snapshot.m_activeProfileName.empty())
        return false;
    for (const MPMenuPartyMember& member : snapshot.m_party)
        if ((member.m_flags & MPMenuPartyMember::FlagIsRemote) == 0 && member.m_name == snapshot.m_activeProfileName)
            return true;
    return false;
}

gameswf::as_value uint64ToText(uint64_t value)
{
    // An unsigned 64-bit number has at most 20 digits, so 24 bytes hold it with its terminator. As
    // text the id keeps every digit, which a float would not.
    char text[24];
    std::snprintf(text, sizeof(text), "%" PRIu64, value);
    return gameswf::as_value(std::string(text));
}

// ---- Builders --------------------------------------------------------------------------------

namespace mpmenu {

// Writes the values that the player lists and the result rows have in common. buildResultArray
// calls it first and then overwrites some of the same names, so a key added or renamed here has to
// be checked against that method.
void fillPlayerObject(gameswf::as_object& object, const MPMenuSnapshot& snapshot, const MPMenuPlayer& player)
{
    mpSet(object, "uid", uint64ToText(player.m_accountId));
    mpSet(object, "id", mpNumber(player.m_memberId));
    mpSet(object, "identifier", mpNumber(player.m_identifier));
    mpSet(object, "controller", mpNumber(player.m_controller));
    mpSet(object, "name", mpText(player.m_name));
    mpSet(object, "profileIcon", mpNumber(player.m_profileIcon));
    mpSet(object, "nemesis", mpFlag(player.m_nemesis));
    mpSet(object, "xp", gameswf::as_value(mpExperienceLevel(player.m_experience)));
    mpSet(object, "rank", mpNumber(player.m_rank));
    mpSet(object, "connection", mpNumber(player.m_connection));
    int32_t faults = 0;
    int32_t reduction = 0;
    const MPMenuStanding* leader = mpLeaderOf(snapshot);
    // currentTrack() cannot return null inside this branch, because mpHasHeatFigures has tested
    // the counter against the track list. Loosening that test would need a null check here.
    // Otherwise both figures stay 0.
    if (mpHasHeatFigures(snapshot, player)) {
        faults = player.m_standing.m_faults;
        if (leader != nullptr)
            reduction = mpPointReduction(player.m_standing, *leader, snapshot.currentTrack()->m_type);
    }
    mpSet(object, "faults", mpNumber(faults));
    mpSet(object, "pointReduction", mpNumber(reduction));
    mpSet(object, "state", mpNumber(mpPlayerState(snapshot, player)));
    mpSet(object, "status", mpFlag(player.m_roundStartStatus > 3));
    // A member is marked as party just when its flag is set, the party has more than one member
    // and the matchmade session is joined.
    mpSet(object, "party",
          mpFlag((player.m_flags & MPMenuPlayer::FlagParty) != 0 && snapshot.m_partyHasOthers &&
                 snapshot.m_globalJoined));
    mpSet(object, "ispartyhost", mpFlag(snapshot.m_partyHost));
    mpSet(object, "islocal", mpFlag((player.m_flags & MPMenuPlayer::FlagRemote) == 0));
    mpSet(object, "ishost", mpFlag((player.m_flags & MPMenuPlayer::FlagHost) != 0));
}

namespace {

gameswf::as_object* mpPlayerObject(const MPMenuSnapshot& snapshot, const MPMenuPlayer& player)
{
    gameswf::as_object* object = newMenuObject();
    if (object != nullptr)
        fillPlayerObject(*object, snapshot, player);
    return object;
}

void mpPushPlayers(gameswf::as_array& array, const MPMenuSnapshot& snapshot, int32_t lowestState)
{
    for (const MPMenuPlayer& player : snapshot.m_players)
        if (player.m_memberState >= lowestState)
            array.push(gameswf::as_value(mpPlayerObject(snapshot, player)));
}

} // namespace

gameswf::as_array* buildActivePlayers(const MPMenuSnapshot& snapshot)
{
    gameswf::as_array* array = newMenuArray();
    if (array == nullptr)
        return nullptr;
    // In a live session the list holds the connected members and may be empty; it does not fall
    // back to the local user's entry below.
    if (snapshot.m_hasSession && snapshot.m_liveAndInited) {
        std::vector<const MPMenuPlayer*> joined;
        for (const MPMenuPlayer& player : snapshot.m_players)
            if (player.m_memberState >= kz::online::GameSession::kMemberConnected)
                joined.push_back(&player);
        // Sorted by member order and not by slot, so the rows follow the members' numbering. The
        // sort is stable, so equal numbers keep their slot order.
        std::stable_sort(joined.begin(), joined.end(),
                         [](const MPMenuPlayer* a, const MPMenuPlayer* b) { return a->m_memberId < b->m_memberId; });
        for (const MPMenuPlayer* player : joined)
            array->push(gameswf::as_value(mpPlayerObject(snapshot, *player)));
        return array;
    }
    // Outside a live session the list shows the logged-in local user alone, with fixed values: id
    // 0, no party and connection grade 5, since there is no link to measure. Without such a user
    // it is empty.
    if (!snapshot.m_hasLocalUser)
        return array;
    gameswf::as_object* local = newMenuObject();
    if (local == nullptr)
        return array;
    mpSet(*local, "id", mpNumber(0));
    mpSet(*local, "connection", mpNumber(5));
    mpSet(*local, "party", mpNumber(0));
    mpSet(*local, "name", mpText(snapshot.m_localUserName));
    mpSet(*local, "xp", gameswf::as_value(mpExperienceLevel(snapshot.m_localUserExperience)));
    array->push(gameswf::as_value(local));
    return array;
}

gameswf::as_object* buildHeatInfo(const MPMenuSnapshot& snapshot)
{
    gameswf::as_object* object = newMenuObject();
    if (object == nullptr || !snapshot.m_hasSession)
        return object;
    gameswf::as_array* players = newMenuArray();
    if (players != nullptr)
        mpPushPlayers(*players, snapshot, kz::online::GameSession::kMemberRegistered);
    mpSet(*object, "players", gameswf::as_value(players));
    const MPMenuTrack* track = snapshot.currentTrack();
    const MPMenuTrack none;
    // When no track is current, a default track supplies the values, so the menu still finds the
    // name, id and heat total under their keys.
    const MPMenuTrack& current = track != nullptr ? *track : none;
    mpSet(*object, "track_name", mpText(current.m_name));
    mpSet(*object, "track_id", mpNumber(current.m_id));
    // Content tracks are looked up by the low 16 bits of the id. If the content has no such track,
    // track_type and track_difficulty are left out altogether and not sent as 0.
    if (const TrackInfo* info = content::gameTrack(static_cast<uint16_t>(current.m_id & 0xFFFFu))) {
        mpSet(*object, "track_type", mpNumber(info->mode));
        mpSet(*object, "track_difficulty", mpNumber(info->difficulty));
    }
    // The heat and track counters start at 0 and are shown from 1, so counter 0 of 3 rounds reads
    // as heat 1 of 3.
    mpSet(*object, "heat_curr", mpNumber(snapshot.m_heatCounter + 1));
    mpSet(*object, "heat_total", mpNumber(current.m_numRounds));
    mpSet(*object, "num_tracks", mpNumber(snapshot.m_numTracks));
    mpSet(*object, "curr_track", mpNumber(snapshot.m_trackCounter + 1));
    return object;
}

namespace {

std::string mpTrackText(const MPMenuTrack& track)
{
    char text[96];
    // The name is appended outside the buffer because its length is open. The formatted part takes
    // at most 92 characters even with every number at its largest, so 96 bytes do not cut it.
    std::snprintf(text, sizeof(text), "id=%u;type=%u;difficulty=%u;rounds=%u;flags=0x%x;name=", track.m_id,
                  static_cast<unsigned>(track.m_type), static_cast<unsigned>(track.m_difficulty),
                  static_cast<unsigned>(track.m_numRounds), track.m_flags);
    return text + track.m_name;
}

// Turns the flag bits back into bike numbers, as the reverse of the packing in
// mpTrackFromMenuObject: flags 0x0C have bits 2 and 3 set and give bikes 1 and 2, while bit 0
// stands for bike 31. Flags of 0 give an empty list.
gameswf::as_array* mpAllowedBikes(uint32_t flags)
{
    gameswf::as_array* bikes = newMenuArray();
    if (bikes == nullptr)
        return nullptr;
    // Bike b is bit (b + 1) mod 32; bike 0 shares bit 1 with the user-track flag, so a built-in
    // track's bit 1 means bike 0.
    for (int32_t bike = 0; bike < 32 && flags != 0; ++bike)
        if ((flags & (1u << ((bike + 1) % 32))) != 0)
            bikes->push(mpNumber(bike));
    return bikes;
}

} // namespace

gameswf::as_array* buildGameSettings(const MPMenuSnapshot& snapshot, bool withCounters)
{
    gameswf::as_array* array = newMenuArray();
    if (array == nullptr)
        return nullptr;
    if (!snapshot.m_hasSession) {
        KZ_LOG_WARNING("Game settings queried when session not initialized\n");
        return array;
    }
    std::string described;
    for (const MPMenuTrack& track : snapshot.m_tracks) {
        described += (described.empty() ? "" : ",") + mpTrackText(track);
        gameswf::as_object* object = nullptr;
        // A user track is described wholly from the snapshot. A built-in one is looked up in the
        // content by id and gets just its heats and allowed bikes from the session, so one that
        // the content does not know is skipped in the list, though it still appears in the log
        // text.
        if ((track.m_flags & MPMenuTrack::FlagUserTrack) != 0) {
            object = newMenuObject();
            if (object == nullptr)
                continue;
            mpSet(*object, "id", mpNumber(track.m_id));
            mpSet(*object, "isuser", mpFlag(true));
            mpSet(*object, "name", mpText(track.m_name));
            mpSet(*object, "type", mpNumber(track.m_type));
            mpSet(*object, "heats", mpNumber(track.m_numRounds));
            mpSet(*object, "desc", mpText(track.m_description));
            mpSet(*object, "difficulty", mpNumber(track.m_difficulty));
        } else {
            object = createMPTrackInfoObjectById(static_cast<uint16_t>(track.m_id & 0xFFFFu));
            if (object == nullptr)
                continue;
            mpSet(*object, "allowedBikes", gameswf::as_value(mpAllowedBikes(track.m_flags)));
            mpSet(*object, "heats", mpNumber(track.m_numRounds));
        }
        mpSet(*object, "bailoutAllowed", mpNumber(snapshot.m_bailoutAllowed));
        array->push(gameswf::as_value(object));
    }
    KZ_LOG_INFO("Populated game settings [%s]\n", described.c_str());
    if (withCounters) {
        // The counters are set as named members on the array itself, beside its indexed elements,
        // so they do not change its length.
        mpSet(*array, "curr_track", mpNumber(snapshot.m_trackCounter + 1));
        mpSet(*array, "num_tracks", mpNumber(snapshot.m_numTracks));
    }
    return array;
}

void buildResultArray(gameswf::as_array& array, const MPMenuSnapshot& snapshot, int32_t field)
{
    KZ_LOG_INFO("Building results array on field %u\n", static_cast<uint32_t>(field));
    // The field is an index into the snapshot's standings (full, total or heat), so anything
    // outside 0 to 2 must stop here.
    if (field < 0 || field > 2)
        return;
    for (const MPMenuStanding& entry : snapshot.m_standings[field]) {
        // The standings refer to slots, and an entry can be there without a captured player in its
        // slot; such an entry gets no row.
        const MPMenuPlayer* player = snapshot.playerBySlot(entry.m_slot);
        if (player == nullptr || player->m_memberState < 1)
            continue;
        gameswf::as_object* object = mpPlayerObject(snapshot, *player);
        if (object == nullptr)
            continue;
        const int32_t base = mpScoreBase(entry, snapshot.m_playerCount);
        const float newXp = mpExperienceLevel(player->m_experience);
        // The gain is taken from the level and not from the raw experience: experience 12.4 with a
        // gain of 0.6 shows 13.4 as new and 12.8 as old.
        const float oldXp = newXp - player->m_experienceGain;
        const std::string time = mpResultTimeText(entry);
        mpSet(*object, "order", mpNumber(entry.m_order));
        mpSet(*object, "standing", mpNumber(entry.m_standing));
        // Replaces the profile rank that fillPlayerObject stored under this name with the rank in
        // the chosen order. The islocal value below is replaced in the same way, by a number in
        // place of a flag.
        mpSet(*object, "rank", mpNumber(entry.m_rank));
        mpSet(*object, "pb", mpFlag((entry.m_flags & MPMenuStanding::FlagPersonalBest) != 0));
        mpSet(*object, "score_base", mpNumber(base));
        // The difference is derived from the points scored, so score_base plus score_neg gives
        // score_curr: a second place with base 9 and 7 heat points shows -2.
        mpSet(*object, "score_neg", mpNumber(static_cast<int32_t>(entry.m_heatPoints) - base));
        mpSet(*object, "score_curr", mpNumber(entry.m_heatPoints));
        mpSet(*object, "score_total", mpNumber(entry.m_totalPoints));
        mpSet(*object, "islocal", mpNumber((player->m_flags & MPMenuPlayer::FlagRemote) == 0 ? 1 : 0));
        mpSet(*object, "oldxp", gameswf::as_value(oldXp));
        mpSet(*object, "newxp", gameswf::as_value(newXp));
        // The text is set just when this gain takes the value from below 1 to 1 or more; in the
        // other rows it is empty.
        mpSet(*object, "xpnotification",
              mpText(oldXp < 1.0f && newXp >= 1.0f ? mpLocalizedText("MP_ZORVAN_UNLOCKED").getData() : ""));
        mpSet(*object, "time", mpText(time));
        KZ_LOG_INFO("Adding entry order=%u; standing=%u; name=%s; points=%u; total=%u; pb=%u; rank=%u; %s\n",
                    entry.m_order, entry.m_standing, player->m_name.c_str(), entry.m_heatPoints, entry.m_totalPoints,
                    (entry.m_flags & MPMenuStanding::FlagPersonalBest) != 0 ? 1u : 0u, entry.m_rank, time.c_str());
        array.push(gameswf::as_value(object));
    }
}

gameswf::as_object* buildResultObject(const MPMenuSnapshot& snapshot, int32_t field, bool withTracks)
{
    gameswf::as_object* object = newMenuObject();
    if (object == nullptr || !snapshot.m_hasSession)
        return object;
    const MPMenuTrack* track = snapshot.currentTrack();
    // The heat counter goes out as it stands, unlike in buildHeatInfo, which adds 1: counter 2
    // reads as 2 here and as 3 there.
    mpSet(*object, "heat_curr", mpNumber(snapshot.m_heatCounter));
    mpSet(*object, "heat_total", mpNumber(track != nullptr ? track->m_numRounds : 0));
    gameswf::as_array* results = newMenuArray();
    if (results != nullptr)
        buildResultArray(*results, snapshot, field);
    mpSet(*object, "results", gameswf::as_value(results));
    if (withTracks) {
        mpSet(*object, "curr_track", mpNumber(snapshot.m_trackCounter + 1));
        mpSet(*object, "total_tracks", mpNumber(snapshot.m_numTracks));
    }
    return object;
}

gameswf::as_object* buildMoveToResults(const MPMenuSnapshot& snapshot)
{
    gameswf::as_object* object = newMenuObject();
    if (object == nullptr || !snapshot.m_hasSession)
        return object;
    // The two lists are built from one snapshot, so the full order and the totals agree with each
    // other. The inner objects go without track counters, because this object carries them itself.
    mpSet(*object, "heat_results", gameswf::as_value(buildResultObject(snapshot, MPResultsFull, false)));
    mpSet(*object, "total_results", gameswf::as_value(buildResultObject(snapshot, MPResultsTotal, false)));
    mpSet(*object, "curr_track", mpNumber(snapshot.m_trackCounter + 1));
    mpSet(*object, "total_tracks", mpNumber(snapshot.m_numTracks));
    return object;
}

gameswf::as_array* buildIngameOrder(const MPMenuSnapshot& snapshot)
{
    gameswf::as_array* array = newMenuArray();
    if (array == nullptr)
        return nullptr;
    // The rows follow the full order of the standings and not the slots; entries whose slot has no
    // captured player are left out.
    for (const MPMenuStanding& entry : snapshot.m_standings[MPResultsFull])
        if (const MPMenuPlayer* player = snapshot.playerBySlot(entry.m_slot))
            array->push(gameswf::as_value(mpPlayerObject(snapshot, *player)));
    return array;
}

gameswf::as_object* buildPositionEntry(const char* name, int32_t position)
{
    gameswf::as_object* object = newMenuObject();
    if (object == nullptr)
        return nullptr;
    mpSet(*object, "name", mpText(name != nullptr ? name : ""));
    mpSet(*object, "pos", mpNumber(position));
    return object;
}

gameswf::as_array* buildLabelEntry(const MPMenuPlayer& player, float x, float y)
{
    // The entry is an array that carries named members and no indexed elements, so its values have
    // to be read by name.
    gameswf::as_array* entry = newMenuArray();
    if (entry == nullptr)
        return nullptr;
    mpSet(*entry, "name", mpText(player.m_name));
    mpSet(*entry, "nemesis", mpFlag(player.m_nemesis));
    mpSet(*entry, "profileIcon", mpNumber(player.m_profileIcon));
    mpSet(*entry, "me", mpFlag((player.m_flags & MPMenuPlayer::FlagRemote) == 0));
    // The slot is sent as the controller here, whereas fillPlayerObject sends m_controller under
    // the same name.
    mpSet(*entry, "controller", mpNumber(player.m_identifier));
    mpSet(*entry, "x", gameswf::as_value(x));
    mpSet(*entry, "y", gameswf::as_value(y));
    return entry;
}

gameswf::as_object* buildPartyFault(float x, float y, int32_t memberId)
{
    gameswf::as_object* object = newMenuObject();
    if (object == nullptr)
        return nullptr;
    mpSet(*object, "reduction", mpNumber(-1));
    mpSet(*object, "x", gameswf::as_value(x));
    mpSet(*object, "y", gameswf::as_value(y));
    mpSet(*object, "id", mpNumber(memberId));
    return object;
}

gameswf::as_array* buildGameInvites(const MPMenuSnapshot& snapshot)
{
    gameswf::as_array* array = newMenuArray();
    if (array == nullptr)
        return nullptr;
    for (size_t i = 0; i < snapshot.m_invites.size(); ++i) {
        gameswf::as_object* object = newMenuObject();
        if (object == nullptr)
            continue;
        // The id is the position in this snapshot's invite list, so it is valid against that same
        // list alone: after the lists are published anew, the number may point to another invite.
        mpSet(*object, "id", mpNumber(static_cast<double>(i)));
        mpSet(*object, "name", mpNumber(static_cast<double>(snapshot.m_invites[i])));
        array->push(gameswf::as_value(object));
    }
    return array;
}

gameswf::as_array* buildGhostNames(const std::vector<MPGhostName>& ghosts)
{
    gameswf::as_array* array = newMenuArray();
    if (array == nullptr)
        return nullptr;
    for (const MPGhostName& ghost : ghosts) {
        gameswf::as_object* object = newMenuObject();
        if (object == nullptr)
            continue;
        mpSet(*object, "name", mpText(ghost.m_name));
        mpSet(*object, "uid", uint64ToText(ghost.m_userId));
        mpSet(*object, "type", mpNumber(ghost.m_kind));
        mpSet(*object, "developer", mpNumber(ghost.m_developer));
        array->push(gameswf::as_value(object));
    }
    return array;
}

gameswf::as_array* buildPartyMembers(const MPMenuSnapshot& snapshot)
{
    gameswf::as_array* array = newMenuArray();
    if (array == nullptr)
        return nullptr;
    for (const MPMenuPartyMember& member : snapshot.m_party) {
        gameswf::as_object* object = newMenuObject();
        if (object == nullptr)
            continue;
        mpSet(*object, "name", mpText(member.m_name));
        mpSet(*object, "istalking", mpFlag((member.m_flags & MPMenuPartyMember::FlagIsTalking) != 0));
        mpSet(*object, "insession", mpFlag(member.m_state == MPMenuPartyMember::kStateInSession));
        array->push(gameswf::as_value(object));
    }
    return array;
}

gameswf::as_array* buildPlayerStatuses(const MPMenuSnapshot& snapshot)
{
    gameswf::as_array* array = newMenuArray();
    // The statuses belong to the step under way, so without a pending transition the list is
    // empty. They come from m_pendingStatus, while the status in fillPlayerObject is about the
    // start of the round.
    if (array == nullptr || !snapshot.m_hasSession || !snapshot.m_hasPendingTransition)
        return array;
    for (const MPMenuPlayer& player : snapshot.m_players) {
        if (player.m_memberState <= 1)
            continue;
        gameswf::as_array* entry = newMenuArray();
        if (entry == nullptr)
            continue;
        mpSet(*entry, "name", mpText(player.m_name));
        mpSet(*entry, "status", mpFlag(player.m_pendingStatus > 3));
        array->push(gameswf::as_value(entry));
    }
    return array;
}

namespace {

// Each listed track that a track object can be made of, in the order given.
gameswf::as_array* mpTrackObjects(const kz::DynamicArray<TrackInfo*>& infos, bool (*wanted)(const TrackInfo&))
{
    gameswf::as_array* array = newMenuArray();
    if (array == nullptr)
        return nullptr;
    for (int i = 0; i < infos.getCount(); ++i)
        if (infos[i] != nullptr && wanted(*infos[i]))
            if (gameswf::as_object* object = createMPTrackInfoObject(infos[i]))
                array->push(gameswf::as_value(object));
    return array;
}

} // namespace

bool isLocalMultiplayerTrack(const TrackInfo& track)
{
    // Three conditions have to hold together: mode 2, an id below 1000 and no tutorial.
    return track.mode == 2 && track.id < 1000 && track.tutorialId == 0;
}

gameswf::as_array* buildLocalMultiplayerTracks()
{
    return mpTrackObjects(content::gameTracksSorted(), isLocalMultiplayerTrack);
}

gameswf::as_array* buildPrivateRaceTracks()
{
    return mpTrackObjects(content::gameTracksSorted(),
                          [](const TrackInfo& track) { return track.mode >= 0 && track.mode <= 2; });
}

// Reads the menu's list into the settings and returns whether it was a list. On anything but an
// array it returns false before touching the settings, so the old track list stays.
bool changeTrackList(const gameswf::as_value& value, kz::online::GameSettings& out)
{
    gameswf::as_object* object = value.to_object();
    if (object == nullptr || !object->is_array())
        return false;
    const auto& tracks = *static_cast<gameswf::as_array*>(object);
    KZ_LOG_INFO("Received %u tracks in changed track list\n", static_cast<uint32_t>(tracks.size()));
    // The list is replaced and not edited in place. This matters because mpTrackFromMenuObject
    // adds flag bits without clearing old ones, so it needs track settings that start fresh.
    out.m_tracks = kz::SettingArray<kz::online::TrackSettings>();
    for (int i = 0; i < tracks.size(); ++i) {
        kz::online::TrackSettings& track = out.m_tracks.append();
        // The track is appended before its element is looked at, so an element that is no object
        // still takes a place with default settings. That keeps the list as long as the
        // m_numTracks set at the end.
        if (gameswf::as_object* entry = tracks.at(i).to_object())
            mpTrackFromMenuObject(*entry, track);
        kz::String text;
        track.toString(text);
        KZ_LOG_INFO("\tadding track [%s]\n", text.getData());
    }
    out.m_numTracks.set(tracks.size());
    return true;
}

} // namespace mpmenu

void mpTrackFromMenuObject(gameswf::as_object& object, kz::online::TrackSettings& out)
{
    gameswf::as_value id;
    gameswf::as_value isUser;
    gameswf::as_value heats;
    object.get_member("id", &id);
    object.get_member("isuser", &isUser);
    object.get_member("heats", &heats);
    out.m_id.set(menuInteger(id));
    // The number of heats is stored in 8 bits, so values from 0 to 255 come through unchanged.
    out.m_numRounds.set(static_cast<uint8_t>(menuInteger(heats)));
    if (isUser.to_bool())
        out.m_flags |= MPMenuTrack::FlagUserTrack;
    if (isUser.to_bool()) {
        gameswf::as_value allowed;
        object.get_member("allowedBikes", &allowed);
        gameswf::as_object* bikes = allowed.to_object();
        if (bikes != nullptr && bikes->is_array()) {
            const auto& list = *static_cast<gameswf::as_array*>(bikes);
            for (int i = 0; i < list.size(); ++i) {
                const int32_t bike = menuInteger(list.at(i));
                KZ_LOG_INFO("Setting allowed bike %d\n", bike);
                // Bike b goes to bit (b + 1) mod 32, so bike 3 sets bit 4 and bike 31 wraps round
                // to bit 0. mpAllowedBikes undoes the same shift, so the two have to change
                // together.
                out.m_flags |= 1u << (static_cast<uint32_t>(bike + 1) % 32u);
            }
        }
        GameBase* game = GameBase::getInstance();
        UserTrackManager* userTracks = game != nullptr ? game->m_pUserTrackManager : nullptr;
        if (userTracks != nullptr) {
            // The info belongs to the manager's list, so it is looked up and its values are copied
            // while the lock is held. The lock ends with this block, before the metadata is loaded
            // from the file below.
            kz::thread::LockGuard hold(userTracks->listLock());
            if (const UserTrackInfo* info = userTracks->getUserTrackInfo(static_cast<uint16_t>(out.m_id.value))) {
                out.m_name = info->getDisplayName();
                out.m_difficulty.set(info->difficulty);
                out.m_type.set(info->type);
            }
        }
        // The description comes from the track file's metadata chunk, which the read applies to
        // the manager's track; a track whose file does not read keeps an empty description.
        const uint16_t runningId = static_cast<uint16_t>(out.m_id.value);
        // A result of 0 means the read succeeded; only then does the manager's track hold the
        // description of this id.
        if (userTracks != nullptr && userTracks->loadUserTrackMetadata(runningId) == 0) {
            if (Track* track = userTracks->track())
                out.m_description = track->getSettings().getDescription();
        }
        return;
    }
    // A built-in track takes its difficulty and type from the content, and the allowed bikes of
    // the menu object are not read for it. An id that the content does not know leaves both values
    // as they were.
    if (const TrackInfo* info = content::gameTrack(static_cast<uint16_t>(out.m_id.value & 0xFFFF))) {
        out.m_difficulty.set(static_cast<uint8_t>(info->difficulty));
        out.m_type.set(static_cast<uint8_t>(info->mode));
    }
}
