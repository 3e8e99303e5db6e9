#pragma once

#include "kz/online/stats/kzStatsWriteProperties.h"

#include "Galdermoot/Services/PlayerStats/src/Common/PlayerStatsProtocolDDL.h"

#include <list>

namespace kz::online {

// The updates a WriteStats call sends, as the back end's records. Owned by the player-statistics
// service, which reuses it for every write.
class GMVStatsWriteProperties : public StatsWriteProperties {
public:
    void reset() override;
    void setLeaderboardId(uint32_t board) override;
    void setData(uint32_t column, double value) override;
    void setData(uint32_t column, float value) override;
    void setData(uint32_t column, int64_t value) override;
    void setData(uint32_t column, int32_t value) override;

    const std::list<Vexmar::PlayerStatUpdate>& getUpdates() const { return m_updates; }

private:
    // Appends to the update added last; nothing before the first board.
    void append(uint32_t column, const Vexmar::Variant& value);

    std::list<Vexmar::PlayerStatUpdate> m_updates;
};

} // namespace kz::online
