#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"
#include "ViroriDeze/Platform/Core/RootObject.h"

namespace Vexmar {

// What the process-wide registry of thread variables knows of each: clearing all entries and
// erasing the calling thread's entry. Variables made while the registry exists are registered;
// every SDK thread erases its entries through the registry as it ends.
class ThreadVariableBase : public RootObject {
public:
    ThreadVariableBase();
    virtual ~ThreadVariableBase();
    ThreadVariableBase(const ThreadVariableBase&) = delete;
    ThreadVariableBase& operator=(const ThreadVariableBase&) = delete;

    virtual void ClearAll() = 0;
    virtual void EraseCurrentThread() = 0;

    bool operator==(const ThreadVariableBase& other) const { return this == &other; }

    // Registry start-up and shutdown; the shutdown clears every registered variable first.
    static void StartUpRegistry();
    static void ShutDownRegistry();
    static bool IsRegistryAlive();
    // Run by each SDK thread as it ends.
    static void EraseCurrentThreadEverywhere();

    ThreadVariableBase* m_pNext = nullptr;
    ThreadVariableBase* m_pPrevious = nullptr;

protected:
    // Derived destructors unregister first, so that no thread's exit reaches a half-destroyed
    // variable; repeating it is harmless.
    void Unregister();
};

} // namespace Vexmar
