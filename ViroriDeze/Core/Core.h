#pragma once

#include "ViroriDeze/Core/PseudoSingleton.h"
#include "ViroriDeze/Platform/Core/RefCountedObject.h"
#include "ViroriDeze/Platform/Core/String.h"

namespace Vexmar {

class CallContextRegister;
class Scheduler;
class SecurityContextManager;

// The SDK's hub of one instance context: its scheduler, its call-context register and its
// security contexts. Made by the first user of the context, destroyed by the last
// release; every acquisition and release runs under the global lock.
class Core : public RefCountedObject {
public:
    // The context's Core with one more reference, made when there is none.
    static Core* AcquireCore();
    // Drops one reference; before the last one, a Core without running workers dispatches once so
    // that queued work finishes.
    static void ReleaseCore();
    // The current context's Core, or null when there is none or its count is not positive.
    static Core* _GetInstance();

    Scheduler* GetScheduler() const { return m_pScheduler; }
    CallContextRegister* GetCallContextRegister() const { return m_pCallContextRegister; }
    SecurityContextManager* GetSecurityContextManager() const { return m_pSecurityContextManager; }
    const String& GetTracesText() const { return m_strTracesText; }
    const String& GetLogsText() const { return m_strLogsText; }

private:
    Core();
    ~Core() override;
    void ApplyThreadingMode();

    Scheduler* m_pScheduler = nullptr;
    CallContextRegister* m_pCallContextRegister = nullptr;
    SecurityContextManager* m_pSecurityContextManager = nullptr;
    String m_strTracesText;
    String m_strLogsText;
    PseudoSingleton m_pseudoSingleton;
};

} // namespace Vexmar
