#pragma once

#include "kz/base/kzMessageStream.h"
#include "kz/base/kzRingQueue.h"
#include "kz/mp/session/kzState.h"
#include "kz/mp/session/kzStateMachineSettings.h"
#include "kz/mp/session/kzTransition.h"
#include "kz/mp/session/kzTransitionMessages.h"
#include "kz/mp/session/kzTransitionRequest.h"
#include "kz/network/kzMessagingGroup.h"
#include "kz/system/kzAsyncRequestProcessor.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kz {

namespace network {
class MessageDispatcher;
class MessageHandler;
} // namespace network

// A graph of numbered states joined by transitions, run in step on every peer of a messaging
// group. It knows the current state, a stack of visited states and default transitions that lead
// from any state, and moves only through transition requests, which its request queue starts,
// polls every 10 ms while they run and ends; ending one applies or undoes the step. It raises
// typed events to its listeners and tells the group about requests, readiness, synchronised
// steps, failures, cancels and the states it enters.
class StateMachine : public AsyncRequestProcessor<TransitionRequest>,
                     public network::MessagingGroup::EventListener {
public:
    using Settings = StateMachineSettings;
    using Description = TransitionRequest::Description;
    using Target = Message::Target;
    using Member = network::MessagingGroup::Member;

    using TransitionEvent = kz::TransitionEvent;
    using EventTransitionRequested = kz::EventTransitionRequested;
    using EventTransitionTimeouted = kz::EventTransitionTimeouted;
    using EventTransitionReady = kz::EventTransitionReady;
    using EventTransitionFailed = kz::EventTransitionFailed;
    using EventTransitionCancelled = kz::EventTransitionCancelled;
    using EventUserReady = kz::EventUserReady;
    using EventTransitionSynced = kz::EventTransitionSynced;
    using EventTransition = kz::EventTransition;
    using MessageTransitionFailed = kz::MessageTransitionFailed;
    using MessageTransitionCancelled = kz::MessageTransitionCancelled;
    using MessageTransitionReady = kz::MessageTransitionReady;
    using MessageTransitionSynced = kz::MessageTransitionSynced;
    using MessageTransitionRequest = kz::MessageTransitionRequest;

    class EventListener {
    public:
        virtual ~EventListener() = default;
        virtual bool onStateMachineEvent(StateMachine& machine, TransitionEvent& event) = 0;
    };

    // A diagnostic picture of the machine and of every member slot in use.
    struct StateInfo {
        struct MemberInfo {
            int32_t m_index = 0;
            int32_t m_state = 0;
            int32_t m_readyStatus = 0;
        };
        int32_t m_current = 0;
        bool m_hasActiveRequest = false;
        int32_t m_target = 0;
        std::vector<MemberInfo> m_members;
    };

    // States travel as one byte.
    static constexpr int kMaxStates = 256;
    static constexpr int kStackGrowth = 16;

    // The machine's poll and its transitions' delayed steps run on the timer manager given, by
    // default the System's.
    explicit StateMachine(network::MessagingGroup* group, system::TimerManager* timers = nullptr);
    StateMachine(const Settings& settings, network::MessagingGroup* group, system::TimerManager* timers = nullptr);
    ~StateMachine() override;

    // States 0 .. count - 1, each with a copy of its State sub-section. Refused above 256.
    bool createStates(int count);
    // Listens to the group, inits the states and default transitions, enters state 0.
    bool start();

    bool requestTransition(const Description& d);
    bool updateTransition(const Description& d);
    bool execTransition(const Description& d);
    bool cancelTransition(int32_t state);
    bool reset(bool hard);
    int requestIntermediateStates(int32_t target);
    void addEventListener(EventListener* listener);
    void removeEventListener(EventListener* listener);
    void getStateInfo(StateInfo& info) const;
    void popState(int32_t state);

    // Path search from the current state (then from state 0); the path is left in getPath.
    bool findPath(int32_t target);
    Transition* findTransitionInto(int32_t target);
    Transition* findTransitionFor(int32_t target) const;

    // --- Services of the transitions ---
    void onTransitionActivated(Transition* transition);
    // How a transition's outcome ends the request of its target.
    void endTransitionRequest(Transition* transition);
    void failTransitionRequest(Transition* transition);
    void cancelTransitionRequest(Transition* transition);
    // Raises the event for the transition: listeners (a snapshot) ANDed, then onEvent.
    bool raiseEvent(TransitionEvent& event, Transition* transition);

    // --- Sending ---
    void sendTransitionReady(int32_t state, int32_t status, const Target& target, uint32_t timeout);
    void sendTransitionRequest(int32_t state, const Target& target);
    void sendTransitionFailed(int32_t state, const Target& target);
    void sendTransitionCancelled(int32_t state, const Target& target);
    void sendTransitionSynced(Transition* transition, int32_t status, uint32_t delay);
    static Target groupTarget() { return Target(Target::TypeGroup); }
    static Target hostTarget() { return Target(Target::TypeHost); }
    static Target memberTarget(int32_t member);

    // --- Receiving ---
    // Binds the six transition messages of the dispatcher to this machine. The machine owns the
    // handlers and takes them off every dispatcher it bound them on when it ends.
    void registerMessageHandlers(network::MessageDispatcher& dispatcher);
    // Takes the machine's handlers off a dispatcher it bound them on and forgets it, for a
    // dispatcher that goes before the machine (its connection is handed back).
    void unregisterMessageHandlers(network::MessageDispatcher& dispatcher);
    // Each answers true: a message about an unknown transition or state is logged and dropped.
    bool onMessageReceived(TMessageStream<EventTransition>& message);
    bool onMessageReceived(TMessageStream<MessageTransitionFailed>& message);
    bool onMessageReceived(TMessageStream<MessageTransitionCancelled>& message);
    bool onMessageReceived(TMessageStream<MessageTransitionReady>& message);
    bool onMessageReceived(TMessageStream<MessageTransitionSynced>& message);
    bool onMessageReceived(TMessageStream<MessageTransitionRequest>& message);
    // Records the state a member announced; members outside the group's slots are refused.
    void setMemberState(int32_t member, int32_t state);

    // --- Group events ---
    void onMemberJoined(network::MessagingGroup& group, Member& member) override;

    virtual void onEvent(TransitionEvent& /*event*/) {}
    virtual void initStateSettings();

    State* getState(int32_t index) const;
    int getStateCount() const { return static_cast<int>(m_states.size()); }
    State* getCurrentState() const { return m_current; }
    State* getNextState() const { return m_next; }
    Transition* getDefaultTransitionTo(int32_t target) const;
    int getStackSize() const { return static_cast<int>(m_stack.size()); }
    State* getStackEntry(int i) const { return m_stack[static_cast<size_t>(i)]; }
    int getPathLength() const { return m_path.getCount(); }
    Transition* getPathEntry(int i) const { return m_path.at(i); }
    // The state the member last announced; -1 when none.
    int32_t getMemberState(int32_t member) const;
    int getPendingCount() const { return m_pendingCount; }
    network::MessagingGroup* getGroup() const { return m_group; }
    Settings& getSettings() { return m_settings; }
    uint32_t now() const;
    bool isResetPending() const;

protected:
    bool startRequest(TransitionRequest* request) override;
    void onRequestActivated(TransitionRequest* request) override;
    void onRequestFinished(TransitionRequest* request) override;
    void onRequestFailed(TransitionRequest* request) override;
    void onRequestCancelled(TransitionRequest* request) override;
    // The action of the request's target for its transition's direction; true without one.
    virtual bool execAction(TransitionRequest* request);

private:
    struct PendingEntry {
        uint8_t m_present = 0;
        Description m_description;
    };
    struct MemberStateEntry {
        uint8_t m_present = 0;
        int32_t m_state = 0;
    };

    void applyTransition(Transition* transition);
    void execPending();
    void pushState(State* state);
    void dropTop();
    void leaveState(State* state);
    void popStatesUntil(int32_t index);
    void updateNextState();
    bool searchFrom(State* state, int32_t target, int depth);
    bool onPath(const Transition* transition) const;
    void applyTemporary(const Description& d, Transition* transition);
    bool takeOverMemberReadyRequest(const Description& d);
    void joinOnMemberReady(Transition& t);
    Transition* findTransitionForReady(int32_t target);
    TransitionRequest* newRequest(const Description& d);
    template <typename M>
    void sendToGroup(M& message, const Target& target);
    const char* stateName(int32_t index) const;
    bool isMigrating() const;
    template <typename M>
    void bindHandler(network::MessageDispatcher& dispatcher);
    // False, with a warning naming the message, for a state or status the machine does not have.
    bool isKnown(const Message& message, int32_t state, int32_t status = 0) const;

    network::MessagingGroup* m_group;
    State* m_current = nullptr;
    State* m_next = nullptr;
    std::vector<Transition*> m_defaults; // indexed by target state, null when absent
    std::vector<State*> m_states;
    std::vector<MemberStateEntry> m_memberStates;
    std::vector<PendingEntry> m_pending;
    int m_pendingCount = 0;
    std::vector<State*> m_stack;
    std::vector<EventListener*> m_listeners;
    RingQueue<Transition*> m_path{4};
    Settings m_settings;
    bool m_requestingOnMemberReady = false; // marks the requests joinOnMemberReady makes
    // The receive handlers, one per message type, and the dispatchers they are bound on.
    std::vector<std::unique_ptr<network::MessageHandler>> m_handlers;
    std::vector<network::MessageDispatcher*> m_dispatchers;
};

} // namespace kz
