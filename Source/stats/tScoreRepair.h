#pragma once

#include "Source/stats/tStatsRecord.h"
#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzHashMap.h"
#include "kz/online/kzGameSession.h"
#include "kz/online/stats/kzQueryResultListener.h"
#include "kz/online/stats/kzStatsWriter.h"

#include <cstddef>
#include <cstdint>

// Recomputes the active user's two global score totals on the online statistics service and
// writes them back: board 1 sums the user's values over the boards of the main track pack (pack
// 0), board 2 over every listed board. The rules (title-managed "tms/scorerepair.xml") list the
// boards and the repair dates; a user whose profile value "lastRepairRun" is older than the date
// the rules give him (or everybody) is repaired. The boards are read five at a time, the totals
// are written through a one-player session, and the player sees a dialog while it runs and a
// message when it ends. A user whose repair failed is not tried again while the program runs.
//
// The title-storage handler owns one and reads the rules when its package is mounted; the menus'
// "gameEntered" starts a repair through getCurrent.
class ScoreRepair : public kz::online::QueryResultListener,
                    public kz::online::GameSession::EventListener,
                    public kz::online::StatsWriter::Listener {
public:
    static constexpr const char* kRulesPath = "tms/scorerepair.xml";
    static constexpr int kReservedBoards = 100;
    static constexpr int kBatchSize = 5;
    // The total boards and the write kind of their single value.
    static constexpr uint32_t kMainPackTotalBoard = 1;
    static constexpr uint32_t kAllTotalBoard = 2;
    // The query parameters that ask each board's single value.
    static constexpr uint32_t kSingleValueQuery = 50;
    static constexpr uint32_t kSingleValueRows = 1;

    struct Board {
        uint8_t boardId = 0;
        uint8_t mainPack = 0;
    };
    // What the rules file says. Dates are numbers of the form year * 10000 + month * 100 + day.
    struct Rules {
        kz::DynamicArray<Board> boards;
        kz::HashMap<uint64_t, uint32_t> userDates;
        uint32_t allTime = 0;
    };

    ScoreRepair();
    ~ScoreRepair() override;
    ScoreRepair(const ScoreRepair&) = delete;
    ScoreRepair& operator=(const ScoreRepair&) = delete;

    // The repair the menus start; the first one made while it lives, or null.
    static ScoreRepair* getCurrent();

    // The rules of a document's bytes, added to those given; false (nothing added) when the
    // bytes are no XML document with a root element.
    static bool parseRules(const void* data, size_t size, Rules& rules);

    // Reads "tms/scorerepair.xml" through the file system; without it, or without a root
    // element, the rules stay as they were (no rules: no repairs).
    void loadRules();
    // Starts a repair for the active user when one is due; every early end is silent.
    void runScoreRepair();

    // kz::online::QueryResultListener
    void queryCompleted(const kz::online::StatsQuery& query, kz::online::QueryResultSet* results) override;
    void queryFailed(const kz::online::StatsQuery& query) override;
    void queryCancelled(const kz::online::StatsQuery& query) override;
    // kz::online::GameSession::EventListener
    bool onStateMachineEvent(kz::StateMachine& machine, kz::TransitionEvent& event) override;
    void onGameSessionEvent(kz::online::GameSession& session, const kz::online::GameSession::Event& event) override;
    // kz::online::StatsWriter::Listener
    void statsWriteCompleted(uint32_t id) override;
    void statsWriteFailed(uint32_t id) override;
    void blobWriteCompleted(uint32_t) override {}
    void blobWriteFailed(uint32_t) override {}

    const Rules& getRules() const { return m_rules; }
    bool areRulesLoaded() const { return m_rulesLoaded; }
    bool isFailedUser(uint64_t userId) const { return m_failedUsers.contains(userId); }
    bool isRunning() const { return m_running; }
    int32_t getMainPackTotal() const { return m_mainPackTotal; }
    int32_t getAllTotal() const { return m_allTotal; }
    uint32_t getQueryId() const { return m_queryId; }
    uint32_t getWriteHandle() const { return m_writeHandle; }
    kz::online::GameSession* getSession() const { return m_session; }

private:
    void queryNextLBBatch();
    void saveRepairedValue();
    void writeTotals();
    void repairSucceeded();
    void repairFailed();
    // The session back to None (the session's reset with hard set).
    void resetSession();

    Rules m_rules;
    kz::HashMap<uint64_t, uint8_t> m_failedUsers;
    int m_nextBoard = 0;
    // The boards of the batch being read, in query order.
    Board m_batch[kBatchSize];
    int m_batchCount = 0;
    uint32_t m_queryId = 0;
    uint32_t m_writeHandle = 0;
    int32_t m_mainPackTotal = 0;
    int32_t m_allTotal = 0;
    // The totals as the statistics translator reads a written total.
    StatsRecord::TotalBlock m_mainPackBlock;
    StatsRecord::TotalBlock m_allBlock;
    bool m_rulesLoaded = false;
    bool m_running = false;
    uint32_t m_repairDate = 0;
    uint64_t m_repairUser = 0;
    // Made at the first write and kept.
    kz::online::GameSession* m_session = nullptr;
};
