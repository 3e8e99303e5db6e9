/*
 * Drives one UDP descriptor: init opens it, bind gives it an address and options and registers an
 * event for it, and handleRecv reads datagrams and hands each on before reading the next. Senders
 * hold m_descriptorLock shared for the whole system call, while opening and retiring take it
 * exclusively, so a descriptor cannot be retired in the middle of a send. close passes its work to
 * the I/O thread, which is also the reader, so handleRecv reads the descriptor without the lock. A
 * send failure is marked under the lock and reported after it is released.
 */
#include "kz/network/kzWin32Socket.h"

#include "kz/base/kzLogSink.h"
#include "kz/base/kzString.h"
#include "kz/base/kzTime.h"
#include "kz/io/kzIOSubSystem.h"
#include "kz/network/kzDatagramFilter.h"
#include "kz/network/kzSocketEvent.h"
#include "platform/net/netUdp.h"
#include "platform/os/osSync.h"

namespace kz::network {

namespace {

const char* optionName(int32_t option)
{
    static const SettingEnumeration names(SocketSettings::kOptionNames);
    return names.getName(option);
}

// On false, native is left unset and must not be read. OptionNonblocking ends there too:
// applyOptions sets it through a call of its own.
bool nativeOptionOf(int32_t option, platform::net::Option& native)
{
    switch (option) {
    case SocketSettings::OptionSendBufferSize:
        native = platform::net::Option::SendBuffer;
        return true;
    case SocketSettings::OptionRecvBufferSize:
        native = platform::net::Option::ReceiveBuffer;
        return true;
    case SocketSettings::OptionBroadcast:
        native = platform::net::Option::Broadcast;
        return true;
    default:
        return false;
    }
}

} // namespace

Win32Socket::Win32Socket(uint32_t transport, const ProtocolSettings& protocol, const Settings& settings)
    : ConnectedSocket(SocketSettings::DescWin32, transport, protocol, settings),
      m_incoming(m_incomingBytes, kIncomingCapacity), m_received(2), m_lastSender(transport)
{
    // Received datagrams are handed on at once, on the thread that reads them.
    setMode(ModeDirect);
}

Win32Socket::~Win32Socket()
{
    // The qualified name picks this class's close: in a destructor the derived part of the object
    // is already gone.
    leaveIOThread([this] { Win32Socket::close(true); });
}

bool Win32Socket::init()
{
    Socket::init();
    if (m_socketState != StateInited)
        return false;
    // A failure comes back as the negated error number, hence the -fd in the message.
    const int fd = platform::net::udpOpen(m_sharesAddress);
    if (fd < 0) {
        KZ_LOG_WARNING("Failed to create socket descriptor (ret=%d, errno=%u)\n", -1, static_cast<unsigned>(-fd));
        setError(ErrorCouldNotCreate);
    } else {
        // Exclusive, because senders on other threads read m_descriptor under the shared lock.
        std::unique_lock<std::shared_mutex> hold(m_descriptorLock);
        m_descriptor = fd;
        hold.unlock();
        KZ_LOG_INFO("Successfully created socket for protocol '%s'\n", getName().getData());
    }
    return m_socketState == StateInited && m_descriptor >= 0;
}

bool Win32Socket::bind(const SocketAddress& address)
{
    // A socket that was never opened, or has lost its descriptor, is opened here, so bind also
    // works without a call to init and again after close. Any state left over is cleared first,
    // since init goes on only from StateInited.
    if (m_socketState < StateInited || m_descriptor < 0) {
        if (m_socketState != StateNone)
            Socket::reset();
        init();
    }
    // A socket that is already bound leaves here with true and keeps its old address; the one
    // passed in is not applied.
    if (m_socketState != StateInited || m_descriptor < 0)
        return m_socketState >= StateBound;
    m_localAddress = address;
    String text;
    address.toString(text);
    KZ_LOG_INFO("Trying to open socket at address '%s'\n", text.getData());
    // A loopback address (127/8) binds that very address, so that machines of one host can stand
    // apart on 127.0.0.2, 127.0.0.3...; any other binds the any-address.
    const bool loopback = (address.getAddress() >> 24) == (platform::net::kLoopback >> 24);
    const uint32_t host = loopback ? address.getAddress() : platform::net::kAnyAddress;
    const int error = platform::net::bindTo(m_descriptor, host, address.getPort());
    if (error == platform::net::kErrAddressInUse) {
        KZ_LOG_ERROR("The address '%s' is in use by another program (another game hosting there?): "
                     "this socket is not opened\n",
                     text.getData());
    } else if (error != 0) {
        KZ_LOG_INFO("network binding error code %d \n", error);
    } else {
        applyOptions();
        uint32_t boundAddress = 0;
        uint16_t boundPort = 0;
        // Asks the system what was really bound: a request for port 0 gets a port of the system's
        // choosing, and m_localAddress has to show that one. If the question fails, the requested
        // address stands.
        if (platform::net::localAddress(m_descriptor, boundAddress, boundPort) == 0) {
            m_localAddress.setAddress(boundAddress);
            m_localAddress.setPort(boundPort);
        }
        const SocketAddress bound = m_localAddress;
        Socket::bind(bound);
        // Last: from here on the I/O thread reads the descriptor, which must be non-blocking by
        // then, and the address it stamps on what arrives.
        registerEvent();
    }
    if (m_socketState < StateBound)
        KZ_LOG_WARNING("Could not bind to address '%s' (err=%d, last=%d)\n", text.getData(), error,
                       static_cast<int>(m_lastError));
    return m_socketState >= StateBound;
}

void Win32Socket::registerEvent()
{
    io::IOSubSystem* io = io::IOSubSystem::getInstance();
    if (io == nullptr) {
        KZ_LOG_WARNING("No I/O subsystem: socket %d is read only when asked\n", getNumber());
        return;
    }
    platform::os::adoptWaitable(m_descriptor, platform::os::WaitableKind::Observed);
    SocketEvent* event = new SocketEvent(this, m_descriptor);
    // If the table does not take the event, it is still ours to delete. m_event then stays null,
    // the socket remains bound, and retireDescriptor closes the descriptor itself.
    if (!io->getSystemObjects().add(event)) {
        delete event;
        return;
    }
    m_event = event;
    io->getSystemObjects().signal();
}

void Win32Socket::applyOptions()
{
    applyOption(SocketSettings::OptionSendBufferSize);
    applyOption(SocketSettings::OptionRecvBufferSize);
    applyOption(SocketSettings::OptionBroadcast);
    // handleRecv relies on this: it reads until the system reports that it would block. On a
    // blocking descriptor the read after the last waiting datagram would hold up the I/O thread.
    if (getSocketOption(SocketSettings::OptionNonblocking) != 0) {
        const int error = platform::net::setNonBlocking(m_descriptor, true);
        if (error != 0)
            KZ_LOG_WARNING("Failed to set to NON-BLOCKING mode with (ret=%u, error=0x%x)\n", 1u,
                           static_cast<unsigned>(error));
    }
}

void Win32Socket::applyOption(int32_t option)
{
    platform::net::Option native;
    if (!nativeOptionOf(option, native))
        return;
    // For broadcast, 0 is a real value (off) and goes on to the comparison below; for the two
    // buffer sizes it means not configured.
    const int32_t wanted = getSocketOption(option);
    // A buffer size that is not configured keeps the system's own: the smallest buffer the
    // system would make of 0 holds about one full datagram, and the rest of a burst is lost.
    if (wanted <= 0 && option != SocketSettings::OptionBroadcast)
        return;
    int32_t current = 0;
    if (platform::net::getOption(m_descriptor, native, current) != 0) {
        KZ_LOG_WARNING("Failed to get value for option '%s'\n", optionName(option));
        return;
    }
    if (current == wanted)
        return;
    if (platform::net::setOption(m_descriptor, native, wanted) != 0) {
        KZ_LOG_WARNING("Could not set option '%s'\n", optionName(option));
        return;
    }
    platform::net::getOption(m_descriptor, native, current);
}

bool Win32Socket::connect(void* data)
{
    // Without an address, or when the base class refuses, the descriptor is not touched, and the
    // result only tells whether the state was already past listening.
    if (!ConnectedSocket::connect(data) || data == nullptr)
        return m_socketState > StateListening;
    const SocketAddress& peer = *static_cast<const SocketAddress*>(data);
    m_remoteAddress = peer;
    // Connecting a datagram socket exchanges nothing with the peer; it fixes the destination for
    // the write that takes no address.
    const int error = platform::net::connectTo(m_descriptor, peer.getAddress(), peer.getPort());
    if (error != 0) {
        KZ_LOG_WARNING("Could not connect (errno=%u)\n", static_cast<unsigned>(error));
        setError(ErrorCouldNotConnect);
    } else {
        m_socketState = getSocketOption(SocketSettings::OptionNonblocking) == 0 ? StateConnected : StateConnecting;
    }
    return m_socketState > StateListening;
}

void Win32Socket::close(bool hard)
{
    const bool closed = io::IOSubSystem::callOnIOThread([this, hard] {
        // The descriptor goes first, so a send from another thread already gets -1 while the base
        // class closes.
        retireDescriptor();
        ConnectedSocket::close(hard);
    });
    // The I/O thread may still read the descriptor: it stays open rather than closed under it.
    if (!closed)
        KZ_LOG_ERROR("A socket was not closed: the I/O thread did not take the close\n");
}

int Win32Socket::getDescriptor() const
{
    // The lock covers only the reading of the number. It may be retired right after the return,
    // which is why the write methods hold the lock across their system call instead of using this.
    std::shared_lock<std::shared_mutex> hold(m_descriptorLock);
    return m_descriptor;
}

void Win32Socket::retireDescriptor()
{
    // Waits for the sends in progress; those that come later find -1.
    std::unique_lock<std::shared_mutex> hold(m_descriptorLock);
    // A repeated close, such as the destructor's after an explicit one, ends here.
    if (m_descriptor < 0)
        return;
    platform::net::udpForget(m_descriptor);
    io::IOSubSystem* io = io::IOSubSystem::getInstance();
    if (m_event != nullptr && io != nullptr) {
        // The waiting thread closes the descriptor when it drops the event from its table; the
        // address goes now, so that a socket taking this one's place binds it at once.
        const int released = platform::net::udpReleaseAddress(m_descriptor);
        if (released != 0)
            KZ_LOG_WARNING("Socket %d keeps its address until its descriptor closes (%s)\n", getNumber(),
                           platform::net::errorText(released));
        // The event stays in the table for a while after this call, so it is detached from the
        // socket and marked as removed before the signal goes out.
        m_event->detach();
        m_event->setIndex(system::SystemObject::kIndexRemoved);
        m_event = nullptr;
        io->getSystemObjects().signal();
    } else if (m_event != nullptr) {
        // Without the I/O subsystem (gone first at the end) no table is left to drop the event:
        // it goes here, closing the descriptor as the table would.
        platform::os::closeHandle(m_event->getHandle());
        m_event->onRemoved();
        m_event = nullptr;
    } else {
        // No event was registered, as when bind was not called or failed, so nothing else will
        // close the descriptor.
        platform::net::udpClose(m_descriptor);
    }
    // Cleared only now, since the branches above still need the number, but before the lock is
    // released.
    m_descriptor = -1;
}

void Win32Socket::reset()
{
    KZ_LOG_INFO("Resetting socket\n");
    // Closing leaves no descriptor, so a later bind opens a fresh one through init.
    close(true);
    ConnectedSocket::reset();
}

// Separates errors that end the socket from those it survives: a full send buffer, a refusal
// caused by an earlier datagram, and trouble with one destination.
bool Win32Socket::failsWholeSocket(int result)
{
    if (result >= 0)
        return false;
    const int error = -result;
    return error != platform::net::kErrWouldBlock && error != platform::net::kErrConnectionRefused &&
           !platform::net::concernsDestination(error);
}

// Called with the descriptor lock still held, so no close can slip in between the failed send and
// its mark. That lock is shared and several sends may fail at once, hence the separate mutex
// around markError.
uint8_t Win32Socket::markSendFailure(int result)
{
    if (!failsWholeSocket(result))
        return StateNone;
    std::lock_guard<std::mutex> hold(m_sendFailureLock);
    return markError(ErrorNetwork);
}

int32_t Win32Socket::sendResult(int result, uint32_t length, uint8_t failedState)
{
    if (result >= 0)
        return result;
    const int error = -result;
    // Counts as nothing sent rather than as an error: for a packet of 100 bytes writePacket
    // compares 0 with 100 and leaves kFlagSent off.
    if (error == platform::net::kErrWouldBlock) {
        KZ_LOG_INFO("Detected blocking write -- %u/%u bytes sent\n", 0u, length);
        return 0;
    }
    if (error == platform::net::kErrConnectionRefused)
        return result; // an earlier datagram found no one listening; nothing to report
    if (platform::net::concernsDestination(error)) {
        // That send fails, and through it the connection that made it; the endpoint's other
        // connections go on over this socket.
        KZ_LOG_WARNING("Failed to send %u bytes: %s (%u) -- that send alone fails\n", length,
                       platform::net::errorText(error), static_cast<unsigned>(error));
        return result;
    }
    KZ_LOG_INFO("Failed to write with error %u\n", static_cast<unsigned>(error));
    if (failedState != StateNone)
        reportError(ErrorNetwork, failedState);
    else
        KZ_LOG_WARNING("Error '%s' not set since socket not bound\n", getErrorName(ErrorNetwork));
    return result;
}

int32_t Win32Socket::write(const void* data, uint32_t length)
{
    std::shared_lock<std::shared_mutex> hold(m_descriptorLock);
    if (m_descriptor < 0)
        return -1;
    const int result = platform::net::send(m_descriptor, data, static_cast<int>(length));
    const uint8_t failedState = markSendFailure(result);
    // Released before sendResult, which may report the error: if a handler closed the socket on
    // this thread, retireDescriptor would wait for the shared lock this thread still held.
    hold.unlock();
    return sendResult(result, length, failedState);
}

int32_t Win32Socket::write(const void* data, uint32_t length, const SocketAddress& address)
{
    std::shared_lock<std::shared_mutex> hold(m_descriptorLock);
    if (m_descriptor < 0)
        return -1;
    const int result =
        platform::net::sendTo(m_descriptor, data, static_cast<int>(length), address.getAddress(), address.getPort());
    const uint8_t failedState = markSendFailure(result);
    hold.unlock();
    return sendResult(result, length, failedState);
}

int32_t Win32Socket::writePacket(OutgoingPacket& packet, const SocketAddress& address)
{
    const uint32_t length = packet.getDataLength();
    const int32_t sent = write(packet.getPayload() + packet.m_dataStart, length, address);
    // Only a send of the full length sets the flag, so a caller can tell from the packet whether
    // it still has to go out.
    if (sent >= 0 && static_cast<uint32_t>(sent) == length)
        packet.m_flags = static_cast<uint16_t>(packet.m_flags | Packet::kFlagSent);
    return sent;
}

int32_t Win32Socket::writeBatch(OutgoingPacket* const* packets, const SocketAddress* addresses, int32_t count)
{
    std::shared_lock<std::shared_mutex> hold(m_descriptorLock);
    // An empty batch gives 0 even on a closed socket; a negative count, or packets without a
    // descriptor, gives -1.
    if (m_descriptor < 0 || count <= 0)
        return count == 0 ? 0 : -1;
    // The entries point into the packets' own payloads, so the packets must stay unchanged until
    // sendBatch returns.
    DynamicArray<platform::net::Datagram> datagrams(count);
    for (int32_t i = 0; i < count; ++i) {
        const OutgoingPacket& p = *packets[i];
        datagrams.pushBack(platform::net::Datagram{p.getPayload() + p.m_dataStart, p.getDataLength(),
                                                   addresses[i].getAddress(), addresses[i].getPort()});
    }
    const int sent = platform::net::sendBatch(m_descriptor, &datagrams[0], count);
    const uint8_t failedState = markSendFailure(sent);
    hold.unlock();
    // The system may take only the front of the batch: with 3 of 5 sent, packets 0 to 2 are
    // flagged and 3 is returned, leaving the last two to the caller. A negative result flags none.
    for (int32_t i = 0; i < sent && i < count; ++i)
        packets[i]->m_flags = static_cast<uint16_t>(packets[i]->m_flags | Packet::kFlagSent);
    return sent < 0 ? sendResult(sent, 0, failedState) : sent;
}

void Win32Socket::handleRecv()
{
    // The limit keeps one busy socket from holding the I/O thread for as long as datagrams keep
    // coming.
    for (int reads = 0; reads < kMostReadsPerSignal; ++reads) {
        // Checked on each pass, because the delivery at the end of the previous one may have
        // closed the socket.
        if (m_descriptor < 0)
            return;
        m_incoming.reset(m_incomingBytes, kIncomingCapacity);
        uint32_t address = 0;
        uint16_t port = 0;
        const int got = platform::net::recvFrom(m_descriptor, m_incomingBytes, kIncomingCapacity, address, port);
        if (got < 0) {
            const int error = -got;
            // Would-block is the normal end of the loop, and a refusal only echoes an earlier
            // send; neither is worth a warning.
            if (error != platform::net::kErrWouldBlock && error != platform::net::kErrConnectionRefused)
                KZ_LOG_WARNING("Failed to read with error (%u)\n", static_cast<unsigned>(error));
            return;
        }
        if (got == 0) {
            KZ_LOG_WARNING("Received zero bytes when socket readable -- graceful close on UDP?\n");
            return;
        }
        const uint32_t length = static_cast<uint32_t>(got) < kIncomingCapacity ? static_cast<uint32_t>(got)
                                                                               : kIncomingCapacity;
        // A datagram the filter takes is not queued and leaves m_lastSender as it was.
        if (DatagramFilter::offer(m_incomingBytes, length, address, port))
            continue;
        m_incoming.setSize(static_cast<uint32_t>(got));
        m_incoming.getAddress() = SocketAddress(m_localAddress.getTransport());
        m_incoming.getAddress().setAddress(address);
        m_incoming.getAddress().setPort(port);
        m_incoming.setTime(time::getMilliseconds32());
        m_lastSender = m_incoming.getAddress();
        if (m_received.getCount() + 1 >= m_received.getCapacity())
            KZ_LOG_WARNING("Queue out of capacity (size=%u, cty=%u) -- overwriting data!\n",
                           static_cast<unsigned>(m_received.getCount()), static_cast<unsigned>(m_received.getCapacity()));
        // The queue gets a pointer to the single m_incoming, whose bytes the next read overwrites.
        // The direct mode set in the constructor has the receiver run inside deliver; whatever it
        // wants to keep it must copy before returning.
        m_received.push(&m_incoming);
        deliver(io::IOEvent(io::IOEvent::CategoryData, &m_received));
        m_received.clear();
    }
}

} // namespace kz::network
