#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"

namespace Vexmar {

// The kind of traffic of a stream: four bits on the wire, the high nibble of a VXUDP packet's
// source and destination bytes.
namespace StreamType {
constexpr qByte DO = 1;
constexpr qByte GV = 2;
constexpr qByte GVSec = 3;
constexpr qByte SBMGMT = 4;
constexpr qByte NAT = 5;
constexpr qByte SessionDiscovery = 6;
constexpr qByte NATEcho = 7;
constexpr qByte Routing = 8;
} // namespace StreamType

constexpr qUnsignedInt32 LastStreamType = StreamType::Routing;

// "DO" ... "Routing"; "Unknown!" for any other value, 0 included.
const qChar* GetStreamTypeName(qUnsignedInt32 uiStreamType);

} // namespace Vexmar
