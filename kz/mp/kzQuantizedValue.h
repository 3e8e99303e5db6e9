#pragma once

#include "kz/mp/kzQuantizerChannel.h"
#include "kz/mp/kzStateReader.h"
#include "kz/mp/kzStateWriter.h"

namespace kz::mp {

// One quantised component in its stored width: the low 16 or 8 bits of the integer, two's
// complement, read back as a signed number of that width.
inline void writeQuantized(StateWriter& writer, const QuantizerChannel& channel, int bits, float value)
{
    const int32_t q = channel.quantize(value);
    if (bits > 8)
        writer.i16(static_cast<int16_t>(q));
    else
        writer.i8(static_cast<int8_t>(q));
}

inline float readQuantized(StateReader& reader, const QuantizerChannel& channel, int bits)
{
    return channel.restore(bits > 8 ? reader.i16() : reader.i8());
}

} // namespace kz::mp
