/*
 * Checks the game object's music player, volume mixing, fades, voice-over greeting and pad
 * vibration stop without running whole frames. One fixture puts a scripted sound service behind
 * the game; the tests set options, track, state and display flag, call updateVolumeSettings a
 * chosen number of times, then read back the sources, the call log and the category volumes. The
 * other fixture renders real audio to show that a paused event resumes where it was and that a
 * pending one starts once its data loads. The game instance, the services, the active player
 * source and the pad source are global, so each is put back after use.
 */
#include "Source/GameStates/tGameState.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/Editor/States/tEditorState.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/metagame/tOptionsHandler.h"
#include "Source/tGameBase.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/kzDisplay.h"
#include "kz/input/kzXboxPads.h"
#include "kz/soundsystem/kzSource.h"
#include "kz/system/kzServiceRegistry.h"
#include "platform/pad/padState.h"
#include "tests/Source/gameplay/RecordingEditorState.h"
#include "tests/Source/gameplay/TrackTestAccess.h"
#include "tests/Source/metagame/ProfileFixture.h"
#include "tests/kz/soundsystem/fmod/SoundServiceFixture.h"
#include "tests/support/IdleGameState.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/SoundDoubles.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>

namespace gamebase_music_test {

using kz::soundsystem::Source;
using zvtest::ScriptedSoundSystem;

constexpr const char* kMusicA = "ZorvanKVQ/Music/MenuMain";
constexpr const char* kMusicB = "ZorvanKVQ/Music/Editor";
constexpr const char* kIngame = "ZorvanKVQ/Music/Ingame";
constexpr const char* kIndicator = "loadEvent ZorvanKVQ/Menu/VolumeIndicator";

// The track renderer's camera object for the voice-over, set by the test.
class MusicGame : public GameBase {
public:
    // Null until a test sets it. The pointer is not owned here: the test that sets it also clears
    // it and releases the object.
    kz::BaseObject* m_voiceObject = nullptr;

protected:
    kz::BaseObject* getVoiceOverObject() const override { return m_voiceObject; }
};

// A display whose active flag the test sets (service 12).
class FlagDisplay : public kz::graphics::Display {
public:
    FlagDisplay() : Display(8, 8) {}
    void present(bool) override {}
    kz::graphics::Texture* getBackBuffer() override { return m_backBuffer; }
    void resize(uint32_t, uint32_t) override {}
};

// A game object that was never initialised, with a scripted sound service (service 36) that knows
// two music events, and a signed-in profile whose options the test sets.
class GameBaseMusic : public testing::Test {
protected:
    // The services are registered before the game object is created, and the profile is signed in
    // before its options are fetched. m_options then points at the options the game reads, so a
    // test changes a setting by writing through it.
    GameBaseMusic() : m_folder("gamebasemusic"), m_world(m_folder)
    {
        m_sound.addEvent(kMusicA);
        m_sound.addEvent(kMusicB);
        kz::registerService(&m_sound, kz::ServiceSoundSystem);
        kz::registerService(&m_display, kz::ServiceDisplay);
        m_world.signIn();
        m_game = new MusicGame();
        GameBase::setInstance(m_game);
        m_game->m_pProfile = &m_world.profile;
        m_options = PlayerProfileData::gameOptions();
    }
    // Undoes the constructor in reverse. The game is deleted while both services are still
    // registered, and the services are unregistered before the members behind them are destroyed.
    ~GameBaseMusic() override
    {
        // The source is global and a test may have installed its own, so it is reset here to keep
        // it from reaching the next test.
        GameUtils::setActivePlayerSource(nullptr);
        // Tests point this at a Track local to the test body, which is already destroyed when the
        // fixture goes. The profile belongs to m_world. Both pointers are cleared so that deleting
        // the game cannot follow them.
        m_game->m_pTrack = nullptr;
        m_game->m_pProfile = nullptr;
        GameBase::setInstance(nullptr);
        delete m_game;
        kz::unregisterService(kz::ServiceDisplay);
        kz::unregisterService(kz::ServiceSoundSystem);
    }

    // Runs the start-up job on the test's own thread and swallows its log output. A failed ASSERT
    // here returns from this helper only; the calling test carries on.
    void finishStartup()
    {
        zvtest::LogCapture quiet;
        m_game->execute();
        ASSERT_TRUE(m_game->isStartupJobDone());
    }
    // Only writes the options, on a scale where 255 is full volume. The categories keep their old
    // volumes until the next tick.
    void setVolumes(uint8_t music, uint8_t effects)
    {
        m_options->m_musicVolume = music;
        m_options->m_effectsVolume = effects;
    }
    // Drives the volume update alone, without the rest of the frame, so a test can count exactly
    // how many updates an effect takes.
    void ticks(int count)
    {
        for (int i = 0; i < count; ++i)
            m_game->updateVolumeSettings();
    }
    float category(const char* name) { return m_sound.getCategoryVolume(name); }

    kz::ServiceRegistry m_registry;
    // Numbers its sources from 1 in the order they are created. source(n) is null once that source
    // has been deleted, which is how the tests see a deletion.
    ScriptedSoundSystem m_sound;
    FlagDisplay m_display;
    // Must stay declared before m_world, which is constructed from it. Members are destroyed in
    // reverse order, so the folder also outlives the world that uses it.
    zvtest::ScratchFolder m_folder;
    profiletest::ProfileWorld m_world;
    MusicGame* m_game = nullptr;
    OptionsHandler* m_options = nullptr;
};

// Pausing sets the event aside and empties the current name; replacing one music with another
// deletes the old event. A is source 1 and B source 2, so going back to A must leave the creation
// count at 2.
TEST_F(GameBaseMusic, APausedMusicResumesWhenAskedForAgainAndTheOneBetweenIsDeleted)
{
    m_game->playMusic(kMusicA);
    Source* a = m_sound.source(1);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->getState(), Source::StatePlaying);

    m_game->pauseMusic();
    EXPECT_EQ(a->getState(), Source::StatePaused);
    EXPECT_TRUE(m_game->getMusicName().isEmpty());
    EXPECT_FALSE(m_game->isMusicPlaying());

    m_game->playMusic(kMusicB);
    ASSERT_NE(m_sound.source(2), nullptr);
    m_game->playMusic(kMusicA);
    EXPECT_EQ(m_sound.source(2), nullptr) << "B is deleted at once";
    EXPECT_EQ(m_game->m_pMusicEvent, a);
    EXPECT_EQ(a->getState(), Source::StatePlaying);
    EXPECT_TRUE(m_game->getMusicName().equals(kMusicA));
    EXPECT_EQ(m_sound.createdSources(), 2);

    // A was taken out of the cache: B, asked for again, is a new event.
    m_game->playMusic(kMusicB);
    // A was playing and not paused when B replaced it, so it is deleted, and B comes back as
    // source 3.
    EXPECT_EQ(m_sound.source(1), nullptr);
    EXPECT_EQ(m_sound.createdSources(), 3);
}

TEST_F(GameBaseMusic, AskingForThePlayingMusicOrAnUnknownNameTwiceChangesNothing)
{
    m_game->playMusic(kMusicA);
    // The number of logged calls is compared before and after, so a repeated request must not
    // reach the sound service at all.
    const size_t calls = m_sound.log().m_lines.size();
    m_game->playMusic(kMusicA);
    EXPECT_EQ(m_sound.log().m_lines.size(), calls);
    EXPECT_TRUE(m_game->isMusicPlaying());

    // An unknown name stops the current music, plays nothing and is kept as asked for.
    m_game->playMusic("ZorvanKVQ/Music/Nowhere");
    EXPECT_EQ(m_game->m_pMusicEvent, nullptr);
    EXPECT_EQ(m_sound.source(1), nullptr);
    EXPECT_TRUE(m_game->getMusicName().equals("ZorvanKVQ/Music/Nowhere"));
    // Cleared so that the empty log below speaks for the second request alone. The name was kept
    // although no event exists, and asking for it again does not even try to load it.
    m_sound.log().clear();
    m_game->playMusic("ZorvanKVQ/Music/Nowhere");
    EXPECT_TRUE(m_sound.log().m_lines.empty());

    // Without current music a parameter, a pause or a stop does nothing.
    m_game->setMusicParameter("phase", 0.5f);
    m_game->pauseMusic();
    m_game->stopMusic();
    EXPECT_TRUE(m_sound.log().m_lines.empty());
}

// Stopping empties the name at once but leaves the source alive. The deletion is left to
// updateVolumeSettings, so without a tick the source would stay.
TEST_F(GameBaseMusic, AStoppedMusicIsDeletedByTheFirstTickThatFindsItStopped)
{
    m_game->playMusic(kMusicA);
    m_game->setMusicParameter("phase", 0.25f);
    EXPECT_EQ(m_sound.log().count("1 setParameter " + std::to_string(kz::hashString("phase")) + " 0.25"), 1);
    m_game->stopMusic();
    EXPECT_TRUE(m_game->getMusicName().isEmpty());
    ASSERT_NE(m_sound.source(1), nullptr) << "kept while it fades out";
    ticks(1);
    EXPECT_EQ(m_sound.source(1), nullptr);
}

TEST_F(GameBaseMusic, TheTracksMusicCuesGoThroughTheGamesPlayer)
{
    Track track;
    m_game->m_pTrack = &track;
    // The fixture registers only the two other events; without this one the track's request would
    // end with no music event.
    m_sound.addEvent(kIngame);
    track.getSettings().setMusicOn(1);
    track.updateMusic();
    ASSERT_NE(m_game->m_pMusicEvent, nullptr);
    EXPECT_TRUE(m_game->getMusicName().equals(kIngame));
    EXPECT_EQ(m_sound.log().count("1 setParameter " + std::to_string(kz::hashString("phase")) + " 0.2"), 1);
    // Playing: the track starts nothing more.
    track.updateMusic();
    EXPECT_EQ(m_sound.createdSources(), 1);
}

// The category volumes after enough ticks for the smoothing to settle.
TEST_F(GameBaseMusic, CategoryVolumesFollowTheStateTheTrackAndTheOptions)
{
    finishStartup();
    Track track;
    m_game->m_pTrack = &track;
    struct Case {
        const char* name;
        uint32_t state;
        bool trackPaused;
        Track::State raceState;
        bool musicAllowed;
        bool active;
        uint8_t musicVolume;
        uint8_t effectsVolume;
        float music, ingame, underwater, menu;
    };
    // The factor is about 1/255, so an option of 128 gives roughly 0.502.
    const float half = 128 * 0.003921569f;
    // The pause halves the music in a race (255 gives 0.5) but not in the menus, where 128 still
    // gives 0.502 with the track paused. An inactive display silences everything except the menu
    // category.
    const Case cases[] = {
        {"race", GameState::TypePlay, false, Track::StateStarted, true, true, 255, 128, 1.0f, half, half, half},
        {"paused", GameState::TypePlay, true, Track::StateStarted, true, true, 255, 255, 0.5f, 0.0f, 0.0f, 1.0f},
        {"music disallowed", GameState::TypePlay, true, Track::StateStarted, false, true, 255, 255, 0.0f, 0.0f, 0.0f,
         1.0f},
        // The smoothing starts again from 0 on every tick: one step of 1 % towards the effects volume.
        {"before the start", GameState::TypePlay, false, Track::StateLoaded, true, true, 255, 255, 1.0f, 0.01f, 0.01f,
         1.0f},
        {"menus", GameState::TypeMenus, true, Track::StateStarted, true, true, 128, 128, half, 0.0f, 0.0f, half},
        {"inactive", GameState::TypePlay, false, Track::StateStarted, true, false, 255, 255, 0.0f, 0.0f, 0.0f, 1.0f},
    };
    // The cases share one game and one track, so each starts from the volumes the previous one
    // left. Every input is therefore set again for each case.
    for (const Case& c : cases) {
        m_game->switchState(new zvtest::IdleGameState(c.state));
        TrackTestAccess::setPaused(track, c.trackPaused);
        track.setState(c.raceState);
        m_game->m_musicAllowed = c.musicAllowed ? 1 : 0;
        m_display.setActive(c.active ? 1 : 0);
        setVolumes(c.musicVolume, c.effectsVolume);
        // Enough even for a value that closes 1 % of its remaining gap each tick: a gap of 1
        // shrinks to 0.99^1200, about 0.000006, far below the tolerance of 0.001.
        ticks(1200);
        EXPECT_NEAR(category("music"), c.music, 1e-3) << c.name;
        EXPECT_NEAR(category("ingame"), c.ingame, 1e-3) << c.name;
        EXPECT_NEAR(category("underwater"), c.underwater, 1e-3) << c.name;
        EXPECT_NEAR(category("menu"), c.menu, 1e-3) << c.name;
    }
}

// The track starts out loaded and paused, which in a race would halve the music and hold back the
// in-game sounds. While editing neither may happen; in the test drive both must.
TEST_F(GameBaseMusic, TheEditorsOwnMusicVolumeWhileEditingAndTheRidersInTheTestDrive)
{
    finishStartup();
    Track track;
    track.setState(Track::StateLoaded);
    TrackTestAccess::setPaused(track, true);
    m_game->m_pTrack = &track;
    m_game->switchState(new zvtest::IdleGameState(GameState::TypeEditor));
    createEditorStates();
    m_game->m_pEditor = new Editor();
    std::vector<std::string> calls;
    zvtest::RecordingEditorState editing(EditorState::TypeMain, calls);
    zvtest::RecordingEditorState testDrive(EditorState::TypeTestDrive, calls);
    setVolumes(255, 255);
    // 64 of 255 is about 0.251, far enough from the rider's full volume to show which of the two
    // options was used.
    m_options->m_editorMusicVolume = 64;

    // Editing: the editor's volume, never paused or silent.
    m_game->m_pEditor->setState(&editing);
    ticks(1200);
    EXPECT_NEAR(category("music"), 64 * 0.003921569f, 1e-3);
    EXPECT_NEAR(category("ingame"), 1.0f, 1e-3);

    // The test drive: the rider's volume, halved while the track is paused, and no in-game sound
    // before the race starts.
    m_game->m_pEditor->setState(&testDrive);
    ticks(1200);
    EXPECT_NEAR(category("music"), 0.5f, 1e-3);
    TrackTestAccess::setPaused(track, false);
    ticks(1200);
    EXPECT_NEAR(category("music"), 1.0f, 1e-3);
    // The race state is still the loaded one, so the in-game volume stays at a single 1 % step
    // from 0 however many ticks run. Moving on to the starting state is enough to lift it.
    EXPECT_NEAR(category("ingame"), 0.01f, 1e-3);
    track.setState(Track::StateStarting);
    ticks(1200);
    EXPECT_NEAR(category("ingame"), 1.0f, 1e-3);

    // Both states are locals of this test, so the editor must let go of them before they are
    // destroyed.
    m_game->m_pEditor->setState(nullptr);
}

// setMusicFade takes the fade-out step first and the fade-in step second, both as change per tick.
// A step of 0.02 needs 1 / 0.02 = 50 ticks for the full range; the bounds of 49 and 51 leave room
// for float rounding.
TEST_F(GameBaseMusic, FadesRunToSilenceAndBackInAboutFiftyTicks)
{
    // Ticks until the fade level reaches the value (at most 200).
    auto ticksUntil = [this](float level) {
        int count = 0;
        // The exact comparison works only if the level lands on precisely 0 or 1 and does not
        // overshoot. The cap of 200 ends the loop otherwise, and the range checks then fail.
        while (m_game->m_musicFadeLevel != level && count < 200) {
            ticks(1);
            ++count;
        }
        return count;
    };
    m_game->setMusicFade(0.0f, 0.02f);
    EXPECT_EQ(m_game->m_musicFadeLevel, 0.0f) << "a fade-out step of 0 silences at once";
    const int up = ticksUntil(1.0f);
    EXPECT_GE(up, 49);
    EXPECT_LE(up, 51);
    // A step is reset to 0 once its end is reached. That is why the fade-out below can finish and
    // hand over to the stored fade-in.
    EXPECT_EQ(m_game->m_musicFadeInStep, 0.0f);

    // Down to silence, then the stored fade-in takes it back up.
    m_game->setMusicFade(0.02f, 0.02f);
    const int down = ticksUntil(0.0f);
    EXPECT_GE(down, 49);
    EXPECT_LE(down, 51);
    EXPECT_EQ(m_game->m_musicFadeOutStep, 0.0f);
    const int back = ticksUntil(1.0f);
    EXPECT_GE(back, 49);
    EXPECT_LE(back, 51);

    // The music follows the level.
    setVolumes(255, 255);
    // With both steps 0 the level drops to silence at once and nothing raises it again, so the
    // music stays silent despite an option of 255.
    m_game->setMusicFade(0.0f, 0.0f);
    ticks(400);
    EXPECT_NEAR(category("music"), 0.0f, 1e-3);
}

TEST_F(GameBaseMusic, TheVolumeIndicatorSoundsOnceOnTheFifthTickAfterTheLastChangeWithAnActiveUser)
{
    Track track;
    m_game->m_pTrack = &track;
    for (bool activeUser : {true, false}) {
        // The lambda copies the flag because it stays installed after this loop pass has ended.
        GameUtils::setActivePlayerSource([activeUser] { return activeUser ? 0u : GameUtils::kNoActivePlayer; });
        m_sound.log().clear();
        // Each change restarts the wait, so three changes in a row give one sound and not three.
        // The second pass uses 110, 120 and 130, values the first pass never set.
        for (uint8_t volume : {10, 20, 30}) {
            setVolumes(255, static_cast<uint8_t>(volume + (activeUser ? 0 : 100)));
            ticks(1);
        }
        ticks(4);
        EXPECT_EQ(m_sound.log().count(kIndicator), 0) << activeUser;
        ticks(1);
        EXPECT_EQ(m_sound.log().count(kIndicator), activeUser ? 1 : 0) << activeUser;
        // Further ticks without a change must not repeat the sound.
        ticks(20);
        EXPECT_EQ(m_sound.log().count(kIndicator), activeUser ? 1 : 0) << activeUser;
    }
}

TEST_F(GameBaseMusic, ChangingTheVoiceOverPlaysTheChosenGreetingOnce)
{
    finishStartup();
    Track track;
    m_game->m_pTrack = &track;
    auto* camera = new kz::graphics::engine::DummyObject();
    m_game->m_voiceObject = camera;
    const std::string numbered = "loadEvent ZorvanKVQ/Voice-over/Rider-2_Greet";
    const std::string generic = "loadEvent ZorvanKVQ/Voice-over/Rider-X_Greet";

    ticks(3);
    EXPECT_EQ(m_sound.log().countPrefix("loadEvent ZorvanKVQ/Voice-over/"), 0) << "option 0 plays nothing at start";

    // Option 1 selects Rider-2, so the number in the event name is one above the option; option 0
    // selects the generic Rider-X. The three ticks that follow show that a change is greeted once
    // and not on every tick.
    m_options->m_voiceOver = 1;
    std::string log;
    {
        zvtest::LogCapture capture;
        ticks(3);
        log = capture.finish();
    }
    EXPECT_EQ(m_sound.log().count(numbered), 1);
    EXPECT_NE(log.find("play greetings voiceover\n"), std::string::npos) << log;

    m_options->m_voiceOver = 0;
    ticks(3);
    EXPECT_EQ(m_sound.log().count(generic), 1);
    EXPECT_EQ(m_sound.log().count(numbered), 1);
    // The sounds are stopped and the game's pointer is cleared before the reference to the camera
    // is given up.
    track.stopAttachedSounds();
    m_game->m_voiceObject = nullptr;
    camera->release();
}

TEST_F(GameBaseMusic, OnlyConnectedPadsAreToldToStopVibrating)
{
    platform::pad::ScriptedPadSource pads;
    // The scripted source is a local, so the previous one is kept and put back before the test
    // ends.
    platform::pad::PadSource* previous = platform::pad::setPadSource(&pads);
    kz::event::resetXboxPads();
    pads.setState(0, platform::pad::PadState());
    pads.setState(1, platform::pad::PadState());
    pads.setVibration(0, 100, 100);
    pads.setVibration(1, 100, 100);
    // Both pads exist in the source and both vibrate, but only pad 0 is marked as connected. Pad 1
    // keeping its 100 shows that this mark decides, not the source.
    kz::event::setXboxPadConnected(0, true);

    GameBase::stopPadVibration();
    uint16_t left = 0;
    uint16_t right = 0;
    pads.getVibration(0, left, right);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(right, 0);
    pads.getVibration(1, left, right);
    EXPECT_EQ(left, 100) << "the provider did not see pad 1";

    kz::event::resetXboxPads();
    platform::pad::setPadSource(previous);
}

// The real sound service over the loopback output with the python-made test project.
class GameBaseRealMusic : public zvtest::SoundServiceTest {
protected:
    void SetUp() override
    {
        SoundServiceTest::SetUp();
        kz::registerService(static_cast<kz::soundsystem::SoundSystem*>(m_sound.get()), kz::ServiceSoundSystem);
        m_game = new GameBase();
        GameBase::setInstance(m_game);
    }
    // The game goes first, while its sound service is still registered; the base class takes the
    // service down last.
    void TearDown() override
    {
        GameBase::setInstance(nullptr);
        delete m_game;
        kz::unregisterService(kz::ServiceSoundSystem);
        SoundServiceTest::TearDown();
    }

    kz::ServiceRegistry m_registry;
    GameBase* m_game = nullptr;
};

TEST_F(GameBaseRealMusic, APausedMusicResumesWhereItWas)
{
    // The events' data loaded beforehand (kept by the deferred release), so that the music's own
    // background load has nothing to wait for.
    for (const char* name : {"Test/Tones/Short", "Test/Tones/Loop"}) {
        std::unique_ptr<Source> warm(m_sound->createSource());
        warm->setEvent(load(name), true);
    }
    // Every render is kept in one recording, written out for listening.
    zvtest::StereoRender heard;
    // Renders the next stretch of output, adds it to the recording and returns the level of
    // channel 0. Each call moves playback on, so the calls below form one continuous timeline.
    auto listen = [&](double seconds) {
        zvtest::StereoRender part = render(seconds);
        heard.m_samples.insert(heard.m_samples.end(), part.m_samples.begin(), part.m_samples.end());
        return part.rms(0);
    };
    m_game->playMusic("Test/Tones/Short");
    Source* shot = m_game->m_pMusicEvent;
    ASSERT_NE(shot, nullptr);
    EXPECT_GT(listen(0.05), 0.05);
    m_game->pauseMusic();
    EXPECT_EQ(listen(0.1), 0.0) << "silent while paused";

    m_game->playMusic("Test/Tones/Loop");
    ASSERT_NE(m_game->m_pMusicEvent, nullptr);
    m_game->playMusic("Test/Tones/Short");
    EXPECT_EQ(m_game->m_pMusicEvent, shot) << "the paused event itself, not a new one";
    // Resumed, not restarted: the rest of the 0.1 s shot ends within 0.05 s, and the loop that
    // played between is gone.
    EXPECT_GT(listen(0.03), 0.05);
    listen(0.04);
    // Before the pause 0.05 s of the 0.1 s shot were heard, and 0.03 s plus 0.04 s after it, 0.12
    // s in all, so it has ended. Had it restarted, only 0.07 s would have passed and its last 0.03
    // s would sound here.
    EXPECT_EQ(listen(0.1), 0.0);
    zvtest::writeWav("gamebase_music_resume.wav", heard, kRate);
}

// The music's data loads in the service's update: asked for before then, the music counts as
// playing at once (so the track asks for nothing more) and sounds from the update that loads it.
TEST_F(GameBaseRealMusic, AMusicAskedForWhileItsDataLoadsStartsOnceItHasLoaded)
{
    // Unlike the test above, nothing loads the data beforehand, so the event exists but is still
    // waiting.
    m_game->playMusic("Test/Tones/Loop");
    ASSERT_NE(m_game->m_pMusicEvent, nullptr);
    EXPECT_TRUE(m_game->isMusicPlaying()) << "pending";
    EXPECT_EQ(render(0.02).rms(0), 0.0) << "its data is not there yet";
    // Rendering alone does not load the data; this update of the service does, and the music
    // sounds from here on without a second request.
    updateAt(1100);
    const zvtest::StereoRender heard = render(0.1);
    EXPECT_GT(heard.rms(0), 0.05);
    EXPECT_GT(heard.rms(1), 0.05);
    EXPECT_TRUE(m_game->isMusicPlaying());
    m_game->playMusic("Test/Tones/Loop");
    EXPECT_GT(render(0.05).rms(0), 0.05) << "asked for again: undisturbed";
}

} // namespace gamebase_music_test
