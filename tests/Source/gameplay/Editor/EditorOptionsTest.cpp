/*
 * Checks how profile options and option steps reach the editor, the game's music, the track's
 * settings and the renderer. The option tests write raw values into a signed-in profile, call
 * applyProfileOptions and read the results back from the editor or the game. The environment tests
 * write a small preset file into the test world, load it and step through its lists. The fixture
 * shares one profile and one scripted sound system between the game and the test, so both are
 * attached after the base world is set up and detached before it is torn down.
 */
#include "Source/UserInterface/tEditorUiBindings.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/settings/tTrackSettings.h"
#include "Source/gameplay/render/tTrackRenderer.h"
#include "Source/metagame/tOptionsHandler.h"
#include "tests/Source/gameplay/Editor/EditorWorld.h"
#include "tests/Source/gameplay/TrackTestAccess.h"
#include "tests/Source/metagame/ProfileFixture.h"
#include "tests/support/SoundDoubles.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

// Named: unity builds put this file beside others with helpers of their own.
namespace editor_options_test {

// The editor with a signed-in player whose profile the game holds.
class EditorOptions : public zvtest::EditorWorld {
protected:
    // The base set-up comes first because the steps after it use m_game. The profile is signed in
    // before the game gets its pointer, so the game does not see it half prepared.
    void SetUp() override
    {
        EditorWorld::SetUp();
        m_sound.addEvent("ZorvanKVQ/Music/Editor");
        kz::registerService(&m_sound, kz::ServiceSoundSystem);
        m_profile = std::make_unique<profiletest::ProfileWorld>(m_profileFolder);
        m_profile->signIn();
        m_game->game->m_pProfile = &m_profile->profile;
    }
    // Undoes SetUp in an order that leaves no dangling pointer: the game drops the profile before
    // it is destroyed, and the music is released while the sound system is still registered.
    void TearDown() override
    {
        m_game->game->m_pProfile = nullptr;
        m_profile.reset();
        m_game->game->releaseMusic();
        kz::unregisterService(kz::ServiceSoundSystem);
        EditorWorld::TearDown();
    }
    Editor& editor() { return *m_editor; }

    // Declared before the profile built on it, so the folder is destroyed after it.
    zvtest::ScratchFolder m_profileFolder{"editor-options"};
    // Owned here; the game holds only a raw pointer to the profile inside.
    std::unique_ptr<profiletest::ProfileWorld> m_profile;
    zvtest::ScriptedSoundSystem m_sound;
};

// Each row pairs the stored values with what the editor must report after applying them. The alpha
// is stored inverted in hundredths and stops at 0: 25 gives (100 - 25) / 100 = 0.75, while 255
// would be negative and gives 0. The snapping distance is stored in hundredths of a metre, so 150
// gives 1.5 and 5 gives 0.05.
TEST_F(EditorOptions, ProfileBytesBecomeTheEditorsSettings)
{
    struct Case {
        const char* name;
        uint32_t tips, minimap, sensitivity, rotate, snapping, hundredMinusAlpha, distance;
        bool tipsOn, minimapOn;
        float alpha, metres;
    };
    const Case cases[] = {
        {"the defaults", 1, 1, 50, 90, 0, 50, 100, true, true, 0.5f, 1.0f},
        {"a metre and a half", 0, 1, 10, 45, 7, 25, 150, false, true, 0.75f, 1.5f},
        {"no snapping distance", 1, 0, 255, 15, 3, 0, 0, true, false, 1.0f, 0.0f},
        {"an alpha byte past 100", 0, 0, 0, 0, 1, 255, 5, false, false, 0.0f, 0.05f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_profile->writeInt("editorTipsOn", c.tips);
        m_profile->writeInt("editorMinimap", c.minimap);
        m_profile->writeInt("editorSensitivity", c.sensitivity);
        m_profile->writeInt("editorRotateDegrees", c.rotate);
        m_profile->writeInt("editorSnapping", c.snapping);
        m_profile->writeInt("editorDrivingLineHundredMinusAlpha", c.hundredMinusAlpha);
        m_profile->writeInt("editorSnappingDistance", c.distance);
        editor().applyProfileOptions();
        EXPECT_EQ(editor().areTipsOn(), c.tipsOn);
        EXPECT_EQ(editor().isMinimapOn(), c.minimapOn);
        EXPECT_EQ(editor().getSensitivity(), c.sensitivity);
        EXPECT_EQ(editor().getRotateDegrees(), c.rotate);
        EXPECT_EQ(editor().getSnappingAxes(), c.snapping);
        EXPECT_FLOAT_EQ(editor().getDrivingLineAlpha(), c.alpha);
        EXPECT_FLOAT_EQ(editor().getSnappingDistance(), c.metres);
    }
    // A distance of 0 is snapping off: points stay where they are, with no division by zero.
    const kz::Vector3<float> point(1.26f, -3.4f, 7.77f);
    // The axes value is non-zero, so the zero distance alone has to turn snapping off.
    m_profile->writeInt("editorSnapping", 7);
    m_profile->writeInt("editorSnappingDistance", 0);
    editor().applyProfileOptions();
    EXPECT_FALSE(editor().isSnappingOn());
    EXPECT_EQ(editor().snapToGrid(point), point);
}

TEST_F(EditorOptions, TheEditorMusicFollowsItsVolumeAndNoProfileChangesNothing)
{
    OptionsHandler& options = *m_profile->profile.m_options;
    // Loading comes before the volume is written directly, so the value set by hand is the one
    // that gets applied.
    options.ensureLoaded();
    options.m_editorMusicVolume = 128;
    editor().applyProfileOptions();
    EXPECT_TRUE(editor().isMusicOn());
    EXPECT_STREQ(m_game->game->getMusicName().getData(), "ZorvanKVQ/Music/Editor");
    // Volume 0 does not merely silence the music: the game must hold no music name afterwards.
    options.m_editorMusicVolume = 0;
    editor().applyProfileOptions();
    EXPECT_FALSE(editor().isMusicOn());
    EXPECT_STREQ(m_game->game->getMusicName().getData(), "");

    // Signed out: nothing is read, every member keeps its value.
    m_profile->writeInt("editorSensitivity", 77);
    // Both values differ from the current ones, so reading them after the sign-out would show as
    // 77 and 2.5 instead of 50 and 1.0. The game still points at the profile; only its signed-in
    // state changes.
    m_profile->writeInt("editorSnappingDistance", 250);
    m_profile->signOut();
    editor().applyProfileOptions();
    EXPECT_EQ(editor().getSensitivity(), 50);
    EXPECT_FLOAT_EQ(editor().getSnappingDistance(), 1.0f);
}

// The menus' music preview: an id the track's music table does not hold changes nothing; a listed
// one plays while the editor music waits, and the preview's end brings the editor music back.
TEST_F(EditorOptions, TheMusicPreviewPlaysOnlyListedMusicAndGivesBackTheEditorMusic)
{
    write("ingamemusiccollection.xml",
          "<music><track id=\"3\" name=\"MUSIC_DUST\" event=\"ZorvanKVQ/Music/Dust\"/></music>\n");
    m_sound.addEvent("ZorvanKVQ/Music/Dust");
    // The table is emptied first, so that the entries come from the file just written. The
    // assertion below makes sure id 3 is listed, since the last preview row depends on it.
    m_track->getSettings().clearMusicCollection();
    m_track->getSettings().loadMusicCollection(0);
    ASSERT_NE(m_track->getSettings().findMusicEntry(3), nullptr);
    OptionsHandler& options = *m_profile->profile.m_options;
    options.ensureLoaded();
    options.m_editorMusicVolume = 128;
    editor().applyProfileOptions();
    ASSERT_STREQ(m_game->game->getMusicName().getData(), "ZorvanKVQ/Music/Editor");
    registerEditorUiBindings(nullptr);
    // Calls a menu function through the registry as the menus would. The name and the arguments
    // are passed by reference or pointer, so they have to live until the handler returns. A failed
    // ASSERT leaves only this lambda, not the test.
    const auto call = [](const char* name, const std::vector<gameswf::as_value>& arguments) {
        const MenuFunctionEntry* entry = getMenuFunctionRegistry().findEntry(kz::String(name));
        ASSERT_NE(entry, nullptr) << name;
        const kz::String called(name);
        entry->handler(MenuCallArguments{called, arguments.data(), static_cast<uint32_t>(arguments.size())});
    };
    struct Case {
        std::vector<gameswf::as_value> id;
        const char* music;
    };
    // The order matters: the three rows that must change nothing run while the editor music plays,
    // and the listed id comes last. After it, a rejected id would leave Dust playing. The row with
    // an empty list calls the function without an argument.
    const Case previews[] = {
        {{gameswf::as_value("99")}, "ZorvanKVQ/Music/Editor"},
        {{gameswf::as_value("not a number")}, "ZorvanKVQ/Music/Editor"},
        {{}, "ZorvanKVQ/Music/Editor"},
        {{gameswf::as_value("3")}, "ZorvanKVQ/Music/Dust"},
    };
    for (const Case& c : previews) {
        call("playMusicPreview", c.id);
        EXPECT_STREQ(m_game->game->getMusicName().getData(), c.music) << c.id.size();
    }
    call("stopMusicPreview", {});
    EXPECT_STREQ(m_game->game->getMusicName().getData(), "ZorvanKVQ/Music/Editor");
}

TEST_F(EditorOptions, EnvironmentStepsWrapAndAnEmptyListDoesNothing)
{
    // The note element between the presets must be skipped, so the time of day list has three
    // entries and 70001 stands at index 1.
    write("environment_presets4.xml", "<presets>\n"
                                      "  <timeofday><preset id=\"3\"/><note/><preset id=\"70001\"/><preset id=\"9\"/></timeofday>\n"
                                      "  <weather><preset id=\"2\"/><preset id=\"6\"/></weather>\n"
                                      "  <water/>\n"
                                      "</presets>\n");
    m_track->getSettings().loadEnvironmentPresets(4);
    editor().loadEnvironmentPresets(4);
    ASSERT_EQ(editor().getTimeOfDayPresets().getCount(), 3);
    ASSERT_EQ(editor().getWeatherPresets().getCount(), 2);
    EXPECT_EQ(editor().getTimeOfDayPresets()[1], 70001);

    struct Step {
        int32_t step;
        int32_t index;
        uint16_t applied;
    };
    // The id's low 16 bits are applied: 70001 is preset 4465.
    const Step times[] = {{1, 1, 4465}, {1, 2, 9}, {1, 0, 3}, {-1, 2, 9}, {-2, 0, 3}};
    for (const Step& s : times) {
        editor().stepTimeOfDay(s.step);
        EXPECT_EQ(editor().getTimeOfDayIndex(), s.index) << s.step;
        EXPECT_EQ(m_track->getSettings().getTimeOfDayPreset(), s.applied) << s.step;
    }
    editor().stepWeather(-1);
    EXPECT_EQ(editor().getWeatherIndex(), 1);
    EXPECT_EQ(m_track->getSettings().getWeatherPreset(), 6);

    // Longitude wraps within 0 to 359. It starts at 0, so -1 gives 359, 1 gives 0 again, and the
    // last step from 1 by -2 gives 359.
    const int32_t longitudes[][2] = {{-1, 359}, {1, 0}, {1, 1}, {-2, 359}};
    for (const auto& l : longitudes) {
        editor().stepSunLongitude(l[0]);
        EXPECT_EQ(editor().getSunLongitude(), l[1]);
        EXPECT_EQ(m_track->getSettings().getLongitude(), l[1]);
    }

    // A world without a file: both lists empty, and stepping through them changes nothing.
    editor().loadEnvironmentPresets(5);
    EXPECT_TRUE(editor().getTimeOfDayPresets().isEmpty());
    EXPECT_TRUE(editor().getWeatherPresets().isEmpty());
    editor().stepTimeOfDay(1);
    editor().stepWeather(1);
    // The indices keep their values from the earlier steps. The weather index is still 1 although
    // its list is now empty, so an index alone does not prove that there is an entry to read.
    EXPECT_EQ(editor().getTimeOfDayIndex(), 0);
    EXPECT_EQ(editor().getWeatherIndex(), 1);
    EXPECT_EQ(m_track->getSettings().getWeatherPreset(), 6);
}

// Each step asks the track renderer to draw the environment anew (refresh amount 1.0, which the
// next frames blend down); a step through an empty list asks nothing.
TEST_F(EditorOptions, EnvironmentStepsRefreshTheRenderersEnvironment)
{
    write("environment_presets4.xml", "<presets>\n"
                                      "  <timeofday><preset id=\"3\"/><preset id=\"9\"/></timeofday>\n"
                                      "  <weather><preset id=\"2\"/></weather>\n"
                                      "</presets>\n");
    m_track->getSettings().loadEnvironmentPresets(4);
    // World 4 has the preset file and world 5 has none. The single weather preset makes its step
    // wrap back to the same entry, which must still ask for a refresh.
    struct Case {
        const char* name;
        int32_t world;
        void (Editor::*step)(int32_t);
        float refresh;
    };
    const Case cases[] = {
        {"time of day", 4, &Editor::stepTimeOfDay, 1.0f},
        {"weather", 4, &Editor::stepWeather, 1.0f},
        {"sun longitude", 4, &Editor::stepSunLongitude, 1.0f},
        {"time of day without presets", 5, &Editor::stepTimeOfDay, 0.0f},
        {"weather without presets", 5, &Editor::stepWeather, 0.0f},
    };
    for (const Case& c : cases) {
        editor().loadEnvironmentPresets(c.world);
        // A new renderer for each case, so that a refresh asked for by one case cannot show up in
        // the next.
        TrackRenderer renderer(*m_track);
        TrackTestAccess::setRenderer(*m_track, &renderer);
        (editor().*c.step)(1);
        // Read straight after the step, with no frame in between that could lower the amount.
        EXPECT_EQ(renderer.getRefreshAmount(), c.refresh) << c.name;
        // The renderer is local to the loop body, so the track must let go of it before it is
        // destroyed.
        TrackTestAccess::setRenderer(*m_track, nullptr);
    }
}

} // namespace editor_options_test
