#include "Source/tCommandLine.h"

#include <cstring>

namespace CommandLine {

bool hasOfflineModeOption(int argc, const char* const* argv)
{
    if (argv == nullptr)
        return false;
    for (int i = 0; i < argc; ++i)
        if (argv[i] != nullptr && std::strcmp(argv[i], kOfflineModeOption) == 0)
            return true;
    return false;
}

} // namespace CommandLine
