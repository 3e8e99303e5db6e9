#pragma once

// The four outputs of area and hit triggers, their disable-after-hit, reset-in-checkpoint and
// tolerance options, the checkpoint trigger's impulse at a restart, and a checkpoint's custom
// spawn points: one respawn marker 5 units above the checkpoint on each driving line.
namespace TriggerOutputRows {

// How far above a line's point a new respawn marker stands.
constexpr float kSpawnMarkerHeight = 5.0f;

void registerRows();

} // namespace TriggerOutputRows
