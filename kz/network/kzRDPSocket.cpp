/*
 * Runs one virtual connection over the shared endpoint: opening, accepting, closing,
 * acknowledging, receiving and timing out. Posted requests travel as interrupts and become calls
 * in onInterrupt, while datagrams pass validatePacket and then a static handler that reads the
 * acknowledgement records before its own part. m_socketState decides what a step may do, going
 * from inited over bound to listening, or over connecting to connected, and back to inited after a
 * close. The reliable and the ordered queues start from the same sequence number, and their
 * acknowledgements feed the QoS calculator, whose figures set the resend period.
 */
#include "kz/network/kzRDPSocket.h"

#include "kz/base/kzByteReader.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzString.h"
#include "kz/base/kzTime.h"
#include "kz/io/kzIODispatcher.h"
#include "kz/network/kzConnection.h"
#include "kz/network/kzConnectionFactory.h"
#include "kz/network/kzIncomingPacket.h"
#include "kz/network/kzNetworkSubSystem.h"
#include "kz/network/kzRDP.h"
#include "kz/network/kzSocketAddressText.h"
#include "kz/network/kzSocketFactory.h"

#include <cstdio>

namespace kz::network {

namespace {

// Leaves out the virtual port, because an accepting peer answers an open from a virtual port the
// connecting side does not know yet.
bool sameHost(const SocketAddress& a, const SocketAddress& b)
{
    return a.getAddress() == b.getAddress() && a.getPort() == b.getPort();
}

bool samePeer(const SocketAddress& a, const SocketAddress& b)
{
    return sameHost(a, b) && a.getVirtualPort() == b.getVirtualPort();
}

} // namespace

io::IODriver::Handler RDPSocket::Driver::getHandler(uint8_t category)
{
    // Only control interrupts get a handler of this driver; the other categories keep the base
    // driver's.
    if (category == io::IOEvent::CategoryControl)
        return static_cast<Handler>(&Driver::onSocketInterrupt);
    return io::IODriver::getHandler(category);
}

void RDPSocket::Driver::onSocketInterrupt(io::IOInterrupt& interrupt)
{
    // The cast yields null for a device of another type, and its interrupt is then ignored.
    if (auto* socket = dynamic_cast<RDPSocket*>(interrupt.m_device))
        socket->onInterrupt(interrupt);
}

RDPSocket::Driver& RDPSocket::Driver::instance()
{
    static Driver driver;
    return driver;
}

// The endpoint is not owned and may be null, so it is tested before each use. The socket is itself
// a timer, created inactive, next to the pinger, the send queues and the QoS calculator.
RDPSocket::RDPSocket(RDP* endpoint, uint32_t transport, const ProtocolSettings& protocol, const Settings& settings)
    : ConnectedSocket(SocketSettings::DescRDP, transport, protocol, settings),
      system::SoftwareTimer(TypeInactive),
      m_endpoint(endpoint),
      m_backlog(4),
      m_pinger(this),
      m_qosCalculator(*this, m_qos),
      m_connectTarget(transport)
{
    m_reliableSend.setOwner(this);
    m_reliableRecv.setOwner(this);
    m_orderedSend.setOwner(this);
    m_orderedRecv.setOwner(this);
}

RDPSocket::~RDPSocket()
{
    // The timers, the clock synchroniser and the endpoint's port table are the I/O thread's
    // ways to the socket.
    leaveIOThread([this] {
        // The timers stop first, so that none fires into queues that are being emptied.
        stopIOTimer(m_pinger);
        stopIOTimer(*this);
        stopIOTimer(m_qosCalculator);
        releaseTimeSynchronizer();
        m_reliableSend.clear();
        m_orderedSend.clear();
        m_reliableRecv.reset();
        m_orderedRecv.reset();
        // Whatever the state, the endpoint must not keep a deleted socket.
        unbind();
    });
    freeBacklog();
}

void RDPSocket::logPrefixed(int level, const char* format, ...) const
{
    // A longer text is cut to 511 characters and a terminator by vsnprintf.
    char message[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    SocketAddressText local(m_localAddress);
    ::kz::logMessage(1, 1, level, __FILE__, "kz::network::RDPSocket", __LINE__, "<%s>: %s", local.get(), message);
}

bool RDPSocket::init()
{
    // A repeated call changes nothing and says whether the socket is still in the inited state;
    // for a bound socket it returns false.
    if (m_socketState != StateNone)
        return m_socketState == StateInited;
    auto& options = m_socketSettings.m_options;
    options.at(SocketSettings::OptionProtocol).set(ProtocolSettings::DescRUDP);
    options.at(SocketSettings::OptionNonblocking).set(kHeadroom);
    // The datagram carries the header and two records inside the UDP layer's MTU. Without a
    // configured UDP layer the socket's own MTU stands.
    const ProtocolSettings& udp = SocketFactory::transportSettings(ProtocolSettings::DescUDP);
    const int32_t udpMtu =
        ProtocolSettings::OptionMTU < udp.m_options.getCount() ? udp.m_options[ProtocolSettings::OptionMTU].value : 0;
    // An MTU no larger than the headroom would leave nothing for the payload, so it is not taken
    // over.
    if (udpMtu > kHeadroom)
        options.at(SocketSettings::OptionMTU).set(udpMtu - kHeadroom);
    const int32_t shortest = getSocketOption(SocketSettings::OptionMinResendPeriod);
    const int32_t longest = getSocketOption(SocketSettings::OptionMaxResendPeriod);
    // The resend period starts halfway between its limits until round trips are measured: 100 and
    // 1000 give 550. If the limits are crossed the longest wins: 200 and 100 give a middle of 150,
    // raised to 200 and then cut to 100.
    const int32_t middle = (shortest + longest) / 2;
    const int32_t period = middle > shortest ? middle : shortest;
    options.at(SocketSettings::OptionResendPeriod).set(period < longest ? period : longest);
    ConnectedSocket::init();
    m_incoming.init(static_cast<uint32_t>(getSocketOption(SocketSettings::OptionRecvBufferSize)));
    // Comes after the MTU is worked out above, because the windows are given that number.
    applyWindowSettings();
    return m_socketState == StateInited;
}

// The windows receive plain numbers, not a link to the socket's options. Call this again whenever
// m_socketSettings is replaced, as acceptSocket does.
void RDPSocket::applyWindowSettings()
{
    const int32_t mtu = getSocketOption(SocketSettings::OptionMTU);
    for (TransportWindowSettings* window :
         {&m_reliableSend.getWindow().getSettings(), &m_orderedSend.getWindow().getSettings()}) {
        window->set(TransportWindowSettings::OptionSize, getSocketOption(SocketSettings::OptionSendWindowSize));
        window->set(TransportWindowSettings::OptionMaximumSize, getSocketOption(SocketSettings::OptionSendBufferSize));
        window->set(TransportWindowSettings::OptionMTU, mtu);
    }
    TransportWindowSettings& receive = m_reliableRecv.getWindow().getSettings();
    receive.set(TransportWindowSettings::OptionSize, getSocketOption(SocketSettings::OptionRecvWindowSize));
    receive.set(TransportWindowSettings::OptionMaximumSize, getSocketOption(SocketSettings::OptionRecvBufferSize));
    receive.set(TransportWindowSettings::OptionMTU, mtu);
    // Both send windows work on the one outgoing ring, so reliable and ordered packets share its
    // space.
    m_reliableSend.getWindow().setRing(&m_outgoing.getRing());
    m_orderedSend.getWindow().setRing(&m_outgoing.getRing());
}

bool RDPSocket::bind(const SocketAddress& address)
{
    if (m_socketState < StateInited)
        init();
    // The address may change only before binding: unbind later finds the endpoint's table entry
    // through the virtual port stored here.
    if (m_socketState == StateInited)
        m_localAddress = address;
    return bindInternal();
}

bool RDPSocket::bindInternal()
{
    if (!Socket::bind(m_localAddress) || m_socketState != StateBound) {
        logPrefixed(3, "Failed to bind socket due to invalid state '%s'\n", getStateName(m_socketState));
        // A socket that never got past the inited state holds nothing to give up, so it returns
        // false without entering the error state.
        if (m_socketState > StateInited)
            fail(ErrorNotBound);
        return false;
    }
    // The endpoint completes the address before the port it takes lets the I/O thread reach the
    // socket, which reads the address.
    if (m_endpoint == nullptr || !m_endpoint->bind(this, m_localAddress)) {
        logPrefixed(3, "Failed to bind socket to RDP native port\n");
        if (m_socketState > StateInited)
            fail(ErrorNotBound);
        return false;
    }
    return m_socketState == StateBound;
}

void RDPSocket::unbind()
{
    if (m_endpoint == nullptr)
        return;
    // Only the port this socket holds is given back.
    if (m_endpoint->findSocket(m_localAddress.getVirtualPort()) == this)
        m_endpoint->unbind(m_localAddress);
    // Without this the endpoint would go on counting the peer as connected, and a listening socket
    // would refuse its next open.
    m_endpoint->forgetRemote(m_remoteAddress);
}

void RDPSocket::fail(uint8_t error)
{
    // Nothing sends for a failed socket any more; its packets wait for the reset.
    stopIOTimer(m_pinger);
    // The send queues and the QoS calculator are timers too; left running, they would go on
    // working for a socket without a port.
    stopIOTimer(m_reliableSend);
    stopIOTimer(m_orderedSend);
    stopIOTimer(m_qosCalculator);
    if (m_socketState > StateInited) {
        // The port is freed before the error becomes known, so a listener that reacts to it can
        // bind again.
        unbind();
        setError(error);
    }
}

void RDPSocket::finishClose()
{
    unbind();
    stopIOTimer(m_pinger);
    // Probing of the connection ends with it.
    stopIOTimer(m_qosCalculator);
    m_reliableSend.clear();
    m_orderedSend.clear();
    m_reliableRecv.reset();
    m_orderedRecv.reset();
    // Bit 0 is set by readClose when the peer's close arrives while the socket is connected. A
    // close begun on this side leaves it clear and is reported as local.
    m_closeReason = (m_closeFlags & 1u) != 0 ? CloseByPeer : CloseLocal;
    m_socketState = StateInited;
    // Sent last, so the listener sees a socket that is back in the inited state and can be bound
    // anew.
    dispatchMessage(io::IOEvent(EventClosed, m_closeReason, nullptr));
}

bool RDPSocket::countsAsConnected() const
{
    // A closing socket still counts: its peer exists and must be told when the connection ends.
    return m_socketState == StateConnected || m_socketState == StateClosing || m_socketState == StateMeasuringQoS ||
           m_socketState == StateSynchronizingTime;
}

bool RDPSocket::listen(const SocketAddress& address, uint32_t backlog)
{
    if (m_socketState < StateInited)
        init();
    if (m_socketState == StateInited)
        bind(address);
    return listenInternal(backlog);
}

void RDPSocket::listen(uint32_t backlog)
{
    // The operation's argument is one byte, so a larger backlog is cut: 300 becomes 255.
    postOperation(OperationListen, static_cast<uint8_t>(backlog < 255 ? backlog : 255));
}

bool RDPSocket::listenInternal(uint32_t backlog)
{
    if (m_socketState != StateBound) {
        logPrefixed(3, "Failed to start listening since socket not bound (state=%s)\n", getStateName(m_socketState));
        if (m_socketState >= StateClosing)
            fail(ErrorNotBound);
        return false;
    }
    m_backlogLock.enter();
    // The queue is treated as full with one place still free, so a backlog of 10 needs a capacity
    // of 11. The capacity grows here but does not shrink.
    if (static_cast<uint32_t>(m_backlog.getCapacity()) - 1 < backlog)
        m_backlog.reserve(static_cast<int>(backlog + 1));
    m_backlogLock.leave();
    m_socketState = StateListening;
    return true;
}

bool RDPSocket::connect(void* data)
{
    // Without an address the call only asks whether a connection is under way or made.
    if (data == nullptr)
        return m_socketState > StateListening;
    // Copied before the base class call, so the steps below do not depend on the caller's memory.
    const SocketAddress peer = *static_cast<const SocketAddress*>(data);
    if (ConnectedSocket::connect(data) && m_socketState == StateBound) {
        m_socketState = StateConnecting;
        if (!connectInternal(peer) && m_socketState != StateError)
            fail(ErrorNetwork);
    } else {
        logPrefixed(3, "Failed to connect in state '%s'\n", getStateName(m_socketState));
    }
    return m_socketState > StateListening;
}

void RDPSocket::requestConnect(const SocketAddress& address)
{
    // The interrupt carries a pointer, so the address has to wait in a member until the I/O thread
    // reads it. A second request made before then replaces the first one's target.
    m_connectTarget = address;
    postOperation(io::IOEvent::CodeConnect, 0, &m_connectTarget);
}

// Serves both sides. The connecting socket sends its open to the listening port, and an accepted
// socket sends its own open from the new port, which is how the peer learns that port.
bool RDPSocket::connectInternal(const SocketAddress& address)
{
    m_remoteAddress = address;
    m_closeFlags = 0;
    m_reliableSend.reset();
    // The ordered queue takes over the number the reliable queue has just been given, so both
    // count from the same start.
    m_orderedSend.restart(m_reliableSend.getSequence());
    const bool sent = sendOpen();
    // The time-out is measured from this moment; a receive time left from before would end the
    // attempt at once.
    m_lastReceiveTime = time::getMilliseconds32();
    armPinger(getSocketOption(SocketSettings::OptionPingPeriod));
    return sent;
}

void RDPSocket::initReceiveQueues(uint16_t s)
{
    // Both queues start from the number of the peer's open, since the peer's two send queues start
    // from one number as well.
    m_reliableRecv.init(s);
    m_orderedRecv.init(s);
}

void RDPSocket::setConnected(const SocketAddress& address)
{
    // Keeps the connected event single: completeAccept calls this again for a socket that
    // acceptSocket has already connected.
    if (m_socketState == StateClosing || m_socketState > StateConnecting)
        return;
    m_remoteAddress = address;
    m_closeFlags = 0;
    m_socketState = StateConnected;
    dispatchMessage(io::IOEvent(EventConnected, 0, nullptr));
}

Connection* RDPSocket::accept()
{
    NetworkSubSystem* network = NetworkSubSystem::getInstance();
    ConnectionFactory* connections = network != nullptr ? network->getConnectionFactory() : nullptr;
    // Without a factory no connection can be built, so the entry stays in the backlog for a later
    // call.
    if (connections == nullptr) {
        if (getBacklogCount() > 0)
            logPrefixed(4, "No connection factory -- pending connection left waiting\n");
        return nullptr;
    }
    RDPSocket* socket = acceptSocket();
    return socket != nullptr ? connections->createConnectionOnSocket(socket, 0) : nullptr;
}

// Takes the oldest pending entry and owns it from then on. The entry is deleted here on failure,
// otherwise it is handed to completeAccept, which deletes it.
RDPSocket* RDPSocket::acceptSocket()
{
    m_backlogLock.enter();
    BacklogEntry* entry = nullptr;
    m_backlog.pop(entry);
    m_backlogLock.leave();
    if (entry == nullptr)
        return nullptr;
    // The entry has left the backlog, so a repeated open would no longer be seen as pending.
    // Marking the remote at once makes validatePacket refuse it.
    if (m_endpoint != nullptr)
        m_endpoint->markConnected(entry->m_address);
    SocketAddressText from(entry->m_address);
    logPrefixed(2, "Accepting connection from '%s'\n", from.get());

    // The new socket answers from a fresh automatic port of the same endpoint.
    SocketAddress local(ProtocolSettings::DescRUDP, m_localAddress);
    local.setVirtualPort(0);
    RDPSocket* socket = nullptr;
    NetworkSubSystem* network = NetworkSubSystem::getInstance();
    ConnectionFactory* connections = network != nullptr ? network->getConnectionFactory() : nullptr;
    if (connections != nullptr && connections->hasSocketFactory(SocketSettings::DescRDP)) {
        Socket* made = connections->getSocket(local, 0);
        socket = dynamic_cast<RDPSocket*>(made);
        // A factory socket of another type is of no use here and is deleted; the null pointer then
        // leads into the failure branch.
        if (socket == nullptr)
            delete made;
    } else {
        socket = new RDPSocket(m_endpoint, ProtocolSettings::DescRUDP,
                               SocketFactory::transportSettings(ProtocolSettings::DescRUDP), m_socketSettings);
        socket->bind(local);
    }
    if (socket == nullptr || socket->getState() != StateBound) {
        logPrefixed(4, "Could not make a socket for the connection from '%s'\n", from.get());
        delete socket;
        // Undoes the mark made above, so that the peer may ask again.
        if (m_endpoint != nullptr)
            m_endpoint->forgetRemote(entry->m_address);
        delete entry;
        return nullptr;
    }
    // The new socket continues with the listener's settings, and its windows must then be given
    // the new numbers.
    socket->m_socketSettings = m_socketSettings;
    socket->applyWindowSettings();
    // The new socket is still only bound, and validatePacket turns datagrams away in that state.
    // The queues are therefore ready before setConnected lets data in.
    socket->initReceiveQueues(entry->m_sequence);
    socket->setConnected(entry->m_address);
    // The answering open is left to the I/O thread, and the entry goes along with the request.
    socket->postOperation(OperationAccept, 0, entry);
    return socket;
}

void RDPSocket::completeAccept(BacklogEntry* entry)
{
    if (entry == nullptr)
        return;
    // The state was already set to connected by acceptSocket; this step sends the open and starts
    // the pinger.
    if (connectInternal(entry->m_address)) {
        setConnected(entry->m_address);
        m_qosCalculator.start(this, entry->m_address);
        // The accepting side begins with true, the connecting side in readOpen with false.
        m_qosCalculator.begin(true);
    } else if (m_socketState > StateInited && m_socketState != StateError) {
        fail(ErrorCouldNotConnect);
    }
    delete entry;
}

bool RDPSocket::reject()
{
    m_backlogLock.enter();
    BacklogEntry* entry = nullptr;
    m_backlog.pop(entry);
    m_backlogLock.leave();
    // False means that nobody was waiting. A rejected peer is not marked as connected, so a later
    // open from it can be queued again.
    if (entry == nullptr)
        return false;
    SocketAddressText from(entry->m_address);
    logPrefixed(2, "Rejecting connection from '%s'\n", from.get());
    postOperation(OperationReject, 0, entry);
    return true;
}

void RDPSocket::sendReject(BacklogEntry* entry)
{
    if (entry == nullptr)
        return;
    // A negative flag without a close reaches the peer's onNack, and readNack turns it into a
    // refused connection while the peer is connecting. The listening socket has no remote address,
    // so the entry supplies it.
    sendUnreliableTo(controlPacket(), RDPHeader::kFlagNegative, entry->m_address);
    delete entry;
}

int32_t RDPSocket::getPendingRequest()
{
    return getBacklogCount() > 0 ? 1 : 0;
}

bool RDPSocket::addToBacklog(const SocketAddress& address, uint16_t sequence)
{
    m_backlogLock.enter();
    // One place stays free: a capacity of 4 takes a third entry, since 2 + 1 < 4, and refuses a
    // fourth, since 3 + 1 is not less than 4.
    const bool room = m_backlog.getCount() + 1 < m_backlog.getCapacity();
    if (room)
        m_backlog.push(new BacklogEntry{address, sequence});
    m_backlogLock.leave();
    return room;
}

int RDPSocket::getBacklogCount()
{
    m_backlogLock.enter();
    const int count = m_backlog.getCount();
    m_backlogLock.leave();
    return count;
}

uint32_t RDPSocket::getBacklogCapacity()
{
    m_backlogLock.enter();
    const int capacity = m_backlog.getCapacity();
    m_backlogLock.leave();
    return static_cast<uint32_t>(capacity);
}

void RDPSocket::freeBacklog()
{
    m_backlogLock.enter();
    BacklogEntry* entry = nullptr;
    while (m_backlog.pop(entry))
        delete entry;
    m_backlogLock.leave();
}

void RDPSocket::close(bool hard)
{
    switch (m_socketState) {
    case StateClosing:
    case StateConnected:
    case StateMeasuringQoS:
    case StateSynchronizingTime:
        // A hard close is sent once and ends the connection here. A soft one only moves the socket
        // to closing; readAck finishes it when nothing reliable is left unacknowledged.
        if (hard) {
            sendUnreliable(controlPacket(), RDPHeader::kControlClose | RDPHeader::kFlagNegative);
            // The state is read again because sending may have changed it.
            if (m_socketState >= StateClosing)
                finishClose();
        } else {
            // Numbered like reliable data and resent until acknowledged; without a packet for it
            // the close is made hard.
            if (sendReliableControl(RDPHeader::kControlClose))
                m_socketState = StateClosing;
            else if (m_socketState != StateError)
                close(true);
        }
        break;
    case StateBound:
    case StateListening:
    case StateConnecting:
        // Nothing was agreed with a peer: the port and the peer are given up, and the socket can
        // bind again.
        unbind();
        stopIOTimer(m_pinger);
        m_reliableSend.clear();
        m_orderedSend.clear();
        freeBacklog();
        m_socketState = StateInited;
        break;
    default:
        break;
    }
}

void RDPSocket::reset()
{
    logPrefixed(2, "Resetting socket in state '%s'\n", getStateName(m_socketState));
    if (m_socketState == StateNone)
        return;
    // The close goes first, while the remote address is still known and the peer can be told.
    if (m_socketState == StateClosing || m_socketState == StateListening || m_socketState == StateConnecting ||
        countsAsConnected())
        close(true);
    unbind();
    // Must follow unbind, which needs the old address to make the endpoint forget the peer.
    m_remoteAddress = SocketAddress(m_localAddress.getTransport());
    m_qosCalculator.reset();
    releaseTimeSynchronizer();
    m_reliableSend.clear();
    m_orderedSend.clear();
    m_reliableRecv.reset();
    m_orderedRecv.reset();
    stopIOTimer(m_pinger);
    stopIOTimer(*this);
    freeBacklog();
    ConnectedSocket::reset();
}

void RDPSocket::postOperation(uint8_t code, uint8_t argument, void* data)
{
    io::IOEvent event(code, argument, data);
    // This mark takes the event past the first switch in onInterrupt to the one that reads its
    // code. The data pointer must stay valid until the I/O thread has run the operation.
    event.m_operation = io::IOEvent::OperationCommand;
    io::IODispatcher::requestInterrupt(this, io::IOInterrupt::TypeIOThread, event);
}

void RDPSocket::onInterrupt(io::IOInterrupt& interrupt)
{
    io::IOEvent& event = interrupt.m_event;
    switch (event.m_operation) {
    case io::IOEvent::OperationNone:
        KZ_LOG_ERROR("Invalid IO operation %u\n", static_cast<unsigned>(event.m_operation));
        return;
    case io::IOEvent::OperationCommand:
        break;
    default:
        Driver::instance().onInterrupt(interrupt);
        return;
    }
    switch (event.m_code) {
    case OperationBind:
        // The event carries no address: m_localAddress has to be set before the operation is
        // posted.
        bindInternal();
        break;
    case OperationAccept:
        completeAccept(static_cast<BacklogEntry*>(event.m_data));
        break;
    case OperationListen:
        listenInternal(event.m_argument);
        break;
    case OperationReject:
        sendReject(static_cast<BacklogEntry*>(event.m_data));
        break;
    case OperationAttachTimeSync:
        attachTimeSynchronizer();
        break;
    case OperationStartTimeSyncServer:
        startTimeSynchronizer(event.m_argument);
        break;
    case OperationReleaseTimeSync:
        releaseTimeSynchronizer();
        break;
    default:
        // Codes outside the list above end here, such as the CodeConnect posted by requestConnect.
        handleCommand(event);
        break;
    }
}

// Decides by state whether a datagram may reach a handler. A refusal leads to readPacket, which
// only logs it.
bool RDPSocket::validatePacket(const RDPHeader& header, const IncomingPacket& packet)
{
    const SocketAddress& sender = packet.getAddress();
    switch (m_socketState) {
    case StateError:
    case StateBound:
        logPrefixed(2, "Received packet while in state '%s'\n", getStateName(m_socketState));
        return false;
    case StateClosing:
    case StateConnected:
        // The peer is its address, UDP port and virtual port: a datagram from another UDP port
        // of the same host is someone else.
        return samePeer(sender, m_remoteAddress);
    case StateListening: {
        if ((header.m_flags & RDPHeader::kControlOpen) == 0)
            return false;
        // isConnected takes the endpoint's lock while this one is held. Keep that order, backlog
        // first and endpoint second, or two threads can block each other.
        m_backlogLock.enter();
        const bool connected = m_endpoint != nullptr && m_endpoint->isConnected(sender);
        bool pending = false;
        for (int i = 0; i < m_backlog.getCount() && !pending; ++i)
            pending = samePeer(m_backlog.at(i)->m_address, sender);
        // readOpen pushes without a test of its own and relies on this answer. Refusing a peer
        // that is already waiting keeps a repeated open from taking a second place.
        const bool room = m_backlog.getCount() + 1 < m_backlog.getCapacity();
        m_backlogLock.leave();
        return room && !pending && !connected;
    }
    case StateConnecting:
        // The accepting peer answers from a new virtual port, from the same address and UDP port.
        return sameHost(sender, m_remoteAddress);
    default:
        logPrefixed(4, "Invalid state %s when receiving packets\n", getStateName(m_socketState));
        return false;
    }
}

void RDPSocket::readPacket(const RDPHeader& header, const IncomingPacket& packet)
{
    SocketAddressText sender(packet.getAddress());
    logPrefixed(3, "Validation failed for packet <src=%s; flags=0x%x> while '%s'\n", sender.get(),
                static_cast<unsigned>(header.m_flags), getStateName(m_socketState));
}

// --- Receive handlers ---

void RDPSocket::onOpen(RDPSocket& socket, const RDPHeader& header, IncomingPacket& packet)
{
    // The records lie in front of the rest of the datagram, so they are read and skipped first.
    socket.readAck(header, packet);
    socket.readOpen(header, packet);
}

void RDPSocket::onClose(RDPSocket& socket, const RDPHeader& header, IncomingPacket& packet)
{
    socket.readAck(header, packet);
    socket.readClose(header);
}

void RDPSocket::onRecords(RDPSocket& socket, const RDPHeader& header, IncomingPacket& packet)
{
    // Covers pings too: 3 = data + open announces no record, so nothing is read and only the
    // endpoint's receive time moves on.
    socket.readAck(header, packet);
}

void RDPSocket::onNack(RDPSocket& socket, const RDPHeader& header, IncomingPacket& packet)
{
    socket.readAck(header, packet);
    socket.readNack(header, packet);
}

void RDPSocket::onData(RDPSocket& socket, const RDPHeader& header, IncomingPacket& packet)
{
    // False means a record was cut short; what follows is then not payload and must not be queued.
    if (socket.readAck(header, packet))
        socket.readDataReliable(header, packet);
}

bool RDPSocket::readAck(const RDPHeader& header, IncomingPacket& packet)
{
    // Ordered acknowledgement uses both control bits, so the whole field is compared: an open (2)
    // or a close (4) alone does not announce a record.
    const bool ordered = (header.m_flags & RDPHeader::kControlMask) == RDPHeader::kControlOrderedAck;
    const bool reliable = (header.m_flags & RDPHeader::kFlagReliableAck) != 0;
    // The ordered record comes before the reliable one. Flags 0x0E hold control 6 and bit 3, so
    // two records are read in that order.
    for (int record = 0; record < 2; ++record) {
        const bool isOrdered = record == 0;
        if (!(isOrdered ? ordered : reliable))
            continue;
        // A record cut short by the datagram's end is no acknowledgement: read as zeros it could
        // acknowledge numbers that never arrived.
        if (packet.getSize() < kAckRecordSize) {
            logPrefixed(3, "Ignoring %s acknowledgement record cut short (%u of %u bytes)\n",
                        isOrdered ? "ordered" : "reliable", static_cast<unsigned>(packet.getSize()), kAckRecordSize);
            return false;
        }
        ByteReader in(packet.getData(), static_cast<int>(kAckRecordSize), ByteOrder::Little);
        const uint16_t number = in.u16();
        const uint16_t delay = in.u16();
        // Brings the next record, or the payload after the last one, to the front of the packet.
        packet.skip(static_cast<uint16_t>(kAckRecordSize));
        if (isOrdered)
            ackOrdered(number, delay);
        else
            ackReliable(number, delay);
    }
    // Completes a soft close begun on this side, once nothing reliable is in the window or waiting
    // to be sent. If the peer closed first, readClose or readDataReliable ends the connection
    // instead.
    if (reliable && m_reliableSend.getWindow().isEmpty() && m_reliableSend.getUnsent().isEmpty() &&
        m_socketState == StateClosing && (m_closeFlags & 1u) == 0) {
        logPrefixed(2, "All sent packets acked after close request -- closing\n");
        finishClose();
    }
    return true;
}

// The steps common to both queues: the queue fills the statistics with what this number
// acknowledges, waiting packets get the freed room, and the statistics then update the quality
// record and the resend period.
template <typename Queue>
void RDPSocket::ackQueue(Queue& queue, uint16_t n, uint16_t delay)
{
    m_lastAckTime = time::getMilliseconds32();
    m_everAcked = true;
    SendAckStatistics statistics;
    queue.ack(n, statistics);
    // The window may have room again.
    queue.pollUnsent();
    afterAck(statistics, delay);
}

void RDPSocket::ackReliable(uint16_t n, uint16_t delay)
{
    ackQueue(m_reliableSend, n, delay);
}

void RDPSocket::ackOrdered(uint16_t n, uint16_t delay)
{
    // An ordered record restarts the retry count even when it acknowledges nothing new.
    m_orderedSend.resetRetries();
    ackQueue(m_orderedSend, n, delay);
}

void RDPSocket::afterAck(const SendAckStatistics& statistics, uint16_t delay)
{
    // A repeated acknowledgement covers no new packet and gives no measurement.
    if (statistics.m_count == 0)
        return;
    m_qosCalculator.countAcknowledged(statistics.m_bytes, statistics.m_sendTimeUs);
    if (statistics.m_resent) {
        // A resent datagram's round trip says nothing: which send was acknowledged?
        m_qosCalculator.countLost();
        return;
    }
    // Subtracts the delay the peer reports from the time since sending: sent at 1000, acknowledged
    // at 1085 with a delay of 10, the sample is 75 ms. The unsigned subtraction stays right when
    // the millisecond clock wraps.
    updateResendPeriod(static_cast<int32_t>(time::getMilliseconds32() - statistics.m_sendTime) - delay);
}

void RDPSocket::updateResendPeriod(int32_t sample)
{
    // The reported delay can exceed the measured time; such a sample counts as 0. It is added
    // before the figures are read, so that they can include it.
    m_qosCalculator.addRoundTrip(sample > 0 ? static_cast<uint32_t>(sample) : 0u);
    const float deviation = static_cast<float>(m_qos.m_roundTripDeviation);
    // The margin for jitter shrinks as loss grows. With a deviation of 16 it is 24 ms without loss
    // and (1.5 - 0.625) * 16 = 14 ms at a loss of 0.125; above 0.3 the term is negative and counts
    // as 0.
    const int32_t term = static_cast<int32_t>((1.5f - 5.0f * m_qos.m_packetLoss) * deviation);
    const int32_t extra = term > 0 ? term : 0;
    // A median of 80, an acknowledgement period of 50 and a margin of 14 give 80 + 50 + 20 + 14 =
    // 164 ms, which is then held between the two limits.
    const int32_t wanted = static_cast<int32_t>(m_qos.m_medianRoundTrip) +
                           getSocketOption(SocketSettings::OptionAckPeriod) + 20 + extra;
    const int32_t shortest = getSocketOption(SocketSettings::OptionMinResendPeriod);
    const int32_t longest = getSocketOption(SocketSettings::OptionMaxResendPeriod);
    const int32_t atLeast = wanted > shortest ? wanted : shortest;
    m_socketSettings.m_options.at(SocketSettings::OptionResendPeriod).set(atLeast < longest ? atLeast : longest);
}

void RDPSocket::readOpen(const RDPHeader& header, IncomingPacket& packet)
{
    switch (m_socketState) {
    case StateListening: {
        // The number of the peer's open is kept with the address, because the accepted socket
        // starts its receive queues from it.
        auto* entry = new BacklogEntry{packet.getAddress(), header.m_sequence};
        m_backlogLock.enter();
        m_backlog.push(entry);
        m_backlogLock.leave();
        // Nothing is answered yet: the owner decides with accept or reject.
        dispatchMessage(io::IOEvent(EventPending, 0, nullptr));
        break;
    }
    case StateConnecting: {
        // The accepting side answers from its new virtual port; its open acknowledges ours.
        SocketAddress peer = m_remoteAddress;
        // From here on the peer is its new virtual port. validatePacket compares the full address
        // once the state is connected.
        peer.setVirtualPort(header.m_source);
        m_remoteAddress = peer;
        // Must precede the acknowledgement, which may bring the first data.
        initReceiveQueues(header.m_sequence);
        if (!sendControlAck(header.m_sequence))
            return;
        // The peer's open is itself the proof that ours arrived. getSequence is one past the
        // open's number, so 8 acknowledges 7, and the cast wraps 0 to 65535.
        ackReliable(static_cast<uint16_t>(m_reliableSend.getSequence() - 1), 0);
        if (m_endpoint != nullptr)
            m_endpoint->markConnected(peer);
        setConnected(peer);
        m_qosCalculator.start(this, peer);
        m_qosCalculator.begin(false);
        break;
    }
    case StateConnected:
        KZ_LOG_WARNING("Received a connection open request when already connected -- re-sendin ack\n");
        // The peer repeats its open when the acknowledgement was lost, so it is acknowledged again
        // and the connection stays as it is.
        sendControlAck(header.m_sequence);
        break;
    case StateClosing:
        KZ_LOG_WARNING("Received an open connection request when closing\n");
        fail(ErrorProtocol);
        break;
    default:
        KZ_LOG_FATAL("Received an open connection request when in state %s\n", getStateName(m_socketState));
        break;
    }
}

void RDPSocket::readClose(const RDPHeader& header)
{
    const bool hard = (header.m_flags & RDPHeader::kFlagNegative) != 0;
    logPrefixed(2, "Read '%s' close at %u in state %s\n", hard ? "hard" : "soft", static_cast<unsigned>(header.m_sequence),
                getStateName(m_socketState));
    if (m_socketState != StateClosing && m_socketState != StateConnected) {
        logPrefixed(4, "Received a close request when in state %s\n", getStateName(m_socketState));
        return;
    }
    // Only a connected socket records the peer as the one who closed; if a close was already under
    // way here, it stays a local one.
    if (m_socketState == StateConnected)
        m_closeFlags |= 1u;
    if (hard) {
        finishClose();
        return;
    }
    const uint16_t expected = m_reliableRecv.getNextExpected();
    // The 16-bit difference orders numbers across the wrap: close 2 with 65534 expected gives 4,
    // so data is missing. Close 5 with 7 expected gives 65534, which is not ahead but a repeat.
    const uint16_t ahead = static_cast<uint16_t>(header.m_sequence - expected);
    if (ahead != 0 && ahead < 0x8000u) {
        logPrefixed(2, "Unreceived packets remaining when close received [%u,%u]\n",
                    static_cast<unsigned>(header.m_sequence), static_cast<unsigned>(expected));
        // The close waits for the missing data; readDataReliable finishes it when the gap is
        // filled.
        m_reliableRecv.markClose(header.m_sequence);
        m_socketState = StateClosing;
        return;
    }
    // Without an acknowledgement sent, the socket stays as it is, and the peer's repeated close
    // gives another chance.
    if (sendControlAck(header.m_sequence))
        finishClose();
}

void RDPSocket::readNack(const RDPHeader&, IncomingPacket& packet)
{
    switch (m_socketState) {
    case StateConnecting:
        // The listening side refused the connection.
        fail(ErrorConnectionRefused);
        break;
    case StateClosing:
        // A negative answer while closing ends the wait; no further acknowledgement is expected.
        finishClose();
        break;
    case StateConnected: {
        logPrefixed(2, "Received negative ack for packets:\n");
        // The list is a 16-bit count and then that many numbers: the bytes 02 00 05 00 07 00 ask
        // for 5 and 7. readAck has already skipped the records, so the size covers the list alone.
        ByteReader in(packet.getData(), packet.getSize(), ByteOrder::Little);
        const uint16_t count = in.u16();
        // A list names at most what a sender's control packet holds; the rest of a longer claim
        // is not resent, and a list cut short ends where the datagram does.
        const uint32_t listed = count < kMostNacked ? count : kMostNacked;
        if (count > kMostNacked)
            logPrefixed(3, "Negative ack claims %u numbers; resending the first %u\n", static_cast<unsigned>(count),
                        kMostNacked);
        for (uint32_t i = 0; i < listed && in.ok(); ++i) {
            const uint16_t sequence = in.u16();
            // Checked again after the read, because a number from beyond the end is not one the
            // peer sent.
            if (!in.ok()) {
                logPrefixed(3, "Negative ack list cut short after %u of %u numbers\n", i, listed);
                break;
            }
            logPrefixed(2, "\t%u\n", static_cast<unsigned>(sequence));
            m_reliableSend.resendNumber(sequence);
        }
        break;
    }
    default:
        KZ_LOG_FATAL("Received negative acknowledgement when in state %s\n", getStateName(m_socketState));
        break;
    }
}

// Sorts data by the transmission type in its header. Unreliable data goes up at once without a
// sequence check, ordered data to its own queue, and the remaining types to the reliable queue.
void RDPSocket::readDataReliable(const RDPHeader& header, IncomingPacket& packet)
{
    switch (header.getTransmission()) {
    case OutgoingPacket::TransmissionUnreliable: {
        // The datagram socket reads its next datagram into the same packet long before the main
        // thread gets to this one, so it goes up as a copy.
        IncomingPacket* copy = copyIncoming(packet);
        if (copy == nullptr) {
            logPrefixed(3, "Receive queue full (occupied=%uB, free=%uB)\n", getIncomingRing().getBuffered(),
                        getIncomingRing().getFreeAfterDescriptor());
            logPrefixed(3, "Dropping unreliable packet of %uB\n", static_cast<unsigned>(packet.getSize()));
            return;
        }
        io::IODataQueue one(2);
        one.push(copy);
        deliver(one);
        return;
    }
    case OutgoingPacket::TransmissionOrdered:
        // In other states an ordered packet is dropped without a log line.
        if (m_socketState == StateConnected || m_socketState == StateMeasuringQoS ||
            m_socketState == StateSynchronizingTime || m_socketState == StateClosing)
            m_orderedRecv.insert(header.m_sequence, packet);
        return;
    default:
        break;
    }
    if (m_socketState == StateConnected) {
        m_reliableRecv.insert(header.m_sequence, packet);
        return;
    }
    if (m_socketState != StateClosing) {
        logPrefixed(3, "Data received when in state %s\n", getStateName(m_socketState));
        return;
    }
    // A closing socket still takes reliable data, since these may be the packets missing in front
    // of the peer's close.
    m_reliableRecv.insert(header.m_sequence, packet);
    // Bit 0 restricts this to a close the peer began; a local one is finished by readAck.
    if (m_reliableRecv.isCloseDue() && (m_closeFlags & 1u) != 0) {
        logPrefixed(2, "All out-of-order packets received after close request -- closing\n");
        // With the gap filled, the next expected number is the close's own. If the close is 9 and
        // 7 and 8 were missing, their arrival makes 9 the number to acknowledge.
        if (sendControlAck(m_reliableRecv.getNextExpected()))
            finishClose();
    }
}

// --- Pings and time-outs ---

void RDPSocket::armPinger(int32_t ms)
{
    scheduleIOTimer(m_pinger, ms);
}

void RDPSocket::sendPing(uint32_t now)
{
    const int32_t timeout = getSocketOption(SocketSettings::OptionSendTimeout);
    const int32_t period = getSocketOption(SocketSettings::OptionPingPeriod);
    // The time-out is tested before the ping, so a silent peer gets no further one.
    if (static_cast<int64_t>(now - m_lastReceiveTime) >= static_cast<int64_t>(timeout)) {
        sendtimeouted();
        return;
    }
    uint32_t lastSend = m_lastSendTime;
    if (static_cast<int64_t>(now - lastSend) >= static_cast<int64_t>(period)) {
        // Packets still held by a send queue stand in for the ping, as their acknowledgements show
        // that the peer is alive.
        if (m_reliableSend.getPacketCount() == 0 && m_orderedSend.getPacketCount() == 0) {
            if (!sendUnreliable(controlPacket(), RDPHeader::kFlagData | RDPHeader::kControlOpen))
                return;
        } else {
            logPrefixed(2, "Deferring ping sending since send window not empty (rsq=%u, osq=%u)\n",
                        m_reliableSend.getPacketCount() % 32, m_orderedSend.getPacketCount() % 32);
        }
        // A deferred ping counts as sent too, so the next check comes a full period later and not
        // at once.
        lastSend = now;
    }
    const int32_t untilPing = static_cast<int32_t>(lastSend + static_cast<uint32_t>(period) - now);
    const int32_t untilTimeout = static_cast<int32_t>(m_lastReceiveTime + static_cast<uint32_t>(timeout) - now);
    // The timer takes the nearer of the two moments. With a period of 1000, a time-out of 5000, a
    // send just now and the last receipt 4400 ms ago, the time-out is 600 ms away and comes before
    // the ping.
    armPinger(untilPing < untilTimeout ? untilPing : untilTimeout);
}

void RDPSocket::sendtimeouted()
{
    // Read before the close is sent, so the choice between the two error codes rests on the state
    // in which the time ran out.
    const bool connected = countsAsConnected();
    logPrefixed(2, "Send timeouted when connected: %u\n", connected ? 1u : 0u);
    stopIOTimer(m_pinger);
    if (connected) {
        // The peer may still be receiving, so it is told once with a hard close; no answer is
        // awaited.
        sendUnreliable(controlPacket(), RDPHeader::kControlClose | RDPHeader::kFlagNegative);
        if (m_socketState == StateClosing) {
            // A close nobody acknowledges ends here: the socket would otherwise stay closing.
            finishClose();
        } else if (m_socketState >= StateClosing) {
            fail(ErrorSendTimeout);
        }
    } else if (m_socketState >= StateClosing) {
        // A socket that was still connecting has no connection to close, so no datagram is sent
        // and the attempt is reported as failed.
        fail(ErrorCouldNotConnect);
    }
}

} // namespace kz::network
