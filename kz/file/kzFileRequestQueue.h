#pragma once

#include "kz/base/kzList.h"
#include "kz/file/kzFileRequest.h"
#include "kz/thread/kzRunnable.h"
#include "kz/thread/kzThread.h"
#include "kz/thread/kzThreadLife.h"

#include <atomic>
#include <cstdint>

namespace kz::thread {
class Mutex;
class Semaphore;
} // namespace kz::thread

namespace kz::file {

class File;
class FileOperationCallback;

// "FileManagerThread" and the work it serves: queued reads and writes of a file's bytes and
// callbacks, the request closest to the last served disk position first (each byte of size
// counting as one byte less of distance), and the completed callbacks waiting for the threads that
// queued them.
//
// The thread reads nothing but this object and the requests in it. Its owner stops it with stop;
// when the thread has not ended by the deadline (a callback that does not return holds it), the
// owner keeps this object for the rest of the process (ThreadLife::keepAlive) instead of deleting
// it, and the thread, logged by name, is left to end on its own.
class FileRequestQueue : public kz::thread::Runnable {
public:
    static constexpr uint32_t kInitialCapacity = 512;
    static constexpr uint32_t kFirstPoolBlock = 8;
    static constexpr uint32_t kPoolBlockCap = 0x40000;
    // How long a waiting caller sleeps before looking at its request again.
    static constexpr uint32_t kWaitSliceMs = 16;

    FileRequestQueue();
    // Requests still queued are not served.
    ~FileRequestQueue() override;
    FileRequestQueue(const FileRequestQueue&) = delete;
    FileRequestQueue& operator=(const FileRequestQueue&) = delete;

    // Starts the thread. Without one (logged) requests run on the threads that queue them.
    void start();
    // Asks the thread to stop, wakes it and waits for it until the deadline. True when it has
    // ended (or never ran): the queue may be deleted. False when it still runs (logged by name):
    // the queue must be kept alive.
    bool stop(uint32_t deadlineMs);

    // The thread's body: serves requests until it is asked to stop.
    int32_t run() override;
    // The thread running run(); 0 until one has entered it.
    uint32_t getThreadToken() const { return m_threadToken.load(); }
    bool isQueueThread() const;
    // False once the thread has been asked to stop.
    bool isRunning() const { return !m_life.isStopRequested(); }
    bool hasThread() const { return m_thread != nullptr; }

    void queue(int32_t type, File* file, FileOperationCallback* callback, void* buffer, uint32_t size,
               int32_t position);
    bool cancel(FileOperationCallback* callback);
    // Returns once no queued request refers to file; on the thread itself the queued ones are
    // served at once.
    void finishRequestsFor(File* file);
    void waitForAll();
    void waitForCompletion(uint32_t milliseconds);
    int dispatchCompleted();

    uint32_t getRequestCount();
    uint32_t getRequestCapacity();
    FileRequestPool& getPool() { return m_pool; }

private:
    // Serves requests until the queue is empty or the thread is asked to stop.
    void serveQueue(bool wait);
    // Runs one request; a callback that asks to be notified joins the completed list.
    void serve(const FileRequest& request);
    // Index of the cheapest queued request; the queue lock is held and the queue is not empty.
    uint32_t chooseRequest() const;
    void removeRequestAt(uint32_t index);

    kz::thread::ThreadLife m_life;
    kz::thread::ThreadRef m_thread;
    std::atomic<uint32_t> m_threadToken{0};
    // Set once run() has returned.
    std::atomic<uint8_t> m_stopped{0};
    // The queue, its count and capacity and the last position change only under the queue lock.
    int32_t m_lastDiskPosition = 0;
    uint32_t m_requestCount = 0;
    uint32_t m_requestCapacity = kInitialCapacity;
    FileRequest** m_requests = nullptr;
    // Set under the queue lock while the thread runs a request it took.
    std::atomic<bool> m_serving{false};
    kz::thread::Mutex* m_queueLock = nullptr;
    kz::thread::Mutex* m_completionLock = nullptr;
    kz::thread::Semaphore* m_requestQueued = nullptr;
    kz::thread::Semaphore* m_queueDrained = nullptr;
    kz::thread::Semaphore* m_requestFinished = nullptr;
    kz::List<FileOperationCallback*> m_completedCallbacks;
    FileRequestPool m_pool{kFirstPoolBlock, true, kPoolBlockCap};
};

} // namespace kz::file
