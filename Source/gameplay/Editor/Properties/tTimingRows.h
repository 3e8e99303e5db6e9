#pragma once

// The rows of the timing nodes: the interval trigger (start, interval, restarts and a limited
// number of impulses), the player-state trigger's type and the impulse-delay filter.
namespace TimingRows {

void registerRows();

} // namespace TimingRows
