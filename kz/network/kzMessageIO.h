#pragma once

#include "kz/base/kzMessageStream.h"
#include "kz/network/kzStream.h"
#include "kz/network/kzStreamOutput.h"

namespace kz::network {

// Writes a message into the stream's current message (after prepareWrite, before flush).
template <typename M>
bool writeMessage(Stream& stream, const M& message)
{
    StreamOutput out(stream);
    ByteWriter writer(out, ByteOrder::Little);
    message.save(writer);
    writer.sync();
    return writer.ok();
}

// Loads a message from the stream's received data at its read position and moves past it. Made
// part of its caller: a receive loop keeps the reader in registers.
template <typename M>
[[gnu::always_inline]] inline void readMessage(Stream& stream, M& message)
{
    ByteReader reader(stream.getData(), static_cast<int>(stream.getAvailable()), ByteOrder::Little);
    message.load(reader);
    stream.skip(static_cast<uint32_t>(reader.position()));
}

// A payload message takes the receive window as its own, positioned after its fixed fields; the
// stream's read position moves past them too. The payload stays valid until the stream's window
// is emptied (when the listener returns).
template <typename M>
[[gnu::always_inline]] inline void readMessage(Stream& stream, TMessageStream<M>& message)
{
    readMessage(stream, static_cast<M&>(message));
    message.borrow(stream.getWindowData(), stream.getWindowCapacity(), stream.getWindowEnd(), stream.getReadPosition());
}

} // namespace kz::network
