/*
 * Produces repeatable pseudo-random numbers from eleven words of state and two indices into them.
 * seed fills the words and warms the generator up, next replaces one word per call, and write and
 * read store and restore the whole state so that a sequence can continue.
 */
#include "kz/base/kzRandom.h"

#include "kz/base/kzByteReader.h"
#include "kz/base/kzStream.h"

namespace kz {

namespace {

uint32_t rotateLeft(uint32_t value, int bits)
{
    // bits must lie in 1 to 31, since a shift by 32 is undefined.
    return (value << bits) | (value >> (32 - bits));
}

int32_t previousIndex(int32_t index)
{
    return index > 0 ? index - 1 : Random::kStateWords - 1;
}

} // namespace

void Random::seed(uint32_t value)
{
    if (value == 0)
        value = 0xFFFFFFFFu;
    for (int i = 0; i < kStateWords; ++i) {
        value ^= value << 13;
        value ^= value >> 17;
        value ^= value << 5;
        m_state[i] = value;
    }
    // Both indices step down together and wrap from 0 to 10, so they stay seven words apart around
    // the ring.
    m_a = 0;
    m_b = 7;
    for (int i = 0; i < 9; ++i)
        next();
}

uint32_t Random::next()
{
    const uint32_t result = rotateLeft(m_state[m_a] + m_state[m_b], 13);
    m_state[m_a] = result;
    m_a = previousIndex(m_a);
    m_b = previousIndex(m_b);
    return result;
}

uint32_t Random::nextInt(uint32_t n)
{
    if (n == 0)
        return 0;
    // n = 0 returned above without advancing the sequence. A raw 0xFFFFFFFB is -5, so its
    // magnitude 5 gives 2 for n = 3.
    const uint32_t raw = next();
    // The magnitude of the value read as signed; the most negative value has none and stays.
    const uint32_t magnitude = (raw & 0x80000000u) != 0 && raw != 0x80000000u ? 0u - raw : raw;
    return magnitude % n;
}

// The field order must match read: both indices, the word count, then the words.
void Random::write(OutputStream& out) const
{
    out.writeInt32(m_a);
    out.writeInt32(m_b);
    out.writeInt32(kStateWords);
    for (uint32_t word : m_state)
        out.writeUInt32(word);
}

bool Random::read(InputStream& stream)
{
    ByteReader in(stream);
    if (!in.need(kStoredSize))
        return false;
    const int32_t a = in.i32();
    const int32_t b = in.i32();
    // Indices address the state: one from outside the range would read and write past it.
    if (a < 0 || a >= kStateWords || b < 0 || b >= kStateWords)
        return false;
    m_a = a;
    m_b = b;
    if (in.i32() != kStateWords)
        return false;
    for (uint32_t& word : m_state)
        word = in.u32();
    return true;
}

} // namespace kz
