#pragma once

#include "kz/base/kzRingQueue.h"
#include "kz/base/kzSpinCriticalSection.h"
#include "kz/io/kzIODriver.h"
#include "kz/network/kzConnectedSocket.h"
#include "kz/network/kzOrderedRecvQueue.h"
#include "kz/network/kzOrderedSendQueue.h"
#include "kz/network/kzQoSCalculator.h"
#include "kz/network/kzRDPHeader.h"
#include "kz/network/kzReliableRecvQueue.h"
#include "kz/network/kzReliableSendQueue.h"
#include "kz/system/kzSoftwareTimer.h"

#include <cstdint>

namespace kz::network {

class Connection;
class IncomingPacket;
class RDP;
class TimeSynchronizer;

// One virtual connection of the reliable datagram protocol: a virtual port of the endpoint's one
// UDP socket. It binds, listens, connects and accepts through control packets, keeps its peer
// alive with pings, and sends unreliable, reliable and ordered data through its send queues.
//
// Everything that sends or changes the state runs on the I/O thread: as an I/O operation posted
// to the socket, a receive handler of the endpoint, or the expiry of one of its timers (software
// timers of the I/O subsystem). accept, reject and listen(backlog) run on the caller's thread and
// touch only the backlog (under its lock) and the new socket before it is handed over.
class RDPSocket : public ConnectedSocket, public system::SoftwareTimer {
public:
    // Serves the reliable sockets' interrupts: queries take the I/O layer's default handling, the
    // rest goes to the socket.
    class Driver : public io::IODriver {
    public:
        Handler getHandler(uint8_t category) override;
        void onSocketInterrupt(io::IOInterrupt& interrupt);
        // The one driver of the process.
        static Driver& instance();
    };

    // Keeps the peer alive and turns silence into the send time-out.
    class Pinger : public system::SoftwareTimer {
    public:
        explicit Pinger(RDPSocket* socket) : system::SoftwareTimer(TypeOneShot), m_socket(socket) {}
        void onTimeout(uint32_t now) override { m_socket->sendPing(now); }

    private:
        RDPSocket* m_socket;
    };

    // A peer whose open waits in a listening socket's backlog.
    struct BacklogEntry {
        SocketAddress m_address;
        uint16_t m_sequence = 0;
    };

    // I/O operations (command codes) of the socket beyond the device's own.
    enum Operation : uint8_t {
        OperationBind = 1,
        OperationAccept = 13,
        OperationListen = 14,
        OperationReject = 15,
        OperationAttachTimeSync = 16,
        OperationStartTimeSyncServer = 17,
        OperationReleaseTimeSync = 18,
    };

    // Device events the socket posts to its control listener.
    enum Event : uint8_t {
        EventConnected = 4,
        EventClosed = 5,
        EventPending = 11,
        EventQoS = 12,
    };
    // The argument of EventClosed.
    enum CloseReason : uint8_t {
        CloseByPeer = 2,
        CloseLocal = 3,
    };

    // The room a packet keeps in front of its data: the header and two acknowledgement records.
    static constexpr int32_t kHeadroom = 16;
    static constexpr uint32_t kControlPayload = 48;
    // Framing of a packet inside a datagram: its type byte and its length.
    static constexpr uint32_t kFraming = 3;
    static constexpr uint32_t kAckRecordSize = 4;
    // Most numbers a negative acknowledgement lists: its count and the numbers fill the control
    // packet after the headroom.
    static constexpr uint32_t kMostNacked = (kControlPayload - kHeadroom - 2) / 2;

    using Batch = RingQueue<OutgoingPacket*>;

    RDPSocket(RDP* endpoint, uint32_t transport, const ProtocolSettings& protocol, const Settings& settings);
    // On the I/O thread, stops the timers, gives back every packet and leaves the endpoint's
    // tables.
    ~RDPSocket() override;

    // From StateNone: the protocol options and window sizes, then the base init.
    bool init() override;
    // Takes a virtual port of the endpoint (the address's own, or a free one when it has none);
    // the endpoint's UDP address and port become the socket's. True when bound.
    bool bind(const SocketAddress& address) override;
    using Socket::bind;
    // Gives the virtual port back and forgets the peer at the endpoint.
    void unbind();
    // Binds when needed, then listens with a backlog of that many pending opens.
    bool listen(const SocketAddress& address, uint32_t backlog) override;
    // Posts the listen operation for the socket's own address.
    void listen(uint32_t backlog);
    // On the I/O thread: listens on the local address once bound.
    bool listenInternal(uint32_t backlog);
    // Device connect (data: the peer's SocketAddress), on the I/O thread. True when connecting
    // or connected.
    bool connect(void* data) override;
    using ConnectedSocket::connect;
    // Device close, on the I/O thread: soft (a close the peer acknowledges) or hard.
    void close(bool hard) override;
    // Device reset, on the I/O thread: back to StateNone from any state.
    void reset() override;
    // The connection the connection factory makes over a new socket connected to the oldest
    // pending peer; null when none waits or there is no connection factory (the peer then stays
    // pending). The caller owns the connection, which owns the socket.
    Connection* accept();
    // The new socket alone, for callers without a connection factory: connected to the oldest
    // pending peer, or null when none waits. The caller owns it; its open leaves on the I/O
    // thread.
    RDPSocket* acceptSocket();
    // Refuses the oldest pending peer; false when none waits.
    bool reject();
    // Non-zero while a peer waits in the backlog.
    int32_t getPendingRequest();

    // Writes of the device and of the socket by transmission type (unreliable, reliable, ordered).
    // A queue of packets from another thread arrives here through the output ring.
    int32_t write(void* data, void* extra) override;
    // One packet by its transmission type; the packets the queues took, or the write result.
    int32_t writePacket(OutgoingPacket* packet);
    // A queue of packets, one decision for all by the OR of their types.
    int32_t writeQueue(DynamicPacketQueue<OutgoingPacket*>& queue);
    // Bytes into a packet of the socket's ring, sent reliably: 0 when taken, 2 when no packet
    // was free.
    int32_t write(const void* data, uint32_t length);
    // From any thread: the packets go to the output ring and the I/O thread sends them.
    void writeFromAnyThread(io::IODataQueue& packets);
    // From any thread: an I/O operation for the socket on the I/O thread.
    void postOperation(uint8_t code, uint8_t argument = 0, void* data = nullptr);
    // From any thread: connect to the address on the I/O thread.
    void requestConnect(const SocketAddress& address);

    // The control interrupts of the socket, on the I/O thread.
    virtual void onInterrupt(io::IOInterrupt& interrupt);
    // Expiry of the socket's own timer: nothing.
    void onTimeout(uint32_t) override {}

    // Whether the packet may reach the socket in its present state; rejections are logged.
    bool validatePacket(const RDPHeader& header, const IncomingPacket& packet);
    // The rejection line for a packet that failed validation.
    void readPacket(const RDPHeader& header, const IncomingPacket& packet);

    // Receive handlers, by the packet's own part; each first reads the records its flags carry.
    static void onOpen(RDPSocket& socket, const RDPHeader& header, IncomingPacket& packet);
    static void onClose(RDPSocket& socket, const RDPHeader& header, IncomingPacket& packet);
    static void onRecords(RDPSocket& socket, const RDPHeader& header, IncomingPacket& packet);
    static void onNack(RDPSocket& socket, const RDPHeader& header, IncomingPacket& packet);
    static void onData(RDPSocket& socket, const RDPHeader& header, IncomingPacket& packet);

    // Reads the acknowledgement records the flags announce; false when one was cut short.
    bool readAck(const RDPHeader& header, IncomingPacket& packet);
    void readOpen(const RDPHeader& header, IncomingPacket& packet);
    void readClose(const RDPHeader& header);
    void readNack(const RDPHeader& header, IncomingPacket& packet);
    // Data for the receive queues (the receiving side's own part).
    void readDataReliable(const RDPHeader& header, IncomingPacket& packet);

    // The pinger's expiry.
    void sendPing(uint32_t now);
    // Silence or resends used up: a connected socket closes hard and fails.
    void sendtimeouted();
    // The resend period from a round trip (ms).
    void updateResendPeriod(int32_t sample);

    // --- The send path, used by the send queues ---
    // How many of the batch's front packets form the next datagram, and their framed bytes;
    // 0 when the front packet exceeds the MTU (the socket has then failed).
    int prepareCoalescing(Batch& batch, uint32_t& total);
    // The next datagram from the first count packets of the batch, which leave it; null when no
    // datagram could be allocated.
    OutgoingPacket* coalesce(Batch& batch, int count, uint32_t total);
    // Packs the batch into datagrams for the sink's channel and sends them in one write. Packets
    // that find no room in the send ring while datagrams are in flight stay in the batch.
    void sendBatchOf(DatagramSink& sink, Batch& batch);
    // Sends a datagram again, unchanged; the write result.
    int32_t resend(OutgoingPacket* datagram);
    // The acknowledgement of one channel (and the other's when owed), alone in a datagram.
    void sendAck(bool reliable);
    // A negative acknowledgement listing the first of the count missing numbers that the control
    // packet holds (kMostNacked), with the owed acknowledgements.
    bool sendnack(const uint16_t* numbers, uint32_t count);
    // Received packets (copies in the incoming ring) up to the connection in one data event.
    void deliver(io::IODataQueue& packets);
    // A packet goes back to the ring it came from: the socket's own, or its connection's.
    void releaseToOrigin(OutgoingPacket* packet);
    // The ring of the connection whose packets the socket sends (not owned).
    void setConnectionRing(PacketRing* ring) { m_connectionRing = ring; }
    // QoS event 8 when acknowledgements stopped for five acknowledgement periods.
    void checkAckSilence(uint32_t now);
    void postQoSEvent(uint8_t kind);

    // Timers of the I/O subsystem: start (clamped to 0..5000 ms), move and stop.
    void startIOTimer(system::SoftwareTimer& timer, int32_t ms);
    void moveIOTimer(system::SoftwareTimer& timer, int32_t ms);
    void stopIOTimer(system::SoftwareTimer& timer);

    // --- Clock synchronisation and bandwidth probing ---
    // Receive handlers: the synchronisation packet goes to the socket's clock synchroniser, the
    // probe to its QoS calculator.
    static void onSync(RDPSocket& socket, const RDPHeader& header, IncomingPacket& packet);
    static void onProbe(RDPSocket& socket, const RDPHeader& header, IncomingPacket& packet);
    // Unreliable sends with the owed acknowledgements: a synchronisation packet (flags 5) and a
    // probe or probe answer (flags 17). True when the datagram went.
    bool sendSyncPacket(OutgoingPacket& packet);
    bool sendProbe(OutgoingPacket& packet);
    // The headroom of synchronisation packets and probes: the protocol's OptionHeaderLength, at
    // least the room of the header and two records.
    uint16_t getOptionHeadroom() const;
    // Operation 16: a synchroniser of the registry serves the socket. Operation 17: the same,
    // then started as the server after delayMs (0: at once). Operation 18: given back.
    void attachTimeSynchronizer();
    void startTimeSynchronizer(uint32_t delayMs);
    void releaseTimeSynchronizer();
    // The socket's clock synchroniser, or null.
    TimeSynchronizer* getTimeSynchronizer() const;
    // A probing that no peer answered fails the socket as a connect would.
    void failProbing();

    // A line that begins with "<local address>: ".
    void logPrefixed(int level, const char* format, ...) const __attribute__((format(printf, 3, 4)));

    // A pending open from the address; false when the backlog is full.
    bool addToBacklog(const SocketAddress& address, uint16_t sequence = 0);
    int getBacklogCount();
    uint32_t getBacklogCapacity();

    RDP* getEndpoint() const { return m_endpoint; }
    uint32_t getLastReceiveTime() const { return m_lastReceiveTime; }
    void setLastReceiveTime(uint32_t time) { m_lastReceiveTime = time; }
    uint32_t getLastSendTime() const { return m_lastSendTime; }
    uint32_t getLastAckTime() const { return m_lastAckTime; }
    uint8_t getCloseReason() const { return m_closeReason; }
    ReliableSendQueue<RDPSocket*>& getReliableSendQueue() { return m_reliableSend; }
    OrderedSendQueue<RDPSocket*>& getOrderedSendQueue() { return m_orderedSend; }
    ReliableRecvQueue<RDPSocket*>& getReliableRecvQueue() { return m_reliableRecv; }
    OrderedRecvQueue<RDPSocket*>& getOrderedRecvQueue() { return m_orderedRecv; }
    QoSCalculator& getQoSCalculator() { return m_qosCalculator; }
    Pinger& getPinger() { return m_pinger; }

protected:
    void setRemoteAddress(const SocketAddress& address) { m_remoteAddress = address; }

private:
    // Operation 1: binds the local address.
    bool bindInternal();
    // Opens the connection to the address: new sequence numbers, the open sent, the pinger armed.
    bool connectInternal(const SocketAddress& address);
    void completeAccept(BacklogEntry* entry);
    void sendReject(BacklogEntry* entry);
    void setConnected(const SocketAddress& address);
    // Unbinds, forgets the peer and sets the error.
    void fail(uint8_t error);
    // The end of every close: unbound, reason by who asked, StateInited, event 5.
    void finishClose();
    // Initialises the receive queues from the peer's open of number s.
    void initReceiveQueues(uint16_t s);

    // The control packet rebuilt empty, with its headroom.
    OutgoingPacket& controlPacket();
    // Prepends the owed acknowledgement records; returns the flags with their bits.
    uint16_t attachAcks(OutgoingPacket& packet, uint16_t flags);
    // Prepends the header for the flags and sequence number of a packet with the given type byte
    // and flag word.
    void prependHeader(OutgoingPacket& packet, uint16_t flags, uint16_t sequence, uint16_t destination);
    // Acknowledgements, header, then the datagram written to the peer; true when it went.
    bool sendUnreliable(OutgoingPacket& packet, uint16_t flags);
    bool sendUnreliableTo(OutgoingPacket& packet, uint16_t flags, const SocketAddress& to);
    // The open, entered in the reliable window so that it is resent until acknowledged.
    bool sendOpen();
    // An open or soft close: the reliable queue's next number, resent until acknowledged.
    bool sendReliableControl(uint16_t control);
    // The acknowledgement of the peer's open or close of number s, from the control packet.
    bool sendControlAck(uint16_t s);
    // After a datagram write: statistics, the congestion event, the send time; a failed write
    // fails the socket unless it is listening.
    bool afterWrite(int32_t result, uint32_t bytes, uint32_t datagrams);
    // The datagrams of the batch through the endpoint's UDP socket.
    int32_t writeDatagrams(OutgoingPacket* const* datagrams, int32_t count, const SocketAddress& to);
    // One send of unreliable packets, each its own datagram.
    int32_t sendUnreliableBatch(DynamicPacketQueue<OutgoingPacket*>& packets);
    void armPinger(int32_t ms);
    // One-shot on the I/O subsystem's timers after ms (negative: at once).
    void scheduleIOTimer(system::SoftwareTimer& timer, int32_t ms);
    // The window sizes from the socket options.
    void applyWindowSettings();
    void freeBacklog();
    // A connected state, for the time-out line.
    bool countsAsConnected() const;
    // The acknowledgement of the reliable window up to n (from a record or a peer's open).
    void ackReliable(uint16_t n, uint16_t delay);
    void ackOrdered(uint16_t n, uint16_t delay);
    template <typename Queue>
    void ackQueue(Queue& queue, uint16_t n, uint16_t delay);
    // One datagram to the address; true when it went (a failure fails the socket).
    bool writeOne(OutgoingPacket& datagram, const SocketAddress& to);
    // The acknowledgement records alone: the reliable channel's when asked or owed (its number
    // replaced by fixed when given, with no delay), the ordered channel's when asked or owed.
    bool sendRecords(bool reliable, const uint16_t* fixed);
    void afterAck(const SendAckStatistics& statistics, uint16_t delay);

    RDP* m_endpoint;
    thread::SpinCriticalSection m_backlogLock;
    RingQueue<BacklogEntry*> m_backlog;
    ReliableSendQueue<RDPSocket*> m_reliableSend;
    ReliableRecvQueue<RDPSocket*> m_reliableRecv;
    OrderedSendQueue<RDPSocket*> m_orderedSend;
    OrderedRecvQueue<RDPSocket*> m_orderedRecv;
    struct alignas(4) ControlStorage {
        OutgoingPacket m_packet;
        uint8_t m_bytes[kControlPayload];
    } m_control;
    Pinger m_pinger;
    QoSCalculator m_qosCalculator;
    uint32_t m_lastSendTime = 0;
    uint32_t m_lastReceiveTime = 0;
    uint32_t m_lastAckTime = 0;
    bool m_everAcked = false;
    PacketRing* m_connectionRing = nullptr;
    SocketAddress m_connectTarget;
};

} // namespace kz::network
