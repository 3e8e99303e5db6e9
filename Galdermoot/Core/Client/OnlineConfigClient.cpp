/*
 * Fetches the named entries of one configuration id and answers look-ups from them. The
 * constructor settles the host, first from the process-wide default and then from the override
 * file, so a later SetDefaultHost does not reach an existing client. FetchConfig queues a job that
 * is given pointers to m_values and m_bFetched, and Get and GetSandboxURL read what it left there.
 * As the job points into the client, the destructor takes an unfinished one off the scheduler
 * before the members go.
 */
#include "Galdermoot/Core/Client/OnlineConfigClient.h"

#include "Galdermoot/Core/Client/GVClientCore.h"
#include "Galdermoot/Core/Common/ConfiguredText.h"
#include "Galdermoot/Core/Common/SystemLock.h"

#include "ViroriDeze/Core/CallContext.h"
#include "ViroriDeze/Core/Core.h"
#include "ViroriDeze/Core/Scheduler.h"
#include "ViroriDeze/Core/TraceLine.h"
#include "ViroriDeze/Platform/Core/EventLog.h"
#include "ViroriDeze/Platform/Core/File.h"
#include "ViroriDeze/Platform/Core/ScopedCS.h"
#include "ViroriDeze/Platform/Core/StringStream.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Transport/Interface/StationURL.h"
#include "ViroriDeze/Transport/NAT/CallLookup.h"

#include <atomic>
#include <cctype>
#include <cstring>
#include <strings.h>

namespace Vexmar {

namespace {

// Atomic because GetInstance reads it without taking the system lock.
std::atomic<OnlineConfigClient*> s_pCurrent{nullptr};
ConfiguredText s_defaultHost;

// The text is passed as an argument to "%s", so a percent sign inside it is not read as a format.
void LogLine(qUnsignedInt32 uiLevel, const qChar* szText)
{
    if (EventLog::Admits(uiLevel))
        EventLog::GetInstance()->Printf(uiLevel, "%s", szText);
}

// A host the request's URL can carry: an optional "http://" or "https://", then a name or
// address with an optional port, nothing that would change the URL's path or query.
bool IsUsableHost(const qChar* szHost)
{
    if (szHost == nullptr)
        return false;
    for (const qChar* szScheme : {"http://", "https://"}) {
        if (strncasecmp(szHost, szScheme, std::strlen(szScheme)) == 0) {
            szHost += std::strlen(szScheme);
            break;
        }
    }
    if (*szHost == '\0')
        return false;
    for (; *szHost != '\0'; ++szHost) {
        // isalnum is undefined for negative values, which a plain char above 127 can give.
        const unsigned char c = static_cast<unsigned char>(*szHost);
        // The colon and brackets admit a port and forms such as "[::1]:80", while '/', '?', '#',
        // '@' and spaces are refused.
        if (std::isalnum(c) == 0 && std::strchr(".-_:[]", c) == nullptr)
            return false;
    }
    return true;
}

} // namespace

OnlineConfigClient::OnlineConfigClient(const String& strOnlineConfigId)
    : m_OnlineConfigId(strOnlineConfigId), m_strHost(s_defaultHost.Get())
{
    StringStream trace;
    trace << "OnlineConfigClient created with Id: " << m_OnlineConfigId;
    TraceLine(kTraceCategory, trace);
    s_pCurrent.store(this);
    // Both are held for the client's whole life and given back in reverse order by the destructor.
    m_pCore = Core::AcquireCore();
    m_pClientCore = GVClientCore::GetInstance();
    ApplyHostOverride();
}

OnlineConfigClient::~OnlineConfigClient()
{
    OnlineConfigClient* pSelf = this;
    // Clears the current client only if it is still this one. When A is made and then B,
    // destroying A leaves B current.
    s_pCurrent.compare_exchange_strong(pSelf, nullptr);
    // Stays 0 unless an unfinished fetch is cut off. The id is noted under the lock, but the call
    // is completed after that scope has ended and m_pJob is gone.
    qUnsignedInt32 uiAbandonedCallID = 0;
    {
        // Under the lock the job's steps run under: the job is either not finishing or complete.
        ScopedOptionalCS lock(CurrentSystemLock());
        if (m_pJob != nullptr && m_pJob->GetState() != Job::Complete) {
            TraceLine(kCancelTraceCategory, "Cancel OnlineConfigClient FetchConfig Job");
            uiAbandonedCallID = m_pJob->GetAssociatedCallID();
            if (Scheduler* pScheduler = Scheduler::GetInstance())
                pScheduler->Remove(m_pJob);
        }
        // Gives back the reference FetchConfig took, whether the job had finished or was just
        // removed.
        if (m_pJob != nullptr)
            m_pJob->Release();
        m_pJob = nullptr;
    }
    // The caller hears that the fetch ended rather than waiting for it for ever.
    if (uiAbandonedCallID != 0)
        CompleteRegisteredCall(uiAbandonedCallID, CallContext::CallCancelled, QResult::OperationAborted);
    if (m_pClientCore != nullptr)
        GVClientCore::ReleaseInstance(m_pClientCore);
    if (m_pCore != nullptr)
        Core::ReleaseCore();
}

OnlineConfigClient* OnlineConfigClient::GetInstance() { return s_pCurrent.load(); }

bool OnlineConfigClient::SetDefaultHost(const qChar* szHost) { return IsUsableHost(szHost) && s_defaultHost.Set(szHost); }

String OnlineConfigClient::GetDefaultHost() { return s_defaultHost.Get(); }

void OnlineConfigClient::ClearDefaultHost() { s_defaultHost.Clear(); }

bool OnlineConfigClient::HostFromOverride(const qChar* pData, qUnsignedInt32 uiSize, String* pHost)
{
    // At most 255 bytes pass, which leaves room in szLine for the terminating zero.
    if (uiSize >= kMaxHostNameLength) {
        LogLine(EventLog::Warning, "OnlineConfigHost.txt is 256 bytes or more: it is ignored");
        return false;
    }
    qChar szLine[kMaxHostNameLength] = {};
    qUnsignedInt32 uiLength = 0;
    // Takes the first line only: "host:80\r\nmore" gives "host:80". An empty first line yields an
    // empty text, which IsUsableHost refuses.
    while (uiLength < uiSize && pData[uiLength] != '\r' && pData[uiLength] != '\n' && pData[uiLength] != '\0') {
        szLine[uiLength] = pData[uiLength];
        ++uiLength;
    }
    if (!IsUsableHost(szLine)) {
        LogLine(EventLog::Warning, "OnlineConfigHost.txt does not name a usable host: it is ignored");
        return false;
    }
    *pHost = szLine;
    return true;
}

void OnlineConfigClient::ApplyHostOverride()
{
    File oFile;
    // Without an override file the default host simply stays in force, and nothing is logged.
    if (!oFile.Open(kHostFileName, File::ReadOnlyExisting, false))
        return;
    const qUnsignedInt32 uiSize = oFile.GetSize();
    qChar aData[kMaxHostNameLength] = {};
    // An oversized file is not read at all; its size is passed on instead. A file of 300 bytes
    // gives uiRead 300, which HostFromOverride refuses before it looks at the data.
    const qUnsignedInt32 uiRead = uiSize < kMaxHostNameLength ? oFile.Read(aData, uiSize) : uiSize;
    oFile.Close();
    String strHost;
    if (!HostFromOverride(aData, uiRead, &strHost))
        return;
    StringStream text;
    text << "Online config host overload with content of onlineconfighost.txt : " << strHost;
    LogLine(EventLog::Info, text.CStr());
    m_strHost = strHost;
}

bool OnlineConfigClient::FetchConfig(CallContext* pContext)
{
    VX_SYSTEMCHECK_TEXT(m_OnlineConfigId.GetLength() != 0, "m_OnlineConfigId.GetLength()!=0");
    if (m_OnlineConfigId.GetLength() == 0 || pContext == nullptr)
        return false;
    // The destructor inspects and drops m_pJob under this same lock.
    ScopedOptionalCS lock(CurrentSystemLock());
    StringStream trace;
    trace << "OnlineConfig FetchConfig Scheduling request #" << pContext->GetCallId();
    TraceLine(kTraceCategory, trace);
    // One fetch at a time. A finished job is kept until the next fetch or the destructor, and its
    // reference is released here before the pointer is reused.
    if (m_pJob != nullptr) {
        if (m_pJob->GetState() != Job::Complete) {
            TraceLine(kTraceCategory, "Another OnlineConfig::FetchConfig already in progress");
            return false;
        }
        m_pJob->Release();
        m_pJob = nullptr;
    }
    if (m_strHost.GetLength() == 0) {
        LogLine(EventLog::Error, "OnlineConfig FetchConfig: no online configuration host is configured (onlineConfigHost)");
        return false;
    }
    // This is the last check that can refuse. Once the call is initiated, ending the context is
    // left to the job, or to the destructor if it cuts the job off.
    if (!pContext->InitiateCall()) {
        VX_SYSTEMCHECK_TEXT(false, "context.InitiateCall()");
        return false;
    }
    // Cleared only now, so a refused fetch leaves the earlier values in place.
    m_values.clear();
    // The job's HTTP client holds the HTTP module (made when absent) while the fetch lives.
    m_pJob = new JobPopulateConfig(pContext->GetCallId(), &m_values, &m_bFetched, m_OnlineConfigId, m_strHost);
    // The client's own reference, taken before the job is queued, keeps it alive so that its state
    // can still be read after it has run.
    m_pJob->AddRef();
    Scheduler::GetInstance()->Queue(m_pJob);
    return true;
}

qUnsignedInt32 OnlineConfigClient::Get(const String& strName, std::vector<String>& values) const
{
    VX_SYSTEMCHECK_TEXT(strName.GetLength() != 0, "name.GetLength()!=0");
    if (!m_bFetched)
        return kNotFetched;
    // The map is searched with an empty name when the string has no text pointer.
    const auto it = m_values.find(strName.CStr() != nullptr ? strName.CStr() : "");
    if (it == m_values.end())
        return kNoEntry;
    // Values are added behind what the caller's vector already holds, so a vector that is reused
    // must be cleared first.
    values.reserve(values.size() + it->second.size());
    values.insert(values.end(), it->second.begin(), it->second.end());
    return kFound;
}

bool OnlineConfigClient::GetSandboxURL(StationURL* pURL) const
{
    std::vector<String> values;
    const qUnsignedInt32 uiFound = Get(String("SandboxUrl"), values);
    // A fetch that has not succeeded and a missing entry are both reported by this one line.
    if (uiFound != kFound) {
        LogLine(EventLog::Error, "OnlineConfig was not initialized or the OnlineConfig ID is not valid.");
        return false;
    }
    // Only the entry's first value is used. An empty list gets an empty URL here and is refused by
    // the test below, and *pURL is written only once all the checks have passed.
    StationURL oFirst(values.empty() ? "" : values.front().CStr());
    if (values.empty() || !oFirst.IsValid() || oFirst.GetURLType() != StationURL::VXUDP) {
        LogLine(EventLog::Error, "OnlineConfig Sandbox Url is not valid.");
        return false;
    }
    *pURL = oFirst;
    return true;
}

} // namespace Vexmar
