#pragma once

#include "kz/network/kzStream.h"

namespace kz::network {

// A stream whose messages are packets.
class PacketStream : public Stream {
public:
    using Stream::Stream;
};

} // namespace kz::network
