/*
 * Turns a table of wanted operations into one poll call and writes the outcome back into the same
 * entries. The wake calls wrap an eventfd counter: put its descriptor in the table with wantRead,
 * and a signal from another thread ends the wait.
 */
#include "platform/net/netReady.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace platform::net {

int waitReady(ReadyEntry* entries, int count, int timeoutMs)
{
    std::vector<pollfd> fds(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        entries[i].readable = entries[i].writable = false;
        fds[i].fd = entries[i].fd;
        fds[i].events = static_cast<short>((entries[i].wantRead ? POLLIN : 0) | (entries[i].wantWrite ? POLLOUT : 0));
    }
    const int ready = ::poll(fds.data(), static_cast<nfds_t>(count), timeoutMs < 0 ? -1 : timeoutMs);
    if (ready < 0)
        return errno == EINTR ? 0 : -errno;
    // An error or hang-up makes the wanted operation finish at once with its error.
    for (int i = 0; i < count; ++i) {
        const short got = fds[i].revents;
        const bool failure = (got & (POLLERR | POLLHUP | POLLNVAL)) != 0;
        // A hang-up on an entry that wants only reading sets readable and leaves writable false,
        // so the caller's next read meets the error.
        entries[i].readable = entries[i].wantRead && ((got & POLLIN) != 0 || failure);
        entries[i].writable = entries[i].wantWrite && ((got & POLLOUT) != 0 || failure);
    }
    return ready;
}

int wakeOpen()
{
    const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return fd < 0 ? -errno : fd;
}

void wakeSignal(int fd)
{
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(fd, &one, sizeof one);
}

void wakeDrain(int fd)
{
    // One read takes the whole counter and resets it, so three signals need one drain.
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = ::read(fd, &count, sizeof count);
}

void wakeClose(int fd) { ::close(fd); }

} // namespace platform::net
