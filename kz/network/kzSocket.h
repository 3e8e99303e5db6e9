#pragma once

#include "kz/base/kzSpinCriticalSection.h"
#include "kz/io/kzIODevice.h"
#include "kz/network/kzIncomingPacket.h"
#include "kz/network/kzNetworkSettings.h"
#include "kz/network/kzPacket.h"
#include "kz/network/kzPacketAllocator.h"
#include "kz/network/kzProtocol.h"
#include "kz/network/kzQoSInfo.h"
#include "kz/network/kzSocketAddress.h"

#include <atomic>
#include <cstdint>

namespace kz::network {

// The lowest layer of a connection: a protocol layer with a local address, a state, a copy of
// its socket options and a connection-quality record, and an I/O device of the I/O thread.
// Concrete sockets add the transport itself.
class Socket : public Protocol, public io::IODevice {
public:
    using Settings = SocketSettings;

    enum State : uint8_t {
        StateNone = 0,
        StateError = 1,
        StateInited = 2,
        StateClosing = 3,
        StateBound = 4,
        StateListening = 5,
        StateConnecting = 6,
        StateConnected = 7,
        StateMeasuringQoS = 8,
        StateSynchronizingTime = 9,
    };

    enum Error : uint8_t {
        ErrorNone = 0,
        ErrorNotBound = 1,
        ErrorNotConnected = 2,
        ErrorCouldNotCreate = 3,
        ErrorCouldNotConnect = 4,
        ErrorConnectionRefused = 5,
        ErrorSendBufferFull = 6,
        ErrorRecvBufferFull = 7,
        ErrorSendTimeout = 8,
        ErrorHostUnreachable = 9,
        ErrorNetwork = 10,
        ErrorProtocol = 11,
        ErrorInternal = 12,
    };

    // The control event a socket posts when an error is set; its argument is the error.
    static constexpr uint8_t kEventError = 6;

    // socketType: the socket "Desc"; transport: the index of the protocol descriptor the socket
    // carries, whose copy makes its protocol part.
    Socket(uint8_t socketType, uint32_t transport, const ProtocolSettings& protocol, const Settings& settings);
    ~Socket() override;

    // Only from StateNone: allocates the outgoing ring (OptionSendBufferSize rounded up to a
    // power of two), initialises the protocol part and opens the device; then StateInited.
    bool init() override;
    // Runs init first when needed; StateInited becomes StateBound. True when bound or later.
    virtual bool bind(const SocketAddress& address);
    bool bind(const char* url);
    // Device reset: frees the ring and returns to StateNone. The socket keeps its number.
    void reset() override;
    // Below StateBound only logged; otherwise stored with StateError and posted as the
    // control event kEventError.
    void setError(uint8_t error);
    // setError's halves, for a caller that changes the state under a lock of its own and reports
    // with none held: markError stores the error and StateError when the socket is bound or later
    // and returns the state it was in (StateNone when it stored nothing); reportError logs the
    // error and posts its event.
    uint8_t markError(uint8_t error);
    void reportError(uint8_t error, uint8_t previousState);
    uint8_t getLastError() const { return m_lastError; }
    // A bound (or later) socket returns to StateNone.
    void close(bool hard) override;

    // A packet of the outgoing ring with room for length bytes after the headroom (option 3);
    // null when the ring is full or not allocated.
    OutgoingPacket* allocatePacket(uint32_t length);
    void releasePacket(OutgoingPacket* packet);
    // Gives a received packet back to the incoming ring; the reader of the socket's data events
    // calls it for each packet once done with it (from any thread).
    void releasePacket(IncomingPacket* packet);
    // A copy of the received packet in the incoming ring (time stamp now); null when the ring
    // has no room for it.
    IncomingPacket* copyIncoming(const IncomingPacket& packet);
    // The payload bytes copyIncoming allocates for a packet of size bytes.
    static uint32_t copiedSize(uint32_t size);
    PacketRing& getIncomingRing() { return m_incoming.getRing(); }

    uint8_t getSocketType() const { return m_socketType; }
    uint8_t getState() const { return m_socketState.load(); }
    // The device number, which keys the connection table and the clock-synchroniser registry.
    int32_t getNumber() const { return getIndex(); }
    const SocketAddress& getLocalAddress() const { return m_localAddress; }
    // The storage of the outgoing ring (0 before init).
    uint32_t getSendRingCapacity() const { return m_outgoing.getRing().getCapacity(); }
    // The record, for the I/O thread that keeps it; its writes hold the record's lock.
    QoSInfo& getQoSInfo() { return m_qos; }
    // A copy of the record, taken under its lock: for the other threads.
    QoSInfo copyQoSInfo() const
    {
        const QoSRecordLock hold(*this);
        return m_qos;
    }
    // Holds the record while the I/O thread writes it or another thread copies it.
    class QoSRecordLock {
    public:
        explicit QoSRecordLock(const Socket& socket) : m_lock(socket.m_qosLock) { m_lock.enter(); }
        ~QoSRecordLock() { m_lock.leave(); }
        QoSRecordLock(const QoSRecordLock&) = delete;
        QoSRecordLock& operator=(const QoSRecordLock&) = delete;

    private:
        thread::SpinCriticalSection& m_lock;
    };
    Settings& getSocketSettings() { return m_socketSettings; }
    // A socket option; one the configuration does not set reads 0.
    int32_t getSocketOption(int32_t option) const;

    // "StateBound", ...; "<invalid>" past the last.
    static const char* getStateName(int32_t state);
    // "ErrorNone", ...; "<invalid>" past the last.
    static const char* getErrorName(int32_t error);
    // "DescWin32", ...; "<invalid>" outside the table.
    static const char* getTypeName(int32_t type);

protected:
    void setSocketState(uint8_t state) { m_socketState = state; }

    uint8_t m_socketType;
    // Changed on the I/O thread and by a listen or a bind on the caller's, read on both: the
    // receive path checks it for every datagram of a socket already in the port table.
    std::atomic<uint8_t> m_socketState{StateNone};
    uint8_t m_closeReason = 0;
    uint8_t m_closeFlags = 0;
    uint8_t m_lastError = 0;
    QoSInfo m_qos;
    mutable thread::SpinCriticalSection m_qosLock;
    SocketAddress m_localAddress;
    PacketAllocator<OutgoingPacket> m_outgoing;
    // Received packets handed up to the connection; sized by the socket that keeps them.
    PacketAllocator<IncomingPacket> m_incoming;
    Settings m_socketSettings;
};

} // namespace kz::network
