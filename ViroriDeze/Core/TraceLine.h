#pragma once

#include "ViroriDeze/Platform/Core/StringStream.h"
#include "ViroriDeze/Platform/Core/TraceLog.h"

namespace Vexmar {

// Writes one composed line to the trace log; callers test TraceLog::Admits first.
inline void TraceLine(const StringStream& line)
{
    if (TraceLog* log = TraceLog::GetInstance())
        log->Printf("%s", line.CStr());
}

inline void TraceLine(qUnsignedInt32 uiMask, const qChar* szText)
{
    if (TraceLog::Admits(uiMask))
        TraceLog::GetInstance()->Printf("%s", szText);
}

// Writes the composed line when the trace mask shares a bit with uiMask.
inline void TraceLine(qUnsignedInt32 uiMask, const StringStream& line)
{
    if (TraceLog::Admits(uiMask))
        TraceLine(line);
}

} // namespace Vexmar
