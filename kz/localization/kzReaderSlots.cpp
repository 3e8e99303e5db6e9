/*
 * Gives a thread a slot in which to name the table it is reading, so that a writer can ask whether
 * a replaced table is still in use. The first mine() call claims the slot until the thread ends,
 * or returns null when none is free.
 */
#include "kz/localization/kzReaderSlots.h"

namespace kz::localization {

namespace {

struct alignas(64) Slot {
    std::atomic<const void*> m_read{nullptr};
    std::atomic<bool> m_taken{false};
};

Slot s_slots[ReaderSlots::kSlotCount];

// The slot of one thread, given back when the thread ends.
class Claim {
public:
    Claim()
    {
        for (Slot& slot : s_slots) {
            bool expected = false;
            if (!slot.m_taken.load(std::memory_order_relaxed) &&
                slot.m_taken.compare_exchange_strong(expected, true, std::memory_order_acquire)) {
                m_slot = &slot;
                return;
            }
        }
    }
    ~Claim()
    {
        if (m_slot == nullptr)
            return;
        // Cleared before the slot is given up, so its next owner starts with no table named.
        m_slot->m_read.store(nullptr, std::memory_order_release);
        m_slot->m_taken.store(false, std::memory_order_release);
    }
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;

    Slot* m_slot = nullptr;
};

} // namespace

std::atomic<const void*>* ReaderSlots::mine()
{
    thread_local Claim t_claim;
    return t_claim.m_slot != nullptr ? &t_claim.m_slot->m_read : nullptr;
}

bool ReaderSlots::isRead(const void* table)
{
    // Idle slots hold null, so a null table would match them.
    for (const Slot& slot : s_slots)
        if (slot.m_read.load(std::memory_order_seq_cst) == table)
            return true;
    return false;
}

} // namespace kz::localization
