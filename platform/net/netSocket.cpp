#include "platform/net/netSocket.h"

#include "platform/net/netSockaddr.h"
#include "platform/net/netUdp.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform::net {

namespace {

int lastError() { return -errno; }

} // namespace

int sockOpen(SocketKind kind)
{
    const bool datagram = kind == SocketKind::Datagram;
    const int fd = ::socket(AF_INET, (datagram ? SOCK_DGRAM : SOCK_STREAM) | SOCK_NONBLOCK | SOCK_CLOEXEC,
                            datagram ? IPPROTO_UDP : IPPROTO_TCP);
    return fd < 0 ? lastError() : fd;
}

int sockClose(int fd) { return ::close(fd) == 0 ? 0 : errno; }

int sockSetOption(int fd, SocketOption option, uint32_t value)
{
    int level = SOL_SOCKET;
    int name = SO_SNDBUF;
    switch (option) {
    case SocketOption::SendBuffer: name = SO_SNDBUF; break;
    case SocketOption::ReceiveBuffer: name = SO_RCVBUF; break;
    case SocketOption::Broadcast: name = SO_BROADCAST; break;
    case SocketOption::MulticastInterface: {
        in_addr interfaceAddress{};
        interfaceAddress.s_addr = htonl(value);
        return ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &interfaceAddress, sizeof interfaceAddress) == 0 ? 0
                                                                                                             : errno;
    }
    }
    const int v = static_cast<int>(value);
    return ::setsockopt(fd, level, name, &v, sizeof v) == 0 ? 0 : errno;
}

int sockBind(int fd, uint32_t address, uint16_t port)
{
    const sockaddr_in sa = toSockaddr(address, port);
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0 ? 0 : errno;
}

int sockLocalAddress(int fd, uint32_t& address, uint16_t& port)
{
    return localAddress(fd, address, port);
}

int sockConnect(int fd, uint32_t address, uint16_t port)
{
    const sockaddr_in sa = toSockaddr(address, port);
    return ::connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0 ? 0 : errno;
}

int sockSendTo(int fd, const void* data, int length, uint32_t address, uint16_t port)
{
    const sockaddr_in sa = toSockaddr(address, port);
    const ssize_t sent = ::sendto(fd, data, static_cast<size_t>(length), MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    return sent < 0 ? lastError() : static_cast<int>(sent);
}

int sockSend(int fd, const void* data, int length)
{
    const ssize_t sent = ::send(fd, data, static_cast<size_t>(length), MSG_NOSIGNAL);
    return sent < 0 ? lastError() : static_cast<int>(sent);
}

int sockRecvFrom(int fd, void* buffer, int capacity, Received& received)
{
    sockaddr_in sa{};
    iovec part{buffer, static_cast<size_t>(capacity)};
    msghdr message{};
    message.msg_name = &sa;
    message.msg_namelen = sizeof sa;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    const ssize_t got = ::recvmsg(fd, &message, 0);
    if (got < 0)
        return lastError();
    received.truncated = (message.msg_flags & MSG_TRUNC) != 0;
    received.length = received.truncated ? capacity : static_cast<int>(got);
    received.address = ntohl(sa.sin_addr.s_addr);
    received.port = ntohs(sa.sin_port);
    return 0;
}

int sockRecv(int fd, void* buffer, int capacity)
{
    const ssize_t got = ::recv(fd, buffer, static_cast<size_t>(capacity), 0);
    return got < 0 ? lastError() : static_cast<int>(got);
}

bool isWouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }
bool isInProgress(int error) { return error == EINPROGRESS; }
int messageTooLongError() { return EMSGSIZE; }

} // namespace platform::net
