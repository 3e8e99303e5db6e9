/*
 * Ties the lifetime of a script value to C++ handles. A filled handle holds one reference on the
 * value and sits in a doubly linked list headed in the machine's core. attach enters that state,
 * and releaseLocked or detach leaves it; a set m_core means linked and referenced. List and
 * references change under the core's lock, and a null m_vm there means there is no machine left to
 * ask.
 */
#include "kz/script/kzSquirrelObject.h"

#include "kz/script/kzScriptMachineCore.h"
#include "kz/script/kzSquirrelVirtualMachine.h"

#include <cstdio>

namespace kz {

SquirrelObject::SquirrelObject(const SquirrelObject& other)
{
    if (!other.m_core)
        return;
    std::lock_guard<std::recursive_mutex> lock(other.m_core->m_lock);
    if (other.m_core->m_vm)
        attach(other.m_core, other.m_value);
}

SquirrelObject& SquirrelObject::operator=(const SquirrelObject& other)
{
    if (this == &other)
        return *this;
    // reset gives back its own machine's lock before the other's is taken, as the two handles may
    // belong to different machines.
    reset();
    if (other.m_core) {
        std::lock_guard<std::recursive_mutex> lock(other.m_core->m_lock);
        if (other.m_core->m_vm)
            attach(other.m_core, other.m_value);
    }
    return *this;
}

SquirrelObject::~SquirrelObject() { reset(); }

void SquirrelObject::reset()
{
    if (!m_core)
        return;
    // The core outlives the lock even when this releases the last other reference to it.
    const std::shared_ptr<script::MachineCore> core = m_core;
    std::lock_guard<std::recursive_mutex> lock(core->m_lock);
    releaseLocked();
}

void SquirrelObject::attach(const std::shared_ptr<script::MachineCore>& core, const sqvm::Handle& value)
{
    // The handle must be empty here, or its old link and reference would be overwritten without
    // being released.
    m_core = core;
    m_value = value;
    core->m_vm->addRef(m_value);
    link();
}

void SquirrelObject::link()
{
    m_prev = nullptr;
    m_next = m_core->m_handles;
    if (m_next)
        m_next->m_prev = this;
    m_core->m_handles = this;
}

void SquirrelObject::unlink()
{
    // No predecessor means this is the head, which lives in the core; m_core must therefore still
    // be set.
    if (m_prev)
        m_prev->m_next = m_next;
    else
        m_core->m_handles = m_next;
    if (m_next)
        m_next->m_prev = m_prev;
    m_prev = nullptr;
    m_next = nullptr;
}

void SquirrelObject::releaseLocked()
{
    if (!m_core)
        return;
    unlink();
    sqvm::Handle value = m_value;
    // Emptied before the release, which may free an object that holds this handle; a second call
    // then returns at the top.
    m_value = sqvm::Handle();
    const std::shared_ptr<script::MachineCore> core = std::move(m_core);
    if (core->m_vm && value.m_type != sqvm::Type::Null) {
        if (SquirrelVirtualMachine::getCurrent() == nullptr) {
            std::fputs("SquirrelObject::~SquirrelObject - Cannot release\n", stdout);
            std::fflush(stdout);
            core->m_forgotten.push_back(value);
        } else {
            core->m_vm->release(value);
        }
    }
}

void SquirrelObject::detach()
{
    unlink();
    // Releasing may free a native object that holds this handle (an array holding itself).
    sqvm::Handle value = m_value;
    m_value = sqvm::Handle();
    const std::shared_ptr<script::MachineCore> core = std::move(m_core);
    core->m_vm->release(value);
}

bool SquirrelObject::push(sqvm::Vm& vm) const
{
    // A handle taken from a null on the stack has a core and pushes null; a default one has none
    // and returns false.
    if (!m_core || m_core->m_vm != &vm)
        return false;
    vm.pushObject(m_value);
    return true;
}

SquirrelObject SquirrelObject::fromStack(const std::shared_ptr<script::MachineCore>& core, int32_t index)
{
    SquirrelObject out;
    sqvm::Handle value;
    // An index that yields no value gives an empty handle.
    if (core->m_vm->getStackObject(index, value))
        out.attach(core, value);
    return out;
}

int32_t SquirrelObject::toInteger() const
{
    // Nothing is converted: a float 3.7 gives 0, not 3.
    return m_value.m_type == sqvm::Type::Integer ? m_value.m_int : 0;
}

float SquirrelObject::toFloat() const
{
    return m_value.m_type == sqvm::Type::Float ? m_value.m_float : 0.0f;
}

bool SquirrelObject::toBool() const
{
    return m_value.m_type == sqvm::Type::Bool && m_value.m_bool;
}

std::string SquirrelObject::toText() const
{
    if (m_value.m_type != sqvm::Type::String || !m_core)
        return std::string();
    std::lock_guard<std::recursive_mutex> lock(m_core->m_lock);
    if (!m_core->m_vm)
        return std::string();
    // Copied while the lock is held, with any embedded zeros.
    return std::string(static_cast<const sqvm::String*>(m_value.m_object)->view());
}

} // namespace kz
