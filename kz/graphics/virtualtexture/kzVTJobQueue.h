#pragma once

#include <cstdint>

namespace kz::graphics::engine {

// The cursors and counters of a ring of 32 job buffers whose jobs pass through their stages in
// order: the writer takes a free job, each stage takes the jobs the stage before it passed on,
// and a job the last stage used is free again one frame after its use. The owner guards it with
// its lock; the job buffers belong to whichever stage took them.
class VTJobQueue {
public:
    static constexpr uint32_t kJobCount = 32;
    static constexpr uint32_t kMaxStages = 3;

    // The index of a free job for the writer, or -1 when none is free.
    int32_t acquire()
    {
        if (m_free == 0)
            return -1;
        --m_free;
        return advance(m_writeCursor);
    }
    // A job enters the stage.
    void pass(uint32_t stage) { ++m_waiting[stage]; }
    // The next job waiting for the stage, or -1.
    int32_t take(uint32_t stage)
    {
        if (m_waiting[stage] == 0)
            return -1;
        --m_waiting[stage];
        return advance(m_cursors[stage]);
    }
    // The last stage has used a job.
    void markUsed() { ++m_usedThisFrame; }
    // The jobs used in the frame before the last become free.
    void endFrame()
    {
        m_free += m_usedLastFrame;
        m_usedLastFrame = m_usedThisFrame;
        m_usedThisFrame = 0;
    }
    uint32_t getFree() const { return m_free; }
    uint32_t getWaiting(uint32_t stage) const { return m_waiting[stage]; }

private:
    static int32_t advance(uint32_t& cursor)
    {
        const uint32_t job = cursor;
        cursor = (cursor + 1) % kJobCount;
        return int32_t(job);
    }

    uint32_t m_writeCursor = 0;
    uint32_t m_cursors[kMaxStages] = {};
    uint32_t m_waiting[kMaxStages] = {};
    uint32_t m_free = kJobCount;
    uint32_t m_usedThisFrame = 0;
    uint32_t m_usedLastFrame = 0;
};

} // namespace kz::graphics::engine
