#pragma once

#include "kz/base/kzByteReader.h"
#include "kz/base/kzQuaternion.h"
#include "kz/base/kzVector3.h"

#include <cstdint>

namespace kz::mp {

// The bounded reader of replicated states: little-endian values from a block of received bytes.
// A value cut off by the end of the block keeps the bytes that arrived and reads the missing ones
// as zero; past the end every value reads zero. Nothing is read beyond the block.
class StateReader {
public:
    StateReader(const void* data, int size);

    StateReader(const StateReader&) = delete;
    StateReader& operator=(const StateReader&) = delete;

    uint8_t u8() { return static_cast<uint8_t>(get(1)); }
    uint16_t u16() { return static_cast<uint16_t>(get(2)); }
    uint32_t u32() { return static_cast<uint32_t>(get(4)); }
    int8_t i8() { return static_cast<int8_t>(get(1)); }
    int16_t i16() { return static_cast<int16_t>(get(2)); }
    float f32();
    Vector3<float> vector();
    // x, y, z, w.
    Quaternion<float> quaternion();

    int position() { return m_reader.position(); }
    // Bytes of the block not read yet.
    int remaining() { return m_reader.remaining(); }
    // True when nothing is left to read.
    bool exhausted() { return m_reader.atEnd(); }

private:
    uint64_t get(int size);

    ByteReader m_reader;
};

} // namespace kz::mp
