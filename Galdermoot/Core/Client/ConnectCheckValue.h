#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"

namespace Vexmar {

// The check value of a secure connect's authenticator, drawn anew for every attempt from the
// system's random source and bounded to 0..0xFFFFFFFE, so that the answer (check + 1) never wraps
// to 0, the refusal. It must not be predictable: an acceptor that could guess it would answer
// check + 1 without the ticket's key. A test can set the value of the next draw.
class ConnectCheckValue {
public:
    static constexpr qUnsignedInt32 kMaximum = 0xFFFFFFFEu;

    static qUnsignedInt32 Draw();
    // The next draw answers the value (at most kMaximum), once.
    static void SetNextForTest(qUnsignedInt32 uiValue);
};

} // namespace Vexmar
