#include "Source/gameplay/render/tFrameHandOver.h"

#include "kz/graphics/engine/scene/kzBoundsInvalidationHold.h"

void FrameHandOver::add(Entry& entry)
{
    for (int32_t i = 0; i < m_entries.getCount(); ++i)
        if (m_entries[i] == &entry)
            return;
    m_entries.pushBack(&entry);
}

void FrameHandOver::remove(Entry& entry)
{
    int32_t kept = 0;
    for (int32_t i = 0; i < m_entries.getCount(); ++i)
        if (m_entries[i] != &entry)
            m_entries[kept++] = m_entries[i];
    m_entries.truncate(kept);
}

int32_t FrameHandOver::applyPosted()
{
    int32_t applied = 0;
    for (int32_t i = 0; i < m_entries.getCount(); ++i) {
        Entry& entry = *m_entries[i];
        // Cleared before the apply: a post made while applying (none today) is kept for the next.
        if (!entry.m_posted.exchange(false, std::memory_order_acq_rel))
            continue;
        entry.applyHandOver();
        ++applied;
    }
    // The bounds holds end too: the scene objects whose flags the Logic row kept valid during its
    // tick over a new extent below them (a body switched on) are invalidated here, where no row
    // reads them.
    kz::BoundsInvalidationHold::releaseAll();
    return applied;
}
