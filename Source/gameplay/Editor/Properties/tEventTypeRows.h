#pragma once

// The types of the switching events (visibility, physics, state, light), the player-state event
// (its type, index and reset) and the light event's colour change.
namespace EventTypeRows {

void registerRows();

} // namespace EventTypeRows
