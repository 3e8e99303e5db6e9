#pragma once

#include "kz/base/kzRingQueue.h"
#include "kz/mp/session/kzStateMachineSettings.h"

#include <cstdint>

namespace kz {

class StateMachine;
class Transition;
class TransitionRequest;

// One numbered state of a state machine with its outgoing transitions (which it owns) and up to
// one action per direction in which a transition enters it.
class State {
public:
    using Settings = StateSettings;

    enum Status : int32_t { StatusNone = 0, StatusInited, StatusRequested, StatusEntered, StatusLeft };

    // The action run when a transition enters the state in one direction.
    class Action {
    public:
        virtual ~Action() = default;
        virtual bool invoke(TransitionRequest* request) = 0;
    };

    // An object's member function as an action.
    template <typename T>
    class ActionWrapper : public Action {
    public:
        using Function = bool (T::*)(TransitionRequest*);
        ActionWrapper(T* object, Function function) : m_object(object), m_function(function) {}
        bool invoke(TransitionRequest* request) override { return (m_object->*m_function)(request); }

    private:
        T* m_object;
        Function m_function;
    };

    class EventListener {
    public:
        virtual ~EventListener() = default;
        virtual void onStateEntered(State&) {}
        virtual void onStateLeft(State&) {}
    };

    static constexpr int kDirections = 4;

    State(int32_t index, StateMachine* owner, const Settings& settings);
    virtual ~State();
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    // Creates one transition per Transition sub-section; status Inited.
    void init();
    void uninit();
    void addTransition(Transition* transition);
    Transition* findTransitionTo(int32_t index) const;
    void enter();
    void leave();
    void reset();
    void resetTransitions();
    bool hasActiveTransitions() const;
    // On the host its first host transition; else the one to OptionDefaultTransition; else the first.
    Transition* getDefaultTransition(bool isHost) const;
    void requestAutomaticTransitions();

    // Installs the action for a direction (the state owns it; a second one replaces the first).
    void setAction(int32_t direction, Action* action);
    Action* getAction(int32_t direction) const;
    void setListener(EventListener* listener) { m_listener = listener; }

    int32_t getIndex() const { return m_index; }
    int32_t getStatus() const { return m_status; }
    void setStatus(int32_t status) { m_status = status; }
    bool isOnStack() const { return m_onStack != 0; }
    void setOnStack(bool onStack) { m_onStack = onStack ? 1 : 0; }
    int getTransitionCount() const { return m_transitions.getCount(); }
    Transition* getTransition(int i) const { return m_transitions.at(i); }
    const char* getName() const;
    int32_t option(int index) const;
    bool isVirtual() const { return option(Settings::OptionVirtual) != 0; }
    bool isTransient() const { return option(Settings::OptionTransient) != 0; }
    Settings& getSettings() { return m_settings; }
    void setSettings(const Settings& settings) { m_settings = settings; }
    StateMachine* getOwner() const { return m_owner; }

private:
    int32_t m_index;
    int32_t m_status = StatusNone;
    uint8_t m_onStack = 0;
    RingQueue<Transition*> m_transitions{4};
    Action* m_actions[kDirections] = {};
    StateMachine* m_owner;
    EventListener* m_listener = nullptr;
    Settings m_settings;
};

} // namespace kz
