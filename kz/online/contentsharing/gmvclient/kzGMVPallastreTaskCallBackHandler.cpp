/*
 * Carries results from the services back to the tasks that asked for them. A call is registered
 * under a fresh id, the service hands that id back, and the static completion functions queue it
 * with its error; a task's update later drains the queues, looks the id up and calls the task. One
 * recursive lock guards the call map and the queues and is held during deliveries. Unregistering a
 * task therefore waits for a delivery on another thread, and results that come later find no call
 * and are dropped.
 */
#include "kz/online/contentsharing/gmvclient/kzGMVPallastreTaskCallBackHandler.h"

#include "kz/base/kzLogSink.h"
#include "kz/online/contentsharing/gmvclient/kzGMVPallastreTask.h"
#include "kz/online/contentsharing/gmvclient/kzGMVUserGeneratedContentService.h"
#include "kz/online/stats/gmvclient/kzGMVUserStorageService.h"
#include "kz/thread/kzMutex.h"

#include <atomic>
#include <vector>

namespace kz::online {

namespace {

std::atomic<GMVPallastreTaskCallBackHandler*> s_taskHandler{nullptr};

} // namespace

// The lock must be recursive: a task called back under it may go on to its next step and register
// new calls on the same thread.
GMVPallastreTaskCallBackHandler::GMVPallastreTaskCallBackHandler()
    : m_lock(thread::Mutex::create(thread::Mutex::TypeSpinlockRecursive))
{
}

GMVPallastreTaskCallBackHandler::~GMVPallastreTaskCallBackHandler()
{
    GMVPallastreTaskCallBackHandler* self = this;
    // Clears the pointer if it still names this handler, so one published since then stays. The
    // exchange needs a variable it can overwrite, hence the local copy.
    s_taskHandler.compare_exchange_strong(self, nullptr);
}

GMVPallastreTaskCallBackHandler* GMVPallastreTaskCallBackHandler::get() { return s_taskHandler.load(); }

void GMVPallastreTaskCallBackHandler::publish(GMVPallastreTaskCallBackHandler* handler) { s_taskHandler.store(handler); }

uint32_t GMVPallastreTaskCallBackHandler::registerCall(GMVPallastreTask* task, int32_t callParam)
{
    thread::LockGuard guard(m_lock.get());
    const uint32_t callId = static_cast<uint32_t>(++m_counter);
    m_calls.insert(callId, Call{task, callParam});
    return callId;
}

// Registered before the request, so that the id is known however soon the answer comes. Without a
// cache the result takes the usual way through onNameResult, and the waiting task still gets its
// completion.
void GMVPallastreTaskCallBackHandler::fetchGamertag(uint64_t uid, GMVPallastreTask* task, int32_t callParam)
{
    const uint32_t callId = registerCall(task, callParam);
    if (GamertagCacheClient* cache = GamertagCacheClient::getInstance())
        cache->requestName(uid, this, callId);
    else
        onNameResult(uid, nullptr, callId);
}

void GMVPallastreTaskCallBackHandler::fetchUID(const char* name, GMVPallastreTask* task, int32_t callParam)
{
    const uint32_t callId = registerCall(task, callParam);
    if (GamertagCacheClient* cache = GamertagCacheClient::getInstance())
        cache->requestPid(GamertagCacheClient::Name(name), this, callId);
    else
        onPidResult(name, 0, callId);
}

// The caller must hold the lock. The entry is copied and erased before the task is called, so a
// call is delivered at most once, and the task may add calls to the map meanwhile.
bool GMVPallastreTaskCallBackHandler::take(uint32_t callId, Call& call)
{
    Call* found = m_calls.find(callId);
    if (found == nullptr)
        return false;
    call = *found;
    m_calls.erase(callId);
    return true;
}

void GMVPallastreTaskCallBackHandler::onNameResult(uint64_t uid, const char* name, uint32_t callId)
{
    thread::LockGuard guard(m_lock.get());
    if (m_nameCount >= kNameResultCount) {
        // No room to queue it: the task hears an empty name now rather than a result being lost.
        KZ_LOG_WARNING("Name result of call %u delivered at once: %d results wait\n", callId,
                       static_cast<int>(m_nameCount));
        Call call;
        if (take(callId, call))
            call.task->onGamertagFetchCompleted(uid, "", call.callParam);
        return;
    }
    // The results form a ring: after the last slot, writing goes on at slot 0. Read and write
    // positions are equal both when it is empty and when it is full, so m_nameCount tells the two
    // apart.
    m_names[m_nameWrite] = NameResult{callId, uid, String(name)};
    m_nameWrite = (m_nameWrite + 1) % kNameResultCount;
    ++m_nameCount;
}

void GMVPallastreTaskCallBackHandler::onPidResult(const char* name, uint64_t pid, uint32_t callId)
{
    thread::LockGuard guard(m_lock.get());
    Call call;
    if (take(callId, call))
        call.task->onUIDFetchCompleted(name, pid, call.callParam);
}

// Removes the task's calls but not their queued results; a drain skips those because take no
// longer finds the id.
void GMVPallastreTaskCallBackHandler::unregister(GMVPallastreTask* task)
{
    KZ_LOG_INFO("Unregister task\n");
    thread::LockGuard guard(m_lock.get());
    // The ids are gathered first, so that the map does not change under its iterator.
    std::vector<uint32_t> ids;
    for (HashMap<uint32_t, Call>::Iterator it(&m_calls); it.isValid(); it.next())
        if (it.getValue().task == task)
            ids.push_back(it.getKey());
    for (uint32_t id : ids)
        m_calls.erase(id);
}

int32_t GMVPallastreTaskCallBackHandler::getRegisteredCount()
{
    thread::LockGuard guard(m_lock.get());
    return m_calls.getCount();
}

void GMVPallastreTaskCallBackHandler::handleGametagFetchResults()
{
    thread::LockGuard guard(m_lock.get());
    while (m_nameCount > 0) {
        const NameResult result = m_names[m_nameRead];
        // The slot is emptied and the ring moved on before the task is called, since the task may
        // ask for another name and so queue a result here.
        m_names[m_nameRead] = NameResult{};
        m_nameRead = (m_nameRead + 1) % kNameResultCount;
        --m_nameCount;
        Call call;
        if (!take(result.callId, call))
            continue;
        KZ_LOG_INFO("handleGametagFetchResults callid=%d; uid=%lld; gamerTag=%s\n", static_cast<int>(result.callId),
                    static_cast<long long>(result.uid), result.name.getData());
        call.task->onGamertagFetchCompleted(result.uid, result.name.getData(), call.callParam);
    }
}

// Just queues the result, so a service that completes inside the request itself does not re-enter
// the task; the task hears of it at the next drain.
void GMVPallastreTaskCallBackHandler::pushCompletion(RingQueue<Completion>& queue, uint32_t callId, int32_t error)
{
    thread::LockGuard guard(m_lock.get());
    queue.push(Completion{callId, error});
}

// Static, because the service takes a plain function pointer; the published handler is looked up
// for each result, which is dropped if there is none.
void GMVPallastreTaskCallBackHandler::ugcCompletion(int32_t error, int32_t callId)
{
    if (GMVPallastreTaskCallBackHandler* handler = get())
        handler->pushCompletion(handler->m_ugcResults, static_cast<uint32_t>(callId), error);
}

void GMVPallastreTaskCallBackHandler::userStorageCompletion(uint32_t status, uint32_t callId)
{
    if (GMVPallastreTaskCallBackHandler* handler = get())
        handler->pushCompletion(handler->m_userStorageResults, callId, static_cast<int32_t>(status));
}

// Empties one queue, with the lock held from the look-up to the end of the delivery so that the
// task cannot be destroyed in between. The line is a format for three ints: call id, error and
// parameter. For example, a completion {7, 0} whose call was registered with parameter 2 reaches
// the task as error 0, parameter 2.
template <typename Deliver>
void GMVPallastreTaskCallBackHandler::drain(RingQueue<Completion>& queue, const char* line, Deliver deliver)
{
    thread::LockGuard guard(m_lock.get());
    Completion completion;
    while (queue.pop(completion)) {
        Call call;
        // The task was unregistered after the call was made; the result has no receiver.
        if (!take(completion.callId, call)) {
            KZ_LOG_INFO("callback not found %d\n", static_cast<int>(completion.callId));
            continue;
        }
        KZ_LOG_INFO(line, static_cast<int>(completion.callId), static_cast<int>(completion.error),
                    static_cast<int>(call.callParam));
        deliver(*call.task, completion.error, call.callParam);
    }
}

void GMVPallastreTaskCallBackHandler::handleUGCResults()
{
    // Run before the drain, so that completions raised here are delivered in the same pass.
    if (GMVUserGeneratedContentService* service = GMVUserGeneratedContentService::getInstance())
        service->updateOperations();
    drain(m_ugcResults, "handleUGCResults callid=%d; error=%d; callParam=%d \n",
          [](GMVPallastreTask& task, int32_t error, int32_t callParam) { task.onUGCResult(error, callParam); });
}

void GMVPallastreTaskCallBackHandler::handleUserStorageResults()
{
    if (GMVUserStorageService* service = GMVUserStorageService::getInstance())
        service->updateOperations();
    // The status travels as a signed error; as with content calls, 0 is success to the task.
    drain(m_userStorageResults, "handleUserStorageResults callid=%d; error=%d; callParam=%d \n",
          [](GMVPallastreTask& task, int32_t error, int32_t callParam) { task.onUserStorageResult(error, callParam); });
}

} // namespace kz::online
