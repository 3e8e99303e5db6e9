/*
 * Serves a text as a request body in pieces, each Read going on where the previous one stopped.
 */
#include "ViroriDeze/HTTP/HTTPStringBody.h"

#include "ViroriDeze/Core/TraceLine.h"

#include <cstring>

namespace Vexmar {

HTTPStringBody::HTTPStringBody(const String& content) : m_content(content.Copy()) {}

qUnsignedInt32 HTTPStringBody::Read(void* pBuffer, qUnsignedInt32 uiMax)
{
    // The position cannot pass the length, so this does not wrap: 10 bytes read with a uiMax of 4
    // give 4, 4, 2, then 0.
    const qUnsignedInt32 uiLeft = GetContentLength() - m_uiPosition;
    const qUnsignedInt32 uiCount = uiMax < uiLeft ? uiMax : uiLeft;
    if (uiCount != 0)
        std::memcpy(pBuffer, m_content.CStr() + m_uiPosition, uiCount);
    m_uiPosition += uiCount;
    return uiCount;
}

void HTTPStringBody::Trace(qUnsignedInt32 uiMask)
{
    HTTPBody::Trace(uiMask);
    if (!TraceLog::Admits(uiMask))
        return;
    StringStream line;
    line << "Content: " << m_content;
    TraceLine(line);
}

} // namespace Vexmar
