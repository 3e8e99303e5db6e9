/*
 * Keeps one factory entry per descriptor in a static table; registering, unregistering and lookup
 * each check the range first, and none takes a lock.
 */
#include "kz/system/kzComponentRegistry.h"

#include "kz/base/kzLogSink.h"

namespace kz::system {

ComponentRegistry::Entry ComponentRegistry::s_entries[kEntryCount];

bool ComponentRegistry::registerComponent(int32_t desc, Factory factory, int32_t linking)
{
    if (desc < 0 || desc >= kEntryCount || factory == nullptr) {
        KZ_LOG_ERROR("Refusing component registration for descriptor %d\n", desc);
        return false;
    }
    // Descriptors 0 to 8 get here; registering again overwrites the whole entry, linking included.
    s_entries[desc] = Entry{1, linking, factory};
    return true;
}

bool ComponentRegistry::unregisterComponent(int32_t desc)
{
    if (desc < 0 || desc >= kEntryCount || s_entries[desc].m_registered == 0)
        return false;
    s_entries[desc] = Entry{};
    return true;
}

const ComponentRegistry::Entry* ComponentRegistry::getEntry(int32_t desc)
{
    return desc >= 0 && desc < kEntryCount ? &s_entries[desc] : nullptr;
}

} // namespace kz::system
