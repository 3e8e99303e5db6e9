#pragma once

#include <cstdint>

namespace kz::online {

// The rows of a finished query, read through accessors by table, row and column. The back end's
// variant keeps its rows in the player-statistics service's result lists instead, and answers
// every accessor here with a constant.
class QueryResultSet {
public:
    virtual ~QueryResultSet() = default;
    virtual bool isEmpty() = 0;
    virtual int32_t getTableCount() = 0;
    virtual int32_t findTable(uint32_t boardId) = 0;
    virtual int32_t getRowCount(uint32_t table) = 0;
    virtual int32_t getColumnCount(uint32_t table) = 0;
    virtual int32_t getTotalRowCount(uint32_t table) = 0;
    virtual uint64_t getPlayerId(uint32_t table, uint32_t row) = 0;
    virtual int32_t getRank(uint32_t table, uint32_t row) = 0;
    virtual int32_t getRankStatus(uint32_t table, uint32_t row) = 0;
    virtual const char* getPlayerName(uint32_t table, uint32_t row) = 0;
    virtual uint64_t getScore(uint32_t table, uint32_t row) = 0;
    virtual int32_t getCurrentTable() = 0;
    virtual int32_t selectTable(uint32_t table) = 0;
    virtual int32_t findColumn(uint32_t table, uint32_t columnId) = 0;
    virtual int32_t getInt(uint32_t table, uint32_t row, uint32_t column) = 0;
    virtual uint64_t getInt64(uint32_t table, uint32_t row, uint32_t column) = 0;
    virtual double getDouble(uint32_t table, uint32_t row, uint32_t column) = 0;
    virtual double getFloat(uint32_t table, uint32_t row, uint32_t column) = 0;
    virtual int32_t getValueType(uint32_t table, uint32_t row, uint32_t column, uint32_t kind) = 0;
};

} // namespace kz::online
