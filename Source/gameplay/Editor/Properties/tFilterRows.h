#pragma once

// The rows of the filters' conditions: the generic filter's comparison and its two values, the
// game and player conditions, and the impulse counter's window and wait.
namespace FilterRows {

void registerRows();

} // namespace FilterRows
