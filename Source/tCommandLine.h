#pragma once

// The one option the game reads from its command line.
namespace CommandLine {

inline constexpr const char* kOfflineModeOption = "-velby_offline_mode";

// Whether any argument, the program path included, is exactly the offline-mode option (whole
// text, letter case included). Null or empty argument lists answer false.
bool hasOfflineModeOption(int argc, const char* const* argv);

} // namespace CommandLine
