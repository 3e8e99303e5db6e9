#pragma once

#include "kz/base/kzMessage.h"
#include "kz/base/kzRingQueue.h"
#include "kz/mp/session/kzStateMachineSettings.h"
#include "kz/system/kzSoftwareTimer.h"

#include <cstdint>
#include <vector>

namespace kz {

class State;
class StateMachine;
class TransitionRequest;

// A step of a state machine from the state that owns it to one target state. It moves through
// the statuses None, Inited, Requested, Activated and Executed; between two of them every member
// of the machine's messaging group becomes ready, the step's condition is met and, by the step's
// sync mode, the peers agree on when it happens: each on its own, at once, or at a shared future
// time (the software timer runs that delayed step).
//
// "User" below is a member index of the group; -1 stands for every local user. Everything runs
// on the thread that polls the machine's timer manager and the network.
class Transition : public system::SoftwareTimer {
public:
    using Settings = TransitionSettings;

    enum Status : int32_t { StatusNone = 0, StatusInited, StatusRequested, StatusActivated, StatusExecuted, StatusCount };
    enum Direction : int32_t { DirectionNone = 0, DirectionForward, DirectionBackward, DirectionReflexive };
    enum Phase : int32_t { PhaseEntered = 1, PhaseSync = 2, PhaseDelay = 3 };
    enum SyncState : uint8_t { SyncNotBegun = 0, SyncWaiting = 1, SyncScheduled = 2, SyncDone = 3 };
    enum Reason : int32_t { ReasonNone = 0, ReasonUser, ReasonConditions, ReasonTimeout, ReasonForced };

    static constexpr uint32_t FlagRequested = 0x1;
    static constexpr uint32_t FlagActivationCondition = 0x2;
    static constexpr uint32_t FlagExecCondition = 0x4;
    static constexpr uint32_t FlagFailed = 0x8;
    static constexpr uint32_t FlagCancelled = 0x10;
    static constexpr uint32_t FlagTimeoutRunning = 0x20;
    static constexpr uint32_t FlagTimeoutStarted = 0x40;
    static constexpr uint32_t FlagTimedOut = 0x80;
    static constexpr uint32_t FlagForced = 0x100;
    static constexpr uint32_t FlagRemoteReadyRaised = 0x400;
    static constexpr uint32_t FlagHostReadyRaised = 0x800;
    // Cleared whenever a synchronisation step begins.
    static constexpr uint32_t kStepFlags = 0xF80;
    // The requesting user after a lazy start by any user.
    static constexpr int32_t kLazyUser = -2;
    static constexpr int kNameSize = 32;
    // The deadline shown when a delayed step is asked for while the timer is already running.
    static constexpr uint32_t kDeadlineUnknown = 0xFFFFFFFFu;

    // How one status is reached.
    struct Rule {
        int32_t m_activation = 0;
        int32_t m_conditionBit = 0;
        int32_t m_control = 0;
        int32_t m_conditionType = 0;
        int32_t m_sync = 0;
        int32_t m_delay = 0;
    };

    // Something that must hold before a user condition counts as met. The system adds none.
    class ConditionObject {
    public:
        virtual ~ConditionObject() = default;
        virtual bool isSatisfied() const = 0;
    };

    // Told of a transition's events. Nothing in the engine implements it.
    class EventListener {
    public:
        virtual ~EventListener() = default;
        virtual bool onTransitionEvent(Transition& transition, const Message& event) = 0;
    };

    // One member's readiness.
    struct ReadyEntry {
        uint8_t m_present = 0;
        int32_t m_status = StatusNone;
    };

    Transition(const Settings& settings, StateMachine* owner);
    // Default settings leading to the state.
    Transition(StateMachine* owner, int32_t targetState);
    virtual ~Transition();
    Transition(const Transition&) = delete;
    Transition& operator=(const Transition&) = delete;

    // Applies the presets, copies the target's name; status Inited. Refused when not None.
    void init();
    // Back to Inited: readiness, flags, sync states and timers cleared, presets applied again.
    void reset();
    void uninit();

    // Records the requesting user, when the activation control lets it start the transition.
    bool request(int32_t user);
    void setReadyToActivate(int32_t user);
    void setReady(int32_t user);
    void fulfilCondition(int32_t status, int32_t user, int32_t reason);
    // Records that the member is ready for the status; false when it already was.
    bool setReadyForStatus(int32_t user, int32_t status);
    void setUserReady(int32_t user, int32_t status);
    // Drives the transition as far as it can go now; whether the last step made progress.
    bool poll(uint32_t now);

    void fail(int32_t user);
    void cancel(int32_t user);
    void setFailed(int32_t user);
    void setCancelled(int32_t user);
    void setSynced(int32_t status);
    void setSyncedDelayed(int32_t status, int32_t delay);
    // A peer's synced notice for a synchronised step: the status is synced and, when that
    // completes the next status, the step is taken at once.
    void setSyncedByPeer(int32_t status);
    void sendSyncOk();
    uint32_t sendSyncOkDelayed();
    void resync(int32_t user);
    void resyncAll();

    void pauseTimeout();
    void resumeTimeout();
    void startTimeout(uint32_t ms);
    bool checkTimeout(uint32_t now);
    void pollLazyStart();

    State* getTargetState() const;
    int32_t getTargetIndex() const;
    // The target state's action for the current direction: -1 none, else its answer (1 or 0).
    int execAction(TransitionRequest* request);

    void addCondition(ConditionObject* condition) { m_conditions.push(condition); }

    // Readiness over the owner's group.
    bool isUserReady(int32_t user, int32_t status) const;
    bool isEveryLocalUserReady(int32_t status) const;
    bool isEveryRemoteMemberReady(int32_t status) const;
    bool isEveryMemberReady(int32_t status) const;
    bool isHostReady(int32_t status) const;
    // -1, or a member slot in use here that is not remote.
    bool isValidLocalUser(int32_t user) const;

    virtual void onTimer(uint32_t now);
    virtual void stopTimers();
    void onTimeout(uint32_t now) final { onTimer(now); }

    int32_t getStatus() const { return m_status; }
    int32_t getNextStatus() const { return m_nextStatus; }
    int32_t getPhase() const { return m_phase; }
    int32_t getReason() const { return m_reason; }
    int32_t getDirection() const { return m_direction; }
    int32_t getRequestingUser() const { return m_requestingUser; }
    uint32_t getFlags() const { return m_flags; }
    // Failed or cancelled: the step goes on only to end the request.
    bool isEnding() const { return (m_flags & (FlagFailed | FlagCancelled)) != 0; }
    void setFlags(uint32_t flags) { m_flags = flags; }
    uint32_t getTimeout() const { return m_timeout; }
    void setTimeout(uint32_t timeout) { m_timeout = timeout; }
    uint32_t getDeadline() const { return m_deadlineMs; }
    uint8_t getSyncState(int32_t status) const { return m_syncStates[status]; }
    const Rule& getRule(int32_t status) const { return m_rules[status]; }
    // The member's ready status; StatusNone when it has no entry.
    int32_t getReadyStatus(int32_t user) const;
    int getReadyCount() const { return m_readyCount; }
    const Settings& getSettings() const { return m_settings; }
    Settings& getSettings() { return m_settings; }
    const char* getName() const { return m_name; }
    StateMachine* getOwner() const { return m_owner; }

    static const char* statusName(int32_t status);
    static const char* directionName(int32_t direction);
    static const char* controlName(int32_t control);

private:
    void setStatus(int32_t status);
    void applyPresets();
    void setRequested();
    void beginSync(int32_t status);
    bool pollSync(uint32_t now);
    bool update(uint32_t now);
    void updateCondition(uint32_t now);
    bool checkControl(uint32_t now);
    void markCondition(int32_t status, int32_t reason);
    void advance(int32_t status);
    void setActivated();
    void setExecuted();
    void notifyReady(int32_t status);
    bool raise(uint8_t type, int32_t value = 0);
    bool isRequesterReadyForAnyUserControl(int32_t status) const;
    // Failed or cancelled (flag) by the user while only inited here: back to a clean Inited.
    void giveUpUnstarted(int32_t user, uint32_t flag);
    uint32_t now() const;
    int32_t option(int index) const;
    int32_t memberState(int32_t user) const;

    Rule m_rules[StatusCount];
    int32_t m_status = StatusNone;
    int32_t m_nextStatus = StatusInited;
    int32_t m_phase = PhaseEntered;
    int32_t m_reason = ReasonNone;
    int32_t m_direction = DirectionNone;
    int32_t m_requestingUser = 0;
    StateMachine* m_owner;
    RingQueue<ConditionObject*> m_conditions{4};
    uint8_t m_syncStates[StatusCount] = {};
    std::vector<ReadyEntry> m_ready;
    int m_readyCount = 0;
    uint32_t m_timeout = 0;
    uint32_t m_deadlineMs = 0;
    uint32_t m_flags = 0;
    Settings m_settings;
    char m_name[kNameSize] = {};
};

} // namespace kz
