/*
 * Small helpers that turn buffers into plain byte vectors and back, so tests can compare whole
 * contents, and that make readable or random test data.
 */
#pragma once

#include "ViroriDeze/Core/Buffer.h"

#include <random>
#include <string>
#include <vector>

namespace vxtest {

// Copies the content only; spare storage is left out, so buffers of different sizes can compare
// equal.
inline std::vector<Vexmar::qByte> ContentOf(const Vexmar::Buffer& buffer)
{
    return std::vector<Vexmar::qByte>(buffer.GetData(), buffer.GetData() + buffer.GetContentSize());
}

// A buffer holding the bytes, with one byte of room to spare.
inline Vexmar::Buffer BufferOf(const std::vector<Vexmar::qByte>& bytes)
{
    Vexmar::Buffer buffer(static_cast<Vexmar::qUnsignedInt32>(bytes.size()) + 1);
    buffer.Write(bytes.data(), static_cast<Vexmar::qUnsignedInt32>(bytes.size()));
    return buffer;
}

inline Vexmar::Buffer BufferOf(const std::string& text)
{
    return BufferOf(std::vector<Vexmar::qByte>(text.begin(), text.end()));
}

// Two lower-case digits per byte.
inline std::string Hex(const std::vector<Vexmar::qByte>& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (Vexmar::qByte b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 0xF];
    }
    return text;
}

// Each byte is the low eight bits of one draw, so an equally seeded generator repeats the same
// data.
inline std::vector<Vexmar::qByte> RandomBytes(std::mt19937& random, std::size_t count)
{
    std::vector<Vexmar::qByte> bytes(count);
    for (Vexmar::qByte& b : bytes)
        b = static_cast<Vexmar::qByte>(random());
    return bytes;
}

} // namespace vxtest
