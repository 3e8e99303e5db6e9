#pragma once

#include <string>

// What the game reads from its command line: the offline-mode option, "--help", and nothing else.
namespace CommandLine {

inline constexpr const char* kOfflineModeOption = "-velby_offline_mode";

// Whether any argument, the program path included, is exactly the offline-mode option (whole
// text, letter case included). Null or empty argument lists answer false.
bool hasOfflineModeOption(int argc, const char* const* argv);

enum class Request {
    Run,    // start the game
    Help,   // print the usage text, exit 0
    Refuse, // an unknown "--" option: one line on standard error, exit 2
};

struct Reading {
    Request m_request = Request::Run;
    bool m_offlineMode = false;
    // Refuse: the line that says why, ending in a line feed.
    std::string m_refusal;
    // Run: the arguments after the program path that the game does not use, each in single
    // quotes and separated by spaces ("'-Velby_offline_mode' 'x'"); empty when there are none.
    // Arguments with one dash stay ignored rather than refused, so that a near miss of the
    // offline-mode option (another letter case, a value after it) starts the game online.
    std::string m_ignored;
};

// "--help" or "-h" anywhere asks for the usage text; otherwise the first argument that starts
// with "--" is refused.
Reading read(int argc, const char* const* argv);

// The usage text: the options and the environment variables the game reads.
const char* usage();

} // namespace CommandLine
