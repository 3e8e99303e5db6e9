#pragma once

#include "ViroriDeze/Platform/Core/StringStream.h"

// The web services' log lines: "[HS -" + category + "] " + message through the online SDK's event
// log, composed only when the level passes the log's threshold.
namespace hs {

bool traceAdmits(Vexmar::qUnsignedInt32 uiLevel);
void writeTrace(Vexmar::qUnsignedInt32 uiLevel, const Vexmar::qChar* szCategory, const Vexmar::StringStream& message);
// A programming error: the message traced at level 4 as "HovServices ASSERT: " + message, then
// the failed system check "conditionResult" reported to the online SDK's handler.
void assertionFailed(const Vexmar::qChar* szMessage, const Vexmar::qChar* szFile, int iLine);

} // namespace hs

// HS_TRACE(2, "Http", "HTTP GET for URL: '" << url << "'")
#define HS_TRACE(level, category, message)                                                          \
    do {                                                                                            \
        if (::hs::traceAdmits(level)) {                                                             \
            ::Vexmar::StringStream hsTraceLine_;                                                    \
            hsTraceLine_ << message;                                                                \
            ::hs::writeTrace(level, category, hsTraceLine_);                                        \
        }                                                                                           \
    } while (0)

// Evaluates to the condition; a false one is reported as an assertion with the message.
#define HS_ASSERT(condition, message)                                                               \
    ((condition) ? true : (::hs::assertionFailed(message, __FILE__, __LINE__), false))
