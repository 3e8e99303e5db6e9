/*
 * Holds the native memory of script-made objects against their machine's cap. A charge attaches to
 * a machine once and then moves between totals under that machine's lock, while a process-wide
 * table maps object addresses to charges for types that cannot hold one. The table's lock is kept
 * to lookups, inserts and erases, apart from the changes to the charges themselves.
 */
#include "kz/script/kzScriptMemoryCharge.h"

#include "kz/script/kzScriptBind.h"
#include "kz/script/kzScriptMachineCore.h"
#include "kz/script/kzSquirrelVirtualMachine.h"

#include <memory>
#include <mutex>
#include <unordered_map>

namespace kz::script {

namespace {

// Machines on other threads share it. Charges are shared so that one is set outside the lock: a
// collection the cap starts releases objects, which take the lock.
struct ChargeTable {
    std::mutex m_lock;
    std::unordered_map<const void*, std::shared_ptr<MemoryCharge>> m_charges;
};

ChargeTable& chargeTable()
{
    static ChargeTable instance;
    return instance;
}

} // namespace

bool MemoryCharge::set(size_t bytes)
{
    if (!m_core) {
        SquirrelVirtualMachine* machine = SquirrelVirtualMachine::getCurrent();
        auto* core = machine ? static_cast<MachineCore*>(machine->getVm().hostData()) : nullptr;
        // With no machine to charge, the size is accepted but not recorded, and the next call
        // looks for a machine again.
        if (!core)
            return true;
        m_core = core->shared_from_this();
    }
    std::lock_guard<std::recursive_mutex> held(m_core->m_lock);
    sqvm::Vm* vm = m_core->m_vm;
    // After the machine has closed only the number is kept.
    if (vm == nullptr) {
        m_charged = bytes;
        return true;
    }
    // Only the difference is moved: going from 100 to 160 bytes asks the cap for 60 more, and
    // going from 160 to 40 gives back 120.
    if (bytes > m_charged) {
        if (!fitsMemoryCap(*vm, bytes - m_charged))
            return false;
        vm->charge(bytes - m_charged);
    } else {
        vm->uncharge(m_charged - bytes);
    }
    m_charged = bytes;
    return true;
}

bool MemoryCharge::setFor(const void* object, size_t bytes)
{
    ChargeTable& table = chargeTable();
    std::shared_ptr<MemoryCharge> held;
    {
        std::lock_guard<std::mutex> locked(table.m_lock);
        auto found = table.m_charges.find(object);
        if (found != table.m_charges.end())
            held = found->second;
    }
    const bool known = held != nullptr;
    if (!known)
        held = std::make_shared<MemoryCharge>();
    if (!held->set(bytes))
        return false;
    // A new charge enters the table only after it was accepted, so a refusal leaves no entry
    // behind.
    if (!known) {
        std::lock_guard<std::mutex> locked(table.m_lock);
        table.m_charges.insert_or_assign(object, std::move(held));
    }
    return true;
}

void MemoryCharge::releaseFor(const void* object)
{
    // Declared before the lock guard, so it is destroyed after it: a charge that ends here takes
    // the machine's lock only once the table's is free.
    std::shared_ptr<MemoryCharge> released;
    ChargeTable& table = chargeTable();
    std::lock_guard<std::mutex> locked(table.m_lock);
    auto found = table.m_charges.find(object);
    if (found == table.m_charges.end())
        return;
    released = std::move(found->second);
    table.m_charges.erase(found);
    shrinkWhenSparse(table.m_charges);
}

bool MemoryCharge::fits(size_t bytes)
{
    SquirrelVirtualMachine* machine = SquirrelVirtualMachine::getCurrent();
    return !machine || fitsMemoryCap(machine->getVm(), bytes);
}

bool countWork(size_t bytes)
{
    SquirrelVirtualMachine* machine = SquirrelVirtualMachine::getCurrent();
    // Without a current machine there is no budget, and the work may go ahead.
    return !machine || machine->getVm().work(bytes);
}

bool countSteps(uint64_t steps)
{
    SquirrelVirtualMachine* machine = SquirrelVirtualMachine::getCurrent();
    return !machine || machine->getVm().spend(steps);
}

} // namespace kz::script
