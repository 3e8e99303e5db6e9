#pragma once

#include "kz/base/kzRingQueue.h"
#include "kz/online/stats/kzStatsEntry.h"

#include <cstdint>

namespace kz::online {

class StatsDBMapping;

// The statistics write queue: callers build an operation (statistics entries and blobs), commit it
// with a listener, and hear per part whether it was stored. Operations run one at a time in
// commit order. On its own the writer sends nothing.
class StatsWriter {
public:
    static constexpr uint32_t kMaxEntries = 6;
    static constexpr uint32_t kMaxBlobs = 6;
    static constexpr uint32_t kRingSize = 8;

    enum State : uint32_t {
        WriteNone = 0,
        WriteBlobQueued = 1,
        WriteBlobRunning = 2,
        WriteStatsRunning = 3,
        WriteSucceeded = 4,
        WriteFailed = 5,
    };

    // Hears each part's outcome, by operation id.
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void statsWriteCompleted(uint32_t id) = 0;
        virtual void statsWriteFailed(uint32_t id) = 0;
        virtual void blobWriteCompleted(uint32_t id) = 0;
        virtual void blobWriteFailed(uint32_t id) = 0;
    };

    struct Operation {
        uint64_t playerId = 0;
        uint32_t id = 0; // 0: no operation
        StatsEntry entries[kMaxEntries];
        uint32_t entryCount = 0;
        StatsBlob blobs[kMaxBlobs];
        uint32_t blobCount = 0;
        uint32_t nextBlob = 0;
        uint32_t state = WriteNone;
        Listener* listener = nullptr; // not owned
    };

    StatsWriter() = default;
    virtual ~StatsWriter() = default;
    StatsWriter(const StatsWriter&) = delete;
    StatsWriter& operator=(const StatsWriter&) = delete;

    virtual void init() {}
    // The tick.
    virtual void update();
    virtual void fillProperties(const Operation& /*operation*/) {}
    virtual bool isBusy();
    virtual bool isOperationRunning() { return false; }
    virtual bool isOperationFinished() { return true; }
    virtual void cancelRunningOperation() {}
    virtual void startOperation(Operation& /*operation*/) {}
    virtual void continueOperation(Operation& /*operation*/) {}
    virtual void handleOperationCompletion() {}

    // Discards any operation under construction and starts a new one; its id (from 1, one counter
    // for the whole process). The board id is kept, not read.
    uint32_t beginWrite(uint64_t playerId, uint64_t boardId);
    // False, logged, for another id than the one under construction or beyond 6 entries.
    bool addStatEntry(uint32_t id, uint32_t boardId, const void* data, uint32_t kind);
    // False, logged, for another id or beyond 6 blobs. The three trailing values are kept, not read.
    bool addBlob(uint32_t id, uint32_t contentSlot, uint16_t userIndex, const void* data, uint32_t size,
                 uint32_t extra0 = 0, uint32_t extra1 = 0, uint32_t extra2 = 0);
    // Queues the operation under construction with the listener; it is discarded in every case. A
    // full ring refuses it, logged, and its listener hears each part failed.
    bool commitWrite(uint32_t id, Listener* listener);
    // The current operation (its listener hears the parts left) or a queued one (likewise), or the
    // one under construction (discarded).
    void cancelWrite(uint32_t id);
    void cancelCurrentWrite();
    // Before the statistics session goes: the committed writes move on at once instead of at the
    // component's next tick (a finished part completes, the next queued operation starts). An
    // operation still being built is left to its builder.
    void flush();

    void setMapping(StatsDBMapping* mapping) { m_mapping = mapping; }
    StatsDBMapping* getMapping() const { return m_mapping; }
    const Operation& getCurrentOperation() const { return m_current; }
    uint32_t getQueuedCount() const { return static_cast<uint32_t>(m_ring.getCount()); }

protected:
    Operation m_current;

private:
    static void tellPartsFailed(const Operation& operation, bool blobsLeft);

    RingQueue<Operation> m_ring{kRingSize + 1};
    Operation m_building;
    uint64_t m_buildingBoard = 0;
    StatsDBMapping* m_mapping = nullptr;
};

} // namespace kz::online
