#pragma once

#include <cstdint>

namespace kz::network {

struct OutgoingPacket;

// Where a socket's send path puts the datagrams it builds for one channel: the number the next
// one carries, and the window that keeps it once sent.
class DatagramSink {
public:
    virtual uint16_t nextSequence() const = 0;
    // Enters a datagram that is about to leave; it takes the next number.
    virtual void insert(OutgoingPacket* datagram) = 0;

protected:
    ~DatagramSink() = default;
};

} // namespace kz::network
