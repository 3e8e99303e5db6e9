/*
 * Moves file work from the calling threads onto a single worker and brings the results back. queue
 * copies its arguments into a pooled request, appends it under m_queueLock and signals
 * m_requestQueued; the worker in run takes requests through serveQueue, and serve does the
 * transfer and executes the callback. A callback whose execute returns true waits in
 * m_completedCallbacks until the thread that queued it calls dispatchCompleted. When start has
 * produced no worker, queue does the work itself before returning. The semaphores are hints to
 * look again, so the waiting loops recheck the queue under its lock.
 */
#include "kz/file/kzFileRequestQueue.h"

#include "kz/base/kzLogSink.h"
#include "kz/file/kzFile.h"
#include "kz/file/kzFileOperationCallback.h"
#include "kz/thread/kzMutex.h"
#include "kz/thread/kzSemaphore.h"
#include "kz/thread/kzThreadManager.h"
#include "platform/os/osThread.h"

#include <cstdint>

namespace kz::file {

namespace {

uint32_t currentThreadToken() { return platform::os::getCurrentThreadId(); }

} // namespace

FileRequestQueue::FileRequestQueue()
{
    m_queueLock = kz::thread::Mutex::create(kz::thread::Mutex::TypeRecursive);
    m_completionLock = kz::thread::Mutex::create(kz::thread::Mutex::TypeRecursive);
    m_requestQueued = kz::thread::Semaphore::create(0, kz::thread::Semaphore::kMaximumCount);
    m_queueDrained = kz::thread::Semaphore::create(0, kz::thread::Semaphore::kMaximumCount);
    m_requestFinished = kz::thread::Semaphore::create(0, kz::thread::Semaphore::kMaximumCount);
    m_requests = new FileRequest*[m_requestCapacity]();
}

FileRequestQueue::~FileRequestQueue()
{
    // Releases the thread, which has ended; queued requests' items go with the pool.
    m_thread.reset();
    delete[] m_requests;
    delete m_queueLock;
    delete m_completionLock;
    delete m_requestQueued;
    delete m_queueDrained;
    delete m_requestFinished;
}

void FileRequestQueue::start()
{
    // The worker uses these without null checks, so it may not start unless they were all created.
    // With no worker, queue serves requests inline and leaves the array and its lock alone.
    if (!m_queueLock || !m_completionLock || !m_requestQueued || !m_queueDrained || !m_requestFinished) {
        KZ_LOG_ERROR("FileManagerThread not started: no locks or semaphores left\n");
        return;
    }
    m_thread = kz::thread::startOwnedThread(this, kz::String("FileManagerThread"));
    if (!m_thread)
        KZ_LOG_ERROR("FileManagerThread not started; requests run on the threads that queue them\n");
}

bool FileRequestQueue::stop(uint32_t deadlineMs)
{
    if (!m_thread) {
        m_life.requestStop();
        return true;
    }
    // The worker may be asleep in serveQueue; the extra signal ends that wait so that it sees the
    // stop request and leaves run.
    return m_life.stop(m_thread, [this] { m_requestQueued->signal(); }, deadlineMs);
}

int32_t FileRequestQueue::run()
{
    m_threadToken = currentThreadToken();
    // A pass takes one signal but drains the queue, so signals can outnumber requests: three
    // requests queued in a burst may be served in one pass, and the next two passes find nothing
    // and just signal m_queueDrained.
    while (isRunning())
        serveQueue(true);
    m_stopped = 1;
    return 0;
}

bool FileRequestQueue::isQueueThread() const
{
    const uint32_t token = m_threadToken.load();
    return token != 0 && token == currentThreadToken();
}

void FileRequestQueue::queue(int32_t type, File* file, FileOperationCallback* callback, void* buffer,
                             uint32_t size, int32_t position)
{
    // Stored before the worker can see the request, which it may finish before this method
    // returns; dispatchCompleted compares this token to find the callbacks of its own thread.
    if (callback)
        callback->m_ownerToken = currentThreadToken();
    const FileRequest filled{type, file, size, position, buffer, callback};
    FileRequest* request = m_thread ? m_pool.take() : nullptr;
    if (!request) {
        // No thread to hand the work to: it runs here.
        serve(filled);
        // Inline work signals too, so a caller that goes on to waitForCompletion is released as it
        // would be by the worker. The semaphore may be null here, since that is one reason for
        // having no worker.
        if (m_requestFinished)
            m_requestFinished->signal();
        return;
    }
    *request = filled;
    m_queueLock->lock();
    // A full array doubles, for example from 512 slots to 1024. Just the pointers move, so
    // requests keep their addresses, and the worker cannot meet a half-made swap because it reads
    // the array under the same lock.
    if (m_requestCount == m_requestCapacity) {
        const uint32_t capacity = m_requestCapacity ? m_requestCapacity * 2 : 1;
        FileRequest** requests = new FileRequest*[capacity]();
        for (uint32_t i = 0; i < m_requestCount; ++i)
            requests[i] = m_requests[i];
        delete[] m_requests;
        m_requests = requests;
        m_requestCapacity = capacity;
    }
    m_requests[m_requestCount++] = request;
    m_queueLock->unlock();
    m_requestQueued->signal();
}

// Scans for the lowest distance minus size. With the last position at 100, a request at 150 of 10
// bytes costs 50 - 10 = 40 and one at 40 of 35 bytes costs 60 - 35 = 25, so the second wins. Equal
// costs go to the one queued earlier, and the 64-bit arithmetic keeps far-apart positions from
// overflowing.
uint32_t FileRequestQueue::chooseRequest() const
{
    uint32_t best = 0;
    int64_t bestCost = INT64_MAX;
    for (uint32_t i = 0; i < m_requestCount; ++i) {
        const FileRequest* request = m_requests[i];
        const int64_t distance = static_cast<int64_t>(request->m_position) - m_lastDiskPosition;
        const int64_t cost = (distance < 0 ? -distance : distance) - static_cast<int64_t>(request->m_size);
        if (cost < bestCost) {
            bestCost = cost;
            best = i;
        }
    }
    return best;
}

// Closes the gap by shifting rather than swapping in the last entry, because the tie rule in
// chooseRequest and the order in finishRequestsFor depend on queueing order. Call it with the
// queue lock held and index below m_requestCount.
void FileRequestQueue::removeRequestAt(uint32_t index)
{
    for (uint32_t i = index + 1; i < m_requestCount; ++i)
        m_requests[i - 1] = m_requests[i];
    m_requests[--m_requestCount] = nullptr;
}

void FileRequestQueue::serve(const FileRequest& request)
{
    FileOperationCallback* callback = request.m_callback;
    if (callback)
        callback->m_busy = 1;
    bool notify = false;
    switch (request.m_type) {
    case FileRequest::TypeRead:
    case FileRequest::TypeWrite: {
        uint32_t bytes = 0;
        // Without a file the byte count stays 0 and the callback is still executed, so its owner
        // hears of the request either way.
        if (request.m_file)
            bytes = request.m_type == FileRequest::TypeRead ? request.m_file->read(request.m_buffer, request.m_size)
                                                            : request.m_file->write(request.m_buffer, request.m_size);
        if (callback)
            notify = callback->execute(request.m_buffer, bytes);
        break;
    }
    case FileRequest::TypeCallback:
        if (callback)
            notify = callback->execute(nullptr, 0);
        break;
    default:
        break;
    }
    if (!callback)
        return;
    callback->m_busy = 0;
    if (notify) {
        m_completionLock->lock();
        m_completedCallbacks.pushBack(callback);
        m_completionLock->unlock();
    }
}

void FileRequestQueue::serveQueue(bool wait)
{
    if (wait)
        m_requestQueued->wait();
    // Once the thread has been asked to stop, what is still queued is left.
    while (isRunning()) {
        m_queueLock->lock();
        if (m_requestCount == 0) {
            m_queueLock->unlock();
            break;
        }
        const uint32_t index = chooseRequest();
        FileRequest* request = m_requests[index];
        removeRequestAt(index);
        m_lastDiskPosition = request->m_position;
        // Marked while the lock is still held, so nobody holding the lock can find the request
        // gone from the queue and its callback still looking idle.
        if (request->m_callback)
            request->m_callback->m_busy = 1;
        // waitForAll reads the count and this flag under the same lock; setting it later would let
        // it see an empty queue while the last request is still being served.
        m_serving = true;
        m_queueLock->unlock();

        serve(*request);
        // serve reads the pooled item itself, so the item can go back to the pool only after that
        // call.
        m_pool.giveBack(request);
        m_serving = false;
        m_requestFinished->signal();
    }
    m_queueDrained->signal();
}

bool FileRequestQueue::cancel(FileOperationCallback* callback)
{
    if (!callback || !m_thread)
        return false;
    // Held through callback->cancel(), so the worker cannot take the request between the search
    // and the removal. A request the worker already took is no longer in the array and gives
    // false; of several with the same callback, the earliest queued is the one cancelled.
    m_queueLock->lock();
    uint32_t index = 0;
    while (index < m_requestCount && m_requests[index]->m_callback != callback)
        ++index;
    if (index == m_requestCount) {
        m_queueLock->unlock();
        return false;
    }
    callback->m_busy = 1;
    const bool cancelled = callback->cancel();
    callback->m_busy = 0;
    if (!cancelled) {
        m_queueLock->unlock();
        return false;
    }
    FileRequest* request = m_requests[index];
    removeRequestAt(index);
    m_queueLock->unlock();
    m_requestFinished->signal();
    m_pool.giveBack(request);
    return true;
}

void FileRequestQueue::finishRequestsFor(File* file)
{
    if (!file || !m_thread)
        return;
    const bool onThread = isQueueThread();
    for (;;) {
        m_queueLock->lock();
        uint32_t index = 0;
        while (index < m_requestCount && m_requests[index]->m_file != file)
            ++index;
        FileRequest* request = nullptr;
        if (index < m_requestCount && onThread) {
            request = m_requests[index];
            removeRequestAt(index);
        }
        // Removing the last entry makes index equal to the new count, so the request taken out has
        // to be tested as well: with one entry, index is 0 and the count falls from 1 to 0.
        const bool queued = index < m_requestCount || request;
        m_queueLock->unlock();
        if (!queued)
            return;
        if (request) {
            // The thread cannot wait for itself: it serves them here, in queueing order.
            serve(*request);
            m_pool.giveBack(request);
            m_requestFinished->signal();
        } else {
            // A stopping worker leaves the rest of the queue unserved, so waiting for it to shrink
            // might never end.
            if (!isRunning())
                return;
            // The semaphore is shared, and another waiter may use up the signal meant for this
            // one; the time limit makes the loop look again anyway.
            waitForCompletion(kWaitSliceMs);
        }
    }
}

void FileRequestQueue::waitForAll()
{
    // A callback on the worker that waited here would wait for its own request, since m_serving
    // stays set until it returns.
    if (!m_thread || isQueueThread())
        return;
    for (;;) {
        m_queueLock->lock();
        const bool pending = m_requestCount != 0 || m_serving.load();
        m_queueLock->unlock();
        if (!pending || m_stopped.load() != 0)
            return;
        // Wakes the worker even if its earlier signals are used up, so that it makes a pass and
        // signals m_queueDrained. That signal may be left over from an earlier pass, hence the
        // fresh check on the next turn.
        m_requestQueued->signal();
        m_queueDrained->waitFor(kWaitSliceMs);
    }
}

void FileRequestQueue::waitForCompletion(uint32_t milliseconds)
{
    if (m_requestFinished)
        m_requestFinished->waitFor(milliseconds);
}

uint32_t FileRequestQueue::getRequestCount()
{
    m_queueLock->lock();
    const uint32_t count = m_requestCount;
    m_queueLock->unlock();
    return count;
}

uint32_t FileRequestQueue::getRequestCapacity()
{
    m_queueLock->lock();
    const uint32_t capacity = m_requestCapacity;
    m_queueLock->unlock();
    return capacity;
}

int FileRequestQueue::dispatchCompleted()
{
    const uint32_t token = currentThreadToken();
    int count = 0;
    m_completionLock->lock();
    auto* node = m_completedCallbacks.getHead();
    while (node) {
        auto* next = node->m_next;
        FileOperationCallback* callback = node->m_value;
        if (callback->getOwnerToken() == token) {
            m_completedCallbacks.remove(node);
            // Unlinked first: the lock is released around the call, and others may change the list.
            m_completionLock->unlock();
            callback->onComplete();
            ++count;
            m_completionLock->lock();
            // The saved next node may have been removed while the lock was free, so the walk
            // restarts at the head. It passes over other threads' callbacks again, and also picks
            // up those of this thread that completed meanwhile.
            next = m_completedCallbacks.getHead();
        }
        node = next;
    }
    m_completionLock->unlock();
    return count;
}

} // namespace kz::file
