#include "ViroriDeze/HTTP/HTTPEngineGVConfiguration.h"
#include "ViroriDeze/HTTP/HTTPEngineThreadConfiguration.h"

#include "ViroriDeze/Core/TraceLine.h"

namespace Vexmar {

namespace {
void TraceValue(qUnsignedInt32 uiMask, const qChar* szLabel, qInt32 iValue)
{
    if (!TraceLog::Admits(uiMask))
        return;
    StringStream line;
    line << szLabel << iValue;
    TraceLine(line);
}
} // namespace

bool HTTPEngineGVConfiguration::SetOption(qInt32 iOption, const void* pValue)
{
    if (iOption != JobPeriod)
        return HTTPEngineConfiguration::SetOption(iOption, pValue);
    m_iJobPeriod = ReadInt32(pValue);
    return true;
}

void HTTPEngineGVConfiguration::Trace(qUnsignedInt32 uiMask) const
{
    HTTPEngineConfiguration::Trace(uiMask);
    TraceValue(uiMask, "HTTP Engine Job Period ", m_iJobPeriod);
}

bool HTTPEngineThreadConfiguration::SetOption(qInt32 iOption, const void* pValue)
{
    if (iOption == ThreadAffinity)
        m_iThreadAffinity = ReadInt32(pValue);
    else if (iOption == ThreadSleepPeriod)
        m_iThreadSleepPeriod = ReadInt32(pValue);
    else
        return HTTPEngineConfiguration::SetOption(iOption, pValue);
    return true;
}

void HTTPEngineThreadConfiguration::Trace(qUnsignedInt32 uiMask) const
{
    HTTPEngineConfiguration::Trace(uiMask);
    TraceValue(uiMask, "HTTP Engine Thread Affinity ", m_iThreadAffinity);
    TraceValue(uiMask, "HTTP Engine Thread Sleep Period ", m_iThreadSleepPeriod);
}

} // namespace Vexmar
