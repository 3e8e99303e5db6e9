#pragma once

#include <cstdint>

// The rows of the curve data source (running, shape, range, duration, start and looping), the
// random data source (manual seed, range and interval) and the game-controller button trigger
// (controller, shared state, diagonals and its three targets).
namespace CurveRandomRows {

void registerRows();

// The millisecond clock from which the manual seed's default is drawn (the engine clock unless
// a test gives another; null restores it).
using MillisecondClock = uint64_t (*)();
void setSeedClock(MillisecondClock clock);

} // namespace CurveRandomRows
