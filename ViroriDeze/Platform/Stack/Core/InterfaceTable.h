#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"
#include "ViroriDeze/Platform/Stack/Core/InterfaceInfo.h"

#include <vector>

namespace Vexmar {

// The machine's IPv4 interfaces, loopback and unnumbered ones left out.
class InterfaceTable {
public:
    // False (and an empty table) when the interfaces cannot be listed.
    bool Refresh();
    qUnsignedInt32 GetNbInterface() const { return m_uiNbInterface; }
    // Null past the end.
    const InterfaceInfo* GetInterface(qUnsignedInt32 uiIndex) const;

private:
    qUnsignedInt32 m_uiNbInterface = 0;
    std::vector<InterfaceInfo> m_aInterfaces;
};

} // namespace Vexmar
