/*
 * Stores the status code and header lines of a transfer and writes them to the trace log, the
 * headers nested under their title.
 */
#include "ViroriDeze/HTTP/HTTPResult.h"

#include "ViroriDeze/Core/TraceLine.h"

namespace Vexmar {

void HTTPResult::Set(qInt32 iStatusCode, const std::vector<String>& headers)
{
    m_iStatusCode = iStatusCode;
    m_headers = headers;
}

void HTTPResult::Trace(qUnsignedInt32 uiMask) const
{
    // Tested first, so that a mask not admitted costs no formatting.
    if (!TraceLog::Admits(uiMask))
        return;
    StringStream code;
    code << "Status Code: " << m_iStatusCode;
    TraceLine(code);
    TraceLine(uiMask, "Headers: ");
    TraceLog::GetInstance()->BeginNested();
    for (const String& header : m_headers) {
        StringStream line;
        line << header;
        TraceLine(line);
    }
    TraceLog::GetInstance()->EndNested();
}

} // namespace Vexmar
