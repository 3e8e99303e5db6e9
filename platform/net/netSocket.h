#pragma once

#include <cstdint>

// What the online SDK's socket layer needs beside the UDP calls of netUdp.h, which serve its
// datagram sockets (so the send hook and the traffic counts see them): non-blocking descriptors
// of either kind, and the byte-stream send and receive. Calls that can fail answer -errno.
namespace platform::net {

enum class SocketKind {
    Datagram,
    Stream,
};

// A new non-blocking, close-on-exec descriptor, or -errno. Closed with udpClose.
int sockOpen(SocketKind kind);

// A connected stream's bytes: the count sent or received (0 when the peer closed), or -errno.
int sockSend(int fd, const void* data, int length);
int sockRecv(int fd, void* buffer, int capacity);

} // namespace platform::net
