/*
 * Adds the period to a job's trace and formats the argument word that PeriodicMemberJob appends to
 * its text.
 */
#include "ViroriDeze/Core/PeriodicJob.h"

#include "ViroriDeze/Core/TraceLine.h"

namespace Vexmar {

void PeriodicJob::Trace(qUnsignedInt32 uiMask) const
{
    Job::Trace(uiMask);
    // Tested again here so that the period line is not built for nothing.
    if (!TraceLog::Admits(uiMask))
        return;
    StringStream line;
    line << "Period: " << m_iPeriod << " ms";
    TraceLine(line);
}

String ArgumentText(std::uintptr_t uiArgument)
{
    StringStream text;
    text << "\tArgument: " << static_cast<qUnsignedInt64>(uiArgument);
    return String(text.CStr());
}

} // namespace Vexmar
