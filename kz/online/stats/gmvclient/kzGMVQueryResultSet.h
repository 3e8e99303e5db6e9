/*
 * Satisfies the result-set interface with fixed answers, whatever table, row or column is asked
 * for. A caller that walks it by its counts visits nothing, since the table, row and column counts
 * are 0.
 */
#pragma once

#include "kz/online/stats/kzQueryResultSet.h"

namespace kz::online {

// The back end's result set: its rows stay in the player-statistics service's result lists, which
// listeners read; every accessor here answers a constant.
class GMVQueryResultSet : public QueryResultSet {
public:
    bool isEmpty() override { return true; }
    int32_t getTableCount() override { return 0; }
    // Reports a miss with -1, whereas findColumn answers 0, which must not be read as a column
    // found.
    int32_t findTable(uint32_t) override { return -1; }
    int32_t getRowCount(uint32_t) override { return 0; }
    int32_t getColumnCount(uint32_t) override { return 0; }
    int32_t getTotalRowCount(uint32_t) override { return 0; }
    uint64_t getPlayerId(uint32_t, uint32_t) override { return 0; }
    int32_t getRank(uint32_t, uint32_t) override { return 0; }
    int32_t getRankStatus(uint32_t, uint32_t) override { return 0; }
    // The text NULL, not a null pointer, so the result can be printed or compared as a string.
    const char* getPlayerName(uint32_t, uint32_t) override { return "NULL"; }
    uint64_t getScore(uint32_t, uint32_t) override { return 0; }
    int32_t getCurrentTable() override { return 0; }
    int32_t selectTable(uint32_t) override { return 0; }
    int32_t findColumn(uint32_t, uint32_t) override { return 0; }
    int32_t getInt(uint32_t, uint32_t, uint32_t) override { return 0; }
    uint64_t getInt64(uint32_t, uint32_t, uint32_t) override { return 0; }
    double getDouble(uint32_t, uint32_t, uint32_t) override { return 0.0; }
    double getFloat(uint32_t, uint32_t, uint32_t) override { return 0.0; }
    int32_t getValueType(uint32_t, uint32_t, uint32_t, uint32_t) override { return 0; }
};

} // namespace kz::online
