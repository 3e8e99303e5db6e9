#pragma once

#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzString.h"

#include <cstdint>

// One editor action's help-bar entry: its label, localised once when the table is built, and
// the game controls that trigger it, in the order the help bar shows them.
struct ButtonInfo {
    kz::DynamicArray<int32_t> controls{2};
    kz::String label;
};
