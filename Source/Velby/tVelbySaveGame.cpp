/*
 * Works through save-game requests as a queue of steps, with one platform operation at a time. The
 * request methods add steps under the lock; update() starts the step at the head, waits across
 * calls until the platform has finished, then removes it, handles the result and tells its
 * listener. Reads and writes are an open step followed by the transfer, joined by m_saveHandle,
 * which the transfer's result handling closes. Reads and removals depend on a list fetched
 * earlier, so init() queues that first.
 */
#include "Source/Velby/tVelbySaveGame.h"

#include "Source/Velby/tVelbyDef.h"
#include "kz/base/kzLogSink.h"

#include <cstring>

using namespace platform::velby;

VelbySaveGame::VelbySaveGame() : m_lock(kz::thread::Mutex::create(kz::thread::Mutex::TypeSpinlock))
{
}

VelbySaveGame::~VelbySaveGame()
{
    release();
}

void VelbySaveGame::init()
{
    m_queueState = StateIdle;
    requestList(nullptr);
}

// The entry and its buffer are prepared before locking, so only the move into the map is guarded.
// Registering a slot again replaces its entry and frees the old buffer, which ends the use of
// pointers handed out by getSlotBuffer().
void VelbySaveGame::registerSlot(uint32_t slot, const char* name, uint32_t size)
{
    RegisteredSlot entry;
    entry.name = kz::String(name != nullptr ? name : "");
    entry.buffer = std::make_unique<uint8_t[]>(size);
    entry.size = size;
    const kz::thread::LockGuard guard(m_lock.get());
    m_slots[slot] = std::move(entry);
}

bool VelbySaveGame::getSlotBuffer(uint32_t slot, uint8_t*& buffer, uint32_t& size)
{
    const kz::thread::LockGuard guard(m_lock.get());
    const auto found = m_slots.find(slot);
    // An unknown slot and one registered with size 0 both answer false, and the caller's buffer
    // and size stay unchanged.
    if (found == m_slots.end() || found->second.buffer == nullptr || found->second.size == 0)
        return false;
    buffer = found->second.buffer.get();
    size = found->second.size;
    return true;
}

void VelbySaveGame::queue(SaveSlotRequest request)
{
    const kz::thread::LockGuard guard(m_lock.get());
    m_requests.push_back(std::move(request));
}

void VelbySaveGame::requestList(ResultListener* listener)
{
    SaveSlotRequest request;
    request.kind = KindList;
    request.listener = listener;
    queue(std::move(request));
}

void VelbySaveGame::requestRemove(uint32_t slot, ResultListener* listener)
{
    SaveSlotRequest request;
    request.kind = KindRemove;
    request.slot = slot;
    request.listener = listener;
    queue(std::move(request));
}

void VelbySaveGame::requestWrite(uint32_t slot, const void* data, uint32_t size, ResultListener* listener)
{
    // The open step gets no listener, so the caller hears once, from the write step. Mode 1 opens
    // for writing.
    SaveSlotRequest open;
    open.kind = KindOpen;
    open.slot = slot;
    open.openMode = 1;
    SaveSlotRequest write;
    write.kind = KindWrite;
    write.slot = slot;
    write.listener = listener;
    // The bytes are copied into the request, so the caller may reuse its memory as soon as this
    // returns. Null data queues an empty write.
    if (data != nullptr)
        write.data.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    // Both steps go in under one lock. Otherwise another thread's open could land between them and
    // replace the shared handle, and the write would go to the wrong slot.
    const kz::thread::LockGuard guard(m_lock.get());
    m_requests.push_back(std::move(open));
    m_requests.push_back(std::move(write));
}

// Unlike the data of a write, destination and totalOut are not copied. Both must stay valid until
// the read has finished, which may take several update() calls.
void VelbySaveGame::requestRead(uint32_t slot, void* destination, uint32_t size, int32_t* totalOut,
                                ResultListener* listener)
{
    SaveSlotRequest open;
    open.kind = KindOpen;
    open.slot = slot;
    SaveSlotRequest read;
    read.kind = KindRead;
    read.slot = slot;
    read.listener = listener;
    read.destination = destination;
    read.readSize = size;
    read.totalOut = totalOut;
    const kz::thread::LockGuard guard(m_lock.get());
    m_requests.push_back(std::move(open));
    m_requests.push_back(std::move(read));
}

void VelbySaveGame::requestLoad(uint32_t slot, int32_t* totalOut, ResultListener* listener)
{
    uint8_t* buffer = nullptr;
    uint32_t size = 0;
    // A slot without a buffer is still queued, with null and size 0, so that the listener gets an
    // answer in the usual way.
    if (!getSlotBuffer(slot, buffer, size)) {
        buffer = nullptr;
        size = 0;
    }
    requestRead(slot, buffer, size, totalOut, listener);
}

// Looks only at the last fetched list, which is null until a list step has completed. This class
// fetches it anew only for a list request, so a slot written since then may not be found.
bool VelbySaveGame::isListed(uint32_t slot) const
{
    if (m_saveList == nullptr)
        return false;
    for (uint32_t i = 0; i < m_saveList->count; ++i)
        if (m_saveList->records[i].slot == slot)
            return true;
    return false;
}

void VelbySaveGame::startStep(SaveSlotRequest& request)
{
    switch (request.kind) {
    case KindList:
        KZ_LOG_INFO("Retriving save games list...\n");
        if (m_saveList != nullptr)
            VELBY_Release(m_saveList);
        // The pointer is cleared right after the release, so a list step that delivers nothing
        // leaves null, which isListed() and handleResult() accept, and not a released list.
        m_saveList = nullptr;
        VELBY_SAVE_GetSavegames(&m_saveList, &m_operation);
        break;
    case KindRemove:
        KZ_LOG_INFO("Removing save game slot %d...\n", request.slot);
        if (isListed(request.slot))
            VELBY_SAVE_Remove(request.slot, &m_operation);
        else
            m_error = kErrorNotListed;
        break;
    case KindOpen:
        // Clearing the handle first keeps a failed open from leaving the previous slot's handle to
        // the transfer step that follows.
        m_saveHandle = 0;
        KZ_LOG_INFO("Opening save game slot %d for %s ...\n", request.slot, request.openMode == 1 ? "Write" : "Read");
        // Only an open for reading needs a listed slot; a write may open one that the list does
        // not hold.
        if (request.openMode == 0 && !isListed(request.slot))
            m_error = kErrorNotListed;
        else
            VELBY_SAVE_Open(request.slot, request.openMode, &m_saveHandle, &m_operation);
        break;
    case KindWrite: {
        if (m_saveHandle == 0)
            break;
        KZ_LOG_INFO("Writing save game slot %d: saveHandler=%d; size=%d ...\n", request.slot, m_saveHandle,
                    static_cast<int32_t>(request.data.size()));
        // Set before the operation starts and cleared after the file is closed, so
        // isWriteInProgress() covers the whole time between.
        m_writeInProgress.store(true, std::memory_order_release);
        const void* data = request.data.data();
        VELBY_SAVE_Write(m_saveHandle, static_cast<uint32_t>(request.data.size()), &data, &m_operation);
        break;
    }
    case KindRead:
        KZ_LOG_INFO("Loading save game slot %d: saveHandler=%d; offset=%d; size=%d ...\n", request.slot, m_saveHandle,
                    request.offset, request.readSize);
        // The slot is tested again although the open step did so, because update() resets m_error
        // for each step and the open has no listener. This is how the read's caller learns that
        // the slot is not listed.
        if (!isListed(request.slot))
            m_error = kErrorNotListed;
        else if (m_saveHandle != 0)
            VELBY_SAVE_Read(m_saveHandle, request.readSize, request.offset, &request.destination, &request.bytesRead,
                            &m_operation);
        break;
    default:
        break;
    }
}

// Returns false only when a read has to go on in another step; the listener is not told then.
bool VelbySaveGame::handleResult(SaveSlotRequest& request)
{
    switch (request.kind) {
    case KindList:
        if (m_saveList == nullptr || m_saveList->count == 0)
            KZ_LOG_INFO("No save game from Velby\n");
        for (uint32_t i = 0; m_saveList != nullptr && i < m_saveList->count; ++i)
            KZ_LOG_INFO("SaveGame[%d]:  slot=%d; name=%s\n", i, m_saveList->records[i].slot,
                        m_saveList->records[i].name.c_str());
        return true;
    case KindRemove:
        KZ_LOG_INFO("Save slot %d remove result: error =%d\n", request.slot, m_error);
        return true;
    case KindOpen:
        KZ_LOG_INFO("Save slot %d open result: saveHandle=%d; error=%d\n", request.slot, m_saveHandle, m_error);
        return true;
    case KindWrite: {
        KZ_LOG_INFO("Save slot %d write result: saveHandle=%d; error=%d\n", request.slot, m_saveHandle, m_error);
        if (m_error == 0) {
            // The lock protects the lookup in m_slots, which registerSlot() may change from
            // another thread. update() must therefore not hold it when it calls this method.
            const kz::thread::LockGuard guard(m_lock.get());
            const auto found = m_slots.find(request.slot);
            VELBY_SAVE_SetName(m_saveHandle, found != m_slots.end() ? found->second.name.getData() : "");
        }
        VELBY_SAVE_Close(m_saveHandle);
        m_writeInProgress.store(false, std::memory_order_release);
        return true;
    }
    case KindRead: {
        const uint32_t total = request.offset + request.bytesRead;
        KZ_LOG_INFO("Save slot %d load result:  saveHandle=%d; error=%d; offset=%d; bytesReadThisTime=%d; "
                    "totalBytes=%d\n",
                    request.slot, m_saveHandle, m_error, request.offset, request.bytesRead, total);
        // A partial read continues from where it stopped. With readSize 100, a step that gets 60
        // bytes queues another with offset 60; if that one gets 0 bytes, the read ends with a
        // total of 60. The test for 0 bytes is what stops the chain for a file shorter than
        // readSize.
        if (m_error != kErrorNotListed && request.bytesRead != 0 && total != request.readSize) {
            SaveSlotRequest next;
            next.kind = KindRead;
            next.slot = request.slot;
            next.listener = request.listener;
            next.destination = request.destination;
            next.readSize = request.readSize;
            next.offset = total;
            next.totalOut = request.totalOut;
            const kz::thread::LockGuard guard(m_lock.get());
            // It goes to the front so that no other open or close comes between the parts; the
            // handle stays open for it.
            m_requests.push_front(std::move(next));
            return false;
        }
        if (request.totalOut != nullptr)
            *request.totalOut = static_cast<int32_t>(total);
        if (m_saveHandle != 0)
            VELBY_SAVE_Close(m_saveHandle);
        return true;
    }
    default:
        return true;
    }
}

void VelbySaveGame::update()
{
    if (m_queueState == StateIdle) {
        // Requests are only ever added at either end, which leaves the head where it is; only
        // this thread removes it.
        SaveSlotRequest* head = nullptr;
        {
            const kz::thread::LockGuard guard(m_lock.get());
            if (m_requests.empty())
                return;
            head = &m_requests.front();
        }
        m_queueState = StateWaiting;
        m_error = 0;
        // The head stays in the queue while its operation runs, because the platform is given the
        // addresses of fields inside it, such as bytesRead.
        startStep(*head);
    }
    // Also reached in the call that started the step, so an operation that completes at once is
    // handled without waiting for the next update.
    if (m_queueState != StateWaiting || !VELBY_HasOverlappedOperationCompleted(&m_operation))
        return;
    // The game's own error is kept, since no operation was started for this step and the platform
    // has no result for it.
    if (m_error != kErrorNotListed) {
        // If the call below leaves result unwritten, 6 is converted to 7, so the step is reported
        // as failed rather than as successful.
        int32_t result = 6;
        VELBY_GetOverlappedOperationResult(&m_operation, &result);
        m_error = convertVelbyErrorCode(result);
    }
    SaveSlotRequest request;
    {
        const kz::thread::LockGuard guard(m_lock.get());
        request = std::move(m_requests.front());
        m_requests.pop_front();
    }
    const bool finished = handleResult(request);
    // The queue is idle again and the lock is free before the listener is called, so the listener
    // can queue further requests from inside result().
    m_queueState = StateIdle;
    if (finished && request.listener != nullptr)
        request.listener->result(request.kind, m_error);
}

// Requests still queued are dropped without a call to their listeners, and the slot buffers are
// freed with their entries.
void VelbySaveGame::release()
{
    if (m_saveList != nullptr)
        VELBY_Release(m_saveList);
    m_saveList = nullptr;
    const kz::thread::LockGuard guard(m_lock.get());
    m_slots.clear();
    m_requests.clear();
}

// Clears the listener but keeps the request, so the work is still done. The step in progress is
// covered as well, as it remains at the head until it has finished.
void VelbySaveGame::forgetListener(const ResultListener* listener)
{
    const kz::thread::LockGuard guard(m_lock.get());
    for (SaveSlotRequest& request : m_requests)
        if (request.listener == listener)
            request.listener = nullptr;
}

bool VelbySaveGame::isWriteInProgress() const
{
    return m_writeInProgress.load(std::memory_order_acquire);
}

bool VelbySaveGame::hasPendingWrite() const
{
    // Once update() has taken a finished write off the queue, only this flag shows it until the
    // file is closed, so the queue alone would not be enough.
    if (isWriteInProgress())
        return true;
    const kz::thread::LockGuard guard(m_lock.get());
    for (const SaveSlotRequest& request : m_requests)
        if (request.kind == KindWrite)
            return true;
    return false;
}

// Counts steps, not calls: a waiting read or write counts as two, and the step in progress is
// included.
size_t VelbySaveGame::getQueuedCount() const
{
    const kz::thread::LockGuard guard(m_lock.get());
    return m_requests.size();
}
