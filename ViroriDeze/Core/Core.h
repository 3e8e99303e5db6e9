#pragma once

#include "ViroriDeze/Core/PseudoSingleton.h"
#include "ViroriDeze/Platform/Core/RefCountedObject.h"
#include "ViroriDeze/Platform/Core/String.h"

#include <atomic>

namespace Vexmar {

class CallContextRegister;
class Scheduler;
class SecurityContextManager;

// The SDK's hub of one instance context: its scheduler, its call-context register and its
// security contexts. Made by the first user of the context, destroyed by the last
// release. The count and the context's entry change under the global lock; a Core is never made or
// torn down under it, since the teardown takes the system lock and waits for the worker, whose jobs
// may take the global lock under the system lock.
class Core : public RefCountedObject {
public:
    // The context's Core with one more reference, made when there is none. While the context's
    // Core is torn down on another thread it waits for the teardown to end, then makes a new one;
    // the teardown's own thread gets null (a system check).
    static Core* AcquireCore();
    // Drops one reference; before the last one, a Core without running workers dispatches once so
    // that queued work finishes. The last one tears the Core down outside the global lock.
    static void ReleaseCore();
    // The current context's Core, or null when there is none, its count is not positive or it is
    // being torn down.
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
    static Core* AcquireOrMake();
    static void WaitForTeardown(qUnsignedInt64 uiSeenTeardowns);
    static void EndTeardown();

    Scheduler* m_pScheduler = nullptr;
    CallContextRegister* m_pCallContextRegister = nullptr;
    SecurityContextManager* m_pSecurityContextManager = nullptr;
    String m_strTracesText;
    String m_strLogsText;
    PseudoSingleton m_pseudoSingleton;
    // The thread tearing this Core down once its last release decided so, else 0 (no thread's id).
    std::atomic<qUnsignedInt32> m_uiTeardownThread{0};
};

} // namespace Vexmar
