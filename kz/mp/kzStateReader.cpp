#include "kz/mp/kzStateReader.h"

#include <algorithm>
#include <bit>

namespace kz::mp {

StateReader::StateReader(const void* data, int size)
    : m_reader(data, data != nullptr ? std::max(size, 0) : 0, ByteOrder::Little)
{
}

uint64_t StateReader::get(int size)
{
    // A short read hands over the bytes that arrived; the rest of the value stays zero.
    unsigned char stored[8] = {};
    m_reader.bytes(stored, size);
    return bytes::load(stored, size, false);
}

float StateReader::f32()
{
    return std::bit_cast<float>(static_cast<uint32_t>(get(4)));
}

Vector3<float> StateReader::vector()
{
    Vector3<float> v;
    v.x = f32();
    v.y = f32();
    v.z = f32();
    return v;
}

Quaternion<float> StateReader::quaternion()
{
    Quaternion<float> q;
    q.x = f32();
    q.y = f32();
    q.z = f32();
    q.w = f32();
    return q;
}

} // namespace kz::mp
