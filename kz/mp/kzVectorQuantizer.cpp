/*
 * Maps a vector's x, y and z to channels 0, 1 and 2 of the shared quantizer, in the same order for
 * ranges, writing and reading.
 */
#include "kz/mp/kzVectorQuantizer.h"

namespace kz::mp {

void VectorQuantizer::setup(const Vector3<float>& range, int bits, int signBits)
{
    setupChannels({range.x, range.y, range.z}, bits, signBits);
}

void VectorQuantizer::write(StateWriter& writer, const Vector3<float>& value) const
{
    writeValues(writer, {value.x, value.y, value.z});
}

Vector3<float> VectorQuantizer::read(StateReader& reader) const
{
    float v[3];
    readValues(reader, v);
    return Vector3<float>(v[0], v[1], v[2]);
}

} // namespace kz::mp
