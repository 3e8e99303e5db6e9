/*
 * Prints a gathering's fields to the trace log, returning before any formatting when the mask is
 * not admitted.
 */
#include "Galdermoot/Services/MatchMaking/src/Common/MatchMakingProtocolDDL.h"

#include "ViroriDeze/Platform/Core/TraceLog.h"

namespace Vexmar {

void Gathering::Trace(qUnsignedInt32 uiTraceMask) const
{
    if (!TraceLog::Admits(uiTraceMask))
        return;
    TraceLog* pLog = TraceLog::GetInstance();
    // GetDataType is virtual, so a derived kind prints its own name; the local String keeps the
    // text alive during Printf.
    const String strType = GetDataType();
    pLog->Printf("%s %u [%s]:", strType.IsNull() ? "" : strType.CStr(), m_idMyself,
                 m_strDescription.IsNull() ? "" : m_strDescription.CStr());
    pLog->Printf("\tOwner = %u, Host = %u", m_pidOwner, m_pidHost);
    pLog->Printf("\tParticipation policy = %u, argument = %u", m_uiParticipationPolicy, m_uiPolicyArgument);
    pLog->Printf("\tFlags = %x, State = %x", m_uiFlags, m_uiState);
}

} // namespace Vexmar
