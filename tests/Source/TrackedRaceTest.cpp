// A run raced by the program in-process, its usage tracking set up on an online configuration (the
// HTTP peer's, naming the loopback back end, both of whose roles run as processes of their own;
// the bundled configuration names none): the menus' request for the run's tag sends TRACK_STOP
// with the race's faults and whole seconds, the platform row's flush hands it to the tracking
// client, and the back end receives it.

#include "Source/DelayedOperation/tDOStartGame.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/GMVOnlineService/Tracking/tTrackingManager.h"
#include "Source/GameModeSupport/tGameMode.h"
#include "Source/GameModeSupport/tGameModeSupport.h"
#include "Source/GameStates/tGameStatePlay.h"
#include "Source/UserInterface/tMenuFunctionTables.h"
#include "kz/debug/kzLogger.h"

#include "Source/GMVOnlineService/GMVOnline.h"

#include "Galdermoot/Core/Client/OnlineConfigClient.h"
#include "Galdermoot/Services/Tracking/src/TrackingClient/Client/Tracking.h"
#include "Galdermoot/Services/Tracking/src/TrackingClient/Client/TrackingCookie.h"
#include "ViroriDeze/Transport/Interface/RootTransport.h"

#include "tests/Galdermoot/Core/LoopbackBackend.h"
#include "tests/Galdermoot/Core/LoopbackClient.h"
#include "tests/ViroriDeze/HTTP/HttpTestSupport.h"
#include "tests/support/DocumentsOverride.h"
#include "tests/support/PlayedRace.h"
#include "tests/support/SdkTestPeers.h"

#include <cJSON.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace trackedracetest {

namespace fs = std::filesystem;

constexpr const char* kTrackingPassword = "tracking pass";
// Frames for the tracking's log-in and deliveries, on the program's clock.
constexpr int kDeliveryFrames = 6000;
constexpr int kRacedFrames = 90;

void scriptTracking(gmtest::BackendProcess& secure, unsigned method, const std::string& json)
{
    gmtest::ScriptSuccess(secure, 36, method, json);
}

// The attributes of the first TRACK_STOP among the tracking batches the back end received.
std::string receivedTrackStop(gmtest::BackendProcess& secure)
{
    for (int request = 0; request < 40; ++request) {
        const std::string line = secure.process().NextLineStartingWith("request 36 ");
        const std::string decoded = gmtest::DecodedByWireCheck(36, gmtest::FromHex(line.substr(11)));
        std::unique_ptr<cJSON, void (*)(cJSON*)> root(cJSON_Parse(decoded.c_str()), cJSON_Delete);
        const cJSON* batch =
            root ? cJSON_GetArrayItem(cJSON_GetObjectItemCaseSensitive(root.get(), "args"), 0) : nullptr;
        const cJSON* tag = nullptr;
        cJSON_ArrayForEach(tag, batch)
        {
            const cJSON* name = cJSON_GetObjectItemCaseSensitive(tag, "tag");
            const cJSON* attributes = cJSON_GetObjectItemCaseSensitive(tag, "attributes");
            if (cJSON_IsString(name) && std::string(name->valuestring) == "TRACK_STOP" && cJSON_IsString(attributes))
                return attributes->valuestring;
        }
    }
    return {};
}

TEST(TrackedRace, TheRunsTrackStopReachesTheBackEndWithItsFaultsAndWholeSeconds)
{
    zvtest::DocumentsOverride documents("tracked_race");
    const std::string keys = ZV_SOURCE_DIR "/tests/ViroriDeze/peers/sdk-test.json";
    const std::string accounts = (documents.root() / "accounts.json").string();
    gmtest::BackendProcess backend{keys, accounts};
    gmtest::BackendProcess secure{keys, accounts, "secure", backend};
    EXPECT_EQ(backend.process().ask(std::string("account Tracking 4321 ") + kTrackingPassword, "account"),
              "account Tracking 4321");
    scriptTracking(secure, 4, R"({"outs": [["GAME_START", "TRACK_STOP", "GAME_STOP", "TX_EARN", "AWARD_UNLOCK"]]})");
    scriptTracking(
        secure, 3,
        R"({"outs": [{"ipn": 1, "userId": "u-1", "machineId": "m-1", "visitorId": "v-1", "utsVersion": "3"}, 7]})");
    scriptTracking(secure, 5, "{}");
    ASSERT_TRUE(vxhttp::FixturePeer::Get().IsReady());
    const std::string sandbox = "vxudp:/address=127.0.0.1;port=" + std::to_string(backend.m_uiPort);
    ASSERT_TRUE(vxhttp::FixturePeer::Get().Script(
        "{\"path\": \"/OnlineConfigService.svc/GetOnlineConfig\", \"body\": \"[{\\\"Name\\\": \\\"SandboxUrl\\\", "
        "\\\"Values\\\": [\\\"" +
        sandbox + "\\\"]}]\"}"));

    fs::create_directories(documents.root() / "run");

    std::string logPath;
    std::string sentByTheRun;
    bool delivered = false;
    testing::internal::CaptureStdout();
    {
        zvtest::PlayedRace race(documents.root() / "run", ZV_DATA_PAK);
        const bool started = race.start(false);
        ASSERT_TRUE(started);
        if (const kz::Logger* logger = kz::Logger::getInstance())
            logPath = logger->getLogFilePath().getData();
        TrackingManager* tracking = TrackingManager::getInstance();
        ASSERT_NE(tracking, nullptr);
        // The bundled configuration names no online configuration: nothing is tracked.
        EXPECT_FALSE(tracking->isSetUp());
        // The back end's configuration, fetched as the wrapper fetches it, and the tracking set up
        // as its configuration sets it up: the test peers' password and access key, the tracking's
        // own stream manager on a port that is free.
        Vexmar::RootTransport::SetDefaultPort(gmtest::UnusedUdpPort());
        ASSERT_TRUE(Vexmar::SetTrackingPassword(kTrackingPassword));
        ASSERT_TRUE(Vexmar::TrackingCookie::SetCookieUrl("http://cookies.zorvan.test/"));
        ASSERT_TRUE(Vexmar::OnlineConfigClient::SetDefaultHost(vxhttp::FixturePeer::Get().Url("", "plain").c_str()));
        auto onlineConfiguration = std::make_unique<Vexmar::OnlineConfigClient>(
            Vexmar::String(zvtest::sdkTestValue("onlineConfigId").c_str()));
        Vexmar::CallContext fetch;
        ASSERT_TRUE(onlineConfiguration->FetchConfig(&fetch));
        // The SDK's clock is the program's: it moves with the frames.
        for (int frame = 0; frame < kDeliveryFrames && fetch.GetState() == Vexmar::CallContext::CallInProgress; ++frame)
            ASSERT_TRUE(race.runFrame());
        ASSERT_EQ(fetch.GetState(), Vexmar::CallContext::CallSuccess);
        tracking->Setup(true, kz::String(zvtest::sdkTestValue("accessKey").c_str()));
        ASSERT_TRUE(tracking->isSetUp());
        GameBase* game = GameBase::getInstance();
        // A run of the demo track as the menus start one (not a replay, whose run is not tracked).
        TrackReference track;
        track.m_trackId = static_cast<uint16_t>(Program::kDemoTrackId);
        const uint8_t controller = 0;
        game->m_pDelayedOperationQueue->queueOperation(
            new DOStartGame(track, GameStatePlay::kSinglePlayer, &controller, 1, GameStatePlay::kNormalRun), 0, 0);
        int raced = 0;
        for (int frame = 0; frame < kDeliveryFrames && raced < kRacedFrames; ++frame) {
            ASSERT_TRUE(race.runFrame());
            if (zvtest::PlayedRace::isRacing())
                ++raced;
        }
        ASSERT_EQ(raced, kRacedFrames);
        // Between frames, as the menus ask: the run's tag, with what the game mode says now.
        const IGameMode* mode = game->m_pGameModeSupport->getCurrentGameMode();
        ASSERT_NE(mode, nullptr);
        const int32_t faults = mode->getModeId() == IGameMode::SkillGame ? 0 : mode->getScoreValue(0);
        const int32_t seconds = mode->getScoreValue(1) / 1000;
        EXPECT_GE(seconds, 1);
        sentByTheRun = "NUMTRIES=" + std::to_string(faults) + "&TIME=" + std::to_string(seconds) + "&";
        for (uint32_t i = 0; i < kRaceNativeCount; ++i)
            if (std::string(kRaceNatives[i].name) == "sendTrackStopTag") {
                gameswf::fn_call call;
                kRaceNatives[i].function(call);
            }
        // The platform row flushes once a frame; the client delivers on the program's clock.
        for (int frame = 0; frame < kDeliveryFrames && !delivered; ++frame) {
            ASSERT_TRUE(race.runFrame());
            delivered = tracking->queuedCount() == 0 && tracking->pendingCount() == 0;
        }
        // The configuration goes while the online SDK that holds it still runs.
        onlineConfiguration.reset();
        race.finish();
    }
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(delivered);

    const std::string attributes = receivedTrackStop(secure);
    EXPECT_EQ(attributes.rfind("PLAYERID=", 0), 0u) << attributes;
    EXPECT_NE(attributes.find("&LVLNAME=1&MPTYPE=SP&ISCOMPLETE=0&TROPHY=NA&" + sentByTheRun), std::string::npos)
        << attributes << " / " << sentByTheRun;
    ASSERT_FALSE(logPath.empty());
    std::ifstream file(logPath);
    std::stringstream log;
    log << file.rdbuf();
    EXPECT_NE(log.str().find("send tracking tag:TRACK_STOP   attributes:"), std::string::npos);
}

} // namespace trackedracetest
