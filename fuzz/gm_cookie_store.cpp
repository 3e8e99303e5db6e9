// The cookie file's reader: any text gives the lines it can read, and writing them back and
// reading again gives the same cookies (nothing read may break the file it is written to).
// Seed it with a line "http://a.test/\tvisitor_id\tv-1\tMon,01-Jan-2080 00:00:00 GMT\n".

#include "platform/inet/inetCookies.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto entries = platform::inet::parseCookieFile(text);
    const std::string written = platform::inet::formatCookieFile(entries);
    const auto again = platform::inet::parseCookieFile(written);
    if (again.size() != entries.size())
        std::abort();
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (again[i].url != entries[i].url || again[i].name != entries[i].name ||
            again[i].value != entries[i].value || again[i].expiry != entries[i].expiry)
            std::abort();
    return 0;
}
