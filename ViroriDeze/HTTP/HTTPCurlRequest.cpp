/*
 * Wraps one libcurl easy handle: its options, the header lines sent and received, and a deadline
 * that moves whenever bytes do. Setup comes first because it resets the handle; reader, writer and
 * headers follow, and SetTimeout starts the deadline when the request is scheduled. Options and
 * queries pass their result through Store, which logs a failure and keeps the code. Many options
 * are set inside VX_SYSTEMCHECK, so that macro must evaluate its argument in every build.
 */
#include "ViroriDeze/HTTP/HTTPCurlRequest.h"

#include "ViroriDeze/HTTP/HTTPURL.h"
#include "ViroriDeze/Platform/Core/EventLog.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"

#include <string>

namespace Vexmar {

namespace {
// Response header lines without their CR LF; the blank line that ends a header block is skipped.
size_t CurlHeaderWriter(char* pData, size_t uiSize, size_t uiCount, void* pUser)
{
    auto* pHeaders = static_cast<std::vector<String>*>(pUser);
    VX_SYSTEMCHECK(pHeaders != NULL);
    const size_t uiLength = uiSize * uiCount;
    // A status line "HTTP/1.1 200 OK" arrives as 17 bytes and is stored as 15, while the blank
    // line has just 2 and fails the test. The data has no terminating zero, hence the detour
    // through std::string. After a redirection the list holds the lines of each response in turn.
    if (pHeaders != nullptr && uiLength > 2)
        pHeaders->push_back(String(std::string(pData, uiLength - 2).c_str()));
    // Any other count would make libcurl abort the transfer, so skipped lines are reported as
    // consumed too.
    return uiLength;
}
} // namespace

HTTPCurlRequest::HTTPCurlRequest() : m_pRequest(curl_easy_init())
{
    VX_SYSTEMCHECK(m_pRequest != NULL);
}

HTTPCurlRequest::~HTTPCurlRequest()
{
    VX_SYSTEMCHECK(m_pRequest != NULL);
    if (m_pRequest != nullptr) {
        // A typed null picks the void* overload; a bare nullptr would match the text overload
        // equally well and not compile.
        void* pNull = nullptr;
        VX_SYSTEMCHECK(SetOption(CURLOPT_SHARE, pNull));
        VX_SYSTEMCHECK(SetOption(CURLOPT_HTTPHEADER, pNull));
    }
    // libcurl does not copy the header list, so it is freed only after the handle has let go of
    // it.
    if (m_pHeaders != nullptr)
        curl_slist_free_all(m_pHeaders);
    if (m_pRequest != nullptr)
        curl_easy_cleanup(m_pRequest);
}

bool HTTPCurlRequest::CheckCurlError(CURLcode eCode)
{
    if (eCode == CURLE_OK)
        return true;
    if (EventLog::Admits(EventLog::Error))
        EventLog::GetInstance()->Printf(EventLog::Error, "CURL Error %d:%s", static_cast<int>(eCode), curl_easy_strerror(eCode));
    return false;
}

void HTTPCurlRequest::CheckNoEarlierError() const { VX_SYSTEMCHECK(m_lastErrorCode == CURLE_OK); }

bool HTTPCurlRequest::Store(CURLcode eCode)
{
    // Replaces the code of the previous call, also with CURLE_OK.
    m_lastErrorCode = eCode;
    return CheckCurlError(eCode);
}

bool HTTPCurlRequest::SetOption(CURLoption eOption, long lValue)
{
    CheckNoEarlierError();
    return Store(curl_easy_setopt(m_pRequest, eOption, lValue));
}

bool HTTPCurlRequest::SetOption(CURLoption eOption, void* pValue)
{
    CheckNoEarlierError();
    return Store(curl_easy_setopt(m_pRequest, eOption, pValue));
}

bool HTTPCurlRequest::SetOption(CURLoption eOption, const qChar* szValue)
{
    CheckNoEarlierError();
    return Store(curl_easy_setopt(m_pRequest, eOption, szValue));
}

bool HTTPCurlRequest::SetStringOption(CURLoption eOption, const String& value)
{
    // libcurl keeps its own copy of the text.
    const String narrow = value.IsNull() ? String("") : value.Copy();
    VX_SYSTEMCHECK_TEXT(narrow.CStr() != NULL, "pData != NULL");
    return SetOption(eOption, narrow.CStr());
}

bool HTTPCurlRequest::GetInfo(CURLINFO eInfo, long& lValue)
{
    CheckNoEarlierError();
    return Store(curl_easy_getinfo(m_pRequest, eInfo, &lValue));
}

bool HTTPCurlRequest::Setup(CURLSH* pShareHandle, qInt32 iMethod, const HTTPURL& url)
{
    // Puts the options back to their defaults, so it has to precede everything set below.
    curl_easy_reset(m_pRequest);
    // Peers are verified; only the engine's bypass option turns that off (when the configuration is
    // applied at scheduling).
    VX_SYSTEMCHECK(SetOption(CURLOPT_SSL_VERIFYPEER, 1L));
    VX_SYSTEMCHECK(SetOption(CURLOPT_SHARE, static_cast<void*>(pShareHandle)));
    VX_SYSTEMCHECK(SetOption(CURLOPT_NOSIGNAL, 1L));
    // Callers build URLs from server answers: nothing but http and https is ever fetched, also
    // through a redirection.
    VX_SYSTEMCHECK(SetOption(CURLOPT_PROTOCOLS_STR, "http,https"));
    VX_SYSTEMCHECK(SetOption(CURLOPT_REDIR_PROTOCOLS_STR, "http,https"));
    VX_SYSTEMCHECK(SetHeaderWriter(&CurlHeaderWriter, &m_respHeaders));
    // Both results are taken before they are combined, so the URL is set even when the method is
    // refused.
    const bool bMethod = SetMethod(iMethod);
    const bool bURL = SetURL(url);
    return bMethod && bURL;
}

bool HTTPCurlRequest::SetMethod(qInt32 iMethod)
{
    // Zero marks a method that matched none of the cases; it fails the check, and libcurl refuses
    // it as an unknown option, which makes the answer false.
    CURLoption eOption = CURLoption(0);
    if (iMethod == MethodGet)
        eOption = CURLOPT_HTTPGET;
    else if (iMethod == MethodPost)
        eOption = CURLOPT_POST;
    else if (iMethod == MethodPut)
        eOption = CURLOPT_UPLOAD;
    VX_SYSTEMCHECK_TEXT(eOption != 0, "opt != 0");
    return SetOption(eOption, 1L);
}

bool HTTPCurlRequest::SetURL(const HTTPURL& url) { return SetStringOption(CURLOPT_URL, url.ToString()); }

bool HTTPCurlRequest::AllowRedirection() { return SetOption(CURLOPT_FOLLOWLOCATION, 1L); }

bool HTTPCurlRequest::SetWriter(curl_write_callback pCallback, void* pData)
{
    return SetOption(CURLOPT_WRITEFUNCTION, pCallback) && SetOption(CURLOPT_WRITEDATA, pData);
}

bool HTTPCurlRequest::SetReader(curl_read_callback pCallback, void* pData, qUnsignedInt64 uiSize)
{
    // libcurl takes the length of a POST from the first size option and that of an upload from the
    // second, so setting both lets one method serve POST and PUT.
    return SetOption(CURLOPT_READFUNCTION, pCallback) && SetOption(CURLOPT_READDATA, pData) &&
           SetOption(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(uiSize)) &&
           SetOption(CURLOPT_INFILESIZE, static_cast<long>(static_cast<qUnsignedInt32>(uiSize)));
}

bool HTTPCurlRequest::SetHeaderWriter(curl_write_callback pCallback, void* pData)
{
    return SetOption(CURLOPT_HEADERFUNCTION, pCallback) && SetOption(CURLOPT_HEADERDATA, pData);
}

bool HTTPCurlRequest::SetHeaders(const std::vector<String>& headers)
{
    // A request takes its headers once; the list built here stays with the object until the
    // destructor.
    VX_SYSTEMCHECK(m_pHeaders == NULL);
    for (const String& header : headers) {
        const qChar* pHeader = header.CStr();
        VX_SYSTEMCHECK(pHeader != NULL);
        if (pHeader == nullptr)
            continue;
        // On failure the append returns null and leaves the old list intact, so the result is
        // assigned only when it is valid; that header is then left out.
        if (curl_slist* pList = curl_slist_append(m_pHeaders, pHeader))
            m_pHeaders = pList;
    }
    return SetOption(CURLOPT_HTTPHEADER, static_cast<void*>(m_pHeaders));
}

bool HTTPCurlRequest::SetProxy(const String& host, qInt32 iPort, const String& user, const String& password)
{
    String proxy("");
    if (host.GetLength() != 0) {
        // With user "u", password "p", host "proxy" and port 8080 the text is "u:p@proxy:8080". A
        // password without a user is ignored.
        if (user.GetLength() != 0 && password.GetLength() != 0)
            proxy.Format("%s:%s@%s:%d", user.CStr(), password.CStr(), host.CStr(), iPort);
        else if (user.GetLength() != 0)
            proxy.Format("%s@%s:%d", user.CStr(), host.CStr(), iPort);
        else
            proxy.Format("%s:%d", host.CStr(), iPort);
    }
    // An empty text is set as well: it turns proxies off in libcurl, including those named by
    // environment variables.
    return SetStringOption(CURLOPT_PROXY, proxy);
}

void HTTPCurlRequest::SetTimeout(qInt32 iMilliseconds)
{
    m_timeout = iMilliseconds;
    // Until this runs the deadline is the largest 64-bit value, so a request that was created but
    // not scheduled does not time out.
    m_deadline = Time::GetTime() + iMilliseconds;
    if (SetOption(CURLOPT_TIMEOUT, 0L))
        SetOption(CURLOPT_CONNECTTIMEOUT_MS, 0L);
}

bool HTTPCurlRequest::CheckTimeout(curl_off_t received, curl_off_t sent)
{
    const Time now = Time::GetTime();
    // Any difference counts as activity, also a count that falls. With a time-out of 60000,
    // movement seen at 10000 sets the deadline to 70000: a check at 70000 still answers false, one
    // at 70001 true.
    if (received != m_lastDownload || sent != m_lastUpload) {
        m_lastDownload = received;
        m_lastUpload = sent;
        m_deadline = now + m_timeout;
        return false;
    }
    return now > m_deadline;
}

} // namespace Vexmar
