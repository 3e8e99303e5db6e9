#pragma once

// The small menu value records the editor's settings pages are built from: a numeric range, a
// choice among named items and an RGB colour, each made on the main menu host's player.

#include "kz/base/kzString.h"

#include <cstdint>
#include <vector>

namespace gameswf {
class as_value;
}

// {"value" clamped into min..max, "min", "max", "step", "unit", "looping" 1 or 0}.
gameswf::as_value makeMenuRange(int32_t value, int32_t min, int32_t max, int32_t step, int32_t unit, bool looping);

// One choice of a list: its key and its display text (already localised).
struct MenuOptionEntry {
    int32_t key = 0;
    kz::String text;
};
// {"items": [{"id": the key in decimal, "name": the text}, ...], "selectedItem": the index of the
// last entry whose key is selectedKey (0 when none is), "custom", "looping"}.
gameswf::as_value makeMenuOptionList(const std::vector<MenuOptionEntry>& entries, int32_t selectedKey, bool looping,
                                     bool custom);
// [red, green, blue] as numbers.
gameswf::as_value makeMenuColor(const uint8_t rgb[3]);
// The key of the selected item of a list as the menus send it back; false (the key untouched)
// when "selectedItem" names no item of "items".
bool getSelectedOptionId(const gameswf::as_value& list, int32_t& key);
// The "value" member of a range as the menus send it back, truncated towards zero; 0 without one.
int32_t getMenuRangeValue(const gameswf::as_value& range);
