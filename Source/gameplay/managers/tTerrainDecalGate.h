#pragma once

#include "kz/thread/kzThreadLife.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace kz::thread {
class Mutex;
}

// Keeps the foliage builder's filters and the main thread's decal changes apart. A filter enters
// under the lock and leaves without it; a change holds the lock from start to end and, before it
// touches anything, waits until the filters already running have left. While a change holds the
// lock no filter can enter, so filters cannot starve it. The wait sleeps on the engine's wake
// primitive, woken by the last filter to leave.
class TerrainDecalGate {
public:
    TerrainDecalGate();
    ~TerrainDecalGate();
    TerrainDecalGate(const TerrainDecalGate&) = delete;
    TerrainDecalGate& operator=(const TerrainDecalGate&) = delete;

    // Main thread. Changes may nest (the lock is recursive).
    void beginChange();
    void endChange();

    // A foliage filter's worker.
    void enterFilter();
    void leaveFilter();

    int32_t getRunningFilters() const { return m_running.load(); }

    // Holds a change for the life of a scope.
    class Change {
    public:
        explicit Change(TerrainDecalGate& gate) : m_gate(gate) { m_gate.beginChange(); }
        ~Change() { m_gate.endChange(); }
        Change(const Change&) = delete;
        Change& operator=(const Change&) = delete;

    private:
        TerrainDecalGate& m_gate;
    };

private:
    std::unique_ptr<kz::thread::Mutex> m_lock;
    std::atomic<int32_t> m_running{0};
    // Requested (the thread life's stop) each time the running count drops to 0.
    kz::thread::ThreadLife m_drained;
};
