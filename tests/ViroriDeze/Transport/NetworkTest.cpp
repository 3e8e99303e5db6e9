/*
 * Checks the one Network of the process and what depends on it: its reference count, the engines
 * it puts into the stream settings, stream ports, the order of target URLs and the default
 * adapter. Each test creates the Network itself and gives back every reference, so the next one
 * starts without an instance. StreamSettings, SystemSetting and the interface fixture are shared
 * by the whole process, so tests that change them also put them back. Expected failures are read
 * from the captured log and the captured checks.
 */
#include "ViroriDeze/Core/CallContext.h"
#include "ViroriDeze/Core/RC4Encryption.h"
#include "ViroriDeze/Core/SystemSetting.h"
#include "ViroriDeze/Platform/Core/EventLog.h"
#include "ViroriDeze/Transport/Interface/Network.h"
#include "ViroriDeze/Transport/Interface/Stream.h"
#include "ViroriDeze/Transport/Interface/StreamSettings.h"
#include "ViroriDeze/Transport/Interface/StreamType.h"
#include "ViroriDeze/Transport/Interface/TransportAdapter.h"
#include "ViroriDeze/Transport/UDP/UDPTransport.h"

#include "platform/net/netInterfaces.h"

#include "TransportTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace Vexmar;
using namespace vxtransporttest;

namespace networktest {

// Does no work and accepts no packet; it exists only to occupy a port in the stream manager.
class IdleStream : public Stream {
public:
    explicit IdleStream(qUnsignedInt32 uiType) : Stream(uiType) {}
    bool Receive(qUnsignedInt16, qByte, Packet*) override { return false; }
    void Service() override {}
};

class NetworkTest : public TransportTest {
protected:
    // Takes the captured lines out of the log while searching, so a second call sees only what was
    // logged since. Look for one text per step.
    bool Logged(const std::string& text)
    {
        for (const std::string& line : m_log.take())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
};

// Both CreateInstance calls give the same object and each adds a reference: two are held, the
// first Release leaves one and the instance stays, the second leaves none and GetInstance answers
// null.
TEST_F(NetworkTest, OneNetworkLivesUntilItsLastRelease)
{
    Network* pFirst = Network::CreateInstance();
    Network* pSecond = Network::CreateInstance();
    EXPECT_EQ(pFirst, pSecond);
    EXPECT_EQ(Network::GetInstance(), pFirst);
    pSecond->Release();
    EXPECT_EQ(Network::GetInstance(), pFirst);
    pFirst->Release();
    EXPECT_EQ(Network::GetInstance(), nullptr);
}

TEST_F(NetworkTest, BackEndTypesGetTheEnginesTheSettingsAsk)
{
    struct Case {
        qUnsignedInt32 m_uiCompression;
        qUnsignedInt32 m_uiEncryption;
        bool m_bCompressed;
        bool m_bEncrypted;
    };
    // Read as compression, encryption, compressed, encrypted: {0, 1, false, true} switches
    // compression off and expects only the encryption engine.
    const Case cases[] = {{1, 1, true, true}, {0, 1, false, true}, {1, 0, true, false}};
    for (const Case& c : cases) {
        // A setting made later gives its value to the one of the same name.
        SystemSetting compression("NetworkCompressionAlgorithm", c.m_uiCompression);
        // Both settings have to be in place before CreateInstance, since the engines are expected
        // right after it.
        SystemSetting encryption("NetworkEncryption", c.m_uiEncryption);
        Network* pNetwork = Network::CreateInstance();
        // The bound is inclusive, so the last type is checked too. Types other than GV and GVSec
        // must have no engine, whatever the settings say.
        for (qUnsignedInt32 type = 0; type <= LastStreamType; ++type) {
            const bool bBackEnd = type == StreamType::GV || type == StreamType::GVSec;
            StreamSettings& settings = StreamSettings::GetInstance(type);
            EXPECT_EQ(settings.m_pCompression != nullptr, bBackEnd && c.m_bCompressed) << type;
            EXPECT_EQ(settings.m_pEncryption != nullptr, bBackEnd && c.m_bEncrypted) << type;
        }
        if (c.m_bEncrypted) {
            // The settings hold only the address of the cipher that lives inside the Network,
            // which is why the pointers must be null again once it is released.
            EXPECT_EQ(StreamSettings::GetInstance(StreamType::GV).m_pEncryption, &pNetwork->GetRC4());
        }
        pNetwork->Release();
        // Nothing keeps engines of a Network that is gone.
        EXPECT_EQ(StreamSettings::GetInstance(StreamType::GV).m_pCompression, nullptr);
        EXPECT_EQ(StreamSettings::GetInstance(StreamType::GV).m_pEncryption, nullptr);
        // These temporaries use the same-name rule to set the shared values back to 1; without
        // them the 0 of a case would reach later tests.
        SystemSetting("NetworkCompressionAlgorithm", 1);
        SystemSetting("NetworkEncryption", 1);
    }
}

TEST_F(NetworkTest, AnUnknownCompressionIsFatalAndLeavesNone)
{
    Network* pNetwork = Network::CreateInstance();
    // Drops what creating the Network logged, so that lines[0] below is the first line of the
    // failing call.
    m_log.take();
    pNetwork->UseCompressionAlgorithm(2);
    const std::vector<std::string> lines = m_log.take();
    // Asserted because the next two checks index the lines directly.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines[0].find("Not supported Network::ECompAlgo: 2"), std::string::npos);
    EXPECT_NE(lines[1].find("E.g.: do you use LZoComp while this is not supported?"), std::string::npos);
    // The failed check is recorded with its expression text and execution goes on, so the state
    // left behind can be examined.
    EXPECT_EQ(m_checks.take(),
              std::vector<std::string>{"false && _T(\"Invalid compression algorithm (check UseCompressionAlgorithm)\")"});
    EXPECT_EQ(pNetwork->GetCompression(), nullptr);
    EXPECT_EQ(StreamSettings::GetInstance(StreamType::GVSec).m_pCompression, nullptr);
    pNetwork->Release();
}

TEST_F(NetworkTest, StreamPortsRunOutAfterFifteenAndATakenPortRefuses)
{
    Network* pNetwork = Network::CreateInstance();
    TransportStreamManager& manager = pNetwork->GetTransport()->GetStreamManager();
    // The manager hands back the very pointers it was given, so the streams have to outlive their
    // registrations.
    std::vector<std::unique_ptr<IdleStream>> streams;
    std::vector<qUnsignedInt32> ports;
    for (int i = 0; i < 15; ++i) {
        streams.push_back(std::make_unique<IdleStream>(StreamType::DO));
        qUnsignedInt32 uiPort = 0;
        // Port 0 asks the manager to choose a free port, which it writes to uiPort.
        ASSERT_TRUE(manager.Register(streams.back().get(), 0, &uiPort));
        ports.push_back(uiPort);
    }
    // Ports are given out downwards from 15 to 1. As 0 means "choose one", it is never handed out,
    // so 15 streams fit although the message speaks of 16.
    EXPECT_EQ(ports.front(), 15u);
    EXPECT_EQ(ports.back(), 1u);
    IdleStream sixteenth(StreamType::DO);
    EXPECT_FALSE(manager.Register(&sixteenth, 0, nullptr));
    EXPECT_TRUE(Logged("There are no more streams available.  The limit of 16 streams per process has been reached"));
    EXPECT_EQ(m_checks.take(), std::vector<std::string>{"idAcquiredStream != 0"});

    // Port 7 is taken: another stream is refused there and the first keeps it; another type is free.
    IdleStream other(StreamType::DO);
    EXPECT_FALSE(manager.Register(&other, 7, nullptr));
    // Ports fall by one per stream, so index 8 holds port 15 - 8 = 7.
    EXPECT_EQ(manager.GetStream(TransportStreamManager::VirtualPort(StreamType::DO, 7)), streams[8].get());
    // A virtual port combines type and number, so port 7 of GV does not collide with port 7 of DO.
    IdleStream gv(StreamType::GV);
    EXPECT_TRUE(manager.Register(&gv, 7, nullptr));
    EXPECT_TRUE(manager.Unregister(StreamType::GV, 7));
    // The two refused streams hold no port, so only these fifteen are left to unregister before
    // the stream objects go away.
    for (qUnsignedInt32 uiPort : ports)
        EXPECT_TRUE(manager.Unregister(StreamType::DO, uiPort));
    pNetwork->Release();
}

TEST_F(NetworkTest, TargetsAreOrderedPrivateFirstKeepingEachGroupsOrder)
{
    struct Case {
        std::vector<std::string> m_in;
        std::vector<std::string> m_out;
    };
    // In the first case ports 1, 2, 3, 4 come out as 2, 4, 1, 3: targets without a type or with
    // type=1 move ahead of types 2 and 3, and neither group is reordered. The other cases show
    // that a list of one group and an empty list stay as they are.
    const Case cases[] = {
        {{"vxudp:/address=1.1.1.1;port=1;type=2", "vxudp:/address=10.0.0.1;port=2", "vxudp:/address=2.2.2.2;port=3;type=3",
          "vxudp:/address=10.0.0.2;port=4;type=1"},
         {"vxudp:/address=10.0.0.1;port=2", "vxudp:/address=10.0.0.2;port=4;type=1",
          "vxudp:/address=1.1.1.1;port=1;type=2", "vxudp:/address=2.2.2.2;port=3;type=3"}},
        {{"vxudp:/address=1.1.1.1;port=1;type=2", "vxudp:/address=2.2.2.2;port=3;type=2"},
         {"vxudp:/address=1.1.1.1;port=1;type=2", "vxudp:/address=2.2.2.2;port=3;type=2"}},
        {{}, {}},
    };
    Network* pNetwork = Network::CreateInstance();
    for (const Case& c : cases) {
        StationURLList targets;
        for (const std::string& text : c.m_in)
            targets.emplace_back(text.c_str());
        pNetwork->SortAndFilterTargetURLs(targets);
        std::vector<std::string> out;
        for (StationURL& oURL : targets)
            out.push_back(oURL.GetText().CStr());
        std::vector<std::string> expected;
        // The expected texts pass through StationURL as well, so both sides are written the same
        // way and only the order can differ.
        for (const std::string& text : c.m_out)
            expected.push_back(StationURL(text.c_str()).GetText().CStr());
        EXPECT_EQ(out, expected);
    }
    pNetwork->Release();
}

TEST_F(NetworkTest, TheDefaultAdapterListsNumberedInterfacesAndResolvesAtOnce)
{
    struct Case {
        std::vector<platform::net::InterfaceEntry> m_interfaces;
        bool m_bListed;
        std::vector<std::string> m_urls;
    };
    const Case cases[] = {
        {{{0x0A000005, 0xFF000000, 0}, {0x7F000001, 0xFF000000, platform::net::kInterfaceLoopback}},
         true,
         {"vxudp:/address=10.0.0.5"}},
        {{}, false, {}},
    };
    Network* pNetwork = Network::CreateInstance();
    for (const Case& c : cases) {
        platform::net::NetFixture fixture;
        fixture.interfaces = c.m_interfaces;
        // The fixture is a local of this loop round, so it is taken out again below before it goes
        // out of scope. The checks in between are EXPECTs, so a failing one cannot skip that.
        platform::net::setNetFixture(&fixture);
        StationURLList lstURLs;
        EXPECT_EQ(Network::GetTransportAdapter()->GetLocalURLs(&lstURLs), c.m_bListed);
        std::vector<std::string> urls;
        for (StationURL& oURL : lstURLs)
            urls.push_back(oURL.GetText().CStr());
        EXPECT_EQ(urls, c.m_urls);
        platform::net::setNetFixture(nullptr);
    }
    // The state is checked straight after the call without any waiting: a numeric address leaves
    // nothing to look up, so the URL must also come back unchanged.
    CallContext context;
    StationURL oURL("vxudp:/address=10.1.2.3;port=5");
    EXPECT_TRUE(Network::GetTransportAdapter()->ResolveURL(&context, &oURL, 2));
    EXPECT_EQ(context.GetState(), CallContext::CallSuccess);
    EXPECT_EQ(context.GetOutcome().GetReturnCode(), qResult(0x00010001));
    EXPECT_STREQ(oURL.GetText().CStr(), StationURL("vxudp:/address=10.1.2.3;port=5").GetText().CStr());
    pNetwork->Release();
}

} // namespace networktest
