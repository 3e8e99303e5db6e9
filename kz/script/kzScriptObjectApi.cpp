/*
 * Keeps one process-wide registrar for the object API and runs it on a machine when asked, doing
 * nothing while none is set.
 */
#include "kz/script/kzSquirrelVirtualMachine.h"

#include <atomic>

namespace kz {

namespace {

std::atomic<script::ObjectApiRegistrar> s_objectApiRegistrar{nullptr};

} // namespace

void script::setObjectApiRegistrar(ObjectApiRegistrar registrar) { s_objectApiRegistrar = registrar; }

void SquirrelVirtualMachine::registerObjectApi()
{
    if (const script::ObjectApiRegistrar registrar = s_objectApiRegistrar.load())
        registrar(*this);
}

} // namespace kz
