#pragma once

#include "platform/sqvm/sqVm.h"

#include <cstddef>
#include <memory>
#include <cstdint>

namespace kz::script {

struct MachineCore;

// What a native object made for a script holds of the machine's memory cap: charged to the machine
// current when it first grew (the one whose instance holds the object), given back as it shrinks
// and when it goes. Sizes over the cap are refused before anything is allocated.
class MemoryCharge {
public:
    MemoryCharge() = default;
    MemoryCharge(const MemoryCharge&) = delete;
    MemoryCharge& operator=(const MemoryCharge&) = delete;
    ~MemoryCharge() { set(0); }

    // False, nothing changed, when the cap refuses bytes in all.
    bool set(size_t bytes);

    // Whether the current machine's cap would take bytes more now; asked before an object made for
    // a script is allocated, when its charge can only be set once it exists.
    static bool fits(size_t bytes);

    // The charge of an engine object a script made or grew whose type has no room for one (a
    // String, a tree node or value), kept by address until released. False, nothing changed,
    // when the cap refuses bytes in all.
    static bool setFor(const void* object, size_t bytes);
    static void releaseFor(const void* object);

private:
    // The machine's core, not the machine: engine objects its scripts made may outlive it (a scene
    // object's child, say), and may go on another thread. Changes are made under the machine's
    // lock, and give back nothing once the machine has closed.
    std::shared_ptr<MachineCore> m_core;
    size_t m_charged = 0;
};

// The tables that keep an entry per script-made object give their buckets back once they hold an
// eighth of what they once did, so that what a script made and dropped leaves no memory behind.
template <typename Map> void shrinkWhenSparse(Map& map)
{
    if (map.bucket_count() > 1024 && map.size() * 8 < map.bucket_count())
        map.rehash(0);
}

// Work a native does for the current machine's running script that grows with its input, counted
// before it is done at the machine's rule of one step per 64 bytes (sqvm::Vm::work). False when the
// run is aborted (its budget is spent): the work is then not to be done.
bool countWork(size_t bytes);
// Steps of such work counted by items (replacements made, say) rather than bytes.
bool countSteps(uint64_t steps);

} // namespace kz::script
