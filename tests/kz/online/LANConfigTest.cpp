// The LAN session pair configured by the multiplayer subsystem from the real engine
// configuration, through the access the online layer installs.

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
using kz::mp::LANSessionClient;
using kz::mp::LANSessionServer;

// Puts the access back as it was when it goes.
class LANAccessScope {
public:
    // The old access is read in the initialiser, before the body installs the new one; the other
    // way round the scope would restore its own access.
    explicit LANAccessScope(kz::mp::LANSessionAccess* access) : m_previous(kz::mp::getLANSessionAccess())
    {
        kz::mp::setLANSessionAccess(access);
    }
    ~LANAccessScope() { kz::mp::setLANSessionAccess(m_previous); }
    LANAccessScope(const LANAccessScope&) = delete;
    LANAccessScope& operator=(const LANAccessScope&) = delete;

private:
    kz::mp::LANSessionAccess* m_previous;
};

std::string configureFromTheRealFile(kz::mp::MultiplayerSubSystem& multiplayer)
{
    EXPECT_TRUE(kz::online::GameSession::registerStateNames());
    // Holds a manager only when none existed, and deletes it on return; an existing one is used as
    // it is, though its working directory is changed below.
    std::unique_ptr<kz::file::FileManager> files;
    if (kz::file::g_fileManager == nullptr)
        files.reset(kz::file::createFileManager());
    kz::file::g_fileManager->setWorkingDirectory(String(ZV_SOURCE_DIR "/data/config"));
    kz::XMLConfigLoader loader;
    // Starts before the load, so that complaints of the loader count as well as those of
    // configure.
    zvtest::LogCapture log;
    EXPECT_TRUE(loader.load(String("conf_kz.xml")));
    multiplayer.configure(String("multiplayer"), loader);
    return log.finish();
}

TEST(LANConfig, TheSessionClientChildFillsTheClientAndTheServerTakesItsAddress)
{
    // Declared first and so destroyed last: the multiplayer subsystem and the installed access,
    // which both go before it, may point to it until then.
    kz::mp::LANSessions sessions;
    LANAccessScope scope(&sessions);
    kz::mp::MultiplayerSubSystem multiplayer;
    const std::string log = configureFromTheRealFile(multiplayer);
    EXPECT_EQ(log.find("Invalid setting"), std::string::npos) << log;
    EXPECT_EQ(log.find("Could not create"), std::string::npos) << log;
    EXPECT_EQ(multiplayer.getLANSessionClient(), sessions.getSessionClient());
    EXPECT_EQ(multiplayer.getLANSessionServer(), sessions.getSessionServer());
    LANSessionClient::Settings& client = sessions.getSessionClient()->getLANSettings();
    // The expected values come from loading conf_kz.xml, so a change to its settings can need a
    // change here.
    EXPECT_EQ(client.m_options.at(LANSessionClient::Settings::OptionNumProbes).value, 3);
    EXPECT_EQ(client.m_options.at(LANSessionClient::Settings::OptionProbeInterval).value, 500);
    EXPECT_TRUE(client.m_privateSession.hasFlag(kz::online::GameSessionSettings::FlagIsHost));
    EXPECT_EQ(client.m_privateSession.getOption(kz::online::GameSessionSettings::OptionMaxNumPlayers), 8);
    EXPECT_STREQ(sessions.getSessionServer()
                     ->getSettings()
                     .m_parameters.at(LANSessionServer::Settings::ParameterAddress)
                     .text.getData(),
                 "udp://255.255.255.255:27900");
}

TEST(LANConfig, WithoutAnAccessTheSessionClientChildIsSkippedQuietly)
{
    // With a null access there is nowhere to take a session client from, so the child of the
    // configuration that names it has to be passed over with no "Invalid setting" line, and the
    // getter stays null.
    LANAccessScope scope(nullptr);
    kz::mp::MultiplayerSubSystem multiplayer;
    const std::string log = configureFromTheRealFile(multiplayer);
    EXPECT_EQ(log.find("Invalid setting"), std::string::npos) << log;
    EXPECT_EQ(multiplayer.getLANSessionClient(), nullptr);
}

} // namespace
