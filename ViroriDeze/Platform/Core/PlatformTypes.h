#pragma once

#include <cstddef>
#include <cstdint>

// The SDK's scalar types. Every SDK header names its values through these, so that widths stay
// explicit where values cross the wire or sit in packed fields.
namespace Vexmar {

using qChar = char;
using qByte = std::uint8_t;
using qBool = bool;
using qInt = std::int32_t;
using qInt16 = std::int16_t;
using qInt32 = std::int32_t;
using qInt64 = std::int64_t;
using qUnsignedInt = std::uint32_t;
using qUnsignedInt16 = std::uint16_t;
using qUnsignedInt32 = std::uint32_t;
using qUnsignedInt64 = std::uint64_t;
using qReal = float;
using qDouble = double;
using qResult = std::int32_t;

#define QREAL(x) (static_cast<Vexmar::qReal>(x))

// Module tag with which the SDK identifies itself to the allocation and log bridges.
constexpr qUnsignedInt32 kSdkModuleTag = 0x41F00000u;

} // namespace Vexmar
