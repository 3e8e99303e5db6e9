#pragma once

#include <cstdint>

// IPv4 sockets for the online SDK's socket layer. Addresses and ports are in host byte order.
// Calls that can fail answer a negative error number (-errno) and leave errno untouched for the
// caller; the setters answer 0 or the positive error number.
namespace platform::net {

enum class SocketKind {
    Datagram,
    Stream,
};

// A new non-blocking, close-on-exec descriptor, or -errno.
int sockOpen(SocketKind kind);
// 0 or the error number.
int sockClose(int fd);

enum class SocketOption {
    SendBuffer,
    ReceiveBuffer,
    Broadcast,
    MulticastInterface,
};
int sockSetOption(int fd, SocketOption option, uint32_t value);

// 0 or the error number. Port 0 lets the system choose.
int sockBind(int fd, uint32_t address, uint16_t port);
int sockLocalAddress(int fd, uint32_t& address, uint16_t& port);
int sockConnect(int fd, uint32_t address, uint16_t port);

// Bytes sent or -errno.
int sockSendTo(int fd, const void* data, int length, uint32_t address, uint16_t port);
int sockSend(int fd, const void* data, int length);

struct Received {
    int length;       // bytes placed in the buffer
    bool truncated;   // the datagram was longer than the buffer
    uint32_t address; // the sender
    uint16_t port;
};
// Never waits. 0 with what arrived, or -errno.
int sockRecvFrom(int fd, void* buffer, int capacity, Received& received);
// Bytes received (0 when a stream's peer closed) or -errno.
int sockRecv(int fd, void* buffer, int capacity);

// The error numbers the socket layer tells apart.
bool isWouldBlock(int error);
bool isInProgress(int error);
int messageTooLongError();

} // namespace platform::net
