#pragma once

#include <cstdint>

namespace kz::network {

// A hook that sees every received UDP datagram before the reliable datagram layer does: the
// online services take their own traffic through it. Returns true when it took the datagram.
// Unset, nothing is taken.
using DatagramFilterFunction = bool (*)(void* context, const uint8_t* data, uint32_t length, uint32_t address,
                                        uint16_t port);

struct DatagramFilter {
    // Changed on the I/O thread: once it returns true, the old filter is no longer running. False,
    // logged, when the I/O thread is stuck inside a handler: nothing changed, and the old context
    // must be kept, since an offer may still be using it.
    static bool set(DatagramFilterFunction filter, void* context);
    // Offers the datagram to the hook; false when none is set.
    static bool offer(const uint8_t* data, uint32_t length, uint32_t address, uint16_t port);
};

} // namespace kz::network
