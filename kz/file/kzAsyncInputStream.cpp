#include "kz/file/kzAsyncInputStream.h"

#include "kz/base/kzMemoryStream.h"
#include "kz/base/kzLogSink.h"
#include "kz/thread/kzMutex.h"
#include "kz/thread/kzWorkManager.h"

namespace kz {

// --- StreamReaderJob ---------------------------------------------------------------------------

StreamReaderJob::StreamReaderJob(InputStream* source, int32_t blockSize, int32_t maxBlocks,
                                 kz::thread::WorkManager* manager)
    : Job("StreamReader"),
      m_blockSize(blockSize),
      m_maxBlocks(maxBlocks),
      m_source(source),
      m_lock(kz::thread::Mutex::create(kz::thread::Mutex::TypeSpinlock)),
      m_manager(manager)
{
    m_sourceRemaining.store(source != nullptr ? source->getRemaining() : 0);
}

StreamReaderJob::~StreamReaderJob()
{
    dropBlocks();
    delete m_lock;
}

int32_t StreamReaderJob::run()
{
    int32_t got = 0;
    if (!m_stopRequested.load() && m_source != nullptr && m_source->getRemaining() > 0) {
        auto* block = new MemoryStream(m_blockSize, false, 0);
        got = m_source->read(block->getData(), m_blockSize);
        if (got > 0) {
            block->setWritePosition(got);
            m_lock->lock();
            m_blocks.pushBack(block);
            m_lock->unlock();
            // Published after the block, so a reader that sees the end also sees the last block.
            m_sourceRemaining.store(m_source->getRemaining(), std::memory_order_release);
        } else {
            delete block;
            got = 0;
            // Bytes remain but none came: a read error. Asking again would fail again for ever.
            KZ_LOG_ERROR("The source delivered nothing with %d bytes left; reading stops there\n",
                         m_source->getRemaining());
            m_sourceRemaining.store(0, std::memory_order_release);
        }
    } else if (!m_stopRequested.load()) {
        m_sourceRemaining.store(0, std::memory_order_release);
    }
    announce(false);
    return got;
}

void StreamReaderJob::onDone()
{
    if (!m_stopRequested.load() && hasSourceBytes() && getQueuedCount() < m_maxBlocks) {
        // The running flag stays set. Nothing of this object is touched after the hand-over: the
        // job may already be running again elsewhere.
        kz::thread::WorkManager::submit(m_manager, this, false);
        return;
    }
    announce(true);
}

void StreamReaderJob::announce(bool endTurn)
{
    // Under the lock, so that a waiter that sees the turn ended and deletes the job finds the
    // lock already let go.
    std::lock_guard<std::mutex> hold(m_progressLock);
    if (endTurn)
        m_running.store(false, std::memory_order_release);
    ++m_progress;
    m_progressed.notify_all();
}

void StreamReaderJob::kick()
{
    if (m_stopRequested.load() || !hasSourceBytes() || getQueuedCount() >= m_maxBlocks)
        return;
    bool idle = false;
    if (!m_running.compare_exchange_strong(idle, true))
        return;
    kz::thread::WorkManager::submit(m_manager, this, false);
}

MemoryStream* StreamReaderJob::popBlock()
{
    MemoryStream* block = nullptr;
    m_lock->lock();
    if (!m_blocks.isEmpty())
        block = m_blocks.popFront();
    m_lock->unlock();
    return block;
}

int32_t StreamReaderJob::getQueuedCount()
{
    m_lock->lock();
    const int32_t count = m_blocks.getCount();
    m_lock->unlock();
    return count;
}

uint32_t StreamReaderJob::getProgress()
{
    std::lock_guard<std::mutex> hold(m_progressLock);
    return m_progress;
}

void StreamReaderJob::waitForProgress(uint32_t seen)
{
    std::unique_lock<std::mutex> hold(m_progressLock);
    m_progressed.wait(hold, [&] { return m_progress != seen; });
}

void StreamReaderJob::stop()
{
    m_stopRequested.store(true);
    {
        std::unique_lock<std::mutex> hold(m_progressLock);
        m_progressed.wait(hold, [&] { return !m_running.load(std::memory_order_acquire); });
    }
    m_stopRequested.store(false);
}

bool StreamReaderJob::moveSource(int position)
{
    m_lock->lock();
    dropBlocks();
    const bool moved = m_source != nullptr && m_source->setReadPosition(position);
    m_lock->unlock();
    m_sourceRemaining.store(m_source != nullptr ? m_source->getRemaining() : 0,
                            std::memory_order_release);
    return moved;
}

void StreamReaderJob::dropBlocks()
{
    while (!m_blocks.isEmpty())
        delete m_blocks.popFront();
}

// --- AsyncInputStream --------------------------------------------------------------------------

AsyncInputStream::AsyncInputStream(InputStream* source, int32_t maxBlocks, int32_t blockSize,
                                   kz::thread::WorkManager* manager)
    : m_source(source), m_maxBlocks(maxBlocks), m_blockSize(blockSize)
{
    if (m_maxBlocks < 1 || m_blockSize < 1) {
        KZ_LOG_WARNING("%d blocks of %d bytes asked; at least one block of one byte is used\n",
                       maxBlocks, blockSize);
        if (m_maxBlocks < 1)
            m_maxBlocks = 1;
        if (m_blockSize < 1)
            m_blockSize = 1;
    }
    m_totalSize = source != nullptr ? source->getRemaining() : 0;
    m_job = new StreamReaderJob(source, m_blockSize, m_maxBlocks, manager);
}

AsyncInputStream::~AsyncInputStream()
{
    m_job->stop();
    delete m_job;
    dropCurrentBlock();
}

void AsyncInputStream::startReading()
{
    m_job->kick();
}

int AsyncInputStream::getRemaining()
{
    return m_totalSize > m_position ? m_totalSize - m_position : 0;
}

MemoryStream* AsyncInputStream::takeNextBlock()
{
    for (;;) {
        // Taken before looking: whatever the job does after this (a block, the end, a turn that
        // ended with the queue full when it looked) wakes the wait below, and the next kick
        // starts the job again.
        const uint32_t seen = m_job->getProgress();
        m_job->kick();
        // Read before the queue: once the job reports the end, its last block is already queued.
        const bool more = m_job->hasSourceBytes();
        if (MemoryStream* block = m_job->popBlock())
            return block;
        if (!more)
            return nullptr;
        m_job->waitForProgress(seen);
    }
}

void AsyncInputStream::dropCurrentBlock()
{
    delete m_current;
    m_current = nullptr;
}

int AsyncInputStream::read(void* target, int count)
{
    if (count <= 0 || target == nullptr)
        return 0;
    auto* out = static_cast<unsigned char*>(target);
    int delivered = 0;
    while (delivered < count) {
        if (m_current == nullptr) {
            m_current = takeNextBlock();
            if (m_current == nullptr) {
                // The source ended before the size it announced (a read error, or it shrank):
                // from here on the stream reports its end too.
                if (m_totalSize > m_position)
                    m_totalSize = m_position;
                break;
            }
        }
        const int got = m_current->read(out + delivered, count - delivered);
        delivered += got;
        m_position += got;
        if (m_current->getRemaining() <= 0)
            dropCurrentBlock();
    }
    return delivered;
}

bool AsyncInputStream::setReadPosition(int position)
{
    // The source is read by the job outside the queue's lock: it may only move while no job is
    // queued or running, or a block read before the move would be delivered after it.
    m_job->stop();
    dropCurrentBlock();
    if (!m_job->moveSource(position)) {
        KZ_LOG_WARNING("The source refused position %d\n", position);
        // Back to where the reader was; the dropped bytes are read again from there.
        m_job->moveSource(m_position);
        return false;
    }
    m_position = position;
    m_totalSize = position + (m_source != nullptr ? m_source->getRemaining() : 0);
    return true;
}

bool AsyncInputStream::peek(int& byte)
{
    byte = -1;
    return false;
}

} // namespace kz
