/*
 * Exercises the NAT traversal engine and what sits on top of it: probing, relay requests, public
 * URL fetches by echo, keep-alives, connectivity tests, and the grouping and ordering of station
 * URLs. The engine tests play the far side themselves: they build raw messages with ProbeBytes,
 * hand them in through Receive and read the engine's own messages back with TakeSent. Time moves
 * when a test moves the clock, through Run for engine updates or Dispatch for scheduler jobs, so
 * intervals can be compared to the millisecond. Tests that need a working engine call Activate
 * first; the others rely on a relay, connection id or adapter being absent.
 */
#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Core/CallContext.h"
#include "ViroriDeze/Core/Scheduler.h"
#include "ViroriDeze/Platform/Core/Result.h"
#include "ViroriDeze/Platform/Core/TraceLog.h"
#include "ViroriDeze/Transport/Interface/ConnectivityManager.h"
#include "ViroriDeze/Transport/Interface/Network.h"
#include "ViroriDeze/Transport/Interface/StreamType.h"
#include "ViroriDeze/Transport/NAT/DefaultConnectivityTester.h"
#include "ViroriDeze/Transport/NAT/NATStreamHandler.h"
#include "ViroriDeze/Transport/NAT/NATTraversalEngine.h"
#include "ViroriDeze/Transport/NAT/StationProbeList.h"
#include "ViroriDeze/Transport/UDP/UDPTransport.h"

#include "tests/support/PythonOracle.h"

#include "NATTestDoubles.h"
#include "TransportTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace Vexmar;
using namespace nattest;

namespace natenginetest {

// These ids show up in decimal in URL texts: 0x1234 is GVCID=4660 and 0x5678 is GVCID=22136.
constexpr qUnsignedInt32 kLocalCID = 0x1234;
constexpr qUnsignedInt32 kRemoteCID = 0x5678;

// Gives two lower-case digits a byte with leading zeros kept, so 0x00 0x34 becomes "0034", the
// form Python's bytes.fromhex accepts.
std::string Hex(const Bytes& bytes)
{
    std::string text;
    // Room for two digits and the terminator that snprintf writes.
    char two[3];
    for (std::uint8_t byte : bytes) {
        std::snprintf(two, sizeof(two), "%02x", byte);
        text += two;
    }
    return text;
}

// Lays out a message as one type byte, four bytes of sender id and eight of time, both numbers
// lowest byte first. ProbeBytes(0, 0x5678, 777) is 00, then 78 56 00 00, then 09 03 and six zeros,
// since 777 is 0x309. Type 0 is a probe and type 1 its reply.
Bytes ProbeBytes(std::uint8_t byType, std::uint32_t cid, std::uint64_t time)
{
    Bytes bytes{byType};
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<std::uint8_t>(cid >> (8 * i)));
    for (int i = 0; i < 8; ++i)
        bytes.push_back(static_cast<std::uint8_t>(time >> (8 * i)));
    return bytes;
}

// The inverse of ProbeBytes for the time field, which starts at offset 5, after the type and the
// id. The length is not checked, so the message must hold at least 13 bytes. Each byte is widened
// to 64 bits before the shift, because shifts of up to 56 do not fit an int.
std::uint64_t TimeOf(const Bytes& message)
{
    std::uint64_t time = 0;
    for (int i = 0; i < 8; ++i)
        time |= static_cast<std::uint64_t>(message[5 + i]) << (8 * i);
    return time;
}

// A line matches if the text occurs anywhere in it, so tests need not know what the trace log puts
// before or after the message.
bool Contains(const std::vector<std::string>& lines, const std::string& text)
{
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// The network with its engine, single-threaded on the hand-driven clock, the adapter double
// registered for udp and the probes' remote station one more socket on 127.0.0.1.
class NATEngineTest : public vxtransporttest::TransportTest, protected LocalNATStation {
protected:
    // The trace mask lets the NAT lines through, and many tests read them from m_log. EXPECT is
    // used because a fatal ASSERT returns from its function, which GoogleTest does not allow in a
    // constructor.
    NATEngineTest()
    {
        EXPECT_TRUE(m_bListening);
        TraceLog::GetInstance()->SetMask(TRACE_ALWAYS | TRACE_NAT);
    }
    // The mask sits in a singleton that outlives the fixture, so it is narrowed again here;
    // otherwise NAT tracing would stay on for later tests in the same process.
    ~NATEngineTest() override { TraceLog::GetInstance()->SetMask(TRACE_ALWAYS); }

    // Makes the SDK's time read exactly uiTime.
    void SetTime(std::uint64_t uiTime) { m_pClock->advance(static_cast<std::int64_t>(uiTime - Time::GetTime().GetValue())); }
    // Keep-alives are switched off so that what TakeSent and the echo double record comes from the
    // probes and fetches under test. A test that wants keep-alives must set the period after this
    // call. The ASSERT returns from this helper alone; the calling test runs on with its failure
    // recorded.
    void Activate()
    {
        LocalNATStation::Activate(kLocalCID);
        ASSERT_TRUE(m_bActive);
        m_pEngine->SetKeepAlivePeriod(NATTraversalEngine::kNoKeepAlive);
    }
    // The messages the adapter sent since the last take, marker removed.
    std::vector<Bytes> TakeSent()
    {
        // The marker check reads as many bytes as the marker has, and the copy then skips four, so
        // each recorded message must be at least that long and the marker four bytes. A wrong
        // marker records a failure but the message is still returned.
        std::vector<Bytes> messages;
        for (const Bytes& sent : m_adapter.m_vSent) {
            EXPECT_TRUE(std::equal(m_adapter.m_vMarker.begin(), m_adapter.m_vMarker.end(), sent.begin()));
            messages.emplace_back(sent.begin() + 4, sent.end());
        }
        m_adapter.m_vSent.clear();
        return messages;
    }
    // Makes the adapter take the bytes as a message from oSource. They are passed without the
    // marker, in the same form TakeSent returns, so a test can compare or answer messages
    // directly.
    void Receive(StationURL oSource, const Bytes& message)
    {
        m_adapter.Receive(oSource, message.data(), static_cast<qUnsignedInt32>(message.size()));
    }
    // Moves the clock on in steps, updating the engine after each.
    void Run(std::uint64_t uiMs, std::uint64_t uiStep = 100)
    {
        // Whole steps are taken, so a span that is no multiple of the step overshoots: Run(250)
        // moves the clock 300 ms. A step of 0 would loop for ever.
        for (std::uint64_t done = 0; done < uiMs; done += uiStep) {
            m_pClock->advance(static_cast<std::int64_t>(uiStep));
            m_pEngine->Update();
        }
    }
    // Unlike Run, this leaves the work to the scheduler, which is what carries fetches and
    // connectivity tests forward. A step of 0 ms gives the jobs a turn without letting time pass.
    void Dispatch(int iSteps, std::int64_t iStepMs)
    {
        for (int i = 0; i < iSteps; ++i) {
            m_pClock->advance(iStepMs);
            Scheduler::GetInstance()->Dispatch(-1, 0);
        }
    }

    // The remote station: only its address and port matter here.
    StationURL m_oRemote = UdpURL(40001, kRemoteCID);
};

// The tables below are sequences, not independent cases: each row starts from the state the row
// before it left, so rows cannot be reordered or dropped without changing the expected values
// after them.
TEST_F(NATEngineTest, RegistrationFollowsItsRules)
{
    NATTraversalEngine& engine = *m_pEngine;
    // Connection ids: the first stays the local one until the set empties.
    struct CIDStep {
        bool m_bRegister;
        qUnsignedInt32 m_cid;
        qUnsignedInt32 m_uiCount;
        qUnsignedInt32 m_cidLocal;
    };
    // The local id outlasts its own removal. After 0x10 is unregistered the set holds just 0x20,
    // yet 0x10 is still reported; removing 0x20 empties the set and gives 0, and the 0x20
    // registered next becomes the local id. Registering 0x10 twice or removing the unknown 0x99
    // leaves the count as it was.
    const CIDStep cidSteps[] = {
        {true, 0x10, 1, 0x10}, {true, 0x20, 2, 0x10}, {true, 0x10, 2, 0x10}, {false, 0x10, 1, 0x10},
        {false, 0x99, 1, 0x10}, {false, 0x20, 0, 0}, {true, 0x20, 1, 0x20}, {false, 0x20, 0, 0},
    };
    for (const CIDStep& step : cidSteps) {
        step.m_bRegister ? engine.RegisterCID(step.m_cid) : engine.UnregisterCID(step.m_cid);
        EXPECT_EQ(engine.GetNbCIDs(), step.m_uiCount) << std::hex << step.m_cid;
        EXPECT_EQ(engine.GetLocalCID(), step.m_cidLocal) << std::hex << step.m_cid;
    }
    EXPECT_TRUE(Contains(m_log.take(), "Registering CID 0x10, count 1, LocalCID 0x10"));

    // Relays: twice refused; the NAT stream lives from the first to the last.
    RecordingRelay second;
    // Looks the stream up afresh at each call, by the NAT type and port 1, so the same expression
    // can show it missing, present and missing again. The lambda captures nothing, which is what
    // lets it convert to a plain function pointer.
    Stream* (*natStream)(Network*) = [](Network* pNetwork) {
        return pNetwork->GetTransport()->GetStreamManager().GetStream(TransportStreamManager::VirtualPort(StreamType::NAT, 1));
    };
    EXPECT_EQ(natStream(m_pNetwork), nullptr);
    EXPECT_TRUE(engine.RegisterRelay(&m_relay));
    EXPECT_FALSE(engine.RegisterRelay(&m_relay));
    EXPECT_EQ(m_relay.GetEngine(), &engine);
    EXPECT_NE(natStream(m_pNetwork), nullptr);
    EXPECT_TRUE(engine.RegisterRelay(&second));
    // The relay that created the stream goes first while the second one stays, which shows that
    // the stream depends on the number of relays left and not on who came first.
    EXPECT_TRUE(engine.UnregisterRelay(&m_relay));
    EXPECT_EQ(m_relay.GetEngine(), nullptr);
    EXPECT_NE(natStream(m_pNetwork), nullptr);
    // second is a local of this test, so it has to leave the engine before it goes out of scope.
    EXPECT_TRUE(engine.UnregisterRelay(&second));
    EXPECT_FALSE(engine.UnregisterRelay(&second));
    EXPECT_EQ(natStream(m_pNetwork), nullptr);
    EXPECT_EQ(engine.GetStreamHandler(), nullptr);
    // A relay that no engine holds only says so.
    m_log.take();
    m_relay.RequestProbe(m_oRemote);
    EXPECT_TRUE(Contains(m_log.take(), "NATRelayInterface::RequestProbe: no Engine"));
    EXPECT_EQ(engine.GetNbProbes(), 0u);

    // Echo providers: twice refused.
    EXPECT_TRUE(engine.RegisterEcho(&m_echo));
    EXPECT_FALSE(engine.RegisterEcho(&m_echo));
    EXPECT_TRUE(engine.UnregisterEcho(&m_echo));
    EXPECT_FALSE(engine.UnregisterEcho(&m_echo));

    // The adapter: only for udp, only once, the first one staying.
    UdpNATAdapter other;
    struct AdapterStep {
        bool m_bRegister;
        qUnsignedInt32 m_uiType;
        NATTransportAdapter* m_pAdapter;
        bool m_bResult;
        NATTransportAdapter* m_pRegistered;
    };
    // The wrong type is refused both ways and leaves the registration untouched. While m_adapter
    // is registered, other is turned away rather than replacing it, and removing from an empty
    // slot reports false.
    const AdapterStep adapterSteps[] = {
        {true, StationURL::VXUDP, &m_adapter, false, nullptr}, {true, StationURL::UDP, &m_adapter, true, &m_adapter},
        {true, StationURL::UDP, &other, false, &m_adapter},    {false, StationURL::VXUDP, nullptr, false, &m_adapter},
        {false, StationURL::UDP, nullptr, true, nullptr},      {false, StationURL::UDP, nullptr, false, nullptr},
    };
    for (const AdapterStep& step : adapterSteps) {
        const bool bResult = step.m_bRegister ? ConnectivityManager::RegisterNATTransportAdapter(step.m_uiType, step.m_pAdapter)
                                              : ConnectivityManager::UnregisterNATTransportAdapter(step.m_uiType);
        EXPECT_EQ(bResult, step.m_bResult);
        EXPECT_EQ(engine.GetAdapter(), step.m_pRegistered);
    }
}

TEST_F(NATEngineTest, PreparingNeedsARelayAndAGVCID)
{
    StationURLList targets{m_oRemote};
    m_log.take();
    // Activate has not run yet, so no relay is registered. The refusal comes before anything is
    // cached, as the probe count of 0 shows.
    EXPECT_FALSE(m_pEngine->PrepareNATTraversal(targets));
    EXPECT_TRUE(Contains(m_log.take(), "PrepareNATTraversal: no NATRelayInterface registered"));
    EXPECT_EQ(m_pEngine->GetNbProbes(), 0u);

    Activate();
    StationURL oNoId = UdpURL(40002);
    EXPECT_FALSE(m_pEngine->PrepareNATTraversal(oNoId));
    EXPECT_TRUE(Contains(m_log.take(), "NAT: Ignoring target udp:/address=127.0.0.1;port=40002, no GVCID found"));
    // The same target goes in once as a list and once as a single URL. The second call finds the
    // cached probe and still reports success, so true means the target is being probed, not that a
    // probe was added.
    EXPECT_TRUE(m_pEngine->PrepareNATTraversal(targets));
    EXPECT_TRUE(m_pEngine->PrepareNATTraversal(m_oRemote));
    EXPECT_TRUE(Contains(m_log.take(), "NAT (AddURLToProbe): A probe was already cached for URL"));
    EXPECT_EQ(m_pEngine->GetNbProbes(), 1u);

    // A URL of another type joins nothing: the probes keep one type.
    StationURL oVXUDP("vxudp:/address=127.0.0.3;port=4000;GVCID=77");
    EXPECT_FALSE(m_pEngine->AddURLToProbe(oVXUDP, true));
    EXPECT_TRUE(Contains(m_log.take(), "its type differs from the URLs already probed"));
    EXPECT_EQ(m_pEngine->GetNbProbes(), 1u);

    // The first update asks the relay, with the adapter's public URL; the probing starts after.
    m_adapter.m_oPublicURL.SetText("udp:/address=9.8.7.6;port=1234");
    // Five updates, 100 ms apart, bring one relay request and no probe. The next 500 ms bring one
    // probe and no second request.
    Run(500);
    ASSERT_EQ(m_relay.m_vUDP.size(), 1u);
    EXPECT_EQ(m_relay.m_vUDP[0], std::vector<std::string>{m_oRemote.GetText().CStr()});
    EXPECT_EQ(m_relay.m_vPublicURLs[0], "udp:/address=9.8.7.6;port=1234");
    EXPECT_TRUE(m_relay.m_vVXUDP.empty());
    EXPECT_TRUE(TakeSent().empty());
    Run(500);
    EXPECT_EQ(TakeSent().size(), 1u);
    EXPECT_EQ(m_relay.m_vUDP.size(), 1u);
}

TEST_F(NATEngineTest, AProbeIsThirteenLittleEndianBytes)
{
    // The start at 500 plus the 500 ms advanced below gives a probe time of exactly 1000, a value
    // that fills two bytes and so shows their order.
    SetTime(500);
    Activate();
    // Added directly rather than through PrepareNATTraversal, the URL gets its probe at the first
    // update, with no relay round before it.
    ASSERT_TRUE(m_pEngine->AddURLToProbe(m_oRemote, false));
    m_pClock->advance(500);
    m_pEngine->Update();
    const std::vector<Bytes> sent = TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    // Type 0, then 0x1234 as 34 12 00 00, then 1000, which is 0x03E8, as E8 03 and six zeros.
    const Bytes expected{0x00, 0x34, 0x12, 0x00, 0x00, 0xE8, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(sent[0], expected);
    // The scripted peer reads it the same way.
    const std::string decoded = zvtest::runPython("import sys\nsys.path.insert(0, '" + std::string(ZV_SOURCE_DIR) +
                                                  "/tests/ViroriDeze/peers')\nimport vxudp\nprint(vxudp.decode_nat_message(bytes.fromhex('" +
                                                  Hex(sent[0]) + "')))\n");
    // 4660 is 0x1234 in decimal, and the closing newline comes from Python's print. Parsing with
    // the peer's own code guards against the engine and the hand-written bytes agreeing on a
    // layout the peer does not share.
    EXPECT_EQ(decoded, "{'type': 'PROBE', 'cid': 4660, 'time': 1000}\n");
}

TEST_F(NATEngineTest, ProbesGoEveryUpdateTenTimesThenOnceAMinuteAfterAnAnswer)
{
    Activate();
    ASSERT_TRUE(m_pEngine->AddURLToProbe(m_oRemote, false));
    // Longer than ten probes take, so an exact count also shows that the sending stopped by
    // itself.
    Run(8000);
    std::vector<Bytes> sent = TakeSent();
    ASSERT_EQ(sent.size(), NATTraversalEngine::kMaxUnansweredProbes);
    for (std::size_t i = 1; i < sent.size(); ++i)
        EXPECT_EQ(TimeOf(sent[i]) - TimeOf(sent[i - 1]), NATTraversalEngine::kUpdatePeriodMs);
    bool bFinished = false;
    // 0xFFFFFFFF stands for no ping measured. The finished flag is what tells a station given up
    // on from one still waiting for its answer.
    EXPECT_EQ(m_pEngine->GetPingTime(m_oRemote, &bFinished), 0xFFFFFFFFu);
    EXPECT_TRUE(bFinished);

    // The answer, 30 ms after the last probe, from another port of the station.
    m_pClock->advance(30);
    // The ping is the time now less the time the reply carries, so a reply naming a moment 30 ms
    // ago measures 30.
    const std::uint64_t uiProbeTime = Time::GetTime().GetValue() - 30;
    StationURL oOtherPort = UdpURL(40009);
    // The reply comes from port 40009 while the probed URL names 40001. It is matched all the
    // same, by address and sender id, and the engine then reports the URL with the port that
    // answered.
    Receive(oOtherPort, ProbeBytes(1, kRemoteCID, uiProbeTime));
    EXPECT_EQ(m_pEngine->GetPingTime(m_oRemote, &bFinished), 30u);
    StationURL oUpdated;
    ASSERT_TRUE(m_pEngine->GetUpdatedURL(m_oRemote, oUpdated));
    EXPECT_STREQ(oUpdated.GetText().CStr(), "udp:/address=127.0.0.1;port=40009;GVCID=22136");
    StationURLList stationURLs{m_oRemote};
    StationProbeList stations;
    stations.Build(stationURLs);
    // The stations hold no measurements of their own until UpdateAll fetches them from the engine.
    // The preferred URL it yields is the one with the port that answered, not the one passed to
    // Build.
    stations.UpdateAll(*m_pEngine);
    ASSERT_EQ(stations.GetNbStations(), 1u);
    EXPECT_EQ(stations.GetStations().front().GetMinimumPing(), 30u);
    EXPECT_STREQ(stations.GetStations().front().GetPreferredURL().GetText().CStr(), oUpdated.GetText().CStr());

    // Kept alive by the back end and answered each time, the probe goes once a minute, to the
    // port that answered.
    std::vector<std::uint64_t> probeTimes;
    // 1300 rounds of 100 ms are 130 s, room for two probes a minute apart but not for a third.
    for (int i = 0; i < 1300; ++i) {
        Run(100);
        // 200 rounds are 20 s, so the URL is added again seven times in the 130 s. None of these
        // calls may bring a probe forward, or the count of two below would fail.
        if (i % 200 == 0)
            m_pEngine->AddURLToProbe(m_oRemote, false);
        // The loop walks the vector TakeSent returned, so whatever Receive makes the adapter
        // record meanwhile does not disturb it.
        for (const Bytes& probe : TakeSent()) {
            probeTimes.push_back(TimeOf(probe));
            Receive(oOtherPort, ProbeBytes(1, kRemoteCID, TimeOf(probe)));
        }
    }
    ASSERT_EQ(probeTimes.size(), 2u);
    // A probe leaves during an update, so the gap may exceed the minute a little; 500 ms is the
    // slack allowed. The last ping is 0 because the reply is handed in at the same clock reading
    // as the probe.
    EXPECT_GT(probeTimes[1] - probeTimes[0], 60000u);
    EXPECT_LE(probeTimes[1] - probeTimes[0], 60500u);
    EXPECT_EQ(m_pEngine->GetPingTime(m_oRemote, nullptr), 0u);
}

TEST_F(NATEngineTest, APeersProbeIsAnsweredWithItsTime)
{
    Activate();
    ASSERT_TRUE(m_pEngine->AddURLToProbe(m_oRemote, false));
    Receive(UdpURL(40001), ProbeBytes(0, kRemoteCID, 777));
    const std::vector<Bytes> sent = TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    // The reply has type 1 and the answering side's own id, but the time 777 comes back unchanged:
    // the peer measures against its own clock, so the two clocks need not agree.
    EXPECT_EQ(sent[0], ProbeBytes(1, kLocalCID, 777));
    // A PROBE measures nothing, but tells that the station is there.
    EXPECT_EQ(m_pEngine->GetPingTime(m_oRemote, nullptr), 0xFFFFFFFFu);
    EXPECT_TRUE(Contains(m_log.take(), "NAT: Received PROBE from udp:/address=127.0.0.1;port=40001;GVCID=22136"));
}

TEST_F(NATEngineTest, OddMessagesAreDroppedAsTheyShouldBe)
{
    Activate();
    ASSERT_TRUE(m_pEngine->AddURLToProbe(m_oRemote, false));
    // Both records are emptied first, so the checks for silence below cover these messages alone.
    TakeSent();
    m_log.take();
    const std::uint64_t uiNow = Time::GetTime().GetValue();
    // Silent: sender id 0, one byte, a probe cut short.
    Receive(UdpURL(40001), ProbeBytes(0, 0, 5));
    Receive(UdpURL(40001), ProbeBytes(1, 0, 5));
    // Braces give a list of bytes here: this is one byte of value 0, not an empty message.
    Receive(UdpURL(40001), Bytes{0});
    Receive(UdpURL(40001), Bytes{1, 2, 3});
    // NAT tracing is on in this fixture, so an empty log means that these messages are dropped
    // without a word, unlike the invalid type that follows.
    EXPECT_TRUE(m_log.take().empty());
    EXPECT_TRUE(TakeSent().empty());
    // A type above 3 is traced.
    Receive(UdpURL(40001), Bytes{4, 0});
    EXPECT_TRUE(Contains(m_log.take(), "NAT: Received an invalid message of size 2 from udp:/address=127.0.0.1;port=40001"));
    // A reply from the future: traced, measured nothing, broke no check.
    Receive(UdpURL(40007), ProbeBytes(1, kRemoteCID, uiNow + 5000));
    // An unsigned difference would wrap to a huge ping for a time 5000 ms ahead. The reply is
    // therefore discarded whole: the ping stays unmeasured and port 40007 is not taken over as the
    // updated URL.
    EXPECT_TRUE(Contains(m_log.take(), "lies after now"));
    EXPECT_EQ(m_pEngine->GetPingTime(m_oRemote, nullptr), 0xFFFFFFFFu);
    StationURL oUpdated;
    EXPECT_FALSE(m_pEngine->GetUpdatedURL(m_oRemote, oUpdated));
}

TEST_F(NATEngineTest, EchoRepliesNeedATerminatedURLWithADottedAddress)
{
    Activate();
    ASSERT_TRUE(m_pEngine->RegisterEcho(&m_echo));
    CallContext* pContext = new CallContext();
    // A fetch has to be running for this test to mean something, as an echo reply outside a fetch
    // changes nothing anyway.
    ASSERT_TRUE(ConnectivityManager::FetchPublicURL(pContext, StationURL::UDP, 0));
    // Builds an echo reply: type 2, the URL text and, if asked for, the terminator. The zero has
    // to be pushed by hand because a string's iterators stop before it.
    auto echoReply = [](const std::string& text, bool bNul) {
        Bytes bytes{2};
        bytes.insert(bytes.end(), text.begin(), text.end());
        if (bNul)
            bytes.push_back(0);
        return bytes;
    };
    m_log.take();
    // Four faulty replies follow: no terminator, a host name for an address, no address at all,
    // and a good address followed by a name. Each has one fault, so the count of 4 shows that none
    // slips through.
    Receive(UdpURL(9), echoReply("udp:/address=1.2.3.4;port=5", false));
    Receive(UdpURL(9), echoReply("udp:/address=echo.invalid;port=5", true));
    Receive(UdpURL(9), echoReply("udp:/port=5", true));
    // A second address item would be looked up all the same.
    Receive(UdpURL(9), echoReply("udp:/address=1.2.3.4;address=echo.invalid;port=5", true));
    const std::vector<std::string> lines = m_log.take();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("NAT: Received an invalid message") != std::string::npos; }),
              4);
    // The host names must be turned down before anything tries to resolve them, since a message
    // from the network must not be able to start a name lookup.
    EXPECT_FALSE(Contains(lines, "requires a lookup"));
    EXPECT_STREQ(m_adapter.m_oPublicURL.GetText().CStr(), "vxudp:/");
    // Gives the fetch job a turn with the clock standing still; had one of the replies been
    // accepted, the call could finish here.
    Dispatch(1, 0);
    EXPECT_EQ(pContext->GetState(), CallContext::CallInProgress);
    // The call is still in progress, so it is cancelled before this test gives up its hold on the
    // context.
    pContext->Cancel();
    pContext->Release();
}

TEST_F(NATEngineTest, APublicURLComesFromTheEchoOrTheFetchFailsAfterTenEchoes)
{
    Activate();
    ASSERT_TRUE(m_pEngine->RegisterEcho(&m_echo));
    CallContext* pFailing = new CallContext();
    ASSERT_TRUE(ConnectivityManager::FetchPublicURL(pFailing, StationURL::UDP, 0));
    // A second fetch meanwhile is refused and its context not started.
    CallContext* pSecond = new CallContext();
    m_log.take();
    EXPECT_FALSE(ConnectivityManager::FetchPublicURL(pSecond, StationURL::UDP, 0));
    EXPECT_TRUE(Contains(m_log.take(), "FetchPublicURL error: call already in progress"));
    // A refusal leaves the context Available, which is why the same one can start the next fetch
    // further down.
    EXPECT_EQ(pSecond->GetState(), CallContext::Available);
    const std::uint64_t uiStart = Time::GetTime().GetValue();
    std::vector<std::uint64_t> echoTimes;
    // 400 steps of 10 ms are 4 s, more than the 2.5 s that ten echoes at 250 ms take, so the loop
    // ends even if the call does not. A grown m_vTypes marks a new echo, timed to the 10 ms step.
    for (int i = 0; i < 400 && pFailing->GetState() == CallContext::CallInProgress; ++i) {
        const std::size_t uiBefore = m_echo.m_vTypes.size();
        Dispatch(1, 10);
        if (m_echo.m_vTypes.size() > uiBefore)
            echoTimes.push_back(Time::GetTime().GetValue() - uiStart);
    }
    ASSERT_EQ(echoTimes.size(), 10u);
    for (std::size_t i = 1; i < echoTimes.size(); ++i)
        EXPECT_EQ(echoTimes[i] - echoTimes[i - 1], 250u);
    // The job gives up by itself once the ten echoes have gone unanswered; no time-out was passed
    // in, as the last argument of the fetch is 0.
    EXPECT_EQ(pFailing->GetState(), CallContext::CallFailure);
    EXPECT_EQ(pFailing->GetOutcome().GetReturnCode(), QResult::OperationAborted);
    // Every echo went to the server the provider named, marker and type first.
    const std::vector<Bytes> sent = TakeSent();
    ASSERT_EQ(sent.size(), 10u);
    EXPECT_EQ(sent[0], Bytes{2});

    // Now the server answers the first echo.
    ASSERT_TRUE(ConnectivityManager::FetchPublicURL(pSecond, StationURL::UDP, 0));
    Dispatch(1, 10);
    const std::string text = "udp:/address=203.0.113.7;port=6001";
    Bytes reply{2};
    reply.insert(reply.end(), text.begin(), text.end());
    reply.push_back(0);
    Receive(UdpURL(9), reply);
    // The job notices at its next run, at most one echo period later.
    Dispatch(26, 10);
    EXPECT_EQ(pSecond->GetState(), CallContext::CallSuccess);
    EXPECT_EQ(pSecond->GetOutcome().GetReturnCode(), QResult::Success);
    StationURL oPublic;
    ASSERT_TRUE(ConnectivityManager::GetPublicURL(StationURL::UDP, &oPublic));
    // The server's text has no GVCID. The engine adds the local connection id, 0x1234, which reads
    // 4660 here.
    EXPECT_STREQ(oPublic.GetText().CStr(), "udp:/address=203.0.113.7;port=6001;GVCID=4660");
    // An echo reply with no fetch running changes nothing.
    const std::string later = "udp:/address=203.0.113.8;port=6002";
    Bytes laterReply{2};
    laterReply.insert(laterReply.end(), later.begin(), later.end());
    laterReply.push_back(0);
    Receive(UdpURL(9), laterReply);
    ASSERT_TRUE(ConnectivityManager::GetPublicURL(StationURL::UDP, &oPublic));
    EXPECT_STREQ(oPublic.GetText().CStr(), "udp:/address=203.0.113.7;port=6001;GVCID=4660");
    pFailing->Release();
    pSecond->Release();
}

TEST_F(NATEngineTest, PublicURLLookUpsAndFetchRefusals)
{
    StationURL oURL;
    // Activate is not called in this test, so no adapter is registered, and the network has no
    // VXUDP URL until two are added below.
    EXPECT_FALSE(ConnectivityManager::GetPublicURL(StationURL::VXUDP, &oURL));
    EXPECT_TRUE(Contains(m_log.take(), "GetPublicURL error: no public VXUDP URL found"));
    StationURL oPrivate("vxudp:/address=10.1.1.1;port=3074;type=1");
    StationURL oPublic("vxudp:/address=198.51.100.2;port=3074;type=3");
    m_pNetwork->AddStationURL(oPrivate);
    m_pNetwork->AddStationURL(oPublic);
    // The private URL was added first, yet the one with type=3 is returned: the choice goes by the
    // type and not by position.
    ASSERT_TRUE(ConnectivityManager::GetPublicURL(StationURL::VXUDP, &oURL));
    EXPECT_STREQ(oURL.GetText().CStr(), "vxudp:/address=198.51.100.2;port=3074;type=3");
    // Looking up a UDP URL depends on the adapter and not on the network's station URLs, so the
    // two just added do not help.
    EXPECT_FALSE(ConnectivityManager::GetPublicURL(StationURL::UDP, &oURL));
    EXPECT_TRUE(Contains(m_log.take(), "GetPublicURL error: NATTransportAdapter not registered"));
    EXPECT_FALSE(ConnectivityManager::GetPublicURL(StationURL::VXUDPS, &oURL));
    EXPECT_FALSE(ConnectivityManager::GetPublicURL(StationURL::UDP, nullptr));

    CallContext* pContext = new CallContext();
    EXPECT_FALSE(ConnectivityManager::FetchPublicURL(pContext, StationURL::UDP, 0));
    EXPECT_TRUE(Contains(m_log.take(), "FetchPublicURL error: NATTransportAdapter not registered"));
    EXPECT_FALSE(ConnectivityManager::FetchPublicURL(pContext, StationURL::VXUDP, 0));
    EXPECT_TRUE(Contains(m_log.take(), "FetchPublicURL error: URL type must be StationURL::udp"));
    // Two refusals for different reasons have left the context unstarted, so it needs no Cancel
    // before its Release.
    EXPECT_EQ(pContext->GetState(), CallContext::Available);
    pContext->Release();
}

TEST_F(NATEngineTest, KeepAlivesGoAtTheFirstEligibleUpdateThenEveryThirtySeconds)
{
    Activate();
    // Activate has just switched keep-alives off, so this must come after it.
    m_pEngine->SetKeepAlivePeriod(NATTraversalEngine::kDefaultKeepAlivePeriodMs);
    ASSERT_TRUE(m_pEngine->RegisterEcho(&m_echo));
    const std::uint64_t uiStart = Time::GetTime().GetValue();
    std::vector<std::uint64_t> times;
    // Each round updates first and moves the clock after, so the first keep-alive falls at 0 ms.
    // The last update is at 69.9 s, which leaves room for those at 30 s and 60 s but not for one
    // at 90 s.
    for (int i = 0; i < 700; ++i) {
        const std::size_t uiBefore = m_echo.m_vTypes.size();
        m_pEngine->Update();
        if (m_echo.m_vTypes.size() > uiBefore) {
            EXPECT_EQ(m_echo.m_vTypes.back(), NATTraversalEngine::KEEP_ALIVE);
            times.push_back(Time::GetTime().GetValue() - uiStart);
        }
        m_pClock->advance(100);
    }
    EXPECT_EQ(times, (std::vector<std::uint64_t>{0, 30000, 60000}));
    // Without a local connection id nothing goes.
    m_pEngine->UnregisterCID(kLocalCID);
    // Runs from 70 s to 110 s, past the 90 s mark where the next keep-alive would have gone; the
    // count stays at 3.
    Run(40000, 1000);
    EXPECT_EQ(m_echo.m_vTypes.size(), 3u);
}

// --- Connectivity tests on the hand-driven clock -------------------------------------------------

class ConnectivityTest : public NATEngineTest {
protected:
    // The body runs once the members exist, so m_tester can be handed to the manager here by
    // address.
    ConnectivityTest()
    {
        Activate();
        EXPECT_TRUE(ConnectivityManager::GetInstance()->SetConnectivityTester(&m_tester));
    }
    // The manager is a singleton and holds a pointer to m_tester. A destructor body runs before
    // the members are destroyed, so the pointer is dropped while the tester still exists.
    ~ConnectivityTest() override { ConnectivityManager::GetInstance()->ClearConnectivityTester(); }

    // Two stations on their own addresses (the probes match by address and GVCID), tested with
    // the time-out.
    CallContext* StartTwoStations(StationProbeList& stations, qUnsignedInt32 uiTimeoutMs)
    {
        // The ids 0x11 and 0x22 read 17 and 34 in URL texts. The test works on the caller's
        // station list through a pointer, so that list must live until the call has ended, and the
        // caller must release the context returned.
        StationURLList urls{UdpURL(40001, 0x11), m_oSecond};
        urls.back().SetGVCID(0x22);
        stations.Build(urls);
        auto* pContext = new CallContext();
        EXPECT_TRUE(ConnectivityManager::TestConnectivity(pContext, &stations, uiTimeoutMs, 0));
        return pContext;
    }

    DefaultConnectivityTester m_tester;
    StationURL m_oSecond = SecondStation();

private:
    // Static because it runs while the fixture is still being built, as the initial value of a
    // member, and so must not depend on the object.
    static StationURL SecondStation()
    {
        StationURL oURL = UdpURL(40002);
        oURL.SetAddress("127.0.0.2");
        return oURL;
    }
};

TEST_F(ConnectivityTest, ASecondTesterIsRefusedAndNoTesterMeansNoTest)
{
    DefaultConnectivityTester other;
    ConnectivityManager* pManager = ConnectivityManager::GetInstance();
    // The manager keeps the tester it has. As other is never taken in, it can go out of scope at
    // the end of the test without leaving a pointer behind.
    EXPECT_FALSE(pManager->SetConnectivityTester(&other));
    EXPECT_EQ(pManager->GetConnectivityTester(), &m_tester);
    EXPECT_TRUE(pManager->ClearConnectivityTester());
    EXPECT_FALSE(pManager->ClearConnectivityTester());
    StationProbeList stations;
    CallContext* pContext = new CallContext();
    EXPECT_FALSE(ConnectivityManager::TestConnectivity(pContext, &stations, 5000, 0));
    EXPECT_EQ(pContext->GetState(), CallContext::Available);
    pContext->Release();
    // Puts the fixture's tester back, so the destructor finds the state the constructor set up.
    EXPECT_TRUE(pManager->SetConnectivityTester(&m_tester));
}

TEST_F(ConnectivityTest, OneSilentStationKeepsTheMaximumOpenUntilTheDeadline)
{
    StationProbeList stations;
    CallContext* pContext = StartTwoStations(stations, 2000);
    const std::uint64_t uiStart = Time::GetTime().GetValue();
    bool bAnswered = false;
    // The 10 s limit makes a call that misses its 2 s deadline fail the checks below instead of
    // hanging the test.
    while (pContext->GetState() == CallContext::CallInProgress && Time::GetTime().GetValue() - uiStart < 10000) {
        Dispatch(1, 10);
        for (const Bytes& probe : TakeSent()) {
            // A first byte of 0 marks a probe. Moving the clock 40 ms and then returning the
            // probe's own time gives a ping of exactly 40.
            if (!bAnswered && probe[0] == 0) {
                // Only the first station answers, 40 ms later.
                m_pClock->advance(40);
                Receive(UdpURL(40001), ProbeBytes(1, 0x11, TimeOf(probe)));
                bAnswered = true;
            }
        }
        StationProbeList::Statistics statistics;
        stations.GetStatistics(statistics);
        if (bAnswered && pContext->GetState() == CallContext::CallInProgress) {
            // A station without an answer counts with 0xFFFFFFFF, so the maximum shows that the
            // measurement is incomplete even though one station has its 40 ms.
            EXPECT_EQ(statistics.m_uiMaximum, 0xFFFFFFFFu);
        }
    }
    ASSERT_TRUE(bAnswered);
    EXPECT_EQ(pContext->GetState(), CallContext::CallFailure);
    EXPECT_EQ(pContext->GetOutcome().GetReturnCode(), QResult::Timeout);
    // The deadline is noticed when a job runs, so up to 100 ms of delay is accepted after the
    // 2000.
    EXPECT_GE(Time::GetTime().GetValue() - uiStart, 2000u);
    EXPECT_LT(Time::GetTime().GetValue() - uiStart, 2100u);
    EXPECT_EQ(stations.GetStations().front().GetMinimumPing(), 40u);
    // The deadline ends the call, not the station: the silent one still counts as unfinished,
    // while the measured ping of the other is kept.
    EXPECT_FALSE(stations.GetStations().back().IsFinished());
    pContext->Release();
}

TEST_F(ConnectivityTest, AnsweringStationsGiveTheirStatistics)
{
    StationProbeList stations;
    CallContext* pContext = StartTwoStations(stations, 5000);
    // 300 steps of 10 ms stay well under the 5000 ms time-out, so success here means that the
    // answers ended the call.
    for (int i = 0; i < 300 && pContext->GetState() == CallContext::CallInProgress; ++i) {
        Dispatch(1, 10);
        const std::vector<Bytes> sent = TakeSent();
        if (sent.empty())
            continue;
        // Both probes of an update carry its time: 0x11 answers in 40 ms, 0x22 in 60 ms.
        ASSERT_EQ(sent.size(), 2u);
        // The clock is shared, so the second answer needs just 20 ms more to come to 60.
        m_pClock->advance(40);
        Receive(UdpURL(40001), ProbeBytes(1, 0x11, TimeOf(sent[0])));
        m_pClock->advance(20);
        Receive(m_oSecond, ProbeBytes(1, 0x22, TimeOf(sent[1])));
    }
    EXPECT_EQ(pContext->GetState(), CallContext::CallSuccess);
    StationProbeList::Statistics statistics;
    stations.GetStatistics(statistics);
    // With pings of 40 and 60 the average is 50, and so is the median, which for an even count
    // lies midway between the two middle values.
    EXPECT_EQ(statistics.m_uiMinimum, 40u);
    EXPECT_EQ(statistics.m_uiMaximum, 60u);
    EXPECT_EQ(statistics.m_uiAverage, 50u);
    EXPECT_EQ(statistics.m_uiMedian, 50u);
    EXPECT_STREQ(stations.GetStations().back().GetPreferredURL().GetText().CStr(),
                 "udp:/address=127.0.0.2;port=40002;GVCID=34");
    pContext->Release();
}

TEST(StationProbeGrouping, URLsGoToTheirStationByGVCID)
{
    StationURLList urls{StationURL("udp:/address=1.1.1.1;port=1;GVCID=5"), StationURL("udp:/address=2.2.2.2;port=2;GVCID=6"),
                        StationURL("udp:/address=3.3.3.3;port=3;GVCID=5")};
    StationProbeList list;
    list.Build(urls);
    ASSERT_EQ(list.GetNbStations(), 2u);
    // The first and third URLs share id 5 despite different addresses and an id 6 between them.
    // Find's result is used without a null check, which the assertion of two stations above does
    // not replace for other ids.
    EXPECT_EQ(list.Find(5)->GetURLs().size(), 2u);
    EXPECT_EQ(list.Find(6)->GetURLs().size(), 1u);
    StationProbe station;
    StationURL oOther("udp:/address=4.4.4.4;port=4;GVCID=6");
    StationURL oNoId("udp:/address=5.5.5.5;port=5");
    // An empty station takes the id of the first URL it is given, here 5. After that a URL with id
    // 6 is refused, while one without an id is accepted, which makes two URLs and leaves the id at
    // 5.
    EXPECT_TRUE(station.AddURL(urls.front()));
    EXPECT_FALSE(station.AddURL(oOther));
    EXPECT_TRUE(station.AddURL(oNoId));
    EXPECT_EQ(station.GetConnectionID(), 5u);
    EXPECT_EQ(station.GetURLs().size(), 2u);
}

TEST(URLOrdering, PublicURLsGoLastAndListsWithoutMixAreLeftAlone)
{
    struct Case {
        std::vector<std::string> m_vIn;
        std::vector<std::string> m_vOut;
    };
    // In these texts type=2 and type=3 mark a public URL, while type=1 or no type at all marks one
    // that is not.
    const std::string a = "vxudp:/address=1.1.1.1;port=1";
    const std::string pb = "vxudp:/address=2.2.2.2;port=2;type=2";
    const std::string c = "vxudp:/address=3.3.3.3;port=3;type=1";
    const std::string pd = "vxudp:/address=4.4.4.4;port=4;type=3";
    // Only the third list has both kinds. Its public URLs move to the end and both groups keep
    // their own order: pb, a, pd, c becomes a, c, pb, pd. Lists of one kind, and the empty one,
    // come back as they were.
    const Case cases[] = {
        {{a, c}, {a, c}},
        {{pb, pd}, {pb, pd}},
        {{pb, a, pd, c}, {a, c, pb, pd}},
        {{}, {}},
    };
    for (const Case& oCase : cases) {
        StationURLList urls;
        for (const std::string& text : oCase.m_vIn)
            urls.emplace_back(text.c_str());
        // Reorders urls in place; the first list is left empty, so the result depends on the
        // targets alone.
        TransportAdapter::GetDefault()->SortAndFilterTargetURLs(StationURLList(), urls);
        EXPECT_EQ(Texts(urls), oCase.m_vOut);
    }
}

} // namespace natenginetest
