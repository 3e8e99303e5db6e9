#pragma once

#include <cstdint>

// The rows every trigger-system node or event has: whether a node sends impulses (its state),
// which objects an event acts on, and whether an event starts over at a checkpoint restart.
namespace EventTargetRows {

// The label of the state row: "EP_TRIGGER_ENABLED" for a group of checkpoints only, else null
// (the id's own text).
const char* stateLabelKey(bool allCheckpoints);
void registerRows();

} // namespace EventTargetRows
