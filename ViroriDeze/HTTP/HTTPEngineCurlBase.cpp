/*
 * Runs HTTP transfers on one libcurl multi handle and reports each outcome through the call
 * context it was scheduled on. A request is stored under an id, ScheduleRequest adds it to the
 * multi handle with a record in m_pending, Update drives the transfers and collects finished and
 * timed-out ones, and the context's completion callback releases request and record. Locks nest in
 * the order scheduler system lock, m_csEngine, m_csMulti, so calls are completed with the engine
 * lock released. The DNS share, its locks and the engine count are common to all engines.
 */
#include "ViroriDeze/HTTP/HTTPEngineCurlBase.h"

#include "ViroriDeze/Bridge/ealmem.h"
#include "ViroriDeze/Core/CallContext.h"
#include "ViroriDeze/Core/CallContextRegister.h"
#include "ViroriDeze/Core/Core.h"
#include "ViroriDeze/Core/Scheduler.h"
#include "ViroriDeze/HTTP/HTTPBody.h"
#include "ViroriDeze/HTTP/HTTPClientImpl.h"
#include "ViroriDeze/HTTP/HTTPCurlRequest.h"
#include "ViroriDeze/HTTP/HTTPModule.h"
#include "ViroriDeze/HTTP/HTTPRequestData.h"
#include "ViroriDeze/HTTP/HTTPResult.h"
#include "ViroriDeze/HTTP/HTTPURL.h"
#include "ViroriDeze/HTTP/HTTPWriter.h"
#include "ViroriDeze/Platform/Core/EventLog.h"
#include "ViroriDeze/Platform/Core/ObjectThreadRoot.h"
#include "ViroriDeze/Platform/Core/ScopedCS.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"

#include <algorithm>
#include <cstring>

namespace Vexmar {

// Made by the first engine that initializes and cleaned up by the last initialized one to be
// destroyed; a later engine makes a new one.
CURLSH* HTTPEngineCurlBase::m_pShareHandle = nullptr;
CriticalSection* HTTPEngineCurlBase::s_pShareLocks[LastLock] = {};
// Guards the engine count, the share handle and the two set-up flags while engines come and go.
CriticalSection* HTTPEngineCurlBase::s_pGlobalEngineLock = nullptr;
qInt32 HTTPEngineCurlBase::s_iEngineCount = 0;
bool HTTPEngineCurlBase::s_bShareCreated = false;
// Stays true when the share goes away with the last engine, so a later engine does not initialize
// libcurl again; StaticTeardown clears it.
bool HTTPEngineCurlBase::s_bCurlSetUp = false;

namespace {

// libcurl's blocks carry their size in front so that reallocation knows what to copy; the prefix
// is 16 bytes wide to keep libcurl's structures aligned.
constexpr std::size_t kCurlBlockPrefix = 16;

// A request for 100 bytes allocates 116, stores the 100 at the start and returns the address 16
// bytes in. Such a pointer may go back only through CurlFree or CurlRealloc, which step back over
// the prefix.
void* CurlMalloc(size_t uiSize)
{
    auto* block = static_cast<unsigned char*>(EalMemAlloc(uiSize + kCurlBlockPrefix, 4, 0, kSdkModuleTag,
                                                          EAL_MEM_ALLOC_PLAIN, "qAllocFree", __FILE__, __LINE__));
    if (block == nullptr)
        return nullptr;
    std::memcpy(block, &uiSize, sizeof(uiSize));
    return block + kCurlBlockPrefix;
}

void CurlFree(void* pointer)
{
    if (pointer != nullptr)
        EalMemFree(static_cast<unsigned char*>(pointer) - kCurlBlockPrefix, EAL_MEM_FREE_PLAIN);
}

void* CurlRealloc(void* pointer, size_t uiSize)
{
    if (pointer == nullptr)
        return CurlMalloc(uiSize);
    void* replacement = CurlMalloc(uiSize);
    // The old block stays valid when no new one can be had, as the contract of realloc demands.
    if (replacement == nullptr)
        return nullptr;
    size_t uiOldSize = 0;
    std::memcpy(&uiOldSize, static_cast<unsigned char*>(pointer) - kCurlBlockPrefix, sizeof(uiOldSize));
    // Copies the smaller of the two sizes: 100 bytes when growing from 100 to 200, 40 when
    // shrinking from 100 to 40.
    std::memcpy(replacement, pointer, std::min(uiOldSize, uiSize));
    CurlFree(pointer);
    return replacement;
}

char* CurlStrDup(const char* szText)
{
    const size_t uiSize = std::strlen(szText) + 1;
    auto* copy = static_cast<char*>(CurlMalloc(uiSize));
    if (copy != nullptr)
        std::memcpy(copy, szText, uiSize);
    return copy;
}

void* CurlCalloc(size_t uiCount, size_t uiSize)
{
    // Divides instead of multiplying, because the product itself could wrap round and yield a
    // block that is too small.
    if (uiSize != 0 && uiCount > SIZE_MAX / uiSize)
        return nullptr;
    void* block = CurlMalloc(uiCount * uiSize);
    if (block != nullptr)
        std::memset(block, 0, uiCount * uiSize);
    return block;
}

// Used for the room offered to a reader. Offering less than there is does no harm, since libcurl
// asks again for the rest.
qUnsignedInt32 ClampToUint32(size_t uiCount)
{
    return uiCount > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<qUnsignedInt32>(uiCount);
}

// libcurl aborts the transfer when the answer differs from the length it delivered, so 0 passes on
// a writer's refusal. A length beyond 32 bits is refused rather than clamped, as a partial write
// would count as an error too.
size_t HTTPClientWriterCallback(char* pData, size_t uiSize, size_t uiCount, void* pUser)
{
    auto* writer = static_cast<HTTPWriter*>(pUser);
    VX_SYSTEMCHECK(writer != NULL);
    const size_t uiLength = uiSize * uiCount;
    if (writer == nullptr || uiLength > 0xFFFFFFFFu)
        return 0;
    return writer->Write(pData, static_cast<qUnsignedInt32>(uiLength)) ? uiLength : 0;
}

// A response nobody asked to keep is read and dropped.
size_t DiscardingWriterCallback(char*, size_t uiSize, size_t uiCount, void*) { return uiSize * uiCount; }

// The user pointer must have been stored as an HTTPBody*, since it comes back through void*. An
// answer of 0 ends the upload; a missing body aborts it instead of sending an empty one.
size_t HTTPClientReaderCallback(char* pBuffer, size_t uiSize, size_t uiCount, void* pUser)
{
    auto* body = static_cast<HTTPBody*>(pUser);
    VX_SYSTEMCHECK_TEXT(body != NULL, "writer != NULL");
    VX_SYSTEMCHECK(uiSize == 1);
    return body != nullptr ? body->Read(pBuffer, ClampToUint32(uiSize * uiCount)) : CURL_READFUNC_ABORT;
}

// Kept apart from the POST callback because the user pointer here is an HTTPReader*, and a void*
// may only be cast back to the type it was made from.
size_t HTTPClientPutReaderCallback(char* pBuffer, size_t uiSize, size_t uiCount, void* pUser)
{
    auto* reader = static_cast<HTTPReader*>(pUser);
    VX_SYSTEMCHECK(reader != NULL);
    VX_SYSTEMCHECK(uiSize == 1);
    return reader != nullptr ? reader->Read(pBuffer, ClampToUint32(uiSize * uiCount)) : CURL_READFUNC_ABORT;
}

// Null without a scheduler, which is why callers pass it to ScopedOptionalCS.
CriticalSection* SystemLockOfCurrentScheduler()
{
    Scheduler* scheduler = Scheduler::GetInstance();
    return scheduler != nullptr ? &scheduler->SystemLock() : nullptr;
}

CallContextRegister* CurrentRegister()
{
    Core* core = Core::_GetInstance();
    return core != nullptr ? core->GetCallContextRegister() : nullptr;
}

} // namespace

// Guards libcurl calls on the multi handle and on easy handles that may be inside it. The driving
// thread can be asleep in WaitForActivity while holding m_csMulti, so the constructor first
// registers as a waiter and wakes it, then takes the lock. Once the lock is held the waiter is
// signed off, and the driver's next attempt blocks until this object is destroyed.
class HTTPEngineCurlBase::MultiLock {
public:
    explicit MultiLock(HTTPEngineCurlBase& engine) : m_bWoke(engine.WakeDriverForMulti()), m_lock(engine.m_csMulti)
    {
        if (m_bWoke)
            engine.EndTurnWait();
    }
    MultiLock(const MultiLock&) = delete;
    MultiLock& operator=(const MultiLock&) = delete;

private:
    // Must stay declared before m_lock: members are initialized in this order, and the driver has
    // to be woken before this thread blocks on its lock.
    bool m_bWoke;
    ScopedCS m_lock;
};

HTTPEngineCurlBase::HTTPEngineCurlBase(HTTPEngineConfiguration* pConfiguration) : HTTPEngine(pConfiguration) {}

HTTPEngineCurlBase::~HTTPEngineCurlBase()
{
    // Ends the calls first, so that their completion callbacks release requests while clients and
    // contexts can still be reached.
    CancelCallsOf(nullptr);
    VX_SYSTEMCHECK(m_multiHandle != NULL);
    {
        // What nobody released goes with the engine, its handles out of the multi handle first.
        ScopedCS engine(m_csEngine);
        // ReleaseRequest erases the entry, so the loop starts from begin() each time instead of
        // advancing an iterator. It also enters m_csEngine again on this thread, so that lock must
        // be re-entrant.
        while (!m_requests.empty())
            ReleaseRequest(m_requests.begin()->first);
        for (HTTPRequestData* data : m_pending)
            delete data;
        m_pending.clear();
    }
    ScopedOptionalCS global(s_pGlobalEngineLock);
    // An engine that was never initialized did not raise the count and must not lower it.
    if (m_bInitialized) {
        --s_iEngineCount;
        // The easy handles of this engine were deleted above, and no other engine is left, so
        // nothing uses the share any more when it is cleaned up.
        if (s_bShareCreated && s_iEngineCount == 0) {
            VX_SYSTEMCHECK(m_pShareHandle != NULL);
            VX_SYSTEMCHECK(CheckCurlSHError(curl_share_setopt(m_pShareHandle, CURLSHOPT_UNSHARE, CURL_LOCK_DATA_DNS)));
            curl_share_cleanup(m_pShareHandle);
            m_pShareHandle = nullptr;
            s_bShareCreated = false;
        }
    }
    if (m_multiHandle != nullptr)
        VX_SYSTEMCHECK(CheckMultiResult(curl_multi_cleanup(m_multiHandle)));
}

void HTTPEngineCurlBase::StaticInitialize()
{
    // Locks kept by the last teardown for an engine still alive are used again.
    for (CriticalSection*& lock : s_pShareLocks)
        if (lock == nullptr)
            lock = new CriticalSection();
    if (s_pGlobalEngineLock == nullptr)
        s_pGlobalEngineLock = new CriticalSection();
}

void HTTPEngineCurlBase::StaticTeardown()
{
    // An engine kept for a thread left running still calls libcurl and takes these locks.
    if (s_iEngineCount > 0)
        return;
    if (s_bCurlSetUp) {
        curl_global_cleanup();
        s_bCurlSetUp = false;
    }
    for (CriticalSection*& lock : s_pShareLocks) {
        delete lock;
        lock = nullptr;
    }
    delete s_pGlobalEngineLock;
    s_pGlobalEngineLock = nullptr;
}

bool HTTPEngineCurlBase::CheckMultiResult(CURLMcode eCode)
{
    if (eCode == CURLM_OK)
        return true;
    if (EventLog::Admits(EventLog::Error))
        EventLog::GetInstance()->Printf(EventLog::Error, "Curl multi error: %s", curl_multi_strerror(eCode));
    return false;
}

bool HTTPEngineCurlBase::CheckCurlSHError(CURLSHcode eCode)
{
    if (eCode == CURLSHE_OK)
        return true;
    if (EventLog::Admits(EventLog::Error))
        EventLog::GetInstance()->Printf(EventLog::Error, "CURL Share Error %d:%s", static_cast<int>(eCode),
                                        curl_share_strerror(eCode));
    return false;
}

// Maps libcurl's kind of data to one of the shared locks. A kind that is not expected is logged
// and gets the general share lock, so that locking and unlocking still meet on the same object.
CriticalSection* HTTPEngineCurlBase::ShareLockOf(curl_lock_data eData, void* pUser)
{
    VX_SYSTEMCHECK_TEXT(pUser != NULL, "pEngine != NULL");
    qUnsignedInt32 type = ShareLockShare;
    if (eData == CURL_LOCK_DATA_DNS) {
        type = ShareLockDns;
    } else if (eData != CURL_LOCK_DATA_SHARE) {
        if (EventLog::Admits(EventLog::Error))
            EventLog::GetInstance()->Printf(EventLog::Error, "Invalid CURL lock data: %d", static_cast<int>(eData));
        VX_SYSTEMCHECK_TEXT(false, "false");
    }
    VX_SYSTEMCHECK(type < LastLock);
    return s_pShareLocks[type];
}

// The access kind is ignored: a shared read locks as exclusively as a write.
void HTTPEngineCurlBase::CurlLockFunction(CURL*, curl_lock_data eData, curl_lock_access, void* pUser)
{
    if (CriticalSection* lock = ShareLockOf(eData, pUser))
        lock->Enter();
}

void HTTPEngineCurlBase::CurlUnlockFunction(CURL*, curl_lock_data eData, void* pUser)
{
    if (CriticalSection* lock = ShareLockOf(eData, pUser))
        lock->Leave();
}

// Runs once for each engine before anything is scheduled. The first engine sets up libcurl and the
// share under the global lock; later ones only raise the count and make their own multi handle.
void HTTPEngineCurlBase::Initialize()
{
    ScopedOptionalCS global(s_pGlobalEngineLock);
    ++s_iEngineCount;
    m_bInitialized = true;
    if (!s_bShareCreated) {
        s_bShareCreated = true;
        if (!s_bCurlSetUp) {
            s_bCurlSetUp = true;
            const qUnsignedInt32 uiFLAGS = CURL_GLOBAL_ALL;
            // The memory functions have to be in place before libcurl allocates anything, so this
            // precedes every other libcurl set-up call.
            VX_SYSTEMCHECK_TEXT(curl_global_init_mem(uiFLAGS, CurlMalloc, CurlFree, CurlRealloc, CurlStrDup, CurlCalloc) == CURLE_OK,
                                "curl_global_init_mem(uiFLAGS, CurlMalloc, CurlFree, CurlRealloc, CurlStrDup, CurlCalloc) == CURLE_OK");
        }
        m_pShareHandle = curl_share_init();
        VX_SYSTEMCHECK(m_pShareHandle != NULL);
        // The share can outlive the engine that made it, so the lock functions may test this
        // pointer for null but must not follow it.
        VX_SYSTEMCHECK(CheckCurlSHError(curl_share_setopt(m_pShareHandle, CURLSHOPT_USERDATA, this)));
        VX_SYSTEMCHECK(CheckCurlSHError(curl_share_setopt(m_pShareHandle, CURLSHOPT_LOCKFUNC, &CurlLockFunction)));
        VX_SYSTEMCHECK(CheckCurlSHError(curl_share_setopt(m_pShareHandle, CURLSHOPT_UNLOCKFUNC, &CurlUnlockFunction)));
        VX_SYSTEMCHECK(CheckCurlSHError(curl_share_setopt(m_pShareHandle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS)));
    }
    m_multiHandle = curl_multi_init();
    VX_SYSTEMCHECK(m_multiHandle != NULL);
}

// The caller holds m_csEngine. Ids count upwards and are not given out again after a release, so a
// late release of an old id cannot hit a newer request.
qInt32 HTTPEngineCurlBase::StoreRequest(HTTPCurlRequest* pRequest)
{
    const qInt32 iRequestId = m_iNextRequestId++;
    m_requests[iRequestId] = pRequest;
    return iRequestId;
}

HTTPCurlRequest* HTTPEngineCurlBase::FindRequest(qInt32 iRequestId)
{
    const auto found = m_requests.find(iRequestId);
    return found != m_requests.end() ? found->second : nullptr;
}

std::size_t HTTPEngineCurlBase::GetNbRequests()
{
    ScopedCS engine(m_csEngine);
    return m_requests.size();
}

qInt32 HTTPEngineCurlBase::CreateGetRequest(const HTTPURL& url, const std::vector<String>& headers, HTTPWriter& writer)
{
    ScopedCS engine(m_csEngine);
    auto* request = new HTTPCurlRequest();
    VX_SYSTEMCHECK(request->Setup(m_pShareHandle, HTTPCurlRequest::MethodGet, url));
    // Set for GET alone: POST and PUT deliver a redirection answer to the caller as it is.
    VX_SYSTEMCHECK(request->AllowRedirection());
    VX_SYSTEMCHECK(request->SetWriter(HTTPClientWriterCallback, &writer));
    VX_SYSTEMCHECK(request->SetHeaders(headers));
    return StoreRequest(request);
}

qInt32 HTTPEngineCurlBase::CreatePostRequest(const HTTPURL& url, const std::vector<String>& headers, HTTPBody& body,
                                             HTTPWriter& writer)
{
    ScopedCS engine(m_csEngine);
    auto* request = new HTTPCurlRequest();
    VX_SYSTEMCHECK(request->Setup(m_pShareHandle, HTTPCurlRequest::MethodPost, url));
    // The length is asked for once, here, so the body must not change size before it has been
    // sent.
    VX_SYSTEMCHECK(request->SetReader(HTTPClientReaderCallback, &body, body.GetContentLength()));
    VX_SYSTEMCHECK(request->SetWriter(HTTPClientWriterCallback, &writer));
    VX_SYSTEMCHECK(request->SetHeaders(headers));
    return StoreRequest(request);
}

qInt32 HTTPEngineCurlBase::CreatePutRequest(const HTTPURL& url, const std::vector<String>& headers, HTTPReader& reader,
                                            HTTPWriter* writer)
{
    ScopedCS engine(m_csEngine);
    auto* request = new HTTPCurlRequest();
    VX_SYSTEMCHECK(request->Setup(m_pShareHandle, HTTPCurlRequest::MethodPut, url));
    VX_SYSTEMCHECK(request->SetReader(HTTPClientPutReaderCallback, &reader, reader.GetSize()));
    // Without a write function libcurl would print the response to standard output, so one that
    // discards it is set.
    if (writer != nullptr)
        VX_SYSTEMCHECK(request->SetWriter(HTTPClientWriterCallback, writer));
    else
        VX_SYSTEMCHECK(request->SetWriter(DiscardingWriterCallback, nullptr));
    VX_SYSTEMCHECK(request->SetHeaders(headers));
    return StoreRequest(request);
}

bool HTTPEngineCurlBase::ScheduleRequest(CallContext& context, qInt32 iRequestId, HTTPResult* pResult,
                                         HTTPClientImpl* pClient)
{
    // Taken before the engine lock, in the same order as CompleteCall and CancelCallsOf; the
    // reverse could deadlock with a call that is ending on another thread.
    ScopedOptionalCS system(SystemLockOfCurrentScheduler());
    ScopedCS engine(m_csEngine);
    HTTPCurlRequest* request = FindRequest(iRequestId);
    if (request == nullptr)
        return false;
    // A context already in progress belongs to another call: its id must not be completed by this
    // transfer.
    const bool bInitiated = context.InitiateCall();
    VX_SYSTEMCHECK_TEXT(bInitiated, "context.InitiateCall()");
    // Both early exits leave the request stored; the client releases it when the answer is false.
    if (!bInitiated)
        return false;
    ApplyConfiguration(iRequestId);
    auto* data = new HTTPRequestData();
    VX_SYSTEMCHECK(data != NULL);
    data->m_uiCallId = context.GetCallId();
    data->m_pClient = pClient;
    data->m_iRequestId = iRequestId;
    data->m_pResult = pResult;
    // From here on the context's callback is what releases request and record, with the record's
    // address as its argument.
    context.RegisterCallback(&HTTPClientImpl::OnCallCompletion, reinterpret_cast<std::uintptr_t>(data), false);
    // The record is listed before the transfer starts, because FinishRequest looks it up to learn
    // which call has ended.
    m_pending.push_back(data);
    // Also ends a wait the driver may be in, so the new transfer need not sit out the poll limit.
    MultiLock multi(*this);
    const CURLMcode lastResult = curl_multi_add_handle(m_multiHandle, request->GetHandle());
    VX_SYSTEMCHECK_TEXT(CheckMultiResult(lastResult), "CheckMultiResult(lastResult)");
    return true;
}

// Copies the engine's current options and the module's proxy to one request just before it starts,
// and starts its inactivity deadline.
void HTTPEngineCurlBase::ApplyConfiguration(qInt32 iRequestId)
{
    HTTPCurlRequest* request = FindRequest(iRequestId);
    if (request == nullptr)
        return;
    const HTTPEngineConfiguration& config = *m_configOptions;
    request->SetOption(CURLOPT_BUFFERSIZE, static_cast<long>(config.GetTransferBufferSize()));
    request->SetOption(CURLOPT_MAX_SEND_SPEED_LARGE, static_cast<curl_off_t>(config.GetMaxSendSpeed()));
    request->SetOption(CURLOPT_MAX_RECV_SPEED_LARGE, static_cast<curl_off_t>(config.GetMaxRecvSpeed()));
    request->SetTimeout(config.GetTimeout());
    const HTTPModule* module = HTTPModule::GetCurrent();
    const String host = module != nullptr ? module->GetProxyHost() : String("");
    // A configured host is used in any case. Without one, the proxy is set to empty when auto
    // discovery is off, which keeps libcurl from using the environment; with discovery on, the
    // option is left alone and the environment applies.
    if (host.GetLength() != 0 || !config.GetProxyAutoDiscovery()) {
        const String empty("");
        request->SetProxy(host, module != nullptr ? module->GetProxyPort() : 0, module != nullptr ? module->GetProxyUser() : empty,
                          module != nullptr ? module->GetProxyPassword() : empty);
    }
    if (config.GetBypassCertificateValidation()) {
        if (EventLog::Admits(EventLog::Warning))
            EventLog::GetInstance()->Printf(EventLog::Warning, "HTTP engine: peer certificate validation is bypassed");
        request->SetOption(CURLOPT_SSL_VERIFYPEER, 0L);
    }
}

// Handles a request in any state: not scheduled (no record), finished or cancelled (record marked
// as removed), or still running. An unknown id changes nothing.
void HTTPEngineCurlBase::ReleaseRequest(qInt32 iRequestId)
{
    ScopedCS engine(m_csEngine);
    const auto record = std::find_if(m_pending.begin(), m_pending.end(),
                                     [&](const HTTPRequestData* data) { return data->m_iRequestId == iRequestId; });
    const auto found = m_requests.find(iRequestId);
    if (found != m_requests.end()) {
        // A running transfer has to leave the multi handle before its easy handle is deleted; one
        // marked as removed has left it already.
        if (record != m_pending.end() && !(*record)->m_bRemoved) {
            MultiLock multi(*this);
            curl_multi_remove_handle(m_multiHandle, found->second->GetHandle());
        }
        delete found->second;
        m_requests.erase(found);
    }
    if (record != m_pending.end()) {
        delete *record;
        m_pending.erase(record);
    }
}

// Takes the transfer out of the multi handle but keeps the request and its record, which
// ReleaseRequest deletes later.
void HTTPEngineCurlBase::CancelRequest(qInt32 iRequestId)
{
    ScopedCS engine(m_csEngine);
    for (HTTPRequestData* data : m_pending) {
        if (data->m_iRequestId != iRequestId || data->m_bRemoved)
            continue;
        if (HTTPCurlRequest* request = FindRequest(iRequestId)) {
            MultiLock multi(*this);
            const CURLMcode lastResult = curl_multi_remove_handle(m_multiHandle, request->GetHandle());
            VX_SYSTEMCHECK_TEXT(CheckMultiResult(lastResult), "CheckMultiResult(lastResult)");
        }
        // Keeps a second cancel, and the later release, from removing the same handle again.
        data->m_bRemoved = true;
        return;
    }
}

// True as well when nothing is pending; records that merely await their release do not count.
bool HTTPEngineCurlBase::HasNoActiveTransfers()
{
    ScopedCS engine(m_csEngine);
    return std::all_of(m_pending.begin(), m_pending.end(), [](const HTTPRequestData* data) { return data->m_bRemoved; });
}

// The caller holds m_csEngine, and must keep it as long as it uses the record.
HTTPRequestData* HTTPEngineCurlBase::FindRecordOfCall(qUnsignedInt32 uiCallId)
{
    for (HTTPRequestData* data : m_pending)
        if (data->m_uiCallId == uiCallId)
            return data;
    return nullptr;
}

// Finds the request through the context's call id. With 512 bytes received and an unknown length,
// the counts are 512 and 0 and the answer is BytesMoved; a known length with nothing received yet
// is NothingYet.
qByte HTTPEngineCurlBase::GetProgress(CallContext& context, CURLINFO eCount, CURLINFO eTotal,
                                              qUnsignedInt64* pCount, qUnsignedInt64* pTotal)
{
    ScopedCS engine(m_csEngine);
    *pCount = 0;
    *pTotal = 0;
    const qUnsignedInt32 uiCallId = context.GetCallId();
    // Id 0 stands for no call, as in the answer of FinishRequest, so it is not searched for.
    HTTPRequestData* data = uiCallId != 0 ? FindRecordOfCall(uiCallId) : nullptr;
    HTTPCurlRequest* request = data != nullptr ? FindRequest(data->m_iRequestId) : nullptr;
    if (request == nullptr)
        return NoRequest;
    curl_off_t count = 0;
    curl_off_t total = 0;
    {
        // The driving thread may be working on this handle, and libcurl does not allow two threads
        // in one handle at once.
        MultiLock multi(*this);
        request->GetInfo(eCount, count);
        request->GetInfo(eTotal, total);
    }
    // libcurl answers -1 for a length it does not know.
    *pCount = count > 0 ? static_cast<qUnsignedInt64>(count) : 0;
    *pTotal = total > 0 ? static_cast<qUnsignedInt64>(total) : 0;
    return *pCount > 0 ? BytesMoved : NothingYet;
}

qByte HTTPEngineCurlBase::GetDownloadProgress(CallContext& context, qUnsignedInt64* pReceived, qUnsignedInt64* pTotal)
{
    return GetProgress(context, CURLINFO_SIZE_DOWNLOAD_T, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, pReceived, pTotal);
}

qByte HTTPEngineCurlBase::GetUploadProgress(CallContext& context, qUnsignedInt64* pSent, qUnsignedInt64* pTotal)
{
    return GetProgress(context, CURLINFO_SIZE_UPLOAD_T, CURLINFO_CONTENT_LENGTH_UPLOAD_T, pSent, pTotal);
}

// Changes the limit of a transfer already scheduled. Before scheduling there is no record to find,
// and the configuration's limits apply. The answer is true even when the context has no request.
bool HTTPEngineCurlBase::SetSpeed(CallContext& context, CURLoption eOption, qUnsignedInt64 uiBytesPerSecond)
{
    ScopedCS engine(m_csEngine);
    HTTPRequestData* data = context.GetCallId() != 0 ? FindRecordOfCall(context.GetCallId()) : nullptr;
    if (HTTPCurlRequest* request = data != nullptr ? FindRequest(data->m_iRequestId) : nullptr) {
        MultiLock multi(*this);
        request->SetOption(eOption, static_cast<curl_off_t>(uiBytesPerSecond));
    }
    return true;
}

bool HTTPEngineCurlBase::SetMaxSendSpeed(CallContext& context, qUnsignedInt64 uiBytesPerSecond)
{
    return SetSpeed(context, CURLOPT_MAX_SEND_SPEED_LARGE, uiBytesPerSecond);
}

bool HTTPEngineCurlBase::SetMaxRecvSpeed(CallContext& context, qUnsignedInt64 uiBytesPerSecond)
{
    return SetSpeed(context, CURLOPT_MAX_RECV_SPEED_LARGE, uiBytesPerSecond);
}

// Withdraws a finished or timed-out transfer, hands status and headers to the caller's result and
// answers the call id, or 0 when no record matches. The caller holds m_csEngine and passes the id
// to CompleteCall after letting go of it. The request is not deleted here, since the completion
// callback does that.
qUnsignedInt32 HTTPEngineCurlBase::FinishRequest(CURL* pHandle)
{
    {
        MultiLock multi(*this);
        const CURLMcode lastResult = curl_multi_remove_handle(m_multiHandle, pHandle);
        VX_SYSTEMCHECK_TEXT(CheckMultiResult(lastResult), "CheckMultiResult(lastResult)");
    }
    for (HTTPRequestData* data : m_pending) {
        HTTPCurlRequest* request = FindRequest(data->m_iRequestId);
        if (request == nullptr || request->GetHandle() != pHandle)
            continue;
        // Stays 0 when the transfer ended before any response arrived, as after a failed
        // connection.
        long lStatus = 0;
        VX_SYSTEMCHECK_TEXT(request->GetInfo(CURLINFO_RESPONSE_CODE, lStatus), "GetInfo(CURLINFO_RESPONSE_CODE, result)");
        // Filled in before the call is completed, so the result is ready when the context reports
        // the outcome.
        if (data->m_pResult != nullptr)
            data->m_pResult->Set(static_cast<qInt32>(lStatus), request->GetResponseHeaders());
        data->m_bRemoved = true;
        return data->m_uiCallId;
    }
    return 0;
}

// Must be called without m_csEngine, because the system lock comes first in the lock order and the
// callback run by the context enters the engine again. A call whose context is gone is skipped.
void HTTPEngineCurlBase::CompleteCall(qUnsignedInt32 uiCallId, bool bSuccess)
{
    ScopedOptionalCS system(SystemLockOfCurrentScheduler());
    CallContextRegister* callRegister = CurrentRegister();
    CallContext* context = callRegister != nullptr ? callRegister->GetCallContext(uiCallId) : nullptr;
    if (context == nullptr)
        return;
    if (bSuccess)
        context->SetSuccess(QResult::Success, __FILE__, __LINE__);
    else
        context->SetFailure(QResult::HttpFailure, __FILE__, __LINE__);
}

void HTTPEngineCurlBase::ProcessCompletedTransfers()
{
    VX_SYSTEMCHECK(GetMultiHandle()!= NULL);
    for (;;) {
        qUnsignedInt32 callId = 0;
        bool bSuccess = false;
        {
            ScopedCS engine(m_csEngine);
            // Copied because libcurl's message is no longer valid once FinishRequest removes the
            // handle.
            CURLMsg message;
            {
                MultiLock multi(*this);
                int iLeft = 0;
                CURLMsg* pMessage = curl_multi_info_read(m_multiHandle, &iLeft);
                if (pMessage == nullptr)
                    return;
                message = *pMessage;
            }
            if (message.msg != CURLMSG_DONE)
                continue;
            // Tells whether the transfer worked, not what the server thought of it: a 404 answer
            // counts as success, and its status is found in the result.
            bSuccess = message.data.result == CURLE_OK;
            if (!bSuccess && EventLog::Admits(EventLog::Error))
                EventLog::GetInstance()->Printf(EventLog::Error, "HTTP request error: %s", curl_easy_strerror(message.data.result));
            callId = FinishRequest(message.easy_handle);
            VX_SYSTEMCHECK(callId > 0);
        }
        // The engine lock was released with the scope above, as CompleteCall requires.
        if (callId > 0)
            CompleteCall(callId, bSuccess);
    }
}

// One round of the driver: moves data, completes what has finished, then fails what has been idle
// for too long.
void HTTPEngineCurlBase::Update()
{
    {
        // Writers, readers and bodies are called from within curl_multi_perform with m_csMulti
        // held. If one of them took m_csEngine, it would reverse the lock order.
        MultiLock multi(*this);
        int iRunning = 0;
        const CURLMcode eResult = curl_multi_perform(m_multiHandle, &iRunning);
        m_iRunningTransfers = iRunning;
        if (eResult != CURLM_CALL_MULTI_PERFORM)
            CheckMultiResult(eResult);
    }
    // Comes before the time-out check, so a transfer that has just finished is reported by its own
    // result.
    ProcessCompletedTransfers();

    // Collected first and completed later: completing a call erases its request from m_requests,
    // which would break the loop over that map, and it must happen without m_csEngine.
    std::vector<CURL*> timedOut;
    {
        ScopedCS engine(m_csEngine);
        // Covers requests not yet scheduled too; their deadline is still at its largest value.
        for (const auto& [iRequestId, request] : m_requests) {
            curl_off_t received = 0;
            curl_off_t sent = 0;
            {
                MultiLock multi(*this);
                request->GetInfo(CURLINFO_SIZE_DOWNLOAD_T, received);
                request->GetInfo(CURLINFO_SIZE_UPLOAD_T, sent);
            }
            if (request->CheckTimeout(received, sent))
                timedOut.push_back(request->GetHandle());
        }
    }
    for (CURL* handle : timedOut) {
        if (EventLog::Admits(EventLog::Error))
            EventLog::GetInstance()->Printf(EventLog::Error, "HTTPEngineCurlBase: timeout error");
        qUnsignedInt32 callId = 0;
        {
            ScopedCS engine(m_csEngine);
            callId = FinishRequest(handle);
        }
        VX_SYSTEMCHECK(callId > 0);
        if (callId > 0)
            CompleteCall(callId, false);
    }
}

// Answers true when a waiter was registered, and the caller then owes one EndTurnWait. The driver
// itself does not register, as it cannot be asleep in its own poll at that moment.
bool HTTPEngineCurlBase::WakeDriverForMulti()
{
    const qUnsignedInt32 uiDriver = m_uiDrivingThread.load();
    if (uiDriver == 0 || uiDriver == ObjectThreadRoot::GetCurrentThreadID())
        return false;
    {
        const std::lock_guard<std::mutex> turn(m_turnMutex);
        // Counted before the wake-up, so that a driver leaving its poll already sees the waiter
        // and does not go for the lock again.
        ++m_uiTurnWaiters;
    }
    WakeDriver();
    return true;
}

// Called with m_csMulti held, once for each true answer of WakeDriverForMulti; an extra call would
// wrap the count and leave the driver waiting.
void HTTPEngineCurlBase::EndTurnWait()
{
    const std::lock_guard<std::mutex> turn(m_turnMutex);
    if (--m_uiTurnWaiters == 0)
        m_turnChanged.notify_all();
}

void HTTPEngineCurlBase::WakeDriver()
{
    // This libcurl call may be made from another thread without m_csMulti, which the sleeping
    // driver holds. If no poll is running, the next one returns at once, so the wake-up is not
    // lost.
    CheckMultiResult(curl_multi_wakeup(m_multiHandle));
}

// Sleeps until a transfer has something to do, a wake-up arrives or the limit passes. Meant for
// the driving thread, which holds m_csMulti throughout the poll and so takes it directly rather
// than through MultiLock.
void HTTPEngineCurlBase::WaitForActivity(qInt32 iLimitMs)
{
    {
        ScopedCS multi(m_csMulti);
        CheckMultiResult(curl_multi_poll(m_multiHandle, nullptr, 0, iLimitMs, nullptr));
    }
    // The lock is not fair: whoever woke the wait gets it before the driver takes it again.
    std::unique_lock<std::mutex> turn(m_turnMutex);
    // Waits without m_csMulti, since the waiters need that lock before they can sign off.
    m_turnChanged.wait(turn, [this] { return m_uiTurnWaiters == 0; });
}

// Ends calls through their contexts rather than touching the requests directly, so each one takes
// the usual path through OnCallCompletion. The system lock is held from the collecting to the last
// cancel.
void HTTPEngineCurlBase::CancelCallsOf(HTTPClientImpl* pClient)
{
    ScopedOptionalCS system(SystemLockOfCurrentScheduler());
    // Ids are copied because each cancel can erase records from m_pending, and because the engine
    // lock must be free again before contexts are changed.
    std::vector<qUnsignedInt32> calls;
    {
        ScopedCS engine(m_csEngine);
        for (const HTTPRequestData* data : m_pending)
            if (pClient == nullptr || data->m_pClient == pClient)
                calls.push_back(data->m_uiCallId);
    }
    CallContextRegister* callRegister = CurrentRegister();
    for (qUnsignedInt32 uiCallId : calls) {
        // Looked up afresh for each id, so a call that has ended in the meantime is skipped
        // instead of reached through a stale pointer.
        CallContext* context = callRegister != nullptr && uiCallId != 0 ? callRegister->GetCallContext(uiCallId) : nullptr;
        if (context == nullptr)
            continue;
        // The completion callback releases the request while its client still exists; a call that
        // may not be cancelled fails instead.
        if (!context->Cancel())
            context->SetFailure(QResult::HttpFailure, __FILE__, __LINE__);
    }
}

} // namespace Vexmar
