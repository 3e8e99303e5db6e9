#pragma once

#include "platform/sqvm/sqVm.h"

#include <memory>
#include <mutex>
#include <vector>

namespace kz {

class SquirrelObject;
class SquirrelVirtualMachine;

namespace script {

// What an open machine shares with the handles that hold its values: the lock every entry takes,
// the machine itself (null once it has closed), the handles still holding values, and the values
// of handles dropped while no machine was current, released when the machine closes.
// The machine's host data points at it, so that bound calls can hand out handles of the machine.
struct MachineCore : std::enable_shared_from_this<MachineCore> {
    std::recursive_mutex m_lock;
    sqvm::Vm* m_vm = nullptr;
    SquirrelObject* m_handles = nullptr;
    std::vector<sqvm::Handle> m_forgotten;
};

// The machine in use is current for the length of an owner entry, so that the handles the entry
// drops are released through it whatever the caller made current.
class CurrentScope {
public:
    explicit CurrentScope(SquirrelVirtualMachine* machine);
    ~CurrentScope();
    CurrentScope(const CurrentScope&) = delete;
    CurrentScope& operator=(const CurrentScope&) = delete;

private:
    SquirrelVirtualMachine* m_previous;
};

} // namespace script
} // namespace kz
