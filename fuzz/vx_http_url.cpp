// HTTP URLs on arbitrary text: whatever a text parses to prints as a text that parses back to the
// same printed form.

#include "ViroriDeze/Bridge/ealmem.h"
#include "ViroriDeze/HTTP/HTTPURL.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool started = [] {
        Vexmar::EalMemInit(Vexmar::EAL_MEM_VERSION);
        return true;
    }();
    (void)started;
    // The parser takes C text: the input up to its first NUL byte.
    const std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
    const Vexmar::HTTPURL first(text.c_str());
    const Vexmar::String printed = first.ToString();
    const Vexmar::HTTPURL second(printed.CStr());
    if (std::strcmp(second.ToString().CStr(), printed.CStr()) != 0)
        std::abort();
    return 0;
}
