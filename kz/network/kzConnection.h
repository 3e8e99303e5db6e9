#pragma once

#include "kz/base/kzDynamicArray.h"
#include "kz/io/kzIOEvent.h"
#include "kz/io/kzIOEventListener.h"
#include "kz/network/kzNetworkBuffer.h"
#include "kz/network/kzNetworkSettings.h"
#include "kz/network/kzPacketSendQueue.h"
#include "kz/network/kzProtocol.h"
#include "kz/network/kzQoSInfo.h"
#include "kz/network/kzSocketAddress.h"
#include "kz/system/kzSoftwareTimer.h"

#include <cstdint>

namespace kz {
class String;
}
namespace kz::io {
class IODevice;
}
namespace kz::system {
class TimerManager;
}

namespace kz::network {

class IncomingPacket;
class ProtocolStack;
class Service;
class Socket;
class Stream;
class StreamManager;

// One conversation with one peer over one socket, and the top layer of its protocol stack. It
// keeps the connection's state machine (connecting with a time-out, optional NAT negotiation,
// connected, closing, closed, error, reset), tells its control listeners of every change, reads
// its socket's events on the main thread and owns the outgoing side: the message builder with
// its 8 MiB packet ring and the five send-priority queues.
//
// The ring lies inside the object, so connections are made on the heap, ahead of use, and
// recycled through the connection factory's pool. Everything here runs on the thread that polls
// the System's timer manager and drains the I/O message dispatcher.
class Connection : public system::SoftwareTimer, public Protocol, public io::IOEventListener {
public:
    using Settings = ConnectionSettings;

    enum State : uint8_t {
        StateNone = 0,
        StateError = 1,
        StateInited = 2,
        StateResetting = 3,
        StateClosed = 4,
        StateClosing = 5,
        StateNATNegotiating = 6,
        StateConnecting = 7,
        StateIdentifying = 8,
        StateConnected = 9,
    };

    enum Error : uint8_t {
        ErrorNone = 0,
        ErrorConnectTimeout = 1,
        ErrorConnectionRefused = 2,
        ErrorCloseTimeout = 3,
        ErrorNATNegotiating = 4,
        ErrorIdentifying = 5,
        ErrorSocket = 6,
        ErrorOutOfBuffer = 7,
    };

    enum DisconnectionReason : uint8_t {
        DisconnectionReasonNone = 0,
        DisconnectionReasonLocalReset = 1,
        DisconnectionReasonRemoteReset = 2,
        DisconnectionReasonTimeout = 3,
        DisconnectionReasonError = 4,
    };

    enum Direction : uint8_t {
        DirectionUnknown = 0,
        DirectionConnecting = 1,
        DirectionAccepted = 2,
    };

    // I/O operations posted to the socket.
    enum SocketOperation : uint8_t {
        OperationReset = 3,
        OperationConnect = 4,
        OperationClose = 5,
        OperationPushOutput = 10,
        OperationAttachClockClient = 16,
        OperationAttachClockServer = 17,
        OperationRemoveClock = 18,
    };

    // Control events the socket posts.
    enum SocketEvent : uint8_t {
        EventResetDone = 3,
        EventConnected = 4,
        EventClosed = 5,
        EventError = 6,
        EventReadable = 8,
        EventQoS = 12,
    };

    static constexpr uint32_t kFlagListenersTold = 1u << 0;
    static constexpr uint32_t kFlagCloseRequested = 1u << 1;
    static constexpr uint32_t kFlagResetRequested = 1u << 2;

    // A notification calls at most this many control listeners (copied onto the stack first).
    static constexpr int kMostControlListeners = 16;
    // Packets read from the socket per pass of the read loop, plus the ring's empty slot.
    static constexpr int kReadQueueSize = 16;
    static constexpr uint16_t kStreamHeadroom = 8;
    static constexpr uint16_t kPlainHeadroom = 3;
    static constexpr int32_t kNATPollMs = 100;

    // What a QoS event carries: its kind and a copy of the socket's quality record.
    struct QoSEvent {
        uint32_t m_kind = 0;
        QoSInfo m_info;
    };

    // Told of the connection's state changes; every operation does nothing by default.
    class ControlEventListener {
    public:
        virtual ~ControlEventListener() = default;
        virtual void onConnected(Connection&) {}
        virtual void onDisconnected(Connection&, uint8_t) {}
        virtual void onConnectionError(Connection&, uint8_t) {}
        virtual void onQoSEvent(Connection&, const QoSEvent&) {}
    };

    // Takes the connection's received packets (the stream manager).
    class DataEventListener {
    public:
        virtual ~DataEventListener() = default;
        // Takes every packet of the queue and empties it.
        virtual void processPackets(Connection& connection, io::IODataQueue& packets) = 0;
        virtual void processPacket(Connection& connection, IncomingPacket& packet) = 0;

        Connection* getConnection() const { return m_connection; }
        void setConnection(Connection* connection) { m_connection = connection; }

    protected:
        Connection* m_connection = nullptr;
    };

    // device: the socket as an I/O device; may be null.
    Connection(const Settings& settings, io::IODevice* device);
    // Gives the socket's listeners back, deletes the services, the layers under the connection
    // and the stream manager.
    ~Connection() override;

    // --- Timer part ---
    void onTimeout(uint32_t now) override { onTimer(now); }
    virtual void onTimer(uint32_t now);
    // Asks the socket to reset; the connection returns to StateNone when the socket reports it.
    virtual void reset();
    // The remote address becomes the address the service negotiated.
    virtual void setRemoteAddressFromService(Service& service);
    // StateConnecting and the socket's connect to the remote address.
    virtual bool connectInternal();
    // Flushes and clears the send queues, StateClosing with the close time-out, the socket's
    // close, and the running services stopped.
    virtual void close(bool hard);

    // --- Protocol part ---
    // Only in StateNone or StateError: the send queue configured, the packet size and headroom,
    // a fresh ring, the socket's events to this connection; then StateInited.
    bool init() override;

    // --- I/O listener part ---
    void onEvent(const io::IOMessage& message) override;

    // --- Set-up ---
    // Takes the layers (the socket first) and appends the connection's own part. The connection
    // owns them from now on.
    void setProtocolStack(const ProtocolStack& stack);
    // Owns the manager and takes it as the data listener.
    void setStreamManager(DataEventListener* manager);
    // A data listener the connection does not own (null: received packets are only released).
    void setDataListener(DataEventListener* listener) { m_dataListener = listener; }
    // Owns the service: its owner becomes this connection; a new one is initialised.
    void addService(Service* service);

    // --- Use ---
    // timeoutMs < 0 takes "OptionConnectTimeout". True when connecting or connected afterwards.
    bool connect(int32_t timeoutMs = -1);
    // Closes when above StateClosing and no reset is requested, and marks the close requested.
    void disconnect(bool hard);
    void setRemoteAddress(const SocketAddress& address) { m_remoteAddress = address; }
    void setUserId(uint32_t id);
    // The socket's quality record; null without a socket.
    QoSInfo* getQoSInfo() const;
    // The socket's record copied under its lock (the I/O thread keeps it); false without a socket.
    bool copyQoSInfo(QoSInfo& out) const;
    // The median round trip of the quality record (ms); 0 without a socket.
    uint32_t getMedianRoundTrip() const;
    // The socket's "OptionMTU"; 0 without a socket.
    int32_t getMTU() const;
    // Clock synchronisation on the socket: attach in the client role, attach and start in the
    // server role after delayMs (0 or 1), remove. Nothing without a socket.
    void createTimeSynchronizer();
    void startTimeSynchronizer(uint8_t delayMs);
    void removeTimeSynchronizer();
    // local "->" remote " [" layer names joined by "|" "]".
    void toString(String& out) const;

    // False, with a warning, when the connection has kMostControlListeners already.
    bool addControlListener(ControlEventListener* listener);
    void removeControlListener(ControlEventListener* listener);
    int getControlListenerCount() const { return m_controlListeners.getCount(); }

    // --- Outgoing side ---
    // Queues a packet of the ring in the send queue of its class.
    void queuePacket(OutgoingPacket* packet) { m_sendQueue.queue(packet); }
    // Hands a batch to the socket through its output ring; the batch is left as it was.
    void sendPackets(io::IODataQueue& batch);
    // Gives a packet back to the ring.
    void releaseOutgoing(OutgoingPacket* packet);
    // A packet of the ring of the connection's packet size and headroom; null when it is full.
    OutgoingPacket* allocatePacket();

    // --- Streams (need a stream manager) ---
    // The stream of the index, made from its configured descriptor when there is none yet.
    Stream* createStream(int32_t index);
    Stream* getStream(int32_t index) const;
    // The stream manager, when the connection has one.
    StreamManager* getStreams() const;

    // --- Incoming side ---
    // Splits each received datagram into its stream packets (a type byte, a u16 length when
    // bit 5 or 6 of the type is set, the stream packet), hands them to the data listener in
    // order and gives the datagram back to the socket. A sub-packet is bounded by the datagram's
    // received end; framing cut short drops the rest of the datagram. The queue is not emptied
    // (the caller owns it).
    void readDataPackets(io::IODataQueue& packets);
    // The packets held for the data listener, handed on oldest first.
    void flushReceiveQueue();

    // --- State machine ---
    void setState(uint8_t state);
    void setConnected();
    void setDisconnected(uint8_t reason);
    void setError(uint8_t error);
    // interval < 0 counts as 0; kind 1 one-shot, 2 periodic. A pending timer is moved.
    void startTimer(int32_t intervalMs, int32_t kind);
    void stopTimer();

    uint8_t getDirection() const { return m_direction; }
    uint8_t getState() const { return m_state; }
    uint8_t getError() const { return m_error; }
    uint8_t getDisconnectionReason() const { return m_reason; }
    uint32_t getFlags() const { return m_flags; }
    uint32_t getUserId() const { return m_userId; }
    uint32_t getConnectTimeout() const { return m_connectTimeout; }
    uint32_t getConnectStart() const { return m_connectStart; }
    uint32_t getConnectAttempts() const { return m_connectAttempts; }
    uint16_t getPacketSize() const { return m_packetSize; }
    uint16_t getHeadroom() const { return m_headroom; }
    const SocketAddress& getLocalAddress() const { return m_localAddress; }
    const SocketAddress& getRemoteAddress() const { return m_remoteAddress; }
    NetworkBuffer& getBuffer() { return m_buffer; }
    PacketSendQueue& getSendQueue() { return m_sendQueue; }
    io::IODataQueue& getReceiveQueue() { return m_receiveQueue; }
    uint32_t getReceivedBytes() const { return m_receivedBytes; }
    DataEventListener* getDataListener() const { return m_dataListener; }
    DataEventListener* getStreamManager() const { return m_streamManager; }
    io::IODevice* getDevice() const { return m_device; }
    const DynamicArray<Protocol*>& getLayers() const { return m_layers; }
    const DynamicArray<Service*>& getServices() const { return m_services; }
    Settings& getSettings() { return m_settings; }
    // The socket under the connection, or null.
    virtual Socket* getSocket() const { return nullptr; }

    // "StateConnected", ...; "<invalid>" past the last.
    static const char* getStateName(int32_t state);
    static const char* getErrorName(int32_t error);
    static const char* getReasonName(int32_t reason);
    // The System's timer manager, on which connections and their send queues run; null without
    // a System.
    static system::TimerManager* getTimerManager();

protected:
    void setDirection(uint8_t direction) { m_direction = direction; }
    void setLocalAddressFrom(const SocketAddress& address) { m_localAddress = address; }
    void setRemoteAddressFrom(const SocketAddress& address) { m_remoteAddress = address; }
    bool connectNATInternal();
    void pollNATNegotiation();
    void pollConnectingTasks(uint32_t now);
    void pollServices(uint32_t now);
    void stopServices();
    void setConnectTimeouted();
    void resetComplete();
    void readControlIO(const io::IOEvent& event);
    // Reads the socket's buffered packets, at most kReadQueueSize - 1 per pass.
    void readInput();
    void postSocketOperation(uint8_t code, uint8_t argument = 0, void* data = nullptr);
    Service* findService(int32_t desc) const;
    // Gives a received packet back to the socket's ring.
    void releaseReceived(IncomingPacket* packet);
    // Hands the stream packets of one datagram to the data listener, in order.
    void splitDatagram(IncomingPacket& packet);

    template <typename Call>
    void notifyControlListeners(Call call);

private:
    // The manager this connection's timer was scheduled on: stopped there even once the System
    // that owns it is being torn down and no longer answers getInstance.
    system::TimerManager* m_scheduledOn = nullptr;
    uint8_t m_direction = DirectionUnknown;
    uint8_t m_state = StateNone;
    uint8_t m_error = ErrorNone;
    uint8_t m_reason = DisconnectionReasonNone;
    SocketAddress m_localAddress;
    SocketAddress m_remoteAddress;
    uint32_t m_userId = 0;
    uint32_t m_connectTimeout = 0;
    uint32_t m_connectStart = 0;
    uint32_t m_connectAttempts = 0;
    uint32_t m_flags = 0;
    uint16_t m_packetSize = 0;
    uint16_t m_headroom = 0;
    NetworkBuffer m_buffer;
    PacketSendQueue m_sendQueue;
    io::IODataQueue m_receiveQueue;
    uint32_t m_receivedBytes = 0;
    io::IODataQueue m_readQueue;
    DataEventListener* m_streamManager = nullptr;
    DynamicArray<Service*> m_services;
    DynamicArray<Protocol*> m_layers;
    io::IODevice* m_device;
    Settings m_settings;
    DataEventListener* m_dataListener = nullptr;
    DynamicArray<ControlEventListener*> m_controlListeners;
};

} // namespace kz::network
