#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"

namespace Vexmar {

// Sixteen-bit sequence ids compare across the wrap: a is ahead of b when a - b, brought into
// -32768..32767, is positive.
inline qInt32 SequenceDistance(qUnsignedInt16 a, qUnsignedInt16 b)
{
    qInt32 d = static_cast<qInt32>(a) - static_cast<qInt32>(b);
    if (d >= 32768)
        d -= 65536;
    else if (d <= -32768)
        d += 65536;
    return d;
}

struct SequenceLess {
    bool operator()(qUnsignedInt16 a, qUnsignedInt16 b) const { return SequenceDistance(a, b) < 0; }
};

} // namespace Vexmar
