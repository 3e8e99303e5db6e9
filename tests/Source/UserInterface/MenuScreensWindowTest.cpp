// Options and Garage through the real menus (the build's "GameEntry.swf") in a 1280 x 720 window
// on a private X server, drawn by the OpenGL device while the frame dumper writes the shown frames.
// The test plays the user as the menu robot does: keys through GameBase::sendKey, each held for
// one frame, the screens waited for by "MenuManager.currentMenuName". Each case runs the program,
// stops it and starts it again on the same documents folder, so that what the menus changed is
// read back from the committed profile. The pictures go to the test output folder (options.png,
// options_controls.png, options_controls_pad.png, garage_rider.png, garage_bike.png) and the menus' pixels are checked at
// the places of their rows.
#include "Source/UserInterface/tMenuFunctionTables.h"
#include "Source/UserInterface/tMenuValues.h"
#include "Source/metagame/tMedalManager.h"
#include "Source/metagame/tMoneyHandler.h"
#include "Source/metagame/tOptionsHandler.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "Source/metagame/tUserGearHandler.h"
#include "Source/tGameBase.h"
#include "Source/tMenuRobot.h"
#include "Source/tProgram.h"
#include "kz/base/kzLogSink.h"
#include "kz/gameswf/kzFontMapping.h"
#include "kz/graphics/dx11/kzFrameDumper.h"
#include "kz/gameswf/kzFlashMovie.h"
#include "kz/swf/as_object.h"
#include "kz/swf/display/sprite_instance.h"
#include "kz/swf/root.h"

#include "tests/Source/UserInterface/WindowMenuSession.h"
#include "tests/support/PlayedRace.h"
#include "tests/support/PngPixels.h"
#include "tests/support/WindowedGame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace menuscreenswindow {

std::string readFileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

fs::path graphicsFile(const zvtest::WindowedGame& window)
{
    return window.root() / "Halvorn" / "Zorvan Quellion Brimmel Edition" / "Config" / "conf_graphic.xml";
}

// The options list: rows of 52 pixels from (80, 120), 1120 wide; the focused row lit with the
// accent bar at its left.
void expectOptionsRowLit(const zvtest::RgbPicture& picture, uint32_t row, const char* what)
{
    if (picture.rgb.empty())
        return;
    const uint32_t y = 120 + row * 52 + 26;
    EXPECT_TRUE(picture.near(84, y, kAccent, 24)) << what << ": " << picture.describe(84, y);
    EXPECT_TRUE(picture.near(600, y, kFocus, 16)) << what << ": " << picture.describe(600, y);
    // The row's name and value in white on it.
    EXPECT_GT(picture.countNear(100, y - 16, 500, y + 16, kText, 40), 40) << what << ": no name";
    EXPECT_GT(picture.countNear(860, y - 16, 1180, y + 16, kDim, 40), 20) << what << ": no value";
}

TEST(X11MenuScreens, OptionsChangeTheMusicVolumeAndOnlyAWindowModeChangeWritesTheGraphicsFile)
{
    zvtest::WindowedGame window("x11options", kWidth, kHeight);
    std::string error;
    ASSERT_TRUE(window.start(kEvery, error)) << error;
    const fs::path config = graphicsFile(window);
    const std::string handWritten = readFileText(config);
    ScreensLog::get().lines.clear();
    const std::string musicValue = "MenuManager.screens.Options.list.items.3.detail";
    {
        kz::clearFontMappings();
        MenuSession session(window, "run1");
        ASSERT_TRUE(session.start());
        ASSERT_TRUE(session.waitForScreen("Title"));
        session.press(kKeyEnter);
        ASSERT_TRUE(session.waitForScreen("Main"));
        ASSERT_TRUE(session.choose("Options"));
        ASSERT_TRUE(session.waitForScreen("Options"));
        // The page row turns to Audio; the music row is the third below it.
        session.press(kKeyRight, 2);
        session.press(kKeyDown, 3);
        EXPECT_EQ(session.member("MenuManager.screens.Options.list.items.3.row.key"), "music");
        // From the default full volume down four steps of 5.
        EXPECT_EQ(session.member(musicValue), "100 %");
        session.press(kKeyLeft, 4);
        EXPECT_EQ(session.member(musicValue), "80 %");
        const zvtest::RgbPicture audio = session.keep("options.png");
        expectOptionsRowLit(audio, 3, "options.png");
        // Up to the page row, on to Controls.
        session.press(kKeyUp, 3);
        session.press(kKeyRight);
        EXPECT_EQ(session.member("MenuManager.screens.Options.page"), "3");
        const zvtest::RgbPicture controls = session.keep("options_controls.png");
        expectOptionsRowLit(controls, 0, "options_controls.png");
        // Played from the keyboard, the page opens on the keyboard's set: each riding action by its
        // name, with the keyboard's key for it.
        const std::string rows = "MenuManager.screens.Options.list.items.";
        EXPECT_EQ(session.member(rows + "2.detail"), "< Keyboard 1 >");
        const struct {
            int row;
            const char* action;
            const char* key;
            const char* button;
        } bindings[] = {{4, "Lean left", "Left arrow", "Stick left"},
                        {5, "Lean right", "Right arrow", "Stick right"},
                        {6, "Throttle", "Up arrow", "A"},
                        {7, "Brake", "Down arrow", "X"},
                        {8, "Bail out", "Space", "Y"},
                        {11, "Pause", "Esc", "Start"}};
        for (const auto& binding : bindings) {
            EXPECT_EQ(session.member(rows + std::to_string(binding.row) + ".text"), binding.action);
            EXPECT_EQ(session.member(rows + std::to_string(binding.row) + ".detail"), binding.key) << binding.action;
        }
        // The first pad's set names the pad's buttons.
        session.press(kKeyDown, 2);
        session.press(kKeyRight, 2);
        EXPECT_EQ(session.member(rows + "2.detail"), "< Pad 1 >");
        for (const auto& binding : bindings)
            EXPECT_EQ(session.member(rows + std::to_string(binding.row) + ".detail"), binding.button) << binding.action;
        session.keep("options_controls_pad.png");
        session.press(kKeyEscape);
        ASSERT_TRUE(session.waitForScreen("Main"));
        session.frames(2);
        EXPECT_EQ(readFileText(config), handWritten) << "the graphics file was written without a window-mode change";
        session.stop();
    }
    EXPECT_EQ(readFileText(config), handWritten);

    // Started again: the volume came back from the committed profile. The window mode is switched
    // to full screen, which writes the file once; leaving Options again unchanged writes nothing.
    {
        kz::clearFontMappings();
        MenuSession session(window, "run2");
        ASSERT_TRUE(session.start());
        ASSERT_TRUE(session.waitForScreen("Title"));
        session.press(kKeyEnter);
        ASSERT_TRUE(session.waitForScreen("Main"));
        ASSERT_TRUE(session.choose("Options"));
        ASSERT_TRUE(session.waitForScreen("Options"));
        session.press(kKeyRight, 2);
        EXPECT_EQ(session.member(musicValue), "80 %");
        // Video: the window-mode switch is the first row below the page row.
        session.press(kKeyLeft);
        session.press(kKeyDown);
        EXPECT_EQ(session.member("MenuManager.screens.Options.list.items.1.row.key"), "windowMode");
        session.press(kKeyRight);
        session.press(kKeyEscape);
        ASSERT_TRUE(session.waitForScreen("Main"));
        const std::string written = readFileText(config);
        EXPECT_NE(written, handWritten);
        EXPECT_NE(written.find("fullscreen=\"1\""), std::string::npos) << written;
        const fs::file_time_type writtenAt = fs::last_write_time(config);
        session.frames(30);
        ASSERT_TRUE(session.choose("Options"));
        ASSERT_TRUE(session.waitForScreen("Options"));
        session.press(kKeyEscape);
        ASSERT_TRUE(session.waitForScreen("Main"));
        EXPECT_EQ(fs::last_write_time(config), writtenAt) << "written again without a change";
        EXPECT_EQ(readFileText(config), written);
        session.stop();
    }
}

// The garage list: rows of 52 pixels from (56, 146) on the side panel, 528 wide.
void expectGarageRowLit(const zvtest::RgbPicture& picture, uint32_t row, const char* what)
{
    if (picture.rgb.empty())
        return;
    const uint32_t y = 146 + row * 52 + 26;
    EXPECT_TRUE(picture.near(60, y, kAccent, 24)) << what << ": " << picture.describe(60, y);
    // Below the row's texts, the lit face.
    EXPECT_TRUE(picture.near(300, y + 22, kFocus, 16)) << what << ": " << picture.describe(300, y + 22);
    EXPECT_GT(picture.countNear(76, y - 16, 300, y + 16, kText, 40), 40) << what << ": no name";
}

// The garage scene is drawn to the right of the panel: not the menus' flat backdrop.
void expectGarageSceneDrawn(const zvtest::RgbPicture& picture, const char* what)
{
    if (picture.rgb.empty())
        return;
    // The menus' backdrop is blue throughout; the garage's floor is not.
    size_t notBackdrop = 0;
    for (uint32_t y = 40; y < 700; y += 2)
        for (uint32_t x = 640; x < 1260; x += 2)
            notBackdrop += picture.at(x, y)[1] > picture.at(x, y)[2] ? 1 : 0;
    EXPECT_GT(notBackdrop, size_t(10000)) << what << ": the scene is not drawn";
}

TEST(X11MenuScreens, AGarageItemBoughtAndEquippedIsOwnedAndWornAfterARestart)
{
    zvtest::WindowedGame window("x11garage", kWidth, kHeight);
    std::string error;
    ASSERT_TRUE(window.start(kEvery, error)) << error;
    ScreensLog& log = ScreensLog::get();
    log.lines.clear();
    const std::string list = "MenuManager.screens.Garage.list";
    // The base pack's second helmet: 250, from 3 medal points.
    constexpr uint16_t kHelmet = 2;
    {
        kz::clearFontMappings();
        MenuSession session(window, "run1");
        ASSERT_TRUE(session.start());
        ASSERT_TRUE(session.waitForScreen("Title"));
        session.press(kKeyEnter);
        ASSERT_TRUE(session.waitForScreen("Main"));
        // A player with money and points enough for the helmet.
        MoneyHandler* money = PlayerProfileData::gameMoney();
        MedalManager* medals = PlayerProfileData::gameMedals();
        UserGearHandler* gear = PlayerProfileData::gameGear();
        ASSERT_TRUE(money != nullptr && medals != nullptr && gear != nullptr);
        money->earnMoney(1000, MoneyHandler::SourceGrind, 0);
        money->save();
        medals->m_medalPoints = 5;
        ASSERT_FALSE(gear->isGearOwned(kHelmet));
        ASSERT_TRUE(session.choose("Garage"));
        ASSERT_TRUE(session.waitForScreen("Garage"));
        // The menus take keys once the garage scene is ready.
        ASSERT_TRUE(session.waitFor("MenuManager.screens.Garage.level", "rider"));
        EXPECT_EQ(session.member(list + ".items.0.slot.id"), "0");
        session.press(kKeyEnter);
        ASSERT_EQ(session.member("MenuManager.screens.Garage.level"), "items");
        EXPECT_EQ(session.member(list + ".items.1.entry.id"), "2");
        EXPECT_EQ(session.member(list + ".items.1.entry.status"), "2");
        // New to the player, at its price.
        EXPECT_EQ(session.member(list + ".items.1.detail"), "NEW  $250");
        EXPECT_EQ(session.member(list + ".items.1.text"), "Racing helmet");
        session.press(kKeyDown);
        session.press(kKeyEnter);
        EXPECT_EQ(money->m_money, 750);
        EXPECT_TRUE(gear->isGearOwned(kHelmet));
        EXPECT_EQ(gear->getActiveRiderGearForSlot(0), kHelmet);
        EXPECT_EQ(session.member(list + ".items.1.entry.status"), "3");
        EXPECT_EQ(session.member("MenuManager.screens.Garage.money.text"), "$750");
        const zvtest::RgbPicture rider = session.keep("garage_rider.png");
        expectGarageRowLit(rider, 1, "garage_rider.png");
        expectGarageSceneDrawn(rider, "garage_rider.png");
        // Back to the rider's slots, down to the bikes.
        session.press(kKeyEscape);
        ASSERT_EQ(session.member("MenuManager.screens.Garage.level"), "rider");
        for (uint32_t i = 0; i < 32 && session.member(list + ".items." + session.member(list + ".focus") + ".bikes") != "true"; ++i)
            session.press(kKeyDown);
        session.press(kKeyEnter);
        ASSERT_EQ(session.member("MenuManager.screens.Garage.level"), "bikes");
        EXPECT_NE(session.member(list + ".items.0.text"), "<none>");
        const zvtest::RgbPicture bike = session.keep("garage_bike.png");
        expectGarageRowLit(bike, 0, "garage_bike.png");
        expectGarageSceneDrawn(bike, "garage_bike.png");
        session.press(kKeyEscape);
        session.press(kKeyEscape);
        ASSERT_TRUE(session.waitForScreen("Main"));
        session.frames(30);
        session.stop();
    }

    // Started again: the helmet is owned and worn, in the profile, in the list and on the rider.
    {
        kz::clearFontMappings();
        MenuSession session(window, "run2");
        ASSERT_TRUE(session.start());
        ASSERT_TRUE(session.waitForScreen("Title"));
        session.press(kKeyEnter);
        ASSERT_TRUE(session.waitForScreen("Main"));
        const UserGearHandler* gear = PlayerProfileData::gameGear();
        ASSERT_NE(gear, nullptr);
        EXPECT_TRUE(gear->isGearOwned(kHelmet));
        EXPECT_EQ(PlayerProfileData::gameMoney()->m_money, 750);
        // The garage scene dresses the rider while it loads, before the menus show its screen.
        const size_t from = log.size();
        ASSERT_TRUE(session.choose("Garage"));
        ASSERT_TRUE(session.waitFor("MenuManager.screens.Garage.level", "rider"));
        // The scene put the profile's helmet on the rider, not the default one.
        EXPECT_EQ(log.count("Setting Rider Gear 2 to slot 0 ", from), 1u);
        EXPECT_EQ(log.count("Setting Rider Gear 1 to slot 0 ", from), 0u);
        session.press(kKeyEnter);
        EXPECT_EQ(session.member(list + ".focus"), "1");
        EXPECT_EQ(session.member(list + ".items.1.entry.active"), "true");
        EXPECT_EQ(session.member(list + ".items.1.detail"), "Equipped");
        session.press(kKeyEscape);
        session.press(kKeyEscape);
        ASSERT_TRUE(session.waitForScreen("Main"));
        session.stop();
    }
}

}  // namespace menuscreenswindow
