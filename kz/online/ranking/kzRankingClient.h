#pragma once

#include "kz/base/kzSingleton.h"
#include "kz/network/kzMessagingGroup.h"
#include "kz/online/kzOnlineClient.h"
#include "kz/online/ranking/kzSkill.h"
#include "kz/online/ranking/kzSkillCalculator.h"
#include "kz/online/ranking/kzXPCalculator.h"
#include "kz/online/stats/kzStatsEntry.h"
#include "kz/online/stats/kzStatsWriter.h"

#include <cstdint>

namespace kz::online {

class GameSession;
class QueryResultListener;
class User;

// The online component that rates a finished game: every member's experience and skill are
// updated from the standings, and this machine's members are written to the multiplayer
// leaderboards through the session (whose back-end variant hands them to the statistics writer).
// It also repairs skills that left their valid range and asks for the player's own rows.
class RankingClient : public OnlineClient, public StatsWriter::Listener, public Singleton<RankingClient> {
public:
    static constexpr uint32_t kRingSize = 16;
    // Statistic types of a game.
    static constexpr uint32_t kTypeUpdate = 0x2;
    static constexpr uint32_t kTypeRepair = 0x4;
    // The most experience a repair keeps, and what a unit of experience adds to a score.
    static constexpr double kMaxRepairedXP = 60.0;
    static constexpr int64_t kScorePerXP = 2000;
    static constexpr uint32_t kLeaderboardRows = 100;

    // One member's statistics of one game, read by the game's statistics mapping.
    struct StatsRecord {
        uint64_t m_playerId = 0;
        double m_xpGain = 0.0;
        int64_t m_scoreIncrement = 0;
        double m_meanChange = 0.0;
        double m_deviationChange = 0.0;
        uint8_t m_races = 0;
        uint8_t m_win = 0;
        // Set for a local member: the mapping also updates the player's own statistics.
        uint8_t m_counted = 0;
        uint32_t m_totalPoints = 0;
        uint32_t m_memberNumber = 0;
        uint32_t m_playTime = 0;
        uint32_t m_locale = 0;
        StatsEntry m_entries[StatsWriter::kMaxEntries];
        uint32_t m_entryCount = 0;
        StatsBlob m_blobs[StatsWriter::kMaxBlobs];
        uint32_t m_blobCount = 0;
    };

    class EventListener {
    public:
        virtual ~EventListener() = default;
        virtual void onRankingEvent() {}
        virtual void onWritingMemberStats(network::MessagingGroup::Member& member, GameSession& session) = 0;
        // This machine's player's total multiplayer experience went from previous to next in the
        // game just rated; told only for a user whose total came from the profile.
        virtual void onRankingUpdated(double previous, double next)
        {
            (void)previous;
            (void)next;
        }
    };

    RankingClient();
    ~RankingClient() override;

    // The component's creator: the one ranking client, made on the first call.
    static OnlineClient* getOrCreate();

    // The session's statistics step: a repair (kTypeRepair) of the first member's user, then
    // (kTypeUpdate) every connected member rated and this machine's members written.
    virtual void updateStatistics(GameSession& session, uint32_t types);
    // Queues the active player's rows of the boards (up to five); the query id, or -1 when the
    // player is offline or the query was refused.
    virtual int32_t queryLeaderboards(const uint32_t* boards, uint32_t count, uint32_t mode,
                                      QueryResultListener* listener);

    // One local member leaving a running game: rated and, where this machine writes, written.
    void writeUserStats(GameSession& session, network::MessagingGroup::Member& member, uint32_t statsFlags);
    void writeMultiPlayerStats(GameSession& session, network::MessagingGroup::Member& member, const Skill& change);
    // Every mode with a known score: an invalid skill back to (3, 1), the experience to at most 60
    // and the score recomputed, written as increments.
    void repairMultiPlayerStats(GameSession& session, User& user);

    void statsWriteCompleted(uint32_t id) override;
    void statsWriteFailed(uint32_t id) override;
    void blobWriteCompleted(uint32_t) override {}
    void blobWriteFailed(uint32_t) override {}

    void setEventListener(EventListener* listener) { m_eventListener = listener; }
    EventListener* getEventListener() const { return m_eventListener; }
    bool hasWriteFailed() const { return m_writeFailed != 0; }
    uint32_t getRecordCount() const { return m_count; }
    const StatsRecord& getRecord(uint32_t index) const { return m_ring[index % kRingSize]; }
    GameSession* getSession() const { return m_session; }

    // What a written statistics record leaves in the member's ranking entry.
    static constexpr uint32_t kValueWritten = 1;

private:
    // The next record of the ring for the player, its entries and blobs emptied.
    StatsRecord& takeRecord(uint64_t playerId);
    // The written word into the ranking entries of the session's local members.
    static void markWritten(GameSession& session);
    // The listener hears the total experience change of a local member whose total the profile
    // gave (a total that did not come from it would start at 0 and reward levels again).
    void reportExperience(network::MessagingGroup::Member& member);

    GameSession* m_session = nullptr;
    XPCalculator m_xp;
    SkillCalculator m_skill;
    uint8_t m_writeFailed = 0;
    StatsRecord m_ring[kRingSize];
    uint32_t m_head = 0;
    uint32_t m_tail = 0;
    uint32_t m_count = 0;
    EventListener* m_eventListener = nullptr;
};

} // namespace kz::online
