// Steam over the local stand-in: absent without steam.json (operations disabled, no language);
// present, the game server connects and answers its policy inside the frame's callbacks, the menus
// hear of each change once, the language comes from the table, and the callback objects are
// unregistered when the wrapper goes.

#include "Source/steam/tSteamWrapper.h"
#include "platform/steam/steamApi.h"
#include "kz/base/kzLogSink.h"
#include "tests/support/DocumentsOverride.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace platform::steam;

// A global because the wrapper takes the menu call as a plain function pointer, which can carry no
// test state. It holds the told values in order, so a repeated or missing announcement shows up in
// a comparison.
std::vector<bool> g_menuCalls;

void recordMenuCall(bool enabled)
{
    g_menuCalls.push_back(enabled);
}

class SteamWrapperTest : public testing::Test {
protected:
    SteamWrapperTest() : m_documents("steam")
    {
        // The global outlives each test, so it is emptied before the next one. Recording starts
        // before the test body makes a wrapper, which lets the lists below begin with
        // SteamAPI_Init.
        g_menuCalls.clear();
        SteamTestSeam::startRecording();
    }
    ~SteamWrapperTest() override { SteamTestSeam::reset(); }

    // Must run before init(), which succeeds only when this file is there. The language is set
    // inside JSON quotes, while secure is written as a bare true or false.
    void writeConfig(const std::string& language, bool secure)
    {
        m_documents.write("Halvorn/Zorvan Quellion Brimmel Edition/Platform/steam.json",
                          R"({"persona": "Rider", "steamId": "76561197960287930", "appId": 480, "language": ")" +
                              language + R"(", "secure": )" + (secure ? "true" : "false") +
                              R"(, "friends": [{"id": "76561197960287931", "name": "Pal"}]})");
    }

    zvtest::DocumentsOverride m_documents;
};

TEST_F(SteamWrapperTest, AbsentLeavesOperationsDisabledAndTheLanguageToTheSystem)
{
    SteamWrapper steam;
    steam.setMenuCall(&recordMenuCall);
    EXPECT_FALSE(steam.init());
    EXPECT_FALSE(steam.isSteamOperationEnabled());
    EXPECT_EQ(steam.getLanguageId(), SteamWrapper::kLanguageUnknown);
    // A frame after a failed init must change nothing: operations stay disabled, the menus hear
    // nothing, and the recorded calls show that no game server was started.
    steam.update();
    EXPECT_FALSE(steam.isSteamOperationEnabled());
    EXPECT_TRUE(g_menuCalls.empty());
    EXPECT_EQ(SteamTestSeam::takeCalls(), (std::vector<std::string>{"SteamAPI_Init"}));
}

TEST_F(SteamWrapperTest, PresentConnectsAndAnInsecurePolicyDisablesInTheNextFrameTellingTheMenusOnce)
{
    writeConfig("koreana", true);
    SteamWrapper steam;
    steam.setMenuCall(&recordMenuCall);
    ASSERT_TRUE(steam.init());
    EXPECT_EQ(steam.getLanguageId(), 242);
    EXPECT_EQ(SteamTestSeam::takeCalls(),
              (std::vector<std::string>{"SteamAPI_Init", "SteamGameServer_Init(0,8766,27015,27016,3,1.0.0.0)",
                                        "LogOnAnonymous"}));
    // The first frame delivers the connection. Operations were not disabled before it, so this is
    // no change for the menus, and the list checked further down starts with the later false.
    steam.update();
    EXPECT_EQ(steam.getServer().getState(), SteamServer::StateConnected);
    EXPECT_TRUE(steam.isSteamOperationEnabled());

    SteamTestSeam::setSecure(false);
    GSPolicyResponse_t policy;
    // Queuing alone changes nothing: the answer waits until update() runs the callbacks, so
    // operations are still enabled on the next line and disabled only after the frame.
    SteamTestSeam::queueCallback(kCallbackPolicyResponse, true, &policy, sizeof(policy));
    EXPECT_TRUE(steam.isSteamOperationEnabled());
    steam.update();
    EXPECT_EQ(steam.getServer().getState(), SteamServer::StateNotSecure);
    EXPECT_FALSE(steam.isSteamOperationEnabled());
    // Two more frames without a new callback. A wrapper that reported its state each frame would
    // leave three entries here instead of the single false.
    steam.update();
    steam.update();
    EXPECT_EQ(g_menuCalls, (std::vector<bool>{false}));

    // Connected again: enabled, told once more.
    SteamTestSeam::queueCallback(kCallbackServersConnected, true, nullptr, 0);
    // The seam still answers insecure, yet the connection callback by itself brings operations
    // back. The second frame again proves that an unchanged state is not repeated.
    steam.update();
    steam.update();
    EXPECT_EQ(g_menuCalls, (std::vector<bool>{false, true}));

    // The order matters: log off while the server still exists, then shut the server down, then
    // the API beneath it. The earlier takeCalls() emptied the record, so only these three calls
    // remain.
    steam.shutdown();
    EXPECT_EQ(SteamTestSeam::takeCalls(),
              (std::vector<std::string>{"LogOff", "SteamGameServer_Shutdown", "SteamAPI_Shutdown"}));
}

TEST_F(SteamWrapperTest, AMissingServerInterfaceStillInitialises)
{
    writeConfig("french", true);
    // Has to be set before init(), where the server interface is first asked for.
    SteamTestSeam::setServerInterfaceMissing(true);
    // The platform's debug lines reach the game's log (never the console).
    static std::string logged;
    // The sink is a captureless lambda, so it can write only to something static. That string
    // survives a repeated run of the test and must be cleared first.
    logged.clear();
    const kz::LogSink previous = kz::setLogSink(
        [](int, int, int, const char*, const char*, int, const char* format, va_list args) {
            char line[512];
            std::vsnprintf(line, sizeof(line), format, args);
            logged += line;
        });
    SteamWrapper steam;
    const bool initialised = steam.init();
    // The previous sink goes back before anything is checked, so that a failing expectation cannot
    // leave this one installed for later tests.
    kz::setLogSink(previous);
    const std::string output = logged;
    EXPECT_TRUE(initialised);
    // Without a server no policy can arrive to disable operations, so they stay enabled and only
    // the log tells of the missing interface.
    EXPECT_TRUE(steam.isSteamOperationEnabled());
    EXPECT_EQ(steam.getLanguageId(), 144);
    EXPECT_NE(output.find("[Steam] SteamGameServer() interface is invalid"), std::string::npos) << output;
    steam.shutdown();
}

TEST(SteamLanguageTest, SteamLanguageNamesGiveTheTablesIds)
{
    // Only "koreana" gives 242. The similar "korean" is not a known name and falls back to 126,
    // the id of English, as a null name does.
    const std::pair<const char*, int32_t> table[] = {
        {"english", 126},  {"french", 144},  {"italian", 210},   {"german", 159},     {"spanish", 412},
        {"dutch", 118},    {"russian", 366}, {"brazilian", 352}, {"portuguese", 351}, {"koreana", 242},
        {"japanese", 211}, {"tchinese", 83}, {"schinese", 84},   {"korean", 126},     {"", 126}};
    for (const auto& [name, id] : table)
        EXPECT_EQ(SteamWrapper::languageIdOf(name), id) << name;
    EXPECT_EQ(SteamWrapper::languageIdOf(nullptr), 126);
}

TEST_F(SteamWrapperTest, CallbacksAreUnregisteredWhenTheWrapperGoes)
{
    writeConfig("english", true);
    const size_t before = SteamTestSeam::registeredCount();
    {
        SteamWrapper steam;
        // The constructor registers the five callback objects, before init(). The count is
        // compared with the one taken beforehand, so registrations from elsewhere do not matter.
        EXPECT_EQ(SteamTestSeam::registeredCount(), before + 5);
        steam.init();
        steam.shutdown();
    }
    EXPECT_EQ(SteamTestSeam::registeredCount(), before);
    GameOverlayActivated_t overlay;
    overlay.m_bActive = 1;
    // One callback for the client and one for the game server, each delivered by its own run
    // function below. A registration left behind would be called here on a wrapper that no longer
    // exists.
    SteamTestSeam::queueCallback(kCallbackOverlayActivated, false, &overlay, sizeof(overlay));
    SteamTestSeam::queueCallback(kCallbackServersConnected, true, nullptr, 0);
    SteamAPI_RunCallbacks();
    SteamGameServer_RunCallbacks();
}

} // namespace
