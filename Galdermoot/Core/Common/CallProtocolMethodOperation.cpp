/*
 * Keeps the state of one message's processing, which Reset prepares before a run and Defer or
 * SetError changes during it.
 */
#include "Galdermoot/Core/Common/CallProtocolMethodOperation.h"

#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Platform/Core/TraceLog.h"

namespace Vexmar {

void CallProtocolMethodOperation::Trace(Event eEvent, qUnsignedInt32 uiMask) const
{
    if (TraceLog::Admits(uiMask))
        TraceLog::GetInstance()->Printf("CallProtocolMethodOperation: %s", GetEventName(eEvent));
}

void CallProtocolMethodOperation::Reset()
{
    // The count is not cleared, so a message deferred once and processed again reaches 2.
    ++m_uiUseCount;
    m_bDeferred = false;
    m_uiDelayMs = 0;
    m_oOutcome = Result(QResult::Success, nullptr, 0);
}

void CallProtocolMethodOperation::Defer(qUnsignedInt32 uiDelayMs)
{
    m_bDeferred = true;
    m_uiDelayMs = uiDelayMs;
}

void CallProtocolMethodOperation::SetError(const Result& rResult)
{
    VX_SYSTEMCHECK_TEXT(!rResult.IsSuccess(), "rResult==false");
    // A refused success leaves the earlier outcome in place.
    if (!rResult.IsSuccess())
        m_oOutcome = rResult;
}

} // namespace Vexmar
