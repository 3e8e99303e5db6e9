#pragma once

#include "kz/base/kzString.h"

#include <cstdint>

// One world the menus offer: the two built-in worlds, then those of the installed packs.
struct WorldInfo {
    uint16_t world = 0;
    // 1 only for the second built-in world.
    uint16_t flag = 0;
    kz::String name;
};
