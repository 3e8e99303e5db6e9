/*
 * Sets an interface's name, leaving it unchanged for null or for the name's own buffer.
 */
#include "ViroriDeze/Platform/Stack/Core/InterfaceInfo.h"

#include "ViroriDeze/Platform/Core/SystemCheck.h"

namespace Vexmar {

void InterfaceInfo::SetName(const qChar* szName)
{
    VX_SYSTEMCHECK(szName != NULL);
    if (!szName || szName == m_strName.CStr())
        return;
    m_strName = szName;
}

} // namespace Vexmar
