/*
 * Sends trace lines and failed assertions to the online SDK's event log, dropping a line when no
 * log instance exists.
 */
#include "client-sdk/private/hovservices/core/HsTrace.h"

#include "ViroriDeze/Platform/Core/EventLog.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"

namespace hs {

bool traceAdmits(Vexmar::qUnsignedInt32 uiLevel) { return Vexmar::EventLog::Admits(uiLevel); }

void writeTrace(Vexmar::qUnsignedInt32 uiLevel, const Vexmar::qChar* szCategory, const Vexmar::StringStream& message)
{
    if (Vexmar::EventLog* log = Vexmar::EventLog::GetInstance())
        log->Printf(uiLevel, "[HS -%s] %s", szCategory, message.CStr());
}

void assertionFailed(const Vexmar::qChar* szMessage, const Vexmar::qChar* szFile, int iLine)
{
    HS_TRACE(4, "Core", "HovServices ASSERT: " << szMessage);
    // The check is reported under a fixed text, so file and line tell assertions apart there;
    // szMessage goes to the trace alone.
    if (Vexmar::EalCheckEnabled(Vexmar::kSdkModuleTag, "conditionResult", szFile, iLine))
        Vexmar::SystemCheckFailed("conditionResult", szFile, iLine);
}

} // namespace hs
