#pragma once

#include "ViroriDeze/HTTP/HTTPEngine.h"
#include "ViroriDeze/Platform/Core/CriticalSection.h"

#include <curl/curl.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>

namespace Vexmar {

class HTTPCurlRequest;

// The engine over libcurl's multi interface: one easy handle per request, one multi handle per
// engine, and one share handle for every engine of the process, caching DNS look-ups.
// Lock order: scheduler system lock, engine lock, multi lock. A driving thread may wait for
// libcurl's sockets (WaitForActivity) holding the multi lock: any other thread that needs the
// multi handle wakes that wait first and is let in before the driver's next turn.
class HTTPEngineCurlBase : public HTTPEngine {
public:
    explicit HTTPEngineCurlBase(HTTPEngineConfiguration* pConfiguration);
    ~HTTPEngineCurlBase() override;

    void Initialize() override;
    qInt32 CreateGetRequest(const HTTPURL& url, const std::vector<String>& headers, HTTPWriter& writer) override;
    qInt32 CreatePostRequest(const HTTPURL& url, const std::vector<String>& headers, HTTPBody& body,
                             HTTPWriter& writer) override;
    qInt32 CreatePutRequest(const HTTPURL& url, const std::vector<String>& headers, HTTPReader& reader,
                            HTTPWriter* pWriter) override;
    bool ScheduleRequest(CallContext& context, qInt32 iRequestId, HTTPResult* pResult, HTTPClientImpl* pClient) override;
    void ReleaseRequest(qInt32 iRequestId) override;
    void CancelRequest(qInt32 iRequestId) override;
    qByte GetDownloadProgress(CallContext& context, qUnsignedInt64* pReceived, qUnsignedInt64* pTotal) override;
    qByte GetUploadProgress(CallContext& context, qUnsignedInt64* pSent, qUnsignedInt64* pTotal) override;
    bool SetMaxSendSpeed(CallContext& context, qUnsignedInt64 uiBytesPerSecond) override;
    bool SetMaxRecvSpeed(CallContext& context, qUnsignedInt64 uiBytesPerSecond) override;
    void Update() override;
    void CancelCallsOf(HTTPClientImpl* pClient) override;

    void ApplyConfiguration(qInt32 iRequestId);
    void ProcessCompletedTransfers();
    // The call id of the handle's record, marked removed with its result filled; 0 when none.
    qUnsignedInt32 FinishRequest(CURL* pHandle);
    bool HasNoActiveTransfers();

    CURLM* GetMultiHandle() const { return m_multiHandle; }
    qInt32 GetNbRunningTransfers() const { return m_iRunningTransfers; }
    std::size_t GetNbRequests();

    // The process-wide locks, made by the HTTP module's static set-up and removed by its teardown,
    // which also ends libcurl's global state: its allocation hooks lead into the SDK's allocator.
    static void StaticInitialize();
    static void StaticTeardown();
    static CURLSH* GetShareHandle() { return m_pShareHandle; }
    static bool CheckMultiResult(CURLMcode eCode);
    static bool CheckCurlSHError(CURLSHcode eCode);

protected:
    CriticalSection& EngineLock() { return m_csEngine; }

    // The driving thread's wait, at most iLimitMs: it ends early on socket activity, when one of
    // libcurl's timers is due, and on WakeDriver. Only the thread named by SetDrivingThread may
    // wait; 0 names none.
    void WaitForActivity(qInt32 iLimitMs);
    void SetDrivingThread(qUnsignedInt32 uiThreadId) { m_uiDrivingThread.store(uiThreadId); }
    // Ends the driving thread's current or next wait; from any thread.
    void WakeDriver();

private:
    // Held around every call on the multi handle or one of its easy handles.
    class MultiLock;
    // True when the calling thread woke the driving thread's wait to reach the multi handle; it
    // then calls EndTurnWait once it holds the multi lock.
    bool WakeDriverForMulti();
    void EndTurnWait();

    enum ShareLock { ShareLockShare = 0, ShareLockDns = 1, LastLock = 3 };

    qInt32 StoreRequest(HTTPCurlRequest* pRequest);
    HTTPCurlRequest* FindRequest(qInt32 iRequestId);
    HTTPRequestData* FindRecordOfCall(qUnsignedInt32 uiCallId);
    qByte GetProgress(CallContext& context, CURLINFO eCount, CURLINFO eTotal, qUnsignedInt64* pCount,
                              qUnsignedInt64* pTotal);
    bool SetSpeed(CallContext& context, CURLoption eOption, qUnsignedInt64 uiBytesPerSecond);
    // Completes the call of a finished record under the system lock, when it is still registered.
    static void CompleteCall(qUnsignedInt32 uiCallId, bool bSuccess);

    static void CurlLockFunction(CURL* pHandle, curl_lock_data eData, curl_lock_access eAccess, void* pUser);
    static void CurlUnlockFunction(CURL* pHandle, curl_lock_data eData, void* pUser);
    static CriticalSection* ShareLockOf(curl_lock_data eData, void* pUser);

    CriticalSection m_csEngine;
    CriticalSection m_csMulti;
    CURLM* m_multiHandle = nullptr;
    std::map<qInt32, HTTPCurlRequest*> m_requests;
    qInt32 m_iNextRequestId = 0;
    qInt32 m_iRunningTransfers = 0;
    bool m_bInitialized = false;
    std::atomic<qUnsignedInt32> m_uiDrivingThread{0};
    // The threads that woke the driver's wait and have not yet had the multi lock.
    std::mutex m_turnMutex;
    std::condition_variable m_turnChanged;
    qUnsignedInt32 m_uiTurnWaiters = 0;

    static CURLSH* m_pShareHandle;
    static CriticalSection* s_pShareLocks[LastLock];
    static CriticalSection* s_pGlobalEngineLock;
    static qInt32 s_iEngineCount;
    static bool s_bShareCreated;
    static bool s_bCurlSetUp;
};

} // namespace Vexmar
