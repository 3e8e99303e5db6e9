#pragma once

#include "ViroriDeze/Platform/Core/RootObject.h"
#include "ViroriDeze/Platform/Core/String.h"
#include "ViroriDeze/Platform/Core/Time.h"

#include <curl/curl.h>

#include <vector>

namespace Vexmar {

static_assert(sizeof(curl_off_t) == sizeof(long), "64-bit offsets pass as long");

class HTTPURL;

// One request's easy handle with its header lists and its inactivity deadline. After a refused
// option every later option or query on it fails its check.
class HTTPCurlRequest : public RootObject {
public:
    enum Method : qInt32 { MethodGet = 0, MethodPost = 1, MethodPut = 2 };

    HTTPCurlRequest();
    virtual ~HTTPCurlRequest();
    HTTPCurlRequest(const HTTPCurlRequest&) = delete;
    HTTPCurlRequest& operator=(const HTTPCurlRequest&) = delete;

    bool Setup(CURLSH* pShareHandle, qInt32 iMethod, const HTTPURL& url);

    // Long options and 64-bit offsets alike (curl_off_t is a long here).
    bool SetOption(CURLoption eOption, long lValue);
    bool SetOption(CURLoption eOption, void* pValue);
    bool SetOption(CURLoption eOption, const qChar* szValue);
    template <typename Function>
        requires std::is_function_v<Function>
    bool SetOption(CURLoption eOption, Function* pFunction)
    {
        return Store(curl_easy_setopt(m_pRequest, eOption, pFunction));
    }
    bool SetStringOption(CURLoption eOption, const String& value);
    bool GetInfo(CURLINFO eInfo, long& lValue);

    bool SetMethod(qInt32 iMethod);
    bool SetURL(const HTTPURL& url);
    bool AllowRedirection();
    bool SetWriter(curl_write_callback pCallback, void* pData);
    bool SetReader(curl_read_callback pCallback, void* pData, qUnsignedInt64 uiSize);
    bool SetHeaderWriter(curl_write_callback pCallback, void* pData);
    bool SetHeaders(const std::vector<String>& headers);
    bool SetProxy(const String& host, qInt32 iPort, const String& user, const String& password);
    // Starts the inactivity deadline and turns libcurl's own time limits off.
    void SetTimeout(qInt32 iMilliseconds);
    // True once neither count has moved for the time-out.
    bool CheckTimeout(curl_off_t received, curl_off_t sent);

    CURL* GetHandle() const { return m_pRequest; }
    std::vector<String>& GetResponseHeaders() { return m_respHeaders; }
    CURLcode GetLastErrorCode() const { return m_lastErrorCode; }

    // "CURL Error <code>:<text>" at Error for anything but CURLE_OK.
    static bool CheckCurlError(CURLcode eCode);

private:
    bool Store(CURLcode eCode);
    // The check every option and query makes first.
    void CheckNoEarlierError() const;

    CURL* m_pRequest;
    CURLcode m_lastErrorCode = CURLE_OK;
    curl_slist* m_pHeaders = nullptr;
    std::vector<String> m_respHeaders;
    curl_off_t m_lastDownload = 0;
    curl_off_t m_lastUpload = 0;
    qInt32 m_timeout = 0;
    Time m_deadline{~qUnsignedInt64(0)};
};

} // namespace Vexmar
