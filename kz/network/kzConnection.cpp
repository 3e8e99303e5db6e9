/*
 * Runs the state machine of a connection and leaves the socket work to the I/O thread. connect,
 * close and reset post an operation and return; the outcome comes back through onEvent, where
 * control events lead to setConnected, setDisconnected, setError or resetComplete. setState arms
 * or stops the one timer to suit the new state, and onTimer acts on the state it finds. Received
 * datagrams pass from readInput through splitDatagram to the data listener and then return to the
 * socket. The stream manager has to be set before init, which chooses the packet headroom by it.
 */
#include "kz/network/kzConnection.h"

#include "kz/base/kzByteReader.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzString.h"
#include "kz/base/kzTime.h"
#include "kz/io/kzIODevice.h"
#include "kz/io/kzIODispatcher.h"
#include "kz/io/kzIODriver.h"
#include "kz/network/kzIncomingPacket.h"
#include "kz/network/kzNetworkSubSystem.h"
#include "kz/network/kzProtocolFactory.h"
#include "kz/network/kzProtocolStack.h"
#include "kz/network/kzService.h"
#include "kz/network/kzSocket.h"
#include "kz/network/kzStream.h"
#include "kz/network/kzStreamManager.h"
#include "kz/system/kzSystem.h"

#include <atomic>

namespace kz::network {

namespace {

// The result is a reference, so the fallback is static: it outlives the call when no protocol
// factory is installed or the factory has no connection entry.
const ProtocolSettings& connectionDescriptor()
{
    static const ProtocolSettings none;
    const ProtocolFactory* protocols = ProtocolFactory::getInstalled();
    const ProtocolSettings* descriptor =
        protocols != nullptr ? protocols->getDescriptor(ProtocolSettings::DescConnection) : nullptr;
    return descriptor != nullptr ? *descriptor : none;
}

// N comes from the array itself, so the bound follows the table. With the ten state names, 9 gives
// StateConnected, while 10 and -1 give the invalid text.
template <size_t N>
const char* nameIn(const char* const (&names)[N], int32_t value)
{
    return value >= 0 && value < static_cast<int32_t>(N) ? names[value] : "<invalid>";
}

} // namespace

Connection::Connection(const Settings& settings, io::IODevice* device)
    : system::SoftwareTimer(TypeOneShot),
      Protocol(ProtocolSettings::DescConnection, connectionDescriptor()),
      m_receiveQueue(2),
      m_readQueue(kReadQueueSize),
      m_services(2),
      m_layers(16),
      m_device(device),
      m_settings(settings),
      m_controlListeners(2)
{
}

Connection::~Connection()
{
    // The timer manager and the device may both hold pointers to this object, so both are cut off
    // before anything is freed.
    stopTimer();
    if (m_device != nullptr) {
        for (uint8_t category : {io::IOEvent::CategoryData, io::IOEvent::CategoryControl})
            if (m_device->getListener(category) == this)
                m_device->setListener(category, nullptr);
    }
    for (Service* service : m_services)
        delete service;
    m_services.clear();
    // The connection's own entry leaves first; the layers under it go from the top down. The
    // socket is the connection's; the other layers go back to the protocol factory, which keeps
    // the ones it shares.
    if (m_layers.getCount() > 0 && m_layers[m_layers.getCount() - 1] == this)
        m_layers.truncate(m_layers.getCount() - 1);
    ProtocolFactory* protocols = nullptr;
    if (NetworkSubSystem* network = NetworkSubSystem::getInstance())
        protocols = network->getProtocolFactory();
    while (m_layers.getCount() > 0) {
        Protocol* layer = m_layers[m_layers.getCount() - 1];
        // The entry leaves the list before its layer is freed or handed back, so the list holds no
        // pointer to a layer that is gone.
        m_layers.truncate(m_layers.getCount() - 1);
        if (layer == nullptr)
            continue;
        // Sockets are never shared layers (and a derived connection's socket accessor is gone
        // by now).
        if (dynamic_cast<Socket*>(layer) != nullptr || protocols == nullptr)
            delete layer;
        else
            protocols->releaseProtocol(layer);
    }
    delete m_streamManager;
}

system::TimerManager* Connection::getTimerManager()
{
    system::System* system = system::System::getInstance();
    return system != nullptr ? &system->getTimerManager() : nullptr;
}

const char* Connection::getStateName(int32_t state)
{
    // The state value is the index, so the names have to stand in the order of the state
    // constants.
    static const char* const kNames[] = {"StateNone",    "StateError",          "StateInited",     "StateResetting",
                                         "StateClosed",  "StateClosing",        "StateNATNegotiating",
                                         "StateConnecting", "StateIdentifying", "StateConnected"};
    return nameIn(kNames, state);
}

const char* Connection::getErrorName(int32_t error)
{
    static const char* const kNames[] = {"ErrorNone",         "ErrorConnectTimeout", "ErrorConnectionRefused",
                                         "ErrorCloseTimeout", "ErrorNATNegotiating", "ErrorIdentifying",
                                         "ErrorSocket",       "ErrorOutOfBuffer"};
    return nameIn(kNames, error);
}

const char* Connection::getReasonName(int32_t reason)
{
    static const char* const kNames[] = {"DisconnectionReasonNone", "DisconnectionReasonLocalReset",
                                         "DisconnectionReasonRemoteReset", "DisconnectionReasonTimeout",
                                         "DisconnectionReasonError"};
    return nameIn(kNames, reason);
}

// --- Set-up ---

void Connection::setProtocolStack(const ProtocolStack& stack)
{
    m_layers.clear();
    for (int i = 0; i < stack.getCount(); ++i)
        m_layers.pushBack(stack.at(i));
    // The connection sits last, above the layers of the stack. The destructor looks for it there
    // before it releases the others.
    m_layers.pushBack(this);
}

// Takes ownership: the previous manager is deleted unless it is the same object, and the
// destructor deletes the last one. m_dataListener is a second pointer to that object, so passing
// null also ends the delivery of received data.
void Connection::setStreamManager(DataEventListener* manager)
{
    if (m_streamManager != manager)
        delete m_streamManager;
    m_streamManager = manager;
    m_dataListener = manager;
    if (manager != nullptr)
        manager->setConnection(this);
}

void Connection::addService(Service* service)
{
    if (service == nullptr)
        return;
    // The owner is set before init, so a service can reach its connection while it initialises.
    // From here on the service belongs to the connection, which deletes it in its destructor.
    service->setOwner(this);
    if (service->getState() < Service::StateInitialized)
        service->init();
    m_services.pushBack(service);
}

// When several services share a descriptor, the one added first is found; null when there is none.
Service* Connection::findService(int32_t desc) const
{
    for (Service* service : m_services)
        if (service->getDesc() == desc)
            return service;
    return nullptr;
}

// --- Timer ---

void Connection::startTimer(int32_t intervalMs, int32_t kind)
{
    system::TimerManager* timers = getTimerManager();
    if (timers == nullptr)
        return;
    // A negative interval becomes 0. That happens when a connect deadline has already passed by
    // the time the timer is set.
    setPeriod(intervalMs > 0 ? static_cast<uint32_t>(intervalMs) : 0u);
    setType(kind);
    // A timer still pending on another manager has to leave it first, or two managers would hold
    // it at once. m_scheduledOn records the manager used, so stopTimer asks the one that has the
    // timer even if the current manager has changed.
    if (isPending() && m_scheduledOn != nullptr && m_scheduledOn != timers)
        m_scheduledOn->stopTimer(this);
    m_scheduledOn = timers;
    if (isPending())
        timers->restartTimer(this);
    else
        timers->startTimer(this);
}

void Connection::stopTimer()
{
    system::TimerManager* timers = m_scheduledOn != nullptr ? m_scheduledOn : getTimerManager();
    if (timers != nullptr && isPending())
        timers->stopTimer(this);
}

void Connection::onTimer(uint32_t now)
{
    switch (m_state) {
    case StateClosing:
        // The socket has not reported the close in time, so the connection completes it without
        // waiting any longer.
        setDisconnected(DisconnectionReasonLocalReset);
        break;
    case StateNATNegotiating:
        pollNATNegotiation();
        break;
    case StateConnecting:
        pollConnectingTasks(now);
        break;
    case StateConnected:
        pollServices(now);
        break;
    default:
        break;
    }
}

// --- State changes ---

void Connection::setState(uint8_t state)
{
    m_state = state;
    switch (state) {
    case StateNone:
    case StateError:
    case StateInited:
    case StateClosed:
    case StateIdentifying:
    case StateConnected:
        stopTimer();
        break;
    case StateResetting:
        break;
    case StateClosing:
        startTimer(Settings::optionAt(m_settings.m_options, Settings::OptionCloseTimeout).value,
                   SoftwareTimer::TypeOneShot);
        break;
    case StateNATNegotiating:
        startTimer(kNATPollMs, SoftwareTimer::TypePeriodic);
        break;
    case StateConnecting:
        if (m_connectTimeout != 0) {
            const uint32_t now = time::getMilliseconds32();
            // Only the time left is scheduled, since part of it may be used up before this state
            // is entered: start 1000, timeout 5000 and now 1200 give 4800 ms.
            startTimer(static_cast<int32_t>(m_connectStart + m_connectTimeout - now), SoftwareTimer::TypeOneShot);
        } else {
            // Without a connect limit, a timer left over from an earlier state, such as the
            // periodic one of NAT negotiation, must not go on running.
            stopTimer();
        }
        break;
    default:
        KZ_LOG_FATAL("Invalid state\n");
        break;
    }
}

template <typename Call>
void Connection::notifyControlListeners(Call call)
{
    // Listeners may add or remove listeners from inside the call: the calls run over a copy.
    ControlEventListener* copy[kMostControlListeners];
    // The copy has a fixed size, which the limit in addControlListener keeps sufficient. A
    // listener removed during the round is still called from the copy, so it has to live until the
    // round ends.
    const int count = m_controlListeners.getCount() < kMostControlListeners ? m_controlListeners.getCount()
                                                                            : kMostControlListeners;
    for (int i = 0; i < count; ++i)
        copy[i] = m_controlListeners[i];
    for (int i = 0; i < count; ++i)
        call(*copy[i]);
}

bool Connection::addControlListener(ControlEventListener* listener)
{
    if (listener == nullptr)
        return false;
    // Adding a known listener succeeds without a second entry, so it is called once per event and
    // one removal is enough. The test comes before the limit, so this holds for a full list too.
    for (ControlEventListener* known : m_controlListeners)
        if (known == listener)
            return true;
    if (m_controlListeners.getCount() >= kMostControlListeners) {
        KZ_LOG_WARNING("Connection has %u control listeners already -- listener not added\n",
                       static_cast<unsigned>(m_controlListeners.getCount()));
        return false;
    }
    m_controlListeners.pushBack(listener);
    return true;
}

void Connection::removeControlListener(ControlEventListener* listener)
{
    for (int i = 0; i < m_controlListeners.getCount(); ++i) {
        if (m_controlListeners[i] != listener)
            continue;
        // Later entries move down one place, which keeps the calling order: removing B from A, B,
        // C leaves A, C.
        for (int k = i; k + 1 < m_controlListeners.getCount(); ++k)
            m_controlListeners[k] = m_controlListeners[k + 1];
        m_controlListeners.truncate(m_controlListeners.getCount() - 1);
        return;
    }
}

void Connection::setConnected()
{
    // A connected event that arrives after closing has begun must not bring the connection back.
    if (m_state == StateConnected || m_state == StateClosing)
        return;
    m_connectAttempts = 0;
    // Marks that a later loss has to be reported. setDisconnected and setError clear it again.
    m_flags |= kFlagListenersTold;
    // setState overwrites m_state, so the old value is kept: onConnected is called only when the
    // connection comes from StateConnecting.
    const uint8_t previous = m_state;
    setState(StateConnected);
    // Queued datagrams reach the data listener before the control listeners hear of the
    // connection.
    flushReceiveQueue();
    if (previous == StateConnecting)
        notifyControlListeners([this](ControlEventListener& l) { l.onConnected(*this); });
}

void Connection::setDisconnected(uint8_t reason)
{
    m_reason = reason;
    setState(StateClosed);
    // A loss is told once. The close timer and the closed event can both lead here, and whichever
    // comes second finds the flag cleared.
    if ((m_flags & kFlagListenersTold) == 0)
        return;
    KZ_LOG_WARNING("Connection lost (reason='%s)\n", getReasonName(reason));
    notifyControlListeners([this, reason](ControlEventListener& l) { l.onDisconnected(*this, reason); });
    m_flags &= ~kFlagListenersTold;
}

void Connection::setError(uint8_t error)
{
    KZ_LOG_WARNING("Error '%s' occured!\n", getErrorName(error));
    setState(StateError);
    m_error = error;
    m_reason = DisconnectionReasonError;
    // With the flag cleared, a closed event that follows the error does not report onDisconnected
    // as well. The listeners are called last, so they find the state, error and reason already
    // set.
    m_flags &= ~kFlagListenersTold;
    notifyControlListeners([this, error](ControlEventListener& l) { l.onConnectionError(*this, error); });
}

// --- Connecting ---

bool Connection::connect(int32_t timeoutMs)
{
    // A negative timeout takes the configured value, while 0 stands for no limit.
    if (timeoutMs < 0)
        timeoutMs = Settings::optionAt(m_settings.m_options, Settings::OptionConnectTimeout).value;
    m_connectTimeout = timeoutMs > 0 ? static_cast<uint32_t>(timeoutMs) : 0u;
    // The clock value is shared, so it is read atomically in case another thread is updating it.
    // Relaxed order is enough, as no other data is read on the strength of it.
    m_connectStart = std::atomic_ref<uint32_t>(g_currentTime).load(std::memory_order_relaxed);
    return connectNATInternal();
}

bool Connection::connectNATInternal()
{
    m_direction = DirectionConnecting;
    if (m_state == StateConnecting || m_state == StateIdentifying || m_state == StateConnected) {
        KZ_LOG_WARNING("Tried to connect when already connecting/connected\n");
    } else {
        ++m_connectAttempts;
        // Without a negotiator the socket connects directly. With one, connectInternal runs here
        // only if an address has already been negotiated; a new or initialised negotiator is
        // started and the connection waits in StateNATNegotiating. Any other negotiator state
        // leaves the connection as it is.
        Service* negotiator = findService(ServiceSettings::DescNATNegotiator);
        if (negotiator == nullptr) {
            connectInternal();
        } else {
            switch (negotiator->getState()) {
            case Service::StateNew:
                negotiator->init();
                negotiator->start();
                setState(StateNATNegotiating);
                break;
            case Service::StateInitialized:
                negotiator->start();
                setState(StateNATNegotiating);
                break;
            case Service::StateNegotiated:
                connectInternal();
                break;
            default:
                break;
            }
        }
    }
    // True means that connecting is under way or done; while NAT negotiation is still running the
    // result is false.
    return m_state == StateConnecting || m_state == StateConnected;
}

bool Connection::connectInternal()
{
    setState(StateConnecting);
    // The event carries a pointer, so it is given the member and not a local, which would be gone
    // once this function returned.
    postSocketOperation(OperationConnect, 0, &m_remoteAddress);
    return true;
}

void Connection::setRemoteAddressFromService(Service& service)
{
    // Without a negotiated address the remote address stays as it was.
    if (const SocketAddress* address = service.getNegotiatedAddress())
        m_remoteAddress = *address;
}

void Connection::pollNATNegotiation()
{
    Service* negotiator = findService(ServiceSettings::DescNATNegotiator);
    if (negotiator == nullptr)
        return;
    switch (negotiator->getState()) {
    case Service::StateNegotiated:
        setRemoteAddressFromService(*negotiator);
        if (m_state == StateConnecting)
            connectInternal();
        negotiator->stop();
        break;
    case Service::StateFailed:
        negotiator->stop();
        if (m_state == StateConnecting)
            setError(ErrorNATNegotiating);
        break;
    default:
        break;
    }
}

void Connection::pollConnectingTasks(uint32_t now)
{
    if (m_connectTimeout == 0)
        return;
    // The signed difference keeps the comparison right when the millisecond counter wraps. Start
    // 0xFFFFFF00 with timeout 0x200 puts the deadline at 0x100; at 0xFFFFFFF0 the difference is
    // 0x110, so time is left, although the deadline is the smaller number.
    if (static_cast<int32_t>(m_connectStart + m_connectTimeout - now) < 0) {
        KZ_LOG_INFO("Timeouting ctime=%u, ctimeout=%u, connectat=%u\n", now, m_connectTimeout, m_connectStart);
        setConnectTimeouted();
    }
}

void Connection::setConnectTimeouted()
{
    KZ_LOG_INFO("Timeouted after connecting for %umsecs\n", m_connectTimeout);
    // close comes first: it enters StateClosing and starts the close timer, then setError makes
    // StateError the final state and stops that timer. The other way round, the connection would
    // be left in StateClosing and the error state lost.
    close(true);
    setError(ErrorConnectTimeout);
}

void Connection::pollServices(uint32_t now)
{
    for (Service* service : m_services)
        service->poll(now);
}

void Connection::stopServices()
{
    for (Service* service : m_services)
        if (service->getState() == Service::StateRunning)
            service->stop();
}

// --- Closing and reset ---

void Connection::close(bool hard)
{
    // The flush has to precede the clear, since a cleared queue has nothing left to flush.
    m_sendQueue.flushAll();
    m_sendQueue.clearAll();
    setState(StateClosing);
    postSocketOperation(OperationClose, hard ? 1 : 0);
    stopServices();
}

void Connection::disconnect(bool hard)
{
    // This relies on the order of the states. By the name table, only NAT negotiating, connecting,
    // identifying and connected lie above StateClosing and go on to close; a reset already
    // requested also takes precedence.
    if (m_state <= StateClosing || (m_flags & kFlagResetRequested) != 0)
        return;
    close(hard);
    m_flags |= kFlagCloseRequested;
}

void Connection::reset()
{
    if (m_state == StateNone || (m_flags & kFlagResetRequested) != 0) {
        KZ_LOG_WARNING("Not resetting connection, reason: %s\n",
                       m_state == StateNone ? getStateName(m_state) : "reset already requested");
        return;
    }
    String text;
    toString(text);
    KZ_LOG_INFO("Resetting connection <%s>\n", text.getData());
    if (StreamManager* streams = getStreams())
        streams->unregisterHandlers();
    m_sendQueue.clearAll();
    postSocketOperation(OperationReset);
    // Stays set until EventResetDone arrives; until then further calls of reset and disconnect are
    // turned away.
    m_flags |= kFlagResetRequested;
}

void Connection::resetComplete()
{
    if (StreamManager* streams = getStreams()) {
        streams->finishWrites();
        streams->unregisterHandlers();
    }
    // The buffer starts again with the packet size and headroom that init worked out.
    m_buffer.restart(m_packetSize, static_cast<uint8_t>(m_headroom));
    m_connectTimeout = 0;
    m_connectStart = 0;
    m_flags &= ~kFlagResetRequested;
    // StateNone is one of the two states init accepts, so the connection can be set up again from
    // here.
    setState(StateNone);
}

// --- Protocol init ---

bool Connection::init()
{
    // Set-up runs from a fresh or reset connection or after an error; in other states nothing
    // changes and the result is false.
    if (m_state != StateNone && m_state != StateError)
        return false;
    m_sendQueue.configure(this, m_settings.m_packetSendQueue);
    const int32_t mtu = getMTU();
    // m_packetSize has 16 bits, so an MTU outside 1 to 65535 becomes 0 instead of being cut off:
    // 1400 stays 1400, while 70000 would otherwise turn into 4464.
    m_packetSize = static_cast<uint16_t>(mtu > 0 && mtu <= 0xFFFF ? mtu : 0);
    m_headroom = m_streamManager != nullptr ? kStreamHeadroom : kPlainHeadroom;
    m_buffer.restart(m_packetSize, static_cast<uint8_t>(m_headroom));
    if (m_device != nullptr) {
        m_device->setListener(io::IOEvent::CategoryControl, this);
        m_device->setListener(io::IOEvent::CategoryData, this);
    }
    setState(StateInited);
    return Protocol::init();
}

// --- Use ---

void Connection::setUserId(uint32_t id)
{
    KZ_LOG_INFO("This connection has userid:%d\n", static_cast<int>(id));
    m_userId = id;
}

QoSInfo* Connection::getQoSInfo() const
{
    Socket* socket = getSocket();
    return socket != nullptr ? &socket->getQoSInfo() : nullptr;
}

// Without a socket this returns false and leaves out untouched; getMedianRoundTrip turns that into
// 0.
bool Connection::copyQoSInfo(QoSInfo& out) const
{
    const Socket* socket = getSocket();
    if (socket == nullptr)
        return false;
    out = socket->copyQoSInfo();
    return true;
}

uint32_t Connection::getMedianRoundTrip() const
{
    QoSInfo info;
    return copyQoSInfo(info) ? info.m_medianRoundTrip : 0u;
}

int32_t Connection::getMTU() const
{
    const Socket* socket = getSocket();
    return socket != nullptr ? socket->getSocketOption(SocketSettings::OptionMTU) : 0;
}

void Connection::createTimeSynchronizer()
{
    postSocketOperation(OperationAttachClockClient);
}

void Connection::startTimeSynchronizer(uint8_t delayMs)
{
    postSocketOperation(OperationAttachClockServer, delayMs);
}

void Connection::removeTimeSynchronizer()
{
    postSocketOperation(OperationRemoveClock);
}

// Appends local->remote and then the layers in stack order. A null layer leaves an empty place, so
// A, null, C is written as [A||C].
void Connection::toString(String& out) const
{
    m_localAddress.toString(out);
    out.append("->");
    m_remoteAddress.toString(out);
    out.append(" [");
    for (int i = 0; i < m_layers.getCount(); ++i) {
        if (i > 0)
            out.append("|");
        if (m_layers[i] != nullptr)
            out.append(m_layers[i]->getName());
    }
    out.append("]");
}

// Wraps the request in a command event for the device's I/O thread. Without a device nothing is
// posted.
void Connection::postSocketOperation(uint8_t code, uint8_t argument, void* data)
{
    if (m_device == nullptr)
        return;
    io::IOEvent event(code, argument, data);
    event.m_operation = io::IOEvent::OperationCommand;
    io::IODispatcher::requestInterrupt(m_device, io::IOInterrupt::TypeIOThread, event);
}

// --- Outgoing side ---

OutgoingPacket* Connection::allocatePacket()
{
    return m_buffer.getRing().allocate(m_packetSize, static_cast<uint8_t>(m_headroom));
}

void Connection::releaseOutgoing(OutgoingPacket* packet)
{
    if (packet != nullptr)
        m_buffer.getRing().release(packet);
}

void Connection::sendPackets(io::IODataQueue& batch)
{
    if (m_device == nullptr) {
        // Without a device no I/O thread will take the batch, so its packets go back to the ring
        // here; otherwise they would stay allocated.
        for (int i = 0; i < batch.getCount(); ++i)
            releaseOutgoing(static_cast<OutgoingPacket*>(static_cast<Packet*>(batch.at(i))));
        return;
    }
    // The first batch of a round wakes the I/O thread, which takes the whole output ring.
    if (!m_device->bufferOutput(io::IOEvent(io::IOEvent::CodeInput, &batch)))
        postSocketOperation(OperationPushOutput);
}

// --- Incoming side ---

void Connection::releaseReceived(IncomingPacket* packet)
{
    if (Socket* socket = getSocket())
        socket->releasePacket(packet);
}

void Connection::readDataPackets(io::IODataQueue& packets)
{
    for (int i = 0; i < packets.getCount(); ++i) {
        auto* packet = static_cast<IncomingPacket*>(static_cast<Packet*>(packets.at(i)));
        if (packet == nullptr)
            continue;
        if (m_dataListener != nullptr)
            splitDatagram(*packet);
        // The packet goes back to the socket even when there is no listener to read it, as the
        // socket is where received packets are released.
        releaseReceived(packet);
    }
}

void Connection::splitDatagram(IncomingPacket& packet)
{
    // The received end bounds every sub-packet: the capacity behind it may hold bytes of an
    // older datagram.
    const uint16_t end = packet.m_dataEnd;
    // Walks the sub-packets. With start 4 and end 20, a type that carries a length of 5 gives
    // header 3, subEnd 12 and size 5. If the type at 12 carries no length, its header is 1 and it
    // takes the rest up to 20, size 7.
    uint16_t at = packet.m_dataStart;
    while (at < end) {
        ByteReader in(packet.getPayload() + at, end - at, ByteOrder::Little);
        const uint8_t type = in.u8();
        uint32_t header = 1;
        uint32_t subEnd = end;
        if ((type & (OutgoingPacket::kTypeFragment | OutgoingPacket::kTypeLength)) != 0) {
            const uint16_t length = in.u16();
            if (!in.ok()) {
                KZ_LOG_ERROR("Sub-packet length cut short at %u of %u bytes -- dropping the rest\n",
                             static_cast<unsigned>(at), static_cast<unsigned>(end));
                return;
            }
            header = 3;
            // The sum is held in 32 bits, so a large length cannot wrap past the check below:
            // 65000 + 3 + 1000 gives 66003, which is still greater than any 16-bit end.
            subEnd = at + header + length;
            if (subEnd > end) {
                KZ_LOG_ERROR("Trying to set size to %u+%u when capacity %u\n", static_cast<unsigned>(at + header),
                             static_cast<unsigned>(length), static_cast<unsigned>(end));
                return;
            }
        }
        // Every stream packet starts with its stream index, a first of many with its total too.
        const uint32_t size = subEnd - at - header;
        const uint32_t prefix = (type & Stream::kTypeFirstOfMany) != 0 ? Stream::kFirstPrefix : 1u;
        // Too short for the prefix that the listener has to read. The rest of the datagram is
        // given up as well, though sub-packets before this one have already been delivered.
        if (size < prefix) {
            KZ_LOG_ERROR("Invalid connection stream type %u or CRC (len=%d)\n",
                         size > 0 ? static_cast<unsigned>(packet.getPayload()[at + header]) : 0u, 0);
            return;
        }
        packet.setType(type);
        // The same packet object is narrowed to each payload in turn, which is why the loop goes
        // by its own at and end and not by the packet's bounds.
        packet.m_dataStart = static_cast<uint16_t>(at + header);
        packet.m_dataEnd = static_cast<uint16_t>(subEnd);
        // The type and length bytes count too: a length of 5 adds 3 + 5 = 8.
        m_receivedBytes += header + size;
        m_dataListener->processPacket(*this, packet);
        at = static_cast<uint16_t>(subEnd);
    }
}

// --- Streams ---

StreamManager* Connection::getStreams() const
{
    // The manager is held as a DataEventListener. One of another kind gives null here, and
    // createStream and getStream then return null too.
    return dynamic_cast<StreamManager*>(m_streamManager);
}

Stream* Connection::createStream(int32_t index)
{
    StreamManager* streams = getStreams();
    return streams != nullptr ? streams->createStream(index) : nullptr;
}

Stream* Connection::getStream(int32_t index) const
{
    StreamManager* streams = getStreams();
    return streams != nullptr ? streams->getStream(index) : nullptr;
}

void Connection::flushReceiveQueue()
{
    // Without a listener the packets stay queued, since popping them would lose them.
    if (m_dataListener == nullptr)
        return;
    io::IOData* item = nullptr;
    while (m_receiveQueue.pop(item)) {
        KZ_LOG_WARNING("Flushing packets in receive queue\n");
        auto* packet = static_cast<IncomingPacket*>(static_cast<Packet*>(item));
        splitDatagram(*packet);
        releaseReceived(packet);
    }
}

void Connection::onEvent(const io::IOMessage& message)
{
    const io::IOEvent& event = message.m_event;
    switch (event.m_category) {
    case io::IOEvent::CategoryData:
        if (event.m_data != nullptr)
            readDataPackets(*static_cast<io::IODataQueue*>(event.m_data));
        break;
    case io::IOEvent::CategoryControl:
        readControlIO(event);
        break;
    case io::IOEvent::CategoryNone:
    case io::IOEvent::kCategoryCount:
        KZ_LOG_FATAL("Invalid io type %u\n", static_cast<unsigned>(event.m_category));
        break;
    default:
        break;
    }
}

void Connection::readControlIO(const io::IOEvent& event)
{
    switch (event.m_code) {
    case EventResetDone:
        // A report that was not asked for is ignored, because resetComplete would throw a working
        // connection back to StateNone.
        if ((m_flags & kFlagResetRequested) != 0)
            resetComplete();
        break;
    case EventConnected:
        setConnected();
        break;
    case EventClosed:
        // An argument other than 2 or 3 counts as an error, so the listeners are given a reason in
        // every case.
        setDisconnected(event.m_argument == 2   ? DisconnectionReasonRemoteReset
                        : event.m_argument == 3 ? DisconnectionReasonLocalReset
                                                : DisconnectionReasonError);
        m_flags &= ~kFlagCloseRequested;
        break;
    case EventError:
        setError(event.m_argument == Socket::ErrorConnectionRefused ? ErrorConnectionRefused : ErrorSocket);
        break;
    case EventReadable:
        readInput();
        break;
    case EventQoS: {
        QoSEvent qos;
        qos.m_kind = event.m_argument;
        // The socket's current figures come first. The ones in the event serve only when there is
        // no socket to ask.
        if (!copyQoSInfo(qos.m_info) && event.m_data != nullptr)
            qos.m_info = *static_cast<const QoSInfo*>(event.m_data);
        notifyControlListeners([this, &qos](ControlEventListener& l) { l.onQoSEvent(*this, qos); });
        break;
    }
    default:
        KZ_LOG_INFO("Unhandled IO event type %u\n", static_cast<unsigned>(event.m_code));
        break;
    }
}

void Connection::readInput()
{
    if (m_device == nullptr)
        return;
    // The flag is tested again after each batch, so datagrams that came in meanwhile are read in
    // the same call.
    while ((m_device->getFlags() & io::IODevice::kFlagInputPending) != 0) {
        m_device->readBuffered(m_readQueue);
        if (m_readQueue.isEmpty())
            KZ_LOG_WARNING("No packets available when read ready was signalled\n");
        readDataPackets(m_readQueue);
        // The packets have been given back by now, so the queue must not carry its pointers to
        // them into the next round.
        m_readQueue.clear();
    }
}

} // namespace kz::network
