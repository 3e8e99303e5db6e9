#include "kz/script/kzScriptMemoryCharge.h"

#include "kz/script/kzScriptBind.h"
#include "kz/script/kzSquirrelVirtualMachine.h"

namespace kz::script {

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

} // namespace kz::script
