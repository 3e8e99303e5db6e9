#pragma once

#include "ViroriDeze/Core/InstanceTable.h"

namespace Vexmar {

// The record an object embeds to register itself under an instance type in the instance context
// that creates it; the context's current object of a type is found through it.
class PseudoSingleton {
public:
    PseudoSingleton() = default;
    PseudoSingleton(const PseudoSingleton&) = delete;
    PseudoSingleton& operator=(const PseudoSingleton&) = delete;

    // Under the global lock, in the calling thread's context; on success the owner is cleared and
    // the record marked registered, on failure (signalled) it stays unregistered.
    bool Register(qInstanceType icInstanceType);
    void Unregister();
    void SetOwner(void* pOwner) { m_pOwner = pOwner; }
    void* GetOwner() const { return m_pOwner; }
    bool IsRegistered() const { return m_bRegistered; }
    qInstanceContext GetContext() const { return m_icContext; }
    qInstanceType GetInstanceType() const { return m_icInstanceType; }

    // The calling thread's context; the map's default entry (0) is made when absent.
    static qInstanceContext GetCurrentContext();
    // With contexts disabled: signals 0xE000000E and fails.
    static bool SetCurrentContext(qInstanceContext icContext);
    // The owner of the current context's object of the type, or null.
    static void* GetCurrentInstance(qInstanceType icInstanceType);
    static bool IsValidContext(qInstanceContext icContext);
    static qUnsignedInt32 GetNbExtraContexts();

    // The thread-to-context map, made and destroyed by the SDK's start-up and shutdown.
    static void StartUpContextMap();
    static void ShutDownContextMap();

private:
    qInstanceContext m_icContext = 0;
    qInstanceType m_icInstanceType = 0;
    void* m_pOwner = nullptr;
    bool m_bRegistered = false;
};

} // namespace Vexmar
