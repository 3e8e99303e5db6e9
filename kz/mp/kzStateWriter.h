#pragma once

#include "kz/base/kzByteWriter.h"

#include <cstdint>

namespace kz {
template <typename T>
class Vector3;
template <typename T>
class Quaternion;
} // namespace kz

namespace kz::mp {

// The bounded writer of replicated states: little-endian values into a fixed buffer. A value that
// does not fit keeps the bytes that do (its low bytes) and the position stops at the end, so a
// cut-off state is as long as the buffer and nothing is written beyond it.
class StateWriter {
public:
    StateWriter(void* data, int capacity);

    StateWriter(const StateWriter&) = delete;
    StateWriter& operator=(const StateWriter&) = delete;

    StateWriter& u8(uint8_t value) { return put(value, 1); }
    StateWriter& u16(uint16_t value) { return put(value, 2); }
    StateWriter& u32(uint32_t value) { return put(value, 4); }
    StateWriter& i8(int8_t value) { return put(static_cast<uint8_t>(value), 1); }
    StateWriter& i16(int16_t value) { return put(static_cast<uint16_t>(value), 2); }
    StateWriter& f32(float value);
    StateWriter& vector(const Vector3<float>& value);
    // x, y, z, w.
    StateWriter& quaternion(const Quaternion<float>& value);

    int position() { return m_writer.position(); }
    int capacity() const { return m_capacity; }
    // True once a value had to be cut at the end of the buffer.
    bool truncated() const { return m_truncated; }

private:
    StateWriter& put(uint64_t value, int size);

    ByteWriter m_writer;
    int m_capacity;
    bool m_truncated = false;
};

} // namespace kz::mp
