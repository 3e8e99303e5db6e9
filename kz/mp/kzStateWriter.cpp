/*
 * Writes typed values through one bounded path: put measures the room left in the buffer, and the
 * typed writers reduce their values to put calls. Floats pass as their 32-bit pattern, vectors and
 * quaternions as chained floats.
 */
#include "kz/mp/kzStateWriter.h"

#include "kz/base/kzQuaternion.h"
#include "kz/base/kzVector3.h"

#include <algorithm>
#include <bit>

namespace kz::mp {

StateWriter::StateWriter(void* data, int capacity)
    : m_writer(data, std::max(capacity, 0), ByteOrder::Little), m_capacity(std::max(capacity, 0))
{
}

StateWriter& StateWriter::put(uint64_t value, int size)
{
    const int room = m_capacity - m_writer.position();
    if (room >= size) {
        unsigned char stored[8];
        bytes::store(stored, value, size, false);
        m_writer.bytes(stored, size);
        return *this;
    }
    m_truncated = true;
    if (room > 0) {
        // With 2 bytes left, the 32-bit value 0x11223344 leaves 44 33 and fills the buffer.
        unsigned char stored[8];
        bytes::store(stored, value, size, false);
        m_writer.bytes(stored, room);
    }
    return *this;
}

StateWriter& StateWriter::f32(float value)
{
    return put(std::bit_cast<uint32_t>(value), 4);
}

StateWriter& StateWriter::vector(const Vector3<float>& value)
{
    return f32(value.x).f32(value.y).f32(value.z);
}

StateWriter& StateWriter::quaternion(const Quaternion<float>& value)
{
    return f32(value.x).f32(value.y).f32(value.z).f32(value.w);
}

} // namespace kz::mp
