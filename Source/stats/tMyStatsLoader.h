#pragma once

#include "Source/stats/tDataTranslator.h"
#include "kz/online/stats/kzQueryResultListener.h"

#include <cstdint>

class StatsHandler;

// Loads the overall statistics of the player and the friends for the statistics cards of the
// menus: one query of the overall leaderboard, whose rows the translator fills into the handler's
// statistics rows; the player's row always shows the live profile.
class MyStatsLoader : public kz::online::QueryResultListener {
public:
    static constexpr uint32_t kMaxRows = 100;
    // The query type of the comparison.
    static constexpr uint32_t kQueryType = 2;
    // The results the handler hears.
    enum Result : int32_t { ResultLoaded = 0, ResultFailed = 2, ResultCancelled = 3 };

    explicit MyStatsLoader(StatsHandler* handler);
    ~MyStatsLoader() override;
    MyStatsLoader(const MyStatsLoader&) = delete;
    MyStatsLoader& operator=(const MyStatsLoader&) = delete;

    void load();
    void queryCompleted(const kz::online::StatsQuery& query, kz::online::QueryResultSet* results) override;
    void queryFailed(const kz::online::StatsQuery& query) override;
    void queryCancelled(const kz::online::StatsQuery& query) override;
    void cancel();

    bool isLoaded() const { return m_loaded; }
    uint32_t getQueryHandle() const { return m_queryHandle; }
    DataTranslator& getTranslator() { return m_translator; }

private:
    // The list holds the player's own row alone, with the live profile statistics.
    void ownRowAlone();
    void finish(int32_t result);

    DataTranslator m_translator;
    StatsHandler* m_handler;
    bool m_loaded = false;
    uint32_t m_queryHandle = 0;
};
