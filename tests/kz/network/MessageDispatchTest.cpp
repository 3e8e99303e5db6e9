/*
 * Hand-made message bytes are fed to the receiving side of a stream, and the tests check which
 * handler hears what, and under which sender. A delivery passes from `deliver` to the dispatcher,
 * which needs a group bound to the connection's socket number, looks up the handler by type id
 * and, through the adapter, reaches `Receiver::onMark`. Handlers and groups can change between
 * deliveries or, through `m_then`, in the middle of one; the next message must follow the new
 * state. A message that cannot be handled ends its delivery, and what follows it in the same data
 * is dropped.
 */
#include "kz/base/kzByteWriter.h"
#include "kz/network/kzDefaultMessageHandler.h"
#include "kz/network/kzMessageDispatcher.h"
#include "kz/network/kzMessageHandlerAdapter.h"
#include "kz/network/kzMessagingGroup.h"
#include "kz/network/kzStreamManager.h"
#include "tests/kz/network/ConnectionFixture.h"

#include <functional>
#include <memory>
#include <utility>

namespace dispatchtest {
namespace {

using namespace conntest;
using kz::Message;
using kz::network::MessageDispatcher;
using kz::network::MessagingGroup;
using kz::network::StreamManager;
using kz::network::StreamSettings;

constexpr int kSessionStream = StreamSettings::DescGameSession;
constexpr int kSyncStream = StreamSettings::DescStateSynchronizer;

// A message of any type id with a 16-bit body field.
class Mark : public Message {
public:
    // The name shows up in the log lines the tests search for.
    const char* getTypeName() const override { return "Mark"; }
    // Must write in the order `load` reads. The header takes 4 bytes and the value 2, so each
    // message is 6 bytes long.
    void save(kz::ByteWriter& out) const
    {
        saveHeader(out);
        out.u16(m_value);
    }
    void load(kz::ByteReader& in)
    {
        loadHeader(in);
        readField(in, m_value);
    }
    uint16_t m_value = 0;
};

// A copy of what the handler saw, kept because the message itself is only lent for the call. The
// defaulted comparison lets whole lists be checked at once.
struct Heard {
    uint8_t m_type;
    uint8_t m_sender;
    uint32_t m_sendOption;
    uint16_t m_value;
    bool operator==(const Heard&) const = default;
};

// Records every message handed to it; answers with `m_goOn`.
class Receiver {
public:
    // The message is recorded before `m_then` runs, so it counts even when that callback unbinds
    // the group or changes the table.
    bool onMark(kz::TMessageStream<Mark>& mark)
    {
        m_heard.push_back(Heard{mark.m_type, mark.m_sender, mark.m_sendOption, mark.m_value});
        // The callback is moved out before it is called. It cannot run a second time for the later
        // messages of the same delivery, and it may set a new one.
        if (m_then)
            std::exchange(m_then, nullptr)();
        return m_goOn;
    }
    std::vector<Heard> m_heard;
    // False makes the dispatcher give up the rest of the data.
    bool m_goOn = true;
    // Runs once, after the next message heard.
    std::function<void()> m_then;
};

using MarkAdapter = kz::network::MessageHandlerAdapter<Mark, Receiver>;

std::vector<uint8_t> mark(uint8_t type, uint8_t sender, uint16_t value)
{
    // Larger than the 6 bytes needed; the vector is cut to the written length below, since spare
    // bytes would be read as a further message.
    std::vector<uint8_t> bytes(16);
    kz::ByteWriter out(bytes.data(), static_cast<int>(bytes.size()));
    Mark m;
    m.m_type = type;
    m.m_sender = sender;
    m.m_value = value;
    m.save(out);
    bytes.resize(static_cast<size_t>(out.position()));
    return bytes;
}

// Joins messages with nothing between them, as one delivery may carry them.
std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// No auto-create flag here: the tests ask for their streams through `dispatcher`.
void configure(StreamSettings& s, const char* name)
{
    s.m_parameters.at(StreamSettings::ParameterType) = "1";
    s.m_parameters.at(StreamSettings::ParameterName) = name;
    s.m_priority.m_parameters.at(PrioritySettings::ParameterClass).set(PrioritySettings::ClassCritical);
}

// Message streams of a connection over a stub socket of number 3, whose owner is a group.
class DispatchTest : public StubConnectionTest {
public:
    // The order matters. The socket gets its number before the group is bound, because groups are
    // found by that number, and the stream settings are in place before `init`. The check on
    // `init` does not abort, as a constructor cannot use the fatal assertions.
    DispatchTest()
    {
        kz::network::DefaultMessageHandler::install();
        configure(m_streams.at(kSessionStream), "session");
        configure(m_streams.at(kSyncStream), "sync");
        m_stub.setIndex(3);
        m_manager = new StreamManager();
        conn().setStreamManager(m_manager);
        m_manager->setStreams(m_streams);
        EXPECT_TRUE(conn().init());
        event(Connection::EventConnected);
        m_group.bindConnection(conn());
    }
    // Unbinds while the group and the connection both still exist. Tests that unbind the group
    // themselves bind it again before they end.
    ~DispatchTest() override { m_group.unbindConnection(conn()); }

    // Asking again for an index gives the same stream with its handlers still registered. Tests
    // rely on that when they call it repeatedly.
    MessageDispatcher* dispatcher(int index)
    {
        auto* d = dynamic_cast<MessageDispatcher*>(conn().createStream(index));
        EXPECT_NE(d, nullptr);
        return d;
    }
    // Registers the adapter for every type id of the list.
    MessageDispatcher* withTypes(int index, std::initializer_list<uint32_t> types)
    {
        // Adds to what the table already holds; a type that has another handler is pointed back at
        // `m_adapter`.
        MessageDispatcher* d = dispatcher(index);
        for (uint32_t type : types)
            EXPECT_TRUE(d->registerHandler(type, &m_adapter));
        return d;
    }
    static void deliver(MessageDispatcher& d, const std::vector<uint8_t>& bytes)
    {
        d.receiveSingle(bytes.data(), static_cast<uint32_t>(bytes.size()));
    }

    StreamManager* m_manager = nullptr;
    MessagingGroup m_group;
    Receiver m_receiver;
    // Keeps a pointer to `m_receiver`, so it is declared after it and destroyed before it.
    MarkAdapter m_adapter{&m_receiver, &Receiver::onMark};
};

TEST_F(DispatchTest, BackToBackMessagesReachTheirHandlersInOrderWithSenderAndStream)
{
    // The ids leave gaps, so entries are found by type id and not by the order of registration.
    MessageDispatcher* d = withTypes(kSessionStream, {7, 10, 12});
    zvtest::LogCapture log;
    deliver(*d, concat({mark(7, 1, 100), mark(10, 0xFF, 200), mark(12, 2, 300)}));
    const std::string text = log.finish();
    // The unknown sender is the number of the connection's socket.
    EXPECT_EQ(m_receiver.m_heard, (std::vector<Heard>{{7, 1, kSessionStream, 100},
                                                       {10, 3, kSessionStream, 200},
                                                       {12, 2, kSessionStream, 300}}));
    // The size logged is what was left to read, not the length of one message: 3 * 6 = 18 at the
    // first, 6 at the last. Sender 2 is accepted as named because the fixture's group has no
    // member on this connection.
    EXPECT_NE(text.find("Received message 'DescGameSession:Mark' of 18 bytes from user 1 (direct)"), std::string::npos);
    EXPECT_NE(text.find("Received message 'DescGameSession:Mark' of 6 bytes from user 2 (direct)"), std::string::npos);
    // Nothing is left over to be taken for the start of the next delivery.
    EXPECT_EQ(d->getAvailable(), 0u);

    // The synchroniser's stream logs nothing of what it receives.
    MessageDispatcher* sync = withTypes(kSyncStream, {64});
    zvtest::LogCapture quiet;
    deliver(*sync, mark(64, 1, 5));
    EXPECT_EQ(quiet.finish().find("Received message"), std::string::npos);
    EXPECT_EQ(m_receiver.m_heard.back(), (Heard{64, 1, kSyncStream, 5}));
}

TEST_F(DispatchTest, TheTableGrowsToTheTypeIdAndRegistrationsCountOnce)
{
    MessageDispatcher* d = dispatcher(kSessionStream);
    EXPECT_EQ(d->getEntryCount(), 4);
    EXPECT_EQ(d->getRegisteredCount(), 0u);
    EXPECT_TRUE(d->registerHandler(64, &m_adapter));
    // The table grows to the id plus one: 64 + 1 = 65 entries, up from 4, with a single one of
    // them registered.
    EXPECT_EQ(d->getEntryCount(), 65);
    EXPECT_EQ(d->getRegisteredCount(), 1u);
    MarkAdapter other(&m_receiver, &Receiver::onMark);
    // Registering a taken id succeeds and replaces the handler. The count stays at 1 because it
    // counts types, not calls.
    EXPECT_TRUE(d->registerHandler(64, &other));
    EXPECT_EQ(d->getRegisteredCount(), 1u);
    EXPECT_EQ(d->getEntry(64).m_handler, &other);
    // Type ids are a single byte, so 255 is the highest. A null handler is refused as well.
    EXPECT_FALSE(d->registerHandler(256, &m_adapter));
    EXPECT_FALSE(d->registerHandler(5, nullptr));
    // Only the handler an entry points at takes it back.
    d->unregisterHandler(64, &m_adapter);
    EXPECT_EQ(d->getEntry(64).m_handler, &other);
    d->unregisterHandler(64, &other);
    EXPECT_FALSE(d->getEntry(64).m_registered);
    // A freed entry goes back to the default handler instead of null, so a lookup still finds
    // something to call.
    EXPECT_EQ(d->getEntry(64).m_handler, kz::network::DefaultMessageHandler::getInstance());
    EXPECT_EQ(d->getRegisteredCount(), 0u);
}

TEST_F(DispatchTest, UnknownTypesAndRefusalsDropTheRestOfTheData)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        std::vector<const char*> lines;
        size_t handled;
    };
    // `handled` counts what came through before the break. In the first row that is 1: type 7 is
    // heard, type 9 is not, and the second type 7 behind it is lost although it has a handler.
    const Case cases[] = {
        {"type 9 not registered", concat({mark(7, 1, 1), mark(9, 1, 2), mark(7, 1, 3)}),
         {"Message from stream 'DescGameSession' not loaded", "Message 9 not handled"}, 1},
        // Beyond the table: the default handler, not the last entry's.
        {"type 200", concat({mark(200, 1, 2), mark(7, 1, 3)}),
         {"Message from stream 'DescGameSession' not loaded", "Message 200 not handled"}, 0},
        {"three bytes left", concat({mark(7, 1, 1), {7, 7, 7}}), {"too short for a message"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The receiver is shared by all rows, so its list starts empty for each.
        m_receiver.m_heard.clear();
        MessageDispatcher* d = withTypes(kSessionStream, {7, 8, 10, 11, 12});
        // The highest id is 12, hence 13 entries. Type 9 is a gap inside the table and type 200
        // lies outside it, so the rows take different ways to the default handler.
        EXPECT_EQ(d->getEntryCount(), 13);
        zvtest::LogCapture log;
        deliver(*d, c.data);
        const std::string text = log.finish();
        for (const char* line : c.lines)
            EXPECT_NE(text.find(line), std::string::npos) << text;
        EXPECT_EQ(m_receiver.m_heard.size(), c.handled);
        // The unread rest is thrown away, so the next row starts with a clean message boundary.
        EXPECT_EQ(d->getAvailable(), 0u);
    }

    // A handler that answers false ends the data too.
    MessageDispatcher* d = dispatcher(kSessionStream);
    m_receiver.m_heard.clear();
    m_receiver.m_goOn = false;
    deliver(*d, concat({mark(7, 1, 1), mark(7, 1, 2)}));
    // The first message is recorded before the refusal takes effect; the second is not looked at.
    EXPECT_EQ(m_receiver.m_heard.size(), 1u);
}

TEST_F(DispatchTest, AConnectionNoGroupOwnsDropsItsMessages)
{
    MessageDispatcher* d = withTypes(kSessionStream, {7});
    // The handler for type 7 stays registered, so the missing group alone keeps both messages from
    // it.
    m_group.unbindConnection(conn());
    zvtest::LogCapture log;
    deliver(*d, concat({mark(7, 1, 1), mark(7, 1, 2)}));
    EXPECT_NE(log.finish().find("No group bound to connection 3\n"), std::string::npos);
    EXPECT_TRUE(m_receiver.m_heard.empty());
    // Puts back the binding that the destructor will take away.
    m_group.bindConnection(conn());
}

TEST_F(DispatchTest, AGroupLetGoOfMidDeliveryNoLongerRoutesTheRest)
{
    MessageDispatcher* d = withTypes(kSessionStream, {7});
    // The second and third messages name sender 2, which shows later whose sender check was
    // applied.
    const auto data = concat({mark(7, 1, 1), mark(7, 2, 2), mark(7, 2, 3)});

    // Unbound by the handler of the first message.
    m_receiver.m_then = [this] { m_group.unbindConnection(conn()); };
    zvtest::LogCapture unbound;
    deliver(*d, data);
    EXPECT_NE(unbound.finish().find("No group bound to connection 3\n"), std::string::npos);
    // The first message had been heard when its handler let go of the group; the other two found
    // none.
    EXPECT_EQ(m_receiver.m_heard.size(), 1u);

    // Destroyed while still bound: it takes its connections with it.
    auto doomed = std::make_unique<MessagingGroup>();
    doomed->bindConnection(conn());
    m_receiver.m_heard.clear();
    // The group is destroyed inside the dispatcher's own delivery loop, so the dispatcher must not
    // hold on to a group pointer from one message to the next.
    m_receiver.m_then = [&doomed] { doomed.reset(); };
    zvtest::LogCapture destroyed;
    deliver(*d, data);
    EXPECT_NE(destroyed.finish().find("No group bound to connection 3\n"), std::string::npos);
    EXPECT_EQ(m_receiver.m_heard.size(), 1u);

    // Taken over by a group with member 1 on this connection: its sender check applies from the
    // next message on.
    MessagingGroup other;
    MessagingGroup::Member peer;
    peer.m_index = 1;
    peer.m_state = MessagingGroup::Member::StateJoined;
    peer.m_flags = MessagingGroup::Member::FlagRemote;
    // Ties member 1 to this connection. With that, the group credits whatever arrives on it to
    // member 1.
    peer.m_connection = &conn();
    // The result is the slot the member was put in, the same as its index.
    ASSERT_EQ(other.addMember(peer), 1);
    m_group.bindConnection(conn());
    m_receiver.m_heard.clear();
    // Binding a second group takes the connection over without an unbind of the first.
    m_receiver.m_then = [&] { other.bindConnection(conn()); };
    deliver(*d, data);
    // The first message named sender 1 itself. The next two named 2 and are heard as 1, so the new
    // group was already in charge of them.
    EXPECT_EQ(m_receiver.m_heard, (std::vector<Heard>{{7, 1, kSessionStream, 1}, {7, 1, kSessionStream, 2}, {7, 1, kSessionStream, 3}}));
    other.unbindConnection(conn());
    m_group.bindConnection(conn());
}

TEST_F(DispatchTest, AHandlerChangingTheTableMidDeliveryDecidesWhereTheNextMessageGoes)
{
    // Type 10 sits between two of type 7, so a change made by the first message can show on either
    // type.
    const auto data = concat({mark(7, 1, 1), mark(10, 1, 2), mark(7, 1, 3)});
    Receiver second;
    MarkAdapter secondAdapter(&second, &Receiver::onMark);
    // `change` runs inside the handler of the first message. `first` and `other` are the messages
    // heard by the fixture's receiver and by the second one.
    struct Case {
        const char* name;
        std::function<void(MessageDispatcher&)> change;
        size_t first;
        size_t other;
        const char* line;
    };
    // The first message goes to the fixture's receiver in all rows. With type 10 unregistered the
    // delivery ends there: 1 and 0. With type 10 moved, the second receiver gets the middle
    // message; with type 7 moved, the last one: 2 and 1 either way. A handler for type 250
    // concerns none of the three: 3 and 0.
    const Case cases[] = {
        {"type 10 back to the default handler", [this](MessageDispatcher& d) { d.unregisterHandler(10, &m_adapter); }, 1, 0,
         "Message 10 not handled"},
        {"type 10 to another adapter", [&](MessageDispatcher& d) { d.registerHandler(10, &secondAdapter); }, 2, 1, nullptr},
        {"type 7 to another adapter", [&](MessageDispatcher& d) { d.registerHandler(7, &secondAdapter); }, 2, 1, nullptr},
        // The table moves as it grows.
        {"a type far beyond the table", [&](MessageDispatcher& d) { d.registerHandler(250, &secondAdapter); }, 3, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_receiver.m_heard.clear();
        second.m_heard.clear();
        // Also points types 7 and 10 back at the fixture's adapter after a row that moved or
        // removed them.
        MessageDispatcher* d = withTypes(kSessionStream, {7, 10});
        d->unregisterHandler(250, &secondAdapter);
        m_receiver.m_then = [&c, d] { c.change(*d); };
        zvtest::LogCapture log;
        deliver(*d, data);
        const std::string text = log.finish();
        EXPECT_EQ(m_receiver.m_heard.size(), c.first);
        EXPECT_EQ(second.m_heard.size(), c.other);
        // Rows without a line expect no particular message in the log.
        if (c.line != nullptr) {
            EXPECT_NE(text.find(c.line), std::string::npos) << text;
        }
        EXPECT_EQ(d->getAvailable(), 0u);
    }
}

TEST_F(DispatchTest, TheOwnerOfAConnectionIsFoundAgainAfterAnyChangeBetweenDeliveries)
{
    MessageDispatcher* d = withTypes(kSessionStream, {7});
    // Names sender 2, so a group that knows member 1 on this connection can be told from one that
    // knows no member there.
    const auto data = mark(7, 2, 1);
    deliver(*d, data);
    ASSERT_EQ(m_receiver.m_heard.size(), 1u);

    // Unbound, then bound again to a group with member 1 on this connection: its sender check.
    m_group.unbindConnection(conn());
    zvtest::LogCapture unbound;
    deliver(*d, data);
    EXPECT_NE(unbound.finish().find("No group bound to connection 3\n"), std::string::npos);
    EXPECT_EQ(m_receiver.m_heard.size(), 1u);
    auto other = std::make_unique<MessagingGroup>();
    MessagingGroup::Member peer;
    peer.m_index = 1;
    peer.m_state = MessagingGroup::Member::StateJoined;
    peer.m_flags = MessagingGroup::Member::FlagRemote;
    peer.m_connection = &conn();
    ASSERT_EQ(other->addMember(peer), 1);
    other->bindConnection(conn());
    deliver(*d, data);
    // Sender 2 has become 1, so the newly bound group was consulted and not the one from the first
    // delivery.
    EXPECT_EQ(m_receiver.m_heard.back(), (Heard{7, 1, kSessionStream, 1}));

    // Destroyed while bound: every later delivery finds no group.
    other.reset();
    // Done twice so that the result of the first failed lookup cannot decide the second by
    // accident.
    for (int i = 0; i < 2; ++i) {
        zvtest::LogCapture destroyed;
        deliver(*d, data);
        EXPECT_NE(destroyed.finish().find("No group bound to connection 3\n"), std::string::npos);
    }
    // Still the two heard before the group was destroyed.
    EXPECT_EQ(m_receiver.m_heard.size(), 2u);

    // The socket under another number: the owner of that number.
    m_group.bindConnection(conn());
    deliver(*d, data);
    EXPECT_EQ(m_receiver.m_heard.size(), 3u);
    // The group was bound under number 3. The lookup uses the number the socket has at the time of
    // delivery, so under 4 it finds no group.
    m_stub.setIndex(4);
    zvtest::LogCapture renumbered;
    deliver(*d, data);
    EXPECT_NE(renumbered.finish().find("No group bound to connection 4\n"), std::string::npos);
    EXPECT_EQ(m_receiver.m_heard.size(), 3u);
    // Going back to 3 is enough to find the group again; no new binding is needed.
    m_stub.setIndex(3);
    deliver(*d, data);
    EXPECT_EQ(m_receiver.m_heard.size(), 4u);
}

TEST_F(DispatchTest, AResetConnectionForgetsItsHandlers)
{
    MessageDispatcher* d = withTypes(kSessionStream, {7, 12});
    // The stream object stays in use after the reset, with its table emptied of registrations.
    conn().reset();
    EXPECT_EQ(d->getRegisteredCount(), 0u);
    // Goes through the whole table, since a zero count alone would not show that the old handler
    // pointers are gone.
    for (int id = 0; id < d->getEntryCount(); ++id)
        EXPECT_EQ(d->getEntry(id).m_handler, kz::network::DefaultMessageHandler::getInstance()) << id;
    zvtest::LogCapture log;
    deliver(*d, mark(7, 1, 1));
    // The complaint is about the type and not about a missing group, so the reset has left the
    // group's binding in place.
    EXPECT_NE(log.finish().find("Message 7 not handled"), std::string::npos);
    EXPECT_TRUE(m_receiver.m_heard.empty());
}

} // namespace
} // namespace dispatchtest
