#include "kz/mp/kzQuaternionQuantizer.h"

#include "kz/mp/kzQuantizedValue.h"

namespace kz::mp {

void QuaternionQuantizer::setup(float range, int bits, int signBits)
{
    m_bits = bits;
    for (QuantizerChannel& channel : m_channels)
        channel.setup(range, bits, signBits);
}

void QuaternionQuantizer::write(StateWriter& writer, const Quaternion<float>& value) const
{
    writeQuantized(writer, m_channels[0], m_bits, value.x);
    writeQuantized(writer, m_channels[1], m_bits, value.y);
    writeQuantized(writer, m_channels[2], m_bits, value.z);
    writeQuantized(writer, m_channels[3], m_bits, value.w);
}

Quaternion<float> QuaternionQuantizer::read(StateReader& reader) const
{
    Quaternion<float> q;
    q.x = readQuantized(reader, m_channels[0], m_bits);
    q.y = readQuantized(reader, m_channels[1], m_bits);
    q.z = readQuantized(reader, m_channels[2], m_bits);
    q.w = readQuantized(reader, m_channels[3], m_bits);
    q.normalize();
    return q;
}

} // namespace kz::mp
