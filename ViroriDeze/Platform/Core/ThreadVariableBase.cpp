/*
 * Keeps a process-wide chain of thread variables, so that an ending thread can drop its entries
 * from each and the shutdown can empty them all. Constructors append and Unregister removes, both
 * under the registry's lock. The chain walks call into the variables while holding that lock, and
 * ThreadVariable then takes its own, so the order is registry first, variable second.
 */
#include "ViroriDeze/Platform/Core/ThreadVariableBase.h"

#include "ViroriDeze/Platform/Core/CriticalSection.h"
#include "ViroriDeze/Platform/Core/ScopedCS.h"
#include "ViroriDeze/Platform/Core/SpecialNewDelete.h"
#include "ViroriDeze/Platform/Core/qChain.h"

#include <atomic>

namespace Vexmar {

namespace {

struct VariableRegistry {
    CriticalSection m_cs;
    qChain<ThreadVariableBase, qMemberLinks<ThreadVariableBase>> m_chain;
};

std::atomic<VariableRegistry*> s_pVariableRegistry{nullptr};

} // namespace

ThreadVariableBase::ThreadVariableBase()
{
    if (VariableRegistry* registry = s_pVariableRegistry.load(std::memory_order_acquire)) {
        ScopedCS lock(registry->m_cs);
        registry->m_chain.PushBack(this);
    }
}

ThreadVariableBase::~ThreadVariableBase()
{
    Unregister();
}

void ThreadVariableBase::Unregister()
{
    VariableRegistry* registry = s_pVariableRegistry.load(std::memory_order_acquire);
    if (registry == nullptr)
        return;
    ScopedCS lock(registry->m_cs);
    // A ThreadVariable comes here twice, from its own destructor and from the base's, and one
    // built before the registry was never chained; Remove has to accept both.
    registry->m_chain.Remove(*this);
}

void ThreadVariableBase::StartUpRegistry()
{
    if (s_pVariableRegistry.load(std::memory_order_acquire) == nullptr)
        s_pVariableRegistry.store(qSpecialNew<VariableRegistry>(), std::memory_order_release);
}

void ThreadVariableBase::ShutDownRegistry()
{
    VariableRegistry* registry = s_pVariableRegistry.load(std::memory_order_acquire);
    if (registry == nullptr)
        return;
    {
        // The inner scope ends before the registry is deleted, because the lock being held is a
        // member of it.
        ScopedCS lock(registry->m_cs);
        for (ThreadVariableBase* it = registry->m_chain.Begin(); it != registry->m_chain.End(); it = it->m_pNext)
            it->ClearAll();
        registry->m_chain.Clear();
        // Variables that outlive the registry find null here and skip their unregistering.
        s_pVariableRegistry.store(nullptr, std::memory_order_release);
    }
    qSpecialDelete(registry);
}

bool ThreadVariableBase::IsRegistryAlive()
{
    return s_pVariableRegistry.load(std::memory_order_acquire) != nullptr;
}

void ThreadVariableBase::EraseCurrentThreadEverywhere()
{
    VariableRegistry* registry = s_pVariableRegistry.load(std::memory_order_acquire);
    if (registry == nullptr)
        return;
    ScopedCS lock(registry->m_cs);
    for (ThreadVariableBase* it = registry->m_chain.Begin(); it != registry->m_chain.End(); it = it->m_pNext)
        it->EraseCurrentThread();
}

} // namespace Vexmar
