// NAT traversal between real stations on 127.0.0.1, threaded on the real clock: this process's
// engine against the station peer program's engine, and against the scripted python station,
// which answers probes over udp and vxudp and is the echo server.

#include "ViroriDeze/Core/CallContext.h"
#include "ViroriDeze/Platform/Core/Result.h"
#include "ViroriDeze/Platform/Core/TraceLog.h"
#include "ViroriDeze/Core/SystemComponent.h"
#include "ViroriDeze/Transport/Interface/ConnectionManager.h"
#include "ViroriDeze/Transport/Interface/ConnectivityManager.h"
#include "ViroriDeze/Transport/Interface/Network.h"
#include "ViroriDeze/Transport/NAT/DefaultConnectivityTester.h"
#include "ViroriDeze/Transport/NAT/NATTraversalEngine.h"
#include "ViroriDeze/Transport/NAT/StationProbeList.h"
#include "ViroriDeze/Transport/UDP/UDPTransport.h"
#include "ViroriDeze/Transport/VXUDP/VXUDPStream.h"

#include "tests/support/PythonPeerProcess.h"

#include "NATTestDoubles.h"
#include "TransportTestSupport.h"
#include "VXUDPTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Vexmar;
using namespace nattest;

namespace natpeertest {

// The CIDs appear in hex here but in decimal inside URLs and the python station's reports: 0x1111
// is the 4369 that the checks further down look for.
constexpr qUnsignedInt32 kLocalCID = 0x1111;
constexpr qUnsignedInt32 kPeerCID = 0x2222;
constexpr qUnsignedInt32 kPythonCID = 0x3333;

// Writes the CID in decimal, so kPeerCID gives GVCID=8738. Callers append further parameters such
// as ";sid=14" to the returned text.
std::string VXUDPURL(std::uint16_t uiPort, std::uint32_t cid)
{
    return "vxudp:/address=127.0.0.1;port=" + std::to_string(uiPort) + ";GVCID=" + std::to_string(cid);
}

// The station peer program in NAT mode under kPeerCID: its VXUDP port and its adapter's UDP port.
class NATPeerStation {
public:
    // The literal 0x2222 has to stay equal to kPeerCID, since the tests build the peer's URLs from
    // that constant. Both ports are read back from the program rather than fixed here.
    NATPeerStation() : m_process(ZV_STATION_PEER, {"--port", "0", "--mode", "nat", "--cid", "0x2222"})
    {
        // The ready line has to be consumed before any command is sent, or ask would take it for
        // its answer. Cutting 6 characters drops "ready ", so "ready 40000" gives 40000; the
        // adapter reply loses 8 characters in the same way.
        const std::string ready = m_process.NextLine();
        EXPECT_EQ(ready.rfind("ready ", 0), 0u) << ready;
        m_uiPort = static_cast<std::uint16_t>(std::stoul(ready.substr(6)));
        const std::string adapter = m_process.ask("adapter");
        m_uiAdapter = static_cast<std::uint16_t>(std::stoul(adapter.substr(8)));
    }

    zvtest::PythonPeerProcess m_process;
    std::uint16_t m_uiPort = 0;
    std::uint16_t m_uiAdapter = 0;
};

// Bases are built left to right, so the threaded fixture stands before LocalNATStation opens its
// Network, and that station is closed before the fixture goes down.
class NATPeerTest : public vxtransporttest::ThreadedTransportTest, protected LocalNATStation {
protected:
    NATPeerTest() { Start(); }

    // Relies on Open having run, which the base constructor does the first time. Close drops the
    // relay, the adapter and the tester, so a test that reopens the station has to call this
    // again. The echo provider is left out; a test that needs it registers it itself.
    void Start()
    {
        EXPECT_TRUE(m_bListening);
        Activate(kLocalCID);
        EXPECT_TRUE(m_bActive);
        EXPECT_TRUE(ConnectivityManager::GetInstance()->SetConnectivityTester(&m_tester));
    }

    // Reads the adapter's socket until the call ends (or 10 s went by).
    void ServeUntilDone(CallContext* pContext)
    {
        // The adapter has no thread of its own here: udp datagrams reach the engine only while
        // Pump reads the socket. 500 rounds of at most 20 ms give the 10 s bound, and a round ends
        // early when something arrives.
        for (int i = 0; i < 500 && pContext->GetState() == CallContext::CallInProgress; ++i)
            m_adapter.Pump(20);
    }
    // Tests the stations of the URLs with the time-out of the game; answers the final state.
    CallContext::State Test(StationProbeList& stations, const std::vector<std::string>& urls)
    {
        // The caller owns the probe list, so pings and preferred URLs can still be read from it
        // after the call has ended.
        StationURLList list;
        for (const std::string& text : urls)
            list.emplace_back(text.c_str());
        stations.Build(list);
        CallContext* pContext = new CallContext();
        // EXPECT and not ASSERT, because ASSERT can only be used in functions that return void.
        // After a failure the state is still returned, and the caller's own check stops the test.
        EXPECT_TRUE(ConnectivityManager::TestConnectivity(pContext, &stations, 5000, 2));
        ServeUntilDone(pContext);
        // The state is read first, as the context must not be touched once this reference is given
        // up.
        const CallContext::State eState = pContext->GetState();
        pContext->Release();
        return eState;
    }

    DefaultConnectivityTester m_tester;
};

TEST_F(NATPeerTest, TwoEnginesProbeEachOtherOverBothSchemes)
{
    NATPeerStation program;
    zvtest::PythonPeerProcess& station = program.m_process;
    const std::uint16_t uiPeerPort = program.m_uiPort;
    const std::uint16_t uiPeerAdapter = program.m_uiAdapter;

    // The test is the back end: it tells the peer whom to probe back, as our relay asked.
    const std::string ours = VXUDPURL(m_uiPort, kLocalCID);
    const std::string theirs = VXUDPURL(uiPeerPort, kPeerCID);
    // Sent before our own test starts, so that both engines are probing at the same time.
    EXPECT_EQ(station.ask("probe " + ours), "probing");
    StationProbeList stations;
    ASSERT_EQ(Test(stations, {theirs}), CallContext::CallSuccess);
    ASSERT_EQ(m_relay.m_vVXUDP.size(), 1u);
    EXPECT_EQ(m_relay.m_vVXUDP[0], std::vector<std::string>{theirs});
    StationProbe& peer = stations.GetStations().front();
    // A generous bound for loopback: it shows that a real measurement was stored without depending
    // on the load of the machine.
    EXPECT_LT(peer.GetMinimumPing(), 1000u);
    EXPECT_STREQ(peer.GetPreferredURL().GetText().CStr(), theirs.c_str());
    StationProbeList::Statistics statistics;
    stations.GetStatistics(statistics);
    // With a single station in the list, the maximum over all stations is just that station's
    // ping.
    EXPECT_EQ(statistics.m_uiMaximum, peer.GetMinimumPing());
    // The peer measured us too, by our answers to its probes.
    const std::string ping = station.ask("ping " + ours);
    // Asserted because the next line parses what follows the 5 characters of "ping "; any other
    // reply would make stoul throw or read nonsense.
    ASSERT_EQ(ping.rfind("ping ", 0), 0u);
    EXPECT_LT(std::stoul(ping.substr(5)), 1000u) << ping;

    // The same over the adapters' own sockets, on a fresh engine.
    Close();
    // Open creates the Network anew and listens again, while m_adapter is a member that lives
    // through Close and keeps its socket and port. The peer program also keeps running, so
    // uiPeerAdapter is still valid.
    Open();
    Start();
    const std::string theirUdp = UdpURL(uiPeerAdapter, kPeerCID).GetText().CStr();
    // The peer now probes the adapter's socket instead of the transport's port, so its probes are
    // read by the Pump calls inside Test.
    EXPECT_EQ(station.ask("probe " + std::string(m_adapter.URL(kLocalCID).GetText().CStr())), "probing");
    StationProbeList udpStations;
    ASSERT_EQ(Test(udpStations, {theirUdp}), CallContext::CallSuccess);
    EXPECT_STREQ(udpStations.GetStations().front().GetPreferredURL().GetText().CStr(), theirUdp.c_str());
    EXPECT_EQ(station.ask("quit"), "bye");
    EXPECT_EQ(station.Finish(), 0);
}

TEST_F(NATPeerTest, AConnectOverSeveralURLsTakesTheOneWhoseStationAnsweredItsProbes)
{
    NATPeerStation program;
    zvtest::PythonPeerProcess& station = program.m_process;
    const std::uint16_t uiPeerPort = program.m_uiPort;
    // The peer's adapter socket takes no VXUDP: a station there never answers.
    const std::uint16_t uiSilentPort = program.m_uiAdapter;
    // A CID of its own, 0x2223, makes this a second station instead of another address of the live
    // one.
    const std::string silent = VXUDPURL(uiSilentPort, kPeerCID + 1) + ";sid=14";
    const std::string live = VXUDPURL(uiPeerPort, kPeerCID) + ";sid=14";

    auto* pStream = new VXUDPStream(StreamType::SBMGMT, m_pNetwork->GetTransport(), m_uiPort);
    ASSERT_TRUE(pStream->Register(15, nullptr));
    vxudptest::RecordingEndPointHandler endPoints;
    ConnectionManager manager(&endPoints, 2, true, false);
    manager.AddStream(pStream, true);
    CallContext* pContext = new CallContext();
    EndPoint* pEndPoint = nullptr;
    // The silent station comes first, so a connect that simply took the first URL would end up at
    // the wrong port.
    StationURLList lstURLs{StationURL(silent.c_str()), StationURL(live.c_str())};
    // The preferred URL is checked through the trace, so connection tracing has to be on before
    // Connect and is switched back once the call is over.
    TraceLog::GetInstance()->SetMask(TRACE_ALWAYS | TRACE_CONNECTION);
    ASSERT_TRUE(manager.Connect(pContext, nullptr, nullptr, lstURLs, &pEndPoint, 8000));
    // Plain waiting is enough: both URLs are vxudp, so nothing has to be pumped from the adapter's
    // socket. The wait is longer than the 8000 given to Connect, leaving the call time to end by
    // itself.
    pContext->Wait(15000);
    TraceLog::GetInstance()->SetMask(TRACE_ALWAYS);
    EXPECT_EQ(pContext->GetState(), CallContext::CallSuccess);
    pContext->Release();
    std::vector<std::uint16_t> vPreferred;
    const std::string prefix = "\tPreferredURL = ";
    for (const std::string& line : m_log.take())
        if (line.rfind(prefix, 0) == 0)
            vPreferred.push_back(StationURL(line.substr(prefix.size()).c_str()).GetPort());
    // Comparing the whole list also proves that exactly one preferred URL was traced, not merely
    // that the right one is among them.
    EXPECT_EQ(vPreferred, std::vector<std::uint16_t>{uiPeerPort});
    // Both stations were handed to the relay; the one that answered was the one connected.
    ASSERT_FALSE(m_relay.m_vVXUDP.empty());
    EXPECT_EQ(m_relay.m_vVXUDP.front().size(), 2u);
    // The state check above does not stop the test, so the end point may still be null here.
    if (pEndPoint != nullptr) {
        EXPECT_EQ(pEndPoint->GetURL().GetPort(), uiPeerPort);
        EXPECT_TRUE(pEndPoint->IsConnected());
        // The network threads are running, so the end point is closed under the lock, which the
        // end of this block releases before the manager is terminated.
        NetworkLock oLock;
        pStream->CloseEndPoint(pEndPoint);
    }
    // The manager was given pStream, so it is terminated before the stream is deleted.
    manager.GetComponent().Terminate();
    delete pStream;
    EXPECT_EQ(station.ask("quit"), "bye");
    EXPECT_EQ(station.Finish(), 0);
}

// The local station is already up when the python process starts, as the base is built first. The
// constructor consumes the ready line, so the first NextLine in a test is a report of a received
// message.
class PythonStationTest : public NATPeerTest {
protected:
    PythonStationTest()
        : m_station({std::string(ZV_SOURCE_DIR) + "/tests/ViroriDeze/peers/vxudp.py", "nat-responder", "--cid",
                     std::to_string(kPythonCID)})
    {
        const std::string ready = m_station.NextLine();
        // The port is whatever follows the first colon of the ready line.
        m_uiStationPort = static_cast<std::uint16_t>(std::stoul(ready.substr(ready.find(':') + 1)));
    }
    ~PythonStationTest() override { m_station.Finish(); }

    zvtest::PythonPeerProcess m_station;
    std::uint16_t m_uiStationPort = 0;
};

TEST_F(PythonStationTest, ThePublicURLComesFromTheEchoServer)
{
    // The provider copies this text into the destination each time it builds a message, so it is
    // set before the engine can ask for one.
    m_echo.m_strServer = UdpURL(m_uiStationPort).GetText().CStr();
    ASSERT_TRUE(m_pEngine->RegisterEcho(&m_echo));
    CallContext* pContext = new CallContext();
    ASSERT_TRUE(ConnectivityManager::FetchPublicURL(pContext, StationURL::UDP, 2));
    // The echo answer arrives at the adapter's own socket and would stay unread without this loop.
    ServeUntilDone(pContext);
    EXPECT_EQ(pContext->GetState(), CallContext::CallSuccess);
    pContext->Release();
    StationURL oPublic;
    ASSERT_TRUE(ConnectivityManager::GetPublicURL(StationURL::UDP, &oPublic));
    // Nothing translates addresses on loopback, so the public URL shows the adapter's real port,
    // with kLocalCID as 4369.
    EXPECT_EQ(std::string(oPublic.GetText().CStr()),
              "udp:/address=127.0.0.1;port=" + std::to_string(m_adapter.GetPort()) + ";GVCID=4369");
    // The server saw the marker and an ECHO (after the first KEEP_ALIVE, or before it).
    std::string line = m_station.NextLine();
    if (line.find("KEEP_ALIVE") != std::string::npos)
        line = m_station.NextLine();
    EXPECT_NE(line.find("\"type\": \"ECHO\""), std::string::npos) << line;
    EXPECT_NE(line.find("\"scheme\": \"udp\""), std::string::npos) << line;
}

TEST_F(PythonStationTest, ItAnswersProbesOverUdp)
{
    StationProbeList stations;
    ASSERT_EQ(Test(stations, {UdpURL(m_uiStationPort, kPythonCID).GetText().CStr()}), CallContext::CallSuccess);
    EXPECT_LT(stations.GetStations().front().GetMinimumPing(), 1000u);
    const std::string line = m_station.NextLine();
    EXPECT_NE(line.find("\"type\": \"PROBE\""), std::string::npos) << line;
    // 4369 is kLocalCID: the probe carries the CID of its sender, not that of the station probed.
    EXPECT_NE(line.find("\"cid\": 4369"), std::string::npos) << line;
}

TEST_F(PythonStationTest, ItAnswersProbesOverVxudp)
{
    StationProbeList stations;
    // The probes travel over the transport's port here, so the Pump calls in Test merely pass the
    // time until the call ends.
    ASSERT_EQ(Test(stations, {VXUDPURL(m_uiStationPort, kPythonCID)}), CallContext::CallSuccess);
    EXPECT_LT(stations.GetStations().front().GetMinimumPing(), 1000u);
    const std::string line = m_station.NextLine();
    EXPECT_NE(line.find("\"scheme\": \"vxudp\""), std::string::npos) << line;
    // Taken from the station's own report, so the exchange is confirmed from the far side as well
    // as by the ping.
    EXPECT_NE(line.find("\"answered\": true"), std::string::npos) << line;
}

} // namespace natpeertest
