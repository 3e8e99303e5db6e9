#pragma once

#include "kz/mp/kzQuantizerChannel.h"

namespace kz::mp {

class StateReader;
class StateWriter;

// N components quantised alike, each stored as a signed integer of 16 or 8 bits (the low bits,
// two's complement) and read back as a signed number of that width.
template <int N>
class QuantizerChannels {
public:
    const QuantizerChannel& getChannel(int i) const { return m_channels[i]; }
    int getBits() const { return m_bits; }

protected:
    // Every component gets its own range.
    void setupChannels(const float (&ranges)[N], int bits, int signBits);
    void writeValues(StateWriter& writer, const float (&values)[N]) const;
    void readValues(StateReader& reader, float (&values)[N]) const;

    QuantizerChannel m_channels[N];
    int m_bits = 16;
};

extern template class QuantizerChannels<3>;
extern template class QuantizerChannels<4>;

} // namespace kz::mp
