#include "kz/mp/session/kzStateMachine.h"
#include "kz/network/kzDefaultMessageHandler.h"
#include "kz/network/kzMessageDispatcher.h"
#include "kz/network/kzTimeSynchronizer.h"
#include "kz/system/kzSystem.h"
#include "tests/kz/network/ConnectionFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NetPeers.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace transitionwiretest {
namespace {

using namespace conntest;
using kz::StateMachine;
using kz::Transition;
using kz::TransitionSettings;
using kz::network::StreamSettings;
using zvtest::NetPeers;
using T = TransitionSettings;
using Bytes = std::vector<uint8_t>;

constexpr int kSessionStream = StreamSettings::DescGameSession;
constexpr int kMachineStream = StreamSettings::DescStateMachine;

template <typename M>
Bytes encode(const M& message)
{
    uint8_t buffer[64] = {};
    kz::ByteWriter writer(buffer, sizeof(buffer), kz::ByteOrder::Little);
    message.save(writer);
    return Bytes(buffer, buffer + writer.position());
}

// Takes every state-machine message that arrives on a peer's connection as the bytes that came.
class WireRecorder : public kz::network::MessageHandler {
public:
    struct Arrival {
        int m_at;
        Bytes m_bytes;
    };
    WireRecorder(int at, std::vector<Arrival>& journal) : m_at(at), m_journal(journal) {}
    LoadFunction getLoader() const override { return &load; }
    HandleFunction getHandler() const override { return &handle; }
    static kz::Message* load(MessageHandler* context, kz::network::Stream& stream)
    {
        auto* self = static_cast<WireRecorder*>(context);
        Bytes bytes(stream.getData(), stream.getData() + stream.getAvailable());
        stream.skip(stream.getAvailable());
        self->m_message.m_type = bytes.size() > 1 ? bytes[1] : 0;
        self->m_journal.push_back({self->m_at, bytes});
        return &self->m_message;
    }
    static bool handle(MessageHandler*, kz::Message&, kz::network::Stream&) { return true; }

private:
    int m_at;
    std::vector<Arrival>& m_journal;
    kz::Message m_message;
};

// Three peers (0 the host) over loopback connections, each with a state machine of ten states
// whose transitions 0 -> k are described by the test.
class WireTest : public ConnectionTest {
public:
    WireTest()
    {
        kz::network::DefaultMessageHandler::install();
        m_connection.m_properties.at(ConnectionSettings::PropertyMuxing).set(1);
        m_connection.m_options.at(ConnectionSettings::OptionConnectTimeout).set(5000);
        for (int stream : {kSessionStream, kMachineStream}) {
            StreamSettings& s = m_streams.at(stream);
            s.m_parameters.at(StreamSettings::ParameterType) = "1";
            s.m_parameters.at(StreamSettings::ParameterName) = stream == kSessionStream ? "session" : "statemachine";
            s.m_flags = 1u << StreamSettings::FlagAutoCreate;
            s.m_priority.m_parameters.at(PrioritySettings::ParameterClass).set(PrioritySettings::ClassCritical);
        }
        for (int i = 0; i < 10; ++i)
            m_settings.m_states.at(i).m_parameters.at(kz::StateSettings::ParameterName) = ("s" + std::to_string(i)).c_str();
    }
    ~WireTest() override
    {
        m_machines.clear();
        m_peers.reset();
    }

    TransitionSettings& link(int target, int type)
    {
        TransitionSettings& t = m_settings.m_states.at(0).m_transitions.append();
        t.m_type.set(type);
        t.m_options.at(T::OptionState).set(target);
        return t;
    }
    void start()
    {
        m_peers = std::make_unique<NetPeers>(m_loop, *m_factory, std::vector<int32_t>{0, 1, 2},
                                             std::vector<int>{m_receive ? kMachineStream : kSessionStream});
        for (int p = 0; p < 3; ++p) {
            m_recorders.push_back(std::make_unique<WireRecorder>(p, m_arrivals));
            m_machines.push_back(std::make_unique<StateMachine>(m_settings, &m_peers->group(p),
                                                                &kz::system::System::getInstance()->getTimerManager()));
            for (auto& link : m_peers->peer(p).m_links) {
                auto* dispatcher = dynamic_cast<kz::network::MessageDispatcher*>(
                    link.second->getStream(m_receive ? kMachineStream : kSessionStream));
                ASSERT_NE(dispatcher, nullptr);
                if (m_receive)
                    m_machines.back()->registerMessageHandlers(*dispatcher);
                else
                    for (uint32_t type = 7; type <= 12; ++type)
                        dispatcher->registerHandler(type, m_recorders.back().get());
            }
            ASSERT_TRUE(m_machines.back()->createStates(m_stateCount));
            ASSERT_TRUE(m_machines.back()->start());
        }
    }
    StateMachine& machine(int p) { return *m_machines[static_cast<size_t>(p)]; }
    Transition& transition(int p, int target) { return *machine(p).getState(0)->findTransitionTo(target); }
    // Pumps until `count` messages arrived, then a little longer; what arrived, cleared.
    std::vector<WireRecorder::Arrival> collect(size_t count)
    {
        m_loop.runUntil([&] { return m_arrivals.size() >= count; }, 5000);
        m_peers->settle(100);
        std::vector<WireRecorder::Arrival> out;
        out.swap(m_arrivals);
        return out;
    }
    // The peers that received a message, as text: "1,2".
    static std::string where(const std::vector<WireRecorder::Arrival>& arrivals)
    {
        std::string text;
        for (const auto& a : arrivals)
            text += (text.empty() ? "" : ",") + std::to_string(a.m_at);
        return text;
    }

    // The arrivals of one message type, "peer:bytes;" each.
    static std::string ofType(const std::vector<WireRecorder::Arrival>& arrivals, uint8_t type)
    {
        std::string text;
        char hex[4];
        for (const auto& a : arrivals) {
            if (a.m_bytes.size() < 2 || a.m_bytes[1] != type)
                continue;
            text += std::to_string(a.m_at) + ":";
            for (size_t i = 0; i < a.m_bytes.size(); ++i) {
                std::snprintf(hex, sizeof(hex), i == 0 ? "%02X" : " %02X", a.m_bytes[i]);
                text += hex;
            }
            text += ";";
        }
        return text;
    }

    StateMachine::Settings m_settings;
    // The machines take their own messages off the wire instead of the recorders.
    bool m_receive = false;
    int m_stateCount = 10;
    std::unique_ptr<NetPeers> m_peers;
    std::vector<std::unique_ptr<WireRecorder>> m_recorders;
    std::vector<std::unique_ptr<StateMachine>> m_machines;
    std::vector<WireRecorder::Arrival> m_arrivals;
};

TEST(TransitionMessages, BodiesAreLittleEndianWithoutPadding)
{
    auto body = [&](const Bytes& whole) { return Bytes(whole.begin() + 4, whole.end()); };
    EXPECT_EQ(body(encode(kz::MessageTransitionReady(4, 6, 1500))), (Bytes{0x04, 0x06, 0xDC, 0x05, 0x00, 0x00}));
    EXPECT_EQ(body(encode(kz::MessageTransitionSynced(4, 123456, 6))), (Bytes{0x04, 0x40, 0xE2, 0x01, 0x00, 0x06}));
    EXPECT_EQ(encode(kz::MessageTransitionRequest(9)), (Bytes{0, 12, 0xFF, 0, 9}));
    EXPECT_EQ(encode(kz::MessageTransitionFailed(9)), (Bytes{0, 8, 0xFF, 0, 9}));
    EXPECT_EQ(encode(kz::MessageTransitionCancelled(9)), (Bytes{0, 9, 0xFF, 0, 9}));
    EXPECT_EQ(encode(kz::EventTransition(9)), (Bytes{0, 7, 0xFF, 0, 9}));

    // Decoding gives back the fields; a body cut short keeps what did not arrive.
    const Bytes synced = encode(kz::MessageTransitionSynced(4, 123456, 6));
    kz::MessageTransitionSynced back;
    kz::ByteReader reader(synced.data(), static_cast<int>(synced.size()), kz::ByteOrder::Little);
    back.load(reader);
    EXPECT_EQ(back.m_status, 4);
    EXPECT_EQ(back.m_time, 123456u);
    EXPECT_EQ(back.m_state, 6);
    kz::MessageTransitionReady cut(1, 2, 3);
    kz::ByteReader shortReader(synced.data(), 5, kz::ByteOrder::Little);
    cut.load(shortReader);
    EXPECT_EQ(cut.m_status, 4);
    EXPECT_EQ(cut.m_state, 2);
    EXPECT_EQ(cut.m_timeout, 3u);

    const char* const names[] = {"EventTypeTransitionRequested", "EventTypeTransitionTimeouted", "EventTypeTransitionReady",
                                 "EventTypeTransitionFailed",    "EventTypeTransitionCancelled", "EventTypeUserReady",
                                 "EventTypeTransitionSynced",    "EventTypeTransition",          "MessageTypeTransitionFailed",
                                 "MessageTypeTransitionCancelled", "MessageTypeTransitionReady", "MessageTypeTransitionSynced",
                                 "MessageTypeTransitionRequest"};
    for (uint8_t type = 0; type <= 12; ++type)
        EXPECT_STREQ(kz::TransitionEvent(type).getTypeName(), names[type]);
    EXPECT_STREQ(kz::TransitionEvent(13).getTypeName(), "<invalid>");
}

TEST_F(WireTest, EachMessageGoesOutWithItsHeaderAndTargetAsTheGroupSendsIt)
{
    link(1, T::TypeSimple);
    start();
    // A client that routes: the target travels.
    m_peers->group(1).setRoutingEnabled(true);
    machine(1).sendTransitionReady(6, Transition::StatusExecuted, StateMachine::groupTarget(), 1500);
    auto got = collect(2);
    // Only to the host: the host relays in its receive routing, which the recorder stands in for.
    ASSERT_EQ(where(got), "0");
    EXPECT_EQ(got[0].m_bytes, (Bytes{0x00, 0x0A, 0x01, 0x04, 0x04, 0x04, 0x06, 0xDC, 0x05, 0x00, 0x00}));

    // The host to one member: no target part.
    machine(0).sendTransitionRequest(3, StateMachine::memberTarget(2));
    got = collect(1);
    ASSERT_EQ(where(got), "2");
    EXPECT_EQ(got[0].m_bytes, (Bytes{0x00, 0x0C, 0x00, 0x00, 0x03}));

    // A client to the host.
    machine(2).sendTransitionFailed(5, StateMachine::hostTarget());
    machine(2).sendTransitionCancelled(5, StateMachine::hostTarget());
    got = collect(2);
    ASSERT_EQ(where(got), "0,0");
    EXPECT_EQ(got[0].m_bytes, (Bytes{0x00, 0x08, 0x02, 0x00, 0x05}));
    EXPECT_EQ(got[1].m_bytes, (Bytes{0x00, 0x09, 0x02, 0x00, 0x05}));

    // A synced notice from the host, timed on the group's clock.
    m_peers->group(0).setClockOffset(-1000);
    const uint32_t now = machine(0).now();
    machine(0).sendTransitionSynced(&transition(0, 1), Transition::StatusExecuted, 5000);
    got = collect(2);
    ASSERT_EQ(where(got), "1,2");
    const uint32_t at = now - 1000 + 5000;
    EXPECT_EQ(got[0].m_bytes, (Bytes{0x00, 0x0B, 0x00, 0x00, 0x04, static_cast<uint8_t>(at), static_cast<uint8_t>(at >> 8),
                                     static_cast<uint8_t>(at >> 16), static_cast<uint8_t>(at >> 24), 0x01}));
}

TEST_F(WireTest, ReadyNoticesGoWhereTheStepsRuleSays)
{
    struct Row {
        int sync;
        int control;
        const char* fromHost;
        const char* fromClient;
    };
    const Row rows[] = {
        {T::SyncUnsynchronized, T::ControlAnyUser, "1,2", "0,2"},
        {T::SyncUnsynchronized, T::ControlHost, "1,2", ""},
        {T::SyncUnsynchronized, T::ControlLocalUser, "", ""},
        {T::SyncNone, T::ControlAnyUser, "1,2", "0,2"},
        {T::SyncSynchronized, T::ControlLocalUser, "1,2", "0,2"},
        {T::SyncSynchronized, T::ControlAnyUser, "1,2", "0,2"},
        {T::SyncSynchronized, T::ControlHost, "1,2", "0"},
        {T::SyncTimeSynchronized, T::ControlLocalUser, "1,2", "0"},
        {T::SyncTimeSynchronized, T::ControlTimeout, "1,2", "0"},
    };
    int target = 1;
    for (const Row& row : rows) {
        TransitionSettings& t = link(target++, T::TypeHostManaged);
        t.m_execSync.set(row.sync);
        t.m_execControl.set(row.control);
    }
    start();
    target = 1;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.sync) + "/" + std::to_string(row.control));
        for (int p : {0, 1}) {
            transition(p, target).setUserReady(-1, Transition::StatusExecuted);
            const std::string expected = p == 0 ? row.fromHost : row.fromClient;
            const auto got = collect(expected.empty() ? 1 : (expected.size() + 1) / 2);
            EXPECT_EQ(where(got), expected) << "from peer " << p;
            for (const auto& a : got) {
                ASSERT_EQ(a.m_bytes.size(), 10u);
                EXPECT_EQ(a.m_bytes[1], kz::MessageTransitionReady::kType);
                EXPECT_EQ(a.m_bytes[2], p);
                EXPECT_EQ(Bytes(a.m_bytes.begin() + 4, a.m_bytes.end()),
                          (Bytes{4, static_cast<uint8_t>(target), 0, 0, 0, 0}));
            }
        }
        ++target;
    }
}

TEST_F(WireTest, TheDelayedSyncWaitsLongEnoughForTheSlowestConnection)
{
    link(1, T::TypeSyncPoint).m_options.at(T::OptionSyncDelay).set(200);
    link(2, T::TypeSyncPoint).m_options.at(T::OptionSyncDelay).set(400);
    start();
    for (int p : {1, 2}) {
        kz::network::QoSInfo* quality = m_peers->member(0, p).m_connection->getQoSInfo();
        ASSERT_NE(quality, nullptr);
        quality->m_maxRoundTrip = p == 1 ? 40 : 250;
    }
    const uint32_t now = machine(0).now();
    zvtest::LogCapture log;
    EXPECT_EQ(transition(0, 1).sendSyncOkDelayed(), 350u);
    EXPECT_EQ(transition(0, 2).sendSyncOkDelayed(), 400u);
    const std::string text = log.finish();
    EXPECT_NE(text.find("[s1]: option settings: sync delayed by 200ms\n[s1]: Requesting a sync delayed by 350ms\n"
                        "Setting synchronized transition to occur in 350ms, at " + std::to_string(now + 350) + "\n"),
              std::string::npos);
    EXPECT_NE(text.find("[s2]: Requesting a sync delayed by 400ms\n"), std::string::npos);
    const auto got = collect(4);
    ASSERT_EQ(got.size(), 4u);
    for (const auto& a : got)
        EXPECT_EQ(a.m_bytes[1], kz::MessageTransitionSynced::kType);
}

TEST_F(WireTest, AResyncTellsTheLateMemberWhoRequestedAndHowMuchTimeIsLeft)
{
    link(1, T::TypeUserManaged).m_options.at(T::OptionTimeout).set(1000);
    start();
    Transition& t = transition(0, 1);
    ASSERT_TRUE(t.request(0));
    t.setReadyForStatus(0, Transition::StatusActivated);
    t.startTimeout(1000);
    zvtest::LogCapture log;
    t.resync(2);
    auto got = collect(2);
    EXPECT_NE(log.finish().find("TIMEOUT SET -- SENDING REMAINING TIMEOUT 1000\n"), std::string::npos);
    ASSERT_EQ(where(got), "2,2");
    EXPECT_EQ(got[0].m_bytes, (Bytes{0x00, 0x0C, 0x00, 0x00, 0x01}));
    EXPECT_EQ(got[1].m_bytes, (Bytes{0x00, 0x0A, 0x00, 0x00, 0x03, 0x01, 0xE8, 0x03, 0x00, 0x00}));

    // Paused: what was left when it paused (the pump let fake time pass).
    t.pauseTimeout();
    EXPECT_LT(t.getTimeout(), 1000u);
    zvtest::LogCapture paused;
    t.resync(1);
    got = collect(2);
    EXPECT_NE(paused.finish().find("TIMEOUT STARTED ONCE -- SENDING REMAINING TIMEOUT " + std::to_string(t.getTimeout()) + "\n"),
              std::string::npos);
    ASSERT_EQ(where(got), "1,1");

    // A member that joins while the request runs is resynced by the machine.
    StateMachine::Description d;
    d.m_target = 1;
    ASSERT_TRUE(machine(0).requestTransition(d));
    machine(0).onMemberJoined(m_peers->group(0), m_peers->member(0, 2));
    got = collect(4);
    EXPECT_EQ(where(got), "1,2,2,2") << "the request to the group, then the resync";

    // A client sends no time-out, and no request for a user that is not its own.
    Transition& client = transition(1, 1);
    ASSERT_TRUE(client.request(0));
    client.startTimeout(1000);
    client.resync(2);
    got = collect(1);
    ASSERT_EQ(where(got), "2");
    EXPECT_EQ(got[0].m_bytes, (Bytes{0x00, 0x0A, 0x01, 0x00, 0x01, 0x01, 0, 0, 0, 0}));
}

TEST_F(WireTest, FailuresAreToldOnceCancelsAndEnteredStatesToTheWholeGroup)
{
    link(1, T::TypeUserManaged);
    start();
    Transition& t = transition(1, 1);
    ASSERT_TRUE(t.request(1));
    t.poll(machine(1).now());
    auto got = collect(2);
    ASSERT_EQ(where(got), "0,2") << "the request of a local user";
    EXPECT_EQ(got[0].m_bytes, (Bytes{0x00, 0x0C, 0x01, 0x00, 0x01}));
    // Failing readies the local user for the execution, which its rule tells the group too.
    t.fail(-1);
    t.fail(-1);
    EXPECT_EQ(ofType(collect(4), kz::MessageTransitionFailed::kType), "0:00 08 01 00 01;2:00 08 01 00 01;");
    t.cancel(-1);
    EXPECT_EQ(ofType(collect(2), kz::MessageTransitionCancelled::kType), "0:00 09 01 00 01;2:00 09 01 00 01;");

    // A step into a state is announced to the group.
    StateMachine::Description d;
    d.m_target = 1;
    d.m_type = kz::TransitionRequest::TypeRequestReady;
    ASSERT_TRUE(machine(0).requestTransition(d));
    machine(0).poll(machine(0).now());
    EXPECT_EQ(machine(0).getCurrentState()->getIndex(), 1);
    got = collect(4);
    std::string announced;
    for (const auto& a : got)
        if (a.m_bytes[1] == kz::EventTransition::kType) {
            announced += std::to_string(a.m_at);
            EXPECT_EQ(a.m_bytes, (Bytes{0x00, 0x07, 0x00, 0x00, 0x01}));
        }
    EXPECT_EQ(announced, "12");
    EXPECT_EQ(machine(0).getMemberState(0), 1);
}

// The three peers run one five-state machine and take each other's messages: 0 -> 1 collective,
// 0 -> 2 time-synchronised, 0 -> 3 for the host only, 0 -> 4 user-managed; 5% of the datagrams
// are lost.
class SteppingPeers : public WireTest, public StateMachine::EventListener {
public:
    struct Entered {
        int m_peer;
        int m_state;
        uint32_t m_at;
    };
    SteppingPeers()
    {
        m_receive = true;
        m_stateCount = 5;
        link(1, T::TypeCollective);
        link(2, T::TypeSyncPoint).m_options.at(T::OptionSyncDelay).set(200);
        link(3, T::TypeHost);
        link(4, T::TypeUserManaged);
    }
    void begin()
    {
        start();
        zvtest::DatagramShim::Faults faults;
        faults.dropPerMille = 50;
        m_peers->shim(67, faults);
        for (int p = 0; p < 3; ++p)
            machine(p).addEventListener(this);
    }
    bool onStateMachineEvent(StateMachine& m, kz::TransitionEvent& event) override
    {
        const int peer = &m == &machine(0) ? 0 : &m == &machine(1) ? 1 : 2;
        if (event.m_type == kz::transition_message::EventTypeTransitionFailed ||
            event.m_type == kz::transition_message::EventTypeTransitionCancelled)
            m_ended.push_back({peer, event.m_type});
        if (event.m_type == kz::transition_message::EventTypeTransitionRequested)
            ++m_actions;
        if (event.m_type == kz::transition_message::EventTypeTransition && event.m_transition != nullptr)
            for (int p = 0; p < 3; ++p)
                if (&machine(p) == &m)
                    m_entered.push_back({p, event.m_transition->getTargetIndex(), zvtest::NetLoopback::now()});
        return true;
    }
    // The peer's local user asks for the step and is ready for it.
    bool ready(int p, int target, int type = kz::TransitionRequest::TypeRequestReady)
    {
        StateMachine::Description d;
        d.m_target = target;
        d.m_type = type;
        return machine(p).updateTransition(d);
    }
    int current(int p) { return machine(p).getCurrentState()->getIndex(); }
    std::string states() { return std::to_string(current(0)) + std::to_string(current(1)) + std::to_string(current(2)); }
    bool settleIn(const std::string& expected, uint32_t ms = 5000)
    {
        return m_loop.runUntil([&] { return states() == expected; }, ms);
    }

    std::vector<Entered> m_entered;
    // (peer, event type) of each failed or cancelled request, and the activations that ran.
    std::vector<std::pair<int, uint8_t>> m_ended;
    int m_actions = 0;
};

TEST_F(SteppingPeers, TheCollectiveStepWaitsForEveryMember)
{
    begin();
    ASSERT_TRUE(ready(0, 1));
    ASSERT_TRUE(ready(1, 1));
    m_peers->settle(1000);
    EXPECT_EQ(states(), "000") << "member 2 is not ready yet";
    ASSERT_TRUE(ready(2, 1));
    EXPECT_TRUE(settleIn("111"));
    // Every peer's table holds the states the others announced.
    m_peers->settle(500);
    for (int p = 0; p < 3; ++p)
        for (int member = 0; member < 3; ++member)
            EXPECT_EQ(machine(p).getMemberState(member), 1) << "peer " << p << " member " << member;
}

TEST_F(SteppingPeers, HandlersLeaveTheDispatchersWithTheirMachine)
{
    begin();
    auto* dispatcher = dynamic_cast<kz::network::MessageDispatcher*>(m_peers->peer(1).m_links[0]->getStream(kMachineStream));
    ASSERT_NE(dispatcher, nullptr);
    for (int type = 7; type <= 12; ++type)
        EXPECT_TRUE(dispatcher->getEntry(type).m_registered) << type;
    m_machines.clear();
    for (int type = 7; type <= 12; ++type)
        EXPECT_FALSE(dispatcher->getEntry(type).m_registered) << type;
    // A message that arrives now reaches the default handler, not a machine that is gone.
    kz::MessageTransitionRequest late(1);
    late.m_target = StateMachine::groupTarget();
    m_peers->group(0).send(late);
    m_peers->settle(500);
}

// Every peer asks for the time-synchronised step; the fake millisecond at which each peer
// entered state 2, by peer.
std::vector<uint32_t> stepAtOnce(SteppingPeers& t)
{
    for (int p : {1, 2, 0})
        EXPECT_TRUE(t.ready(p, 2));
    EXPECT_TRUE(t.settleIn("222"));
    std::vector<uint32_t> at(3, 0);
    for (const auto& e : t.m_entered)
        if (e.m_state == 2)
            at[static_cast<size_t>(e.m_peer)] = e.m_at;
    return at;
}

// The same with the clients' group clocks moved by the offsets.
std::vector<uint32_t> stepTogether(SteppingPeers& t, int32_t offset1, int32_t offset2)
{
    t.begin();
    t.m_peers->group(1).setClockOffset(offset1);
    t.m_peers->group(2).setClockOffset(offset2);
    return stepAtOnce(t);
}

TEST_F(SteppingPeers, TheTimeSynchronisedStepIsTakenAtTheSameMillisecondEverywhere)
{
    const auto at = stepTogether(*this, 0, 0);
    EXPECT_NE(at[0], 0u);
    EXPECT_EQ(at[1], at[0]);
    EXPECT_EQ(at[2], at[0]);
}

TEST_F(SteppingPeers, AClientsClockOffsetMovesItsStepByThatMuch)
{
    const auto at = stepTogether(*this, 40, -25);
    EXPECT_EQ(static_cast<int32_t>(at[1] - at[0]), -40);
    EXPECT_EQ(static_cast<int32_t>(at[2] - at[0]), 25);
}

// Watches the host decide the delay of a time-synchronised step: the delay it logs and, at that
// moment, the largest round trip of its connections to the clients.
struct DelayWatch {
    static void sink(int, int, int, const char*, const char*, int, const char* format, va_list args)
    {
        char line[256];
        std::vsnprintf(line, sizeof(line), format, args);
        unsigned delay = 0;
        const char* found = std::strstr(line, "Requesting a sync delayed by ");
        if (found == nullptr || std::sscanf(found, "Requesting a sync delayed by %ums", &delay) != 1)
            return;
        uint32_t roundTrip = 0;
        for (int p : {1, 2})
            roundTrip = std::max(roundTrip, s_peers->member(0, p).m_connection->getQoSInfo()->m_maxRoundTrip);
        s_decisions.push_back({delay, roundTrip});
    }
    static inline NetPeers* s_peers = nullptr;
    static inline std::vector<std::pair<uint32_t, uint32_t>> s_decisions;
};

// Clock offsets from a real clock synchronisation between the host and each client over their
// connections, stored in the clients' groups as the session does when a connection reports them.
std::vector<int32_t> synchroniseClocks(SteppingPeers& t)
{
    using kz::network::RDPSocket;
    using kz::network::TimeSynchronizer;
    std::vector<RDPSocket*> clients;
    for (int p : {1, 2}) {
        auto* client = dynamic_cast<RDPSocket*>(t.m_peers->peer(p).m_links[0]->getSocket());
        auto* server = dynamic_cast<RDPSocket*>(t.m_peers->peer(0).m_links[p]->getSocket());
        EXPECT_TRUE(client != nullptr && server != nullptr);
        if (client == nullptr || server == nullptr)
            return {};
        client->postOperation(RDPSocket::OperationAttachTimeSync);
        t.m_loop.drain();
        server->postOperation(RDPSocket::OperationStartTimeSyncServer, 0);
        t.m_loop.drain();
        clients.push_back(client);
    }
    const auto finished = [&] {
        for (RDPSocket* client : clients)
            if (client->getTimeSynchronizer() == nullptr ||
                client->getTimeSynchronizer()->getState() != TimeSynchronizer::StateFinished)
                return false;
        return true;
    };
    EXPECT_TRUE(t.m_loop.runUntil(finished, 20000));
    std::vector<int32_t> offsets;
    for (int p : {1, 2}) {
        offsets.push_back(t.m_peers->peer(p).m_links[0]->getQoSInfo()->m_clockOffset);
        std::printf("client %d: clock offset %d ms, from a fastest round trip of %d ms\n", p, offsets.back(),
                    clients[static_cast<size_t>(p - 1)]->getTimeSynchronizer()->getSmallestRoundTrip());
        t.m_peers->group(p).setClockOffset(offsets.back());
    }
    return offsets;
}

// The shim delays every datagram by the same time both ways, so a measured offset is off only by
// the pump's millisecond per leg; each client steps exactly that much off the host's millisecond.
// The host waits the larger of its option (200 ms) and the slowest round trip its connections'
// records hold + 100 ms, as they stand when it decides.
TEST_F(SteppingPeers, WithClocksSynchronisedOverTheConnectionsTheStepsMeetWithinTheOffsetsError)
{
    bool first = true;
    for (const uint32_t delay : {0u, 75u}) {
        SCOPED_TRACE("delay " + std::to_string(delay) + " ms each way");
        if (!first) {
            m_machines.clear();
            m_recorders.clear();
            m_peers.reset();
            m_entered.clear();
        }
        first = false;
        begin();
        zvtest::DatagramShim::Faults faults;
        faults.dropPerMille = 50;
        faults.delayMs = delay;
        m_peers->shim(68, faults);
        std::vector<int32_t> offsets;
        {
            zvtest::LogCapture quiet;
            offsets = synchroniseClocks(*this);
        }
        ASSERT_EQ(offsets.size(), 2u);
        DelayWatch::s_peers = m_peers.get();
        DelayWatch::s_decisions.clear();
        const kz::LogSink previous = kz::setLogSink(&DelayWatch::sink);
        const auto at = stepAtOnce(*this);
        kz::setLogSink(previous);
        ASSERT_EQ(DelayWatch::s_decisions.size(), 1u);
        const uint32_t hostDelay = DelayWatch::s_decisions[0].first;
        const uint32_t roundTrip = DelayWatch::s_decisions[0].second;
        EXPECT_EQ(hostDelay, std::max(200u, roundTrip + 100));
        int32_t earliest = 0, latest = 0;
        for (int p : {1, 2}) {
            const int32_t off = static_cast<int32_t>(at[static_cast<size_t>(p)] - at[0]);
            EXPECT_LE(std::abs(offsets[static_cast<size_t>(p - 1)]), 1) << "client " << p;
            EXPECT_EQ(off, -offsets[static_cast<size_t>(p - 1)]) << "client " << p;
            earliest = std::min(earliest, off);
            latest = std::max(latest, off);
        }
        RecordProperty("spread_ms_delay_" + std::to_string(delay), latest - earliest);
        std::printf("delay %u ms each way: offsets %d and %d ms, host delay %u ms (round trip %u ms), step times spread "
                    "%d ms\n",
                    delay, offsets[0], offsets[1], hostDelay, roundTrip, latest - earliest);
        EXPECT_LE(latest - earliest, 2);
    }
}

// A member that joins while the host's request runs learns who asked and how much of the host's
// time-out is left, and takes the step with the others.
TEST_F(SteppingPeers, AMemberThatJoinsDuringARequestCatchesUp)
{
    m_settings.m_states.at(0).m_transitions.at(3).m_options.at(T::OptionTimeout).set(3000);
    begin();
    using Member = NetPeers::Member;
    // Member 2 is not in the host's and client 1's groups yet; its connections stay up.
    for (int p : {0, 1}) {
        m_peers->member(p, 2).m_connection = nullptr;
        m_peers->group(p).removeMember(2);
    }
    // The host asks for the user-managed step without being ready; client 1 takes the request up.
    ASSERT_TRUE(ready(0, 4, kz::TransitionRequest::TypeRequest));
    m_peers->settle(1000);
    ASSERT_EQ(transition(1, 4).getStatus(), Transition::StatusRequested);
    ASSERT_EQ(transition(2, 4).getStatus(), Transition::StatusInited) << "member 2 heard of nothing";
    const uint32_t remaining = transition(0, 4).getDeadline() - machine(0).now();
    ASSERT_LT(remaining, 3000u);
    ASSERT_GT(remaining, 0u);
    for (int p : {0, 1}) {
        Member record;
        record.m_index = 2;
        record.m_user = &m_peers->peer(2).m_user;
        record.m_state = Member::StateJoined;
        record.m_flags = Member::FlagRemote;
        record.m_connection = m_peers->peer(p).m_links[2];
        ASSERT_EQ(m_peers->group(p).addMember(record), 2);
        m_peers->member(p, 2).m_routeMask = 0;
        machine(p).onMemberJoined(m_peers->group(p), m_peers->member(p, 2));
    }
    Transition& joined = transition(2, 4);
    EXPECT_TRUE(m_loop.runUntil([&] { return joined.getStatus() == Transition::StatusRequested && joined.getTimeout() == remaining; }, 5000));
    EXPECT_EQ(joined.getRequestingUser(), 0) << "the host's request";
    EXPECT_EQ(joined.getTimeout(), remaining) << "the host's remaining time-out";
    EXPECT_TRUE(machine(2).hasActiveRequest(4));
    EXPECT_EQ(states(), "000");
    // The host's user gets ready: all three take the step.
    ASSERT_TRUE(ready(0, 4));
    EXPECT_TRUE(settleIn("444")) << states();
}

TEST_F(SteppingPeers, OnlyTheHostTakesAHostStep)
{
    begin();
    ready(1, 3);
    m_peers->settle(1000);
    EXPECT_EQ(states(), "000") << "a client's request for the host's step is refused";
    ASSERT_TRUE(ready(0, 3));
    EXPECT_TRUE(settleIn("333"));
}

TEST_F(SteppingPeers, AUserManagedRequestIsJoinedByTheOthers)
{
    begin();
    // Only client 1 asks: the others take its request up as they receive it.
    ASSERT_TRUE(ready(1, 4));
    EXPECT_TRUE(settleIn("444"));
}

TEST_F(SteppingPeers, AFailureOrCancelOfAClientThatIsNotReadyEndsTheStepEverywhere)
{
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancel" : "fail");
        if (cancel) {
            m_machines.clear();
            m_recorders.clear();
            m_peers.reset();
            m_ended.clear();
        }
        begin();
        // The host and client 1 are past activation; client 2 asked for the step but is not ready.
        ASSERT_TRUE(ready(0, 1));
        ASSERT_TRUE(ready(1, 1));
        ASSERT_TRUE(ready(2, 1, kz::TransitionRequest::TypeRequest));
        m_peers->settle(1000);
        ASSERT_EQ(transition(0, 1).getStatus(), Transition::StatusActivated);
        ASSERT_EQ(transition(2, 1).getStatus(), Transition::StatusRequested);
        if (cancel)
            ASSERT_TRUE(machine(2).cancelTransition(1));
        else
            transition(2, 1).fail(-1);
        const uint8_t type = cancel ? kz::transition_message::EventTypeTransitionCancelled
                                    : kz::transition_message::EventTypeTransitionFailed;
        m_loop.runUntil([&] { return m_ended.size() >= 3; }, 5000);
        m_peers->settle(500);
        std::string ended;
        for (const auto& e : m_ended) {
            EXPECT_EQ(e.second, type);
            ended += std::to_string(e.first);
        }
        std::sort(ended.begin(), ended.end());
        EXPECT_EQ(ended, "012") << "every peer ends the request once";
        EXPECT_EQ(states(), "000");
        for (int p = 0; p < 3; ++p) {
            EXPECT_FALSE(machine(p).hasActiveRequest(1)) << "peer " << p;
            EXPECT_EQ(transition(p, 1).getStatus(), Transition::StatusInited) << "peer " << p;
        }
        EXPECT_EQ(m_actions, 2) << "client 2 ran no action for the step it gave up";
        m_actions = 0;
    }
}

// Client 2 has joined the step the host and client 1 are waiting in, but not readied it, when it
// gives the step up itself, or hears that client 1 gave it up.
TEST_F(SteppingPeers, AStepGivenUpBeforeAClientReadiedItLeavesTheGroupInStep)
{
    struct Case {
        int giver;
        bool cancel;
    };
    const Case cases[] = {{2, false}, {2, true}, {1, false}, {1, true}};
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cancel ? "cancel" : "fail") + " by client " + std::to_string(c.giver));
        if (!first) {
            m_machines.clear();
            m_recorders.clear();
            m_peers.reset();
        }
        first = false;
        begin();
        ASSERT_TRUE(ready(0, 1));
        ASSERT_TRUE(ready(1, 1));
        m_peers->settle(1000);
        // Client 2 has joined the step on the others' readiness; its own user has not readied it.
        ASSERT_EQ(transition(2, 1).getStatus(), Transition::StatusActivated);
        ASSERT_EQ(transition(2, 1).getReadyStatus(2), Transition::StatusActivated);
        if (c.cancel)
            transition(c.giver, 1).cancel(-1);
        else
            transition(c.giver, 1).fail(-1);
        m_peers->settle(1000);
        for (int p = 0; p < 3; ++p) {
            EXPECT_FALSE(machine(p).hasActiveRequest(1)) << "peer " << p;
            // Nobody keeps a readiness or an end from the step that was given up.
            for (int member = 0; member < 3; ++member)
                EXPECT_EQ(transition(p, 1).getReadyStatus(member), Transition::StatusNone)
                    << "peer " << p << " member " << member;
            EXPECT_FALSE(transition(p, 1).isEnding()) << "peer " << p;
        }
        // Client 2 alone does not take the step, and asked for anew by all three it is taken by all.
        ASSERT_TRUE(ready(2, 1));
        m_peers->settle(2000);
        EXPECT_EQ(states(), "000");
        ASSERT_TRUE(ready(0, 1));
        ASSERT_TRUE(ready(1, 1));
        EXPECT_TRUE(settleIn("111")) << states();
    }
}

} // namespace
} // namespace transitionwiretest
