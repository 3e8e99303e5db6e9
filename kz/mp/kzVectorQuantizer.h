#pragma once

#include "kz/base/kzVector3.h"
#include "kz/mp/kzQuantizerChannels.h"

namespace kz::mp {

// The three components of a vector quantised alike.
class VectorQuantizer : public QuantizerChannels<3> {
public:
    // Every component gets its own range; bits is 16 or 8.
    void setup(const Vector3<float>& range, int bits, int signBits);

    void write(StateWriter& writer, const Vector3<float>& value) const;
    Vector3<float> read(StateReader& reader) const;
};

} // namespace kz::mp
