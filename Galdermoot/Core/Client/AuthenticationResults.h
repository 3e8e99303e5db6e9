#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"

namespace Vexmar {

// The back end's authentication results (facility 3) and the core result of a call that could
// not be sent, as the ticket authentication reports them.
namespace AuthenticationResult {
constexpr qResult NotAuthenticated = qResult(0x80030002u);
constexpr qResult InvalidUsername = qResult(0x80030064u);
constexpr qResult InvalidPassword = qResult(0x80030065u);
constexpr qResult EncryptionFailure = qResult(0x8003006Au);
constexpr qResult CallNotSent = qResult(0x8001000Du);
} // namespace AuthenticationResult

} // namespace Vexmar
