#pragma once

#include <cstdint>

namespace gameswf {

// What one entry into script (a host call, a frame's actions, a timer) may use. Going over
// aborts the entry.
struct script_limits {
    int64_t max_actions = 1000000;
    int max_recursion = 256;
    int max_stack = 65536;
    // Elements of one array and bytes of one text a script may make.
    int max_elements = 1 << 20;
    int max_text_bytes = 1 << 24;
};

} // namespace gameswf
