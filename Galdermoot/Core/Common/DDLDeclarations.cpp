/*
 * Keeps one process-wide list of named tables, each owned by its slot, behind a single mutex.
 * Register in the header builds and declares a table without the lock, then hands it to Adopt.
 */
#include "Galdermoot/Core/Common/DDLDeclarations.h"

#include <mutex>

namespace Vexmar {

namespace {
// Registration happens at start-up and at a service's first client, possibly on several threads.
std::mutex s_slotsMutex;
} // namespace

// Takes no lock itself; callers hold s_slotsMutex for as long as they use the list.
DDLDeclarations::SlotList& DDLDeclarations::Slots()
{
    static SlotList s_slots;
    return s_slots;
}

bool DDLDeclarations::IsRegistered(const qChar* szFamily)
{
    const std::lock_guard<std::mutex> lock(s_slotsMutex);
    for (const auto& entry : Slots())
        if (entry.first == szFamily)
            return true;
    return false;
}

qUnsignedInt32 DDLDeclarations::GetNbRegistered()
{
    const std::lock_guard<std::mutex> lock(s_slotsMutex);
    return static_cast<qUnsignedInt32>(Slots().size());
}

bool DDLDeclarations::Adopt(const qChar* szFamily, std::unique_ptr<SlotBase> pSlot)
{
    const std::lock_guard<std::mutex> lock(s_slotsMutex);
    // Two threads may both pass Register's first check for one family; the later one gets false
    // here and its slot is destroyed.
    for (const auto& entry : Slots())
        if (entry.first == szFamily)
            return false;
    Slots().emplace_back(szFamily, std::move(pSlot));
    return true;
}

void DDLDeclarations::UnregisterAll()
{
    const std::lock_guard<std::mutex> lock(s_slotsMutex);
    SlotList& slots = Slots();
    // Popped one by one because clearing a vector promises no order of destruction.
    while (!slots.empty())
        slots.pop_back();
}

} // namespace Vexmar
