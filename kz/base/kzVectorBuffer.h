#pragma once

#include "kz/base/kzBuffer.h"

#include <cstring>

namespace kz {

// A buffer that grows as elements are appended at its end. A borrowed block is copied into an
// owned one before it is written to.
template <typename T>
class VectorBuffer : public Buffer<T> {
public:
    // Room for at least capacity elements in an owned block; the window's contents stay.
    void reserve(uint32_t capacity)
    {
        if (this->isOwned() && capacity <= this->getCapacity())
            return;
        uint32_t grown = this->getCapacity() * 2;
        if (grown < capacity)
            grown = capacity;
        if (grown < 64)
            grown = 64;
        T* block = new T[grown]();
        const uint32_t end = this->getEnd();
        const uint32_t position = this->getPosition();
        if (end > 0)
            std::memcpy(block, this->getData(), end * sizeof(T));
        this->adopt(block, grown);
        this->setEnd(end);
        this->setPosition(position);
    }
    void append(const T* values, uint32_t count)
    {
        if (count == 0)
            return;
        reserve(this->getEnd() + count);
        std::memcpy(this->getData() + this->getEnd(), values, count * sizeof(T));
        this->setEnd(this->getEnd() + count);
    }
    // Empties the window, keeping the block.
    void clear()
    {
        this->setEnd(0);
    }
};

} // namespace kz
