/*
 * Forwards raw bytes and formatted text to C stdout, sharing its buffer and call order.
 */
#include "kz/base/kzStandardOutputStream.h"

#include <cstdio>

namespace kz {

void StandardOutputStream::flush() { std::fflush(stdout); }

int StandardOutputStream::write(const void* data, int count)
{
    if (data == nullptr || count <= 0)
        return 0;
    // Item size 1 makes the result a byte count, short on error.
    return static_cast<int>(std::fwrite(data, 1, static_cast<size_t>(count), stdout));
}

int StandardOutputStream::vprintf(const char* format, va_list args)
{
    if (format == nullptr)
        return 0;
    // Negative on an output error; args must not be read again afterwards.
    return std::vprintf(format, args);
}

} // namespace kz
