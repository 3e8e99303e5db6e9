#pragma once

#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzString.h"

#include <cstdint>

// One editor action's help-bar entry: its label, localised once when the table is built, and
// the game controls that trigger it, in the order the help bar shows them. With keyboard and mouse
// the bar names the keys and the mouse's gestures instead (a click, a drag, Ctrl+Z), which are no
// single control: `keys` holds them, localised, and is empty where only a pad reaches the action;
// `keysLabel` replaces the label there where the keys do something else than the pad's controls.
struct ButtonInfo {
    kz::DynamicArray<int32_t> controls{2};
    kz::String label;
    kz::String keys;
    kz::String keysLabel;
};
