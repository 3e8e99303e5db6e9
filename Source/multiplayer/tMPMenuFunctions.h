#pragma once

#include "Source/UserInterface/tMenuFunctionTables.h"
#include "kz/base/kzString.h"

#include <cstdint>

// The multiplayer menus' natives in the order they are registered. The requests that change the
// race flow are queued for the main thread (DOMPMenuRequest on row 0); the queries answer at once
// from the session and the menu data's published copy.
extern const MenuNativeBinding kMPMenuNatives[];
extern const uint32_t kMPMenuNativeCount;

namespace mpmenufunctions {

// The controllers of the same-screen menus.
constexpr int32_t kControllerCount = 4;

// "getLiveStatistics": round trip, packet loss and NAT type, at most 255 characters.
kz::String liveStatisticsText(int32_t roundTripMs, float packetLoss, uint32_t natType);

} // namespace mpmenufunctions
