#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace kz {

// The byte order of the fixed-width values of a binary format.
enum class ByteOrder : uint8_t {
    Little,  // every width little-endian
    Big,     // every width big-endian
    // The stored form of a stream with the swap flag: 16-bit, 32-bit and floating-point values
    // big-endian, 8-byte integers little-endian.
    Swapped,
};

namespace bytes {

// The value of `size` (1 to 8) bytes stored in the given order.
inline uint64_t load(const unsigned char* p, int size, bool bigEndian)
{
    uint64_t value = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&value, p, static_cast<size_t>(size));
        if (bigEndian)
            value = __builtin_bswap64(value) >> (64 - 8 * size);
    } else {
        for (int i = 0; i < size; ++i)
            value |= uint64_t(p[bigEndian ? i : size - 1 - i]) << (8 * (bigEndian ? size - 1 - i : i));
    }
    return value;
}

// Stores the low `size` bytes of value in the given order.
inline void store(unsigned char* p, uint64_t value, int size, bool bigEndian)
{
    if constexpr (std::endian::native == std::endian::little) {
        if (bigEndian)
            value = __builtin_bswap64(value) >> (64 - 8 * size);
        std::memcpy(p, &value, static_cast<size_t>(size));
    } else {
        for (int i = 0; i < size; ++i)
            p[i] = static_cast<unsigned char>(value >> (8 * (bigEndian ? size - 1 - i : i)));
    }
}

} // namespace bytes
} // namespace kz
