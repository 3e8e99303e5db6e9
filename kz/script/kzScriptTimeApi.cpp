/*
 * Gives scripts two clock functions, one in milliseconds and one in microseconds. Both read the
 * clock in the current machine's settings when one is set, and the engine's time functions
 * otherwise.
 */
#include "kz/base/kzTime.h"
#include "kz/script/kzSquirrelVirtualMachine.h"
#include "platform/sqbind/sqBindClass.h"

namespace kz {

namespace {

// The running machine's engine clock, in microseconds.
uint64_t engineMicroseconds()
{
    const SquirrelVirtualMachine* machine = SquirrelVirtualMachine::getCurrent();
    if (machine && machine->getSettings().m_engineMicroseconds)
        return machine->getSettings().m_engineMicroseconds();
    return time::getMicroseconds();
}

// Low 32 bits: milliseconds turn negative after about 24.9 days, microseconds after 35.8 minutes.
int getSystemTime()
{
    const SquirrelVirtualMachine* machine = SquirrelVirtualMachine::getCurrent();
    const bool injected = machine && machine->getSettings().m_engineMicroseconds;
    // An injected clock has microseconds only, so they are divided down: 5000999 gives 5000. Going
    // through uint32_t first keeps exactly the low 32 bits.
    return static_cast<int>(static_cast<uint32_t>(injected ? engineMicroseconds() / 1000 : time::getMilliseconds()));
}

int getSystemTimeMicros() { return static_cast<int>(static_cast<uint32_t>(engineMicroseconds())); }

} // namespace

void SquirrelVirtualMachine::registerTimeApi()
{
    sqbind::registerFunction(*m_vm, "getSystemTime", getSystemTime);
    sqbind::registerFunction(*m_vm, "getSystemTimeMicros", getSystemTimeMicros);
}

} // namespace kz
