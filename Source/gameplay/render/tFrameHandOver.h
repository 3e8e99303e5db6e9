#pragma once

#include "kz/base/kzDynamicArray.h"

#include <atomic>
#include <cstdint>

// How values the Logic row makes reach the Culler and Render rows: the Logic row posts an entry
// during its tick instead of writing what those rows read; the main thread applies every posted
// entry between frames (TrackRenderer::prepareFrame), while no row runs. The rows of the next
// frame then all read what stood at the end of one tick, and nothing they read is written or
// replaced under them. The rows keep running side by side; only the writes move.
//
// A track stepped without a renderer has no prepare: its tick applies what is still posted first,
// so the logic always starts from the last tick's values. With a renderer every tick follows a
// prepare, and the Logic row never applies (it would write under the Culler and Render rows what
// its own tick posted before).
class FrameHandOver {
public:
    class Entry {
    public:
        virtual ~Entry() = default;
        // Main thread between frames, or the Logic row before its tick when nothing prepared.
        virtual void applyHandOver() = 0;
        bool isPosted() const { return m_posted.load(std::memory_order_acquire); }

    private:
        friend class FrameHandOver;
        std::atomic<bool> m_posted{false};
    };

    FrameHandOver() = default;
    FrameHandOver(const FrameHandOver&) = delete;
    FrameHandOver& operator=(const FrameHandOver&) = delete;

    // Entries apply in the order they were added; an entry outlives its registration. Main
    // thread, outside frames.
    void add(Entry& entry);
    void remove(Entry& entry);

    // Logic row: the entry's values are ready; a second post before the apply is one apply.
    static void post(Entry& entry) { entry.m_posted.store(true, std::memory_order_release); }

    // Applies and clears every posted entry; the number applied.
    int32_t applyPosted();

private:
    kz::DynamicArray<Entry*> m_entries{2};
};
