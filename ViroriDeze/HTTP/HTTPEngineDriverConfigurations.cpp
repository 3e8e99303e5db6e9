/*
 * Adds the options of two engine drivers to the shared configuration: each SetOption stores its
 * own options and returns the base class's answer for the rest, while each Trace writes the base
 * values before its own.
 */
#include "ViroriDeze/HTTP/HTTPEngineGVConfiguration.h"
#include "ViroriDeze/HTTP/HTTPEngineThreadConfiguration.h"

#include "ViroriDeze/Platform/Core/StringStream.h"

namespace Vexmar {

bool HTTPEngineGVConfiguration::SetOption(qInt32 iOption, const void* pValue)
{
    // An option matched here never reaches the base class; with any other, m_iJobPeriod stays
    // unchanged.
    if (iOption != JobPeriod)
        return HTTPEngineConfiguration::SetOption(iOption, pValue);
    m_iJobPeriod = ReadInt32(pValue);
    return true;
}

void HTTPEngineGVConfiguration::Trace(qUnsignedInt32 uiMask) const
{
    HTTPEngineConfiguration::Trace(uiMask);
    StringStream period;
    period << m_iJobPeriod;
    TraceOne(uiMask, "HTTP Engine Job Period ", period);
}

bool HTTPEngineThreadConfiguration::SetOption(qInt32 iOption, const void* pValue)
{
    if (iOption == ThreadAffinity)
        m_iThreadAffinity = ReadInt32(pValue);
    else if (iOption == ThreadSleepPeriod)
        m_iThreadSleepPeriod = ReadInt32(pValue);
    else
        return HTTPEngineConfiguration::SetOption(iOption, pValue);
    // Reached only when one of the two thread options was stored, since the else branch has
    // already returned.
    return true;
}

void HTTPEngineThreadConfiguration::Trace(qUnsignedInt32 uiMask) const
{
    HTTPEngineConfiguration::Trace(uiMask);
    StringStream affinity;
    StringStream sleep;
    affinity << m_iThreadAffinity;
    sleep << m_iThreadSleepPeriod;
    TraceOne(uiMask, "HTTP Engine Thread Affinity ", affinity);
    TraceOne(uiMask, "HTTP Engine Thread Sleep Period ", sleep);
}

} // namespace Vexmar
