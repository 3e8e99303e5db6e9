#pragma once

#include <cstdint>

// IEEE 754 half-precision numbers as the skill game packs its end positions.
namespace half_float {

// The stored pattern of a value beyond the largest finite half: sign | kBeyondRange.
constexpr uint16_t kBeyondRange = 0x7FFF;
// The largest finite half, 0x7BFF.
constexpr float kLargest = 65504.0f;

// Rounds to the nearest half, ties to even, subnormal halves included. A value whose magnitude
// rounds past the largest finite half, and a NaN, keeps its sign and stores kBeyondRange.
uint16_t fromFloat(float value);
// The half's value; subnormal halves included. A half with every exponent bit set (infinities, NaN
// patterns and kBeyondRange itself) reads as the largest finite half of its sign.
float toFloat(uint16_t half);

} // namespace half_float
