#pragma once

#include "ViroriDeze/Platform/Core/String.h"

namespace hs {

// A friend on a console platform; never produced on this platform, kept so that lists merge and
// filter the same way everywhere.
struct ConsoleFriendInfo {
    Vexmar::String name;
};

} // namespace hs
