/*
 * Traces the length a request body declares, asking the body for it only when the mask is
 * admitted.
 */
#include "ViroriDeze/HTTP/HTTPBody.h"

#include "ViroriDeze/Core/TraceLine.h"

namespace Vexmar {

void HTTPBody::Trace(qUnsignedInt32 uiMask)
{
    if (!TraceLog::Admits(uiMask))
        return;
    StringStream line;
    line << "Content-Length: " << GetContentLength();
    TraceLine(line);
}

} // namespace Vexmar
