#pragma once

#include "kz/network/kzStream.h"

namespace kz::network {

// A stream whose messages are runs of bytes.
class ByteStream : public Stream {
public:
    using Stream::Stream;
};

} // namespace kz::network
