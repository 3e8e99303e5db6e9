#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"

namespace Vexmar {

constexpr qUnsignedInt32 EAL_NET_VERSION = 1;

// Counted start and stop of the SDK's use of the network. The first start records whether the
// network is available; the last stop clears it.
bool EALNetLibInit(qUnsignedInt32 uiVersion);
void EALNetLibShutdown();
bool EalAdapterIsNetLibInitialized();

} // namespace Vexmar
