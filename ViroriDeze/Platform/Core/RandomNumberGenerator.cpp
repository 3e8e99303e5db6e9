/*
 * Draws pseudo-random numbers from an array of state words that is renewed as a whole once every
 * word has been used. Draw takes the next word and scrambles its bits; the bounded and real draws
 * are built on it. The free function uses one generator shared by the process, and each draw
 * changes its state without a lock.
 */
#include "ViroriDeze/Platform/Core/RandomNumberGenerator.h"

#include "ViroriDeze/Platform/Core/SystemCheck.h"

namespace Vexmar {

namespace {
constexpr qUnsignedInt32 kShift = 397;
constexpr qUnsignedInt32 kMagic[2] = {0, 0x9908B0DFu};

RandomNumberGenerator s_processGenerator;
} // namespace

// Starting the index at the end makes the first Draw regenerate, so the seed words themselves are
// never handed out.
RandomNumberGenerator::RandomNumberGenerator() : m_uiIndex(kStateSize)
{
    m_state[0] = 1;
    for (qUnsignedInt32 i = 1; i < kStateSize; ++i)
        m_state[i] = m_state[i - 1] * 69069u;
}

void RandomNumberGenerator::Regenerate()
{
    // Works in place and in ascending order: from i = 227 on, (i + 397) % 624 starts again at 0
    // and reads words already renewed in this pass.
    for (qUnsignedInt32 i = 0; i < kStateSize; ++i) {
        const qUnsignedInt32 y = (m_state[i] & 0x80000000u) | (m_state[(i + 1) % kStateSize] & 0x7FFFFFFFu);
        m_state[i] = m_state[(i + kShift) % kStateSize] ^ (y >> 1) ^ kMagic[y & 1];
    }
    m_uiIndex = 0;
}

qUnsignedInt32 RandomNumberGenerator::Draw()
{
    if (m_uiIndex >= kStateSize)
        Regenerate();
    qUnsignedInt32 y = m_state[m_uiIndex++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

qUnsignedInt32 RandomNumberGenerator::GetRandomNumber(qUnsignedInt32 uiMaxValue)
{
    VX_SYSTEMCHECK(uiMaxValue > 0);
    // A bound of 0 has no number below it; 0 stands in once the check has been reported.
    if (uiMaxValue == 0)
        return 0;
    return Draw() % uiMaxValue;
}

qReal RandomNumberGenerator::GetRandomReal(qReal fMaxValue)
{
    VX_SYSTEMCHECK(fMaxValue > QREAL(0.0));
    // n is at most 65535, so the fraction stays below 1; n = 32768 with a maximum of 10 gives 5.
    const qUnsignedInt32 n = GetRandomNumber(65536);
    return fMaxValue * (static_cast<qReal>(n) / QREAL(65536.0));
}

qUnsignedInt32 GetRandomNumber(qUnsignedInt32 uiMaxValue)
{
    return s_processGenerator.GetRandomNumber(uiMaxValue);
}

} // namespace Vexmar
