#pragma once

#include "ViroriDeze/Platform/Core/RefCountedObject.h"
#include "ViroriDeze/Platform/Core/Result.h"
#include "ViroriDeze/Platform/Core/Time.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace Vexmar {

class CallContextRegister;
class CriticalSection;
class EndPoint;

// The completion record of one asynchronous call: its state, its outcome, the callbacks run when
// it ends, its call id while registered, the connection it depends on and its deadline. State
// changes run under the current scheduler's system lock; the callbacks run after it is released,
// on the thread that ended the call, in chain order.
class CallContext : public RefCountedObject {
public:
    enum State : qUnsignedInt32 {
        Available = 0,
        CallInProgress = 1,
        CallSuccess = 2,
        CallFailure = 3,
        CallCancelled = 4,
    };
    enum Flags : qUnsignedInt32 {
        CancellationNotAllowed = 0x1,
        ReleaseOnCompletion = 0x2,
        FlagTestSet = 0x4,
        FlagTestClear = 0x8,
        StopRequest = 0x20,
    };
    // Called with the context and a pointer to a copy of the argument word it was registered with.
    using Callback = void (*)(CallContext* pContext, std::uintptr_t* pArgument);

    // Waits and deadlines given this time never run out.
    static constexpr qUnsignedInt32 kInfinite = 0xFFFFFFFFu;

    CallContext();
    ~CallContext() override;

    virtual bool TestFlags() const;
    // Runs under the system lock just before the new state is stored.
    virtual void OnStateChange(State eNewState, const Result& rOutcome, bool bOutcomeIsSet);
    virtual void OnCallbacksDone() {}
    virtual void OnTerminalStateLocked() {}

    // Starts the call and registers it with the current register; false when it was already
    // in progress.
    bool InitiateCall();
    // Starts the call without registering it; a finished context is reset first.
    bool StartCall();
    bool SetSuccess(qResult iCode, const qChar* szFile, qInt iLine);
    bool SetFailure(qResult iCode, const qChar* szFile, qInt iLine);
    bool SetOutcome(qResult iCode, const qChar* szFile, qInt iLine);
    // Ends a call in progress in the target state without an outcome of its own. A finished context
    // answers true and keeps its outcome; an Available one, or one that forbids cancellation,
    // answers false.
    bool Cancel(State eTarget = CallCancelled);
    // The same, with the outcome the ended call reports (a job that cancels for a known reason).
    bool Cancel(State eTarget, qResult iOutcome);
    // Back to Available; false (0xE000000E signalled) during a call.
    bool Reset();
    // True once the call has ended. Polls in the scheduler's poll step, dispatching when no worker thread
    // does; a time-out signals 0xE000000C, a wait from inside the dispatch 0xE000001A.
    bool Wait(qUnsignedInt32 uiTimeoutMs);

    void RegisterCallback(Callback pCallback, std::uintptr_t uiArgument, bool bAtTail = true);
    // kInfinite clears the deadline; anything else sets it that many milliseconds from now.
    void SetDeadline(qUnsignedInt32 uiTimeoutMs);
    void SetDependentConnection(EndPoint* pEndPoint, std::uintptr_t uiKey);
    void SetFlags(qUnsignedInt32 uiFlags);
    // The one use that takes a flag back (cancellation allowed again).
    void ClearFlags(qUnsignedInt32 uiFlags);

    bool IsRegistered() const { return m_uiCallId.load() != 0; }
    State GetState() const { return m_eState.load(); }
    const Result& GetOutcome() const { return m_rOutcome; }
    qUnsignedInt32 GetCallId() const { return m_uiCallId.load(); }
    qUnsignedInt32 GetFlags() const { return m_uiFlags.load(); }
    bool FlagIsSet(qUnsignedInt32 uiFlag) const { return (m_uiFlags.load() & uiFlag) != 0; }
    Time GetDeadline() const { return m_tDeadline; }
    EndPoint* GetDependentConnection() const { return m_pDependentConnection; }
    std::uintptr_t GetConnectionKey() const { return m_uiConnectionKey; }
    std::size_t GetNbCallbacks() const { return m_vCallbacks.size(); }

    // The context's lines, each when the mask shares a bit with the trace mask.
    void Trace(qUnsignedInt32 uiMask) const;

    // Traces "Invalid transition from ..." when the pair is not one of the valid ones.
    static bool TransitionIsValid(State eFrom, State eTo);
    static bool StateIsTerminal(State eState) { return eState >= CallSuccess && eState <= CallCancelled; }
    static const qChar* GetStateName(qUnsignedInt32 uiState);

private:
    friend class CallContextRegister;
    struct CallbackEntry {
        Callback m_pCallback;
        std::uintptr_t m_uiArgument;
    };

    // Takes the lock, checks and applies the change; answers whether it was applied. The caller
    // runs the callbacks when the new state is terminal.
    bool ApplyState(State eNewState, const Result& rOutcome, bool bStoreOutcome);
    bool SetState(State eNewState, const Result& rOutcome, bool bStoreOutcome);
    void RunCallbacks();
    void Unregister();
    // The register forgets the call without ending it (only when its end failed at teardown).
    void ForgetRegistration();
    // The lock of the register's scheduler while registered, else the current scheduler's, else
    // none.
    CriticalSection* SystemLock() const;
    // The answer of a wait that saw the call no longer in progress. The thread that ended the call
    // did so under the system lock and may still run its callbacks and drop its hold of the
    // context there: passing through the lock first, the waiter's owner may destroy the context
    // once the wait returns.
    bool EndOfWait();

    std::atomic<qUnsignedInt32> m_uiFlags{0};
    std::atomic<State> m_eState{Available};
    std::vector<CallbackEntry> m_vCallbacks;
    Result m_rOutcome;
    std::atomic<qUnsignedInt32> m_uiCallId{0};
    CallContextRegister* m_pRegister = nullptr;
    EndPoint* m_pDependentConnection = nullptr;
    std::uintptr_t m_uiConnectionKey = 0;
    Time m_tDeadline;
};

} // namespace Vexmar
