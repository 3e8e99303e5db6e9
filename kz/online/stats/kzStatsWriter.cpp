/*
 * Builds write operations, queues them on commit and runs them one at a time from update. An
 * operation moves from the building slot to the ring and then to the current slot, and it is
 * copied by value at each step. A derived writer does the sending through the virtual calls, which
 * update uses to learn whether a part is running or the whole operation is finished. The data
 * pointers are copied, not the data, so the caller's memory must outlive the operation.
 */
#include "kz/online/stats/kzStatsWriter.h"

#include "kz/base/kzLogSink.h"

#include <atomic>

namespace kz::online {

namespace {

// Shared by all writers, so an id names one operation across the process.
std::atomic<uint32_t> s_lastOperationId{0};

} // namespace

void StatsWriter::update()
{
    if (m_current.id != 0) {
        // A part still running is left alone; a finished one moves the operation on.
        if (!isOperationRunning()) {
            handleOperationCompletion();
            if (isOperationFinished())
                m_current = Operation();
            else
                continueOperation(m_current);
        }
        // An operation that has just finished leaves the slot empty, so the next queued one starts
        // in the same tick.
        if (m_current.id != 0)
            return;
    }
    if (!m_ring.pop(m_current))
        return;
    KZ_LOG_INFO("Initializing stats operation\n");
    startOperation(m_current);
}

bool StatsWriter::isBusy() { return m_current.id != 0 || !m_ring.isEmpty(); }

uint32_t StatsWriter::beginWrite(uint64_t playerId, uint64_t boardId)
{
    m_building = Operation();
    m_building.playerId = playerId;
    m_building.id = ++s_lastOperationId;
    m_buildingBoard = boardId;
    return m_building.id;
}

bool StatsWriter::addStatEntry(uint32_t id, uint32_t boardId, const void* data, uint32_t kind)
{
    // The building slot has id 0 when nothing is being built, so 0 must be refused before the
    // comparison.
    if (id == 0 || id != m_building.id)
        return false;
    if (m_building.entryCount >= kMaxEntries) {
        KZ_LOG_WARNING("Stats entry refused: write %u holds %u entries\n", id, m_building.entryCount);
        return false;
    }
    StatsEntry& entry = m_building.entries[m_building.entryCount++];
    entry.data = data;
    entry.kind = kind;
    entry.boardId = boardId;
    return true;
}

bool StatsWriter::addBlob(uint32_t id, uint32_t contentSlot, uint16_t userIndex, const void* data, uint32_t size,
                          uint32_t, uint32_t, uint32_t)
{
    if (id == 0 || id != m_building.id)
        return false;
    if (m_building.blobCount >= kMaxBlobs) {
        KZ_LOG_WARNING("Stats blob refused: write %u holds %u blobs\n", id, m_building.blobCount);
        return false;
    }
    StatsBlob& blob = m_building.blobs[m_building.blobCount++];
    blob.contentSlot = contentSlot;
    blob.userIndex = userIndex;
    blob.data = data;
    blob.size = size;
    return true;
}

bool StatsWriter::commitWrite(uint32_t id, Listener* listener)
{
    // The slot is emptied before the id is checked, so a commit with the wrong id also discards
    // what was being built.
    Operation operation = m_building;
    m_building = Operation();
    if (id == 0 || id != operation.id)
        return false;
    operation.listener = listener;
    if (getQueuedCount() >= kRingSize) {
        KZ_LOG_WARNING("Stats write %u refused: %u operations are waiting\n", id, getQueuedCount());
        tellPartsFailed(operation, operation.blobCount != 0);
        return false;
    }
    m_ring.push(operation);
    return true;
}

void StatsWriter::cancelWrite(uint32_t id)
{
    if (id == 0)
        return;
    if (id == m_current.id) {
        cancelRunningOperation();
        // The slot is cleared before the listener is told, so a listener that calls back finds no
        // current operation.
        const Operation operation = m_current;
        m_current = Operation();
        // Blobs are reported only while some are left: with 3 blobs and nextBlob at 3, just the
        // statistics are told as failed.
        tellPartsFailed(operation, operation.nextBlob < operation.blobCount);
        return;
    }
    if (id == m_building.id)
        m_building = Operation();
    for (int i = 0; i < m_ring.getCount(); ++i) {
        if (m_ring.at(i).id != id)
            continue;
        // The copy is needed because the entry leaves the ring before its listener is told.
        const Operation operation = m_ring.at(i);
        m_ring.removeAt(i);
        tellPartsFailed(operation, operation.blobCount != 0);
        return;
    }
}

void StatsWriter::cancelCurrentWrite() { cancelWrite(m_current.id); }

void StatsWriter::flush()
{
    KZ_LOG_INFO("Flushing stats writes (%u queued)\n", getQueuedCount());
    update();
}

void StatsWriter::tellPartsFailed(const Operation& operation, bool blobsLeft)
{
    // Blobs are reported before statistics, and a part the operation never had is not reported.
    if (operation.listener == nullptr)
        return;
    if (blobsLeft)
        operation.listener->blobWriteFailed(operation.id);
    if (operation.entryCount != 0)
        operation.listener->statsWriteFailed(operation.id);
}

} // namespace kz::online
