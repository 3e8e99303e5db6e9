#pragma once

// Shared by the library and the launcher client of the stand-in; not for their users.

#include <string>

namespace platform::velby::detail {

// Adds the call to the recorded calls when recording.
void recordCall(const std::string& call);
// Hands the line to the log sink, when one is set.
void log(int level, const std::string& line);

} // namespace platform::velby::detail
