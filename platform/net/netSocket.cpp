/*
 * Opens non-blocking sockets of either kind and moves stream bytes, folding errno into negative
 * results.
 */
#include "platform/net/netSocket.h"

#include "platform/net/netUdp.h"

#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform::net {

int sockOpen(SocketKind kind)
{
    if (kind == SocketKind::Datagram) {
        const int fd = udpOpen(false);
        if (fd < 0)
            return fd;
        // setNonBlocking answers a positive error number, hence the sign change for this
        // function's callers.
        if (const int error = setNonBlocking(fd, true)) {
            udpClose(fd);
            return -error;
        }
        return fd;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    return fd < 0 ? -errno : fd;
}

int sockSend(int fd, const void* data, int length)
{
    if (length < 0)
        return -EINVAL;
    // MSG_NOSIGNAL makes a send to a closed stream fail with EPIPE; without it SIGPIPE could end
    // the process.
    const ssize_t sent = ::send(fd, data, static_cast<size_t>(length), MSG_NOSIGNAL);
    return sent < 0 ? -errno : static_cast<int>(sent);
}

int sockRecv(int fd, void* buffer, int capacity)
{
    if (capacity < 0)
        return -EINVAL;
    const ssize_t got = ::recv(fd, buffer, static_cast<size_t>(capacity), 0);
    return got < 0 ? -errno : static_cast<int>(got);
}

} // namespace platform::net
