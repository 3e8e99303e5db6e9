#pragma once

#include "kz/swf/fn_call.h"

#include <string_view>

namespace gameswf {

enum builtin_kind {
    BUILTIN_OBJECT = 0, // plain objects and functions, before their own members
    BUILTIN_CLIP = 1,   // clips, after their own members
    BUILTIN_NUMBER = 2,
    BUILTIN_BOOLEAN = 3,
    BUILTIN_STRING = 4,
    BUILTIN_KIND_COUNT = 5,
};

// The builtin method tables by kind of value. They are created when the first player is
// constructed (filled with the kit's methods and then by every installer), and freed with the
// last player. Names ignore case.
class builtin_tables {
public:
    using installer = void (*)();
    // Called once per creation of the tables, in registration order; an installer registered
    // twice runs once.
    static void register_installer(installer fn);
    // Only from an installer (or the kit's own set-up): elsewhere refused with a log line.
    static void add(builtin_kind kind, std::string_view name, as_c_function_ptr function);
    static as_c_function_ptr find(builtin_kind kind, std::string_view name);
    // Whether the tables exist (some player is alive).
    static bool alive();

private:
    friend class player;
    static void acquire();
    static void release();
};

} // namespace gameswf
