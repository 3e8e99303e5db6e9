#include "kz/network/kzCommonTechnology.h"
#include "kz/network/kzConnectionFactory.h"
#include "kz/network/kzHost.h"
#include "kz/network/kzNetworkSubSystem.h"
#include "kz/network/kzProtocol.h"
#include "kz/network/kzProtocolFactory.h"
#include "kz/network/kzSocketManager.h"
#include "kz/network/kzWin32Technology.h"
#include "tests/kz/network/NetworkTestConfig.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kz::network::NetworkSubSystem;
using kz::network::NetworkTechnology;
using kz::network::NetworkTechnologySettings;
using kz::network::ProtocolSettings;

// Descriptors are appended in call order, so comparing the vectors checks sequence as well as
// membership. The map is keyed by descriptor and therefore says nothing about the order of
// configuration.
struct TechnologyRecord {
    std::vector<int> inits;
    std::vector<int> uninits;
    std::map<int, std::string> configured;
};
// Creators take no arguments, so a technology cannot be handed its record and reaches it through
// this pointer. It is dereferenced without a check: it must be set whenever a recording technology
// is configured, initialised or uninitialised.
TechnologyRecord* g_record = nullptr;

class RecordingTechnology : public NetworkTechnology {
public:
    explicit RecordingTechnology(int32_t desc) : NetworkTechnology(desc, "", 1) {}

    void configure(const kz::String& name, kz::ConfigLoader& loader) override
    {
        NetworkTechnology::configure(name, loader);
        g_record->configured[getDesc()] = name.getData();
    }
    // Only an init that the base class accepted is recorded, so a refused one leaves no entry in
    // inits.
    bool init() override
    {
        if (!NetworkTechnology::init())
            return false;
        g_record->inits.push_back(getDesc());
        m_state = StateInitialized;
        return true;
    }
    // Recorded before the base class runs, so the entry is there whatever state the base leaves
    // behind.
    void uninit() override
    {
        g_record->uninits.push_back(getDesc());
        NetworkTechnology::uninit();
    }
};

// The descriptor is a template argument because a creator receives none at run time; each D yields
// a separate function. D has to equal the descriptor it is registered under, or the record would
// list the technology under another number.
template <int D>
NetworkTechnology* makeRecording()
{
    return new RecordingTechnology(D);
}

// The names of the "Initializing component" lines, in order.
std::vector<std::string> initialisedNames(const std::string& log)
{
    std::vector<std::string> names;
    const std::string marker = "Initializing component '";
    // For "Initializing component 'sdl'" found at 0, the marker is 24 characters long, so the name
    // begins at 24, the closing quote is at 27 and three characters are taken. The search then
    // resumes one past the last match.
    for (size_t at = log.find(marker); at != std::string::npos; at = log.find(marker, at + 1)) {
        const size_t begin = at + marker.size();
        names.push_back(log.substr(begin, log.find('\'', begin) - begin));
    }
    return names;
}

class NetworkSubSystemTest : public testing::Test {
protected:
    void SetUp() override
    {
        g_record = &m_record;
        // Repeated for each test because TearDown empties the registry. Tests add their recording
        // creators on top of these two.
        kz::network::registerCommonTechnology();
        kz::network::registerWin32Technology();
    }
    void TearDown() override
    {
        // The subsystem goes first, while g_record is still set, so a recording technology that is
        // uninitialised during destruction can still write its entry.
        m_network.reset();
        // Registration is static and would otherwise carry over into the next test, whose
        // technologies would then depend on the order the tests run in.
        for (int d = 0; d < NetworkTechnology::kDescCount; ++d)
            NetworkSubSystem::unregisterTechnology(d);
        g_record = nullptr;
    }

    // Creators must be registered before this call, since the technologies already exist when it
    // returns. init() is left to the test, so the state between the two steps can be examined.
    void configure(const std::string& networkBody)
    {
        ASSERT_TRUE(m_config.load(networkBody));
        m_network.reset(NetworkSubSystem::createInstance());
        m_network->configure(kz::String("network"), m_config.loader());
    }

    TechnologyRecord m_record;
    nettest::ConfigFile m_config;
    std::unique_ptr<NetworkSubSystem> m_network;
};

// Each component covers one rule. Creation needs a registered creator and active="yes" exactly,
// which drops gamespy, snap and nds. Initialisation also needs a free position from 0 to 12, which
// leaves psp (13) and linux (2, already held by sdl) created but never initialised. The rest run
// by position: xbox 0, common 1, sdl 2.
TEST_F(NetworkSubSystemTest, TechnologiesAreCreatedInDescriptorOrderAndInitialisedInConfiguredOrder)
{
    NetworkSubSystem::registerTechnology(NetworkTechnologySettings::DescSDL, &makeRecording<2>);
    NetworkSubSystem::registerTechnology(NetworkTechnologySettings::DescGameSpy, &makeRecording<3>);
    NetworkSubSystem::registerTechnology(NetworkTechnologySettings::DescSNAP, &makeRecording<4>);
    NetworkSubSystem::registerTechnology(NetworkTechnologySettings::DescPSP, &makeRecording<7>);
    NetworkSubSystem::registerTechnology(NetworkTechnologySettings::DescLinux, &makeRecording<10>);
    NetworkSubSystem::registerTechnology(NetworkTechnologySettings::DescXBox, &makeRecording<11>);
    configure("<components>\n"
              "<sdl name=\"sdl\" active=\"yes\" order=\"2\"/>\n"
              "<gamespy name=\"gamespy\" active=\"Yes\" order=\"5\"/>\n"  // exact \"yes\" only
              "<snap name=\"snap\" active=\"1\" order=\"6\"/>\n"
              "<psp name=\"psp\" active=\"yes\" order=\"13\"/>\n"        // no such position
              "<linux name=\"linux\" active=\"yes\" order=\"2\"/>\n"     // position taken by sdl
              "<xbox name=\"xbox\" active=\"yes\" order=\"0\"/>\n"
              "<common name=\"common\" active=\"yes\" order=\"1\"/>\n"
              "<nds name=\"nds\" active=\"yes\" order=\"7\"/>\n"         // no creator registered
              "</components>\n"
              "<protocols><protocol desc=\"rudp\" name=\"rudp\" layer=\"transport\"/></protocols>\n");

    // Descriptor 1 is the common technology. 7 and 10 belong here even though neither gets a
    // position, because a bad order does not prevent creation.
    const std::vector<int> created = {1, 2, 7, 10, 11};
    for (int d = 0; d < NetworkTechnology::kDescCount; ++d) {
        const bool expected = std::find(created.begin(), created.end(), d) != created.end();
        EXPECT_EQ(m_network->getTechnology(d) != nullptr, expected) << "descriptor " << d;
    }
    // Descriptor 1 is absent because the common technology is the real class, which does not write
    // to the record.
    EXPECT_EQ(m_record.configured, (std::map<int, std::string>{{2, "sdl"}, {7, "psp"}, {10, "linux"}, {11, "xbox"}}));
    EXPECT_STREQ(NetworkTechnology::parameterText(m_network->getTechnology(10)->getSettings(),
                                                  kz::ComponentSettings::ParameterName)
                     .getData(),
                 "linux");
    // The common technology made the registries at configuration.
    ASSERT_NE(m_network->getProtocolFactory(), nullptr);
    EXPECT_NE(m_network->getConnectionFactory(), nullptr);
    EXPECT_NE(m_network->getAddressFactory(), nullptr);
    EXPECT_NE(m_network->getServiceFactory(), nullptr);
    // Still null at this point: the socket manager comes with init(), not with configuration.
    EXPECT_EQ(m_network->getSocketManager(), nullptr);

    // Capturing starts after configuration, so the message about order 13 has to come from init().
    zvtest::LogCapture log;
    ASSERT_TRUE(m_network->init());
    const std::string text = log.finish();
    EXPECT_EQ(initialisedNames(text), (std::vector<std::string>{"xbox", "common", "sdl"}));
    EXPECT_NE(text.find("Order 13 of component 'psp' is outside 0 to 12"), std::string::npos);
    EXPECT_EQ(m_record.inits, (std::vector<int>{11, 2}));
    EXPECT_EQ(m_network->getState(), NetworkSubSystem::StateInitialized);
    EXPECT_EQ(m_network->getTechnology(1)->getState(), NetworkTechnology::StateInitialized);
    // Reliable UDP is carried by RDP sockets.
    const ProtocolSettings* rudp = m_network->getProtocolFactory()->getDescriptor(ProtocolSettings::DescRUDP);
    ASSERT_NE(rudp, nullptr);
    EXPECT_EQ(kz::network::Protocol::optionOf(*rudp, ProtocolSettings::OptionSocket),
              kz::network::SocketSettings::DescRDP);

    m_network->uninit();
    // Shutdown runs opposite to the init order of 11, 2. Technologies 7 and 10 were never
    // initialised and get no uninit call either.
    EXPECT_EQ(m_record.uninits, (std::vector<int>{2, 11}));
    EXPECT_EQ(m_network->getTechnology(1)->getState(), NetworkTechnology::StateNone);
}

// A repeated init() still returns true, but it must neither run the technologies again nor replace
// the objects the first call made, which is why the pointers are compared.
TEST_F(NetworkSubSystemTest, SecondInitOnlyReportsItself)
{
    NetworkSubSystem::registerTechnology(NetworkTechnologySettings::DescSDL, &makeRecording<2>);
    configure("<components><sdl name=\"sdl\" active=\"yes\" order=\"0\"/>"
              "<win32 name=\"win32\" active=\"yes\" order=\"1\"/></components>\n");
    ASSERT_TRUE(m_network->init());
    kz::network::SocketManager* manager = m_network->getSocketManager();
    kz::network::Host* host = m_network->getHost();

    zvtest::LogCapture log;
    EXPECT_TRUE(m_network->init());
    const std::string text = log.finish();
    EXPECT_EQ(nettest::countOf(text, "Tried to initialize networking when already initialized (state=StateInitialized)!\n"), 1);
    EXPECT_TRUE(initialisedNames(text).empty());
    EXPECT_EQ(m_record.inits, (std::vector<int>{2}));
    EXPECT_EQ(m_network->getSocketManager(), manager);
    EXPECT_EQ(m_network->getHost(), host);
}

TEST_F(NetworkSubSystemTest, WithoutComponentsInitGivesTheDefaultsAndReachesInitialized)
{
    // The localhost text is stored as a setting, yet the host made by init() is still named
    // 127.0.0.1.
    configure("<parameter localhost=\"somewhere\"/>\n");
    for (int d = 0; d < NetworkTechnology::kDescCount; ++d)
        EXPECT_EQ(m_network->getTechnology(d), nullptr);
    EXPECT_STREQ(m_network->getNetworkSettings().m_parameters.at(NetworkSubSystem::Settings::ParameterLocalHost)
                     .text.getData(),
                 "somewhere");

    ASSERT_TRUE(m_network->init());
    EXPECT_EQ(m_network->getState(), NetworkSubSystem::StateInitialized);
    ASSERT_NE(m_network->getSocketManager(), nullptr);
    ASSERT_NE(m_network->getHost(), nullptr);
    EXPECT_STREQ(m_network->getHost()->getName().getData(), "127.0.0.1");
    // No common technology was configured, so nothing made the protocol registry, and init() does
    // not supply one.
    EXPECT_EQ(m_network->getProtocolFactory(), nullptr);
}

TEST_F(NetworkSubSystemTest, StatisticsPrintOnlyAfterASlowPollAndAlwaysReset)
{
    configure("");
    struct Case {
        uint32_t longest;
        uint32_t polls;
        uint32_t elapsed;
        const char* printed; // null: nothing
    };
    // The limit is exclusive: 500 ms stays silent and 501 prints. Zero polls are printed as
    // npolls=1, giving a period of 1000/1 = 1000.0. In the last case 4 polls in 2 ms give 2/msec
    // and a period of 2/4 = 0.5.
    const Case cases[] = {
        {500, 7, 1000, nullptr},
        {501, 0, 1000,
         "Network polled too infrequently! Max period was=501ms\n"
         "------------ Networking stats ----------------\n"
         "sent\t\t= 3kB (3.0kB/s, q=4, total=2MB)\n"
         "recv\t\t= 1kB (1.0kB/s, q=5, total=0MB)\n"
         "resends\t\t= +6 (6.0/s, total=9)\n"
         "tick rate\t= 0/msec (max=501msecs, npolls=1, period=1000.0msecs)\n"},
        {800, 4, 2, "tick rate\t= 2/msec (max=800msecs, npolls=4, period=0.5msecs)\n"},
    };
    for (const Case& c : cases) {
        // The previous print saw 2 MiB sent and 3 resends; since then 3 KiB more went out, 1 KiB
        // (and a little) came in and 6 packets were resent.
        kz::network::NetworkStats& stats = m_network->getStats();
        stats = kz::network::NetworkStats();
        stats.m_bytesSent = 2u << 20;
        stats.m_resends = 3;
        // Stores the snapshot that the next call subtracts from: resends go from 3 to 9 and print
        // as +6. The 1124 bytes received print as 1kB and 1.0kB/s, so the part below a whole kB is
        // dropped before the rate is worked out.
        m_network->printStats(1000);
        stats.m_bytesSent += 3 * 1024;
        stats.m_bytesReceived = 1024 + 100;
        stats.m_sendQueue = 4;
        stats.m_receiveQueue = 5;
        stats.m_resends = 9;
        stats.m_longestPollPeriod = c.longest;
        stats.m_polls = c.polls;
        // Set to non-zero so that the reset checked below is visible.
        stats.m_spare = 1;

        zvtest::LogCapture log;
        m_network->printStats(c.elapsed);
        const std::string text = log.finish();
        if (c.printed == nullptr) {
            EXPECT_EQ(text, "") << c.longest;
        } else {
            // Each expected line is looked up separately, so a case may list only the lines it
            // cares about; their order is not checked.
            std::istringstream expected(c.printed);
            for (std::string line; std::getline(expected, line);)
                EXPECT_NE(text.find(line + "\n"), std::string::npos) << line;
        }
        // Runs for the silent case too: the reset does not depend on anything having been printed.
        EXPECT_EQ(stats.m_polls, 0u);
        EXPECT_EQ(stats.m_spare, 0u);
        EXPECT_EQ(stats.m_longestPollPeriod, 0u);
        EXPECT_EQ(m_network->getStatsSnapshot().m_bytesSent, stats.m_bytesSent);
        // The snapshot keeps the poll count from before the reset. With zero polls it holds 0, so
        // the 1 seen in the output is used for printing only.
        EXPECT_EQ(m_network->getStatsSnapshot().m_polls, c.polls);
    }
}

} // namespace

namespace {

TEST_F(NetworkSubSystemTest, TheEngineConfigurationSetsUpUdpAndReliableUdp)
{
    // The fixture's m_config has already ensured that a file manager exists; this moves its
    // working directory from the scratch folder to the source tree's data.
    kz::file::g_fileManager->setWorkingDirectory(kz::String(ZV_SOURCE_DIR "/data"));
    kz::XMLConfigLoader loader;
    ASSERT_TRUE(loader.load(kz::String("config/conf_kz.xml")));
    loader.m_configName = "qerd";
    m_network.reset(NetworkSubSystem::createInstance());
    {
        // Configuring from the shipped file must log nothing. The inner scope ends this capture
        // before the one for init() begins.
        zvtest::LogCapture log;
        m_network->configure(kz::String("network"), loader);
        EXPECT_EQ(log.finish(), "");
    }
    zvtest::LogCapture log;
    ASSERT_TRUE(m_network->init());
    EXPECT_EQ(initialisedNames(log.finish()), (std::vector<std::string>{"win32", "common"}));

    using kz::network::Protocol;
    using kz::network::SocketSettings;
    using kz::network::StreamSettings;
    const kz::network::ProtocolFactory& protocols = *m_network->getProtocolFactory();
    const ProtocolSettings* udp = protocols.getDescriptor(ProtocolSettings::DescUDP);
    const ProtocolSettings* rudp = protocols.getDescriptor(ProtocolSettings::DescRUDP);
    ASSERT_NE(udp, nullptr);
    ASSERT_NE(rudp, nullptr);
    EXPECT_EQ(Protocol::optionOf(*udp, ProtocolSettings::OptionSocket), SocketSettings::DescWin32);
    EXPECT_EQ(Protocol::optionOf(*udp, ProtocolSettings::OptionMTU), 1400);
    EXPECT_EQ(Protocol::optionOf(*rudp, ProtocolSettings::OptionSocket), SocketSettings::DescRDP);
    EXPECT_EQ(Protocol::layerOf(*rudp), ProtocolSettings::LayerTransport);
    // The property set is a bit mask in which each property's enumerator is its bit position.
    EXPECT_NE(Protocol::propertySetOf(*rudp) & (1u << ProtocolSettings::PropertyPacketOrientation), 0u);
    EXPECT_EQ(protocols.findProtocolByName("rudp"), static_cast<uint32_t>(ProtocolSettings::DescRUDP));

    NetworkSubSystem::Settings& settings = m_network->getNetworkSettings();
    // Muxing and the timeouts need only be switched on or positive, so they can be retuned in the
    // configuration file without breaking this test. The queue count and the MTU are compared
    // exactly.
    EXPECT_NE(settings.m_connection.m_properties.at(kz::network::ConnectionSettings::PropertyMuxing).value, 0);
    EXPECT_GT(settings.m_connection.m_options.at(kz::network::ConnectionSettings::OptionConnectTimeout).value, 0);
    EXPECT_GT(settings.m_connection.m_options.at(kz::network::ConnectionSettings::OptionCloseTimeout).value, 0);
    EXPECT_EQ(settings.m_connection.m_packetSendQueue.m_priorityQueues.getCount(), 5);
    // An ASSERT, because the loop below indexes m_streams with this descriptor.
    ASSERT_GT(settings.m_streams.getCount(), StreamSettings::DescStateSynchronizer);
    for (int stream : {StreamSettings::DescGameSession, StreamSettings::DescStateMachine,
                       StreamSettings::DescStateSynchronizer}) {
        const StreamSettings& descriptor = settings.m_streams[stream];
        // Compares the whole flag word, so any flag besides auto-create fails the test.
        EXPECT_EQ(descriptor.m_flags, 1u << StreamSettings::FlagAutoCreate) << stream;
        EXPECT_STREQ(kz::Component::parameterText(descriptor.m_parameters, StreamSettings::ParameterType).getData(),
                     "1")
            << stream;
    }
    ASSERT_GT(settings.m_sockets.getCount(), SocketSettings::DescWin32);
    EXPECT_EQ(settings.m_sockets[SocketSettings::DescWin32].m_options.at(SocketSettings::OptionMTU).value, 1400);
}

} // namespace
