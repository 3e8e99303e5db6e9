#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kz {

// (t, b, c, d): time since the start, start value, change, duration; single precision throughout.
using EasingFunction = float (*)(float t, float b, float c, float d);

// The menus' easing equations by name: one process-wide table, filled once, in a fixed order, the
// first time a menu player is made, and only read afterwards. Names are exact: letter case counts.
class Easing {
public:
    // Fills the table with the 36 equations when it is empty; later calls change nothing.
    static void registerAll();
    // The equation of that name, else "easeNone".
    static EasingFunction find(std::string_view name);
    // The table in registration order.
    static const std::vector<std::pair<std::string, EasingFunction>>& entries();

    static float easeNone(float t, float b, float c, float d);
};

} // namespace kz
