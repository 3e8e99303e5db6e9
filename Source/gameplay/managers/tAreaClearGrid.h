#pragma once

#include "kz/base/kzVector3.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kz::thread {
class Mutex;
}

// One sphere of an area clear as the foliage builder sees it in a grid cell.
struct AreaClearCellEntry {
    float radius = 0.0f;
    kz::Vector3<float> centre;
    // Foliage kinds 1..32 on low bits 0..31, kinds 129..160 on high bits 0..31.
    uint32_t maskLow = 0;
    uint32_t maskHigh = 0;

    // Whether the entry clears a foliage kind.
    bool clearsKind(int32_t kind) const;
    // Whether the point lies within the radius on the ground plane (x, z).
    bool covers(float x, float z) const;
};

// The clear grid: 128 x 128 cells of 32 x 32 world units over x and z in [-2048, 2048), each a list
// of the spheres that reach it, behind a lock of its own. The main thread rebuilds it; the foliage
// builder's workers copy single cells under their locks.
class AreaClearGrid {
public:
    static constexpr int32_t kCellsPerSide = 128;
    static constexpr int32_t kCells = kCellsPerSide * kCellsPerSide;
    static constexpr float kCellSize = 32.0f;
    static constexpr float kHalfExtent = 2048.0f;

    AreaClearGrid();
    ~AreaClearGrid();
    AreaClearGrid(const AreaClearGrid&) = delete;
    AreaClearGrid& operator=(const AreaClearGrid&) = delete;

    // The cell of a coordinate, clamped to 0..127 (a NaN gives 0).
    static int32_t cellOf(float coordinate);

    // Every cell emptied, one cell lock at a time.
    void clear();
    // Every cell's list made anew from the entries (each entry in every cell its sphere reaches,
    // in the given order), then handed in under the cell's lock: a reader sees a cell's old list
    // or its new one, never part of either.
    void rebuild(const std::vector<AreaClearCellEntry>& entries);

    void lockCell(int32_t cx, int32_t cz, bool lock);
    bool cellHasEntries(int32_t cx, int32_t cz) const;
    // Appends copies of the cell's entries; the caller holds the cell's lock.
    void copyCellEntries(int32_t cx, int32_t cz, std::vector<AreaClearCellEntry>& out) const;
    // Locks, copies and unlocks: what a reader does.
    void readCell(int32_t cx, int32_t cz, std::vector<AreaClearCellEntry>& out);

private:
    static bool inGrid(int32_t cx, int32_t cz) { return cx >= 0 && cz >= 0 && cx < kCellsPerSide && cz < kCellsPerSide; }
    static int32_t indexOf(int32_t cx, int32_t cz) { return cx + cz * kCellsPerSide; }

    std::vector<std::unique_ptr<kz::thread::Mutex>> m_locks;
    std::vector<std::vector<AreaClearCellEntry>> m_cells;
};
