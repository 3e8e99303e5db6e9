#include "Galdermoot/Core/Common/SecretCopy.h"

#include <cstring>

namespace Vexmar {

SecretCopy& SecretCopy::operator=(const SecretCopy& other)
{
    if (this != &other)
        Assign(other.CStr());
    return *this;
}

void SecretCopy::Assign(const qChar* szText)
{
    Wipe();
    const qChar* szSafe = szText != nullptr ? szText : "";
    m_vText.assign(szSafe, szSafe + std::strlen(szSafe) + 1);
}

void SecretCopy::Wipe()
{
    // Through a volatile pointer, so that the wiping of memory about to be freed stays.
    volatile qChar* pChars = m_vText.data();
    for (std::size_t i = 0; i < m_vText.size(); ++i)
        pChars[i] = 0;
}

} // namespace Vexmar
