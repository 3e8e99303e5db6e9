/*
 * Stores and traces the options common to all engines. SetOption derives the width of the value
 * from the option id, so the caller must supply 4 readable bytes, or 8 for the two speeds; the
 * pointer is not tested for null. The curl engine reads these values when it schedules a request,
 * so a change does not reach transfers already running.
 */
#include "ViroriDeze/HTTP/HTTPEngineConfiguration.h"

#include "ViroriDeze/Core/TraceLine.h"
#include "ViroriDeze/Platform/Core/EventLog.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"

#include <cstring>

namespace Vexmar {

namespace {
// Joins two 32-bit words with the low one first: the words 0 and 1 give 4294967296 bytes per
// second. The copy lets the caller's value be aligned for 32 bits or less.
qUnsignedInt64 ReadSpeed(const void* pValue)
{
    qUnsignedInt32 words[2];
    std::memcpy(words, pValue, sizeof(words));
    return qUnsignedInt64(words[0]) | (qUnsignedInt64(words[1]) << 32);
}

} // namespace

void HTTPEngineConfiguration::TraceOne(qUnsignedInt32 uiMask, const qChar* szLabel, const StringStream& value)
{
    if (!TraceLog::Admits(uiMask))
        return;
    StringStream line;
    line << szLabel << value;
    TraceLine(line);
}

qInt32 HTTPEngineConfiguration::ReadInt32(const void* pValue)
{
    // Copied rather than read through a cast pointer, so the value may have any alignment.
    qInt32 iValue;
    std::memcpy(&iValue, pValue, sizeof(iValue));
    return iValue;
}

bool HTTPEngineConfiguration::SetOption(qInt32 iOption, const void* pValue)
{
    switch (iOption) {
    case TransferBufferSize:
        m_engineTransferBufferSize = static_cast<qUnsignedInt32>(ReadInt32(pValue));
        VX_SYSTEMCHECK(m_engineTransferBufferSize > 0);
        return true;
    case ProxyAutoDiscovery:
        m_bProxyAutoDiscovery = ReadInt32(pValue) != 0;
        return true;
    case Timeout:
        m_timeout = ReadInt32(pValue);
        VX_SYSTEMCHECK(m_timeout > 0);
        return true;
    case BypassCertificateValidation:
        m_bBypassCertificateValidation = ReadInt32(pValue) != 0;
        return true;
    case MaxSendSpeed:
        m_uiMaxSendSpeed = ReadSpeed(pValue);
        return true;
    case MaxRecvSpeed:
        m_uiMaxRecvSpeed = ReadSpeed(pValue);
        return true;
    // The ids 4 to 6 end here too unless a derived configuration handles them before calling this
    // method.
    default:
        if (EventLog::Admits(EventLog::Error))
            EventLog::GetInstance()->Printf(EventLog::Error, "HTTPEngineConfiguration::SetOption: unsupported option");
        return false;
    }
}

void HTTPEngineConfiguration::Trace(qUnsignedInt32 uiMask) const
{
    // TraceOne tests the mask again, but testing it here avoids formatting six values for nothing.
    if (!TraceLog::Admits(uiMask))
        return;
    StringStream size, discovery, timeout, send, recv, bypass;
    size << m_engineTransferBufferSize;
    discovery << (m_bProxyAutoDiscovery ? "enabled" : "disabled");
    timeout << m_timeout << "ms";
    send << m_uiMaxSendSpeed;
    recv << m_uiMaxRecvSpeed;
    bypass << (m_bBypassCertificateValidation ? "true" : "false");
    TraceOne(uiMask, "HTTP Engine Transfer Buffer Size ", size);
    TraceOne(uiMask, "HTTP proxy auto discovery ", discovery);
    TraceOne(uiMask, "HTTP Engine timeout ", timeout);
    TraceOne(uiMask, "HTTP Engine Max Send Speed  ", send);
    TraceOne(uiMask, "HTTP Engine Max Recv Speed", recv);
    TraceOne(uiMask, "HTTP bypass certificate validation", bypass);
}

} // namespace Vexmar
