#include "kz/script/kzScriptMemoryCharge.h"

#include "kz/script/kzScriptBind.h"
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
    if (!m_vm) {
        SquirrelVirtualMachine* machine = SquirrelVirtualMachine::getCurrent();
        if (!machine)
            return true;
        m_vm = &machine->getVm();
    }
    if (bytes > m_charged) {
        if (!fitsMemoryCap(*m_vm, bytes - m_charged))
            return false;
        m_vm->charge(bytes - m_charged);
    } else {
        m_vm->uncharge(m_charged - bytes);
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
    if (!known) {
        std::lock_guard<std::mutex> locked(table.m_lock);
        table.m_charges.insert_or_assign(object, std::move(held));
    }
    return true;
}

void MemoryCharge::releaseFor(const void* object)
{
    std::shared_ptr<MemoryCharge> released;
    ChargeTable& table = chargeTable();
    std::lock_guard<std::mutex> locked(table.m_lock);
    auto found = table.m_charges.find(object);
    if (found == table.m_charges.end())
        return;
    released = std::move(found->second);
    table.m_charges.erase(found);
}

void MemoryCharge::forgetMachine(const sqvm::Vm* vm)
{
    ChargeTable& table = chargeTable();
    std::lock_guard<std::mutex> locked(table.m_lock);
    for (auto& [object, charge] : table.m_charges) {
        if (charge->m_vm == vm) {
            charge->m_vm = nullptr;
            charge->m_charged = 0;
        }
    }
}

bool MemoryCharge::fits(size_t bytes)
{
    SquirrelVirtualMachine* machine = SquirrelVirtualMachine::getCurrent();
    return !machine || fitsMemoryCap(machine->getVm(), bytes);
}

bool countWork(size_t bytes)
{
    SquirrelVirtualMachine* machine = SquirrelVirtualMachine::getCurrent();
    return !machine || machine->getVm().work(bytes);
}

bool countSteps(uint64_t steps)
{
    SquirrelVirtualMachine* machine = SquirrelVirtualMachine::getCurrent();
    return !machine || machine->getVm().spend(steps);
}

} // namespace kz::script
