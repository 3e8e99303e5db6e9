/*
 * Quantises a rotation's four components with one shared range and rebuilds a unit rotation on
 * reading.
 */
#include "kz/mp/kzQuaternionQuantizer.h"

namespace kz::mp {

void QuaternionQuantizer::setup(float range, int bits, int signBits)
{
    setupChannels({range, range, range, range}, bits, signBits);
}

void QuaternionQuantizer::write(StateWriter& writer, const Quaternion<float>& value) const
{
    writeValues(writer, {value.x, value.y, value.z, value.w});
}

Quaternion<float> QuaternionQuantizer::read(StateReader& reader) const
{
    float v[4];
    readValues(reader, v);
    Quaternion<float> q(v[0], v[1], v[2], v[3]);
    // Each component was truncated on its own, so the length is no longer exactly one.
    q.normalize();
    return q;
}

} // namespace kz::mp
