/*
 * Plays events from a small generated project and measures the sound that comes out. With the
 * loopback output nothing is mixed until a test calls render, so rendering is also what makes time
 * pass, and the system's update then brings parameters, ended sounds and voices up to date. A
 * typical test gets an event handle, starts it, renders, and compares levels, frequencies or state
 * bits. The last test uses a device output instead, where loading and streaming run on threads of
 * their own.
 */
#include "kz/soundsystem/events/kzEventSystem.h"

#include "platform/sound/soundOutput.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/SoundRender.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace {

using kz::soundsystem::EventHandle;
using kz::soundsystem::EventSystem;
using zvtest::StereoRender;

// Frames per second of the loopback output. The helpers use it to turn seconds into frames and
// samples into a frequency.
constexpr int kRate = 48000;

// The sound library's no-output device mixes on the library's own thread, as a sound card does, so
// that the event system runs its loading and streamer threads on it. The library offers it only
// when its drivers list names it, and reads that list once, at its first use: before main.
const bool g_noOutputDeviceOffered = [] { return setenv("ALSOFT_DRIVERS", "null", 1) == 0; }();

// Plain stdio access to the fixture folder: the event system's own file callbacks.
int32_t openStd(const char* name, uint32_t* size, void** handle, void** userData)
{
    // The size is found by going to the end of the file, so the position must be set back to the
    // start before the first read.
    FILE* file = std::fopen(name, "rb");
    if (file == nullptr)
        return kz::soundsystem::EventErrFileNotFound;
    std::fseek(file, 0, SEEK_END);
    *size = static_cast<uint32_t>(std::ftell(file));
    std::fseek(file, 0, SEEK_SET);
    *handle = file;
    *userData = nullptr;
    // The other callbacks work from the handle alone, so no user data is handed out.
    return 0;
}
// Ends the life of the handle made by openStd.
int32_t closeStd(void* handle, void*)
{
    std::fclose(static_cast<FILE*>(handle));
    return 0;
}
int32_t readStd(void* handle, void* buffer, uint32_t size, uint32_t* bytesRead, void*)
{
    *bytesRead = static_cast<uint32_t>(std::fread(buffer, 1, size, static_cast<FILE*>(handle)));
    // A short read is reported as the end of the file, but the bytes that were read still count:
    // asking for 100 with 40 left gives 40 bytes and the end-of-file code.
    return *bytesRead < size ? kz::soundsystem::EventErrFileEof : 0;
}
// Positions are absolute, from the start of the file.
int32_t seekStd(void* handle, uint32_t position, void*)
{
    return std::fseek(static_cast<FILE*>(handle), position, SEEK_SET) == 0 ? 0 : kz::soundsystem::EventErrFileEof;
}

// Each test gets a new event system with the project loaded, while the folder of fixture files is
// shared by the suite. Tests may add files to the folder but must leave the shared ones as they
// are.
class EventSystemTest : public testing::Test {
protected:
    // The fixtures are written once for the suite: python's start-up is most of their cost.
    static void SetUpTestSuite()
    {
        s_folder = new zvtest::ScratchFolder("sound");
        // The result is only stored here; SetUp asserts it, so that without fixtures each test
        // fails at once instead of at its first load.
        s_written = zvtest::writeSoundFixtures(s_folder->path());
    }
    static void TearDownTestSuite()
    {
        delete s_folder;
        s_folder = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_written);
        platform::sound::LoopbackSettings loopback;
        loopback.m_rate = kRate;
        // The output is chosen before init, which is when the event system takes it up.
        platform::sound::selectOutput(platform::sound::OutputKind::Loopback, loopback);
        // The callbacks and the media path must be in place before the first load, which uses both
        // to find and read "test.fev".
        m_events.setFileSystem({openStd, closeStd, readStd, seekStd}, 0x8000);
        m_events.setMediaPath(s_folder->path() + "/");
        // The first argument is the number of voices; with 128 no test runs out of them unless it
        // starts the system again with fewer.
        ASSERT_EQ(m_events.init(128, 0), 0);
        ASSERT_EQ(m_events.load("test.fev"), 0);
        const float zero[3] = {0.0f, 0.0f, 0.0f};
        const float forward[3] = {0.0f, 0.0f, 1.0f};
        const float up[3] = {0.0f, 1.0f, 0.0f};
        // Puts the listener at the origin, facing +z with +y up, which the direction test relies
        // on.
        m_events.setListener(zero, zero, forward, up);
    }
    void TearDown() override
    {
        // The event system lets go of the loopback output before the selection goes back to
        // devices.
        m_events.release();
        platform::sound::selectOutput(platform::sound::OutputKind::Devices);
    }

    // Mixes the next stretch of sound and so moves time on by that much. Samples are stereo pairs:
    // 0.25 seconds is 12000 frames, so 24000 floats.
    StereoRender render(double seconds)
    {
        StereoRender out;
        out.m_samples.resize(static_cast<size_t>(seconds * kRate) * 2);
        EXPECT_TRUE(m_events.getOutput()->render(out.m_samples.data(), static_cast<int32_t>(out.frames())));
        return out;
    }

    // A failure is recorded without ending the test. By default the call returns only when the
    // event's samples are loaded, so the handle can be started right away.
    EventHandle get(const char* path, int32_t mode = kz::soundsystem::EventModeBlocking)
    {
        EventHandle event = 0;
        EXPECT_EQ(m_events.getEvent(path, mode, &event), 0) << path;
        return event;
    }

    EventHandle play(const char* path)
    {
        const EventHandle event = get(path);
        EXPECT_EQ(m_events.start(event), 0) << path;
        return event;
    }

    // Gives no bits for a handle that is refused, which looks the same as a stopped event; callers
    // who must tell them apart pass a result pointer.
    uint32_t state(EventHandle event, int32_t* result = nullptr)
    {
        uint32_t bits = 0;
        const int32_t got = m_events.getState(event, &bits);
        if (result != nullptr)
            *result = got;
        return bits;
    }

    static inline zvtest::ScratchFolder* s_folder = nullptr;
    static inline bool s_written = false;
    EventSystem m_events;
};

// Gain changes are smoothed over a few milliseconds; levels are read after that.
constexpr size_t kSettle = 2400;

TEST_F(EventSystemTest, HalfVolumeIsSixDecibelsDown)
{
    const EventHandle event = play("Test/Tones/Tone1k");
    // The first 2400 frames, 50 milliseconds, are left out of the measurement so that gain
    // smoothing does not count.
    const double full = render(0.25).rms(0, kSettle);
    // Rules out a ratio of two near-silent renders.
    ASSERT_GT(full, 0.05);
    ASSERT_EQ(m_events.setVolume(event, 0.5f), 0);
    const double half = render(0.25).rms(0, kSettle);
    // Half the amplitude is 20 * log10(2) = 6.02 decibels less.
    EXPECT_NEAR(zvtest::decibels(full / half), 6.02, 0.5);
}

// The stereo position follows the direction of the sound from the listener (at the origin, facing
// +z, x to its right): straight ahead or behind both channels within 1 dB, to the right the
// right channel louder, a little left of ahead the left channel a little louder.
TEST_F(EventSystemTest, TheStereoPositionFollowsTheDirectionOfTheSound)
{
    struct Case {
        const char* what;
        float position[3];
        double lowest, highest; // right over left, in decibels
    };
    // A point 25 degrees to the left at the same distance of 5: about 2.11 to the side and 4.53
    // ahead.
    const float side = 5.0f * std::sin(25.0f * 3.14159265f / 180.0f);
    const float ahead = 5.0f * std::cos(25.0f * 3.14159265f / 180.0f);
    const Case cases[] = {
        {"ahead", {0.0f, 0.0f, 5.0f}, -1.0, 1.0},
        {"ahead and above", {0.0f, 2.0f, 5.0f}, -1.0, 1.0},
        {"behind", {0.0f, 0.0f, -5.0f}, -1.0, 1.0},
        {"right", {5.0f, 0.0f, 0.0f}, 10.0, HUGE_VAL}, // all on the right
        {"25 degrees left of ahead", {-side, 0.0f, ahead}, -12.0, -1.0},
    };
    for (const Case& c : cases) {
        const EventHandle event = get("Test/Tones/Tone3D");
        // The position is set before the start, so the sound does not move across the channels
        // while it is measured.
        ASSERT_EQ(m_events.set3DAttributes(event, c.position, nullptr), 0) << c.what;
        ASSERT_EQ(m_events.start(event), 0) << c.what;
        const StereoRender panned = render(0.5);
        ASSERT_EQ(m_events.stop(event, true), 0) << c.what;
        // Lets the stopped sound die away, or its remains would be mixed into the next case.
        render(0.1);
        // Channel 1 is the right one. If the left is fully silent the division gives infinity,
        // which still passes the upper limit of HUGE_VAL in the "right" case.
        const double balance = zvtest::decibels(panned.rms(1, kSettle) / panned.rms(0, kSettle));
        EXPECT_GE(balance, c.lowest) << c.what;
        EXPECT_LE(balance, c.highest) << c.what;
        std::printf("[margin] %s: right over left %.2f dB (from %.1f to %.1f)\n", c.what, balance, c.lowest, c.highest);
        if (std::string(c.what) == "right")
            zvtest::writeWav("pan-right.wav", panned, kRate);
    }
}

TEST_F(EventSystemTest, RawPitchQuarterDoublesTheFrequency)
{
    const EventHandle event = play("Test/Tones/Tone1k");
    const StereoRender plain = render(0.5);
    EXPECT_NEAR(plain.frequency(0, kRate, kSettle), 1000.0, 10.0);
    // Raw pitch is not a factor: 0.25 is one octave up, so 1000 Hz becomes 2000 Hz.
    ASSERT_EQ(m_events.setPitch(event, 0.25f), 0);
    const StereoRender raised = render(0.5);
    zvtest::writeWav("pitch-1k.wav", plain, kRate);
    zvtest::writeWav("pitch-raw-0.25.wav", raised, kRate);
    // The ratio of two measured frequencies is checked, so an error common to both measurements
    // cancels out.
    EXPECT_NEAR(raised.frequency(0, kRate, kSettle) / plain.frequency(0, kRate, kSettle), 2.0, 0.02);
}

TEST_F(EventSystemTest, OneShotStopsPlayingAtItsEndWhileALoopGoesOn)
{
    const EventHandle shot = play("Test/Tones/Short");
    const EventHandle loop = play("Test/Tones/Loop");
    EXPECT_NE(state(shot) & kz::soundsystem::kEventStatePlaying, 0u);
    // Longer than the short sample, so its end lies inside this render. The update that follows
    // lets the event's state catch up before it is read.
    render(0.3);
    m_events.update();
    EXPECT_EQ(state(shot) & kz::soundsystem::kEventStatePlaying, 0u);
    EXPECT_NE(state(loop) & kz::soundsystem::kEventStatePlaying, 0u);
    // The loop's bit alone would not prove sound, so its level is measured too.
    EXPECT_GT(render(0.1).rms(0), 0.05);
}

TEST_F(EventSystemTest, PitchCurveFollowsItsParameterAsItSeeks)
{
    const EventHandle event = play("Test/Tones/Engine");
    kz::soundsystem::EventParameterHandle rpm;
    ASSERT_EQ(m_events.getParameter(event, "rpm", &rpm), 0);
    ASSERT_EQ(m_events.setParameterValue(rpm, 1.0f), 0);
    // No time has been rendered since the value was set, so this update moves the parameter by
    // nothing and it still reads 0.
    m_events.update();
    float value = -1.0f;
    m_events.getParameterValue(rpm, &value);
    EXPECT_FLOAT_EQ(value, 0.0f) << "seeks across its range of one unit in a second";
    EXPECT_NEAR(render(0.5).frequency(0, kRate, kSettle), 1000.0, 15.0);
    // Half a second was rendered since the last update, so the value goes to 0.5. During that
    // render it stood at 0, which is why the frequency above was still 1000 Hz: parameters move in
    // update, not while mixing.
    m_events.update();
    m_events.getParameterValue(rpm, &value);
    EXPECT_NEAR(value, 0.5f, 0.01f);
    // The curve gives 0.125 raw units halfway: 2^0.5 times the rate.
    EXPECT_NEAR(render(0.2).frequency(0, kRate, kSettle) / 1000.0, std::sqrt(2.0), 0.02);
    // With the 0.2 seconds before, 0.7 seconds pass until the next update. That is more than the
    // half unit left, so the value ends at its target of 1 and the pitch is an octave up.
    render(0.5);
    m_events.update();
    EXPECT_NEAR(render(0.2).frequency(0, kRate, kSettle) / 1000.0, 2.0, 0.02);
}

// A seek speed is a share of the range a second: a parameter of 0 to 100 at 0.5 moves 50 a second,
// and a speed of 0 jumps to the target.
TEST_F(EventSystemTest, ASeekSpeedIsAShareOfTheParametersRangeASecond)
{
    const EventHandle event = play("Test/Tones/Distant");
    kz::soundsystem::EventParameterHandle distance;
    ASSERT_EQ(m_events.getParameter(event, "(distance)", &distance), 0);
    ASSERT_EQ(m_events.setParameterSeekSpeed(distance, 0.5f), 0);
    ASSERT_EQ(m_events.setParameterValue(distance, 80.0f), 0);
    // Taken before any rendering, so that the half second below is the whole time the seek has
    // run.
    m_events.update();
    render(0.5);
    m_events.update();
    float value = -1.0f;
    m_events.getParameterValue(distance, &value);
    // Half of the range of 100 a second for half a second: 25.
    EXPECT_NEAR(value, 25.0f, 0.5f);
    // Another 1.5 seconds would add 75 and pass the target, so the value must be held at 80.
    render(1.5);
    m_events.update();
    m_events.getParameterValue(distance, &value);
    EXPECT_FLOAT_EQ(value, 80.0f) << "stops at the target";
    ASSERT_EQ(m_events.setParameterSeekSpeed(distance, 0.0f), 0);
    ASSERT_EQ(m_events.setParameterValue(distance, 10.0f), 0);
    // Read without an update in between: at speed 0 the new value counts at once.
    m_events.getParameterValue(distance, &value);
    EXPECT_FLOAT_EQ(value, 10.0f);
}

TEST_F(EventSystemTest, ThirdStartPastMaximumTakesTheOldestBack)
{
    const EventHandle first = play("Test/Tones/Max2");
    const EventHandle second = play("Test/Tones/Max2");
    // The event allows two instances at a time, so this start succeeds by ending the first.
    const EventHandle third = play("Test/Tones/Max2");
    int32_t result = 0;
    state(first, &result);
    EXPECT_EQ(result, kz::soundsystem::EventErrInvalidHandle);
    // The old handle must be refused outright. If it still worked, its holder would change or
    // restart an instance that now belongs to someone else.
    EXPECT_NE(m_events.setVolume(first, 1.0f), 0);
    EXPECT_NE(m_events.start(first), 0);
    EXPECT_NE(state(second) & kz::soundsystem::kEventStatePlaying, 0u);
    EXPECT_NE(state(third) & kz::soundsystem::kEventStatePlaying, 0u);
}

TEST_F(EventSystemTest, NonBlockingLoadReadsLoadingThenReady)
{
    const EventHandle event = get("Test/Tones/Tone1k", kz::soundsystem::EventModeNonBlocking);
    // With the loopback output the load waits for the update below, so the loading state can be
    // read without a race.
    EXPECT_EQ(state(event), kz::soundsystem::kEventStateLoading);
    // Starting too early is refused, not queued: the caller has to start the event again once it
    // is ready.
    EXPECT_EQ(m_events.start(event), kz::soundsystem::EventErrNotReady);
    m_events.update();
    // Compared as a whole, so no bit besides ready may be set.
    EXPECT_EQ(state(event), kz::soundsystem::kEventStateReady);
    EXPECT_EQ(m_events.start(event), 0);
}

TEST_F(EventSystemTest, InformationOnlySoundsNothing)
{
    // Such a handle serves only to look things up: it cannot be started and loads no samples, yet
    // it still gives the name and the id.
    const EventHandle info = get("Test/Tones/Tone1k", kz::soundsystem::EventModeInfoOnly);
    EXPECT_NE(m_events.start(info), 0);
    m_events.update();
    EXPECT_EQ(render(0.2).rms(0), 0.0);
    EXPECT_EQ(m_events.getLoadedSampleBytes(), 0);
    uint32_t systemId = 0;
    std::string name;
    ASSERT_EQ(m_events.getEventInfo(info, nullptr, &name, &systemId), 0);
    // The name is the last part of the path, without its groups.
    EXPECT_EQ(name, "Tone1k");
    EXPECT_EQ(systemId, 1u);
}

TEST_F(EventSystemTest, FreedDataIsReloadedByTheNextBlockingGet)
{
    const EventHandle event = play("Test/Tones/Tone1k");
    // Without this check the 0 after freeing could mean that nothing was ever loaded.
    ASSERT_GT(m_events.getLoadedSampleBytes(), 0);
    kz::soundsystem::EventGroupHandle group = 0;
    ASSERT_EQ(m_events.getParentGroup(event, &group), 0);
    // Freeing takes the data away under a playing event, so the event must lose both its ready and
    // its playing bit and fall silent.
    ASSERT_EQ(m_events.freeEventData(group, event), 0);
    EXPECT_EQ(m_events.getLoadedSampleBytes(), 0);
    EXPECT_EQ(state(event) & (kz::soundsystem::kEventStateReady | kz::soundsystem::kEventStatePlaying), 0u);
    EXPECT_EQ(render(0.1).rms(0), 0.0);
    // Needs no special reload call: an ordinary blocking get loads the samples again.
    const EventHandle again = play("Test/Tones/Tone1k");
    EXPECT_NE(state(again) & kz::soundsystem::kEventStateReady, 0u);
    EXPECT_GT(render(0.2).rms(0, kSettle), 0.05);
}

TEST_F(EventSystemTest, ParentCategoryVolumeLowersItsChildren)
{
    // Only the parent category is changed below; the event's own volume stays as it is.
    play("Test/Tones/Child");
    const double full = render(0.25).rms(0, kSettle);
    kz::soundsystem::EventCategoryHandle parent = 0;
    ASSERT_EQ(m_events.getCategory("parent", &parent), 0);
    ASSERT_EQ(m_events.setCategoryVolume(parent, 0.25f), 0);
    const double lowered = render(0.25).rms(0, kSettle);
    // A quarter of the amplitude is 20 * log10(4) = 12.04 decibels less.
    EXPECT_NEAR(zvtest::decibels(full / lowered), 12.04, 0.5);
}

TEST_F(EventSystemTest, MissingBankOrSampleGivesASilentEventAndOneWarning)
{
    for (const char* path : {"Test/Tones/MissingBank", "Test/Tones/MissingSample"}) {
        SCOPED_TRACE(path);
        // One capture for each path, so that the two failures are counted apart.
        zvtest::LogCapture log;
        const EventHandle event = play(path);
        // Played a second time to show that the same failure is not logged again.
        play(path);
        // The event counts as playing although it makes no sound, so a game waiting on its state
        // goes on as usual.
        EXPECT_NE(state(event) & kz::soundsystem::kEventStatePlaying, 0u);
        EXPECT_EQ(render(0.1).rms(0), 0.0);
        const std::string text = log.finish();
        EXPECT_EQ(zvtest::countInLog(text, "silent"), 1) << text;
    }
}

TEST_F(EventSystemTest, ABadProjectFailsToLoadAndTheSystemKeepsRunning)
{
    {
        std::ifstream good(s_folder->root() / "test.fev", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(good)), std::istreambuf_iterator<char>());
        // Half a file begins like a good project and breaks off later, so the loader has to notice
        // the end while reading. The block closes both files before the load.
        bytes.resize(bytes.size() / 2);
        std::ofstream(s_folder->root() / "cut.fev", std::ios::binary) << bytes;
    }
    zvtest::LogCapture log;
    EXPECT_EQ(m_events.load("cut.fev"), kz::soundsystem::EventErrFormat);
    EXPECT_EQ(m_events.load("absent.fev"), kz::soundsystem::EventErrFileNotFound);
    EXPECT_NE(log.finish().find("cut.fev refused"), std::string::npos);
    // The project loaded in SetUp is still usable after both failed loads.
    play("Test/Tones/Tone1k");
    EXPECT_GT(render(0.2).rms(0, kSettle), 0.05);
}

// The streamed sample is half a second long: a looped one plays on past it, refilled inside the
// renders, holding no decoded sample in memory; a one-shot ends after it.
TEST_F(EventSystemTest, StreamedSamplesPlayOnFromTheFileAndEnd)
{
    const EventHandle loop = play("Test/Tones/Streamed");
    const EventHandle shot = play("Test/Tones/StreamedShot");
    EXPECT_EQ(m_events.getLoadedSampleBytes(), 0);
    StereoRender all;
    // Thirty steps of 0.05 seconds make 1.5 seconds, three times the length of the sample, with an
    // update after each step as in a game's frames.
    for (int i = 0; i < 30; ++i) {
        const StereoRender part = render(0.05);
        all.m_samples.insert(all.m_samples.end(), part.m_samples.begin(), part.m_samples.end());
        m_events.update();
    }
    EXPECT_EQ(state(shot) & kz::soundsystem::kEventStatePlaying, 0u);
    EXPECT_NE(state(loop) & kz::soundsystem::kEventStatePlaying, 0u);
    // After the one-shot's end only the loop sounds, unbroken, at its frequency.
    StereoRender tail;
    // Two floats a frame, so this drops the first second. The one-shot ended after half a second,
    // which leaves half a second with the loop alone.
    tail.m_samples.assign(all.m_samples.begin() + 2 * kRate, all.m_samples.end());
    EXPECT_NEAR(tail.frequency(0, kRate), 1000.0, 10.0);
    // Checks the tail in ten pieces of 50 milliseconds, since a short gap would hardly show in the
    // level of the whole.
    for (size_t from = 0; from + 2400 <= tail.frames(); from += 2400) {
        StereoRender piece;
        piece.m_samples.assign(tail.m_samples.begin() + 2 * from, tail.m_samples.begin() + 2 * (from + 2400));
        EXPECT_GT(piece.rms(0), 0.1) << "a gap at frame " << from;
    }
}

TEST_F(EventSystemTest, ALoadPastTheMemoryLimitLeavesItsLayerSilent)
{
    // Set after the project is loaded but before any sample is. The sample of Tone1k does not fit
    // into 48000 bytes, that of Loop does.
    m_events.setMemoryLimit(48000);
    zvtest::LogCapture log;
    const EventHandle big = play("Test/Tones/Tone1k");
    // The load failure stays inside the layer: the event still starts and plays, only silently.
    EXPECT_NE(state(big) & kz::soundsystem::kEventStatePlaying, 0u);
    EXPECT_EQ(render(0.1).rms(0), 0.0);
    play("Test/Tones/Loop");
    EXPECT_GT(render(0.1).rms(0, kSettle), 0.05) << "a sample within the limit still loads";
    const std::string text = log.finish();
    EXPECT_EQ(zvtest::countInLog(text, "memory left"), 1) << text;
    EXPECT_LE(m_events.getLoadedSampleBytes(), 48000);
}

// With two voices a third loop plays virtually (playing, no channels active) and takes a voice as
// soon as one is free; a loop at volume 0 gives its voice up and keeps playing.
TEST_F(EventSystemTest, InstancesBeyondTheVoicesOrAtVolumeZeroPlayVirtually)
{
    // The number of voices is given to init, so the system is started anew with two. Callbacks,
    // media path and output selection are set before init and are not repeated; the project has to
    // be loaded again.
    m_events.release();
    ASSERT_EQ(m_events.init(2, 0), 0);
    ASSERT_EQ(m_events.load("test.fev"), 0);
    const uint32_t playing = kz::soundsystem::kEventStatePlaying;
    const uint32_t active = kz::soundsystem::kEventStateChannelsActive;
    const EventHandle first = play("Test/Tones/Tone1k");
    const EventHandle second = play("Test/Tones/Tone1k");
    const EventHandle third = play("Test/Tones/Tone1k");
    // Masking with both bits and comparing with one proves that the other is clear: playing, but
    // without a voice.
    EXPECT_EQ(state(third) & (playing | active), playing);
    EXPECT_EQ(state(first) & (playing | active), playing | active);
    ASSERT_EQ(m_events.stop(first, true), 0);
    // The freed voice is handed on here, not in the stop itself.
    m_events.update();
    EXPECT_EQ(state(third) & (playing | active), playing | active);
    ASSERT_EQ(m_events.setVolume(second, 0.0f), 0);
    // Volume 0 gives the voice up at once, without an update.
    EXPECT_EQ(state(second) & (playing | active), playing);
    render(0.1);
    m_events.update();
    // The third loop has one of the two voices and the other is free, so the second gets its voice
    // back directly.
    ASSERT_EQ(m_events.setVolume(second, 1.0f), 0);
    EXPECT_EQ(state(second) & (playing | active), playing | active);
}

TEST_F(EventSystemTest, AStopThatLetsThePassEndAndAPause)
{
    const uint32_t playing = kz::soundsystem::kEventStatePlaying;
    const EventHandle loop = play("Test/Tones/Tone1k");
    render(0.3);
    // With false the loop plays to the end of the current pass instead of being cut off.
    ASSERT_EQ(m_events.stop(loop, false), 0);
    m_events.update();
    EXPECT_NE(state(loop) & playing, 0u) << "the one-second pass goes on";
    EXPECT_GT(render(0.5).rms(0), 0.05);
    // Brings the total to 0.3 + 0.5 + 0.3 = 1.1 seconds, just past the one-second pass.
    render(0.3);
    m_events.update();
    EXPECT_EQ(state(loop) & playing, 0u);

    const EventHandle paused = play("Test/Tones/Tone1k");
    ASSERT_EQ(m_events.setPaused(paused, true), 0);
    // Gives the smoothed gain time to reach zero, so that the next render can be compared with
    // exact silence.
    render(0.02);
    EXPECT_EQ(render(0.1).rms(0), 0.0);
    EXPECT_NE(state(paused) & playing, 0u);
    EXPECT_NE(state(paused) & kz::soundsystem::kEventStateChannelsActive, 0u) << "a paused channel stays active";
    ASSERT_EQ(m_events.setPaused(paused, false), 0);
    EXPECT_GT(render(0.1).rms(0, kSettle), 0.05);
}

// On a device the library mixes by itself, non-blocking loads run on the loading thread and the
// streams are refilled on the streamer thread while the caller gets, starts, pauses and updates
// events; release ends both threads within their deadline.
TEST(EventSystemThreads, LoadsAndStreamsRunOnTheirThreadsBesideTheCallerAndEndAtRelease)
{
    using namespace kz::soundsystem;
    ASSERT_TRUE(g_noOutputDeviceOffered);
    // A folder of its own, as the one above belongs to the other suite.
    zvtest::ScratchFolder folder("sound-threads");
    ASSERT_TRUE(zvtest::writeSoundFixtures(folder.path()));
    platform::sound::selectOutput(platform::sound::OutputKind::Devices);
    zvtest::LogCapture log;
    {
        // The block ends the event system's life before the log is read, so messages from its
        // shutdown are included.
        EventSystem events;
        events.setFileSystem({openStd, closeStd, readStd, seekStd}, 0x8000);
        events.setMediaPath(folder.path() + "/");
        ASSERT_EQ(events.init(32, 0), 0);
        ASSERT_FALSE(events.getOutput()->isLoopback());
        ASSERT_EQ(events.load("test.fev"), 0);
        auto stateOf = [&events](EventHandle event) {
            uint32_t bits = 0;
            events.getState(event, &bits);
            return bits;
        };

        // Update only takes finished loads in: the loading thread reads the sample.
        EventHandle tone = 0;
        ASSERT_EQ(events.getEvent("Test/Tones/Tone1k", EventModeNonBlocking, &tone), 0);
        // An upper limit, so that a load that never finishes fails the assertion below instead of
        // hanging the test.
        const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (stateOf(tone) != kEventStateReady && std::chrono::steady_clock::now() < patience) {
            // Calls update in a loop because a load that the thread has finished becomes visible
            // to the caller only there.
            events.update();
            std::this_thread::yield();
        }
        ASSERT_EQ(stateOf(tone), kEventStateReady);
        EXPECT_EQ(events.start(tone), 0);

        // The streamer refills the streams while this thread starts, pauses and updates them.
        EventHandle streamed = 0;
        ASSERT_EQ(events.getEvent("Test/Tones/Streamed", EventModeBlocking, &streamed), 0);
        EXPECT_EQ(events.start(streamed), 0);
        // Streamed samples hold no decoded data, so what is counted here comes from the tone.
        EXPECT_GT(events.getLoadedSampleBytes(), 0) << "the tone's sample";
        constexpr int kFrames = 200;
        // The pause changes every 20 frames: off for 0 to 19, on for 20 to 39, and so on. The last
        // stretch, 180 to 199, is paused, which is why the pause is lifted after the loop.
        for (int frame = 0; frame < kFrames; ++frame) {
            if (frame % 20 == 0) {
                EXPECT_EQ(events.setPaused(streamed, (frame / 20) % 2 == 1), 0) << frame;
            }
            EXPECT_EQ(events.update(), 0) << frame;
        }
        EXPECT_EQ(events.setPaused(streamed, false), 0);
        EXPECT_NE(stateOf(streamed) & kEventStatePlaying, 0u);
        events.release();
    }
    platform::sound::selectOutput(platform::sound::OutputKind::Devices);
    const std::string text = log.finish();
    // The text is logged when a thread outlives its deadline, so its absence shows that both ended
    // in time.
    EXPECT_EQ(text.find("did not end"), std::string::npos) << text;
}

} // namespace
