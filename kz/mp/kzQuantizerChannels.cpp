/*
 * Sets up N component channels with a common bit width and moves their values to and from a state
 * stream; both peers need the same setup, since neither width nor range is written.
 */
#include "kz/mp/kzQuantizerChannels.h"

#include "kz/mp/kzStateReader.h"
#include "kz/mp/kzStateWriter.h"

namespace kz::mp {

template <int N>
void QuantizerChannels<N>::setupChannels(const float (&ranges)[N], int bits, int signBits)
{
    m_bits = bits;
    for (int i = 0; i < N; ++i)
        m_channels[i].setup(ranges[i], bits, signBits);
}

template <int N>
void QuantizerChannels<N>::writeValues(StateWriter& writer, const float (&values)[N]) const
{
    for (int i = 0; i < N; ++i) {
        const int32_t q = m_channels[i].quantize(values[i]);
        if (m_bits > 8)
            writer.i16(static_cast<int16_t>(q));
        else
            writer.i8(static_cast<int8_t>(q));
    }
}

template <int N>
void QuantizerChannels<N>::readValues(StateReader& reader, float (&values)[N]) const
{
    for (int i = 0; i < N; ++i)
        values[i] = m_channels[i].restore(m_bits > 8 ? reader.i16() : reader.i8());
}

// The template bodies are visible only in this source, so another component count needs its own
// instantiation here.
template class QuantizerChannels<3>;
template class QuantizerChannels<4>;

} // namespace kz::mp
