#pragma once

#include <cstdint>

// UDP datagram sockets over IPv4. Addresses and ports are in host byte order; every call that
// can fail returns a negative error number (-errno) or, for the plain setters, the error number.
// This layer is the only one that includes the system's socket headers.
namespace platform::net {

// The error numbers the callers tell apart.
extern const int kErrWouldBlock;
extern const int kErrConnectionRefused;
extern const int kErrMessageSize;
extern const int kErrAddressNotAvailable;
extern const int kErrHostUnreachable;
extern const int kErrNetworkUnreachable;
extern const int kErrInProgress;
extern const int kErrAddressInUse;

// True when a failed send concerns its destination alone (no route to it, a refused or malformed
// address, a datagram too large for the way there, a peer that went away): the descriptor can still
// reach other destinations. Error numbers as this layer returns them, with or without the sign.
bool concernsDestination(int error);

constexpr uint32_t kLoopback = 0x7F000001u;
constexpr uint32_t kAnyAddress = 0;

enum class Option {
    SendBuffer,
    ReceiveBuffer,
    Broadcast,
};

// A new UDP descriptor, or -errno. reuseAddress sets the address-reuse option before binding.
int udpOpen(bool reuseAddress);
// Closes a descriptor this layer opened and forgets its bound port. False when it was not open.
bool udpClose(int fd);
// Forgets the descriptor's port and peer without closing it (for a descriptor another layer
// closes).
void udpForget(int fd);
// Forgets the descriptor and lets go of its address at once, while its number stays open on a new
// unbound socket until the layer that watches it closes it: a socket made after this binds the
// address even when the old number is closed later. 0 or the error number (the address then
// stays held until the close).
int udpReleaseAddress(int fd);

// 0 or the error number.
int getOption(int fd, Option option, int32_t& value);
int setOption(int fd, Option option, int32_t value);
int setNonBlocking(int fd, bool on);
// The interface (its IPv4 address) that sends this descriptor's multicast datagrams.
int setMulticastInterface(int fd, uint32_t address);

// 0 or the error number. Port 0 lets the system choose.
int bindTo(int fd, uint32_t address, uint16_t port);
// The bound address and port, or the error number.
int localAddress(int fd, uint32_t& address, uint16_t& port);
int connectTo(int fd, uint32_t address, uint16_t port);

// Bytes sent or -errno. A send hook, when set, is offered the datagram first.
int sendTo(int fd, const void* data, int length, uint32_t address, uint16_t port);
// The same to the connected peer.
int send(int fd, const void* data, int length);

struct Datagram {
    const void* data;
    int length;
    uint32_t address;
    uint16_t port;
};
// Sends the datagrams in one system call (one by one through the send hook, when set); the count
// sent (from the first) or -errno when none.
int sendBatch(int fd, const Datagram* datagrams, int count);

// Never waits. Bytes received (0 for an empty datagram; the full length also when it was longer
// than the buffer, which holds its start) or -errno; the sender's address and port.
int recvFrom(int fd, void* buffer, int capacity, uint32_t& address, uint16_t& port);

// The same with the truncation told apart: 0 with what arrived, or -errno.
struct Received {
    int length;       // bytes placed in the buffer
    bool truncated;   // the datagram was longer than the buffer, which holds its start
    uint32_t address; // the sender
    uint16_t port;
};
int recvDatagram(int fd, void* buffer, int capacity, Received& received);

// Whether a bound descriptor of this process has that UDP port.
bool isLocalPort(uint16_t port);

// Datagrams sent to a port of this process (on any address) and datagrams read by this process.
// When the two agree, nothing sent here is still on its way.
struct Traffic {
    uint64_t sentToLocal;
    uint64_t received;
};
Traffic traffic();

// Sees every outgoing datagram before the system does: returns true when it took the datagram
// (and reports its own result through result), false to let it go out as usual.
using SendHook = bool (*)(void* context, int fd, const void* data, int length, uint32_t address, uint16_t port,
                          int& result);
// Replaces the hook; null removes it.
void setSendHook(SendHook hook, void* context);
// Sends past the hook (what a hook uses to release a datagram it held).
int sendDirect(int fd, const void* data, int length, uint32_t address, uint16_t port);

// A short text for an error number.
const char* errorText(int error);

} // namespace platform::net
