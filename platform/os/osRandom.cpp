/*
 * Fills a buffer by calling getrandom until no bytes are missing.
 */
#include "platform/os/osRandom.h"

#include <cerrno>
#include <sys/random.h>

namespace platform::os {

bool fillRandom(void* buffer, std::size_t length)
{
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < length) {
        const ssize_t got = getrandom(bytes + done, length - done, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // getrandom may deliver fewer bytes than asked, so the next call continues behind them.
        done += static_cast<std::size_t>(got);
    }
    return true;
}

} // namespace platform::os
