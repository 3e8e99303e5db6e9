/*
 * Sorts area-clear spheres into a ground-plane grid, so that foliage is tested only against the
 * spheres near it. rebuild fills fresh lists and swaps each in under its cell's lock; readCell
 * takes the same lock and appends copies, which the caller can test with clearsKind and covers
 * after the lock is released. Cell indices outside the grid are ignored, while world coordinates
 * outside it are clamped to the border cells.
 */
#include "Source/gameplay/managers/tAreaClearGrid.h"

#include "kz/base/kzMathDefs.h"
#include "kz/thread/kzMutex.h"

#include <algorithm>

bool AreaClearCellEntry::clearsKind(int32_t kind) const
{
    if (kind >= 1 && kind <= 32)
        return ((maskLow >> (kind - 1)) & 1u) != 0;
    if (kind >= 129 && kind <= 160)
        return ((maskHigh >> (kind - 129)) & 1u) != 0;
    return false;
}

bool AreaClearCellEntry::covers(float x, float z) const
{
    const float dx = x - centre.x;
    const float dz = z - centre.z;
    return dx * dx + dz * dz < radius * radius;
}

AreaClearGrid::AreaClearGrid() : m_cells(kCells)
{
    m_locks.reserve(kCells);
    for (int32_t i = 0; i < kCells; ++i)
        m_locks.emplace_back(kz::thread::Mutex::create(kz::thread::Mutex::TypeRecursive));
}

// Defined here because the unique_ptr members need the complete Mutex type, which the header only
// declares.
AreaClearGrid::~AreaClearGrid() = default;

int32_t AreaClearGrid::cellOf(float coordinate)
{
    return std::clamp(kz::truncateToInt32((coordinate + kHalfExtent) * (1.0f / kCellSize)), 0, kCellsPerSide - 1);
}

void AreaClearGrid::clear()
{
    for (int32_t i = 0; i < kCells; ++i) {
        kz::thread::LockGuard hold(m_locks[size_t(i)].get());
        m_cells[size_t(i)].clear();
    }
}

void AreaClearGrid::rebuild(const std::vector<AreaClearCellEntry>& entries)
{
    std::vector<std::vector<AreaClearCellEntry>> next(kCells);
    for (const AreaClearCellEntry& entry : entries) {
        const float r = entry.radius;
        // The sphere's bounding square picks the cells: at x = 0 with radius 40 the columns run
        // from 62 to 65. A corner cell the circle misses may get the entry too, which does no harm
        // because covers still measures the distance.
        const int32_t lowX = cellOf(entry.centre.x - r);
        const int32_t highX = cellOf(entry.centre.x + r);
        const int32_t lowZ = cellOf(entry.centre.z - r);
        const int32_t highZ = cellOf(entry.centre.z + r);
        for (int32_t cz = lowZ; cz <= highZ; ++cz)
            for (int32_t cx = lowX; cx <= highX; ++cx)
                next[size_t(indexOf(cx, cz))].push_back(entry);
    }
    for (int32_t i = 0; i < kCells; ++i) {
        std::vector<AreaClearCellEntry>& cell = m_cells[size_t(i)];
        if (cell.empty() && next[size_t(i)].empty())
            continue;
        kz::thread::LockGuard hold(m_locks[size_t(i)].get());
        // The old list moves into next and is freed on return, after the cell locks are released.
        cell.swap(next[size_t(i)]);
    }
}

void AreaClearGrid::lockCell(int32_t cx, int32_t cz, bool lock)
{
    if (!inGrid(cx, cz))
        return;
    kz::thread::Mutex* mutex = m_locks[size_t(indexOf(cx, cz))].get();
    if (mutex == nullptr)
        return;
    if (lock)
        mutex->lock();
    else
        mutex->unlock();
}

bool AreaClearGrid::cellHasEntries(int32_t cx, int32_t cz) const
{
    return inGrid(cx, cz) && !m_cells[size_t(indexOf(cx, cz))].empty();
}

void AreaClearGrid::copyCellEntries(int32_t cx, int32_t cz, std::vector<AreaClearCellEntry>& out) const
{
    if (!inGrid(cx, cz))
        return;
    const std::vector<AreaClearCellEntry>& cell = m_cells[size_t(indexOf(cx, cz))];
    out.insert(out.end(), cell.begin(), cell.end());
}

void AreaClearGrid::readCell(int32_t cx, int32_t cz, std::vector<AreaClearCellEntry>& out)
{
    lockCell(cx, cz, true);
    if (cellHasEntries(cx, cz))
        copyCellEntries(cx, cz, out);
    lockCell(cx, cz, false);
}
