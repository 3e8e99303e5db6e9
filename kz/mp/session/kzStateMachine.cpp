/*
 * Drives a state machine shared by the members of a messaging group. A local call or a peer's
 * message becomes a Description; requestTransition or execTransition marks the target state
 * requested and hands a TransitionRequest to the request processor it derives from. When a request
 * finishes, applyTransition moves the current state and the stack, tells the listeners and
 * announces the new state to the group. State 0 is special: while it is requested, other requests
 * wait in m_pending, and arriving there runs them. createStates comes before start, which builds
 * the transitions and enters state 0.
 */
#include "kz/mp/session/kzStateMachine.h"

#include "kz/base/kzLogSink.h"
#include "kz/network/kzMessageDispatcher.h"
#include "kz/network/kzMessageHandlerAdapter.h"
#include "kz/system/kzSystem.h"
#include "kz/system/kzTimerManager.h"

#include <algorithm>

namespace kz {

namespace {

using S = TransitionSettings;

// The caller's timers win over the system's. With neither, the result is null and now() falls back
// to the engine clock.
system::TimerManager* orSystemTimers(system::TimerManager* timers)
{
    if (timers != nullptr)
        return timers;
    system::System* system = system::System::getInstance();
    return system != nullptr ? &system->getTimerManager() : nullptr;
}

} // namespace

StateMachine::StateMachine(network::MessagingGroup* group, system::TimerManager* timers)
    : StateMachine(Settings(), group, timers)
{
}

StateMachine::StateMachine(const Settings& settings, network::MessagingGroup* group, system::TimerManager* timers)
    : AsyncRequestProcessor("statemachine", orSystemTimers(timers)), m_group(group), m_settings(settings)
{
}

StateMachine::~StateMachine()
{
    // unregisterMessageHandlers erases the dispatcher it is given, which is what ends this loop.
    // The dispatchers must let go of the handlers first, because the machine owns them.
    while (!m_dispatchers.empty())
        unregisterMessageHandlers(*m_dispatchers.back());
    // Another listener may have taken the group over since start, and that one must stay.
    if (m_group != nullptr && m_group->getListener() == this)
        m_group->setListener(nullptr);
    for (State*& state : m_states) {
        delete state;
        state = nullptr;
    }
    // A state's destructor uninitialises the transitions it owns; the default transitions belong
    // to the machine, so the same is done for them here.
    for (Transition*& transition : m_defaults) {
        if (transition != nullptr)
            transition->uninit();
        delete transition;
        transition = nullptr;
    }
}

uint32_t StateMachine::now() const
{
    return getTimerManager() != nullptr ? getTimerManager()->getTime() : system::TimerManager::readEngineClock();
}

State* StateMachine::getState(int32_t index) const
{
    return index >= 0 && static_cast<size_t>(index) < m_states.size() ? m_states[static_cast<size_t>(index)] : nullptr;
}

const char* StateMachine::stateName(int32_t index) const
{
    const State* state = getState(index);
    return state != nullptr ? state->getName() : "<invalid>";
}

// The table is indexed by target state and has gaps: a state without a default transition, or
// beyond the table's end, gives null.
Transition* StateMachine::getDefaultTransitionTo(int32_t target) const
{
    return target >= 0 && static_cast<size_t>(target) < m_defaults.size() ? m_defaults[static_cast<size_t>(target)]
                                                                          : nullptr;
}

void StateMachine::setMemberState(int32_t member, int32_t state)
{
    if (member < 0 || member >= network::MessagingGroup::kMaxMembers) {
        KZ_LOG_WARNING("No member %d to record state %d\n", member, state);
        return;
    }
    // The table grows to the highest member seen. Recording member 5 first makes six entries, and
    // members 0 to 4 stay absent, for which getMemberState returns -1.
    if (static_cast<size_t>(member) >= m_memberStates.size())
        m_memberStates.resize(static_cast<size_t>(member) + 1);
    m_memberStates[static_cast<size_t>(member)] = {1, state};
}

int32_t StateMachine::getMemberState(int32_t member) const
{
    if (member < 0 || static_cast<size_t>(member) >= m_memberStates.size() ||
        m_memberStates[static_cast<size_t>(member)].m_present == 0)
        return -1;
    return m_memberStates[static_cast<size_t>(member)].m_state;
}

bool StateMachine::isResetPending() const
{
    // A reset is a request for state 0, so that state's Requested mark serves as the pending flag.
    // It ends when the state is entered or its request is given up.
    const State* initial = getState(0);
    return initial != nullptr && initial->getStatus() == State::StatusRequested;
}

bool StateMachine::isMigrating() const
{
    return m_group->isHostMigrationPending();
}

bool StateMachine::createStates(int count)
{
    if (count < 0 || count > kMaxStates) {
        KZ_LOG_ERROR("Cannot create %d states: a machine has at most %d\n", count, kMaxStates);
        return false;
    }
    // Counting starts at the states that exist, so with 3 present a count of 5 adds indices 3 and
    // 4, and a smaller count adds or removes nothing.
    for (int i = static_cast<int>(m_states.size()); i < count; ++i)
        m_states.push_back(new State(i, this, m_settings.m_states.at(i)));
    return true;
}

void StateMachine::initStateSettings()
{
    for (State* state : m_states)
        state->setSettings(m_settings.m_states.at(state->getIndex()));
}

bool StateMachine::start()
{
    m_group->setListener(this);
    // The states must have their settings before init, which builds their transitions from them.
    initStateSettings();
    for (State* state : m_states)
        state->init();
    // These transitions belong to the machine instead of a state and serve as the way to their
    // target from anywhere. The target becomes an index into m_defaults, so one outside the valid
    // range is dropped first.
    for (int i = 0; i < m_settings.m_transitions.getCount(); ++i) {
        auto* transition = new Transition(m_settings.m_transitions[i], this);
        const int32_t target = transition->getTargetIndex();
        if (target < 0 || target >= kMaxStates) {
            KZ_LOG_WARNING("Default transition to invalid state %d ignored\n", target);
            delete transition;
            continue;
        }
        transition->init();
        if (static_cast<size_t>(target) >= m_defaults.size())
            m_defaults.resize(static_cast<size_t>(target) + 1, nullptr);
        delete m_defaults[static_cast<size_t>(target)];
        m_defaults[static_cast<size_t>(target)] = transition;
    }
    if (State* initial = getState(0)) {
        // State 0 must be on the stack and current before it is entered, because enter may request
        // automatic transitions, and these are looked up from m_current.
        pushState(initial);
        m_current = initial;
        initial->enter();
        updateNextState();
    }
    // False when createStates has made no states, as there is then nothing to enter.
    return m_current != nullptr;
}

// --- Path search ---

bool StateMachine::onPath(const Transition* transition) const
{
    // The test is for the transition, not the state it leads to. A search may pass through a state
    // twice but cannot use a transition twice, which is what ends it in a cyclic graph.
    for (int i = 0; i < m_path.getCount(); ++i)
        if (m_path.at(i) == transition)
            return true;
    return false;
}

// Searches depth first and leaves the way found in m_path. With transitions 0 to 1 and 1 to 2, a
// search from 0 for 2 finds no direct step, pushes the first transition, and at state 1 pushes the
// second. The direct step is tried before any detour, but the way found need not be the shortest.
bool StateMachine::searchFrom(State* state, int32_t target, int depth)
{
    if (state == nullptr)
        return false;
    // Already there: true with nothing pushed, so a successful search can leave an empty path.
    if (state->getIndex() == target)
        return true;
    if (Transition* direct = state->findTransitionTo(target)) {
        m_path.push(direct);
        return true;
    }
    for (int i = 0; i < state->getTransitionCount(); ++i) {
        Transition* t = state->getTransition(i);
        if (onPath(t))
            continue;
        m_path.push(t);
        if (searchFrom(t->getTargetState(), target, depth + 1))
            return true;
        // This step led nowhere; it is taken off so that m_path holds just the steps from the
        // start to the state being examined.
        m_path.removeAt(m_path.getCount() - 1);
    }
    return false;
}

// Tries three sources in order: a way from the current state, the default transition into the
// target, and a way from state 0. The last one does not start where the machine is, but still
// tells which transition ends in the target.
bool StateMachine::findPath(int32_t target)
{
    m_path.clear();
    if (searchFrom(m_current, target, 0))
        return true;
    m_path.clear();
    if (Transition* fallback = getDefaultTransitionTo(target)) {
        m_path.push(fallback);
        return true;
    }
    m_path.clear();
    return searchFrom(getState(0), target, 0);
}

// The last step of the path is the one that ends in the target. If the machine is already in the
// target, the path is empty despite the success, hence the second test. The search overwrites
// m_path.
Transition* StateMachine::findTransitionInto(int32_t target)
{
    if (!findPath(target) || m_path.isEmpty())
        return nullptr;
    return m_path.at(m_path.getCount() - 1);
}

// Unlike findTransitionInto this accepts a single step only, from the current state or by default,
// since a request that starts now cannot take a detour.
Transition* StateMachine::findTransitionFor(int32_t target) const
{
    if (m_current != nullptr)
        if (Transition* direct = m_current->findTransitionTo(target))
            return direct;
    return getDefaultTransitionTo(target);
}

// --- Requests ---

TransitionRequest* StateMachine::newRequest(const Description& d)
{
    TransitionRequest* r = allocRequest(static_cast<uint8_t>(d.m_target), d.m_parameter);
    r->m_requestType = d.m_type;
    r->m_mode = d.m_mode;
    r->m_user = d.m_user;
    // Copied from the flag that joinOnMemberReady raises around its call, so that
    // takeOverMemberReadyRequest can later tell such a request from a local one.
    r->m_madeOnMemberReady = m_requestingOnMemberReady;
    return r;
}

bool StateMachine::requestTransition(const Description& d)
{
    KZ_LOG_INFO("Requesting transition to state '%s' (%u) from '%s'\n", stateName(d.m_target),
                static_cast<uint32_t>(d.m_target), m_current != nullptr ? m_current->getName() : "");
    State* target = getState(d.m_target);
    if (target == nullptr) {
        KZ_LOG_ERROR("No state %d to request\n", d.m_target);
        return false;
    }
    if (isResetPending()) {
        if (d.m_target == 0) {
            KZ_LOG_WARNING("Reset requested when one reset is already pending -- not queueing\n");
            return false;
        }
        KZ_LOG_INFO("\tqueueing due to pending reset\n");
        // There is one slot per target, so a later request replaces the earlier one. Two requests
        // for state 3 leave the second description and a pending count of 1.
        const size_t index = static_cast<size_t>(d.m_target);
        if (index >= m_pending.size())
            m_pending.resize(index + 1);
        if (m_pending[index].m_present == 0)
            ++m_pendingCount;
        m_pending[index].m_present = 1;
        m_pending[index].m_description = d;
        return true;
    }
    // This must precede the next check: a joined step has its target marked requested already, and
    // the local request would be refused.
    if (takeOverMemberReadyRequest(d))
        return true;
    // Two cases pass here: a virtual target may be requested again while a request for it is open,
    // and state 0 may be requested while it is current, so that a machine in state 0 can still be
    // reset.
    if ((target->getStatus() == State::StatusRequested && !target->isVirtual()) ||
        (target == m_current && d.m_target != 0)) {
        KZ_LOG_WARNING("\talready requested (current state %u)\n",
                       m_current != nullptr ? static_cast<uint32_t>(m_current->getIndex()) : 0u);
        return false;
    }
    if (d.m_mode != TransitionRequest::ModeNormal && d.m_mode != TransitionRequest::ModeParallel) {
        KZ_LOG_WARNING("\tunknown request mode %d\n", d.m_mode);
        return false;
    }
    // Marked before the request is made, so that calls made while it executes see the target as
    // taken. startRequest removes the mark if there is no transition, and the failure and cancel
    // handlers do so by resetting the state.
    target->setStatus(State::StatusRequested);
    TransitionRequest* r = newRequest(d);
    // A normal request without a direct step from the current state has to wait. In state 1, with
    // transitions 1 to 2 and 2 to 3, a request for 2 is executed and one for 3 is queued. Parallel
    // mode skips the queue.
    if (d.m_mode == TransitionRequest::ModeNormal && (m_current == nullptr || m_current->findTransitionTo(d.m_target) == nullptr))
        return queueRequest(r);
    return execRequest(r);
}

bool StateMachine::startRequest(TransitionRequest* r)
{
    Transition* t = findTransitionFor(r->getKind());
    State* target = getState(r->getKind());
    // The current state may have changed since the request was queued, so the step can be missing
    // by now. The target goes back to Inited, or every later request for it would be refused as
    // already made.
    if (t == nullptr) {
        KZ_LOG_ERROR("Invalid transition to state '%s' -- cancelling request\n", stateName(r->getKind()));
        if (target != nullptr && target->getStatus() == State::StatusRequested)
            target->setStatus(State::StatusInited);
        r->setActive(false);
        r->setState(AsyncRequest::StateCancelled);
        return false;
    }
    r->m_transition = t;
    r->setState(AsyncRequest::StateRunning);
    r->setStartTime(now());
    r->apply(now());
    return true;
}

void StateMachine::onRequestActivated(TransitionRequest* /*request*/)
{
    // The new active request may be the main one, whose target is then the next state.
    updateNextState();
}

void StateMachine::applyTemporary(const Description& d, Transition* transition)
{
    // This request exists for a single apply call. It carries the type and user to the transition
    // and is never queued, so it does not appear among the active requests.
    TransitionRequest temporary(static_cast<uint8_t>(d.m_target), d.m_parameter);
    temporary.m_requestType = d.m_type;
    temporary.m_user = d.m_user;
    temporary.m_transition = transition;
    temporary.apply(now());
}

// Applies the description to the transition of a target that is already requested, and otherwise
// makes an ordinary request of it. The status is tested first because requestTransition would
// refuse a second request.
bool StateMachine::updateTransition(const Description& d)
{
    const State* target = getState(d.m_target);
    if (target == nullptr || target->getStatus() != State::StatusRequested)
        return requestTransition(d);
    Transition* t = findTransitionInto(d.m_target);
    if (t == nullptr) {
        KZ_LOG_ERROR("Could not find a requested transition for state %u\n", static_cast<uint32_t>(d.m_target));
        return false;
    }
    applyTemporary(d, t);
    return true;
}

// The local request for a step this machine already joined on a member's ready is that request: the
// caller's readiness applies to it, and a second local request is refused as usual.
bool StateMachine::takeOverMemberReadyRequest(const Description& d)
{
    TransitionRequest* r = findRequestForState(static_cast<uint8_t>(d.m_target));
    // The transition is set when a request starts; without it there is nothing to which readiness
    // could be applied.
    if (r == nullptr || !r->m_madeOnMemberReady || r->m_transition == nullptr)
        return false;
    KZ_LOG_INFO("\talready joined on a member's ready -- taking the request over\n");
    r->m_madeOnMemberReady = false;
    // The step is requested and its local users ready to activate already: only readiness to
    // execute is left to add.
    if (d.m_type == TransitionRequest::TypeReady || d.m_type == TransitionRequest::TypeRequestReady) {
        Description ready = d;
        ready.m_type = TransitionRequest::TypeReady;
        applyTemporary(ready, r->m_transition);
    }
    return true;
}

// A step that every member takes together and each machine starts by itself (activated by the
// local users, synchronised, each machine stepping on its own): a member ready for it shows that
// the group has begun it. A machine that has not asked for it yet, and whose current state leads
// there directly, asks for it as its local users would, so that they see the step and can ready it.
void StateMachine::joinOnMemberReady(Transition& t)
{
    const State* target = t.getTargetState();
    // A request of its own, even one whose state's mark a settings update has reset, is enough.
    if (target == nullptr || m_current == nullptr || isResetPending() ||
        target->getStatus() == State::StatusRequested ||
        findRequestForState(static_cast<uint8_t>(target->getIndex())) != nullptr ||
        m_current->findTransitionTo(target->getIndex()) != &t)
        return;
    const Transition::Rule& activation = t.getRule(Transition::StatusActivated);
    const Transition::Rule& execution = t.getRule(Transition::StatusExecuted);
    if (activation.m_control != S::ControlLocalUser || execution.m_control != S::ControlLocalUser ||
        execution.m_sync != S::SyncSynchronized)
        return;
    KZ_LOG_INFO("[%s]: A member is ready for the step -- requesting it here\n", t.getName());
    Description d;
    d.m_target = target->getIndex();
    // Raised for this one call, in which newRequest copies it. Left up, it would mark later local
    // requests as joined ones too.
    m_requestingOnMemberReady = true;
    requestTransition(d);
    m_requestingOnMemberReady = false;
}

// The immediate counterpart of requestTransition, used by a state's automatic transitions. During
// a pending reset it refuses instead of storing the request, and for a target already requested it
// applies the description to the existing transition.
bool StateMachine::execTransition(const Description& d)
{
    KZ_LOG_INFO("Executing transition to state '%s'\n", stateName(d.m_target));
    if (isResetPending()) {
        KZ_LOG_WARNING("\nimmediate transition requested when reset pending");
        return false;
    }
    State* target = getState(d.m_target);
    if (target == nullptr)
        return false;
    if (target->getStatus() == State::StatusRequested) {
        Transition* t = findTransitionInto(d.m_target);
        if (t == nullptr)
            return false;
        applyTemporary(d, t);
        return true;
    }
    target->setStatus(State::StatusRequested);
    return execRequest(newRequest(d));
}

bool StateMachine::cancelTransition(int32_t state)
{
    // The range is tested before the cast, because -1 would turn into 255 and name a different
    // request.
    TransitionRequest* r = state >= 0 && state < kMaxStates ? findRequest(static_cast<uint8_t>(state)) : nullptr;
    if (r != nullptr && r->m_transition != nullptr) {
        r->m_transition->cancel(-1);
        return true;
    }
    KZ_LOG_WARNING("Cancelled request '%s' was not found\n", stateName(state));
    return false;
}

bool StateMachine::reset(bool hard)
{
    const int32_t initial = m_settings.m_options.at(Settings::OptionInitState).value;
    const State* state = getState(initial);
    if (state == nullptr) {
        KZ_LOG_ERROR("No initial state %d to reset to\n", initial);
        return false;
    }
    const bool pending = isResetPending();
    bool passes;
    if (state->getStatus() == State::StatusRequested) {
        const TransitionRequest* r = findRequestForState(static_cast<uint8_t>(initial));
        // The parameter tells the two kinds of reset apart: 1 is a hard reset and 0 a soft one, as
        // set below.
        passes = r == nullptr || (hard && r->getParameter() == 0);
    } else {
        passes = hard || !pending;
    }
    if (!passes)
        return false;
    KZ_LOG_INFO("Resetting state machine (%s, requested=%u)\n", hard ? "hard" : "soft", pending ? 1u : 0u);
    // A hard reset drops the open requests first, but not while a reset is pending, whose own
    // request is among them.
    if (hard && !pending)
        clearRequests();
    Description d;
    d.m_target = initial;
    d.m_parameter = hard ? 1 : 0;
    return requestTransition(d);
}

// Requests the states on the way to the target and leaves the target itself to the caller. A path
// through 1 and 2 to 3 gives the targets 1, 2, 3, of which 1 and 2 are requested. The result
// counts the accepted requests; states already active or queued are skipped and not counted.
int StateMachine::requestIntermediateStates(int32_t target)
{
    findPath(target);
    // The targets are copied out because requestTransition can lead to another path search, which
    // would overwrite m_path during the loop.
    std::vector<int32_t> targets;
    for (int i = 0; i < m_path.getCount(); ++i)
        targets.push_back(m_path.at(i)->getTargetIndex());
    KZ_LOG_INFO("Trying to request %u intermediate states\n",
                targets.empty() ? 0u : static_cast<uint32_t>(targets.size() - 1));
    int accepted = 0;
    // Written as i + 1 < size so that an empty path ends the loop at once; size() - 1 would wrap
    // round to a huge number.
    for (size_t i = 0; i + 1 < targets.size(); ++i) {
        const auto kind = static_cast<uint8_t>(targets[i]);
        if (hasActiveRequest(kind) || hasQueuedRequest(kind))
            continue;
        Description d;
        d.m_target = targets[i];
        if (requestTransition(d))
            ++accepted;
    }
    return accepted;
}

// --- Transition outcomes ---

void StateMachine::onTransitionActivated(Transition* t)
{
    const auto kind = static_cast<uint8_t>(t->getTargetIndex());
    if (!hasActiveRequest(kind) && !hasQueuedRequest(kind)) {
        KZ_LOG_ERROR("Transition to state '%s' activated when no requests active!\n", stateName(kind));
        return;
    }
    EventTransitionRequested event;
    raiseEvent(event, t);
    // Looked up after the event, since a listener may have ended or replaced the request. It can
    // be null from here on.
    TransitionRequest* r = findRequestForState(kind);
    const int b = t->execAction(r);
    // The result has three cases: -1 means that no action is attached, 0 that the action failed,
    // and anything else leaves the request to go on. Without an action, a reflexive or backward
    // step is made ready here, while in other directions the readiness has to come from elsewhere.
    if (b == -1) {
        if (t->getDirection() == Transition::DirectionReflexive || t->getDirection() == Transition::DirectionBackward) {
            KZ_LOG_INFO("NOTE: Setting request ready to state %u due to missing action!\n", static_cast<uint32_t>(kind));
            if (r != nullptr)
                r->ready();
        }
    } else if (b == 0 && r != nullptr) {
        r->fail(0);
    }
}

void StateMachine::endTransitionRequest(Transition* t)
{
    endActiveRequest(static_cast<uint8_t>(t->getTargetIndex()));
}

void StateMachine::failTransitionRequest(Transition* t)
{
    if (TransitionRequest* r = findRequest(static_cast<uint8_t>(t->getTargetIndex())))
        r->fail(0);
}

void StateMachine::cancelTransitionRequest(Transition* t)
{
    if (TransitionRequest* r = findRequest(static_cast<uint8_t>(t->getTargetIndex()))) {
        r->setActive(false);
        r->setState(AsyncRequest::StateCancelled);
    }
}

bool StateMachine::execAction(TransitionRequest* r)
{
    // The action is chosen by the target state and the direction of the transition. A missing
    // action counts as success, so it does not fail the request.
    const State* target = getState(r->getKind());
    State::Action* action = target != nullptr && r->m_transition != nullptr
                                ? target->getAction(r->m_transition->getDirection())
                                : nullptr;
    if (action == nullptr) {
        KZ_LOG_INFO("\tno action attached\n");
        return true;
    }
    KZ_LOG_INFO("\texecuting action\n");
    return action->invoke(r);
}

void StateMachine::onRequestFinished(TransitionRequest* r)
{
    const State* target = getState(r->getKind());
    // A real state change makes the other active requests obsolete, as they were made for the
    // state being left. If 2 and 3 are both active and 2 finishes, 3 is cancelled. Virtual targets
    // stay out of this on both sides: they cancel nothing and are not cancelled.
    if (target != nullptr && !target->isVirtual()) {
        for (int i = 0; i < getActiveCount(); ++i) {
            TransitionRequest* other = getActiveRequest(i);
            const State* otherTarget = getState(other->getKind());
            if (other != r && other->isActive() && otherTarget != nullptr && !otherTarget->isVirtual()) {
                other->setActive(false);
                other->setState(AsyncRequest::StateCancelled);
            }
        }
    }
    if (r->m_transition != nullptr)
        applyTransition(r->m_transition);
}

void StateMachine::applyTransition(Transition* t)
{
    State* target = t->getTargetState();
    if (target == nullptr)
        return;
    KZ_LOG_INFO("--- State transition '%s'-->'%s' (%u) ---\n", m_current != nullptr ? m_current->getName() : "",
                target->getName(), static_cast<uint32_t>(target->getIndex()));
    TransitionEvent applied(transition_message::EventTypeTransition);
    // Raised before anything changes, so listeners still find the old current state.
    raiseEvent(applied, t);
    // A virtual target only raises the event and resets its transition: the current state, the
    // stack and the recorded member states stay as they are.
    if (!target->isVirtual()) {
        const int32_t local = m_group->getLocalIndex();
        if (!m_group->getLocalList().isEmpty() && local >= 0) {
            // The machine records its own state directly; the announcement lets the other members
            // record it through their EventTransition handler.
            setMemberState(local, target->getIndex());
            EventTransition announcement(static_cast<uint8_t>(target->getIndex()));
            sendToGroup(announcement, groupTarget());
        }
        if (m_current != nullptr)
            leaveState(m_current);
        // Going back cuts the stack down to the target, and going forward adds to it. Without
        // transient states, a stack of 0, 1, 2 becomes 0, 1 for target 1, where the push does
        // nothing, and 0, 1, 2, 3 for target 3, where the cut does nothing.
        popStatesUntil(target->getIndex());
        pushState(target);
        // Set before enter, whose automatic transitions start from the current state.
        m_current = target;
        if (target->getStatus() != State::StatusEntered)
            target->enter();
        updateNextState();
    }
    t->reset();
    // Arriving in state 0 completes a reset. The recorded member states are forgotten, the default
    // transitions start afresh and the settings are copied into the states again. States still on
    // the stack keep their status and reset just their transitions; the others go back to Inited.
    if (target->getIndex() == 0) {
        m_memberStates.clear();
        for (Transition* fallback : m_defaults)
            if (fallback != nullptr)
                fallback->reset();
        initStateSettings();
        for (State* state : m_states) {
            if (state->isOnStack())
                state->resetTransitions();
            else
                state->reset();
        }
        // Last, because the stored requests need the reset states, and state 0 must no longer be
        // marked requested or they would be stored again.
        execPending();
    }
}

void StateMachine::execPending()
{
    // Taken out before the loop, since a request made here can lead to another reset and store new
    // entries in m_pending. The entries run in order of their target index, not in the order they
    // were requested.
    std::vector<PendingEntry> pending;
    pending.swap(m_pending);
    m_pendingCount = 0;
    KZ_LOG_INFO("Executing pending requests after reset\n");
    for (const PendingEntry& entry : pending)
        if (entry.m_present != 0)
            requestTransition(entry.m_description);
}

void StateMachine::onRequestFailed(TransitionRequest* r)
{
    // Resetting the target removes its Requested mark, so that it can be requested again. Here it
    // happens before the listeners are told; onRequestCancelled tells them first.
    if (State* target = getState(r->getKind()))
        target->reset();
    if (r->m_transition != nullptr) {
        r->m_transition->reset();
        EventTransitionFailed event;
        raiseEvent(event, r->m_transition);
    }
}

void StateMachine::onRequestCancelled(TransitionRequest* r)
{
    if (r->m_transition != nullptr) {
        r->m_transition->reset();
        EventTransitionCancelled event;
        raiseEvent(event, r->m_transition);
    }
    if (State* target = getState(r->getKind()))
        target->reset();
}

// --- State stack ---

void StateMachine::pushState(State* state)
{
    // The flag keeps a state from being on the stack twice, and popStatesUntil relies on it to
    // know whether its target can be found there.
    if (state->isOnStack())
        return;
    if (m_stack.size() == m_stack.capacity())
        m_stack.reserve(m_stack.size() + kStackGrowth);
    state->setOnStack(true);
    m_stack.push_back(state);
}

void StateMachine::dropTop()
{
    if (m_stack.empty())
        return;
    m_stack.back()->setOnStack(false);
    m_stack.pop_back();
}

void StateMachine::leaveState(State* state)
{
    if (state->getStatus() == State::StatusEntered)
        state->leave();
    // A transient state gives up its place on the stack once it is left, except during a host
    // migration, when it is kept.
    if (state->isTransient() && !isMigrating())
        dropTop();
}

void StateMachine::popStatesUntil(int32_t index)
{
    const State* until = getState(index);
    // Without this test, a target that is not on the stack would empty it.
    if (until == nullptr || !until->isOnStack())
        return;
    while (!m_stack.empty() && m_stack.back() != until) {
        State* top = m_stack.back();
        dropTop();
        if (top->getStatus() == State::StatusEntered)
            top->leave();
        if (top->isTransient() && !isMigrating())
            dropTop();
    }
}

void StateMachine::popState(int32_t index)
{
    State* state = getState(index);
    if (state == nullptr || !state->isOnStack())
        return;
    popStatesUntil(index);
    dropTop();
    leaveState(state);
}

void StateMachine::updateNextState()
{
    // The main active request decides first, then the current state's default transition, then the
    // current state itself. With 1 current and a request for 3 active, the next state is 3
    // whatever the default says.
    if (const TransitionRequest* main = getMainActiveRequest()) {
        m_next = getState(main->getKind());
        return;
    }
    if (m_current == nullptr)
        return;
    // Called with false even on the host, so host transitions get no preference here, unlike in
    // State::requestAutomaticTransitions.
    if (const Transition* t = m_current->getDefaultTransition(false)) {
        m_next = t->getTargetState();
        return;
    }
    KZ_LOG_WARNING("Could not determine next state for state '%s' -- defaulting to same\n", m_current->getName());
    m_next = m_current;
}

// --- Events ---

void StateMachine::addEventListener(EventListener* listener)
{
    // A listener added twice would hear each event twice.
    if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void StateMachine::removeEventListener(EventListener* listener)
{
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

bool StateMachine::raiseEvent(TransitionEvent& event, Transition* transition)
{
    event.m_transition = transition;
    // Listeners added while the event is dispatched hear only later events.
    const std::vector<EventListener*> snapshot = m_listeners;
    // The call stands before the && so that every listener hears the event even after one has
    // answered false; a single false makes the whole answer false. A listener removed during the
    // dispatch is still in the snapshot and must stay alive until it ends.
    bool answer = true;
    for (EventListener* listener : snapshot)
        answer = listener->onStateMachineEvent(*this, event) && answer;
    onEvent(event);
    return answer;
}

void StateMachine::onMemberJoined(network::MessagingGroup& /*group*/, Member& member)
{
    TransitionRequest* main = getMainActiveRequest();
    // Nothing has to be resent for a local member, or while no request has reached its transition.
    // Otherwise the newcomer has missed the messages sent so far, and the resync is for that
    // member alone.
    if (main == nullptr || !member.isRemote() || main->m_transition == nullptr)
        return;
    KZ_LOG_INFO("Active transitions pending when member %u joined -- resyncing\n", static_cast<uint32_t>(member.m_index));
    main->m_transition->resync(member.m_index);
}

void StateMachine::getStateInfo(StateInfo& info) const
{
    const TransitionRequest* main = getMainActiveRequest();
    info.m_current = m_current != nullptr ? m_current->getIndex() : 0;
    info.m_hasActiveRequest = main != nullptr;
    // Without an active request, the target equals the current state.
    info.m_target = main != nullptr ? main->getKind() : info.m_current;
    info.m_members.clear();
    for (int i = 0; i < network::MessagingGroup::kMaxMembers; ++i) {
        if (m_group->getSlot(i).m_state <= Member::StateFree)
            continue;
        StateInfo::MemberInfo member;
        member.m_index = i;
        // A member whose state is unknown gives -1, which is reported as state 0.
        member.m_state = std::max(getMemberState(i), 0);
        member.m_readyStatus = main != nullptr && main->m_transition != nullptr ? main->m_transition->getReadyStatus(i) : 0;
        info.m_members.push_back(member);
    }
}

// --- Sending ---

StateMachine::Target StateMachine::memberTarget(int32_t member)
{
    Target target(Target::TypeSubGroup);
    // The target is a mask with one bit per member: member 3 gives 8. An index out of range gives
    // an empty mask, and the test also keeps the shift within the width of the number.
    target.m_id = member >= 0 && member < network::MessagingGroup::kMaxMembers ? 1u << member : 0u;
    return target;
}

template <typename M>
void StateMachine::sendToGroup(M& message, const Target& target)
{
    message.m_target = target;
    m_group->send(message);
}

void StateMachine::sendTransitionReady(int32_t state, int32_t status, const Target& target, uint32_t timeout)
{
    MessageTransitionReady message(static_cast<uint8_t>(status), static_cast<uint8_t>(state), timeout);
    sendToGroup(message, target);
}

void StateMachine::sendTransitionRequest(int32_t state, const Target& target)
{
    MessageTransitionRequest message(static_cast<uint8_t>(state));
    sendToGroup(message, target);
}

void StateMachine::sendTransitionFailed(int32_t state, const Target& target)
{
    MessageTransitionFailed message(static_cast<uint8_t>(state));
    sendToGroup(message, target);
}

void StateMachine::sendTransitionCancelled(int32_t state, const Target& target)
{
    MessageTransitionCancelled message(static_cast<uint8_t>(state));
    sendToGroup(message, target);
}

void StateMachine::sendTransitionSynced(Transition* t, int32_t status, uint32_t delay)
{
    // The moment is sent in the group's time, which each machine reaches by adding its own clock
    // offset. At 1000 with an offset of 200 and a delay of 500, the message carries 1700. A
    // negative offset works too, since unsigned addition wraps.
    const uint32_t time = now() + static_cast<uint32_t>(m_group->getClockOffset()) + delay;
    if (t->getSettings().m_execSync.value == S::SyncTimeSynchronized)
        KZ_LOG_INFO("Setting synchronized transition to occur in %ums, at %u\n", delay, time);
    MessageTransitionSynced message(static_cast<uint8_t>(status), time, static_cast<uint8_t>(t->getTargetIndex()));
    sendToGroup(message, groupTarget());
}

// --- Receiving ---

template <typename M>
void StateMachine::bindHandler(network::MessageDispatcher& dispatcher)
{
    using Adapter = network::MessageHandlerAdapter<M, StateMachine>;
    // The slot is the message type's distance from EventTypeTransition, so handled types must not
    // lie below it. unregisterMessageHandlers turns the slot back into the type the same way.
    const size_t slot = M::kType - transition_message::EventTypeTransition;
    if (m_handlers.size() <= slot)
        m_handlers.resize(slot + 1);
    // A handler is made once and shared by all dispatchers. The cast picks the onMessageReceived
    // overload that takes this message type.
    if (m_handlers[slot] == nullptr)
        m_handlers[slot] = std::make_unique<Adapter>(this, static_cast<typename Adapter::Operation>(&StateMachine::onMessageReceived));
    dispatcher.registerHandler(M::kType, m_handlers[slot].get());
}

void StateMachine::registerMessageHandlers(network::MessageDispatcher& dispatcher)
{
    bindHandler<EventTransition>(dispatcher);
    bindHandler<MessageTransitionFailed>(dispatcher);
    bindHandler<MessageTransitionCancelled>(dispatcher);
    bindHandler<MessageTransitionReady>(dispatcher);
    bindHandler<MessageTransitionSynced>(dispatcher);
    bindHandler<MessageTransitionRequest>(dispatcher);
    if (std::find(m_dispatchers.begin(), m_dispatchers.end(), &dispatcher) == m_dispatchers.end())
        m_dispatchers.push_back(&dispatcher);
}

void StateMachine::unregisterMessageHandlers(network::MessageDispatcher& dispatcher)
{
    const auto known = std::find(m_dispatchers.begin(), m_dispatchers.end(), &dispatcher);
    // A dispatcher that was not registered here, or was unregistered before, is left alone.
    if (known == m_dispatchers.end())
        return;
    for (size_t i = 0; i < m_handlers.size(); ++i)
        dispatcher.unregisterHandler(transition_message::EventTypeTransition + static_cast<uint32_t>(i),
                                     m_handlers[i].get());
    m_dispatchers.erase(known);
}

bool StateMachine::isKnown(const Message& message, int32_t state, int32_t status) const
{
    // State and status come from a peer and are used as indices or cases later, so both are
    // checked before a handler uses them.
    if (getState(state) != nullptr && status >= Transition::StatusNone && status < Transition::StatusCount)
        return true;
    KZ_LOG_WARNING("%s from member %u for unknown state %d, status %d -- dropped\n", message.getTypeName(),
                   static_cast<uint32_t>(message.m_sender), state, status);
    return false;
}

bool StateMachine::onMessageReceived(TMessageStream<EventTransition>& message)
{
    if (isKnown(message, message.m_state))
        setMemberState(message.m_sender, message.m_state);
    return true;
}

bool StateMachine::onMessageReceived(TMessageStream<MessageTransitionFailed>& message)
{
    if (!isKnown(message, message.m_state))
        return true;
    // The message names just the target state, so the transition is found from this machine's own
    // position. A member in another state may mean a different step into the same target.
    Transition* t = findTransitionInto(message.m_state);
    if (t == nullptr)
        KZ_LOG_WARNING("Received a transition failed for non-existing transition to state '%s'\n", stateName(message.m_state));
    else
        t->setFailed(message.m_sender);
    return true;
}

bool StateMachine::onMessageReceived(TMessageStream<MessageTransitionCancelled>& message)
{
    if (!isKnown(message, message.m_state))
        return true;
    Transition* t = findTransitionInto(message.m_state);
    if (t == nullptr)
        KZ_LOG_WARNING("Received a transition cancel for non-existing transition to state '%s'\n", stateName(message.m_state));
    else
        t->setCancelled(message.m_sender);
    return true;
}

// The step a member's ready is for. A member that went on first may be ready for the step out of
// the state this machine is still entering: the ready belongs to that state's step, not to some
// longer way round from the current state.
Transition* StateMachine::findTransitionForReady(int32_t target)
{
    // Say this machine is in 1 and entering 2 when a ready for 3 arrives. State 1 has no step to 3
    // but state 2 has, so the ready goes to that one, where a search from 1 might have found a
    // detour through another state.
    if (m_current != nullptr && m_current->findTransitionTo(target) == nullptr) {
        const TransitionRequest* entering = getMainActiveRequest();
        const State* next = entering != nullptr ? getState(entering->getKind()) : nullptr;
        if (next != nullptr && next != m_current)
            if (Transition* t = next->findTransitionTo(target))
                return t;
    }
    return findTransitionInto(target);
}

bool StateMachine::onMessageReceived(TMessageStream<MessageTransitionReady>& message)
{
    if (!isKnown(message, message.m_state, message.m_status))
        return true;
    Transition* t = findTransitionForReady(message.m_state);
    if (t == nullptr) {
        KZ_LOG_WARNING("Received a transition ready for non-existing transition to state %u\n",
                       static_cast<uint32_t>(message.m_state));
        return true;
    }
    t->setReadyForStatus(message.m_sender, message.m_status);
    // A timeout of 0 leaves the transition's own in place.
    if (message.m_timeout != 0)
        t->setTimeout(message.m_timeout);
    // The join comes after the member's readiness is recorded, so the request made here starts
    // with it. The poll then lets a step completed by this ready go on at once.
    joinOnMemberReady(*t);
    if (getMainActiveRequest() != nullptr)
        poll(now());
    return true;
}

bool StateMachine::onMessageReceived(TMessageStream<MessageTransitionSynced>& message)
{
    if (!isKnown(message, message.m_state, message.m_status))
        return true;
    Transition* t = findTransitionInto(message.m_state);
    if (t == nullptr) {
        KZ_LOG_WARNING("Requested do transition to state '%s' which was not found\n", stateName(message.m_state));
        return true;
    }
    switch (t->getSettings().m_execSync.value) {
    case S::SyncSynchronized:
        t->setSyncedByPeer(message.m_status);
        break;
    case S::SyncTimeSynchronized: {
        // Turns the group's time back into a local delay. A time of 1700 received at 900 with an
        // offset of 310 gives 490 ms. The subtraction wraps and the cast restores the sign, so at
        // 1600 with an offset of 200 the delay is -100: the moment has passed.
        const int32_t delay = static_cast<int32_t>(message.m_time - now() - static_cast<uint32_t>(m_group->getClockOffset()));
        KZ_LOG_INFO("Transition set to occur in %dms, at %ums\n", delay, message.m_time);
        t->setSyncedDelayed(message.m_status, delay);
        break;
    }
    default:
        KZ_LOG_WARNING("Synchronization requested for non-synchronized transition '%s'\n", stateName(message.m_state));
        break;
    }
    return true;
}

bool StateMachine::onMessageReceived(TMessageStream<MessageTransitionRequest>& message)
{
    if (!isKnown(message, message.m_state))
        return true;
    KZ_LOG_INFO("Remote end %u requested transition to state %u\n", static_cast<uint32_t>(message.m_sender),
                static_cast<uint32_t>(message.m_state));
    Description d;
    d.m_target = message.m_state;
    d.m_user = message.m_sender;
    d.m_type = TransitionRequest::TypeRequest;
    d.m_mode = TransitionRequest::ModeNormal;
    d.m_parameter = 0;
    // A target with a default transition can be reached from any state, so the request runs in
    // parallel mode and is not queued for lack of a direct step.
    if (getDefaultTransitionTo(message.m_state) != nullptr) {
        KZ_LOG_INFO("\tfound under default transitions -- executing parallel\n");
        d.m_mode = TransitionRequest::ModeParallel;
    }
    // The target may be requested here already; the member's request then goes to the existing
    // transition instead of being refused as a duplicate.
    updateTransition(d);
    return true;
}

} // namespace kz
