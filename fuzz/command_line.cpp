// The game's command line on arbitrary bytes: the input split at NUL bytes into the arguments (the
// first one the program path). The offline-mode option is found exactly when one argument is the
// option's whole text.

#include "Source/tCommandLine.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<std::string> arguments(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            arguments.emplace_back();
        else
            arguments.back() += static_cast<char>(data[i]);
    }
    std::vector<const char*> argv;
    bool expected = false;
    for (const std::string& argument : arguments) {
        argv.push_back(argument.c_str());
        expected = expected || argument == CommandLine::kOfflineModeOption;
    }
    argv.push_back(nullptr);
    if (CommandLine::hasOfflineModeOption(static_cast<int>(arguments.size()), argv.data()) != expected)
        std::abort();
    if (CommandLine::hasOfflineModeOption(0, argv.data()) || CommandLine::hasOfflineModeOption(1, nullptr))
        std::abort();
    return 0;
}
