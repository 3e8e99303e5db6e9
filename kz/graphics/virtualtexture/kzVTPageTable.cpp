/*
 * Keeps a slot and a last-request stamp per page key; a page counts as requested while its stamp
 * equals the current pass counter, so nextFrame expires the requests without visiting the entries.
 */
#include "kz/graphics/virtualtexture/kzVTPageTable.h"

namespace kz::graphics::engine {

bool VTPageTable::requestPage(VTPageId page)
{
    if (Value* value = m_pages.find(page.key())) {
        value->lastRequested = m_frame;
        return true;
    }
    m_pages.insert(page.key(), Value{kNoSlot, m_frame});
    return false;
}

void VTPageTable::touchPage(VTPageId page)
{
    if (Value* value = m_pages.find(page.key()))
        value->lastRequested = m_frame;
}

// Replaces the whole field, so kResident must be part of the value passed in if it is to stay set.
void VTPageTable::setSlot(VTPageId page, uint16_t slot)
{
    if (Value* value = m_pages.find(page.key()))
        value->slot = slot;
}

bool VTPageTable::isRequested(VTPageId page) const
{
    const Value* value = m_pages.find(page.key());
    return value != nullptr && value->lastRequested == m_frame;
}

bool VTPageTable::isRequestedResident(VTPageId page, bool& resident) const
{
    const Value* value = m_pages.find(page.key());
    if (value == nullptr)
        return false;
    // kNoSlot has this bit clear, so a page without a slot reads as not resident. An unknown page
    // leaves resident unwritten.
    resident = (value->slot & kResident) != 0;
    return value->lastRequested == m_frame;
}

VTPageTable::Value* VTPageTable::find(VTPageId page)
{
    return m_pages.find(page.key());
}

void VTPageTable::remove(VTPageId page)
{
    m_pages.erase(page.key());
}

} // namespace kz::graphics::engine
