/*
 * Wraps the IPv4 datagram calls and keeps a process-wide registry beside them. bindTo and
 * connectTo record a descriptor's port and peer there, and udpForget removes them. Successful
 * sends look up the destination in that record to count traffic that stays in this process, while
 * recvFrom counts what is read. sendTo and sendBatch first offer datagrams to the installed hook,
 * and sendDirect goes past it. One mutex guards the registry.
 */
#include "platform/net/netUdp.h"

#include "platform/net/netSockaddr.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <unordered_map>

namespace platform::net {

const int kErrWouldBlock = EAGAIN;
const int kErrConnectionRefused = ECONNREFUSED;
const int kErrMessageSize = EMSGSIZE;
const int kErrAddressNotAvailable = EADDRNOTAVAIL;
const int kErrHostUnreachable = EHOSTUNREACH;
const int kErrNetworkUnreachable = ENETUNREACH;
const int kErrInProgress = EINPROGRESS;
const int kErrAddressInUse = EADDRINUSE;

namespace {

struct Peer {
    uint32_t address = 0;
    uint16_t port = 0;
};

// What the process knows of its own descriptors: bound ports and connected peers.
struct Registry {
    // Guards all the fields below. It is not recursive, so code holding it must not call a
    // function that locks it again.
    std::mutex mutex;
    // Keyed by descriptor number, which the system hands out again after a close, so an entry has
    // to be erased before its number is freed.
    std::unordered_map<int, uint16_t> boundPorts;
    std::unordered_map<int, Peer> peers;
    uint64_t sentToLocal = 0;
    uint64_t received = 0;
    SendHook hook = nullptr;
    void* hookContext = nullptr;
};

Registry& registry()
{
    static Registry r;
    return r;
}

bool isLoopback(uint32_t address)
{
    return address == 0 || (address >> 24) == 127;
}

// The caller already holds r.mutex; locking here would deadlock countSend and isLocalPort.
bool isLocalPortLocked(Registry& r, uint16_t port)
{
    for (const auto& entry : r.boundPorts)
        if (entry.second == port)
            return true;
    return false;
}

// Counts datagrams for a loopback destination whose port is bound here. Callers invoke it after
// the system accepted the send and without holding the registry's mutex.
void countSend(uint32_t address, uint16_t port, int datagrams)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (isLoopback(address) && isLocalPortLocked(r, port))
        r.sentToLocal += static_cast<uint64_t>(datagrams);
}

int nativeOption(Option option)
{
    switch (option) {
    case Option::SendBuffer:
        return SO_SNDBUF;
    case Option::ReceiveBuffer:
        return SO_RCVBUF;
    case Option::Broadcast:
        return SO_BROADCAST;
    }
    return -1;
}

} // namespace

int udpOpen(bool reuseAddress)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0)
        return -errno;
    if (reuseAddress) {
        const int one = 1;
        if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one)) != 0) {
            // Saved before close, which may overwrite errno.
            const int error = errno;
            ::close(fd);
            return -error;
        }
    }
    return fd;
}

void udpForget(int fd)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.boundPorts.erase(fd);
    r.peers.erase(fd);
}

int udpReleaseAddress(int fd)
{
    udpForget(fd);
    // dup3 swaps the new socket in under the old number in one step, so the number is at no moment
    // free for another thread's open to take.
    const int unbound = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (unbound < 0)
        return errno;
    // The number now names the unbound socket; the bound one goes with its last descriptor.
    const int result = ::dup3(unbound, fd, O_CLOEXEC) < 0 ? errno : 0;
    ::close(unbound);
    return result;
}

bool udpClose(int fd)
{
    if (fd < 0)
        return false;
    // Must come before the close: afterwards another thread could get the same number and bind it,
    // and a late erase would remove that socket's entry.
    udpForget(fd);
    return ::close(fd) == 0;
}

int getOption(int fd, Option option, int32_t& value)
{
    int v = 0;
    socklen_t length = sizeof(v);
    if (::getsockopt(fd, SOL_SOCKET, nativeOption(option), &v, &length) != 0)
        return errno;
    // Written on success alone; a failed call leaves the caller's value as it was. Linux reports
    // buffer sizes doubled, so 65536 set within the system's limit reads back as 131072.
    value = v;
    return 0;
}

int setOption(int fd, Option option, int32_t value)
{
    const int v = value;
    return ::setsockopt(fd, SOL_SOCKET, nativeOption(option), &v, sizeof(v)) == 0 ? 0 : errno;
}

int setNonBlocking(int fd, bool on)
{
    const int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0)
        return errno;
    // Changes this one flag and keeps the descriptor's other status flags, which F_SETFL would
    // otherwise clear.
    const int wanted = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return ::fcntl(fd, F_SETFL, wanted) == 0 ? 0 : errno;
}

int setMulticastInterface(int fd, uint32_t address)
{
    in_addr interfaceAddress{};
    interfaceAddress.s_addr = htonl(address);
    return ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &interfaceAddress, sizeof(interfaceAddress)) == 0 ? 0 : errno;
}

int bindTo(int fd, uint32_t address, uint16_t port)
{
    const sockaddr_in a = toSockaddr(address, port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof(a)) != 0)
        return errno;
    uint32_t boundAddress = 0;
    uint16_t boundPort = 0;
    // The port is read back because a request for port 0 gets one of the system's choosing, and
    // the registry needs the real number. Should the read fail, the bind still counts as done but
    // no port is recorded.
    if (localAddress(fd, boundAddress, boundPort) == 0) {
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        r.boundPorts[fd] = boundPort;
    }
    return 0;
}

int localAddress(int fd, uint32_t& address, uint16_t& port)
{
    sockaddr_in a;
    socklen_t length = sizeof(a);
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0)
        return errno;
    address = ntohl(a.sin_addr.s_addr);
    port = ntohs(a.sin_port);
    return 0;
}

int connectTo(int fd, uint32_t address, uint16_t port)
{
    const sockaddr_in a = toSockaddr(address, port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof(a)) != 0)
        return errno;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Kept in host order as given, so that send can count by destination. Connecting again
    // overwrites the earlier peer.
    r.peers[fd] = Peer{address, port};
    return 0;
}

int sendDirect(int fd, const void* data, int length, uint32_t address, uint16_t port)
{
    if (length < 0)
        return -EINVAL;
    const sockaddr_in a = toSockaddr(address, port);
    const ssize_t sent =
        ::sendto(fd, data, static_cast<size_t>(length), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&a), sizeof(a));
    if (sent < 0)
        return -errno;
    countSend(address, port, 1);
    return static_cast<int>(sent);
}

namespace {

bool hasSendHook()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.hook != nullptr;
}

} // namespace

int sendTo(int fd, const void* data, int length, uint32_t address, uint16_t port)
{
    SendHook hook = nullptr;
    void* context = nullptr;
    {
        // The hook is copied under the lock but called after its release, since a hook may call
        // sendDirect, whose count takes the same mutex. A call under way can therefore still use
        // the old hook after setSendHook returns, and its context must stay valid until then.
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        hook = r.hook;
        context = r.hookContext;
    }
    int result = 0;
    // When the hook takes the datagram, its result goes to the caller unchanged and nothing is
    // counted here.
    if (hook != nullptr && hook(context, fd, data, length, address, port, result))
        return result;
    return sendDirect(fd, data, length, address, port);
}

int send(int fd, const void* data, int length)
{
    if (length < 0)
        return -EINVAL;
    const ssize_t sent = ::send(fd, data, static_cast<size_t>(length), MSG_NOSIGNAL);
    if (sent < 0)
        return -errno;
    // Without a recorded peer this stays 0:0. Address 0 passes as local, but a bound socket has a
    // nonzero port, so nothing is counted.
    Peer peer;
    {
        Registry& r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        const auto it = r.peers.find(fd);
        if (it != r.peers.end())
            peer = it->second;
    }
    countSend(peer.address, peer.port, 1);
    return static_cast<int>(sent);
}

// Works in chunks of at most 64 to keep the arrays on the stack at a fixed size: 150 datagrams go
// out as 64, 64 and 22. A failure after some were sent returns their count and not the error, so
// the caller can go on from that index and meet the error there.
int sendBatch(int fd, const Datagram* datagrams, int count)
{
    constexpr int kChunk = 64;
    int total = 0;
    if (hasSendHook()) {
        // The hook sees every datagram, whichever way it is sent.
        for (; total < count; ++total) {
            const Datagram& d = datagrams[total];
            const int sent = sendTo(fd, d.data, d.length, d.address, d.port);
            if (sent < 0)
                return total > 0 ? total : sent;
        }
        return total;
    }
    while (total < count) {
        const int n = count - total < kChunk ? count - total : kChunk;
        mmsghdr messages[kChunk];
        iovec vectors[kChunk];
        sockaddr_in addresses[kChunk];
        // Clears the control and flag fields that the loop below does not set; the system would
        // otherwise read stack garbage as pointers.
        std::memset(messages, 0, sizeof(messages));
        for (int i = 0; i < n; ++i) {
            const Datagram& d = datagrams[total + i];
            // Stops before the current chunk is sent. With a negative length at index 70, the
            // first 64 have gone out, 64 to 69 have not, and the answer is 64.
            if (d.length < 0)
                return total > 0 ? total : -EINVAL;
            addresses[i] = toSockaddr(d.address, d.port);
            vectors[i].iov_base = const_cast<void*>(d.data);
            vectors[i].iov_len = static_cast<size_t>(d.length);
            messages[i].msg_hdr.msg_name = &addresses[i];
            messages[i].msg_hdr.msg_namelen = sizeof(addresses[i]);
            messages[i].msg_hdr.msg_iov = &vectors[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        const int sent = ::sendmmsg(fd, messages, static_cast<unsigned>(n), MSG_NOSIGNAL);
        if (sent < 0)
            return total > 0 ? total : -errno;
        for (int i = 0; i < sent; ++i)
            countSend(datagrams[total + i].address, datagrams[total + i].port, 1);
        total += sent;
        // A short count means the system stopped at a datagram it did not take, so the loop ends
        // and reports what went out.
        if (sent < n)
            break;
    }
    return total;
}

int recvFrom(int fd, void* buffer, int capacity, uint32_t& address, uint16_t& port)
{
    if (capacity < 0)
        return -EINVAL;
    sockaddr_in a;
    std::memset(&a, 0, sizeof(a));
    socklen_t length = sizeof(a);
    // MSG_TRUNC makes the system return the datagram's real length: 1500 bytes read into a buffer
    // of 1200 give 1500. MSG_DONTWAIT keeps the call from waiting even on a blocking descriptor.
    const ssize_t got = ::recvfrom(fd, buffer, static_cast<size_t>(capacity), MSG_TRUNC | MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&a), &length);
    if (got < 0)
        return -errno;
    address = ntohl(a.sin_addr.s_addr);
    port = ntohs(a.sin_port);
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    ++r.received;
    return static_cast<int>(got);
}

int recvDatagram(int fd, void* buffer, int capacity, Received& received)
{
    const int got = recvFrom(fd, buffer, capacity, received.address, received.port);
    if (got < 0)
        return got;
    // With 1500 received and a capacity of 1200, truncated is true and length becomes 1200, the
    // bytes really in the buffer.
    received.truncated = got > capacity;
    received.length = received.truncated ? capacity : got;
    return 0;
}

bool isLocalPort(uint16_t port)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return isLocalPortLocked(r, port);
}

Traffic traffic()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Both counts are read under one lock, so they belong to the same moment.
    return Traffic{r.sentToLocal, r.received};
}

void setSendHook(SendHook hook, void* context)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Hook and context change together under the lock, so sendTo cannot pair a new hook with an
    // old context.
    r.hook = hook;
    r.hookContext = context;
}

bool concernsDestination(int error)
{
    switch (error < 0 ? -error : error) {
    case EINVAL:        // an address the system does not send to (port 0, a malformed one)
    case EACCES:        // a broadcast address without the broadcast option
    case EPERM:         // a destination a firewall rule refuses
    case EMSGSIZE:      // larger than the way to that destination takes
    case EADDRNOTAVAIL:
    case EAFNOSUPPORT:
    case EDESTADDRREQ:
    case EHOSTUNREACH:
    case ENETUNREACH:
    case EHOSTDOWN:
    case ENETDOWN:      // the interface of that route is down; another may be up
    case ECONNREFUSED:  // an earlier datagram to it found no one listening
        return true;
    default:
        return false;
    }
}

const char* errorText(int error)
{
    // The text belongs to the C library and a later call may overwrite it, so copy it if it must
    // last.
    return std::strerror(error < 0 ? -error : error);
}

} // namespace platform::net
