#pragma once

#include <cstdint>

namespace kz::online {

// The statistics a write sends, filled by the game's mapping: leaderboards, each with its
// columns' values.
class StatsWriteProperties {
public:
    virtual ~StatsWriteProperties() = default;
    virtual void reset() = 0;
    // An update for the board, unless the list holds one for it already.
    virtual void setLeaderboardId(uint32_t board) = 0;
    // Each value goes to the update added last; a NaN or infinite value is sent as 0.
    virtual void setData(uint32_t column, double value) = 0;
    virtual void setData(uint32_t column, float value) = 0;
    virtual void setData(uint32_t column, int64_t value) = 0;
    virtual void setData(uint32_t column, int32_t value) = 0;
};

} // namespace kz::online
