/*
 * Tells listeners, kept sorted by priority, when an operation begins and ends, and can track
 * nested operations on a stack. BeginOperation pushes before it notifies and EndOperation removes
 * after it, so the operation is on top during both passes. Listeners and operations are plain
 * pointers that the manager never deletes.
 */
#include "ViroriDeze/Core/OperationManager.h"

#include "ViroriDeze/Core/Core.h"
#include "ViroriDeze/Core/Scheduler.h"
#include "ViroriDeze/Platform/Core/ScopedCS.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"

#include <algorithm>

namespace Vexmar {

namespace {
// The current scheduler's system lock; a live Core is required.
CriticalSection* OperationSystemLock()
{
    Scheduler* scheduler = Scheduler::GetInstance();
    VX_SYSTEMCHECK_TEXT(scheduler != nullptr, "Core::_GetInstance()!=NULL");
    return scheduler != nullptr ? &scheduler->SystemLock() : nullptr;
}
} // namespace

OperationManager::OperationManager(bool bMaintainStack) : m_bMaintainStack(bMaintainStack) {}

OperationManager::~OperationManager()
{
    if (m_bMaintainStack)
        VX_SYSTEMCHECK(m_stackOperations.empty());
}

void OperationManager::AddListener(OperationListener* pListener)
{
    ScopedOptionalCS lock(OperationSystemLock());
    // The first strictly greater priority marks the place, so equals keep their order of arrival:
    // a new 5 added to -1, 5, 7 goes just before the 7.
    const auto before = std::find_if(m_lstListeners.begin(), m_lstListeners.end(), [&](const OperationListener* other) {
        return other->GetPriority() > pListener->GetPriority();
    });
    m_lstListeners.insert(before, pListener);
}

bool OperationManager::EraseListener(OperationListener* pListener)
{
    // The kept entries move forward in order, so duplicates go in one pass, and an unchanged end
    // means that nothing matched.
    const auto end = std::remove(m_lstListeners.begin(), m_lstListeners.end(), pListener);
    const bool bFound = end != m_lstListeners.end();
    m_lstListeners.erase(end, m_lstListeners.end());
    return bFound;
}

bool OperationManager::RemoveListener(OperationListener* pListener)
{
    ScopedOptionalCS lock(OperationSystemLock());
    return EraseListener(pListener);
}

bool OperationManager::RemoveListener(OperationListener* pListener, CriticalSection& lock)
{
    ScopedCS held(lock);
    return EraseListener(pListener);
}

void OperationManager::BeginOperation(Operation* pOperation)
{
    if (m_bMaintainStack)
        m_stackOperations.push_back(pOperation);
    // Both bounds are inclusive: a listener below -1024 would not be told.
    Notify(kLowestPriority, -1, pOperation);
}

void OperationManager::EndOperation(Operation* pOperation)
{
    // Told before the removal, because Notify checks that the operation is still on top.
    Notify(1, kHighestPriority, pOperation);
    if (!m_bMaintainStack)
        return;
    VX_SYSTEMCHECK_TEXT(!m_stackOperations.empty() && m_stackOperations.back() == pOperation,
                        "m_stackOperations.back()==pOperation");
    // An operation that ends out of order still leaves the stack, and nothing else does.
    const auto it = std::find(m_stackOperations.rbegin(), m_stackOperations.rend(), pOperation);
    // A reverse iterator's base lies one past its element, hence the extra step: for B in A, B, C
    // it yields the forward position of B, not C.
    if (it != m_stackOperations.rend())
        m_stackOperations.erase(std::next(it).base());
}

void OperationManager::Notify(qInt32 iMinPriority, qInt32 iMaxPriority, Operation* pOperation)
{
    if (m_bMaintainStack)
        VX_SYSTEMCHECK_TEXT(!m_stackOperations.empty() && m_stackOperations.back() == pOperation,
                        "m_stackOperations.back()==pOperation");
    VX_SYSTEMCHECK(iMaxPriority>=iMinPriority);
    // A listener may remove itself while it is told: the walk is over a copy.
    const std::vector<OperationListener*> listeners(m_lstListeners.begin(), m_lstListeners.end());
    for (OperationListener* listener : listeners) {
        // The list is sorted, so no later listener can fall within the range.
        if (listener->GetPriority() > iMaxPriority)
            break;
        if (listener->GetPriority() >= iMinPriority)
            listener->Notify(pOperation);
    }
}

} // namespace Vexmar
