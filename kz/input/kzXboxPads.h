#pragma once

// Runs on evdev game pads (platform/pad); named after the interface it stands in for.

#include "platform/pad/padState.h"

#include <cstdint>

// What the game-pad provider last learnt of each pad, for code outside the provider (vibration,
// the options menu): whether the pad is connected and its last state. Also the flag that makes
// the next poll look at every pad, not only the connected ones.
namespace kz::event {

constexpr uint32_t kXboxPadCount = platform::pad::kMaxPads;

// Whether the pad (0 to 3) was connected at the provider's last poll; false for other indexes.
// Safe from any thread.
bool isXboxPadConnected(uint32_t pad);
void setXboxPadConnected(uint32_t pad, bool connected);

// The pad's state as last read; all zero before the first successful read.
platform::pad::PadState getXboxPadState(uint32_t pad);
void setXboxPadState(uint32_t pad, const platform::pad::PadState& state);

// Set when the game window gains the focus or an input device comes or goes; cleared by the
// game-pad provider after each poll.
void setPollAllXboxPads(bool pollAll);
bool getPollAllXboxPads();

// Back to the start state: nothing connected, no states, the poll-all flag clear.
void resetXboxPads();

} // namespace kz::event
