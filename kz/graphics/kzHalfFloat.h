#pragma once

#include <cstdint>

namespace kz::graphics {

// 16-bit floats as vertex data stores them. The top exponent holds ordinary values (no infinities
// or NaNs), so the largest half is 0x7FFF = 131008.

// Rounds to nearest, ties to even; magnitudes of 131040 and more (infinities and NaNs included)
// give the largest half of the sign.
uint16_t floatToHalf(float value);
// Exact: sign, exponent + 112 and mantissa << 13; subnormals are normalised.
float halfToFloat(uint16_t half);

} // namespace kz::graphics

namespace kz::graphics {

// IEEE 754 binary16, as stored data ranges use them (unlike the vertex halves above, the top
// exponent means infinity or NaN).

// Rounds to nearest, ties to even, subnormals included; magnitudes above 65504 (infinities and
// NaNs included) give 0x7FFF with the sign.
uint16_t floatToIeeeHalf(float value);
// Exact; the top exponent gives infinities and NaNs.
float ieeeHalfToFloat(uint16_t half);

} // namespace kz::graphics
