#pragma once

#include "ViroriDeze/Core/Operation.h"
#include "ViroriDeze/Platform/Core/String.h"

namespace Vexmar {

class BackEndServices;
class CallContext;

// The record of a back-end log-in or log-out announced to the operation manager: it begins when
// announced on the caller's call context and ends when that context completes. Traced as its name,
// "->" and the event's name.
class BackEndOperation : public Operation {
public:
    static constexpr qUnsignedInt32 kLogin = 17;
    static constexpr qUnsignedInt32 kLogout = 18;

    BackEndOperation(qUnsignedInt32 uiKind, const qChar* szName, BackEndServices* pServices = nullptr);

    void Trace(Event eEvent, qUnsignedInt32 uiMask) const override;
    const String& GetName() const { return m_strName; }
    // The back-end services object whose log-in or log-out this is, when it was given.
    BackEndServices* GetServices() const { return m_pServices; }

    // Begins the operation now (the manager's "before" listeners) and ends it when the context
    // completes (the "after" listeners), ahead of the context's other callbacks.
    void Announce(CallContext* pContext);
    // The call announced on the context did not start: the operation ends now, and the callback
    // left on the context does nothing.
    void Withdraw(CallContext* pContext);

private:
    static void OnCallCompletion(CallContext* pContext, std::uintptr_t* pArgument);
    void End(CallContext* pContext);

    String m_strName;
    BackEndServices* m_pServices;
    // The context of the operation in progress, none between operations.
    CallContext* m_pAnnouncedOn = nullptr;
};

} // namespace Vexmar
