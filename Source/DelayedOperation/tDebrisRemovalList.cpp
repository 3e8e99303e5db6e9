#include "Source/DelayedOperation/tDebrisRemovalList.h"

#include "Source/gameplay/track/tTrack.h"
#include "kz/base/kzTime.h"

void DebrisRemovalList::add(kz::BaseObject* object)
{
    if (object != nullptr)
        m_entries.pushBack(Entry{object, kz::time::getMilliseconds32()});
}

void DebrisRemovalList::update(Track* track)
{
    if (track == nullptr)
        return;
    const uint32_t now = kz::time::getMilliseconds32();
    // Entries are in the order added, so the walk ends at the first one still young enough.
    while (!m_entries.isEmpty() && now - m_entries.getHead()->m_value.addedMs >= kLifetimeMs) {
        kz::BaseObject* object = m_entries.popFront().object;
        track->removeObject(object, true, false);
    }
}

void DebrisRemovalList::clear()
{
    m_entries.clear();
}
