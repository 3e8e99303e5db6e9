#pragma once

#include "kz/base/kzBitStream.h"
#include "kz/base/kzMessage.h"

namespace kz {

// Message class M followed by a payload of any length: the bytes of the window from its position
// to its end. The payload ends the stream data, so a payload message is the last one in it.
template <typename M>
class TMessageStream : public M, public BitStream {
public:
    using M::M;

    // The fixed fields of M, then the payload.
    void save(ByteWriter& out) const
    {
        M::save(out);
        if (getRemaining() > 0)
            out.bytes(getUnread(), static_cast<int>(getRemaining()));
    }
    // Loads the fixed fields from the data between position and end of the receive window
    // {data, capacity, end, position}, then takes that window as its own, positioned after them:
    // the unread rest is the payload. The window is borrowed: the caller keeps it alive.
    void load(unsigned char* data, uint32_t capacity, uint32_t end, uint32_t position)
    {
        if (end > capacity)
            end = capacity;
        if (position > end)
            position = end;
        ByteReader in(data == nullptr ? nullptr : data + position, static_cast<int>(end - position));
        M::load(in);
        borrow(data, capacity, end, position + static_cast<uint32_t>(in.position()));
    }
    // Replaces the payload by a copy of count bytes.
    void setPayload(const void* bytes, uint32_t count)
    {
        clear();
        append(static_cast<const unsigned char*>(bytes), count);
        setPosition(0);
    }
};

// A payload message of no particular class.
using MessageStream = TMessageStream<Message>;

} // namespace kz
