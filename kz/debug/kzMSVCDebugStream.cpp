/*
 * Sends debug text to the process's standard error and rejects formatted output.
 */
#include "kz/debug/kzMSVCDebugStream.h"

#include <cstdio>
#include <cstring>

namespace kz {

int MSVCDebugStream::write(const void* data, int count)
{
    if (data == nullptr || count <= 0)
        return 0;
    const char* text = static_cast<const char*>(data);
    const void* end = std::memchr(text, 0, static_cast<size_t>(count));
    const size_t length = end != nullptr ? static_cast<size_t>(static_cast<const char*>(end) - text)
                                         : static_cast<size_t>(count);
    std::fwrite(text, 1, length, stderr);
    // The full count is returned even when a terminator ended the text early: "ab\0cd" with count
    // 5 writes 2 bytes.
    return count;
}

int MSVCDebugStream::vprintf(const char*, va_list)
{
    return -1;
}

} // namespace kz
