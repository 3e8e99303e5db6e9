#pragma once

// A state machine on one peer under fake time: a messaging group with local (and, when asked,
// remote) members but no connections, a timer manager whose clock the test moves, and helpers
// that describe states and transitions in the machine's settings.

#include "kz/mp/session/kzStateMachine.h"
#include "kz/system/kzTimerManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace machinetest {

using kz::State;
using kz::StateMachine;
using kz::Transition;
using kz::TransitionRequest;
using kz::TransitionSettings;
using Group = kz::network::MessagingGroup;
using Member = Group::Member;
using Description = StateMachine::Description;

inline uint32_t g_now = 1000;
inline uint32_t machineClock()
{
    return g_now;
}

// A machine that records every event it raises, "type:target[:value]", and the listener calls.
class RecordingMachine : public StateMachine {
public:
    using StateMachine::StateMachine;
    void onEvent(kz::TransitionEvent& event) override
    {
        std::string text = std::to_string(event.m_type);
        if (event.m_transition != nullptr)
            text += ":" + std::to_string(event.m_transition->getTargetIndex());
        if (event.m_type == kz::transition_message::EventTypeTransitionReady ||
            event.m_type == kz::transition_message::EventTypeUserReady)
            text += ":" + std::to_string(event.m_value);
        m_events.push_back(text);
    }
    bool sawEvent(const std::string& text) const
    {
        for (const std::string& e : m_events)
            if (e == text)
                return true;
        return false;
    }
    std::vector<std::string> m_events;
};

// An action that answers as told and counts its calls.
class CountingAction {
public:
    explicit CountingAction(bool answer) : m_answer(answer) {}
    bool run(TransitionRequest*)
    {
        ++m_calls;
        return m_answer;
    }
    bool m_answer;
    int m_calls = 0;
};

class MachineRig {
public:
    MachineRig()
    {
        g_now = 1000;
        m_timers.setClock(&machineClock);
    }

    // Adds a member to the group: local unless remote; the host when host is set.
    void addMember(int32_t index, bool remote, bool host = false)
    {
        Member record;
        record.m_index = index;
        record.m_state = Member::StateJoined;
        record.m_flags = (remote ? Member::FlagRemote : 0) | (host ? Member::FlagHost : 0);
        ASSERT_EQ(m_group.addMember(record), index);
        m_group.getSlot(index).m_state = Member::StateJoined;
    }
    kz::StateSettings& state(int index, const char* name)
    {
        kz::StateSettings& s = m_settings.m_states.at(index);
        s.m_parameters.at(kz::StateSettings::ParameterName) = name;
        return s;
    }
    static TransitionSettings& to(TransitionSettings& t, int target, int type)
    {
        t.m_type.set(type);
        t.m_options.at(TransitionSettings::OptionState).set(target);
        return t;
    }
    // A transition from state `from` to `target` of the type.
    TransitionSettings& link(int from, int target, int type = TransitionSettings::TypeSimple)
    {
        return to(m_settings.m_states.at(from).m_transitions.append(), target, type);
    }
    TransitionSettings& fallback(int target, int type = TransitionSettings::TypeSimple)
    {
        return to(m_settings.m_transitions.append(), target, type);
    }
    // Builds and starts the machine over `count` named states ("s0", "s1", ...).
    RecordingMachine& build(int count)
    {
        for (int i = 0; i < count; ++i)
            if (m_settings.m_states.at(i).m_parameters.getCount() <= kz::StateSettings::ParameterName)
                state(i, ("s" + std::to_string(i)).c_str());
        m_machine = std::make_unique<RecordingMachine>(m_settings, &m_group, &m_timers);
        EXPECT_TRUE(m_machine->createStates(count));
        EXPECT_TRUE(m_machine->start());
        return *m_machine;
    }
    bool request(int target, int type = TransitionRequest::TypeRequestActivate, int mode = TransitionRequest::ModeNormal)
    {
        Description d;
        d.m_target = target;
        d.m_type = type;
        d.m_mode = mode;
        return m_machine->requestTransition(d);
    }
    // Lets fake time pass in steps of the poll interval, serving the timers.
    void run(uint32_t ms)
    {
        for (uint32_t t = 0; t < ms; t += 5) {
            g_now += 5;
            m_timers.poll(g_now);
        }
    }
    int current() const { return m_machine->getCurrentState()->getIndex(); }
    Transition* transition(int from, int target) { return m_machine->getState(from)->findTransitionTo(target); }
    std::vector<int> stack() const
    {
        std::vector<int> out;
        for (int i = 0; i < m_machine->getStackSize(); ++i)
            out.push_back(m_machine->getStackEntry(i)->getIndex());
        return out;
    }
    template <typename A>
    void setAction(int state, int direction, A& object)
    {
        m_machine->getState(state)->setAction(direction, new State::ActionWrapper<A>(&object, &A::run));
    }

    kz::system::TimerManager m_timers;
    Group m_group;
    StateMachine::Settings m_settings;
    std::unique_ptr<RecordingMachine> m_machine;
};

class MachineTest : public testing::Test, public MachineRig {};

} // namespace machinetest
