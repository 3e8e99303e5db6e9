// The command line's LAN addresses laid over the engine configuration's LAN pair.

#include "Source/multiplayer/tLANAddresses.h"

#include "kz/base/kzXMLConfigLoader.h"
#include "kz/file/kzFileManager.h"
#include "kz/mp/kzMultiplayerSubSystem.h"
#include "kz/online/kzGameSession.h"
#include "kz/online/lan/kzLANSessions.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using kz::String;
using S = kz::online::GameSessionSettings;

// The process's LAN pair configured from the bundled configuration, the access put back after.
class LANAddressesTest : public testing::Test {
protected:
    // m_previous is read in the initialiser list, before the body installs m_sessions, so it holds
    // the access that was there before the test.
    LANAddressesTest() : m_previous(kz::mp::getLANSessionAccess())
    {
        // Has to come before configure, which is not handed m_sessions: the pair it sets up is
        // reached through this access.
        kz::mp::setLANSessionAccess(&m_sessions);
        EXPECT_TRUE(kz::online::GameSession::registerStateNames());
        // A file manager is created and owned here only when the process has none; otherwise
        // m_files stays empty and the existing one is used.
        if (kz::file::g_fileManager == nullptr)
            m_files.reset(kz::file::createFileManager());
        // Lets the bare name conf_kz.xml resolve, both below and when the test loads it again.
        kz::file::g_fileManager->setWorkingDirectory(String(ZV_SOURCE_DIR "/data/config"));
        kz::XMLConfigLoader loader;
        zvtest::LogCapture quiet;
        EXPECT_TRUE(loader.load(String("conf_kz.xml")));
        m_multiplayer.configure(String("multiplayer"), loader);
    }
    // The body runs before the members are destroyed, so the access stops pointing at m_sessions
    // while that object still exists.
    ~LANAddressesTest() override { kz::mp::setLANSessionAccess(m_previous); }

    std::string serverAddress()
    {
        return m_sessions.getSessionServer()
            ->getSettings()
            .m_parameters.at(kz::mp::LANSessionServer::Settings::ParameterAddress)
            .text.getData();
    }
    std::string listening(S& settings) { return settings.m_parameters.at(S::ParameterListeningAddress).text.getData(); }

    kz::mp::LANSessionAccess* m_previous;
    kz::mp::LANSessions m_sessions;
    std::unique_ptr<kz::file::FileManager> m_files;
    kz::mp::MultiplayerSubSystem m_multiplayer;
};

TEST_F(LANAddressesTest, EachAddressGivenReplacesTheConfigurationsAndAnEmptyOneKeepsIt)
{
    struct Case {
        const char* address;
        const char* listen;
        const char* server;    // the LAN server's address afterwards
        const char* listening; // the hosted races' listening address afterwards
    } cases[] = {
        {"", "", "udp://255.255.255.255:27900", "rudp://0.0.0.0:0"},
        {"127.255.255.255:28100", "", "udp://127.255.255.255:28100", "rudp://0.0.0.0:0"},
        {"", "127.0.0.2:27920", "udp://255.255.255.255:27900", "rudp://127.0.0.2:27920"},
        {"127.255.255.255:28101", "127.0.0.3:27921", "udp://127.255.255.255:28101", "rudp://127.0.0.3:27921"},
    };
    for (const Case& c : cases) {
        // Each case from the configuration's values.
        kz::XMLConfigLoader loader;
        zvtest::LogCapture quiet;
        ASSERT_TRUE(loader.load(String("conf_kz.xml")));
        // Undoes the previous row: the third expects port 27900 again although the second set
        // 28100.
        m_multiplayer.configure(String("multiplayer"), loader);
        applyLANAddresses(c.address, c.listen, *m_sessions.getSessionServer(), *m_sessions.getSessionClient());
        quiet.finish();
        kz::mp::LANSessionClient::Settings& lan = m_sessions.getSessionClient()->getLANSettings();
        EXPECT_EQ(serverAddress(), c.server) << c.address;
        // One listening address applies to both the private and the public session, so each is
        // checked against the same value.
        EXPECT_EQ(listening(lan.m_privateSession), c.listening) << c.listen;
        EXPECT_EQ(listening(lan.m_publicSession), c.listening) << c.listen;
    }
}

} // namespace
