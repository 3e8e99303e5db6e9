#pragma once

#include <atomic>

namespace kz::localization {

// One slot per reading thread, each on a cache line of its own, in which a reader names the shared
// table it is reading. A writer that has replaced a table frees it only once no slot names it, so
// readers take no lock and never write a line that another thread writes.
//
// A thread takes its slot on first use and gives it back when it ends. When every slot is taken
// the thread has none, and its readers use the writers' lock instead.
class ReaderSlots {
public:
    static constexpr int kSlotCount = 256;

    // The calling thread's slot; null when none was free.
    static std::atomic<const void*>* mine();
    // True while some thread's slot names the table.
    static bool isRead(const void* table);
};

} // namespace kz::localization
