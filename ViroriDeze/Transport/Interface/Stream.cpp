/*
 * Gives concrete streams their checked type and the way to their settings. The constructor stores
 * the type first and then reports one above the range through the trace, the check and the event
 * log. GetSettings checks the stored type again and passes it to StreamSettings::GetInstance, so
 * the record depends on the context that calls.
 */
#include "ViroriDeze/Transport/Interface/Stream.h"

#include "ViroriDeze/Core/TraceLine.h"
#include "ViroriDeze/Platform/Core/EventLog.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Transport/Interface/StreamSettings.h"
#include "ViroriDeze/Transport/Interface/StreamType.h"

namespace Vexmar {

Stream::Stream(qUnsignedInt32 uiStreamType) : m_uiStreamType(uiStreamType)
{
    if (uiStreamType <= LastStreamType)
        return;
    if (TraceLog::Admits(TRACE_ALWAYS)) {
        StringStream line;
        line << "Stream::Stream, invalid type=" << uiStreamType;
        TraceLine(line);
    }
    VX_SYSTEMCHECK_TEXT(uiStreamType <= LastStreamType, "oStreamType <= LastStreamType");
    if (EventLog::Admits(EventLog::Fatal))
        EventLog::GetInstance()->Printf(EventLog::Fatal, "Invalid stream type provided to Stream::Stream, oStreamType=%u",
                                        uiStreamType);
}

Stream::~Stream() = default;

StreamSettings& Stream::GetSettings() const
{
    VX_SYSTEMCHECK_TEXT(m_uiStreamType <= LastStreamType, "m_oStreamType <= LastStreamType");
    return StreamSettings::GetInstance(m_uiStreamType);
}

} // namespace Vexmar
