#pragma once

#include "ViroriDeze/Platform/Core/RefCountedObject.h"
#include "ViroriDeze/Platform/Core/Result.h"
#include "ViroriDeze/Platform/Core/String.h"

namespace Vexmar {

class Scheduler;

// An object initialised and terminated in phases, which others may hold in use while they work.
// It locks nothing: its owners drive it under the scheduler's system lock.
class SystemComponent : public RefCountedObject {
public:
    enum State : qUnsignedInt32 {
        Uninitialized = 1,
        Initializing = 2,
        Ready = 4,
        ReadyInUse = 8,
        Terminating = 16,
        TerminatingInUse = 32,
        Terminated = 64,
        Faulty = 128,
        Unknown = 256,
    };

    explicit SystemComponent(const qChar* szName);
    ~SystemComponent() override;

    virtual const qChar* GetClassName() const;
    virtual bool IsAKindOf(const qChar* szClassName) const;
    virtual void Unused() = 0;
    virtual void TraceDump(qUnsignedInt32 uiMask) const;
    virtual void OnStateChange(State eNewState) { (void)eNewState; }
    virtual void OnInitialize() {}
    virtual void OnTerminate() {}
    virtual bool BeginInitialization() { return true; }
    virtual bool ContinueInitialization() { return true; }
    virtual bool BeginTermination() { return true; }
    virtual bool ContinueTermination() { return true; }
    virtual bool ValidTransition(State eNewState) const;
    virtual bool IsReady() const { return m_eState == Ready || m_eState == ReadyInUse; }
    virtual State TestState() const { return m_eState; }

    // Unless forced, an invalid transition leaves the state and answers false.
    bool SetState(State eNewState, bool bForce = false);
    // The initialise driver: answers the state reached.
    State Initialize();
    State Terminate();
    bool Use(const qChar* szUser = nullptr);
    void ReleaseUse(const qChar* szUser = nullptr);
    // Timeout 0xFFFFFFFF never runs out.
    Result WaitForTerminatedState(Scheduler* scheduler, qUnsignedInt32 uiTimeoutMs);
    bool IsTerminated() const { return m_eState == Terminated; }

    State GetState() const { return m_eState; }
    qUnsignedInt32 GetInUseCount() const { return m_uiInUseCount; }
    const String& GetName() const { return m_strName; }
    // With bDumpOwn, the component's own TraceDump runs after the line.
    void Dump(qUnsignedInt32 uiMask, bool bDumpOwn) const;

    static const qChar* GetStateName(qUnsignedInt32 uiState);
    static const qChar* const s_szClassName;

private:
    // Moves to Ready when valid and checks that the component is ready.
    void FinishInitialization();
    void FinishTermination(bool bReachedEnd);
    // A driver met a state it has no step for: dump, then fail the check.
    void FailUnexpectedState() const;

    String m_strName;
    State m_eState = Uninitialized;
    qUnsignedInt32 m_uiInUseCount = 0;
};

// A component that needs only the state machine: every phase ends at once.
class ComponentState : public SystemComponent {
public:
    using SystemComponent::SystemComponent;
    const qChar* GetClassName() const override;
    bool IsAKindOf(const qChar* szClassName) const override;
    void Unused() override {}

    static const qChar* const s_szClassName;
};

} // namespace Vexmar
