/*
 * Supplies the inputs that the compression tests share: byte blocks that come out the same on
 * every run, and a stream that delivers its data in small pieces. The generators depend only on
 * their arguments, so equal calls give equal data. The stream keeps its own copy of the bytes, and
 * reading, seeking and peeking all work from one position.
 */
#pragma once

#include "kz/base/kzStream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace compression_test {

using Bytes = std::vector<unsigned char>;

inline Bytes toBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The seed must not be 0: shifts and exclusive ors keep it at 0, and all bytes would be 0.
inline Bytes randomBytes(std::size_t size, uint32_t seed) {
    Bytes bytes(size);
    for (unsigned char& b : bytes) {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        b = static_cast<unsigned char>(seed >> 24);
    }
    return bytes;
}

// Repetitive but not trivial: numbered records with a few varying fields.
inline Bytes recordBytes(std::size_t size) {
    std::string text;
    for (int i = 0; text.size() < size; ++i) {
        text += "<bike id=\"" + std::to_string(i % 97) + "\" tyre=\"" + std::to_string(i * 31 % 7) +
                "\" colour=\"red\"/>\n";
    }
    // The loop ends at or past the size, so the last record may be cut short; a shorter result is
    // a prefix of a longer one.
    text.resize(size);
    return toBytes(text);
}

// An input stream that is not memory-backed and hands out at most `step` bytes per read.
class TrickleInputStream : public kz::InputStream {
public:
    TrickleInputStream(const Bytes& data, int step)
        : kz::BaseStream(FLAG_BINARY), m_data(data), m_step(step) {}

    int getRemaining() override { return static_cast<int>(m_data.size() - m_position); }
    void flush() override {}
    bool isValid() const override { return true; }
    int read(void* target, int count) override {
        // The position never passes the end, so the remaining count cannot go negative; at the end
        // it is 0 and so is the result.
        const int take = std::min({count, m_step, getRemaining()});
        if (take <= 0) {
            return 0;
        }
        std::memcpy(target, m_data.data() + m_position, static_cast<size_t>(take));
        m_position += static_cast<size_t>(take);
        return take;
    }
    bool setReadPosition(int position) override {
        if (position < 0 || static_cast<size_t>(position) > m_data.size()) {
            return false;
        }
        m_position = static_cast<size_t>(position);
        return true;
    }
    int getReadPosition() override { return static_cast<int>(m_position); }
    bool peek(int& byte) override {
        byte = getRemaining() > 0 ? m_data[m_position] : -1;
        return byte >= 0;
    }

private:
    Bytes m_data;
    int m_step;
    size_t m_position = 0;
};

} // namespace compression_test
