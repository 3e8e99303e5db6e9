#include "platform/os/osOpenAddress.h"

#include <cerrno>
#include <string>
#include <strings.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform::os {

namespace {

constexpr const char* kOpener = "xdg-open";

bool startsWithScheme(const std::string& address, const char* scheme)
{
    const size_t length = std::char_traits<char>::length(scheme);
    return address.size() > length && strncasecmp(address.c_str(), scheme, length) == 0;
}

} // namespace

bool isOpenableAddress(const std::string& address)
{
    if (!startsWithScheme(address, "http://") && !startsWithScheme(address, "https://"))
        return false;
    for (const char c : address)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return false;
    return true;
}

bool openAddress(const std::string& address)
{
    if (!isOpenableAddress(address))
        return false;
    // The argument list is made before the fork: the children only fork, exec and exit.
    char* const arguments[] = {const_cast<char*>(kOpener), const_cast<char*>(address.c_str()), nullptr};
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        // The middle process leaves at once, so the opener is nobody's child here and the caller
        // waits for nothing but this exit.
        const pid_t opener = fork();
        if (opener == 0) {
            execvp(kOpener, arguments);
            _exit(127);
        }
        _exit(opener < 0 ? 1 : 0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace platform::os
