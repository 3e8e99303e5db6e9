#pragma once

// The fire event (what it does to the player's bike and rider, and the amount it sets), the
// effect event's type, and the on/off switch of effect objects.
namespace FireEffectRows {

void registerRows();

} // namespace FireEffectRows
