/*
 * Runs one state's life cycle and owns its outgoing transitions and actions. init builds the
 * transitions from the settings, enter asks the owning machine for the automatic ones and then
 * tells the listener, and leave resets them. The status decides which of these calls has an
 * effect, so repeated calls of init, enter or leave do nothing.
 */
#include "kz/mp/session/kzState.h"

#include "kz/base/kzLogSink.h"
#include "kz/mp/session/kzStateMachine.h"
#include "kz/mp/session/kzTransition.h"

namespace kz {

State::State(int32_t index, StateMachine* owner, const Settings& settings)
    : m_index(index), m_owner(owner), m_settings(settings)
{
}

State::~State()
{
    uninit();
    for (Action*& action : m_actions) {
        delete action;
        action = nullptr;
    }
}

const char* State::getName() const
{
    if (m_settings.m_parameters.getCount() <= Settings::ParameterName)
        return "";
    return m_settings.m_parameters[Settings::ParameterName].text.getData();
}

int32_t State::option(int index) const
{
    // An option beyond the configured ones reads as 0, so a state without them is neither virtual
    // nor transient.
    return index < m_settings.m_options.getCount() ? m_settings.m_options[index].value : 0;
}

void State::init()
{
    // Any status but None means the transitions exist already; building them again would duplicate
    // each one.
    if (m_status != StatusNone)
        return;
    for (int i = 0; i < m_settings.m_transitions.getCount(); ++i)
        addTransition(new Transition(m_settings.m_transitions[i], m_owner));
    m_onStack = 0;
    m_status = StatusInited;
}

void State::uninit()
{
    Transition* transition = nullptr;
    while (m_transitions.pop(transition)) {
        transition->uninit();
        delete transition;
    }
    m_status = StatusNone;
}

void State::addTransition(Transition* transition)
{
    // A duplicate is reported but still added. findTransitionTo returns the earlier of the two, so
    // the later one is reached only by index.
    if (findTransitionTo(transition->getTargetIndex()) != nullptr) {
        const State* target = transition->getTargetState();
        KZ_LOG_WARNING("Adding two transitions to the same state '%s'\n", target != nullptr ? target->getName() : "");
    }
    transition->init();
    m_transitions.push(transition);
}

Transition* State::findTransitionTo(int32_t index) const
{
    for (int i = 0; i < m_transitions.getCount(); ++i)
        if (m_transitions.at(i)->getTargetIndex() == index)
            return m_transitions.at(i);
    return nullptr;
}

void State::enter()
{
    if (m_status == StatusNone)
        init();
    if (m_status == StatusEntered)
        return;
    // Set before the automatic transitions are requested, so that a nested enter returns at the
    // check above.
    m_status = StatusEntered;
    requestAutomaticTransitions();
    if (m_listener != nullptr)
        m_listener->onStateEntered(*this);
}

void State::leave()
{
    if (m_status != StatusEntered)
        return;
    for (int i = 0; i < m_transitions.getCount(); ++i)
        m_transitions.at(i)->reset();
    m_status = StatusLeft;
    if (m_listener != nullptr)
        m_listener->onStateLeft(*this);
}

void State::resetTransitions()
{
    for (int i = 0; i < m_transitions.getCount(); ++i)
        m_transitions.at(i)->reset();
    if (m_status == StatusEntered)
        requestAutomaticTransitions();
}

void State::reset()
{
    // A state that was not initialised has no transitions and must stay at None, or init would
    // later refuse to build them.
    if (m_status <= StatusNone)
        return;
    if (hasActiveTransitions())
        KZ_LOG_WARNING("[%s]: Active transitions exist when reset requested\n", getName());
    resetTransitions();
    m_onStack = 0;
    m_status = StatusInited;
}

bool State::hasActiveTransitions() const
{
    for (int i = 0; i < m_transitions.getCount(); ++i) {
        const Transition* t = m_transitions.at(i);
        // The activation-condition flag counts as activity even while the status is still
        // Requested or lower.
        if (t->getStatus() > Transition::StatusRequested || (t->getFlags() & Transition::FlagActivationCondition) != 0) {
            KZ_LOG_WARNING("Transition '%s' is active\n", t->getName());
            return true;
        }
    }
    return false;
}

Transition* State::getDefaultTransition(bool isHost) const
{
    if (isHost)
        for (int i = 0; i < m_transitions.getCount(); ++i)
            if (m_transitions.at(i)->getSettings().m_type.value == TransitionSettings::TypeHost)
                return m_transitions.at(i);
    // Only a configured default names a state: an unset option is not a way to state 0.
    if (m_settings.m_options.getCount() > Settings::OptionDefaultTransition &&
        m_settings.m_options[Settings::OptionDefaultTransition].isSet())
        if (Transition* t = findTransitionTo(option(Settings::OptionDefaultTransition)))
            return t;
    return m_transitions.isEmpty() ? nullptr : m_transitions.at(0);
}

void State::requestAutomaticTransitions()
{
    // The host role is read at each entry, so the same state can take another default transition
    // after the host has changed.
    Transition* t = getDefaultTransition(m_owner->getGroup()->isHost());
    if (t == nullptr)
        return;
    const TransitionSettings& s = t->getSettings();
    StateMachine::Description d;
    d.m_target = t->getTargetIndex();
    // Request and activation are configured separately. When both are automatic, the first call
    // marks the target requested and the second, finding that mark, applies the activation to the
    // same transition instead of making another request.
    if (s.m_request.value == TransitionSettings::RequestTypeAutomatic) {
        d.m_type = TransitionRequest::TypeRequest;
        m_owner->execTransition(d);
    }
    if (s.m_activation.value == TransitionSettings::ActivationAutomatic) {
        d.m_type = TransitionRequest::TypeRequestActivate;
        m_owner->execTransition(d);
    }
}

void State::setAction(int32_t direction, Action* action)
{
    // Ownership passes to the state even for a bad direction, so the action is deleted here and
    // the caller must not use it afterwards.
    if (direction < 0 || direction >= kDirections) {
        delete action;
        return;
    }
    delete m_actions[direction];
    m_actions[direction] = action;
}

State::Action* State::getAction(int32_t direction) const
{
    return direction >= 0 && direction < kDirections ? m_actions[direction] : nullptr;
}

} // namespace kz
