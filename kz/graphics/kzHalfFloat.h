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
