// The traffic between the game and the real menus ("GameEntry.swf" of the data build) along the
// player's way: boot and profile, the track list with its preloads, a dialog answered once, a
// re-initialisation from the track list that comes back to it, a race from its loading screen
// through the countdown to the results, its replay left by Escape back to the results, and back to
// the menus. Every call the game makes into the
// movie ("<row> <path>(<arguments>)"), every native the movie calls ("native <name>(<arguments>)
// => <answer>") and the "Lost" and "menu path not handled" log lines are written in order and
// compared with golden/flow.golden; the race itself is played by the test through the calls the
// race makes.
#include "Source/UserInterface/tDialogHandler.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/content/tTrackInfoManager.h"

#include "tests/Source/UserInterface/ContractMovie.h"
#include "tests/Source/metagame/ProfileFixture.h"

#include "kz/swf/as_environment.h"
#include "kz/swf/as_function.h"
#include "kz/swf/root.h"

#include <cctype>
#include <map>

namespace realmenuflow {

namespace fs = std::filesystem;

std::string lowerCase(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The natives as the game registered them, by lower-case name, while the tracing ones stand in.
std::map<std::string, gameswf::as_c_function_ptr>& originalNatives()
{
    static std::map<std::string, gameswf::as_c_function_ptr> natives;
    return natives;
}

void tracingNative(const gameswf::fn_call& call)
{
    const std::string name = call.env != nullptr ? call.env->top(0).to_string() : "";
    std::string line = "native " + name + "(";
    for (int i = 0; i < call.nargs; ++i)
        line += (i == 0 ? "" : ", ") + zvtest::menuValueText(call.arg(i));
    line += ")";
    size_t at = 0;
    if (zvtest::g_contractTrace != nullptr) {
        at = zvtest::g_contractTrace->size();
        zvtest::g_contractTrace->push_back(line);
    }
    const auto found = originalNatives().find(lowerCase(name));
    if (found != originalNatives().end())
        found->second(call);
    if (zvtest::g_contractTrace != nullptr && at < zvtest::g_contractTrace->size())
        (*zvtest::g_contractTrace)[at] += " => " + zvtest::menuValueText(*call.result);
}

// A menu path's function in the movie, traced and then run. The movie's own function stays on the
// same object under kTracedPrefix + its name (the player owns both; nothing here holds a value).
const std::string kTracedPrefix = "__traced_";

class TracedPath : public gameswf::as_function {
public:
    TracedPath(gameswf::player* owner, std::string path, gameswf::as_object* holder, std::string name)
        : gameswf::as_function(owner), m_path(std::move(path)), m_holder(holder), m_name(std::move(name))
    {
    }
    gameswf::as_value call(const gameswf::as_value& thisValue, gameswf::as_environment* env, int nargs,
                           int firstArgIndex) override
    {
        std::string line = zvtest::runningRowText() + " " + m_path + "(";
        for (int i = 0; i < nargs; ++i)
            line += (i == 0 ? "" : ", ") + zvtest::menuValueText(env->bottom(firstArgIndex - i));
        if (zvtest::g_contractTrace != nullptr)
            zvtest::g_contractTrace->push_back(line + ")");
        gameswf::as_value original;
        m_holder->get_member(kTracedPrefix + m_name, &original);
        gameswf::as_function* function = original.to_function();
        return function != nullptr ? function->call(thisValue, env, nargs, firstArgIndex) : gameswf::as_value();
    }

private:
    std::string m_path;
    gameswf::as_object* m_holder;
    std::string m_name;
};

// Log lines that belong in the flow: lost calls and unhandled paths.
void flowLogSink(int, int, int, const char*, const char*, int, const char* format, va_list args)
{
    char text[512];
    std::vsnprintf(text, sizeof(text), format, args);
    std::string line(text);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    if (zvtest::g_contractTrace != nullptr &&
        (line.rfind("Lost ", 0) == 0 || line.find("menu path not handled") != std::string::npos))
        zvtest::g_contractTrace->push_back("log " + line);
}

class RealMenuFlow : public testing::Test {
protected:
    void SetUp() override
    {
        m_scratch.write("GameEntry.swf",
                        zvtest::readWholeFile((fs::path(ZV_DATA_PAK).parent_path() / "generated/GameEntry.swf").string()));
        m_scratch.write("tracks.xml", R"(<Tracks>
<Track id="1" mode="zorvan" difficulty="1" leaderboard_id="1"/>
<Track id="2" mode="zorvan" difficulty="2" leaderboard_id="2"/>
</Tracks>)");
        m_scratch.write("events.xml", R"(<events><event id="1"><Track id="1"/><Track id="2"/></event></events>)");
        m_files.reset(kz::file::createFileManager());
        m_files->setWorkingDirectory(kz::String(m_scratch.path().c_str()));
        kz::registerService(m_files.get(), kz::ServiceFileManager);
        m_game = new GameBase();
        GameBase::setInstance(m_game);
        {
            zvtest::LogCapture quiet;
            ASSERT_TRUE(m_game->m_pTrackInfoManager->addTrackPack(0, "tracks.xml"));
            ASSERT_TRUE(m_game->m_pTrackInfoManager->addEventPack(0, "events.xml"));
        }
        m_game->m_pTrackInfoManager->getTrackInfo(1)->name = kz::String("Meadow");
        m_game->m_pTrackInfoManager->getTrackInfo(2)->name = kz::String("Quarry");
        m_game->m_pProfile = &m_profiles.profile;
        m_game->m_pDialogHandler = &m_dialogs;
        m_game->m_pDelayedOperationQueue = new DelayedOperationQueue();
        m_game->m_pMenuManager = new kz::FlashMenuHost();
        registerUserInterfaceBindings(m_game->m_pMenuManager);
        traceNatives();
        m_game->m_pMenuMovie = m_game->m_pMenuManager->loadMovie("GameEntry.swf");
        ASSERT_NE(m_game->m_pMenuMovie, nullptr);
        tracePaths();
        UiStateManager::clear();
        zvtest::g_contractTrace = &m_trace;
        m_previousSink = kz::setLogSink(flowLogSink);
    }
    void TearDown() override
    {
        kz::setLogSink(m_previousSink);
        zvtest::g_contractTrace = nullptr;
        for (const auto& [name, function] : originalNatives())
            gameswf::native_table::add(name, function);
        originalNatives().clear();
        UiStateManager::clear();
        m_game->m_pProfile = nullptr;
        m_game->m_pDialogHandler = nullptr;
        GameBase::setInstance(nullptr);
        delete m_game;
        kz::unregisterService(kz::ServiceFileManager);
    }

    void traceNatives()
    {
        const std::shared_ptr<const gameswf::native_table::map> natives = gameswf::native_table::snapshot();
        for (const auto& [name, function] : *natives) {
            if (function == tracingNative)
                continue;
            originalNatives()[lowerCase(name)] = function;
            gameswf::native_table::add(name, tracingNative);
        }
    }

    // Each path of the game's menu calls that the movie has becomes its traced stand-in.
    void tracePaths()
    {
        gameswf::root* root = m_game->m_pMenuMovie->getRoot();
        std::istringstream lines(zvtest::readWholeFile(ZV_SOURCE_DIR "/Source/UserInterface/menuPaths.txt"));
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream words(line);
            std::string path;
            if (!(words >> path) || path[0] == '#')
                continue;
            gameswf::as_value owner(root->get_root_object());
            const size_t last = path.rfind('.');
            std::istringstream steps(path.substr(0, last));
            std::string step;
            while (owner.to_object() != nullptr && std::getline(steps, step, '.')) {
                gameswf::as_value next;
                owner.to_object()->get_member(step, &next);
                owner = next;
            }
            gameswf::as_object* holder = owner.to_object();
            const std::string name = path.substr(last + 1);
            gameswf::as_value original;
            if (holder == nullptr || !holder->get_member(name, &original))
                continue;
            holder->set_member(kTracedPrefix + name, original);
            holder->set_member(name, gameswf::as_value(new TracedPath(m_game->m_pMenuManager->getPlayer(), path, holder, name)));
        }
    }

    // One frame of the menus as the game's threads run it: rows 0 to 5, then the Menu row's pass
    // over rows 6 and 7 and the movie's advance.
    void frame(bool mainRows = true)
    {
        if (mainRows)
            m_game->m_pDelayedOperationQueue->processAll();
        if (m_game->isMenuManagerReady()) {
            m_game->m_pDelayedOperationQueue->processRow(GameBase::kFirstMenuRow);
            m_game->m_pDelayedOperationQueue->processRow(GameBase::kSecondMenuRow);
        }
        m_game->m_pMenuMovie->advance(1.0f / 60.0f);
    }
    void mark(const std::string& step) { m_trace.push_back("-- " + step); }
    // A key pressed in one frame and let go in the next.
    void press(int key, bool mainRows = true)
    {
        m_game->sendKey(static_cast<uint32_t>(key), true);
        frame(mainRows);
        m_game->sendKey(static_cast<uint32_t>(key), false);
        frame(mainRows);
    }
    std::string menuName() { return managerMember("currentMenuName"); }
    // A member of the movie's MenuManager as the trace writes values.
    std::string managerMember(const char* name)
    {
        gameswf::as_value clip;
        gameswf::as_value value;
        m_game->m_pMenuMovie->getRoot()->get_root_object()->get_member("MenuManager", &clip);
        if (clip.to_object() != nullptr)
            clip.to_object()->get_member(name, &value);
        return zvtest::menuValueText(value);
    }

    zvtest::ScratchFolder m_scratch{"menuflow"};
    zvtest::ScratchFolder m_profileFolder{"menuflow-profile"};
    kz::ServiceRegistry m_registry;
    std::unique_ptr<kz::file::FileManager> m_files;
    profiletest::ProfileWorld m_profiles{m_profileFolder};
    DialogHandler m_dialogs;
    GameBase* m_game = nullptr;
    std::vector<std::string> m_trace;
    kz::LogSink m_previousSink = nullptr;
};

class Answers : public DialogHandler::DialogResultListener {
public:
    void onDialogResult(uint32_t, int32_t choice) override { m_choices.push_back(choice); }
    std::vector<int32_t> m_choices;
};

TEST_F(RealMenuFlow, ThePlayersWayThroughTheMenusAndARace)
{
    mark("boot");
    frame();
    EXPECT_TRUE(m_game->isMenuManagerReady());
    EXPECT_EQ(menuName(), "\"Title\"");

    mark("profile");
    press(13);
    frame();
    EXPECT_EQ(menuName(), "\"Main\"");

    mark("track list");
    press(13);
    EXPECT_EQ(menuName(), "\"TrackList\"");
    press(40);
    EXPECT_EQ(managerMember("focusedTrackId"), "2");

    mark("dialog");
    Answers listener;
    m_dialogs.showDialog(7, &listener, "Storage", "The storage device is full.", "Retry", "Cancel", "", false);
    frame();
    frame();
    EXPECT_EQ(managerMember("dialogOpen"), "true");
    press(39);
    press(13);
    frame();
    EXPECT_EQ(listener.m_choices, (std::vector<int32_t>{1}));
    EXPECT_EQ(managerMember("dialogOpen"), "false");
    EXPECT_EQ(menuName(), "\"TrackList\"");

    mark("re-initialisation");
    m_game->m_pMenuMovie->callFunction("MenuManager.reInit");
    m_game->prepareTick(false);
    ASSERT_NE(m_game->m_pMenuMovie, nullptr);
    tracePaths();
    frame();
    EXPECT_EQ(menuName(), "\"TrackList\"");
    EXPECT_EQ(managerMember("focusedTrackId"), "2");

    mark("race");
    press(13, false);
    EXPECT_EQ(menuName(), "\"RaceDisplay\"");
    FlashCallBacks::setInGameLoadingScreen(true);
    frame(false);
    FlashCallBacks::worldLoadFinished();
    FlashCallBacks::loadFinished(0);
    FlashCallBacks::setInGameLoadingScreen(false);
    frame(false);
    for (int count = 3; count >= 0; --count) {
        FlashCallBacks::showStartCount(static_cast<int8_t>(count), true);
        frame(false);
    }
    FlashCallBacks::showCrashInfo();
    frame(false);
    FlashCallBacks::hideCrashInfo();
    frame(false);

    mark("pause");
    press(27, false);
    EXPECT_EQ(menuName(), "\"Pause\"");
    press(13, false);
    EXPECT_EQ(menuName(), "\"RaceDisplay\"");

    mark("results");
    FlashCallBacks::showFinishDialog(1, 0, "");
    FlashCallBacks::notifyNewMedal(1, -1);
    frame(false);
    EXPECT_EQ(menuName(), "\"Results\"");

    mark("replay and back to the results");
    press(39, false);
    press(13, false);
    EXPECT_EQ(menuName(), "\"RaceDisplay\"");
    FlashCallBacks::setInGameLoadingScreen(false);
    FlashCallBacks::setReplayButtonsVisibility(true);
    frame(false);
    press(27, false);
    EXPECT_EQ(menuName(), "\"Results\"");

    mark("back to the menus");
    press(39, false);
    press(39, false);
    press(13, false);
    EXPECT_EQ(menuName(), "\"TrackList\"");
    zvtest::expectGolden("flow", m_trace);
}

} // namespace realmenuflow
