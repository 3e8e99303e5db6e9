#include "kz/mp/kzVectorQuantizer.h"

#include "kz/mp/kzQuantizedValue.h"

namespace kz::mp {

void VectorQuantizer::setup(const Vector3<float>& range, int bits, int signBits)
{
    m_bits = bits;
    m_channels[0].setup(range.x, bits, signBits);
    m_channels[1].setup(range.y, bits, signBits);
    m_channels[2].setup(range.z, bits, signBits);
}

void VectorQuantizer::write(StateWriter& writer, const Vector3<float>& value) const
{
    writeQuantized(writer, m_channels[0], m_bits, value.x);
    writeQuantized(writer, m_channels[1], m_bits, value.y);
    writeQuantized(writer, m_channels[2], m_bits, value.z);
}

Vector3<float> VectorQuantizer::read(StateReader& reader) const
{
    Vector3<float> v;
    v.x = readQuantized(reader, m_channels[0], m_bits);
    v.y = readQuantized(reader, m_channels[1], m_bits);
    v.z = readQuantized(reader, m_channels[2], m_bits);
    return v;
}

} // namespace kz::mp
