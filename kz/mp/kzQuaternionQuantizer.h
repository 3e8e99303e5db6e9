#pragma once

#include "kz/base/kzQuaternion.h"
#include "kz/mp/kzQuantizerChannels.h"

namespace kz::mp {

// The four components of a rotation quantised alike (x, y, z, w); a restored rotation is
// normalised.
class QuaternionQuantizer : public QuantizerChannels<4> {
public:
    void setup(float range, int bits, int signBits);

    void write(StateWriter& writer, const Quaternion<float>& value) const;
    Quaternion<float> read(StateReader& reader) const;
};

} // namespace kz::mp
