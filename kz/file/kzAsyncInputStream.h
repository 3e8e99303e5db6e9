#pragma once

#include "kz/base/kzList.h"
#include "kz/base/kzStream.h"
#include "kz/thread/kzJob.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace kz::thread {
class Mutex;
class WorkManager;
} // namespace kz::thread

namespace kz {

class MemoryStream;

// The job behind AsyncInputStream: each run copies one block of the source into the block queue,
// and its completion hands it over again while the source lasts and the queue has room. At most
// one instance is queued or running: only the side that submits it sets the running flag.
class StreamReaderJob : public kz::thread::Job {
public:
    // manager null: the job runs on the thread that submits it.
    StreamReaderJob(InputStream* source, int32_t blockSize, int32_t maxBlocks,
                    kz::thread::WorkManager* manager);
    // Deletes the queued blocks. The job must not be queued or running (stop first).
    ~StreamReaderJob() override;

    int32_t run() override;
    void onDone() override;

    // Submits the job when the source has bytes, the queue has room and the job is idle.
    void kick();
    // The front block, null when none is queued. The caller owns it.
    MemoryStream* popBlock();
    int32_t getQueuedCount();
    // False once the source reported its end or failed to deliver a byte.
    bool hasSourceBytes() const { return m_sourceRemaining.load(std::memory_order_acquire) > 0; }
    bool isRunning() const { return m_running.load(std::memory_order_acquire); }
    // The count of the job's announcements: a block queued, the end of the source, a turn ended.
    uint32_t getProgress();
    // Returns once the count differs from seen.
    void waitForProgress(uint32_t seen);

    // Lets a queued or running job end without handing itself over again and waits until it has.
    void stop();
    // Drops every queued block and moves the source; the job must be stopped. False when the
    // source refused the position.
    bool moveSource(int position);

private:
    void dropBlocks();
    // Counts one announcement and wakes the waiters; optionally ends the running turn with it.
    void announce(bool endTurn);

    int32_t m_blockSize;
    int32_t m_maxBlocks;
    std::atomic<bool> m_running{false};
    InputStream* m_source;
    kz::thread::Mutex* m_lock;
    List<MemoryStream*> m_blocks;
    // What the source had left after the last read (0 after a read that delivered nothing). The
    // reader decides from this, never from the source, which only the running job may touch.
    std::atomic<int32_t> m_sourceRemaining{0};
    std::atomic<bool> m_stopRequested{false};
    kz::thread::WorkManager* m_manager;
    // The reader and the owner wait here for the job's progress and for the end of its turn.
    std::mutex m_progressLock;
    std::condition_variable m_progressed;
    uint32_t m_progress = 0;
};

// Reads a source stream ahead of its reader, on a work manager's workers, into a queue of
// fixed-size blocks; the reader's reads are then memory copies. Reading ahead begins with the
// first read or startReading. Memory is bounded by maxBlocks x blockSize.
//
// Positions are those of the source: the source is expected to be at its start when wrapped.
class AsyncInputStream : public InputStream {
public:
    // The source is not owned and must outlive the stream. manager: the pool that reads ahead,
    // which must outlive the stream too (its destruction waits for a queued read-ahead); null
    // reads on the reader's thread.
    AsyncInputStream(InputStream* source, int32_t maxBlocks, int32_t blockSize,
                     kz::thread::WorkManager* manager = nullptr);
    // Waits for a running read-ahead to end.
    ~AsyncInputStream() override;

    void startReading();

    // BaseStream
    int getRemaining() override;
    void flush() override {}
    bool isValid() const override { return m_source != nullptr; }

    // InputStream
    // Waits while the read-ahead has not caught up; returns fewer bytes than asked only at the
    // end of the source (or when the source failed to deliver).
    int read(void* target, int count) override;
    // Waits for a running read-ahead to end, drops every block and moves the source. False (and
    // the stream where it was) when the source refuses the position.
    bool setReadPosition(int position) override;
    int getReadPosition() override { return m_position; }
    bool peek(int& byte) override;

    int32_t getBlockSize() const { return m_blockSize; }
    int32_t getMaxBlocks() const { return m_maxBlocks; }

private:
    MemoryStream* takeNextBlock();
    void dropCurrentBlock();

    InputStream* m_source;
    MemoryStream* m_current = nullptr;
    int32_t m_maxBlocks;
    int32_t m_blockSize;
    int32_t m_position = 0;
    int32_t m_totalSize = 0;
    StreamReaderJob* m_job;
};

} // namespace kz
