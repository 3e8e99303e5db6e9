// The menu screens with the longest texts they can be given: every text of every language file
// lengthened by two fifths in wide letters (what a translation may add to the longest text a
// language has for it), and the game's own texts (a ticker line, a toast, a dialog) as long as
// the game sends them. The real menus ("GameEntry.swf") are played headless at 1280 x 720 by
// keys from the title through every entry of the main menu and each of its pages; on each screen
// every shown text's laid-out lines must stay inside its own box, inside what it is drawn on (its
// panel, button, list or the backdrop) and on the screen. Each screen's picture is kept as
// "long-texts/NN_<name>.png" in the test output folder, with "screens.txt" listing them and what
// the check found. The same check runs in windows of other shapes and sizes (4:3, 16:10, 800 x 600,
// a tall one, a wide one), where the menus' 16:9 frame must also stand whole and centred between
// bars.
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/tGameBase.h"
#include "kz/localization/kzLocalizatorImpl.h"
#include "kz/system/kzServiceRegistry.h"

#include "tests/Source/UserInterface/TextBoxes.h"
#include "tests/Source/UserInterface/WindowMenuSession.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <regex>
#include <set>

namespace longtexts {

using namespace menuscreenswindow;

// What a translation may add to a text: two fifths of its length, at least two letters.
std::string lengthened(const std::string& text)
{
    if (text.empty())
        return text;
    size_t letters = 0;
    for (unsigned char c : text)
        letters += (c & 0xC0) != 0x80 ? 1 : 0;
    return text + " " + std::string(std::max<size_t>(2, (letters * 2 + 4) / 5), 'W');
}

std::string unescaped(std::string text)
{
    const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    for (const auto& [entity, plain] : entities)
        for (size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1))
            text.replace(at, std::strlen(entity), plain);
    return text;
}

// Every id of every language file with the longest text a language gives it.
std::map<std::string, std::string> longestTexts()
{
    std::map<std::string, std::string> texts;
    const std::regex entry(R"re(<string name="([^"]+)">\s*<value>([^<]*)</value>)re");
    for (const fs::directory_entry& language : fs::directory_iterator(fs::path(ZV_SOURCE_DIR) / "data/localization")) {
        if (!language.is_directory())
            continue;
        for (const fs::directory_entry& file : fs::directory_iterator(language.path())) {
            std::ifstream in(file.path(), std::ios::binary);
            const std::string xml((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            for (std::sregex_iterator it(xml.begin(), xml.end(), entry), end; it != end; ++it) {
                const std::string text = unescaped((*it)[2]);
                std::string& kept = texts[(*it)[1]];
                if (text.size() > kept.size())
                    kept = text;
            }
        }
    }
    return texts;
}

class Screens {
public:
    Screens(MenuSession& session, const std::string& folder, uint32_t width = kWidth, uint32_t height = kHeight)
        : m_session(session), m_folder(folder), m_width(width), m_height(height)
    {
        fs::create_directories(screensOutputFolder() / folder);
    }
    ~Screens()
    {
        std::ofstream list(screensOutputFolder() / m_folder / "screens.txt");
        for (const std::string& line : m_lines)
            list << line << "\n";
    }
    // The settled screen's picture kept, and its texts checked where they stand.
    zvtest::RgbPicture look(const char* name)
    {
        char file[96];
        std::snprintf(file, sizeof(file), "%02u_%s.png", ++m_count, name);
        zvtest::RgbPicture picture = m_session.keep(m_folder + "/" + file);
        gameswf::sprite_instance* root = m_session.game().getMenuMovie()->getRoot()->get_root_clip();
        const textboxes::Walk walk = textboxes::walk(*root, float(m_width), float(m_height));
        m_lines.push_back(std::string(file) + "  screen " + m_session.member("MenuManager.currentMenuName") + ", " +
                          std::to_string(walk.fieldsChecked) + " texts, " + std::to_string(walk.findings.size()) +
                          " outside their boxes, " + std::to_string(walk.rawIds.size()) + " text ids");
        m_lines.push_back(textboxes::describe(walk.findings) + textboxes::describe(walk.rawIds));
        EXPECT_GT(walk.fieldsChecked, 0u) << file;
        EXPECT_TRUE(walk.findings.empty()) << file << ":\n" << textboxes::describe(walk.findings);
        EXPECT_TRUE(walk.rawIds.empty()) << file << ":\n" << textboxes::describe(walk.rawIds);
        return picture;
    }

private:
    MenuSession& m_session;
    std::string m_folder;
    uint32_t m_width, m_height;
    uint32_t m_count = 0;
    std::vector<std::string> m_lines;
};

void back(MenuSession& session, const char* to)
{
    session.press(kKeyEscape);
    ASSERT_TRUE(session.waitForScreen(to));
}

TEST(LongTexts, EveryMenuScreenKeepsItsLongestTextsInsideTheirBoxes)
{
    WindowMenuGame run("longtexts", true);
    kz::FlashMovie* movie = run.start();
    ASSERT_NE(movie, nullptr);
    MenuSession& session = run.session();
    session.holdFrames(true);
    // The game's language service is the engine's table of texts.
    auto* language = dynamic_cast<kz::localization::LocalizatorImpl*>(kz::getService<kz::localization::Localizator>());
    ASSERT_NE(language, nullptr);
    const std::map<std::string, std::string> texts = longestTexts();
    ASSERT_GT(texts.size(), 1000u);
    for (const auto& [id, text] : texts)
        language->addString(kz::String(id.c_str()), new kz::String(lengthened(text).c_str()));
    const std::string player = "MENU_MAIN_CAREER";
    ASSERT_EQ(std::string(language->getString(player.c_str()).getData()), lengthened(texts.at(player)));

    Screens screens(session, "long-texts");
    session.press(kKeyEnter);
    ASSERT_TRUE(session.waitForScreen("Main"));
    FlashCallBacks::sendTicker(lengthened("Rook leads the weekly board with 41 medals and 12 platinum medals").c_str());
    session.frames(10);
    screens.look("main");

    ASSERT_TRUE(session.choose("Career"));
    ASSERT_TRUE(session.waitForScreen("TrackList"));
    screens.look("career");
    back(session, "Main");

    ASSERT_TRUE(session.choose("Multiplayer"));
    ASSERT_TRUE(session.waitForScreen("Multiplayer"));
    screens.look("multiplayer");
    const std::pair<const char*, const char*> multiplayer[] = {
        {"SplitScreen", "MPSplitScreen"}, {"LAN", "MPLan"}, {"Friends", "MPFriends"}, {"Online", "MPOnline"}};
    for (const auto& [item, screen] : multiplayer) {
        ASSERT_TRUE(session.choose(item)) << item;
        ASSERT_TRUE(session.waitForScreen(screen));
        session.frames(5);
        screens.look(screen);
        back(session, "Multiplayer");
    }
    back(session, "Main");

    ASSERT_TRUE(session.choose("Leaderboards"));
    ASSERT_TRUE(session.waitForScreen("Leaderboards"));
    session.frames(10);
    screens.look("leaderboards");
    back(session, "Main");
    ASSERT_TRUE(session.choose("Track hub"));
    ASSERT_TRUE(session.waitForScreen("Track hub"));
    session.frames(10);
    screens.look("track_hub");
    back(session, "Main");

    // Options: each of its four pages, turned on the page row.
    ASSERT_TRUE(session.choose("Options"));
    ASSERT_TRUE(session.waitForScreen("Options"));
    for (const char* page : {"options_gameplay", "options_video", "options_audio", "options_controls"}) {
        screens.look(page);
        session.press(kKeyRight);
    }
    back(session, "Main");

    // The garage's rider, its first slot's items and the bikes.
    ASSERT_TRUE(session.choose("Garage"));
    ASSERT_TRUE(session.waitFor("MenuManager.screens.Garage.level", "rider"));
    screens.look("garage_rider");
    session.press(kKeyEnter);
    ASSERT_EQ(session.member("MenuManager.screens.Garage.level"), "items");
    screens.look("garage_items");
    session.press(kKeyEscape);
    const std::string list = "MenuManager.screens.Garage.list";
    for (uint32_t i = 0;
         i < 32 && session.member(list + ".items." + session.member(list + ".focus") + ".bikes") != "true"; ++i)
        session.press(kKeyDown);
    session.press(kKeyEnter);
    ASSERT_EQ(session.member("MenuManager.screens.Garage.level"), "bikes");
    screens.look("garage_bikes");
    session.press(kKeyEscape);
    back(session, "Main");

    // The game's notices with their longest texts: toasts in their column and a dialog over them.
    FlashCallBacks::storageDeviceSelectionCancelled();
    FlashCallBacks::setOnlineStatus(false);
    FlashCallBacks::localMPControllerStatusChanged(0x1, 0, true, true);
    session.frames(3);
    screens.look("main_toasts");
    FlashCallBacks::showCriticalDialogMessage(
        lengthened("Score repair").c_str(),
        lengthened("Your scores are being repaired. Do not switch the game off.").c_str());
    session.frames(3);
    EXPECT_EQ(session.member("MenuManager.dialogOpen"), "true");
    screens.look("main_dialog");
    FlashCallBacks::hideCriticalDialogMessage();
    session.frames(3);

    // The check finds what a person would see wrong: a label wider than the panel it is drawn on,
    // a text set past the ellipsis's shortening so that it runs out of its own field, and a label
    // placed off the screen. The values let go of the clips before the game ends.
    {
        gameswf::as_value root(session.game().getMenuMovie()->getRoot()->get_root_clip());
        const gameswf::as_value panel =
            movie->callFunction("ui.panel", {root, gameswf::as_value("plantedPanel"), gameswf::as_value(9990),
                                             gameswf::as_value(100), gameswf::as_value(300), gameswf::as_value(200),
                                             gameswf::as_value(60), gameswf::as_value(100)});
        ASSERT_NE(panel.to_object(), nullptr);
        const auto label = [&](const gameswf::as_value& on, const char* name, int depth, float x, float width) {
            return movie->callFunction(
                "ui.label", {on, gameswf::as_value(name), gameswf::as_value(depth), gameswf::as_value(x),
                             gameswf::as_value(10), gameswf::as_value(width), gameswf::as_value(28),
                             gameswf::as_value("$ui"), gameswf::as_value(0xFFFFFF), gameswf::as_value("left")});
        };
        const gameswf::as_value wide = label(panel, "wide", 2, 10, 600);
        const gameswf::as_value raw = label(panel, "raw", 3, 10, 120);
        const gameswf::as_value away = label(root, "plantedAway", 9991, 1250, 300);
        const gameswf::as_value id = label(root, "plantedId", 9992, 100, 400);
        ASSERT_TRUE(wide.to_object() != nullptr && raw.to_object() != nullptr && away.to_object() != nullptr &&
                    id.to_object() != nullptr);
        wide.to_object()->set_member("text", gameswf::as_value("Leaderboards of the week"));
        raw.to_object()->set_member("text", gameswf::as_value("Leaderboards of the week"));
        away.to_object()->set_member("text", gameswf::as_value("Off the screen"));
        id.to_object()->set_member("text", gameswf::as_value("GMV_OFFLINE"));
        session.frames(2);
        const textboxes::Walk planted = textboxes::walk(*session.game().getMenuMovie()->getRoot()->get_root_clip());
        std::set<std::string> found;
        for (const textboxes::Finding& finding : planted.findings)
            found.insert(finding.path);
        EXPECT_EQ(found, (std::set<std::string>{"_level0.plantedPanel.wide", "_level0.plantedPanel.raw",
                                                "_level0.plantedAway"}))
            << textboxes::describe(planted.findings);
        ASSERT_EQ(planted.rawIds.size(), 1u) << textboxes::describe(planted.rawIds);
        EXPECT_EQ(planted.rawIds[0].path, "_level0.plantedId");
    }
    run.stop("long texts");
}

// What reads as a text id on a screen, and what is a person's text.
TEST(TextBoxes, AShownTextIdIsFoundAndAPersonsTextIsNot)
{
    const std::pair<const char*, const char*> cases[] = {
        {"GMV_OFFLINE", "GMV_OFFLINE"},
        {"MP_SESSION_NOTIFICATION / MP_MATCHMAKING_PARTY_HOST_CANCELLED_RACE", "MP_SESSION_NOTIFICATION"},
        {"unknown string[OBJECT_CRATE]", "unknown string"},
        {"unknown_string[MENU_X]", "unknown_string"},
        {"Riding: MENU_MAIN_CAREER", "MENU_MAIN_CAREER"},
        {"Player left: root", ""},
        {"Online: You are online", ""},
        {"Lean left  [Left]", ""},
        {"A 4X4 run in 0:14.637 (+1.2)", ""},
        {"rider_2 joined", ""},
        {"_private", ""},
        {"ABC__", ""},
    };
    for (const auto& [text, id] : cases)
        EXPECT_EQ(textboxes::rawId(text), id) << text;
}

// The 1280 x 720 frame whole in the window, centred, at one scale: the bars beside it (where the
// window's shape differs) hold nothing of the backdrop, which fills the frame to its edges.
void expectFrameFitted(const zvtest::RgbPicture& picture, const char* which)
{
    if (picture.rgb.empty())
        return;
    const float scale = std::min(picture.width / 1280.0f, picture.height / 720.0f);
    const uint32_t left = uint32_t(std::lround((picture.width - 1280.0f * scale) / 2.0f));
    const uint32_t top = uint32_t(std::lround((picture.height - 720.0f * scale) / 2.0f));
    const uint32_t right = picture.width - left;
    const uint32_t bottom = picture.height - top;
    // The backdrop is a dark blue: its blue outweighs its red.
    const auto backdrop = [&](uint32_t x, uint32_t y) {
        const uint8_t* p = picture.at(x, y);
        return p[2] > 20 && p[2] > p[0] + 8;
    };
    const auto black = [&](uint32_t x, uint32_t y) {
        const uint8_t* p = picture.at(x, y);
        return p[0] < 8 && p[1] < 8 && p[2] < 8;
    };
    // Just inside the frame's left and right edges at its middle, and its bottom corners: the
    // backdrop's.
    const std::pair<uint32_t, uint32_t> inside[] = {{left + 3, (top + bottom) / 2},
                                                    {right - 4, (top + bottom) / 2},
                                                    {left + 3, bottom - 4},
                                                    {right - 4, bottom - 4}};
    for (const auto& [x, y] : inside)
        EXPECT_TRUE(backdrop(x, y)) << which << ": " << picture.describe(x, y);
    // Beside the frame, bars.
    if (top > 4)
        for (uint32_t x = 0; x < picture.width; x += picture.width / 8) {
            EXPECT_TRUE(black(x, top / 2)) << which << ": " << picture.describe(x, top / 2);
            EXPECT_TRUE(black(x, bottom + top / 2)) << which << ": " << picture.describe(x, bottom + top / 2);
        }
    if (left > 4)
        for (uint32_t y = 0; y < picture.height; y += picture.height / 8) {
            EXPECT_TRUE(black(left / 2, y)) << which << ": " << picture.describe(left / 2, y);
            EXPECT_TRUE(black(right + left / 2, y)) << which << ": " << picture.describe(right + left / 2, y);
        }
}

// Windows of other shapes and sizes than 16:9: the menus keep their 16:9 frame whole and centred
// (bars beside it, nothing stretched) and every text inside its box and the window. Each shape's
// pictures go to "window-shapes/<width>x<height>/".
TEST(WindowShapes, TheMenusKeepTheirFrameAndTheirTextsInsideTheirBoxesInAnyWindow)
{
    const std::pair<uint32_t, uint32_t> shapes[] = {{1024, 768}, {1280, 800}, {800, 600}, {720, 1280}, {1000, 400}};
    for (const auto& [width, height] : shapes) {
        const std::string shape = std::to_string(width) + "x" + std::to_string(height);
        SCOPED_TRACE(shape);
        WindowMenuGame run(("shape" + shape).c_str(), true, width, height);
        ASSERT_NE(run.start(), nullptr);
        MenuSession& session = run.session();
        session.holdFrames(true);
        {
            Screens screens(session, "window-shapes/" + shape, width, height);
            expectFrameFitted(screens.look("title"), "title");
            session.press(kKeyEnter);
            ASSERT_TRUE(session.waitForScreen("Main"));
            session.frames(10);
            expectFrameFitted(screens.look("main"), "main");
            ASSERT_TRUE(session.choose("Options"));
            ASSERT_TRUE(session.waitForScreen("Options"));
            expectFrameFitted(screens.look("options"), "options");
            back(session, "Main");
            ASSERT_TRUE(session.choose("Track hub"));
            ASSERT_TRUE(session.waitForScreen("Track hub"));
            session.frames(10);
            expectFrameFitted(screens.look("track_hub"), "track hub");
            back(session, "Main");
            ASSERT_TRUE(session.choose("Garage"));
            ASSERT_TRUE(session.waitFor("MenuManager.screens.Garage.level", "rider"));
            screens.look("garage");
            session.press(kKeyEscape);
            ASSERT_TRUE(session.waitForScreen("Main"));
        }
        run.stop(shape.c_str());
    }
}

} // namespace longtexts
