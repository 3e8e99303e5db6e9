#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"
#include "ViroriDeze/Platform/Core/String.h"

namespace Vexmar {

// The application's access key, which the host sets once before any stream manager exists; the
// stream managers derive their streams' checksum key from it.
class AccessKey {
public:
    static constexpr qUnsignedInt32 kMaxLength = 127;

    // False, the previous key kept, for null or a text longer than kMaxLength bytes: a shortened
    // key would give a checksum no peer agrees with.
    static bool Set(const qChar* szKey);
    // The key, empty when none was set.
    static String Get();
    static bool IsSet();
    static void Clear();
};

} // namespace Vexmar
