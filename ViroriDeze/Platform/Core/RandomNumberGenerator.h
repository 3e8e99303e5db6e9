#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"

namespace Vexmar {

// The MT19937 Mersenne Twister with the reference seeding by the multiplier 69069 from 1. It is
// never reseeded: every process draws the same sequence.
class RandomNumberGenerator {
public:
    RandomNumberGenerator();

    // Below uiMaxValue, which must be above 0.
    qUnsignedInt32 GetRandomNumber(qUnsignedInt32 uiMaxValue);
    // In [0, fMaxValue), fMaxValue above 0.
    qReal GetRandomReal(qReal fMaxValue);

private:
    qUnsignedInt32 Draw();
    void Regenerate();

    static constexpr qUnsignedInt32 kStateSize = 624;
    qUnsignedInt32 m_state[kStateSize];
    qUnsignedInt32 m_uiIndex;
};

// A number below the bound from the process-wide generator.
qUnsignedInt32 GetRandomNumber(qUnsignedInt32 uiMaxValue);

} // namespace Vexmar
