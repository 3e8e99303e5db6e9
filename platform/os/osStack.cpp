/*
 * Captures raw return addresses with backtrace and, as a separate step, turns one address into
 * text through dladdr; the two functions share no state.
 */
#include "platform/os/osStack.h"

#include <cstdio>
#include <cstring>

#include <dlfcn.h>
#include <execinfo.h>

namespace platform::os {

int captureCallStack(void** frames, int capacity, int skip)
{
    if (frames == nullptr || capacity <= 0 || skip < 0)
        return 0;
    constexpr int kMost = 128;
    void* all[kMost];
    // The extra one is this function's own frame: capacity 16 and skip 2 ask for 19. The cap of
    // 128 counts skipped frames too, so skip 100 leaves at most 27.
    const int wanted = capacity + skip + 1 < kMost ? capacity + skip + 1 : kMost;
    const int got = backtrace(all, wanted);
    int written = 0;
    for (int i = skip + 1; i < got && written < capacity; ++i)
        frames[written++] = all[i];
    return written;
}

std::string describeCodeAddress(const void* address)
{
    char text[512];
    Dl_info info;
    std::memset(&info, 0, sizeof(info));
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) {
        std::snprintf(text, sizeof(text), "%p", address);
        return text;
    }
    const char* module = std::strrchr(info.dli_fname, '/');
    module = module != nullptr ? module + 1 : info.dli_fname;
    if (info.dli_sname != nullptr) {
        const auto offset = static_cast<const char*>(address) - static_cast<const char*>(info.dli_saddr);
        std::snprintf(text, sizeof(text), "%s!%s+0x%tx", module, info.dli_sname, offset);
    } else {
        // Without a symbol the offset counts from the module's load base, so it stays the same
        // wherever the module is loaded.
        const auto offset = static_cast<const char*>(address) - static_cast<const char*>(info.dli_fbase);
        std::snprintf(text, sizeof(text), "%s!0x%tx", module, offset);
    }
    return text;
}

} // namespace platform::os
