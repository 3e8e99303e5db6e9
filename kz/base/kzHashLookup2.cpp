/*
 * Reduces a byte range to 32 bits by adding 12-byte blocks into three running words, mixing after
 * each block, then adding the length and the leftover bytes before a last mix. The third word is
 * the result, and initialValue is its starting state, so different initial values give different
 * hash series.
 */
#include "kz/base/kzHashLookup2.h"

namespace kz {

namespace {

inline void lookup2Mix(uint32_t& a, uint32_t& b, uint32_t& c)
{
    a -= b; a -= c; a ^= (c >> 13);
    b -= c; b -= a; b ^= (a << 8);
    c -= a; c -= b; c ^= (b >> 13);
    a -= b; a -= c; a ^= (c >> 12);
    b -= c; b -= a; b ^= (a << 16);
    c -= a; c -= b; c ^= (b >> 5);
    a -= b; a -= c; a ^= (c >> 3);
    b -= c; b -= a; b ^= (a << 10);
    c -= a; c -= b; c ^= (b >> 15);
}

// Builds the word from single bytes, lowest first, so k needs no alignment and the result is the
// same on either byte order: 01 02 00 00 gives 0x0201.
inline uint32_t word(const uint8_t* k)
{
    return static_cast<uint32_t>(k[0]) | (static_cast<uint32_t>(k[1]) << 8) | (static_cast<uint32_t>(k[2]) << 16) |
           (static_cast<uint32_t>(k[3]) << 24);
}

} // namespace

uint32_t hashLookup2(const void* data, size_t length, uint32_t initialValue)
{
    const uint8_t* k = static_cast<const uint8_t*>(data);
    uint32_t a = 0x9e3779b9u;
    uint32_t b = 0x9e3779b9u;
    uint32_t c = initialValue;
    size_t len = length;
    while (len >= 12) {
        a += word(k);
        b += word(k + 4);
        c += word(k + 8);
        lookup2Mix(a, b, c);
        k += 12;
        len -= 12;
    }
    // Uses the full length, not the remainder in len, so one zero byte and two zero bytes enter
    // the last mix differently.
    c += static_cast<uint32_t>(length);
    // The lowest byte of c is taken by the length.
    switch (len) {
    // With 9 bytes left, entry is at case 9 and the fall-through adds k[8] down to k[0].
    case 11: c += static_cast<uint32_t>(k[10]) << 24; [[fallthrough]];
    case 10: c += static_cast<uint32_t>(k[9]) << 16; [[fallthrough]];
    case 9: c += static_cast<uint32_t>(k[8]) << 8; [[fallthrough]];
    case 8: b += static_cast<uint32_t>(k[7]) << 24; [[fallthrough]];
    case 7: b += static_cast<uint32_t>(k[6]) << 16; [[fallthrough]];
    case 6: b += static_cast<uint32_t>(k[5]) << 8; [[fallthrough]];
    case 5: b += k[4]; [[fallthrough]];
    case 4: a += static_cast<uint32_t>(k[3]) << 24; [[fallthrough]];
    case 3: a += static_cast<uint32_t>(k[2]) << 16; [[fallthrough]];
    case 2: a += static_cast<uint32_t>(k[1]) << 8; [[fallthrough]];
    case 1: a += k[0]; [[fallthrough]];
    default: break;
    }
    lookup2Mix(a, b, c);
    return c;
}

} // namespace kz
