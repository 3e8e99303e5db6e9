#pragma once

// A folder of a fuzz target's own under /tmp, made once when the target starts; the run stops when
// it cannot be made. Targets whose readers open files by name write their inputs there.

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzzfolder {

// "/tmp/zv_fuzz_<stem>_XXXXXX", made with its letters filled in.
inline std::filesystem::path makeFolder(const char* stem)
{
    std::string pattern = std::string("/tmp/zv_fuzz_") + stem + "_XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        std::abort();
    return std::filesystem::path(pattern);
}

} // namespace fuzzfolder
