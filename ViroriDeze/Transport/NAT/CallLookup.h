#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"

namespace Vexmar {

class CallContext;

// The registered call context of the id with one reference taken, or null when it is gone.
// Looked up under the scheduler's system lock; the caller completes it after letting that go, so
// that the call's callbacks do not run under the lock.
CallContext* FindRegisteredCall(qUnsignedInt32 uiCallId);

} // namespace Vexmar
