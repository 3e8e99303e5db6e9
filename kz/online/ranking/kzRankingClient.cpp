/*
 * Works out skill and XP changes after a game and hands them on as statistics records. A game
 * update refreshes the standings, computes the connected members' changes, applies them to the
 * users, saves the active player's XP and then writes a record for the local members. Records live
 * in a ring and are passed on by pointer, so a slot must not be reused while its write is under
 * way. Write callbacks note the outcome and mark the ranking, while leaderboard queries go their
 * own way through the stats query engine.
 */
#include "kz/online/ranking/kzRankingClient.h"

#include "kz/base/kzLogSink.h"
#include "kz/network/kzNetworkSettings.h"
#include "kz/online/kzClientOnlineSubSystem.h"
#include "kz/online/kzGameSession.h"
#include "kz/online/kzSessionManager.h"
#include "kz/online/kzUser.h"
#include "kz/online/ranking/kzRankingModes.h"
#include "kz/online/stats/kzStatsClient.h"
#include "kz/online/stats/kzStatsQuery.h"
#include "kz/online/stats/kzStatsQueryEngine.h"
#include "kz/system/kzGMVProfileManager.h"
#include "kz/system/kzSystem.h"

#include <algorithm>
#include <vector>

namespace kz::online {

namespace {

system::ProfileManager* profiles()
{
    system::System* sys = system::System::getInstance();
    return sys != nullptr ? sys->m_profileManager : nullptr;
}

// The mode's index into a user's skill and XP arrays.
int slotOfSession(GameSession& session)
{
    return RankingModes::slotOf(session.getSessionSettings().getOption(GameSessionSettings::OptionMode));
}

} // namespace

RankingClient::RankingClient() : OnlineClient(DescRanking, network::StreamSettings::DescRanking) {}

RankingClient::~RankingClient()
{
    // A client that is not the installed one leaves the instance alone.
    if (getInstance() == this)
        setInstance(nullptr);
}

OnlineClient* RankingClient::getOrCreate()
{
    if (RankingClient* instance = getInstance())
        return instance;
    auto* client = new RankingClient();
    setInstance(client);
    return client;
}

RankingClient::StatsRecord& RankingClient::takeRecord(uint64_t playerId)
{
    // Sixteen records in flight at most: the seventeenth reuses the oldest.
    StatsRecord& record = m_ring[m_tail];
    // In a full ring head and tail are equal and move together: with sixteen records and the tail
    // at 3, slot 3 is handed out, both go to 4 and the count stays at sixteen.
    m_tail = (m_tail + 1) % kRingSize;
    if (m_count == kRingSize)
        m_head = (m_head + 1) % kRingSize;
    else
        ++m_count;
    // Reset as a whole, so that a reused slot carries nothing over from its last write.
    record = StatsRecord();
    record.m_playerId = playerId;
    return record;
}

// Runs the repair, the update or both, by the bits in types. The repair goes first, so that an
// update in the same call starts from repaired skills.
void RankingClient::updateStatistics(GameSession& session, uint32_t types)
{
    m_session = &session;
    m_writeFailed = 0;
    if ((types & kTypeRepair) != 0) {
        for (uint32_t i = 0; i < session.getMemberCount(); ++i) {
            // Slots below kMemberRegistered are passed over, and the loop ends with the first one
            // that is registered.
            GameSession::Member& member = session.getSlot(static_cast<int>(i));
            if (member.m_state < GameSession::kMemberRegistered)
                continue;
            if (User* user = GameSession::userOf(member))
                repairMultiPlayerStats(session, *user);
            break;
        }
    }
    if ((types & kTypeUpdate) == 0)
        return;
    // Brought up to date before the ranking is read: writeMultiPlayerStats takes the winner and
    // the points from it.
    session.getRanking().updateStandings();
    network::MessagingGroup::MemberList members;
    session.getConnectedMembers(members);
    // Runs parallel to the member list: changes[i] belongs to members.m_members[i] in the loops
    // below.
    std::vector<Skill> changes(members.m_count, Skill{0.0, 0.0});
    const int slot = slotOfSession(session);
    // Every change is worked out from the skills before the game, then applied.
    for (uint32_t i = 0; i < members.m_count; ++i) {
        // The XP change is not kept here; writeMultiPlayerStats reads it back from the user's
        // m_lastChange.
        m_xp.update(*members.m_members[i], session);
        changes[i] = m_skill.update(*members.m_members[i], session);
    }
    for (uint32_t i = 0; i < members.m_count; ++i) {
        if (User* user = GameSession::userOf(*members.m_members[i])) {
            user->m_rating.m_skill[slot] += changes[i];
            // Limits the user's skill only; changes[i] stays as computed and goes into the record
            // that way.
            user->m_rating.m_skill[slot].limit();
        }
    }
    // The cast gives null for a subsystem of another type, and then no XP is saved to the profile.
    auto* online = dynamic_cast<ClientOnlineSubSystem*>(OnlineSubSystem::getInstance());
    system::ProfileManager* manager = profiles();
    if (online != nullptr && manager != nullptr) {
        const int index = manager->getActiveProfileIndex();
        // The bound is tested before the entry is read. The save itself does nothing if the total
        // was never loaded.
        if (index < online->getUserCount() && online->getUserEntry(index).m_loggedIn != 0)
            if (User* active = online->getActiveUser())
                active->saveMultiplayerXP();
    }
    // A loop of its own, so that the listener has heard the new totals before the first record is
    // written.
    for (uint32_t i = 0; i < members.m_count; ++i)
        reportExperience(*members.m_members[i]);
    for (uint32_t i = 0; i < members.m_count; ++i)
        writeMultiPlayerStats(session, *members.m_members[i], changes[i]);
}

void RankingClient::reportExperience(network::MessagingGroup::Member& member)
{
    User* user = GameSession::userOf(member);
    // Tells the listener about local members only, and only once the total has been loaded; before
    // that the total would not include what the profile holds.
    if (m_eventListener == nullptr || member.isRemote() || user == nullptr ||
        (user->m_statsFlags & User::kFlagTotalXPLoaded) == 0)
        return;
    const XPValue& total = user->m_rating.m_totalXP;
    // The old total is worked back from the new one: a total of 1250 with a last change of 50 is
    // reported as 1200 and 1250.
    m_eventListener->onRankingUpdated(total.m_value - total.m_lastChange, total.m_value);
}

// The form of the update for one local member, in the same order: standings, XP, skill, record.
// statsFlags only goes to the log, and the profile's XP is not saved here.
void RankingClient::writeUserStats(GameSession& session, network::MessagingGroup::Member& member, uint32_t statsFlags)
{
    if (member.isRemote())
        return;
    KZ_LOG_INFO("Writing user statistics for member [%s] (stats 0x%x)\n", member.toString(), statsFlags);
    m_session = &session;
    session.getRanking().updateStandings();
    m_xp.update(member, session);
    reportExperience(member);
    const Skill change = m_skill.update(member, session);
    if (User* user = GameSession::userOf(member)) {
        Skill& skill = user->m_rating.m_skill[slotOfSession(session)];
        skill += change;
        skill.limit();
    }
    // In an arbitrated session this machine writes its member's record without being the host;
    // otherwise only the host does. The user's skill and XP have changed by now in either case.
    if (session.getSessionSettings().hasFlag(GameSessionSettings::FlagArbitrated) || session.isHost())
        writeMultiPlayerStats(session, member, change);
}

void RankingClient::writeMultiPlayerStats(GameSession& session, network::MessagingGroup::Member& member,
                                          const Skill& change)
{
    User* user = GameSession::userOf(member);
    // Remote members are dropped here, which is why updateStatistics can pass in the whole
    // connected list.
    if (member.isRemote() || user == nullptr)
        return;
    const int32_t mode = session.getSessionSettings().getOption(GameSessionSettings::OptionMode);
    const int slot = RankingModes::slotOf(mode);
    const uint32_t index = static_cast<uint32_t>(member.m_index);
    const RankingSession::Entry* entry = session.getRanking().getEntry(index);
    StatsRecord& record = takeRecord(user->m_id);
    record.m_xpGain = user->m_rating.m_xp[slot].m_lastChange;
    // One number made of skill and XP: the conservative score of the skill change plus kScorePerXP
    // for each XP gained, its fraction cut off. The cap at kMaxRepairedXP limits the score only;
    // m_xpGain keeps the full gain.
    record.m_scoreIncrement = change.getConservativeScore() +
                              static_cast<int64_t>(static_cast<double>(kScorePerXP) * std::min(record.m_xpGain, kMaxRepairedXP));
    record.m_meanChange = change.m_mean;
    record.m_deviationChange = change.m_deviation;
    record.m_races = 1;
    record.m_win = session.getRanking().isWinner(index) ? 1 : 0;
    record.m_counted = 1;
    // A member without a ranking entry is written with 0 points.
    record.m_totalPoints = entry != nullptr ? entry->m_totalPoints : 0;
    // Counted from 1: the member at index 0 is number 1.
    record.m_memberNumber = index + 1;
    record.m_playTime = member.m_playTime / 1000;
    record.m_locale = static_cast<uint32_t>(user->m_settings.m_locale.value);
    const Skill& skill = user->m_rating.m_skill[slot];
    KZ_LOG_INFO("===== Writing stats for [%s (%.2f,%.2f)] with score %lld =====\n", member.getUserName(), skill.m_mean,
                skill.m_deviation, static_cast<long long>(record.m_scoreIncrement));
    // Called with the record filled but not yet handed over; the listener gets the member and the
    // session, not the record.
    if (m_eventListener != nullptr)
        m_eventListener->onWritingMemberStats(member, session);
    // A fresh record has a count of 0, so the entry lands in place 0 and the count becomes 1. The
    // entry points back at its record, which therefore must not be moved or copied elsewhere.
    record.m_entries[record.m_entryCount++] = StatsEntry{&record, 0, RankingModes::boardOf(mode)};
    session.completeStatsUpdate(&record);
}

// Brings the skill, XP and score of the user's boards into agreement, and writes the differences
// rather than the new values.
void RankingClient::repairMultiPlayerStats(GameSession& session, User& user)
{
    for (int m = 0; m < UserRating::kBoards; ++m) {
        // A board with a negative score is skipped before a ring slot is taken; a score of 0 is
        // still repaired.
        if (user.m_score[m] < 0)
            continue;
        StatsRecord& record = takeRecord(user.m_id);
        Skill& skill = user.m_rating.m_skill[m];
        XPValue& xp = user.m_rating.m_xp[m];
        KZ_LOG_INFO("Skill %s for %s -- repairing...\n", skill.isValid() ? "valid" : "invalid", user.getName());
        // The old values are copied before anything changes, because the record below is made of
        // new minus old.
        const Skill before = skill;
        const double xpBefore = xp.m_value;
        const int64_t scoreBefore = user.m_score[m];
        if (!skill.isValid())
            skill = Skill();
        // An XP value 30 above the cap is cut down to it, and the record then carries a gain of
        // -30.
        xp.m_value = std::min(xp.m_value, kMaxRepairedXP);
        // Cleared so that the correction is not taken for XP gained in a game.
        xp.m_lastChange = 0.0;
        // Rebuilt from skill and XP alone; the old score plays no part in it.
        const int64_t score =
            skill.getConservativeScore() + static_cast<int64_t>(static_cast<double>(kScorePerXP) * xp.m_value);
        KZ_LOG_INFO("\tscore: %lu -> %lu\n", static_cast<unsigned long>(scoreBefore), static_cast<unsigned long>(score));
        KZ_LOG_INFO("\tskill: (%.4f,%.4f) -> (%.2f,%.2f)\n", before.m_mean, before.m_deviation, skill.m_mean,
                    skill.m_deviation);
        KZ_LOG_INFO("\txp:    %.4f -> %.4f\n", xpBefore, xp.m_value);
        user.m_score[m] = score;
        record.m_xpGain = xp.m_value - xpBefore;
        // The stored score moves by the difference: 500 before and 420 now gives an increment of
        // -80.
        record.m_scoreIncrement = score - scoreBefore;
        record.m_meanChange = skill.m_mean - before.m_mean;
        record.m_deviationChange = skill.m_deviation - before.m_deviation;
        record.m_locale = static_cast<uint32_t>(user.m_settings.m_locale.value);
        // A repair writes the mode's own board, so that the increments land where the skill lives.
        record.m_entries[record.m_entryCount++] = StatsEntry{&record, 0, RankingModes::boardOf(m)};
        session.completeStatsUpdate(&record);
    }
}

// Queues a query for the rows near the active player and returns its id, or -1 when it cannot be
// queued.
int32_t RankingClient::queryLeaderboards(const uint32_t* boards, uint32_t count, uint32_t mode,
                                         QueryResultListener* listener)
{
    uint32_t params[StatsQuery::kParamCount] = {};
    // Five ids at most, the list ended by a 0 when there is room.
    const uint32_t n = std::min(count, StatsQuery::kParamCount);
    // Three boards fill three places and leave zeros after them; of seven boards the last two are
    // dropped.
    for (uint32_t i = 0; i < n; ++i)
        params[i] = boards[i];
    system::ProfileManager* manager = profiles();
    StatsClient* stats = StatsClient::getInstance();
    StatsQueryEngine* engine = stats != nullptr ? stats->getQueryEngine() : nullptr;
    // These refusals come before the listener is handed to the engine, so it hears nothing from
    // such a call.
    if (manager == nullptr || engine == nullptr || !manager->isProfileOnline())
        return -1;
    system::Profile* profile = manager->getActiveProfile();
    const uint64_t player = profile != nullptr ? profile->getOnlineId() : 0;
    const uint32_t id = engine->queueQuery(StatsQuery::TypeLeaderboardNearPlayer, player, params,
                                           manager->getActiveProfileIndex(), listener, mode, kLeaderboardRows);
    // The engine's own refusal value is turned into the same -1, so that callers have one value to
    // test.
    return id == StatsQueryEngine::kRefused ? -1 : static_cast<int32_t>(id);
}

void RankingClient::markWritten(GameSession& session)
{
    for (uint32_t i = 0; i < session.getMemberCount(); ++i) {
        const GameSession::Member& member = session.getSlot(static_cast<int>(i));
        // Slot number and ranking index are the same i, so remote and unregistered slots are
        // passed over without shifting the rest.
        if (member.m_state >= GameSession::kMemberRegistered && !member.isRemote())
            session.getRanking().setValue(i, kValueWritten);
    }
}

void RankingClient::statsWriteCompleted(uint32_t)
{
    m_writeFailed = 0;
    // The session may have gone since the write started: only a session the manager still holds
    // is touched.
    OnlineSubSystem* online = OnlineSubSystem::getInstance();
    if (m_session == nullptr || online == nullptr)
        return;
    SessionManager& manager = online->getSessionManager();
    const int type = m_session->getSessionSettings().m_type.value;
    if (manager.getSession(type) != m_session)
        return;
    markWritten(*m_session);
    GameSession* global = manager.getSession(GameSession::TypeGlobal);
    // After a stats session's write the global session's local members are marked as well,
    // provided that session exists and is joined.
    if (type == GameSession::TypeStats && global != nullptr && manager.isSessionJoined(global))
        markWritten(*global);
}

void RankingClient::statsWriteFailed(uint32_t)
{
    // Stays set until the next updateStatistics or a completed write clears it. No member is
    // marked as written here.
    m_writeFailed = 1;
}

} // namespace kz::online
