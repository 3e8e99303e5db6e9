// The matchmaking client against the loopback back end: refused operations send nothing, requests
// decode in the independent wire check to the arguments given (local URLs as copies carrying the
// connection id), and gatherings of types the client never registered come back as dynamic
// gatherings that are sent again byte for byte. The shared prototypes and the gathering's own
// operations beside them.

#include "tests/Galdermoot/Services/ServiceLoopbackTest.h"

#include "Galdermoot/Services/MatchMaking/src/Client/MatchMakingClient.h"
#include "Galdermoot/Services/MatchMaking/src/Common/AnyGatheringAdapter.h"
#include "Galdermoot/Services/MatchMaking/src/Common/DynamicGathering.h"

#include "ViroriDeze/Platform/Core/TraceLog.h"

#include <functional>

namespace gmtest_matchmaking {

using namespace Vexmar;
using gmservicetest::Member;
using gmservicetest::SameJson;

// Requests are read back per protocol, so a test has to name the right one. GetParticipants goes
// to 21 when every participant is wanted and to 50 when the flag is sent along.
constexpr qUnsignedInt16 kProtocol = 21;
constexpr qUnsignedInt16 kProtocolExt = 50;

class MatchMakingClientTest : public gmservicetest::ServiceLoopbackTest {
protected:
    // A fatal failure inside the helper returns only from the helper. The macro passes it on, so
    // gtest skips the test body instead of running it with a client that is not bound.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(LogInAndBind(&m_client)); }

    // The log lines that hold the text, since the last look.
    std::size_t LinesWith(const std::string& text)
    {
        // Taking the log empties it, so each call sees only what was written since the one before,
        // and a second question about the same lines gets 0. A line counts once, however often it
        // holds the text.
        std::size_t uiCount = 0;
        for (const std::string& line : m_log.take())
            uiCount += line.find(text) != std::string::npos ? 1 : 0;
        return uiCount;
    }

    MatchMakingClient m_client;
};

TEST_F(MatchMakingClientTest, RefusedOperationsSendNothingAndTheOthersCarryTheirArguments)
{
    using C = MatchMakingClient;
    using P = ProtocolCallContext;
    // These outlive the calls below, which get their addresses as places for the results.
    std::list<qUnsignedInt32> participants;
    std::list<StationURL> urls;
    const std::list<StationURL> local{StationURL("vxudp:/address=10.0.0.5;port=3074"),
                                      StationURL("vxudp:/address=10.0.0.6;port=3075;sid=2")};
    // Two good URLs and a bad one at the end, to show that one invalid entry refuses the whole
    // list and not just itself.
    std::list<StationURL> withInvalid = local;
    withInvalid.emplace_back("no url at all");
    ASSERT_FALSE(withInvalid.back().IsValid());
    m_log.take();
    // Gathering id 0 is what these seven calls have in common; their other arguments are usable.
    // The index in the failure text is the position in this array.
    const std::function<bool(C&, P*)> refused[] = {
        [&](C& c, P* p) { return c.Participate(p, 0, String("hi")); },
        [&](C& c, P* p) { return c.GetParticipants(p, 0, &participants, true); },
        [&](C& c, P* p) { return c.GetParticipants(p, 0, &participants, false); },
        [&](C& c, P* p) { return c.GetParticipantsURLs(p, 0, &urls); },
        [&](C& c, P* p) { return c.SetState(p, 0, 2); },
        [&](C& c, P* p) { return c.RegisterLocalURL(p, 0, local.front()); },
        [&](C& c, P* p) { return c.RegisterLocalURLs(p, 0, local); },
    };
    // Each call gets a fresh context, so the state Available proves that this very call never
    // began.
    for (std::size_t i = 0; i < std::size(refused); ++i) {
        ProtocolCallContext context;
        EXPECT_FALSE(refused[i](m_client, &context)) << "refusal " << i;
        EXPECT_EQ(context.GetState(), CallContext::Available) << "refusal " << i;
    }
    // Of the seven refusals, two write this line. The exact count also notices when one more
    // operation starts to log it.
    EXPECT_EQ(LinesWith("Invalid Gathering ID to register"), 2u);
    ProtocolCallContext invalid;
    // The id 7 is valid here, so the refusal can be caused only by the URL.
    EXPECT_FALSE(m_client.RegisterLocalURLs(&invalid, 7, withInvalid));
    EXPECT_EQ(LinesWith("Can't register invalid URL"), 1u);
    EXPECT_FALSE(m_client.RegisterLocalURL(&invalid, 7, withInvalid.back()));
    EXPECT_EQ(LinesWith("Can't register invalid URL"), 1u);

    // m_uiProtocol picks which requests are read back, and m_args is the argument list as JSON
    // text.
    struct Row {
        const char* m_szName;
        qUnsignedInt16 m_uiProtocol;
        std::function<bool(C&, P*)> m_send;
        const char* m_szMethod;
        std::string m_args;
    };
    const Row rows[] = {
        {"Participate", kProtocol, [&](C& c, P* p) { return c.Participate(p, 7, String("hi")); }, "Participate", "[7,\"hi\"]"},
        // Every participant: the protocol's method, without the flag.
        {"GetParticipants, all", kProtocol, [&](C& c, P* p) { return c.GetParticipants(p, 7, &participants, true); },
         "GetParticipants", "[7]"},
        {"GetParticipants, not only the active", kProtocolExt,
         [&](C& c, P* p) { return c.GetParticipants(p, 7, &participants, false); }, "GetParticipants", "[7,false]"},
        {"GetParticipantsURLs", kProtocol, [&](C& c, P* p) { return c.GetParticipantsURLs(p, 7, &urls); },
         "GetParticipantsURLs", "[7]"},
        {"SetState", kProtocol, [&](C& c, P* p) { return c.SetState(p, 7, 2); }, "SetState", "[7,2]"},
        {"UpdateSessionHost of 0", kProtocol, [&](C& c, P* p) { return c.UpdateSessionHost(p, 0); }, "UpdateSessionHost", "[0]"},
        {"GetSessionURLs of 0", kProtocol, [&](C& c, P* p) { return c.GetSessionURLs(p, 0, &urls); }, "GetSessionURLs", "[0]"},
        {"FindBySQLQuery", kProtocol,
         [&](C& c, P* p) {
             std::list<GatheringHolder> found;
             ResultRange range;
             // Only the size is set. The offset 0 in the expected arguments is the default of
             // ResultRange.
             range.m_uiSize = 10;
             return c.FindBySQLQuery(p, String("state = 1"), range, &found);
         },
         "FindBySQLQuery", "[\"state = 1\",{\"m_uiOffset\":0,\"m_uiSize\":10}]"},
    };
    // The refused calls above left no request behind: one that had been sent would be read here
    // first, in place of Participate, and the name check would fail.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.m_szName);
        ProtocolCallContext context;
        ASSERT_TRUE(row.m_send(m_client, &context));
        // No answer is scripted for these methods, so the calls end in failure. The back end has
        // still recorded the request, which is what the row is about.
        EXPECT_EQ(Complete(context), CallContext::CallFailure);
        // The first request of the protocol that the back end sees is this one.
        const std::string request = NextRequest(row.m_uiProtocol);
        // Member gives the raw JSON text of a value, so a string comes with its quotes and the
        // expected name needs them too. The arguments are compared as JSON instead.
        EXPECT_EQ(Member(request, "name"), std::string("\"") + row.m_szMethod + "\"");
        EXPECT_TRUE(SameJson(Member(request, "args"), row.m_args));
    }

    // Local URLs go out as copies carrying the connection id; the caller's keep none.
    ProtocolCallContext one;
    ASSERT_TRUE(m_client.RegisterLocalURL(&one, 7, local.front()));
    Complete(one);
    ProtocolCallContext both;
    ASSERT_TRUE(m_client.RegisterLocalURLs(&both, 7, local));
    Complete(both);
    // Requests are read in the order they were sent, so the first is the single URL and the second
    // the list.
    const std::string single = NextRequestArgs(kProtocol);
    const std::string listed = NextRequestArgs(kProtocol);
    EXPECT_NE(single.find("address=10.0.0.5"), std::string::npos) << single;
    EXPECT_NE(single.find("GVCID=2"), std::string::npos) << single;
    EXPECT_NE(listed.find("address=10.0.0.6"), std::string::npos) << listed;
    // Both URLs in the list need the id, so the second search starts one past the first hit.
    // EXPECT is enough: if the first search finds nothing, npos + 1 wraps to 0 and the second
    // search fails as well.
    const std::size_t uiFirst = listed.find("GVCID=2");
    EXPECT_NE(uiFirst, std::string::npos) << listed;
    EXPECT_NE(listed.find("GVCID=2", uiFirst + 1), std::string::npos) << listed;
    for (StationURL oURL : local)
        EXPECT_EQ(std::string(oURL.GetText().CStr()).find("GVCID"), std::string::npos);
}

// A gathering's ten fields, then a tail that only its own type knows.
const char* const kRoomFields = "0B000000D2040000D204000002000800010000000000000010000000030000000500726F6F6D00";
// The client cannot interpret these bytes. It has to keep them as they came and put them behind
// the fields again when the gathering is sent.
const char* const kRoomTail = "CAFE01";

TEST_F(MatchMakingClientTest, GatheringsOfUnknownTypesComeBackDynamicAndAreSentAgainByteForByte)
{
    // Scripts the answer to method 25 of the protocol, the query made below. Its one out value is
    // a list of two: a GameRoom given as raw bytes, for which the client has no prototype, and a
    // plain Gathering given by its fields.
    ScriptAnswer(kProtocol, 25,
                 std::string("{\"outs\":[[{\"type\":\"GameRoom\",\"bytes\":\"") + kRoomFields + kRoomTail +
                     "\"},{\"type\":\"Gathering\",\"fields\":{\"m_idMyself\":12,\"m_pidOwner\":5,\"m_pidHost\":6,"
                     "\"m_uiMinParticipants\":1,\"m_uiMaxParticipants\":4,\"m_uiParticipationPolicy\":9,"
                     "\"m_uiPolicyArgument\":2,\"m_uiFlags\":0,\"m_uiState\":1,\"m_strDescription\":\"plain\"}}]]}");
    std::list<GatheringHolder> found;
    ProtocolCallContext search;
    ASSERT_TRUE(m_client.FindBySQLQuery(&search, String("state = 1"), ResultRange(), &found));
    ASSERT_EQ(Complete(search), CallContext::CallSuccess);
    // Reading the query's request also removes it, so that the next one read below is the
    // registration.
    EXPECT_EQ(Member(NextRequest(kProtocol), "name"), "\"FindBySQLQuery\"");
    ASSERT_EQ(found.size(), 2u);
    // Points into the gathering held by the list's first holder. It stays usable as long as the
    // list is left alone, which is the case up to the last use, after the registration.
    Gathering* pRoom = found.front().Get();
    ASSERT_NE(pRoom, nullptr);
    // The object's class is DynamicGathering, while GetDataType gives the name that came over the
    // wire. The ten common fields can be read as usual.
    EXPECT_TRUE(pRoom->IsA(String("DynamicGathering")));
    EXPECT_STREQ(pRoom->GetDataType().CStr(), "GameRoom");
    EXPECT_EQ(pRoom->m_idMyself, 11u);
    EXPECT_EQ(pRoom->m_uiMaxParticipants, 8u);
    EXPECT_STREQ(pRoom->m_strDescription.CStr(), "room");
    const Gathering* pPlain = found.back().Get();
    ASSERT_NE(pPlain, nullptr);
    EXPECT_TRUE(pPlain->IsA(String("Gathering")));
    EXPECT_EQ(pPlain->m_uiParticipationPolicy, 9u);
    EXPECT_STREQ(pPlain->m_strDescription.CStr(), "plain");

    // Registered again: the same block goes out, and the id the back end gives lands in the gathering.
    ScriptAnswer(kProtocol, 1, "{\"return\":4321,\"outs\":[]}");
    m_log.take();
    ProtocolCallContext registration;
    // The holder passed is the one pRoom was read from, so the id in the answer, 4321, is seen
    // through pRoom afterwards.
    ASSERT_TRUE(m_client.RegisterGathering(&registration, found.front()));
    ASSERT_EQ(Complete(registration), CallContext::CallSuccess);
    // For a dynamic gathering the missing prototype is only worth a log line: the registration
    // goes on and succeeds. The Lobby below has no such way out.
    EXPECT_EQ(LinesWith("RegisterGathering: prototype is missing for GameRoom; you must call RegisterPrototype."), 1u);
    // The expected bytes still hold the id the gathering arrived with, because the new one is
    // stored only when the answer comes.
    EXPECT_TRUE(SameJson(NextRequestArgs(kProtocol),
                         std::string("[{\"type\":\"GameRoom\",\"bytes\":\"") + kRoomFields + kRoomTail + "\"}]"));
    EXPECT_EQ(pRoom->m_idMyself, 4321u);

    // A kind the client has no prototype for, that is no dynamic gathering, is refused.
    struct Lobby : Gathering {
        Gathering* Clone() const override { return new Lobby(); }
        String GetDataType() const override { return String("Lobby"); }
    };
    GatheringHolder lobby(new Lobby());
    ProtocolCallContext refused;
    EXPECT_FALSE(m_client.RegisterGathering(&refused, lobby));
    EXPECT_EQ(refused.GetState(), CallContext::Available);

    // Without the dynamic prototype a type nobody registered cannot be read: the call fails.
    AnyGatheringAdapter* pAdapter = AnyGatheringAdapter::GetInstance();
    // The adapter is shared by the clients, so the prototype is put back at the end of the test.
    ASSERT_TRUE(pAdapter->UnregisterPrototype(String("DynamicGathering")));
    ScriptAnswer(kProtocol, 25, std::string("{\"outs\":[[{\"type\":\"GameRoom\",\"bytes\":\"") + kRoomFields + "\"}]]}");
    ProtocolCallContext unreadable;
    ASSERT_TRUE(m_client.FindBySQLQuery(&unreadable, String("state = 1"), ResultRange(), &found));
    EXPECT_EQ(Complete(unreadable), CallContext::CallFailure);
    // The unreadable type raises exactly one system check. Taking it here also empties the list.
    EXPECT_EQ(m_checks.take(), std::vector<std::string>{"pPrototype!=NULL"});
    EXPECT_TRUE(pAdapter->RegisterPrototype(new DynamicGathering()));
}

// The prototypes the clients share, and the gathering's own operations.
using GatheringTest = gmtest::GmCoreTest;

TEST_F(GatheringTest, TheBuiltInPrototypesComeWithTheFirstClientAndGoWithTheLast)
{
    // Relies on no client being alive yet; this fixture, unlike the one above, has none as a
    // member.
    EXPECT_EQ(AnyGatheringAdapter::GetInstance(), nullptr);
    auto* pFirst = new MatchMakingClient();
    AnyGatheringAdapter* pAdapter = AnyGatheringAdapter::GetInstance();
    ASSERT_NE(pAdapter, nullptr);
    ASSERT_NE(pAdapter->FindPrototype(String("Gathering")), nullptr);
    ASSERT_NE(pAdapter->FindPrototype(String("DynamicGathering")), nullptr);
    // The game's wrapper registers a plain gathering again: refused, the type is taken.
    auto* pAgain = new Gathering();
    // A refused prototype stays with the caller, which is why the test deletes it itself, here and
    // for Fickle below.
    EXPECT_FALSE(pFirst->RegisterPrototype(pAgain));
    delete pAgain;

    auto* pSecond = new MatchMakingClient();
    EXPECT_EQ(AnyGatheringAdapter::GetInstance(), pAdapter);
    // The count goes up with each client, while the adapter stays the same object. The empty check
    // list shows that a second client does not trip over the built-in prototypes already present.
    EXPECT_EQ(AnyGatheringAdapter::GetCreationCount(), 2u);
    EXPECT_EQ(pAdapter->GetUserCount(), 2u);
    EXPECT_TRUE(m_checks.take().empty());
    // The client that brought the prototypes goes first, and they must stay for the second. The
    // count falls from 2 to 1, and the adapter goes only when it reaches 0.
    delete pFirst;
    EXPECT_NE(pAdapter->FindPrototype(String("Gathering")), nullptr);
    EXPECT_NE(pAdapter->FindPrototype(String("DynamicGathering")), nullptr);
    EXPECT_EQ(AnyGatheringAdapter::GetCreationCount(), 1u);
    delete pSecond;
    EXPECT_EQ(AnyGatheringAdapter::GetInstance(), nullptr);
    EXPECT_EQ(AnyGatheringAdapter::GetCreationCount(), 0u);

    // A prototype whose clone reports another type is refused with its message.
    MatchMakingClient client;
    // Overrides the type name but not Clone, so the inherited Clone makes an object that does not
    // call itself Fickle. A new gathering type has to override both, as Lobby does above.
    struct Fickle : Gathering {
        String GetDataType() const override { return String("Fickle"); }
    };
    auto* pFickle = new Fickle();
    m_log.take();
    EXPECT_FALSE(client.RegisterPrototype(pFickle));
    delete pFickle;
    const std::vector<std::string> lines = m_log.take();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.find("Prototype for gathering Fickle wasn't registered.  It produces "
                                                 "invalid clones") != std::string::npos;
                            }),
              1);
}

TEST_F(GatheringTest, ADefaultGatheringHasPolicyOneAndTracesFourLines)
{
    Gathering gathering;
    EXPECT_EQ(gathering.m_uiParticipationPolicy, 1u);
    // The participant limits have a narrower type than the rest and are converted, because a
    // braced list in a range-for needs a single element type.
    for (qUnsignedInt32 uiValue : {gathering.m_idMyself, gathering.m_pidOwner, gathering.m_pidHost,
                                   qUnsignedInt32(gathering.m_uiMinParticipants), qUnsignedInt32(gathering.m_uiMaxParticipants),
                                   gathering.m_uiPolicyArgument, gathering.m_uiFlags, gathering.m_uiState})
        EXPECT_EQ(uiValue, 0u);
    EXPECT_EQ(gathering.m_strDescription.GetLength(), 0u);

    gathering.m_idMyself = 31;
    gathering.m_pidOwner = 1234;
    gathering.m_pidHost = 99;
    // Sets the policy and its argument together, 3 and 8, as the third traced line shows.
    gathering.SetParticipationPolicy(3, 8);
    gathering.SetDescription(String("Sunday ride"));
    // Flags and state are traced in hex and the ids in decimal: 0x2A appears as 2a and 255 as ff,
    // but 1234 stays 1234.
    gathering.m_uiFlags = 0x2A;
    gathering.m_uiState = 255;
    m_log.take();
    // TRACE_USER is not in the mask yet, so nothing may be written. The same call after the mask
    // is widened gives the four lines.
    gathering.Trace(TRACE_USER);
    EXPECT_TRUE(m_log.take().empty());
    TraceLog::GetInstance()->SetMask(TRACE_ALWAYS | TRACE_USER);
    gathering.Trace(TRACE_USER);
    TraceLog::GetInstance()->SetMask(TRACE_ALWAYS);
    std::vector<std::string> lines = m_log.take();
    const std::vector<std::string> expected = {"Gathering 31 [Sunday ride]:", "\tOwner = 1234, Host = 99",
                                               "\tParticipation policy = 3, argument = 8", "\tFlags = 2a, State = ff"};
    // The sizes are asserted first because the loop uses the index of one list on the other.
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NE(lines[i].find(expected[i]), std::string::npos) << lines[i];

    DynamicGathering dynamic;
    EXPECT_STREQ(dynamic.GetDataType().CStr(), "DynamicGathering");
    // IsAKindOf also accepts base types, so a dynamic gathering answers to both names, while a
    // plain one does not answer to the derived name.
    EXPECT_TRUE(dynamic.IsAKindOf(String("Gathering")));
    EXPECT_TRUE(dynamic.IsAKindOf(String("DynamicGathering")));
    EXPECT_FALSE(gathering.IsAKindOf(String("DynamicGathering")));
}

} // namespace gmtest_matchmaking
