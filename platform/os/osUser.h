#pragma once

#include <string>

namespace platform::os {

// The name of the user the process runs for: $USER, else $LOGNAME, else the account name of the
// real user id; empty when none of them gives a name.
std::string getUserName();

} // namespace platform::os
