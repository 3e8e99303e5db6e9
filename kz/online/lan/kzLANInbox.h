#pragma once

#include "kz/io/kzIOEventListener.h"
#include "kz/network/kzSocketAddress.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace kz::network {
class Socket;
} // namespace kz::network

namespace kz::mp::lan_wire {

// Hands the datagrams a LAN socket receives from the thread that reads the socket (the I/O
// thread) to the thread that owns the socket's server or client (the main loop). On the reading
// thread each datagram is copied in, under the lock, and posts a control event of code
// CodeInputAvailable to the I/O subsystem's message dispatcher, which the main loop drains; the
// event hands every held datagram to the handler there (later events of a burst find none). A post
// the dispatcher's full pool refused is made good by the next datagram's. Without an I/O subsystem there is
// no other thread: datagrams go to the handler at once. At most kMostHeld wait; a flood beyond is
// dropped and counted.
class DatagramInbox : public io::IOEventListener {
public:
    using Handler = std::function<void(const uint8_t* data, int length, const network::SocketAddress& from)>;

    static constexpr size_t kMostHeld = 64;

    explicit DatagramInbox(Handler handler) : m_handler(std::move(handler)) {}
    DatagramInbox(const DatagramInbox&) = delete;
    DatagramInbox& operator=(const DatagramInbox&) = delete;

    // Takes the socket's data and control events.
    void attach(network::Socket& socket);
    // Gives the socket's events back, then forgets what is held. Once it returns, the reading
    // thread no longer reaches this inbox; the records it posted go with the socket.
    void detach(network::Socket& socket);

    // Data: held for the owner's thread. Control: the inbox's own event drains it; others are
    // ignored.
    void onEvent(const io::IOMessage& message) override;
    // Hands the datagrams held now to the handler, oldest first; how many. On the owner's thread.
    int drain();

    size_t getHeldCount() const;
    uint32_t getDroppedCount() const;

private:
    struct HeldDatagram {
        std::vector<uint8_t> m_bytes;
        network::SocketAddress m_from;
    };

    // On the reading thread: copies the datagram in; false when it was dropped.
    bool hold(const uint8_t* data, int length, const network::SocketAddress& from);

    Handler m_handler;
    mutable std::mutex m_lock;
    std::deque<HeldDatagram> m_held;
    uint32_t m_dropped = 0;
};

} // namespace kz::mp::lan_wire
