// The real menus against what the game and the data give them: every menu path of the game's calls
// resolves in "GameEntry.swf" (or is stubbed and listed in the ratchet of unhandled paths), every
// global the movies call is theirs or a native the game registers, every file a movie names
// exists in the data, every text id the movies and the game's calls name is in every language
// file, and the notices keep their places: toasts in a capped column, one dialog at a time, texts
// inside their boxes.
#include "Source/UserInterface/tMenuValues.h"
#include "Source/UserInterface/tUserInterfaceBindings.h"
#include "Source/tGameBase.h"
#include "kz/file/kzFileManager.h"
#include "kz/gameswf/kzFlashMenuHost.h"
#include "kz/gameswf/kzFlashMovie.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/swf/as_object.h"
#include "kz/swf/compile/compiler.h"
#include "kz/swf/native_table.h"
#include "kz/swf/player.h"
#include "kz/swf/root.h"

#include "tests/support/LogCapture.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace realmenulint {

namespace fs = std::filesystem;

const fs::path kSource(ZV_SOURCE_DIR);
// The data build's generated files: the menu movies, the fonts.
const fs::path kGenerated = fs::path(ZV_DATA_PAK).parent_path() / "generated";
const fs::path kRatchet = kSource / "tests/Source/UserInterface/golden/unhandledMenuPaths.txt";
// The host's string functions, which the game registers once the program has its control names.
const std::set<std::string> kProgramStringFunctions = {"getControlState", "getControlID", "getControlInfo"};
// The movies the game's menu hosts play (the loading screen's natives are the loader's own).
const char* const kHostedMovies[] = {"GameEntry", "SaveReplayOverlay"};

std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The first word of every line that is not a comment.
std::vector<std::string> listedWords(const fs::path& path)
{
    std::vector<std::string> words;
    std::istringstream lines(readText(path));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string word;
        if (fields >> word && word[0] != '#')
            words.push_back(word);
    }
    return words;
}

// The game's main host with every native of the game registered, playing the movies of the data
// build from a scratch folder.
class RealMenuLint : public testing::Test {
protected:
    void SetUp() override
    {
        for (const char* movie : kHostedMovies)
            fs::copy_file(kGenerated / (std::string(movie) + ".swf"), m_scratch.root() / (std::string(movie) + ".swf"));
        m_files.reset(kz::file::createFileManager());
        m_files->setWorkingDirectory(kz::String(m_scratch.path().c_str()));
        kz::registerService(m_files.get(), kz::ServiceFileManager);
        m_game = new GameBase();
        GameBase::setInstance(m_game);
        m_game->m_pMenuManager = new kz::FlashMenuHost();
        registerUserInterfaceBindings(m_game->m_pMenuManager);
    }
    void TearDown() override
    {
        GameBase::setInstance(nullptr);
        delete m_game;
        kz::unregisterService(kz::ServiceFileManager);
    }

    std::unique_ptr<kz::FlashMovie> load(const std::string& movie)
    {
        return std::unique_ptr<kz::FlashMovie>(m_game->m_pMenuManager->loadMovie((movie + ".swf").c_str()));
    }

    zvtest::ScratchFolder m_scratch{"menulint"};
    kz::ServiceRegistry m_registry;
    std::unique_ptr<kz::file::FileManager> m_files;
    GameBase* m_game = nullptr;
};

// The value at a dotted path from the movie's root object; undefined when a step is missing.
gameswf::as_value valueAt(kz::FlashMovie& movie, const std::string& path)
{
    gameswf::as_value value(movie.getRoot()->get_root_object());
    std::istringstream steps(path);
    std::string step;
    while (std::getline(steps, step, '.')) {
        gameswf::as_object* object = value.to_object();
        gameswf::as_value next;
        if (object == nullptr || !object->get_member(step, &next))
            return gameswf::as_value();
        value = next;
    }
    return value;
}

TEST_F(RealMenuLint, EveryMenuPathIsAFunctionAndOnlyTheRatchetsPathsAreStubs)
{
    const std::unique_ptr<kz::FlashMovie> movie = load("GameEntry");
    ASSERT_NE(movie, nullptr);
    const std::vector<std::string> ratchetList = listedWords(kRatchet);
    const std::set<std::string> ratchet(ratchetList.begin(), ratchetList.end());
    std::set<std::string> stubbed;
    for (const std::string& path : listedWords(kSource / "Source/UserInterface/menuPaths.txt")) {
        const gameswf::as_value value = valueAt(*movie, path);
        gameswf::as_object* function = value.to_object();
        ASSERT_TRUE(function != nullptr && function->is_function()) << path << " does not resolve to a function";
        gameswf::as_value marker;
        if (function->get_member("menuPathNotHandled", &marker) && marker.to_bool())
            stubbed.insert(path);
    }
    for (const std::string& path : stubbed)
        EXPECT_EQ(ratchet.count(path), 1u) << path << " has no handler: handle it in the menus (the ratchet only shrinks)";
    for (const std::string& path : ratchet)
        EXPECT_EQ(stubbed.count(path), 1u) << path << " is handled now: remove it from " << kRatchet.filename();
    EXPECT_LT(stubbed.size(), listedWords(kSource / "Source/UserInterface/menuPaths.txt").size());
}

// A stubbed path says it is not handled the first time the game calls it, as one whole log line,
// and stays quiet after that, however often it is called; each stub keeps its own count. Every
// path of the game's calls has its handler, so the main menu movie is stubbed here from a list of
// its own (golden/stubProbePaths.txt): two paths no movie handles and one it handles itself, which
// keeps its handler.
TEST_F(RealMenuLint, EachStubLogsItsPathOnceAsOneLine)
{
    fs::copy_file(ZV_STUB_PROBE_MOVIE, m_scratch.root() / "StubProbe.swf");
    const std::unique_ptr<kz::FlashMovie> movie = load("StubProbe");
    ASSERT_NE(movie, nullptr);
    const std::vector<std::string> listed =
        listedWords(kSource / "tests/Source/UserInterface/golden/stubProbePaths.txt");
    ASSERT_EQ(listed.size(), 3u);
    const std::vector<std::string> stubs(listed.begin(), listed.begin() + 2);
    const std::string handled = listed[2];
    gameswf::as_object* own = valueAt(*movie, handled).to_object();
    ASSERT_TRUE(own != nullptr && own->is_function()) << handled;
    gameswf::as_value marker;
    EXPECT_FALSE(own->get_member("menuPathNotHandled", &marker) && marker.to_bool()) << handled;
    std::vector<std::string> traces;
    movie->getRoot()->get_player()->set_trace_handler(
        [](const char* text, void* context) { static_cast<std::vector<std::string>*>(context)->push_back(text); }, &traces);
    std::string log;
    {
        zvtest::LogCapture capture;
        for (int round = 0; round < 3; ++round)
            for (const std::string& path : stubs)
                movie->callFunction(path.c_str(), gameswf::as_value(round));
        log = capture.finish();
    }
    movie->getRoot()->get_player()->set_trace_handler(nullptr, nullptr);
    for (const std::string& path : stubs) {
        const std::string line = "menu path not handled: " + path;
        EXPECT_EQ(zvtest::countInLog(log, line + "\n"), 1) << path << "\n" << log;
        EXPECT_EQ(std::count(traces.begin(), traces.end(), line), 1) << path;
    }
    EXPECT_EQ(traces.size(), stubs.size());
}

TEST_F(RealMenuLint, EveryGlobalTheMoviesCallIsTheirsOrARegisteredNative)
{
    for (const char* name : kHostedMovies) {
        const fs::path source = kSource / "data/menus" / name / "main.as";
        gameswf::compile_options options;
        options.library_folders.push_back((kSource / "data/menus/lib").string());
        gameswf::compiled_block block;
        gameswf::compile_error error;
        ASSERT_TRUE(gameswf::compiler::compile(readText(source), source.string(), block, error, options)) << error.text();
        const std::unique_ptr<kz::FlashMovie> movie = load(name);
        ASSERT_NE(movie, nullptr) << name;
        // Run the first frame, where the movies finish setting themselves up.
        movie->advance(1.0f / 60.0f);
        gameswf::root* root = movie->getRoot();
        for (const std::string& global : block.called_globals) {
            gameswf::as_value found;
            const bool defined = root->get_root_object()->get_member(global, &found) ||
                                 root->get_global()->get_member(global, &found);
            const bool native = gameswf::native_table::find(global) != nullptr ||
                                kProgramStringFunctions.count(global) != 0;
            EXPECT_TRUE(defined || native) << name << " calls " << global
                                           << ", which neither the movie defines nor the game registers";
        }
    }
}

// The fonts a movie registers and the movies and pictures it loads.
TEST(RealMenuFiles, EveryFileTheMoviesNameIsInTheData)
{
    const std::regex named(R"re((?:registerFont\s*\(\s*"[^"]*"\s*,\s*"([^"]+)")|(?:loadMovie\s*\(\s*"([^"]+)")|(?:<img src=\\?"([^"\\]+)))re");
    int checked = 0;
    for (const auto& entry : fs::recursive_directory_iterator(kSource / "data/menus")) {
        if (entry.path().extension() != ".as")
            continue;
        const std::string text = readText(entry.path());
        for (auto match = std::sregex_iterator(text.begin(), text.end(), named); match != std::sregex_iterator(); ++match) {
            std::string file;
            for (size_t group = 1; group < match->size() && file.empty(); ++group)
                file = (*match)[group].str();
            if (file.find("://") != std::string::npos)
                continue;
            const bool present = fs::exists(kSource / "data" / file) || fs::exists(kGenerated / file) ||
                                 fs::exists(kSource / "data" / (file + ".tex")) || fs::exists(kGenerated / (file + ".tex"));
            EXPECT_TRUE(present) << entry.path().lexically_relative(kSource).string() << " names " << file
                                 << ", which the data does not have";
            ++checked;
        }
    }
    EXPECT_GT(checked, 0);
}

// The ids of one language's files ("<string name=...>").
std::set<std::string> languageIds(const fs::path& folder)
{
    static const std::regex named(R"re(<string\s+name="([^"]+)")re");
    std::set<std::string> ids;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() != ".xml")
            continue;
        const std::string text = readText(entry.path());
        for (auto match = std::sregex_iterator(text.begin(), text.end(), named); match != std::sregex_iterator(); ++match)
            ids.insert((*match)[1].str());
    }
    return ids;
}

// Where each text id is named: "file:line".
using NamedIds = std::vector<std::pair<std::string, std::string>>;

void collectIds(const fs::path& file, const std::regex& pattern, NamedIds& found)
{
    std::ifstream in(file);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const size_t code = line.find_first_not_of(" \t");
        if (code != std::string::npos && line.compare(code, 2, "//") == 0)
            continue;
        if (line.find('"') == std::string::npos)
            continue;
        for (auto match = std::sregex_iterator(line.begin(), line.end(), pattern); match != std::sregex_iterator(); ++match)
            for (size_t group = 1; group < match->size(); ++group)
                if ((*match)[group].matched)
                    found.emplace_back((*match)[group].str(),
                                       file.lexically_relative(kSource).string() + ":" + std::to_string(number));
    }
}

// Words of the movies written like ids that are no texts: pad controls, game states, reset flags.
const std::set<std::string> kMovieWordsThatAreNoTexts = {
    "DIGITAL_DOWN",      "DIGITAL_LEFT",      "DIGITAL_RIGHT",   "DIGITAL_UP",
    "GAME_STATE_EDITOR", "GAME_STATE_GARAGE", "GAME_STATE_MENUS", "GAME_STATE_PLAY",
    "RESET_TRACK_FLAG_START_RECORDING"};

// Every id-like word ("WORD_WORD") of the movies is a text or one of the listed words; every id the
// game's calls hand to the localisation or to the menus' dialogs as a written-out word is a text.
// Each must be in every language's files, so that no screen shows a raw id or the fallback text.
TEST(RealMenuTexts, EveryTextIdTheMoviesAndTheGameNameIsInEveryLanguageFile)
{
    NamedIds named;
    const std::regex movieWord(R"re("([A-Z][A-Z0-9]*(?:_[A-Z0-9]+)+)")re");
    for (const auto& entry : fs::recursive_directory_iterator(kSource / "data/menus"))
        if (entry.path().extension() == ".as")
            collectIds(entry.path(), movieWord, named);
    named.erase(std::remove_if(named.begin(), named.end(),
                               [](const auto& id) { return kMovieWordsThatAreNoTexts.count(id.first) != 0; }),
                named.end());
    const size_t movieIds = named.size();
    // The game's ways from an id to a shown text, with the id written out as the first argument (or
    // the second after a localizer); the dialogs take a title id and a text id.
    const std::regex gameCall(
        R"re(\b(?:localize|localised|localizedText|tutorialText|loadingText|mpLocalizedText|shownText|getString|formatString|getExpandedString|formatLocalized|addTimedMessage|addMessage|showMessage)\s*\(\s*(?:[A-Za-z_][\w:>.-]*\s*,\s*)?"([A-Z][A-Z0-9]*(?:_[A-Z0-9]+)+)"(?:\s*,\s*"([A-Z][A-Z0-9]*(?:_[A-Z0-9]+)+)")?)re");
    for (const auto& entry : fs::recursive_directory_iterator(kSource / "Source"))
        if (entry.path().extension() == ".cpp" || entry.path().extension() == ".h")
            collectIds(entry.path(), gameCall, named);
    EXPECT_GT(movieIds, 100u);
    EXPECT_GT(named.size(), movieIds);

    int languages = 0;
    for (const auto& language : fs::directory_iterator(kSource / "data/localization")) {
        if (!language.is_directory())
            continue;
        ++languages;
        const std::set<std::string> ids = languageIds(language.path());
        EXPECT_TRUE(ids.count("TEXT_FALLBACK")) << language.path().filename().string() << " has no fallback text";
        for (const auto& [id, where] : named)
            EXPECT_TRUE(ids.count(id)) << where << " names the text " << id << ", which "
                                       << language.path().filename().string() << " does not have";
    }
    EXPECT_GT(languages, 0);
}

using RealMenuNotices = RealMenuLint;

std::string textAt(kz::FlashMovie& movie, const std::string& path)
{
    return valueAt(movie, path).to_string();
}

float numberAt(kz::FlashMovie& movie, const std::string& path)
{
    return valueAt(movie, path).to_number();
}

// Five toasts at once: three show in a column below the headings, none over another; the others
// wait and show once the first have gone. A text too long for its toast is shortened to fit.
TEST_F(RealMenuNotices, ToastsStandInACappedColumnAndLongTextsWrapOrAreShortened)
{
    std::unique_ptr<kz::FlashMovie> movie = load("GameEntry");
    ASSERT_NE(movie, nullptr);
    movie->advance(1.0f / 60);
    const std::string longText = "The connection to the online service was lost while the race was being set up, and "
                                 "the race could not start: try again from the multiplayer menu in a while";
    const std::string twoLines = "The invitation could not be sent";
    const std::pair<const char*, const char*> notes[] = {{"Online", longText.c_str()},
                                                         {"Invitation", twoLines.c_str()},
                                                         {"Rider gear unlocked", ""},
                                                         {"Player joined", ""},
                                                         {"Player left", ""}};
    for (const auto& [title, words] : notes)
        movie->callFunction("MenuManager.toast", gameswf::as_value(title), gameswf::as_value(words));
    const std::string toasts = "MenuManager.toasts.";
    EXPECT_EQ(numberAt(*movie, toasts + "shown.length"), 3.0f);
    EXPECT_EQ(numberAt(*movie, toasts + "waiting.length"), 2.0f);
    struct Box {
        float top;
        float bottom;
    };
    std::vector<Box> boxes;
    for (int i = 0; i < 3; ++i) {
        const std::string toast = toasts + "shown." + std::to_string(i) + ".";
        boxes.push_back({numberAt(*movie, toast + "_y"), numberAt(*movie, toast + "_y") + numberAt(*movie, toast + "h")});
        // Below the screens' headings and subtitles, above their hint lines.
        EXPECT_GE(boxes.back().top, 200.0f) << i;
        EXPECT_LE(boxes.back().bottom, 650.0f) << i;
    }
    for (size_t a = 0; a < boxes.size(); ++a)
        for (size_t b = a + 1; b < boxes.size(); ++b)
            EXPECT_TRUE(boxes[a].bottom <= boxes[b].top || boxes[b].bottom <= boxes[a].top) << a << " over " << b;
    // A toast without a text is one line tall; a text too long for a line wraps on a second and
    // shows whole, the toast grown to hold it; one too long for three lines is shortened.
    EXPECT_EQ(numberAt(*movie, toasts + "shown.2.h"), 56.0f);
    EXPECT_EQ(numberAt(*movie, toasts + "shown.1.h"), 120.0f);
    EXPECT_EQ(textAt(*movie, toasts + "shown.1.text.text"), twoLines);
    EXPECT_EQ(textAt(*movie, toasts + "shown.1.text.shortened"), "false");
    EXPECT_GT(numberAt(*movie, toasts + "shown.0.h"), 120.0f);
    EXPECT_LE(numberAt(*movie, toasts + "shown.0.h"), 196.0f);
    const std::string text = toasts + "shown.0.text.";
    EXPECT_EQ(textAt(*movie, text + "shown"), longText);
    EXPECT_EQ(textAt(*movie, text + "shortened"), "true");
    const std::string shortened = textAt(*movie, text + "text");
    EXPECT_LT(shortened.size(), longText.size());
    EXPECT_EQ(shortened.substr(shortened.size() - 3), "\xE2\x80\xA6") << shortened;
    EXPECT_EQ(longText.compare(0, shortened.size() - 3, shortened, 0, shortened.size() - 3), 0) << shortened;
    EXPECT_LE(numberAt(*movie, text + "textWidth"), 376.0f);
    EXPECT_GT(numberAt(*movie, text + "textWidth"), 200.0f);

    // Three seconds and the fade later the first three are gone and the two waiting ones show.
    for (int frame = 0; frame < 201; ++frame)
        movie->advance(1.0f / 60);
    EXPECT_EQ(numberAt(*movie, toasts + "shown.length"), 2.0f);
    EXPECT_EQ(numberAt(*movie, toasts + "waiting.length"), 0.0f);
    EXPECT_EQ(textAt(*movie, toasts + "shown.0.title.shown"), "Player joined");
    EXPECT_EQ(textAt(*movie, toasts + "shown.1.title.shown"), "Player left");
}

// The game's messages come one at a time: the second waits, hidden, until the first is answered.
TEST_F(RealMenuNotices, DialogsShowOneAtATime)
{
    std::unique_ptr<kz::FlashMovie> movie = load("GameEntry");
    ASSERT_NE(movie, nullptr);
    movie->advance(1.0f / 60);
    movie->callFunction("MenuManager.AddMessageA", gameswf::as_value("First"), gameswf::as_value("One"));
    movie->callFunction("MenuManager.AddMessageA", gameswf::as_value("Second"), gameswf::as_value("Two"));
    EXPECT_EQ(textAt(*movie, "MenuManager.shownDialog.title.shown"), "First");
    EXPECT_EQ(textAt(*movie, "MenuManager.shownDialog._visible"), "true");
    EXPECT_EQ(numberAt(*movie, "MenuManager.waitingDialogs.length"), 1.0f);
    EXPECT_EQ(textAt(*movie, "MenuManager.waitingDialogs.0.title.shown"), "Second");
    EXPECT_EQ(textAt(*movie, "MenuManager.waitingDialogs.0._visible"), "false");
    movie->callFunction("MenuManager.shownDialog.row.buttons.0.onChoose");
    EXPECT_EQ(textAt(*movie, "MenuManager.shownDialog.title.shown"), "Second");
    EXPECT_EQ(textAt(*movie, "MenuManager.shownDialog._visible"), "true");
    EXPECT_EQ(numberAt(*movie, "MenuManager.waitingDialogs.length"), 0.0f);
    movie->callFunction("MenuManager.shownDialog.row.buttons.0.onChoose");
    EXPECT_EQ(valueAt(*movie, "MenuManager.shownDialog").to_object(), nullptr);
    EXPECT_EQ(textAt(*movie, "MenuManager.dialogOpen"), "false");
}

// The crash burst stands where the game puts it, but never over the crash line below it.
TEST_F(RealMenuNotices, TheCrashBurstKeepsOffTheCrashLine)
{
    std::unique_ptr<kz::FlashMovie> movie = load("GameEntry");
    ASSERT_NE(movie, nullptr);
    movie->advance(1.0f / 60);
    movie->callFunction("MenuManager.show", gameswf::as_value("RaceDisplay"));
    ASSERT_EQ(textAt(*movie, "MenuManager.currentMenuName"), "RaceDisplay");
    const struct {
        float y;
        float shown;
    } cases[] = {{150, 150}, {452, 275}, {700, 275}, {20, 110}};
    for (const auto& c : cases) {
        gameswf::as_object* sprite = newMenuObject();
        ASSERT_NE(sprite, nullptr);
        sprite->set_member("type", gameswf::as_value(1));
        sprite->set_member("x", gameswf::as_value(640));
        sprite->set_member("y", gameswf::as_value(c.y));
        movie->callFunction("MenuManager.execute.showInGameBailoutSprite", gameswf::as_value(sprite));
        EXPECT_EQ(numberAt(*movie, "MenuManager.screens.RaceDisplay.bailout._y"), c.shown) << c.y;
    }
}

} // namespace realmenulint
