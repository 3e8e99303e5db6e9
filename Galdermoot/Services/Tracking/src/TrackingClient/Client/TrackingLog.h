/*
 * Gives the tracking code one way to write to the event log and one to write trace lines, as plain
 * text or as a built line.
 */
#pragma once

#include "ViroriDeze/Core/TraceLine.h"
#include "ViroriDeze/Platform/Core/EventLog.h"
#include "ViroriDeze/Platform/Core/StringStream.h"

namespace Vexmar {

// The tracking client's trace lines go out under this category.
constexpr qUnsignedInt32 kTrackingTraceMask = TRACE_SERVICE_REQUESTS;

inline void TrackingLog(qUnsignedInt32 uiLevel, const qChar* szText)
{
    // The text goes through "%s", so a percent sign in it is not read as a format.
    if (EventLog::Admits(uiLevel))
        EventLog::GetInstance()->Printf(uiLevel, "%s", szText);
}
inline void TrackingLog(qUnsignedInt32 uiLevel, const StringStream& line) { TrackingLog(uiLevel, line.CStr()); }

inline void TrackingTrace(const qChar* szText) { TraceLine(kTrackingTraceMask, szText); }
inline void TrackingTrace(const StringStream& line) { TraceLine(kTrackingTraceMask, line); }

} // namespace Vexmar
