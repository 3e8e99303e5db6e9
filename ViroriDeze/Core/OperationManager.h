#pragma once

#include "ViroriDeze/Core/Operation.h"
#include "ViroriDeze/Platform/Core/MemAllocator.h"

#include <vector>

namespace Vexmar {

class CriticalSection;

// Listeners of operations in ascending priority, and, when asked for, the stack of the operations
// in progress. Listeners below 0 hear of an operation as it begins, those above 0 as it ends;
// priority 0 hears nothing.
class OperationManager {
public:
    static constexpr qInt32 kLowestPriority = -1024;
    static constexpr qInt32 kHighestPriority = 1024;

    explicit OperationManager(bool bMaintainStack);
    ~OperationManager();
    OperationManager(const OperationManager&) = delete;
    OperationManager& operator=(const OperationManager&) = delete;

    // After every listener of lower or equal priority; under the current scheduler's system lock.
    void AddListener(OperationListener* pListener);
    // Every entry of the listener, under the current scheduler's system lock; false when it had
    // none.
    bool RemoveListener(OperationListener* pListener);
    // The same under a lock of the object that holds the manager.
    bool RemoveListener(OperationListener* pListener, CriticalSection& lock);

    void BeginOperation(Operation* pOperation);
    void EndOperation(Operation* pOperation);
    // Calls every listener whose priority lies in [iMinPriority, iMaxPriority], in list order.
    void Notify(qInt32 iMinPriority, qInt32 iMaxPriority, Operation* pOperation);

    std::size_t GetNbListeners() const { return m_lstListeners.size(); }
    std::size_t GetStackDepth() const { return m_stackOperations.size(); }

private:
    bool EraseListener(OperationListener* pListener);

    std::vector<OperationListener*, MemAllocator<OperationListener*>> m_lstListeners;
    std::vector<Operation*, MemAllocator<Operation*>> m_stackOperations;
    bool m_bMaintainStack;
};

} // namespace Vexmar
