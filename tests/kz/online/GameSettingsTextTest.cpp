// The text form of a session's game settings and what setting them refuses.

#include "kz/online/kzSessionSettings.h"

#include "tests/kz/system/SettingsFill.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using kz::String;
using kz::online::GameSettings;

// Checks how a GameSettings turns into text through settings_test::textOf, and what happens when a
// setter is given a name it does not accept. One test fills an object by key name and compares the
// order of the parts; the other runs refused calls from a table, each on a fresh object, and
// expects one exact message and the untouched default text.
TEST(GameSettingsText, NumTracksTheTracksSelectedTrackThenTheEmptyOptions)
{
    GameSettings empty;
    EXPECT_EQ(settings_test::textOf(empty), "NumTracks: 0; SelectedTrack: 0; Options: { }; ");
    GameSettings game;
    game.setValue(String("NumTracks"), String("2"));
    game.setValue(String("SelectedTrack"), String("1"));
    // A single track is added although NumTracks was set to 2, so the leading "NumTracks: 2" is
    // the value that was set and not the length of m_tracks.
    game.createMultiSubsection(String("Track"));
    game.m_tracks.at(0).m_id.set(7);
    const std::string text = settings_test::textOf(game);
    EXPECT_EQ(text.rfind("NumTracks: 2; ", 0), 0u) << text;
    const size_t track = text.find("Id: 7; ");
    const size_t selected = text.find("SelectedTrack: 1; ");
    ASSERT_NE(track, std::string::npos) << text;
    ASSERT_NE(selected, std::string::npos) << text;
    EXPECT_LT(track, selected) << text;
    EXPECT_EQ(text.substr(text.size() - std::string("SelectedTrack: 1; Options: { }; ").size()),
              "SelectedTrack: 1; Options: { }; ")
        << text;
}

TEST(GameSettingsText, RefusalsGoToStandardErrorAndLeaveTheValuesUnset)
{
    // Messages are compared whole, so extra output fails a case too. The last one quotes 'bike'
    // for the argument "bikes": the final letter is gone from the name.
    const struct {
        const char* name;
        std::function<void(GameSettings&)> act;
        const char* error;
    } cases[] = {
        {"unknown key", [](GameSettings& g) { g.setEntry(String("gadget"), String("mode"), String("7")); },
         "Invalid setting 'gadget' (tried to set mode=7)\n"},
        {"typed set of the option list", [](GameSettings& g) { g.setValue(String("Option"), String("1")); },
         "Invalid setting type 'Option' (tried to set 1)\n"},
        {"another sub-section than Track",
         [](GameSettings& g) { EXPECT_EQ(g.createMultiSubsection(String("bikes")), nullptr); },
         "Could not create multi-subsection under 'bike'\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GameSettings game;
        EXPECT_EQ(settings_test::stderrOf([&] { c.act(game); }), c.error);
        EXPECT_EQ(settings_test::textOf(game), "NumTracks: 0; SelectedTrack: 0; Options: { }; ");
        EXPECT_EQ(game.m_tracks.getCount(), 0);
    }
}

} // namespace
