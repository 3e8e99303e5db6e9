#pragma once

#include <cstdint>

namespace kz {
class ByteReader;
}

namespace TriggerSystem {

// The amount of the hit-point and set-value records by version: an f32 from 12, an i32 from 10;
// before that a flag and a whole number (u16 when the flag is set, else i32) that is read and
// dropped, leaving 0.
float readBandedAmount(kz::ByteReader& in, int32_t version);

} // namespace TriggerSystem
