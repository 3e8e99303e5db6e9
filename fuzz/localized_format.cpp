// Localised format texts with values: the first input byte gives the number of values (bits 0-1)
// and their kinds (two bits each from bit 2: signed 32-bit, unsigned 32-bit, signed or unsigned
// 64-bit by the top bit of its bytes, double), each value then takes 8 bytes, and the rest is the
// text. A text is either refused, leaving the output alone, or formatted the same every time; a
// text without '%' fits only no values and stays as it is.

#include "kz/base/kzString.h"
#include "kz/localization/kzLocalizedFormat.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using kz::localization::FormatArgument;

namespace {

FormatArgument makeArgument(unsigned kind, const std::uint8_t* bytes)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, bytes, sizeof bits);
    switch (kind) {
    case 0:
        return FormatArgument(static_cast<std::int32_t>(bits));
    case 1:
        return FormatArgument(static_cast<std::uint32_t>(bits));
    case 2:
        if (bits >> 63)
            return FormatArgument(bits);
        return FormatArgument(static_cast<std::int64_t>(bits));
    default: {
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        return FormatArgument(value);
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const unsigned count = data[0] & 3;
    if (size < 1 + count * 8)
        return 0;
    std::vector<FormatArgument> args;
    for (unsigned i = 0; i < count; ++i)
        args.push_back(makeArgument((data[0] >> (2 + 2 * i)) & 3, data + 1 + i * 8));
    const std::size_t start = 1 + count * 8;
    const std::string text(reinterpret_cast<const char*>(data + start), size - start);

    kz::String out("unchanged");
    const bool fits = kz::localization::formatChecked(out, text.c_str(), args.data(), args.size());
    if (!fits) {
        if (std::strcmp(out.getData(), "unchanged") != 0)
            std::abort();
        return 0;
    }
    kz::String again;
    if (!kz::localization::formatChecked(again, text.c_str(), args.data(), args.size()) || !(again == out))
        std::abort();
    if (std::strchr(text.c_str(), '%') == nullptr && (count != 0 || std::strcmp(out.getData(), text.c_str()) != 0))
        std::abort();
    return 0;
}
