/*
 * Hashes and compares paths without regard to letter case or slash direction. The hash folds
 * letters up and the comparison folds them down, yet both treat the same bytes as equal, so paths
 * that compare equal also hash equal.
 */
#include "kz/file/kzPath.h"

#include <cstring>

namespace kz::file {

namespace {

uint8_t upperPathByte(uint8_t c)
{
    if (c >= 'a' && c <= 'z')
        return static_cast<uint8_t>(c - 'a' + 'A');
    return c == '\\' ? '/' : c;
}

uint8_t lowerPathByte(uint8_t c)
{
    if (c >= 'A' && c <= 'Z')
        return static_cast<uint8_t>(c - 'A' + 'a');
    return c == '\\' ? '/' : c;
}

} // namespace

uint32_t hashPath(const char* path)
{
    if (!path)
        return 0;
    const size_t length = std::strlen(path);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(path);
    uint32_t weight = static_cast<uint32_t>(length);
    uint32_t sum = 0;
    for (size_t i = 0; i < length; ++i) {
        sum += weight * upperPathByte(bytes[i]);
        // The low half is multiplied and the high half carried in, wrapping at 32 bits. For "ab"
        // the weights are 2 and 36000, giving 2 * 65 + 36000 * 66 = 2376130.
        weight = (weight & 0xFFFF) * 18000 + (weight >> 16);
    }
    return sum;
}

bool comparePath(const char* a, const char* b)
{
    const char* left = a ? a : "";
    const char* right = b ? b : "";
    const size_t length = std::strlen(left);
    if (length != std::strlen(right))
        return false;
    for (size_t i = 0; i < length; ++i) {
        if (lowerPathByte(static_cast<uint8_t>(left[i])) != lowerPathByte(static_cast<uint8_t>(right[i])))
            return false;
    }
    return true;
}

} // namespace kz::file
