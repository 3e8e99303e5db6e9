// The title-managed storage package end to end: a package made by the pack tool from a folder is
// offered by the loopback back end's title storage (protocol 51, its answers encoded by the
// independent wire check) and its bytes by the HTTP peer; the handler downloads it, mounts it as
// "tms" and reads every file, and the menus (the contract movie) hear of the newer content.

#include "tests/Galdermoot/Services/ServiceLoopbackTest.h"
#include "tests/Galdermoot/Services/StorageTestSupport.h"
#include "tests/Source/UserInterface/ContractMovie.h"

#include "Source/content/tTrackInfoManager.h"
#include "Source/metagame/tProfileStore.h"
#include "Source/stats/tTMSHandler.h"
#include "Source/tGameBase.h"
#include "kz/file/kzFile.h"
#include "kz/localization/kzLocalizatorImpl.h"
#include "kz/online/stats/kzStatsClient.h"
#include "kz/online/stats/kzOnlineStorage.h"
#include "kz/system/kzGMVProfileManager.h"
#include "kz/system/kzProfileSettings.h"
#include "kz/system/kzSaveSlots.h"
#include "kz/system/kzSystem.h"
#include "tests/Source/stats/ProfileSystem.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScratchFolder.h"

#include "Galdermoot/Core/Client/Credentials.h"
#include "ViroriDeze/HTTP/HTTPModule.h"

#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace tms_package_loopback_test {
namespace {

// The files of the test package, by their path in the package.
const std::pair<const char*, const char*> kPackageFiles[] = {
    {"tms/version.txt", "0x0C\n"},
    {"tms/ticker.xml", "<ticker><define id=\"20\" key=\"PACKAGE_TICKER\"/><playlist><item id=\"20\"/></playlist></ticker>"},
    {"tms/ugc.xml", "<UGC><killswitch value=\"no\"/><online_feeds><enum name=\"PICKS\" index=\"0\"/>"
                    "<feed name=\"NEWEST\" index=\"1\" sort=\"DATE\" gameType=\"ZORVAN\"/></online_feeds>"
                    "<PICKS><track id=\"0x1234567890\"/></PICKS></UGC>"},
    {"tms/devs.xml", "<devs><dev uid=\"1234\" type=\"1\"/></devs>"},
    // Rules for another user only: the active one is not due, so the mount starts no repair.
    {"tms/scorerepair.xml", "<scorerepair><user uid=\"0x4D2\" time=\"20240301\"/>"
                            "<pack id=\"0\"><lb id=\"3\"/><lb id=\"4\"/></pack><pack id=\"2\"><lb id=\"44\"/></pack>"
                            "</scorerepair>"},
    {"tms/youtube_meta.json", "{\"title\": \"Zorvan\"}"},
    {"localization/english/pack99.xml",
     "<root><string name=\"PACK99_TEXT\"><value>from the title storage</value></string></root>\n"},
    {"pack99/tracks.xml", "<Tracks><Track id=\"199\" mode=\"zorvan\"/></Tracks>"},
};

std::string hexOf(const std::string& bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const unsigned char c : bytes) {
        hex += kDigits[c >> 4];
        hex += kDigits[c & 15];
    }
    return hex;
}

std::string readTitleFile(const char* path)
{
    std::unique_ptr<kz::file::File> file(
        kz::file::g_fileManager->openFile(kz::String(path), kz::file::FILE_MODE_READ, false));
    if (file == nullptr)
        return "(missing)";
    std::string bytes(file->getSize(), '\0');
    bytes.resize(file->read(bytes.data(), static_cast<uint32_t>(bytes.size())));
    return bytes;
}

class TMSPackageLoopback : public gmservicetest::ServiceLoopbackTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(vxhttp::FixturePeer::Get().IsReady()) << "the HTTP peer did not start";
        gmtest::TakePeerRequests();
        Vexmar::HTTPModule::Install();
        // The game: its files (with every mounted drive searched), its strings, its track
        // descriptions, and the contract movie as its menus.
        m_scratch.write("GameEntry.swf", zvtest::readWholeFile(ZV_CONTRACT_MOVIE));
        m_files.reset(kz::file::createFileManager());
        m_files->addFlag(kz::file::FileManager::SearchAllDrives);
        // Relative names are looked up in the mounted packs as they stand: the game's folder is the
        // working directory.
        m_previousFolder = std::filesystem::current_path();
        std::filesystem::current_path(m_scratch.root());
        kz::registerService(m_files.get(), kz::ServiceFileManager);
        // The game's file manager is the process's (the system of the profiles made one first).
        m_previousFiles = kz::file::g_fileManager;
        kz::file::g_fileManager = m_files.get();
        m_strings.setBasePath(kz::String("localization/"));
        kz::registerService(&m_strings, kz::ServiceLocalizator);
        m_game = new GameBase();
        GameBase::setInstance(m_game);
        m_game->m_pDelayedOperationQueue = new DelayedOperationQueue();
        m_game->m_pMenuManager = new kz::FlashMenuHost();
        registerUserInterfaceBindings(m_game->m_pMenuManager);
        kz::FlashMenuHost::registerNativeFunction("__trace", zvtest::contractTrace);
        kz::FlashMenuHost::registerNativeFunction("__result", zvtest::contractResult);
        kz::FlashMenuHost::registerNativeFunction("__ready", zvtest::contractReady);
        m_game->m_pMenuMovie = m_game->m_pMenuManager->loadMovie("GameEntry.swf");
        ASSERT_NE(m_game->m_pMenuMovie, nullptr);
        zvtest::g_contractTrace = &m_trace;
        m_game->m_pMenuMovie->callFunction("Contract.ready");

        // The platform's profiles, profile 0 active and signed in.
        m_profiles = m_profileSystem.profiles;
        m_profiles->setProfileOnline();
        // The key of the profile's layout that holds the content version seen.
        const uint32_t contentVersion = ProfileStore::keyOf("ContentVersion");
        m_profiles->getSettings()->registerEntryValue(&contentVersion, 4, 0, false);

        m_stats = static_cast<kz::online::StatsClient*>(kz::online::StatsClient::getOrCreate());
        m_stats->init();
        Vexmar::CallContext context;
        ASSERT_TRUE(m_pServices->Login(&context, nullptr, Vexmar::String("rider"), "correct horse",
                                       Vexmar::String("127.0.0.1"), m_backend.m_uiPort, &m_pCredentials, nullptr));
        PumpWhileInProgress(context, 3000);
        ASSERT_EQ(context.GetState(), Vexmar::CallContext::CallSuccess);
        m_stats->loginCompleted(m_pCredentials);
        TMSHandler::registerPackageType();
        m_handler = std::make_unique<TMSHandler>();
    }
    void TearDown() override
    {
        m_handler.reset();
        delete m_stats;
        zvtest::g_contractTrace = nullptr;
        GameBase::setInstance(nullptr);
        delete m_game;
        kz::unregisterService(kz::ServiceLocalizator);
        kz::unregisterService(kz::ServiceFileManager);
        kz::file::g_fileManager = m_previousFiles;
        std::filesystem::current_path(m_previousFolder);
    }

    // The package written by the pack tool from a folder of the files.
    std::string makePackage()
    {
        for (const auto& [path, text] : kPackageFiles)
            m_source.write(std::string("package/") + path, text);
        const std::string pack = m_source / "package.pak";
        const std::string command =
            std::string("\"") + ZV_PACK_TOOL + "\" \"" + pack + "\" \"" + (m_source / "package") + "\" >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return m_source.read("package.pak");
    }

    // The title storage offers one package of the size; the HTTP peer serves the bytes.
    void offerPackage(const std::string& bytes)
    {
        const std::string script =
            R"({"path": "/tms-package", "status": 200, "body_hex": ")" + hexOf(bytes) + R"("})";
        ASSERT_EQ(gmtest::PeerRequest("/_fixture/script", &script), "done");
        ScriptAnswer(51, 2,
                     R"({"outs": [[{"type": "TMSPackage", "fields": {"id": 31, "name": "package", "description": "",)"
                     R"( "size": )" + std::to_string(bytes.size()) +
                         R"(, "contentType": "TMSPackage", "flags": 0, "extendedFlags": 0}}]]})");
        ScriptAnswer(51, 4, R"({"outs": ["http://", ")" + gmtest::PeerHost() + R"(", "/tms-package"]})");
    }

    // Frames of the game: a poll of the handler, the back end's client and the component's tick.
    bool Run(const std::function<bool()>& done)
    {
        for (int i = 0; i < 3000; ++i) {
            if (done())
                return true;
            m_handler->poll();
            Pump(1);
            m_now += 10;
            m_stats->tick(m_now);
        }
        return done();
    }
    // The Menu thread's pass over its rows.
    std::vector<std::string> menuCalls()
    {
        m_game->m_pDelayedOperationQueue->processRow(GameBase::kFirstMenuRow);
        m_game->m_pDelayedOperationQueue->processRow(GameBase::kSecondMenuRow);
        return std::exchange(m_trace, {});
    }

    zvtest::ScratchFolder m_scratch{"tms-game"};
    zvtest::ScratchFolder m_source{"tms-package"};
    kz::ServiceRegistry m_registry;
    std::unique_ptr<kz::file::FileManager> m_files;
    kz::file::FileManager* m_previousFiles = nullptr;
    std::filesystem::path m_previousFolder;
    kz::localization::LocalizatorImpl m_strings{GameBase::kEnglish};
    GameBase* m_game = nullptr;
    std::vector<std::string> m_trace;
    zvtest::ProfileSystem m_profileSystem{m_scratch.path()};
    kz::system::GMVProfileManager* m_profiles = nullptr;
    kz::online::StatsClient* m_stats = nullptr;
    Vexmar::Credentials* m_pCredentials = nullptr;
    std::unique_ptr<TMSHandler> m_handler;
    uint32_t m_now = 1000;
};

TEST_F(TMSPackageLoopback, ThePackageIsDownloadedMountedAndEveryFileRead)
{
    const std::string package = makePackage();
    ASSERT_GT(package.size(), 0u);
    offerPackage(package);
    zvtest::LogCapture log;
    ASSERT_TRUE(Run([&] { return m_handler->isLoaded(); })) << log.finish();
    const std::string text = log.finish();
    EXPECT_EQ(m_handler->getPackageSize(), package.size());
    EXPECT_NE(text.find("file = " + std::string(m_handler->getPackagePath().getData())), std::string::npos);
    EXPECT_TRUE(gmservicetest::SameJson(NextRequestArgs(51), R"(["TMSPackage", 4294967295, 1, 4294967295, 1])"));

    EXPECT_TRUE(m_files->isFilePackMounted(kz::String("tms"), m_handler->getPackagePath()));
    // Every file, as the package holds it.
    for (const auto& [path, content] : kPackageFiles)
        EXPECT_EQ(readTitleFile(path), content) << path;
    EXPECT_EQ(m_handler->getContentVersion(), 12u);
    EXPECT_EQ(m_handler->getDeveloperType(1234), 1);
    const TMSUGC& ugc = m_handler->getUGC();
    EXPECT_EQ(ugc.killSwitch, 1);
    ASSERT_EQ(ugc.feeds.getCount(), 2);
    ASSERT_EQ(ugc.feeds[0].trackIds.getCount(), 1);
    EXPECT_EQ(ugc.feeds[0].trackIds[0], 0x1234567890ull);
    ASSERT_EQ(m_handler->getTicker().getPlaylist().getCount(), 1);
    // The score repair's rules, read from the mounted package by the repair the menus reach.
    ScoreRepair& repair = m_handler->getScoreRepair();
    EXPECT_EQ(ScoreRepair::getCurrent(), &repair);
    ASSERT_TRUE(repair.areRulesLoaded());
    const ScoreRepair::Rules& rules = repair.getRules();
    ASSERT_EQ(rules.boards.getCount(), 3);
    EXPECT_EQ(rules.boards[0].boardId, 3);
    EXPECT_EQ(rules.boards[0].mainPack, 1);
    EXPECT_EQ(rules.boards[2].boardId, 44);
    EXPECT_EQ(rules.boards[2].mainPack, 0);
    EXPECT_EQ(rules.userDates.findValue(1234), 20240301u);
    EXPECT_EQ(rules.allTime, 0u);
    EXPECT_FALSE(repair.isRunning());
    // Pack 99's tracks and strings.
    const TrackInfo* track = m_game->m_pTrackInfoManager->getTrackInfo(199);
    ASSERT_NE(track, nullptr);
    EXPECT_STREQ(m_strings.getString("PACK99_TEXT").getData(), "from the title storage");

    // The menus hear of the loaded data and of the newer content once; after the player has seen it,
    // the stored version is the package's and the announcement is withdrawn.
    const std::vector<std::string> calls = menuCalls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "now MenuManager.execute.updateNewDownloadableContentStatus(true)"),
              calls.end())
        << testing::PrintToString(calls);
    EXPECT_NE(std::find(calls.begin(), calls.end(), "row6 MenuManager.execute.TMSDataStateChanged(true)"), calls.end())
        << testing::PrintToString(calls);
    kz::system::Profile* active = m_profiles->getActiveProfile();
    EXPECT_TRUE(m_handler->isContentNewer(active));
    m_handler->markContentSeen(active);
    EXPECT_FALSE(m_handler->isContentNewer(active));
    const uint32_t key = ProfileStore::keyOf("ContentVersion");
    EXPECT_EQ(m_profiles->getSettings()->readInt(&key, active), 12u);
    EXPECT_EQ(menuCalls(), std::vector<std::string>{"now MenuManager.execute.updateNewDownloadableContentStatus(false)"});
    // Seen content is not announced again.
    m_handler->markContentSeen(active);
    EXPECT_TRUE(menuCalls().empty());
}

TEST_F(TMSPackageLoopback, APackageTooLargeForTheBufferFailsAndIsRetried)
{
    const std::string package = makePackage();
    offerPackage(std::string(TMSHandler::kPackageCapacity + 1, 'z'));
    zvtest::LogCapture log;
    ASSERT_TRUE(Run([&] { return m_handler->isRetryPending(); })) << log.finish();
    EXPECT_FALSE(m_handler->isLoaded());
    EXPECT_NE(log.finish().find("Download of TMS file failed."), std::string::npos);
    // Nothing is mounted; the failsafe feeds stand meanwhile.
    EXPECT_TRUE(m_handler->getPackagePath().isEmpty());
    EXPECT_EQ(readTitleFile("tms/version.txt"), "(missing)");
    EXPECT_EQ(m_handler->getUGC().feeds.getCount(), 9);
    // After the wait the package is asked for again, and this time it fits.
    offerPackage(package);
    ASSERT_TRUE(Run([&] { return m_handler->isLoaded(); }));
    EXPECT_EQ(m_handler->getPackageSize(), package.size());
    EXPECT_EQ(m_handler->getRetryInterval(), 2 * TMSHandler::kFirstRetryInterval);
    EXPECT_EQ(readTitleFile("tms/version.txt"), "0x0C\n");
}

} // namespace
} // namespace tms_package_loopback_test
