#pragma once

#include "Source/stats/tDataTranslator.h"
#include "kz/online/stats/kzQueryResultListener.h"

#include <cstdint>

class StatsHandler;

// Loads the player's stored record of the running track with the friends' leaderboard rows for
// the statistics handler: one query with the statistics query engine, whose result the translator
// turns into the handler's loaded record, its two totals and the friend rows.
class GameStatsLoader : public kz::online::QueryResultListener {
public:
    static constexpr uint32_t kMaxRows = 100;
    // The query's boards after the track's: the two totals.
    static constexpr uint32_t kTotalBoards[2] = {1, 2};

    explicit GameStatsLoader(StatsHandler* handler);
    ~GameStatsLoader() override;
    GameStatsLoader(const GameStatsLoader&) = delete;
    GameStatsLoader& operator=(const GameStatsLoader&) = delete;

    // Queues the query of the running track's leaderboard; without a leaderboard or an online
    // profile the handler hears a failed load at once.
    void load();
    void queryCompleted(const kz::online::StatsQuery& query, kz::online::QueryResultSet* results) override;
    void queryFailed(const kz::online::StatsQuery& query) override;
    void queryCancelled(const kz::online::StatsQuery& query) override;
    void cancel();
    // The handler's reset of the loaded data.
    void reset();

    bool isLoaded() const { return m_loaded; }
    bool isBusy() const { return m_busy; }
    uint32_t getQueryHandle() const { return m_queryHandle; }
    DataTranslator& getTranslator() { return m_translator; }

private:
    void finish(bool ok);

    DataTranslator m_translator;
    StatsHandler* m_handler;
    bool m_loaded = false;
    bool m_busy = false;
    uint32_t m_queryHandle = 0;
};
