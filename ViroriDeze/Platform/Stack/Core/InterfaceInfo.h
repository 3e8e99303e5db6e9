#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"
#include "ViroriDeze/Platform/Core/String.h"

namespace Vexmar {

// One local IPv4 interface; addresses in network byte order.
class InterfaceInfo {
public:
    static constexpr qUnsignedInt32 kPointToPoint = 0x1;
    static constexpr qUnsignedInt32 kBroadcast = 0x2;
    static constexpr qUnsignedInt32 kLoopback = 0x4;

    void SetName(const qChar* szName);

    qUnsignedInt32 m_uiAddress = 0;
    qUnsignedInt32 m_uiBroadcast = 0;
    qUnsignedInt32 m_uiNetmask = 0;
    qUnsignedInt32 m_uiFlags = 0;
    String m_strName;
};

} // namespace Vexmar
