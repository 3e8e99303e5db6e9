#pragma once

#include "kz/base/kzVectorBuffer.h"

namespace kz {

// A byte window read from its position and written at its end: the payload of a message.
class BitStream : public VectorBuffer<unsigned char> {
public:
    // The unread bytes, from the position to the end.
    const unsigned char* getUnread() const { return getData() == nullptr ? nullptr : getData() + getPosition(); }
};

} // namespace kz
