#pragma once

#include "kz/swf/fn_call.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace gameswf {

// The process-wide table of natives that every clip answers as its methods and every unqualified
// call finds last. Names ignore case; the table outlives players. Writers copy the table and swap
// it in, readers take a snapshot, so registering never waits for a movie that is running.
class native_table {
public:
    using map = std::map<std::string, as_c_function_ptr, std::less<>>;

    // Re-adding a name with the same function changes nothing; another function replaces it.
    static void add(std::string_view name, as_c_function_ptr function);
    static void remove(std::string_view name);
    static std::shared_ptr<const map> snapshot();
    static as_c_function_ptr find(std::string_view name);
    // Whether the table was copied by the last add (for tests of the no-change rule).
    static unsigned long long version();
};

} // namespace gameswf
