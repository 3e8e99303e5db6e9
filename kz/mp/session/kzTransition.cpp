/*
 * Runs one transition of a networked state machine through the statuses Inited, Requested,
 * Activated and Executed, agreeing with the group before each of the last two. poll drives it: a
 * recorded request starts the run, pollSync calls update until the next status is synced, and
 * advance enters that status at once or after the configured delay. Member readiness in m_ready
 * and the condition bits in m_flags are the inputs; m_syncStates holds the outcome, which a peer
 * or the one-shot timer may also supply. init must come first, since it fills m_rules; reset
 * prepares another run.
 */
#include "kz/mp/session/kzTransition.h"

#include "kz/base/kzLogSink.h"
#include "kz/mp/session/kzState.h"
#include "kz/mp/session/kzStateMachine.h"
#include "kz/mp/session/kzTransitionRequest.h"
#include "kz/network/kzQoSInfo.h"
#include "kz/system/kzTimerManager.h"

#include <algorithm>
#include <cstring>

namespace kz {

namespace {

using S = TransitionSettings;
using Group = network::MessagingGroup;
using Member = Group::Member;

// The value is the index, so each name table below must keep the order of its enumeration. A value
// outside the table can still be logged: with 5 names, 5 gives "<invalid>".
const char* nameOf(const char* const* names, int count, int32_t value)
{
    return value >= 0 && value < count ? names[value] : "<invalid>";
}

bool isConnected(const Member* member)
{
    return member != nullptr && member->m_state > Member::StateRemoved;
}

} // namespace

const char* Transition::statusName(int32_t status)
{
    static const char* const names[] = {"StatusNone", "StatusInited", "StatusRequested", "StatusActivated",
                                        "StatusExecuted"};
    return nameOf(names, 5, status);
}

const char* Transition::directionName(int32_t direction)
{
    static const char* const names[] = {"DirectionNone", "DirectionForward", "DirectionBackward",
                                        "DirectionReflexive"};
    return nameOf(names, 4, direction);
}

const char* Transition::controlName(int32_t control)
{
    static const char* const names[] = {"ControlNone", "ControlLocalUser", "ControlAnyUser", "ControlHost",
                                        "ControlTimeout"};
    return nameOf(names, 5, control);
}

Transition::Transition(const Settings& settings, StateMachine* owner)
    : SoftwareTimer(TypeOneShot), m_owner(owner), m_settings(settings)
{
}

// Takes a target alone; the remaining settings stay at their defaults until init applies the
// presets.
Transition::Transition(StateMachine* owner, int32_t targetState) : SoftwareTimer(TypeOneShot), m_owner(owner)
{
    m_settings.m_options.at(S::OptionState).set(targetState);
}

// A pending timer is held by the owner's timer manager, so the owner must still be alive here.
// Without the stop, the manager could call a destroyed object.
Transition::~Transition()
{
    stopTimers();
}

uint32_t Transition::now() const
{
    return m_owner->now();
}

// Options that the configuration did not supply read as 0: no timeout, no sync delay and, for
// OptionState, state 0 as the target.
int32_t Transition::option(int index) const
{
    return index < m_settings.m_options.getCount() ? m_settings.m_options[index].value : 0;
}

int32_t Transition::getTargetIndex() const
{
    return option(S::OptionState);
}

State* Transition::getTargetState() const
{
    return m_owner->getState(getTargetIndex());
}

// Enters a status and names the next one, towards which the sync code works: Inited (1) gives 2,
// and Executed (4) wraps to StatusNone. A timeout or delay of the previous step is dropped,
// because the steps share one deadline.
void Transition::setStatus(int32_t status)
{
    m_status = status;
    m_nextStatus = (status + 1) % StatusCount;
    stopTimers();
    m_phase = PhaseEntered;
}

// Clears both timeout flags, unlike pauseTimeout, which keeps FlagTimeoutStarted so that resync
// can still report the remainder.
void Transition::stopTimers()
{
    if (isPending())
        m_owner->getTimerManager()->stopTimer(this);
    m_flags &= ~(FlagTimeoutRunning | FlagTimeoutStarted);
}

// Copies the settings into the rules that the sync code reads, so a changed setting takes effect
// only when this runs again. It also restores m_timeout, which pauseTimeout overwrites with a
// remainder.
void Transition::applyPresets()
{
    m_settings.applyTypePresets();
    Rule& activated = m_rules[StatusActivated];
    activated.m_activation = m_settings.m_activation.value;
    // Bit numbers within m_flags: 1u << 1 is 0x2 for activation, 1u << 2 is 0x4 for execution.
    // They share the word with the Flag constants and must stay distinct from them.
    activated.m_conditionBit = 1;
    activated.m_control = m_settings.m_activationControl.value;
    activated.m_conditionType = m_settings.m_activationCondition.value;
    activated.m_sync = m_settings.m_activationSync.value;
    activated.m_delay = m_settings.m_activationDelay.value;
    Rule& executed = m_rules[StatusExecuted];
    executed.m_conditionBit = 2;
    executed.m_control = m_settings.m_execControl.value;
    executed.m_conditionType = m_settings.m_execCondition.value;
    executed.m_sync = m_settings.m_execSync.value;
    executed.m_delay = m_settings.m_execDelay.value;
    m_timeout = static_cast<uint32_t>(option(S::OptionTimeout));
}

void Transition::init()
{
    if (m_status != StatusNone) {
        KZ_LOG_WARNING("[%s]: Trying to init in status '%s'\n", m_name, statusName(m_status));
        return;
    }
    applyPresets();
    const State* target = getTargetState();
    std::strncpy(m_name, target != nullptr ? target->getName() : "", kNameSize - 1);
    // strncpy writes no terminator when the name fills the buffer.
    m_name[kNameSize - 1] = '\0';
    setStatus(StatusInited);
}

// Forgets the request, readiness, sync results and reason of a run. A started transition goes back
// to Inited; one in Inited or None keeps its status and loses just these records.
void Transition::reset()
{
    m_reason = ReasonNone;
    m_requestingUser = 0;
    m_deadlineMs = 0;
    m_flags = 0;
    std::fill(std::begin(m_syncStates), std::end(m_syncStates), SyncNotBegun);
    // Clearing m_present is enough, because readers test it before m_status.
    for (ReadyEntry& entry : m_ready)
        entry.m_present = 0;
    m_readyCount = 0;
    stopTimers();
    if (m_status >= StatusRequested) {
        State* target = getTargetState();
        // A target still marked as requested would otherwise stay so after the run is given up; a
        // target in another status is left alone.
        if (target != nullptr && target->getStatus() == State::StatusRequested)
            target->setStatus(State::StatusInited);
        applyPresets();
        setStatus(StatusInited);
    }
}

void Transition::uninit()
{
    if (m_status <= StatusNone)
        return;
    // reset comes first because it may set the status to Inited, which the lines below then lower
    // to None. They can bypass setStatus, as the timers are already stopped.
    reset();
    m_status = StatusNone;
    m_nextStatus = StatusInited;
    m_phase = PhaseEntered;
}

int32_t Transition::memberState(int32_t user) const
{
    if (user < 0 || user >= Group::kMaxMembers)
        return Member::StateFree;
    return m_owner->getGroup()->getSlot(user).m_state;
}

// -1 stands for the local users together and passes without a lookup. Other values must lie below
// both the member count and kMaxMembers, since the slot is read next.
bool Transition::isValidLocalUser(int32_t user) const
{
    if (user == -1)
        return true;
    const Group* group = m_owner->getGroup();
    if (user < 0 || static_cast<uint32_t>(user) >= group->getMemberCount() || user >= Group::kMaxMembers)
        return false;
    const Member& member = m_owner->getGroup()->getSlot(user);
    return member.m_state >= Member::StateAdded && !member.isRemote();
}

// Records the request without changing the status; poll acts on it once the transition is in
// Inited. While FlagRequested is set, a further request is refused. Under ControlHost the user
// must be the host or, where this peer is the host, a valid local user, so -1 passes there.
bool Transition::request(int32_t user)
{
    if ((m_flags & FlagRequested) != 0) {
        KZ_LOG_WARNING("Transition started by user %d when already requested by %d\n", user, m_requestingUser);
        return false;
    }
    const Group* group = m_owner->getGroup();
    const int32_t control = m_rules[StatusActivated].m_control;
    if (control != S::ControlHost || user == group->getHostIndex() || (isValidLocalUser(user) && group->isHost())) {
        m_flags |= FlagRequested;
        m_requestingUser = user;
        return true;
    }
    KZ_LOG_WARNING("[%s]: Transition start by user %d disallowed (control=%s)!\n", m_name, user,
                   controlName(m_rules[m_nextStatus].m_control));
    return false;
}

void Transition::setRequested()
{
    setStatus(StatusRequested);
    const int32_t control = m_rules[StatusActivated].m_control;
    // The group is told only when the requester is local, so a request made by a remote user is
    // not sent round again.
    if ((control == S::ControlAnyUser || control == S::ControlHost) && isValidLocalUser(m_requestingUser))
        m_owner->sendTransitionRequest(getTargetIndex(), StateMachine::groupTarget());
    beginSync(StatusActivated);
}

void Transition::beginSync(int32_t status)
{
    // A peer's result can arrive before this step begins. Changing only SyncNotBegun lets an early
    // SyncDone survive, and pollSync then advances on it at once.
    if (m_syncStates[status] == SyncNotBegun)
        m_syncStates[status] = SyncWaiting;
    m_flags &= ~kStepFlags;
    stopTimers();
    m_phase = PhaseSync;
    // Must follow stopTimers, because startTimeout does not start afresh while a timeout is
    // running.
    if (option(S::OptionAutoTimeout) != 0 || m_rules[m_nextStatus].m_control == S::ControlTimeout)
        startTimeout(m_timeout);
}

// Repeats until nothing moves, so one call can cross several statuses when no rule makes it wait;
// returns whether anything moved. The loop reads members again after setExecuted has called the
// owner, so the owner must not destroy the transition inside that call.
bool Transition::poll(uint32_t now)
{
    bool any = false;
    for (;;) {
        bool progress = false;
        if (m_phase == PhaseEntered) {
            if (m_status == StatusInited) {
                pollLazyStart();
                if ((m_flags & FlagRequested) != 0) {
                    setRequested();
                    progress = true;
                }
            } else if (m_status == StatusRequested) {
                beginSync(StatusActivated);
                progress = true;
            } else if (m_status == StatusActivated) {
                beginSync(StatusExecuted);
                progress = true;
            }
        } else if (m_phase == PhaseSync) {
            progress = pollSync(now);
        } else if (m_phase == PhaseDelay) {
            // The signed difference survives a wrap of the millisecond clock: with the deadline at
            // 5 and now at 0xFFFFFFFE it is 7, so not yet due. At the deadline itself it is 0,
            // still not due; one millisecond later it is.
            if ((m_flags & FlagTimeoutRunning) != 0 && static_cast<int32_t>(m_deadlineMs - now) < 0) {
                if (m_nextStatus == StatusActivated)
                    setActivated();
                else if (m_nextStatus == StatusExecuted)
                    setExecuted();
                progress = true;
            }
        }
        if (!progress)
            return any;
        any = true;
    }
}

// Starts the transition without a request once all members are ready. Readiness is compared with
// >=, so a member known to be ready for Activated also counts for Requested.
void Transition::pollLazyStart()
{
    if (m_rules[StatusActivated].m_control == S::ControlAnyUser && isEveryMemberReady(StatusRequested)) {
        KZ_LOG_INFO("Activating transition through lazy activation!\n");
        m_requestingUser = kLazyUser;
        m_flags |= FlagRequested;
    }
}

bool Transition::pollSync(uint32_t now)
{
    // Held in a local because advance changes m_nextStatus. SyncScheduled ends the loop without
    // advancing; the timer later turns it into SyncDone and a following poll moves on.
    const int32_t n = m_nextStatus;
    while (m_syncStates[n] == SyncWaiting)
        if (!update(now))
            break;
    const bool synced = m_syncStates[n] == SyncDone;
    if (synced)
        advance(n);
    return synced;
}

bool Transition::raise(uint8_t type, int32_t value)
{
    TransitionEvent event(type, this, value);
    return m_owner->raiseEvent(event, this);
}

bool Transition::update(uint32_t now)
{
    const int32_t n = m_nextStatus;
    if ((m_flags & FlagForced) != 0) {
        setSynced(n);
        return true;
    }
    updateCondition(now);
    const Rule& rule = m_rules[n];
    const Group* group = m_owner->getGroup();
    const bool executing = n == StatusExecuted;
    switch (rule.m_sync) {
    case S::SyncSynchronized: {
        // The flag keeps the event from being raised again on later polls. Its value tells who
        // became ready: 1 the local users (raised in setUserReady), 2 the remote members, 3 the
        // host.
        if ((m_flags & FlagRemoteReadyRaised) == 0 && isEveryRemoteMemberReady(n)) {
            if (executing)
                raise(transition_message::EventTypeTransitionReady, 2);
            m_flags |= FlagRemoteReadyRaised;
        }
        if ((m_flags & FlagHostReadyRaised) == 0 && !group->isHost() && isHostReady(n)) {
            if (executing)
                raise(transition_message::EventTypeTransitionReady, 3);
            m_flags |= FlagHostReadyRaised;
        }
        // A failed or cancelled step waits for no condition: the failure readied the local users.
        const bool conditionMet = (m_flags & (1u << rule.m_conditionBit)) != 0 || isEnding();
        // Under ControlLocalUser each peer reaches the result itself from the readiness messages,
        // so no sync message is sent.
        if (rule.m_control == S::ControlLocalUser) {
            if (conditionMet && isEveryMemberReady(n))
                setSynced(n);
        } else if (rule.m_control == S::ControlAnyUser || rule.m_control == S::ControlHost) {
            // The deciding side announces the result through sendSyncOk; the other peers stay in
            // SyncWaiting until setSyncedByPeer. If the requester was removed, the remaining peers
            // may decide, or the step would wait for someone who has gone. A lazy start has no
            // requester, so each peer decides for itself.
            const bool decides = rule.m_control == S::ControlHost
                                     ? group->isHost()
                                     : (isValidLocalUser(m_requestingUser) || m_requestingUser == kLazyUser ||
                                        memberState(m_requestingUser) == Member::StateRemoved);
            if (decides && isEveryMemberReady(n)) {
                setSynced(n);
                sendSyncOk();
            }
        } else {
            setSynced(n);
        }
        break;
    }
    case S::SyncTimeSynchronized:
        // The host alone picks the moment and applies to itself the delay it sends out. The state
        // becomes SyncScheduled, so update still returns false in this pass.
        if (group->isHost() && isEveryMemberReady(n)) {
            const uint32_t delay = sendSyncOkDelayed();
            setSyncedDelayed(n, static_cast<int32_t>(delay));
        }
        break;
    case S::SyncNone:
    case S::SyncUnsynchronized:
        if (checkControl(now))
            setSynced(n);
        break;
    default:
        break;
    }
    return m_syncStates[n] == SyncDone;
}

// Settles an unsynchronised step from what this peer already knows. ControlAnyUser looks at the
// requester alone and ControlHost at the host alone; the other members' readiness does not matter.
bool Transition::checkControl(uint32_t now)
{
    const int32_t n = m_nextStatus;
    const Rule& rule = m_rules[n];
    switch (rule.m_control) {
    case S::ControlNone:
        return true;
    case S::ControlLocalUser:
        return ((m_flags & (1u << rule.m_conditionBit)) != 0 || isEnding()) && isEveryLocalUserReady(n);
    case S::ControlAnyUser:
        return isRequesterReadyForAnyUserControl(n);
    case S::ControlHost:
        return isHostReady(n);
    case S::ControlTimeout:
        return checkTimeout(now);
    default:
        return false;
    }
}

// A removed requester counts as ready, so its departure does not block the step.
bool Transition::isRequesterReadyForAnyUserControl(int32_t status) const
{
    return (m_flags & FlagRequested) != 0 &&
           (m_requestingUser == kLazyUser || isUserReady(m_requestingUser, status) ||
            memberState(m_requestingUser) == Member::StateRemoved);
}

// The first reason stays: if the conditions were met and the timeout follows, m_reason remains
// ReasonConditions.
void Transition::markCondition(int32_t status, int32_t reason)
{
    const uint32_t bit = 1u << m_rules[status].m_conditionBit;
    if ((m_flags & bit) == 0) {
        m_flags |= bit;
        m_reason = reason;
    }
}

void Transition::updateCondition(uint32_t now)
{
    const int32_t n = m_nextStatus;
    if ((m_flags & FlagForced) != 0)
        fulfilCondition(n, -1, ReasonForced);
    switch (m_rules[n].m_conditionType) {
    case S::ConditionTypeNone:
        fulfilCondition(n, -1, ReasonNone);
        break;
    case S::ConditionTypeUser: {
        // An empty condition list does not count as satisfied; such a step waits for
        // setReadyToActivate, setReady or the timeout.
        bool satisfied = !m_conditions.isEmpty();
        for (int i = 0; satisfied && i < m_conditions.getCount(); ++i)
            satisfied = m_conditions.at(i)->isSatisfied();
        if (satisfied)
            fulfilCondition(n, -1, ReasonConditions);
        if (checkTimeout(now))
            fulfilCondition(n, -1, ReasonTimeout);
        break;
    }
    case S::ConditionTypeTimeout:
        if (checkTimeout(now))
            fulfilCondition(n, -1, ReasonTimeout);
        break;
    default:
        break;
    }
}

// Safe to repeat on each poll, because the condition bit and the readiness change only the first
// time. A user of -1 readies all local users.
void Transition::fulfilCondition(int32_t status, int32_t user, int32_t reason)
{
    if (status <= StatusNone || status >= StatusCount)
        return;
    markCondition(status, reason);
    setUserReady(user, status);
}

void Transition::setReadyToActivate(int32_t user)
{
    fulfilCondition(StatusActivated, user, ReasonUser);
}

void Transition::setReady(int32_t user)
{
    fulfilCondition(StatusExecuted, user, ReasonUser);
}

void Transition::setUserReady(int32_t user, int32_t status)
{
    if (user == -1) {
        const RingQueue<Member*>& local = m_owner->getGroup()->getLocalList();
        for (int i = 0; i < local.getCount(); ++i)
            setUserReady(local.at(i)->m_index, status);
        return;
    }
    // setReadyForStatus returns true only when the entry rises, so repeated calls send nothing.
    // With two local users, the first leaves the second test false and the second triggers the
    // event and the message.
    if (setReadyForStatus(user, status) && isEveryLocalUserReady(status)) {
        if (status == StatusExecuted)
            raise(transition_message::EventTypeTransitionReady, 1);
        notifyReady(status);
    }
}

// Readiness only rises within a run: a user ready for Executed (4) who is marked for Activated (3)
// keeps 4, and the call returns false. Returns true when the entry changed.
bool Transition::setReadyForStatus(int32_t user, int32_t status)
{
    if (user < 0 || user >= StateMachine::kMaxStates) {
        KZ_LOG_WARNING("[%s]: No ready entry for user %d\n", m_name, user);
        return false;
    }
    const size_t index = static_cast<size_t>(user);
    if (index < m_ready.size() && m_ready[index].m_present != 0 && m_ready[index].m_status >= status)
        return false;
    KZ_LOG_INFO("[%s]: Setting player %d ready for status '%s'\n", m_name, user, statusName(status));
    if (index >= m_ready.size())
        m_ready.resize(index + 1);
    if (m_ready[index].m_present == 0)
        ++m_readyCount;
    m_ready[index].m_present = 1;
    m_ready[index].m_status = status;
    // A failing or cancelled step also marks its users ready, but merely to let the step end, so
    // no user event is raised for it.
    if (!isEnding() && status == StatusExecuted)
        raise(transition_message::EventTypeUserReady, user);
    return true;
}

int32_t Transition::getReadyStatus(int32_t user) const
{
    if (user < 0 || static_cast<size_t>(user) >= m_ready.size() || m_ready[static_cast<size_t>(user)].m_present == 0)
        return StatusNone;
    return m_ready[static_cast<size_t>(user)].m_status;
}

bool Transition::isUserReady(int32_t user, int32_t status) const
{
    // Here -1 means the single member at the local index, whereas in setUserReady it means all
    // local users.
    if (user == -1)
        user = m_owner->getGroup()->getLocalIndex();
    if (user < 0 || static_cast<size_t>(user) >= m_ready.size())
        return false;
    const ReadyEntry& entry = m_ready[static_cast<size_t>(user)];
    return entry.m_present != 0 && entry.m_status >= status;
}

namespace {

// Connected members of the list that are ready, and the list's size.
template <typename Ready>
void countReady(const RingQueue<Member*>& list, Ready ready, int& readyCount, int& size)
{
    for (int i = 0; i < list.getCount(); ++i)
        if (isConnected(list.at(i)) && ready(list.at(i)->m_index))
            ++readyCount;
    // The size includes members who are listed but not connected, so such a member holds the step
    // back until it leaves the list: with three listed and one removed, at most 2 of 3 are ready.
    // An empty list gives 0 of 0, which counts as ready.
    size += list.getCount();
}

} // namespace

bool Transition::isEveryLocalUserReady(int32_t status) const
{
    int ready = 0, size = 0;
    countReady(m_owner->getGroup()->getLocalList(), [&](int32_t i) { return isUserReady(i, status); }, ready, size);
    return ready == size;
}

bool Transition::isEveryRemoteMemberReady(int32_t status) const
{
    int ready = 0, size = 0;
    countReady(m_owner->getGroup()->getRemoteList(), [&](int32_t i) { return isUserReady(i, status); }, ready, size);
    return ready == size;
}

bool Transition::isEveryMemberReady(int32_t status) const
{
    int ready = 0, size = 0;
    const Group* group = m_owner->getGroup();
    auto isReady = [&](int32_t i) { return isUserReady(i, status); };
    countReady(group->getLocalList(), isReady, ready, size);
    countReady(group->getRemoteList(), isReady, ready, size);
    return ready == size;
}

// With no known host, the local index stands in for it. A host without local members has nobody
// who could report ready, so it counts as ready.
bool Transition::isHostReady(int32_t status) const
{
    const Group* group = m_owner->getGroup();
    const int32_t host = group->getHostIndex() >= 0 ? group->getHostIndex() : group->getLocalIndex();
    return isUserReady(host, status) || (group->isHost() && group->getLocalList().isEmpty());
}

// Tells the peers whose decision depends on this readiness. Where the host decides, the others
// report to it alone and the host reports to the group; under ControlAnyUser the whole group hears
// it, since the requester may be on any peer. Unsynchronised steps under local control send
// nothing.
void Transition::notifyReady(int32_t status)
{
    const Rule& rule = m_rules[status];
    const bool host = m_owner->getGroup()->isHost();
    const StateMachine::Target toHostOrGroup = host ? StateMachine::groupTarget() : StateMachine::hostTarget();
    bool send = false;
    StateMachine::Target target = StateMachine::groupTarget();
    switch (rule.m_sync) {
    case S::SyncNone:
    case S::SyncUnsynchronized:
        send = rule.m_control == S::ControlAnyUser || (rule.m_control == S::ControlHost && host);
        break;
    case S::SyncSynchronized:
        send = rule.m_control == S::ControlLocalUser || rule.m_control == S::ControlAnyUser ||
               rule.m_control == S::ControlHost;
        if (rule.m_control == S::ControlHost)
            target = toHostOrGroup;
        break;
    case S::SyncTimeSynchronized:
        send = true;
        target = toHostOrGroup;
        break;
    default:
        break;
    }
    if (send)
        m_owner->sendTransitionReady(getTargetIndex(), status, target, 0);
}

// Records the result without changing the status; moving on is left to pollSync or
// setSyncedByPeer.
void Transition::setSynced(int32_t status)
{
    KZ_LOG_INFO("[%s]: Setting synced for status '%s'!\n", m_name, statusName(status));
    m_syncStates[status] = SyncDone;
    if (status == StatusExecuted)
        raise(transition_message::EventTypeTransitionSynced);
}

void Transition::setSyncedDelayed(int32_t status, int32_t delay)
{
    KZ_LOG_INFO("[%s]: Delaying sync by %dms\n", m_name, delay);
    // SyncScheduled keeps pollSync from calling update again, which would otherwise send another
    // delayed sync on each poll.
    m_syncStates[status] = SyncScheduled;
    setType(TypeOneShot);
    setPeriod(static_cast<uint32_t>(std::max(delay, 0)));
    if (!isPending())
        m_deadlineMs = m_owner->getTimerManager()->startOneShotTimer(this);
    else
        m_deadlineMs = kDeadlineUnknown;
    KZ_LOG_INFO("\ttimeout at %u\n", m_deadlineMs);
}

void Transition::setSyncedByPeer(int32_t status)
{
    KZ_LOG_INFO("fROM MESSAGE set synchronized %d", status);
    setSynced(status);
    // The status reported may lie ahead of this peer. If Executed is reported while Activated is
    // still awaited, the result is only stored, and beginSync later leaves it in place.
    if (m_syncStates[m_nextStatus] == SyncDone)
        advance(m_nextStatus);
}

// Marks the scheduled step as synced but does not advance it. Restarting the owner's timer with
// period 0 brings its next run forward, so that the step need not wait for the normal interval.
void Transition::onTimer(uint32_t /*now*/)
{
    setSynced(m_nextStatus);
    if (m_owner->isPending()) {
        m_owner->setPeriod(0);
        m_owner->getTimerManager()->restartTimer(m_owner);
    }
}

void Transition::sendSyncOk()
{
    KZ_LOG_INFO("[%s]: Requesting sync with no delay\n", m_name);
    m_owner->sendTransitionSynced(this, m_nextStatus, 0);
}

// Takes the largest of the configured delay and each remote link's maximum round trip plus 100 ms,
// so that the message can arrive before the step is due. With 200 configured and round trips of 80
// and 250, the candidates are 180 and 350, and 350 is used.
uint32_t Transition::sendSyncOkDelayed()
{
    int32_t delay = option(S::OptionSyncDelay);
    KZ_LOG_INFO("[%s]: option settings: sync delayed by %ums\n", m_name, static_cast<uint32_t>(delay));
    const RingQueue<Member*>& remote = m_owner->getGroup()->getRemoteList();
    for (int i = 0; i < remote.getCount(); ++i) {
        const network::Connection* connection = remote.at(i)->m_connection;
        network::QoSInfo quality;
        if (connection != nullptr && connection->copyQoSInfo(quality))
            delay = std::max(delay, static_cast<int32_t>(quality.m_maxRoundTrip + 100));
    }
    KZ_LOG_INFO("[%s]: Requesting a sync delayed by %ums\n", m_name, static_cast<uint32_t>(delay));
    m_owner->sendTransitionSynced(this, m_nextStatus, static_cast<uint32_t>(delay));
    return static_cast<uint32_t>(delay);
}

void Transition::advance(int32_t status)
{
    if (m_rules[status].m_delay != 0) {
        // The sync timeout may still be running. Without this stop, startTimeout would set the
        // deadline to the present and the delay would be lost.
        stopTimers();
        startTimeout(static_cast<uint32_t>(m_rules[status].m_delay));
        m_phase = PhaseDelay;
        return;
    }
    if (status == StatusActivated)
        setActivated();
    else if (status == StatusExecuted)
        setExecuted();
}

void Transition::setActivated()
{
    // The direction is settled before the owner is called, because execAction chooses the state's
    // action by it. The current state is compared first, so that it counts as reflexive even if it
    // is on the stack.
    const State* target = getTargetState();
    if (target != nullptr && target == m_owner->getCurrentState())
        m_direction = DirectionReflexive;
    else if (target != nullptr && target->isOnStack())
        m_direction = DirectionBackward;
    else
        m_direction = DirectionForward;
    setStatus(StatusActivated);
    KZ_LOG_INFO("[%s]: Transition activated with '%s'\n", m_name, directionName(m_direction));
    // A step that failed or was cancelled before it activated runs no action: it only goes on to
    // end with the others.
    if (!isEnding())
        m_owner->onTransitionActivated(this);
    beginSync(StatusExecuted);
}

// Hands the run back to the owner, with cancellation taking precedence when both flags are set.
// poll has no step for Executed, so the transition rests here until it is reset.
void Transition::setExecuted()
{
    setStatus(StatusExecuted);
    if ((m_flags & FlagCancelled) != 0) {
        KZ_LOG_INFO("[%s]: Transition cancelled!\n", m_name);
        m_owner->cancelTransitionRequest(this);
    } else if ((m_flags & FlagFailed) != 0) {
        KZ_LOG_INFO("[%s]: Transition failed!\n", m_name);
        m_owner->failTransitionRequest(this);
    } else {
        KZ_LOG_INFO("[%s]: Transition executed!\n", m_name);
        m_owner->endTransitionRequest(this);
    }
}

// Returns -1 when there is no target or no action for the direction, otherwise 1 or 0 for the
// action's own result.
int Transition::execAction(TransitionRequest* request)
{
    const State* target = getTargetState();
    State::Action* action = target != nullptr ? target->getAction(m_direction) : nullptr;
    if (action == nullptr)
        return -1;
    return action->invoke(request) ? 1 : 0;
}

// Zero means no timeout: the running flag stays clear, so checkTimeout does not report expiry.
// Calling this during a running timeout pulls the deadline to the present, which is why beginSync
// and advance call stopTimers first.
void Transition::startTimeout(uint32_t ms)
{
    if ((m_flags & FlagTimeoutRunning) != 0 || ms == 0) {
        m_deadlineMs = now();
        return;
    }
    KZ_LOG_INFO("[%s]: Starting timeout of %ums\n", m_name, ms);
    m_deadlineMs = now() + ms;
    m_flags |= FlagTimeoutRunning | FlagTimeoutStarted;
}

// Once FlagTimedOut is set, the answer stays true while the flag remains. It is set only if raise
// returns true; otherwise the event is raised again at the next check.
bool Transition::checkTimeout(uint32_t now)
{
    if ((m_flags & FlagTimedOut) != 0 || (m_flags & FlagTimeoutRunning) == 0 ||
        static_cast<int32_t>(m_deadlineMs - now) >= 0)
        return (m_flags & FlagTimedOut) != 0;
    KZ_LOG_INFO("[%s]: Transition timeouted!\n", m_name);
    if (raise(transition_message::EventTypeTransitionTimeouted))
        m_flags |= FlagTimedOut;
    return (m_flags & FlagTimedOut) != 0;
}

// Keeps the remainder in m_timeout for resumeTimeout: a deadline of 5000 paused at 3200 leaves
// 1800. This relies on a timeout being under way.
void Transition::pauseTimeout()
{
    m_timeout = m_deadlineMs - now();
    if (isPending())
        m_owner->getTimerManager()->stopTimer(this);
    m_flags &= ~FlagTimeoutRunning;
}

void Transition::resumeTimeout()
{
    startTimeout(m_timeout);
}

// Lets a running step finish through the normal sync instead of stopping it: the local users
// become ready for Executed, which also satisfies a pending Activated. The flag is set first so
// that isEnding already holds while they are marked. The named user is marked through
// setReadyForStatus, which sends no message.
void Transition::setFailed(int32_t user)
{
    if (m_status != StatusRequested && m_status != StatusActivated) {
        KZ_LOG_WARNING("[%s]: Tried to fail transition for user %u when transition not active\n", m_name,
                       static_cast<uint32_t>(user));
        giveUpUnstarted(user, FlagFailed);
        return;
    }
    KZ_LOG_INFO("[%s]: Setting transition failed for user %d\n", m_name, user);
    if ((m_flags & FlagFailed) == 0) {
        m_flags |= FlagFailed;
        setUserReady(-1, StatusExecuted);
    }
    if (user >= 0)
        setReadyForStatus(user, StatusExecuted);
}

void Transition::setCancelled(int32_t user)
{
    KZ_LOG_INFO("[%s]: Setting transition cancelled for user %d\n", m_name, user);
    if (m_status != StatusRequested && m_status != StatusActivated) {
        giveUpUnstarted(user, FlagCancelled);
        return;
    }
    if ((m_flags & FlagCancelled) == 0) {
        m_flags |= FlagCancelled;
        setUserReady(-1, StatusExecuted);
    }
    if (user >= 0)
        setReadyForStatus(user, StatusExecuted);
}

// Tells the group and then fails locally. The flag check prevents a second message for the same
// run, and setFailed alone sends no failure message, so a peer applying it does not echo the
// failure.
void Transition::fail(int32_t user)
{
    if ((m_flags & FlagFailed) != 0)
        return;
    m_owner->sendTransitionFailed(getTargetIndex(), StateMachine::groupTarget());
    setFailed(user);
}

void Transition::giveUpUnstarted(int32_t user, uint32_t flag)
{
    if (m_status != StatusInited)
        return;
    // The peers that did start a synchronised step end it once every member is ready for its
    // execution. A peer that gave it up is, by its own message; this peer tells them that its
    // users are too. Unsynchronised steps wait for no one: nothing is told that could outlive them.
    const auto synchronised = [](int32_t sync) {
        return sync == S::SyncSynchronized || sync == S::SyncTimeSynchronized;
    };
    // A user of -1 names no member, so nothing is sent and only the reset below applies. The flag
    // set here is temporary: it suppresses the user events and is cleared by that reset.
    if (user >= 0 && (synchronised(m_rules[StatusActivated].m_sync) || synchronised(m_rules[StatusExecuted].m_sync))) {
        m_flags |= flag;
        setUserReady(-1, StatusExecuted);
    }
    // Nothing of the step may outlive it here: neither the readiness the others told of nor the
    // mark of its end. Kept, they would let this peer take the step alone later, or end its next
    // request of it at once.
    reset();
}

void Transition::cancel(int32_t user)
{
    KZ_LOG_INFO("[%s]: Cancelling transition for local user %d\n", m_name, user);
    m_owner->sendTransitionCancelled(getTargetIndex(), StateMachine::groupTarget());
    setCancelled(user);
}

// Repeats this peer's share of the state to one member: the request, if a local user made it, then
// the local readiness, or Inited when there is none. Requests by remote users are left out.
void Transition::resync(int32_t user)
{
    KZ_LOG_INFO("[%s]: Resyncing with user %u with status '%s'\n", m_name, static_cast<uint32_t>(user),
                statusName(m_status));
    const StateMachine::Target target = StateMachine::memberTarget(user);
    const int32_t control = m_rules[StatusActivated].m_control;
    if ((m_flags & FlagRequested) != 0 && (control == S::ControlAnyUser || control == S::ControlHost) &&
        isValidLocalUser(m_requestingUser))
        m_owner->sendTransitionRequest(getTargetIndex(), target);
    const int32_t local = m_owner->getGroup()->getLocalIndex();
    const int32_t status = getReadyStatus(local) != StatusNone ? getReadyStatus(local) : StatusInited;
    uint32_t remaining = 0;
    // Only the host reports the remaining time; other peers send 0. A running timeout gives
    // deadline minus now, and a paused one gives the remainder that pauseTimeout stored.
    if (m_owner->getGroup()->isHost()) {
        if ((m_flags & FlagTimeoutRunning) != 0) {
            remaining = m_deadlineMs - now();
            KZ_LOG_INFO("TIMEOUT SET -- SENDING REMAINING TIMEOUT %u\n", remaining);
        } else if ((m_flags & FlagTimeoutStarted) != 0) {
            remaining = m_timeout;
            KZ_LOG_INFO("TIMEOUT STARTED ONCE -- SENDING REMAINING TIMEOUT %u\n", remaining);
        }
    }
    m_owner->sendTransitionReady(getTargetIndex(), status, target, remaining);
}

void Transition::resyncAll()
{
    const RingQueue<Member*>& remote = m_owner->getGroup()->getRemoteList();
    for (int i = 0; i < remote.getCount(); ++i)
        resync(remote.at(i)->m_index);
}

} // namespace kz
