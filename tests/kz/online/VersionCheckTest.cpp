/*
 * Checks how the client side reads the server's version and what it then does with its own state.
 * The response packets come from a Python script and are first parsed on their own, then served to
 * a ClientOnlineSubSystem by a Responder on the accepted end of a real connection. Both ends run
 * on the fixture's message loop, so a test configures and inits the subsystem, connects it, and
 * then runs the loop until the state it waits for is reached. The later tests cover a disabled
 * check, a lost connection, several accessors and an address that yields no connection.
 */
#include "kz/network/kzStreamManager.h"
#include "kz/online/kzClientOnlineSubSystem.h"
#include "kz/online/kzServerAccessor.h"
#include "kz/online/kzSystemInfoClient.h"
#include "kz/online/kzVersionResponse.h"
#include "tests/kz/network/ConnectionFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PythonOracle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace versiontest {
namespace {

using Bytes = std::vector<uint8_t>;
using kz::String;
using kz::network::Stream;
using kz::network::StreamSettings;
using kz::online::ClientOnlineSubSystem;
using kz::online::OnlineClient;
using kz::online::OnlineSubSystem;
using kz::online::ServerAccessor;
using kz::online::SystemInfoClient;
using Settings = kz::online::OnlineSubSystemSettings;

// Both ends use this index: the fixture describes the stream under it, and the server looks up the
// accepted connection's stream with it.
constexpr int kSystemInfoStream = 14;
// Configured as the client's own version, and also the text expected from most of the packets.
const char* const kVersion = "Zorvan-1.0.7";

// The responses written by the independent script, by name.
const std::map<std::string, Bytes>& responses()
{
    // A static local, so the script runs once, at the first call, and the tests in this process
    // share its records.
    static const std::map<std::string, Bytes> records = [] {
        // Built from this source file's path, so the script has to stay in the same folder as the
        // test.
        const std::filesystem::path script = std::filesystem::path(__FILE__).parent_path() / "version_responses.py";
        // The run name makes the script behave as if started directly, so code under its main
        // guard runs too.
        return zvtest::namedHexRecords(zvtest::runPython(
            "import runpy\nrunpy.run_path(" + std::string("'") + script.string() + "', run_name='__main__')\n"));
    }();
    return records;
}

TEST(VersionResponse, EachFieldIsReadAsFarAsThePacketGoes)
{
    // A null line means that no particular log line is looked for; the other columns are compared
    // for each record.
    struct Case {
        const char* record;
        const char* version;
        uint8_t flags;
        uint32_t targetType;
        uint32_t targetId;
        uint32_t response;
        const char* line;
    };
    // The "unhandled" row still expects response 7, so an unknown target type must not stop the
    // fields after it from being read. Its target id stays 0, while "member" reads 0x25.
    const Case cases[] = {
        {"plain", kVersion, 0, 0, 0, 7, nullptr},
        {"host", kVersion, 1, 1, 0, 7, "Loading target type when receiving from host\n"},
        {"member", kVersion, 1, 3, 0x25, 7, nullptr},
        {"unhandled", kVersion, 4, 7, 0, 7, "Unhandled target type 7 when loading\n"},
        {"cut", kVersion, 0, 0, 0, 7, nullptr},
        {"case", "zorvan-1.0.7", 0, 0, 0, 7, nullptr},
        {"empty", "", 0, 0, 0, 7, nullptr},
        {"short", "", 0, 0, 0, 7, nullptr},
    };
    // Stops here if the script failed, before at() could throw for a missing record. It also fails
    // when the script gains a record that has no row in the table.
    ASSERT_EQ(responses().size(), sizeof(cases) / sizeof(cases[0])) << "version_responses.py did not run";
    for (const Case& c : cases) {
        const Bytes& bytes = responses().at(c.record);
        kz::online::VersionResponse response;
        kz::ByteReader reader(bytes.data(), static_cast<int>(bytes.size()));
        // One capture for each record, so a line logged for an earlier packet cannot satisfy the
        // count for this one.
        zvtest::LogCapture log;
        response.load(reader);
        const std::string lines = log.finish();
        EXPECT_EQ(std::string(response.m_version.getData()), c.version) << c.record;
        EXPECT_EQ(response.m_group, 0) << c.record;
        EXPECT_EQ(response.m_type, 1) << c.record;
        EXPECT_EQ(response.m_flags, c.flags) << c.record;
        EXPECT_EQ(response.m_target.m_type, c.targetType) << c.record;
        EXPECT_EQ(response.m_target.m_id, c.targetId) << c.record;
        // Of the short packet's u32 only the two low bytes arrive: 7 and 0.
        EXPECT_EQ(response.m_response, c.response) << c.record;
        if (c.line != nullptr) {
            EXPECT_EQ(zvtest::countInLog(lines, c.line), 1) << c.record << lines;
        }
        EXPECT_STREQ(response.getTypeName(), "TypeVersionInfo");
    }
}

// The server's side: every message of its system-information stream is a version request,
// answered with the next response of the list (the last one again when the list runs out).
class Responder : public Stream::EventListener {
public:
    void onStreamDataAvailable(Stream& stream) override
    {
        // The bytes are copied before skip consumes them. The request is recorded even if no
        // answer can be given, so tests can still count it.
        m_requests.emplace_back(stream.getData(), stream.getData() + stream.getAvailable());
        stream.skip(stream.getAvailable());
        if (m_answers.empty() || !stream.prepareWrite())
            return;
        // The request was added above, so the count is at least 1. With two answers, the third
        // request gives min(3, 2) - 1 = 1, the last answer again.
        const Bytes& answer = m_answers[std::min(m_requests.size(), m_answers.size()) - 1];
        stream.write(answer.data(), static_cast<uint32_t>(answer.size()));
        stream.flush(0x03);
    }
    std::vector<Bytes> m_answers;
    std::vector<Bytes> m_requests;
};

class VersionListener : public OnlineClient::Listener {
public:
    void onConnected() override { ++m_connected; }
    void onVersion(const String& version) override { m_versions.emplace_back(version.getData()); }
    int m_connected = 0;
    std::vector<std::string> m_versions;
};

class VersionCheckTest : public conntest::ConnectionTest {
public:
    VersionCheckTest()
    {
        m_connection.m_properties.at(conntest::ConnectionSettings::PropertyMuxing).set(1);
        m_connection.m_options.at(conntest::ConnectionSettings::OptionConnectTimeout).set(5000);
        StreamSettings& info = m_streams.at(kSystemInfoStream);
        info.m_parameters.at(StreamSettings::ParameterType) = std::to_string(StreamSettings::TypeByte).c_str();
        info.m_parameters.at(StreamSettings::ParameterName) = "sysinfo";
        // FlagAutoCreate is a bit position, hence the shift. connectAndServe relies on the stream
        // being there on the accepted connection without creating it.
        info.m_flags = 1u << StreamSettings::FlagAutoCreate;
        info.m_priority.m_parameters.at(conntest::PrioritySettings::ParameterClass).set(conntest::PrioritySettings::ClassCritical);
    }

    // A subsystem whose accessors aim at a listening socket of the test.
    void configure(ClientOnlineSubSystem& online, int numAccessors, int checkVersion)
    {
        m_listening = listener();
        ASSERT_NE(m_listening, nullptr);
        String address;
        // The accessor takes its server address as text, so the socket's own local address is
        // written out. m_address keeps a copy for the test that looks for it in the log.
        m_listening->getLocalAddress().toString(address, m_network->getProtocolFactory());
        Settings& settings = online.getOnlineSettings();
        settings.m_properties.at(Settings::PropertyVersion) = kVersion;
        settings.m_options.at(Settings::OptionNumAccessors).set(numAccessors);
        settings.m_options.at(Settings::OptionCheckVersion).set(checkVersion);
        auto& accessor = settings.m_serverAccessor.m_parameters;
        accessor.at(ServerAccessor::Settings::ParameterActive) = "yes";
        accessor.at(ServerAccessor::Settings::ParameterServerAddress) = address;
        m_address = address.getData();
    }

    // Connects the subsystem's first accessor and answers on the accepted connection.
    void connectAndServe(ClientOnlineSubSystem& online)
    {
        ASSERT_TRUE(online.connect());
        // The client's connect only starts the attempt; accept has something to return once the
        // loop has brought the connection into the backlog.
        ASSERT_TRUE(m_loop.runUntil([&] { return m_listening->getBacklogCount() == 1; }));
        m_server = own(m_listening->accept());
        ASSERT_NE(m_server, nullptr);
        ASSERT_NE(m_server->getStream(kSystemInfoStream), nullptr);
        // Set before the loop runs again, so that a version request cannot arrive while nobody is
        // listening on the stream.
        m_server->getStream(kSystemInfoStream)->setListener(&m_responder);
        ASSERT_TRUE(m_loop.runUntil([&] { return online.getAccessor(0)->getState() == ServerAccessor::StateConnected; }));
    }

    conntest::RDPSocket* m_listening = nullptr;
    conntest::Connection* m_server = nullptr;
    Responder m_responder;
    std::string m_address;
};

// The complete request as the server must receive it. It is compared byte for byte, so a change in
// what the client sends shows up here.
const Bytes kRequest = {0, 1, 0xFF, 0, 0, 0, 0, 0};

TEST_F(VersionCheckTest, TheServerVersionDecidesWhetherTheSubsystemGoesOnline)
{
    ASSERT_FALSE(responses().empty()) << "version_responses.py did not run";
    struct Case {
        const char* record;
        int state;
        int error;
    };
    // "case" differs from the configured version only in its first letter, which is enough for a
    // mismatch. The unusual targets and the cut packet still carry the matching version and go
    // online.
    const Case cases[] = {
        {"host", OnlineSubSystem::StateOnline, 0},
        {"member", OnlineSubSystem::StateOnline, 0},
        {"unhandled", OnlineSubSystem::StateOnline, 0},
        {"cut", OnlineSubSystem::StateOnline, 0},
        {"case", OnlineSubSystem::StateError, OnlineSubSystem::kErrorVersionMismatch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        zvtest::LogCapture log;
        // A fresh responder for each case, so requests recorded in the previous one do not count
        // here.
        m_responder = Responder();
        m_responder.m_answers = {responses().at(c.record)};
        {
            // The inner block ends the subsystem's life before the log is read and before the
            // server's connections are dropped below.
            ClientOnlineSubSystem online;
            configure(online, 1, 1);
            ASSERT_TRUE(online.init());
            // get returns the general OnlineClient, but hasReceived and requestVersion are called
            // on the derived type.
            auto* info = dynamic_cast<SystemInfoClient*>(online.get(OnlineClient::DescSystemInfo));
            ASSERT_NE(info, nullptr);
            VersionListener heard;
            // Set before connecting, or the first onConnected would be missed and the counts below
            // would be one short.
            info->setListener(&heard);
            connectAndServe(online);
            // Waits for both directions: the request has reached the server and the response has
            // come back to the client.
            ASSERT_TRUE(m_loop.runUntil([&] { return !m_responder.m_requests.empty() && info->hasReceived(); }));
            // Lets everything still pending be delivered, so the exact counts below would also
            // catch a second request or a late state change.
            m_loop.drain();
            EXPECT_EQ(m_responder.m_requests, std::vector<Bytes>{kRequest});
            EXPECT_EQ(online.getState(), c.state);
            EXPECT_EQ(online.getError(), c.error);
            // Connected with the server connection, and again with every component once online.
            EXPECT_EQ(heard.m_connected, c.error == 0 ? 2 : 1);
            // Holds for the mismatch too: the subsystem is then in StateError while its server
            // connection stays up.
            EXPECT_EQ(online.getAccessor(0)->getState(), ServerAccessor::StateConnected);

            // A second request hands the kept version on again and sends nothing.
            info->requestVersion();
            m_loop.drain();
            EXPECT_EQ(m_responder.m_requests.size(), 1u);
            ASSERT_EQ(heard.m_versions.size(), 2u);
            EXPECT_EQ(heard.m_versions[0], heard.m_versions[1]);
            EXPECT_EQ(online.getState(), c.state);
            online.uninit();
            EXPECT_EQ(online.getAccessorCount(), 0);
        }
        const std::string lines = log.finish();
        zvtest::expectInOrder(lines, {"Server accessor marked as active -- initializing\n",
                                      "Initializing accessor to connect to '",
                                      "Settings state StateInited --> StateConnecting\n",
                                      "Settings state StateConnecting --> StateAcquiringVersion\n",
                                      "Received version '",
                                      c.error == 0 ? "Settings state StateAcquiringVersion --> StateOnline\n"
                                                   : "Error 'ErrorVersionMismatch' occured\n"});
        // The connections of this case are released before the next one configures a new listening
        // socket. m_server points to one of them, so it is set to null as well.
        if (m_server != nullptr) {
            m_owned.clear();
            m_listeners.clear();
            m_server = nullptr;
        }
    }
}

TEST_F(VersionCheckTest, WithoutTheCheckEveryComponentConnectsAndTheStateStays)
{
    zvtest::LogCapture log;
    ClientOnlineSubSystem online;
    configure(online, 1, 0);
    ASSERT_TRUE(online.init());
    OnlineClient* info = online.get(OnlineClient::DescSystemInfo);
    ASSERT_NE(info, nullptr);
    connectAndServe(online);
    // Waits on the component, not on the subsystem: without the check the subsystem stays in
    // StateConnecting, and a wait for StateOnline would run out.
    ASSERT_TRUE(m_loop.runUntil([&] { return info->getState() == OnlineClient::StateConnected; }));
    m_loop.drain();
    EXPECT_EQ(online.getState(), OnlineSubSystem::StateConnecting);
    EXPECT_TRUE(m_responder.m_requests.empty());
    // The component has its stream although nothing was sent on it.
    EXPECT_NE(info->getStream(), nullptr);
    online.uninit();
}

TEST_F(VersionCheckTest, ALostServerConnectionDisconnectsTheComponentsButKeepsTheState)
{
    zvtest::LogCapture log;
    // "plain" carries the configured version, so the subsystem gets online before the connection
    // is cut.
    m_responder.m_answers = {responses().at("plain")};
    ClientOnlineSubSystem online;
    configure(online, 1, 1);
    ASSERT_TRUE(online.init());
    OnlineClient* info = online.get(OnlineClient::DescSystemInfo);
    VersionListener heard;
    info->setListener(&heard);
    connectAndServe(online);
    ASSERT_TRUE(m_loop.runUntil([&] { return online.getState() == OnlineSubSystem::StateOnline; }));

    // The server's end closes. The client learns of it through the loop, and its accessor falls
    // back to StateInitialized, not to StateNone.
    m_server->disconnect(false);
    ASSERT_TRUE(m_loop.runUntil([&] { return online.getAccessor(0)->getState() == ServerAccessor::StateInitialized; }));
    m_loop.drain();
    EXPECT_EQ(info->getState(), OnlineClient::StateInitialized);
    EXPECT_EQ(online.getState(), OnlineSubSystem::StateOnline);
    // No control listener may remain registered on the lost connection.
    EXPECT_EQ(online.getServerConnection(0)->getControlListenerCount(), 0);
    // Reconnecting takes a new connect, which the subsystem only asks for from StateInited.
    EXPECT_FALSE(online.connect());
    // An explicit disconnect is what takes the subsystem out of StateOnline and back to
    // StateInited.
    online.disconnect();
    EXPECT_EQ(online.getState(), OnlineSubSystem::StateInited);
    online.uninit();
    // Exactly once: the disconnect and uninit that follow the loss must not report it again.
    EXPECT_EQ(zvtest::countInLog(log.finish(), "Connection lost!\n"), 1);
}

TEST_F(VersionCheckTest, AccessorsAreMadeAsConfiguredAndOnlyTheFirstConnects)
{
    for (int numAccessors : {0, 1, 3}) {
        SCOPED_TRACE(numAccessors);
        zvtest::LogCapture log;
        ClientOnlineSubSystem online;
        configure(online, numAccessors, 0);
        ASSERT_TRUE(online.init());
        // At least one accessor is made whatever the setting says: 0 and 1 both give 1, and 3
        // gives 3.
        const int expected = numAccessors > 1 ? numAccessors : 1;
        ASSERT_EQ(online.getAccessorCount(), expected);
        for (int i = 0; i < expected; ++i) {
            EXPECT_EQ(online.getAccessor(i)->getState(), ServerAccessor::StateInitialized);
            // Each accessor's connection, including those that will not connect, already has its
            // remote address after init.
            EXPECT_EQ(online.getServerConnection(i)->getRemoteAddress(), m_listening->getLocalAddress());
        }
        ASSERT_TRUE(online.connect());
        // Checked without running the loop, so the first accessor must leave StateInitialized
        // within connect itself, while the others stay where they were.
        EXPECT_NE(online.getAccessor(0)->getState(), ServerAccessor::StateInitialized);
        for (int i = 1; i < expected; ++i)
            EXPECT_EQ(online.getAccessor(i)->getState(), ServerAccessor::StateInitialized);
        online.uninit();
        EXPECT_EQ(zvtest::countInLog(log.finish(), "Initializing accessor to connect to '" + m_address + "'\n"),
                  expected);
        // Drops this round's listening socket; configure makes another for the next count.
        m_listeners.clear();
    }
}

TEST_F(VersionCheckTest, AnAccessorWithoutAConnectionNeverConnects)
{
    zvtest::LogCapture log;
    ServerAccessor::Settings settings;
    // The address names a protocol for which no connection can be obtained, so init fails before
    // anything reaches the network.
    settings.m_parameters.at(ServerAccessor::Settings::ParameterServerAddress) = "nosuch://1.2.3.4:5";
    ServerAccessor accessor(settings);
    accessor.init();
    EXPECT_EQ(accessor.getState(), ServerAccessor::StateNone);
    // In StateNone connect refuses and logs the state, here even with a null argument.
    EXPECT_FALSE(accessor.connect(nullptr));
    // A second init tries again and fails in the same way, which is why the same log line is
    // expected both before and after the refused connect.
    accessor.init();
    zvtest::expectInOrder(log.finish(), {"Initializing accessor to connect to 'nosuch://1.2.3.4:5'\n",
                                         "Could not obtain connection\n",
                                         "State='StateNone' when trying to connect\n",
                                         "Could not obtain connection\n"});
}

} // namespace
} // namespace versiontest
