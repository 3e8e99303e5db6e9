#pragma once

#include <cstdint>

namespace kz {

class InputStream;
class OutputStream;

// Lagged additive generator over eleven words with a rotation, seeded through a xorshift
// sequence. Instances are independent and cheap to copy: a stored seed or a stored state gives a
// repeatable sequence.
class Random {
public:
    static constexpr int kStateWords = 11;
    // Bytes of the stored form: two indices, the word count and the words.
    static constexpr int kStoredSize = 12 + kStateWords * 4;

    Random() { seed(0xFFFFFFFFu); }
    explicit Random(uint32_t value) { seed(value); }

    // 0 counts as 0xFFFFFFFF (a xorshift sequence never leaves 0).
    void seed(uint32_t value);
    uint32_t next();
    // A value in 0 .. n - 1 from the magnitude of the next value; 0 for n = 0.
    uint32_t nextInt(uint32_t n);

    void write(OutputStream& out) const;
    // False when fewer than kStoredSize bytes remain, when the word count is not 11 (the indices
    // are then already replaced) or when an index is outside the state.
    bool read(InputStream& in);

    int32_t getIndexA() const { return m_a; }
    int32_t getIndexB() const { return m_b; }

private:
    int32_t m_a = 0;
    int32_t m_b = 0;
    uint32_t m_state[kStateWords] = {};
};

} // namespace kz
