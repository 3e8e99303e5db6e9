/*
 * Drives a connection's state machine against a stub socket that records what it is asked to do
 * and answers nothing by itself. The tests play the socket's part by sending events and moving the
 * clock, then compare the state, error, reason, listener calls, socket operations and log.
 * Requests to the stub arrive only when the loop runs, so it is drained before the operations are
 * compared. Besides the transition table, the tests cover time-outs, resets, changes to the
 * listener list during a notification, QoS records and the connection's text form.
 */
#include "tests/kz/network/ConnectionFixture.h"

#include <functional>

namespace conntest {
namespace {

using C = Connection;

// The starting states of the transition table, reached the way a connection gets there.
enum class From { None, Inited, Connecting, Connected, Closing, Closed, Error };

// One row of the table: enter the state in from, run act, then compare everything below it. The
// name appears in the trace of a failing row.
struct Transition {
    const char* name;
    From from;
    // Takes the base fixture because ConnectionStateTest is declared only further down. The rows
    // cast it back, which is valid since the table is run with a ConnectionStateTest as the
    // argument.
    std::function<void(StubConnectionTest&)> act;
    uint8_t state;
    uint8_t error;
    uint8_t reason;
    const char* calls;      // what the listener was told
    const char* operations; // what the socket was asked to do
    // Pieces that must each occur somewhere in the log, in no particular order. An empty list
    // checks nothing, so it does not mean that the log stays empty.
    std::vector<std::string> lines;
};

class ConnectionStateTest : public StubConnectionTest {
public:
    // Brings a new connection to a starting state by real calls and events instead of setting the
    // state, then forgets what was recorded on the way. The later states build on the earlier
    // ones: Closing, for example, is init, connect, EventConnected and disconnect.
    void enter(From from)
    {
        // A connection that was not initialised is already in StateNone. This return also skips
        // the clearing at the end.
        if (from == From::None)
            return;
        ASSERT_TRUE(conn().init());
        switch (from) {
        case From::Connecting:
        case From::Connected:
        case From::Closing:
        case From::Closed:
        case From::Error:
            ASSERT_TRUE(conn().connect(-1));
            break;
        default:
            break;
        }
        if (from == From::Error)
            event(C::EventError, Socket::ErrorNetwork);
        // Closing and Closed are both entered from Connected, so they need this event too.
        if (from == From::Connected || from == From::Closing || from == From::Closed)
            event(C::EventConnected);
        // The stub never confirms the close, so the connection stays in StateClosing until an
        // event or the time-out ends it.
        if (from == From::Closing)
            conn().disconnect(false);
        // Argument 3 gives the reason LocalReset, which the row "disconnect in StateClosed"
        // expects to find unchanged.
        if (from == From::Closed)
            event(C::EventClosed, 3);
        // Drained before the clearing: a connect or close still queued for the stub would
        // otherwise arrive afterwards and be counted as the row's own operation.
        m_loop.drain();
        m_events.m_calls.clear();
        m_stub.m_operations.clear();
    }
    using StubConnectionTest::advance;
    using StubConnectionTest::event;
};

TEST_F(ConnectionStateTest, TransitionTable)
{
    auto ev = [](uint8_t code, uint8_t argument) {
        // Captures by value, because the returned function runs long after the parameters of ev
        // are gone.
        return [=](StubConnectionTest& t) { static_cast<ConnectionStateTest&>(t).event(code, argument); };
    };
    auto disconnect = [](StubConnectionTest& t) { static_cast<ConnectionStateTest&>(t).conn().disconnect(false); };
    // The figure after "close:" tells the two kinds of close apart: 1 when the connect time-out
    // gives up on the socket, 0 for disconnect(false). In "closed again, nobody told twice" the
    // reason still changes from LocalReset to RemoteReset, though the listener hears nothing.
    const Transition table[] = {
        {"connect time-out", From::Connecting,
         [](StubConnectionTest& t) {
             auto& s = static_cast<ConnectionStateTest&>(t);
             // The time-out is 500 ms. At 499 the connection must still be connecting, and the
             // next step takes it to 501, just past the limit.
             s.advance(499);
             EXPECT_EQ(s.conn().getState(), C::StateConnecting);
             s.advance(2);
         },
         C::StateError, C::ErrorConnectTimeout, C::DisconnectionReasonError, "error:1", "close:1",
         {"Timeouting ctime=", "connectat=", "Timeouted after connecting for 500msecs\n",
          "Error 'ErrorConnectTimeout' occured!\n"}},
        {"refused", From::Connecting, ev(C::EventError, Socket::ErrorConnectionRefused), C::StateError,
         C::ErrorConnectionRefused, C::DisconnectionReasonError, "error:2", "", {}},
        {"socket error", From::Connected, ev(C::EventError, Socket::ErrorSendTimeout), C::StateError, C::ErrorSocket,
         C::DisconnectionReasonError, "error:6", "", {"Error 'ErrorSocket' occured!\n"}},
        {"closed by the peer", From::Connected, ev(C::EventClosed, 2), C::StateClosed, 0,
         C::DisconnectionReasonRemoteReset, "disconnected:2", "",
         {"Connection lost (reason='DisconnectionReasonRemoteReset)\n"}},
        {"closed locally", From::Connected, ev(C::EventClosed, 3), C::StateClosed, 0, C::DisconnectionReasonLocalReset,
         "disconnected:1", "", {}},
        {"closed otherwise", From::Connected, ev(C::EventClosed, 7), C::StateClosed, 0, C::DisconnectionReasonError,
         "disconnected:4", "", {}},
        {"closed again, nobody told twice", From::Closed, ev(C::EventClosed, 2), C::StateClosed, 0,
         C::DisconnectionReasonRemoteReset, "", "", {}},
        {"reset", From::Connected,
         [](StubConnectionTest& t) {
             auto& s = static_cast<ConnectionStateTest&>(t);
             s.conn().reset();
             s.m_loop.drain();
             // reset() only passes the request on. The state stays as it was until the socket
             // reports that the reset is done, and that report counts only if a reset was
             // requested, as the next row shows.
             EXPECT_EQ(s.conn().getState(), C::StateConnected);
             s.event(C::EventResetDone);
         },
         C::StateNone, 0, 0, "", "reset", {"Resetting connection <"}},
        {"event 3 without a reset request", From::Connected, ev(C::EventResetDone, 0), C::StateConnected, 0, 0, "", "",
         {}},
        {"connected from connecting", From::Connecting, ev(C::EventConnected, 0), C::StateConnected, 0, 0, "connected",
         "", {}},
        {"connected without connecting", From::Inited, ev(C::EventConnected, 0), C::StateConnected, 0, 0, "", "", {}},
        {"connected while closing", From::Closing, ev(C::EventConnected, 0), C::StateClosing, 0, 0, "", "", {}},
        {"close time-out", From::Closing, [](StubConnectionTest& t) { static_cast<ConnectionStateTest&>(t).advance(2001); },
         C::StateClosed, 0, C::DisconnectionReasonLocalReset, "disconnected:1", "", {}},
        {"disconnect in StateNone", From::None, disconnect, C::StateNone, 0, 0, "", "", {}},
        {"disconnect in StateInited", From::Inited, disconnect, C::StateInited, 0, 0, "", "", {}},
        {"disconnect in StateError", From::Error, disconnect, C::StateError, C::ErrorSocket, C::DisconnectionReasonError,
         "", "", {}},
        {"disconnect in StateClosed", From::Closed, disconnect, C::StateClosed, 0, C::DisconnectionReasonLocalReset, "",
         "", {}},
        {"disconnect in StateClosing", From::Closing, disconnect, C::StateClosing, 0, 0, "", "", {}},
        {"disconnect in StateConnecting", From::Connecting, disconnect, C::StateClosing, 0, 0, "", "close:0", {}},
        {"disconnect in StateConnected", From::Connected, disconnect, C::StateClosing, 0, 0, "", "close:0", {}},
        {"disconnect after reset", From::Connected,
         [](StubConnectionTest& t) {
             // The pending reset makes disconnect do nothing: the stub sees "reset" and no
             // "close:0", and the state stays StateConnected because no EventResetDone follows.
             t.conn().reset();
             t.conn().disconnect(false);
         },
         C::StateConnected, 0, 0, "", "reset", {}},
    };
    for (const Transition& row : table) {
        SCOPED_TRACE(row.name);
        // A fresh connection per row.
        m_conn.reset();
        // Needed for rows that start from None, where enter() returns before its own clearing. The
        // row "close time-out" leaves "disconnected:1" behind, and the next one, "disconnect in
        // StateNone", expects no calls.
        m_events.m_calls.clear();
        enter(row.from);
        // Opened after enter(), so that lines logged on the way to the starting state cannot
        // satisfy the row.
        zvtest::LogCapture log;
        row.act(*this);
        m_loop.drain();
        const std::string text = log.finish();
        EXPECT_EQ(conn().getState(), row.state) << C::getStateName(conn().getState());
        EXPECT_EQ(conn().getError(), row.error);
        EXPECT_EQ(conn().getDisconnectionReason(), row.reason);
        EXPECT_EQ(m_events.joined(), row.calls);
        EXPECT_EQ(m_stub.operations(), row.operations);
        for (const std::string& line : row.lines)
            EXPECT_NE(text.find(line), std::string::npos) << line << " in " << text;
    }
}

TEST_F(ConnectionStateTest, ConnectUsesTheConfiguredTimeOutAndWaitsWithoutOne)
{
    enter(From::Inited);
    EXPECT_TRUE(conn().connect(-1));
    EXPECT_EQ(conn().getConnectTimeout(), 500u);
    // The clock has not been moved since connect(), so the start time equals the current time
    // exactly.
    EXPECT_EQ(conn().getConnectStart(), kz::g_currentTime);
    EXPECT_EQ(conn().getDirection(), C::DirectionConnecting);
    m_loop.drain();
    EXPECT_EQ(m_stub.operations(), "connect");

    // Connecting again is refused with its warning and changes nothing.
    {
        zvtest::LogCapture log;
        // The result is true even for the refused call, so only the log tells a caller that
        // nothing was started.
        EXPECT_TRUE(conn().connect(-1));
        EXPECT_NE(log.finish().find("Tried to connect when already connecting/connected\n"), std::string::npos);
    }

    // Without a configured time-out the connection waits for the socket.
    m_conn.reset();
    m_connection.m_options.at(ConnectionSettings::OptionConnectTimeout).set(0);
    enter(From::Connecting);
    // This is 120 times the 500 ms that ended the attempt in the table, so a time-out still in
    // force would show.
    advance(60000);
    EXPECT_EQ(conn().getState(), C::StateConnecting);
    EXPECT_EQ(conn().getConnectTimeout(), 0u);
}

TEST_F(ConnectionStateTest, ResetIsRefusedTwiceAndInStateNoneAndCompletesOnce)
{
    {
        zvtest::LogCapture log;
        conn().reset();
        EXPECT_NE(log.finish().find("Not resetting connection, reason: StateNone\n"), std::string::npos);
    }
    enter(From::Connected);
    {
        zvtest::LogCapture log;
        // The second request comes before the loop has run, while the first is still pending. Only
        // one "reset" reaches the stub below.
        conn().reset();
        conn().reset();
        EXPECT_NE(log.finish().find("Not resetting connection, reason: reset already requested\n"), std::string::npos);
    }
    m_loop.drain();
    EXPECT_EQ(m_stub.operations(), "reset");
    event(C::EventResetDone);
    EXPECT_EQ(conn().getState(), C::StateNone);
    // With the flag cleared, a later reset is no longer refused as already requested.
    EXPECT_EQ(conn().getFlags() & C::kFlagResetRequested, 0u);
    EXPECT_EQ(conn().getConnectTimeout(), 0u);
    // The builder starts again with one fresh packet of the connection's size.
    ASSERT_NE(conn().getBuffer().getFirst(), nullptr);
    // First and current being the same packet means that nothing built before the reset is left in
    // the chain.
    EXPECT_EQ(conn().getBuffer().getFirst(), conn().getBuffer().getCurrent());
    EXPECT_EQ(conn().getBuffer().getFirst()->m_capacity, kMtu);
    // Reset, the connection can be initialised and used again.
    EXPECT_TRUE(conn().init());
    EXPECT_TRUE(conn().connect(-1));
}

// Removes itself and adds another listener while it is told.
class Replacing : public Recorder {
public:
    void onConnected(Connection& connection) override
    {
        // Recorded before the list is changed, so the listener's own call is kept although it then
        // removes itself.
        Recorder::onConnected(connection);
        connection.removeControlListener(this);
        connection.addControlListener(m_next);
    }
    // Must be set before the connection is told, since onConnected adds it without a check.
    Recorder* m_next = nullptr;
};

TEST_F(ConnectionStateTest, ListenersChangedDuringANotificationAndTheSeventeenthRefused)
{
    Replacing replacing;
    Recorder after;
    Recorder added;
    replacing.m_next = &added;
    conn().addControlListener(&replacing);
    // Stands behind the listener that removes itself. If the notification walked the live list,
    // that removal could make it skip this one.
    conn().addControlListener(&after);
    enter(From::Connecting);
    event(C::EventConnected);
    // Everyone in the copy was told; the listener added during the call was not.
    EXPECT_EQ(replacing.joined(), "connected");
    EXPECT_EQ(after.joined(), "connected");
    EXPECT_EQ(added.joined(), "");
    // The changes made during the first notification count from the next one on: the removed
    // listener hears nothing more and the added one hears its first call.
    event(C::EventClosed, 2);
    EXPECT_EQ(replacing.joined(), "connected");
    EXPECT_EQ(added.joined(), "disconnected:2");

    // Sixteen listeners at most: the copy a notification makes holds no more.
    std::vector<Recorder> many(16);
    // Two listeners, after and added, are still registered. Of the 16 offered here 14 find room
    // and the last two are refused, which leaves the count at 16.
    for (Recorder& r : many)
        conn().addControlListener(&r);
    EXPECT_EQ(conn().getControlListenerCount(), 16);
    zvtest::LogCapture log;
    // This listener removed itself earlier, so it is refused for lack of room and not as a
    // duplicate.
    EXPECT_FALSE(conn().addControlListener(&replacing));
    EXPECT_NE(log.finish().find("control listeners already -- listener not added"), std::string::npos);
    EXPECT_EQ(conn().getControlListenerCount(), 16);
}

TEST_F(ConnectionStateTest, QoSEventsCarryACopyOfTheSocketsRecord)
{
    enter(From::Connected);
    QoSInfo& info = m_stub.getQoSInfo();
    info.m_packetLoss = 0.25f;
    info.m_medianRoundTrip = 42;
    info.m_flags = 3;
    event(C::EventQoS, QoSInfo::EventCongestion, &info);
    // Changed after the event was sent, to tell the copy from the original: the listener's record
    // keeps 42, while getMedianRoundTrip reads the socket's live record and gives 99.
    info.m_medianRoundTrip = 99;
    EXPECT_EQ(m_events.joined(), "qos:11");
    EXPECT_EQ(m_events.m_qos.m_kind, QoSInfo::EventCongestion);
    EXPECT_FLOAT_EQ(m_events.m_qos.m_info.m_packetLoss, 0.25f);
    EXPECT_EQ(m_events.m_qos.m_info.m_medianRoundTrip, 42u);
    EXPECT_EQ(m_events.m_qos.m_info.m_flags, 3u);
    EXPECT_EQ(conn().getMedianRoundTrip(), 99u);
}

TEST_F(ConnectionStateTest, TextsUserIdAndUnknownEvents)
{
    enter(From::Inited);
    zvtest::LogCapture log;
    conn().setUserId(77);
    event(9, 0);
    // A default-made event has type 0 and is rejected by its io type, whereas the 9 above passes
    // that check and fails as an unknown event code.
    conn().onEvent(kz::io::IOMessage(kz::io::IOEvent(), &m_stub));
    const std::string text = log.finish();
    EXPECT_EQ(conn().getUserId(), 77u);
    EXPECT_NE(text.find("This connection has userid:77\n"), std::string::npos);
    EXPECT_NE(text.find("Unhandled IO event type 9\n"), std::string::npos);
    EXPECT_NE(text.find("Invalid io type 0\n"), std::string::npos);

    SocketAddress remote = loopbackAddress();
    remote.setPort(4000);
    remote.setVirtualPort(7);
    conn().setRemoteAddress(remote);
    kz::network::ProtocolStack stack;
    stack.append(&m_stub);
    conn().setProtocolStack(stack);
    kz::String out;
    conn().toString(out);
    kz::String local;
    conn().getLocalAddress().toString(local);
    // The text is the local address, an arrow, the remote address with port 4000 and virtual port
    // 7, and the layers in brackets. The local part is taken from the connection, so the test does
    // not depend on its value.
    EXPECT_EQ(std::string(out.getData()), std::string(local.getData()) + "->rudp://127.0.0.1:4000:7 [|connection]");
    // The stub is the test's: the connection must not delete it.
    conn().setProtocolStack(kz::network::ProtocolStack());
}

} // namespace
} // namespace conntest
