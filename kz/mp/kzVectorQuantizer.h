#pragma once

#include "kz/base/kzVector3.h"
#include "kz/mp/kzQuantizerChannel.h"

namespace kz::mp {

class StateReader;
class StateWriter;

// Three components quantised alike, stored as 16-bit or 8-bit signed integers.
class VectorQuantizer {
public:
    // Every component gets its own range; bits is 16 or 8.
    void setup(const Vector3<float>& range, int bits, int signBits);

    void write(StateWriter& writer, const Vector3<float>& value) const;
    Vector3<float> read(StateReader& reader) const;

    const QuantizerChannel& getChannel(int i) const { return m_channels[i]; }
    int getBits() const { return m_bits; }

private:
    QuantizerChannel m_channels[3];
    int m_bits = 16;
};

} // namespace kz::mp
