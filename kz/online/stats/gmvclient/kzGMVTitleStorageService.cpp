/*
 * Fetches title content by type name in two queued operations, a browse that fills m_browseResults
 * and a download that picks its content from that list. updateOperations moves a small state
 * machine by one step per call, from idle to running to finished and back to idle, so it has to be
 * called repeatedly. onLoginComplete must come first, and a type must be registered before it can
 * be requested. m_status and m_errorCode describe the latest operation and stay readable after the
 * queue has emptied, until the next operation starts.
 */
#include "kz/online/stats/gmvclient/kzGMVTitleStorageService.h"

#include "kz/base/kzLogSink.h"
#include "kz/online/stats/gmvclient/kzBufferHTTPWriter.h"
#include "kz/online/stats/gmvclient/kzGMVServiceCalls.h"
#include "kz/thread/kzMutex.h"

#include "Galdermoot/Core/Common/AnyDataAdapter.h"
#include "Galdermoot/Core/Common/AnyObjectHolder.h"
#include "Galdermoot/Core/Common/ProtocolCallContext.h"
#include "Galdermoot/Services/TitleStorage/src/Client/TitleStorageClient.h"

#include <cstring>

namespace kz::online {

namespace {

constexpr uint32_t kTitlePhaseIdle = 0;
constexpr uint32_t kTitlePhaseRunning = 1;
constexpr uint32_t kTitlePhaseFinished = 2;
constexpr std::size_t kInitialTitleNames = 10;

} // namespace

GMVTitleStorageService::GMVTitleStorageService() : m_lock(thread::Mutex::create(thread::Mutex::TypeSpinlock))
{
    m_registeredNames.reserve(kInitialTitleNames);
}

GMVTitleStorageService::~GMVTitleStorageService()
{
    // Must come before the resets: a call in progress was given raw pointers to the context and to
    // the browse results or the download buffer.
    gmvCancelInProgress(m_context.get());
    m_downloadBuffer.reset();
    m_browseResults.reset();
    m_client.reset();
    m_context.reset();
    if (Vexmar::AnyDataAdapter* adapter = Vexmar::AnyDataAdapter::GetInstance())
        for (const String& name : m_registeredNames)
            adapter->UnregisterPrototype(Vexmar::String(name.getData()));
    if (getInstance() == this)
        setInstance(nullptr);
}

// The context, client, result list and buffer are set up before the session is bound, because
// requests are accepted as soon as m_ready is true, and m_ready is handed to nothing but
// gmvBindSession.
void GMVTitleStorageService::onLoginComplete(Vexmar::Credentials* session)
{
    gmvMakeOnce(m_context);
    gmvMakeOnce(m_client, false);
    gmvMakeOnce(m_browseResults);
    gmvMakeOnce(m_downloadBuffer);
    gmvBindSession(*m_client, session, m_ready, m_status);
}

// Takes ownership of the prototype on every path: it goes to the registry, or it is deleted here
// when it is refused or the name already has one. The caller must not use the pointer after the
// call unless it knows the registry kept it.
bool GMVTitleStorageService::registerContentType(const char* name, Vexmar::Data* prototype)
{
    Vexmar::AnyDataAdapter* adapter = Vexmar::AnyDataAdapter::GetInstance();
    if (name == nullptr || prototype == nullptr || adapter == nullptr) {
        KZ_LOG_WARNING("Title content type %s refused: no type registry\n", name != nullptr ? name : "(null)");
        delete prototype;
        return false;
    }
    // A name is listed once even when it is registered twice, so the destructor unregisters it
    // once.
    if (!isRegistered(name))
        m_registeredNames.push_back(String(name));
    // A second registration of the name keeps the first prototype.
    if (adapter->FindPrototype(Vexmar::String(name)) != nullptr) {
        delete prototype;
        return true;
    }
    if (!adapter->RegisterPrototype(prototype)) {
        KZ_LOG_WARNING("Title content type %s refused by the type registry\n", name);
        delete prototype;
        return false;
    }
    return true;
}

// Compares exactly, case included. The name must not be null; both callers test that first.
bool GMVTitleStorageService::isRegistered(const char* name) const
{
    for (const String& registered : m_registeredNames)
        if (std::strcmp(registered.getData(), name) == 0)
            return true;
    return false;
}

// Only the download carries the callback, so an accepted request calls back once, with the
// download's status. A failed browse does not remove the download, which still runs on whatever
// the list holds.
bool GMVTitleStorageService::downloadTitleContent(const char* name, Callback callback, uint32_t argument)
{
    if (!m_ready) {
        m_status = StatusNotLoggedIn;
        return false;
    }
    if (name == nullptr || !isRegistered(name)) {
        m_status = StatusNotRegistered;
        return false;
    }
    // One lock covers the check and both pushes, so no other request can slip between a browse and
    // its download.
    thread::LockGuard guard(m_lock.get());
    // Both operations must fit or neither is queued: with 18 waiting the pair brings the ring to
    // 20 and is accepted, with 19 it would make 21 and is refused.
    if (m_operations.getCount() + 2 > static_cast<int>(kRingSize)) {
        KZ_LOG_WARNING("Title storage request refused: %d operations are queued\n", m_operations.getCount());
        m_status = StatusFailed;
        return false;
    }
    Operation browse;
    browse.type = Browse;
    browse.name = String(name);
    m_operations.push(browse);
    Operation download;
    download.type = Download;
    download.callback = callback;
    download.argument = argument;
    m_operations.push(download);
    return true;
}

bool GMVTitleStorageService::hasPendingOperations()
{
    thread::LockGuard guard(m_lock.get());
    return !m_operations.isEmpty();
}

// An operation that starts a call needs at least three steps: start, see the call end, finish. A
// browse and its download thus take six or more calls, or at least five when the browse finds no
// usable content, since that download is finished in its starting step.
void GMVTitleStorageService::updateOperations()
{
    const uint32_t phase = m_phase.load();
    if (phase == kTitlePhaseIdle) {
        thread::LockGuard guard(m_lock.get());
        if (m_operations.isEmpty() || m_context == nullptr)
            return;
        // All operations share one context, so the previous call's state is wiped before the next
        // starts. The status is wiped with it, which is why a browse's failure is no longer
        // visible once the download has begun.
        m_context->Reset();
        m_status = StatusSuccess;
        m_errorCode.store(0);
        Operation& operation = m_operations.front();
        KZ_LOG_INFO("runOperation:  type=%d\n", static_cast<int>(operation.type));
        // Stored before runOperation, which may itself set the finished phase. In the other order
        // that would be overwritten and the machine would wait for a call that was never made.
        m_phase.store(kTitlePhaseRunning);
        runOperation(operation);
        return;
    }
    if (phase == kTitlePhaseRunning) {
        const uint32_t state = gmvCallState(m_context.get());
        if (state != Vexmar::CallContext::CallSuccess && state != Vexmar::CallContext::CallFailure &&
            state != Vexmar::CallContext::CallCancelled)
            return;
        KZ_LOG_INFO("GMV CallIsComplete:  ContextState=%d\n", static_cast<int>(state));
        if (state == Vexmar::CallContext::CallSuccess)
            m_errorCode.store(0);
        else if (state == Vexmar::CallContext::CallFailure)
            m_errorCode.store(gmvFailedCode(m_context.get()));
        m_phase.store(kTitlePhaseFinished);
        return;
    }
    finishOperation();
}

// handleError runs first so that the callback gets the final status. The callback runs after the
// lock is released, so it may queue another request, which takes the same lock.
void GMVTitleStorageService::finishOperation()
{
    handleError();
    Operation finished;
    {
        thread::LockGuard guard(m_lock.get());
        if (!m_operations.pop(finished)) {
            m_phase.store(kTitlePhaseIdle);
            return;
        }
    }
    KZ_LOG_INFO("operationFinished:  type=%d; callback=0x%08X; error=%d\n", static_cast<int>(finished.type),
                static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(finished.callback)), static_cast<int>(m_status));
    if (finished.callback != nullptr)
        finished.callback(m_status, finished.argument);
    KZ_LOG_INFO("releaseOperation:  type=%d\n", static_cast<int>(finished.type));
    m_phase.store(kTitlePhaseIdle);
}

void GMVTitleStorageService::runOperation(Operation& operation)
{
    bool started = true;
    if (operation.type == Browse)
        started = browseContentInternal(operation);
    else if (operation.type == Download)
        started = downloadContentInternal();
    if (started)
        return;
    // The call did not start, so there is no end to wait for: the phase goes straight to finished
    // and the next update removes the operation.
    KZ_LOG_ERROR("Operation failed with error %s\n", gmvResultText(m_context.get()).getData());
    m_status = StatusFailed;
    m_errorCode.store(static_cast<uint32_t>(m_context->GetOutcome().GetReturnCode()));
    m_phase.store(kTitlePhaseFinished);
}

bool GMVTitleStorageService::browseContentInternal(Operation& operation)
{
    // Emptied first so that the download cannot pick a content found for an earlier request.
    m_browseResults->clear();
    KZ_LOG_INFO("Browsing content %s\n", operation.name.getData());
    return m_client->BrowseContentsByType(m_context.get(), Vexmar::String(operation.name.getData()),
                                          m_browseResults.get());
}

bool GMVTitleStorageService::downloadContentInternal()
{
    m_downloadBuffer->reset();
    const Vexmar::TitleContent* content = nullptr;
    // Takes the first entry that is a TitleContent; the cast is valid only after the IsAKindOf
    // test. Given a null entry, an object of another class and two title contents, the third entry
    // is chosen.
    for (const Vexmar::AnyObjectHolder& holder : *m_browseResults) {
        Vexmar::Data* data = holder.Get();
        if (data != nullptr && data->IsAKindOf(Vexmar::String("TitleContent"))) {
            content = static_cast<const Vexmar::TitleContent*>(data);
            break;
        }
    }
    // Returns true although no call was made: false would make runOperation replace StatusNotFound
    // with StatusFailed.
    if (content == nullptr) {
        KZ_LOG_ERROR("Downloading title content is not found\n");
        m_status = StatusNotFound;
        m_phase.store(kTitlePhaseFinished);
        return true;
    }
    KZ_LOG_INFO("Downloading title content: id=%d; ContentType=%s; Name=%s; Size=%d\n", static_cast<int>(content->id),
                content->GetDataType().CStr(), content->name.CStr() != nullptr ? content->name.CStr() : "",
                static_cast<int>(content->size));
    return m_client->DownloadContent(m_context.get(), *content, m_downloadBuffer.get());
}

// The buffer holds the content until the next download operation resets it, so the copy must be
// made before another request runs.
bool GMVTitleStorageService::downloadCompleted(void* destination, uint32_t capacity, uint32_t* size)
{
    return gmvCopyDownload(m_downloadBuffer.get(), destination, capacity, size, "Title", m_status);
}

void GMVTitleStorageService::handleError()
{
    // A non-zero error code overrides the status, while a code of 0 leaves it alone: a missing
    // content keeps status 3, a failed call ends with 5.
    const uint32_t code = m_errorCode.load();
    if (code != 0)
        m_status = StatusFailed;
    if (m_status != StatusSuccess)
        KZ_LOG_WARNING("GMVTitleStorageService failed with error 0x%02X - 0x%08X\n", m_status, code);
}

} // namespace kz::online
