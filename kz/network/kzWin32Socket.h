#pragma once

// Runs on POSIX UDP sockets (platform/net); named after the interface it stands in for.

#include "kz/base/kzDynamicArray.h"
#include "kz/io/kzIOEvent.h"
#include "kz/network/kzConnectedSocket.h"
#include "kz/network/kzIncomingPacket.h"

#include <cstdint>
#include <mutex>
#include <shared_mutex>

namespace kz::network {

class SocketEvent;

// One non-blocking UDP socket of the system. It reads on the I/O thread when its descriptor is
// readable and hands every datagram at once to the listener of its data events (the reliable
// datagram endpoint); its errors reach the listener of its control events.
class Win32Socket : public ConnectedSocket {
public:
    static constexpr uint16_t kIncomingCapacity = 4096;
    // Most datagrams read on one signal: a descriptor that never stops being readable must not
    // keep the I/O thread from its other objects (its calls, its stop request).
    static constexpr int kMostReadsPerSignal = 64;

    Win32Socket(uint32_t transport, const ProtocolSettings& protocol, const Settings& settings);
    // Closes the socket on the I/O thread (close) and leaves it; its event object goes once the
    // wait table has dropped it.
    ~Win32Socket() override;

    // Before init: the port is shared with every other socket that shares it, so that each of them
    // receives every datagram broadcast to it (a LAN search's listener). A socket that does not
    // share its address is refused one that another socket holds.
    void shareAddress() { m_sharesAddress = true; }

    // Base init, then a new UDP descriptor. True when inited.
    bool init() override;
    // A loopback address (127/8) binds that address, any other the any-address, at the
    // address's UDP port (0 lets the system choose); the bound port is read back. True when bound.
    bool bind(const SocketAddress& address) override;
    using Socket::bind;
    // Device connect (data: the peer's SocketAddress): the peer becomes the descriptor's only
    // peer. True when connecting or connected.
    bool connect(void* data) override;
    using ConnectedSocket::connect;
    // On the I/O thread, which reads through the descriptor's event object: detaches and marks
    // the event object removed (the wait table then closes the descriptor), then the base close.
    // Once it returns, the I/O thread reads nothing more for the socket.
    void close(bool hard) override;
    void reset() override;

    using ConnectedSocket::write;
    // To the connected peer. Bytes sent, 0 when it would block, negative on failure.
    int32_t write(const void* data, uint32_t length);
    // One datagram to the address.
    int32_t write(const void* data, uint32_t length, const SocketAddress& address);
    // The packet's bytes from start to end; sets its sent flag when all went.
    int32_t writePacket(OutgoingPacket& packet, const SocketAddress& address);
    // Several datagrams in one system call; how many went. Those that went are marked sent.
    int32_t writeBatch(OutgoingPacket* const* packets, const SocketAddress* addresses, int32_t count);

    // Reads until the socket would block (at most kMostReadsPerSignal datagrams), handing each
    // datagram on.
    void handleRecv();

    int getDescriptor() const;

private:
    void applyOptions();
    void applyOption(int32_t option);
    // A send's result that fails the socket as a whole, not only that send.
    static bool failsWholeSocket(int result);
    // Under the descriptor lock, shared: a result that fails the whole socket marks it errored
    // while the descriptor the send used is still the socket's, so that a close (which takes the
    // lock alone) always comes after and leaves the socket closed. Returns the state before, or
    // StateNone when nothing was marked.
    uint8_t markSendFailure(int result);
    // With no lock held (a listener of the error may close the socket): logs the result and
    // reports the failure markSendFailure marked.
    int32_t sendResult(int result, uint32_t length, uint8_t failedState);
    void registerEvent();
    // On the I/O thread: the descriptor leaves the socket and the wait table. It waits for writes
    // still sending through it, and no write starts through it afterwards: the number may be given
    // to another descriptor as soon as it is closed.
    void retireDescriptor();

    // Writes may come from any thread and hold it shared; setting and retiring the descriptor hold
    // it alone.
    mutable std::shared_mutex m_descriptorLock;
    // Keeps writes failing at once from marking the socket's state together.
    std::mutex m_sendFailureLock;
    int m_descriptor = -1;
    bool m_sharesAddress = false;
    SocketEvent* m_event = nullptr;
    uint8_t m_incomingBytes[kIncomingCapacity];
    IncomingPacket m_incoming;
    io::IODataQueue m_received;
    SocketAddress m_lastSender;
};

} // namespace kz::network
