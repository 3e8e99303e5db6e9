#pragma once

#include "kz/base/kzQuaternion.h"
#include "kz/mp/kzQuantizerChannel.h"

namespace kz::mp {

class StateReader;
class StateWriter;

// The four components of a rotation quantised alike (x, y, z, w); a restored rotation is
// normalised.
class QuaternionQuantizer {
public:
    void setup(float range, int bits, int signBits);

    void write(StateWriter& writer, const Quaternion<float>& value) const;
    Quaternion<float> read(StateReader& reader) const;

    const QuantizerChannel& getChannel(int i) const { return m_channels[i]; }
    int getBits() const { return m_bits; }

private:
    QuantizerChannel m_channels[4];
    int m_bits = 8;
};

} // namespace kz::mp
