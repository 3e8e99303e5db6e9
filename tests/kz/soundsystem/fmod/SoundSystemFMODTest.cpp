/*
 * Exercises the sound service from start-up to shutdown: output selection, update throttling, file
 * callbacks, project loading and source ownership. Most tests select an output, then initialise a
 * service of their own, because the output has to be chosen before init. Scripted sources record
 * what the service does to them in a shared call log, which shows updates and deletions without
 * real playback. The file tests run against a scratch folder mounted as "snd", and the last suite
 * lets the service render its own loopback and checks the frames it hands over.
 */
#include "kz/soundsystem/fmod/kzSoundSystemFMOD.h"

#include "kz/base/kzHashKey.h"
#include "kz/file/kzFile.h"
#include "kz/file/kzFileManager.h"
#include "kz/soundsystem/events/kzEventSystem.h"
#include "kz/soundsystem/kzSource.h"
#include "platform/sound/soundOutput.h"
#include "tests/kz/soundsystem/fmod/SoundServiceFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/SoundDoubles.h"
#include "tests/support/SoundRender.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace {

using kz::soundsystem::SoundSystemFMOD;
using platform::sound::Layout;
using platform::sound::LoopbackSettings;
using platform::sound::OutputKind;

// Selects an output for one test and puts the devices back after it.
class OutputScope {
public:
    // Declare it before the service in a test: locals are destroyed in reverse order, so the
    // service then shuts down while its own output is still the selected one.
    explicit OutputScope(OutputKind kind, const LoopbackSettings& loopback = LoopbackSettings())
    {
        platform::sound::selectOutput(kind, loopback);
    }
    ~OutputScope() { platform::sound::selectOutput(OutputKind::Devices); }
};

// The source gets an empty event table, as these tests only count updates and deletions. The log
// is shared, so it can still be read after the source is gone.
std::unique_ptr<zvtest::ScriptedSource> scriptedSource(int id, std::shared_ptr<zvtest::SoundCallLog> log)
{
    return std::make_unique<zvtest::ScriptedSource>(id, std::move(log), std::make_shared<std::map<int32_t, zvtest::ScriptedEvent>>());
}

TEST(SoundSystemFMOD, WithoutAnOutputDriverEveryOperationIsInactive)
{
    OutputScope none(OutputKind::None);
    auto log = std::make_shared<zvtest::SoundCallLog>();
    SoundSystemFMOD sound;
    // After a failed init the service object stays usable, and the calls below must return neutral
    // values and not fail: null, -1, 0 or an empty name.
    EXPECT_FALSE(sound.init(""));
    EXPECT_FALSE(sound.isInitialised());
    EXPECT_EQ(sound.createSource(), nullptr);
    // An idle service answers -1, unlike a running one, which gives even an unknown name its hash.
    EXPECT_EQ(sound.loadEvent(kz::HashKey("Test/Tones/Tone1k", true)), -1);
    sound.setListenerPosition({1.0f, 2.0f, 3.0f});
    EXPECT_EQ(sound.getListenerPosition().x, 0.0f);
    auto source = scriptedSource(1, log);
    sound.addSource(source.get());
    sound.update(1.0f / 60.0f);
    EXPECT_EQ(source->updates(), 0) << "update returns at once, sources included";
    EXPECT_EQ(sound.getEventSystem()->getUpdateCount(), 0u);
    sound.loadProject("soundsystem\\win\\", "ZorvanKVQ.fev");
    EXPECT_TRUE(sound.getProjectName().isEmpty());
    EXPECT_EQ(sound.getCategoryVolume("music"), 0.0f);
    EXPECT_EQ(sound.setReverbPreset("UI_Garage"), 0);
    sound.removeSource(source.get());
}

TEST(SoundSystemFMOD, ALoopbackRefusingFivePointOneIsRetriedInStereo)
{
    LoopbackSettings loopback;
    loopback.m_layout = Layout::Surround51;
    // The mask has one bit per layout, at the layout's enum value. Refusing the very layout that
    // is asked for makes the first attempt fail and forces the retry.
    loopback.m_refusedLayouts = 1u << static_cast<int>(Layout::Surround51);
    OutputScope scope(OutputKind::Loopback, loopback);
    zvtest::LogCapture log;
    SoundSystemFMOD sound;
    ASSERT_TRUE(sound.init(""));
    const std::string text = log.finish();
    EXPECT_EQ(zvtest::countInLog(text, "Retry INIT"), 1) << text;
    platform::sound::Output* output = sound.getEventSystem()->getOutput();
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->getChannels(), 2);
    // Filled with ones so that a zero afterwards proves the render wrote to the buffer. The size
    // is 256 frames of two samples.
    std::vector<float> frames(2 * 256, 1.0f);
    EXPECT_TRUE(output->render(frames.data(), 256));
    EXPECT_EQ(frames[0], 0.0f) << "silence rendered in stereo";
}

TEST(SoundSystemFMOD, UpdatesAreThrottledWhileSourcesAreServicedEveryCall)
{
    OutputScope scope(OutputKind::Loopback);
    auto log = std::make_shared<zvtest::SoundCallLog>();
    SoundSystemFMOD sound;
    uint32_t now = 1000;
    // The lambda holds a reference to the local variable, so assigning to now moves the service's
    // clock.
    sound.setClock([&now] { return now; });
    ASSERT_TRUE(sound.init(""));
    auto source = scriptedSource(1, log);
    sound.addSource(source.get());
    // The interval counts from the last event update, not from the last call. 1020 is 20 after
    // 1000 and is skipped, 1034 is 34 after it and runs, and 1050 is only 16 after 1034. The
    // source is serviced in all four calls.
    const struct {
        uint32_t m_at;
        uint32_t m_eventUpdates;
        int m_sourceUpdates;
    } steps[] = {{1000, 1, 1}, {1020, 1, 2}, {1034, 2, 3}, {1050, 2, 4}};
    for (const auto& step : steps) {
        now = step.m_at;
        sound.update(1.0f / 60.0f);
        EXPECT_EQ(sound.getEventSystem()->getUpdateCount(), step.m_eventUpdates) << step.m_at;
        EXPECT_EQ(source->updates(), step.m_sourceUpdates) << step.m_at;
    }
    // The clock wraps: the difference is unsigned.
    now = 0xFFFFFFF0u;
    // This call is far beyond 1034 and makes the third event update. From 0xFFFFFFF0 to 0x10 the
    // unsigned difference is 0x20, or 32, which is still too short, so the count stays at 3.
    sound.update(0.0f);
    now = 0x10u;
    sound.update(0.0f);
    EXPECT_EQ(sound.getEventSystem()->getUpdateCount(), 3u);
    // The test owns this source, while the service deletes those it still holds at shutdown. It
    // has to be taken off the list before the unique_ptr frees it.
    sound.removeSource(source.get());
}

TEST(SoundSystemFMOD, SoundFileNamesAreLowerCaseWithBanksAsPacks)
{
    // The upper-case extension is replaced too, and so is each ".fsb" in a name, not just the
    // last. Folders and their backslashes stay, apart from the case, and a ".fev" keeps its
    // extension.
    const struct {
        const char* m_asked;
        const char* m_opened;
    } names[] = {{"Music.FSB", "music.pak"}, {"a.fsb.fsb", "a.pak.pak"}, {"X.FEV", "x.fev"},
                 {"soundsystem\\win\\ZorvanKVQ.fev", "soundsystem\\win\\zorvankvq.fev"}};
    for (const auto& name : names)
        EXPECT_STREQ(SoundSystemFMOD::soundFileName(name.m_asked).getData(), name.m_opened);
}

// Puts a new file manager in place of the global one for each test, with a scratch folder mounted
// as "snd". The callbacks under test are static and need no service object.
class SoundFileCallbacks : public testing::Test {
protected:
    void SetUp() override
    {
        // The temporary stream closes at the end of this statement, so the ten bytes are on disk
        // before the folder is mounted.
        std::ofstream(m_folder.root() / "music.pak", std::ios::binary) << "0123456789";
        m_saved = kz::file::g_fileManager;
        kz::file::g_fileManager = nullptr;
        m_files.reset(kz::file::createFileManager());
        ASSERT_TRUE(m_files->mountDirectory(m_folder.path().c_str(), "snd"));
    }
    void TearDown() override
    {
        // The manager goes first and the saved pointer is put back last, so whatever the
        // destruction does to the global cannot remain.
        m_files.reset();
        kz::file::g_fileManager = m_saved;
    }

    // Declared before the manager and so destroyed after it: the folder outlives the manager that
    // has it mounted.
    zvtest::ScratchFolder m_folder{"soundfiles"};
    std::unique_ptr<kz::file::FileManager> m_files;
    kz::file::FileManager* m_saved = nullptr;
};

TEST_F(SoundFileCallbacks, OpenReadSeekAndCloseThroughTheFileManager)
{
    uint32_t size = 0;
    void* handle = nullptr;
    void* userData = nullptr;
    // The file on disk is "music.pak", so this open succeeds only if the callback converts the
    // name first.
    ASSERT_EQ(SoundSystemFMOD::openFile("snd:/Music.FSB", &size, &handle, &userData), 0);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(userData), 0x12345678u);
    char buffer[16] = {};
    uint32_t got = 0;
    EXPECT_EQ(SoundSystemFMOD::readFile(handle, buffer, 4, &got, userData), 0);
    EXPECT_EQ(std::string(buffer, got), "0123");
    EXPECT_EQ(SoundSystemFMOD::readFile(handle, buffer, 4, nullptr, userData), 0) << "no count pointer: nothing read";
    // The offset counts from the start of the file. Counted from the position after the first
    // read, 4, it would land at 12, beyond the ten bytes.
    EXPECT_EQ(SoundSystemFMOD::seekFile(handle, 8, userData), 0);
    // Four bytes are asked for at offset 8 and two are left. The call reports 22 but still
    // delivers those two and their count, so a caller must look at the count as well as the
    // result.
    EXPECT_EQ(SoundSystemFMOD::readFile(handle, buffer, 4, &got, userData), 22) << "short read";
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(std::string(buffer, got), "89");
    EXPECT_EQ(SoundSystemFMOD::closeFile(handle, userData), 0);

    // A missing file and a null handle give different results, 23 and 37.
    EXPECT_EQ(SoundSystemFMOD::openFile("snd:/Missing.fsb", &size, &handle, &userData), 23);
    EXPECT_EQ(SoundSystemFMOD::closeFile(nullptr, nullptr), 37);
    EXPECT_EQ(SoundSystemFMOD::readFile(nullptr, buffer, 4, &got, nullptr), 37);
    EXPECT_EQ(SoundSystemFMOD::seekFile(nullptr, 0, nullptr), 37);
}

TEST(SoundSystemFMOD, LoadProjectKeepsTheNameBeforeTheFirstDot)
{
    OutputScope scope(OutputKind::Loopback);
    SoundSystemFMOD sound;
    ASSERT_TRUE(sound.init(""));
    sound.loadProject("soundsystem\\win\\", "ZorvanKVQ.fev");
    // The project name keeps its upper case, although soundFileName gives the file to open in
    // lower case.
    EXPECT_STREQ(sound.getProjectName().getData(), "ZorvanKVQ");
    kz::soundsystem::ReverbProperties reverb;
    // Set to a value that neither reverb record has, so the -10000 below must have been written by
    // the service.
    reverb.m_room = 0;
    sound.getReverbProperties(reverb);
    EXPECT_EQ(reverb.m_room, -10000) << "the project load ends with reverb off";
    EXPECT_EQ(reverb.m_flags, 0x33Fu);
}

TEST(SoundSystemFMOD, ShutdownDeletesTheSourcesStillLive)
{
    OutputScope scope(OutputKind::Loopback);
    auto log = std::make_shared<zvtest::SoundCallLog>();
    {
        // The inner block ends the service's life before the log is checked. release() hands each
        // source over for good, so the service must delete it, and the counts of 1 show that it
        // does so exactly once.
        SoundSystemFMOD sound;
        ASSERT_TRUE(sound.init(""));
        sound.addSource(scriptedSource(1, log).release());
        sound.addSource(scriptedSource(2, log).release());
    }
    EXPECT_EQ(log->count("1 delete"), 1);
    EXPECT_EQ(log->count("2 delete"), 1);
}

// The service over a project of the test fixtures, read through the file manager like the game's.
TEST_F(SoundFileCallbacks, EventsCategoriesMusicAndReverbThroughTheService)
{
    // The folder was already mounted in SetUp, so the test relies on files added after the mount
    // being found.
    ASSERT_TRUE(zvtest::writeSoundFixtures(m_folder.path()));
    // Banks are stored as ".pak": the fixture's bank under the name the service opens.
    std::filesystem::copy_file(m_folder.root() / "test.fsb", m_folder.root() / "test.pak");
    OutputScope scope(OutputKind::Loopback);
    SoundSystemFMOD sound;
    ASSERT_TRUE(sound.init(""));
    sound.loadProject("snd:/", "Test.fev");
    EXPECT_STREQ(sound.getProjectName().getData(), "Test");

    const int32_t engine = sound.loadEvent(kz::HashKey("Test/Tones/Engine", true));
    EXPECT_EQ(engine, static_cast<int32_t>(kz::HashKey("Test/Tones/Engine").getHash()));
    EXPECT_EQ(sound.getEventMaxPlaybacks(&engine), 4);
    const int32_t unknown = sound.loadEvent(kz::HashKey("Test/Tones/Nothing", true));
    // The hash of an unknown name cannot be told from a valid one by its value; the 0 playbacks
    // below are what set it apart.
    EXPECT_NE(unknown, -1) << "an unknown name is remembered";
    EXPECT_EQ(sound.getEventMaxPlaybacks(&unknown), 0);

    EXPECT_FLOAT_EQ(sound.getCategoryVolume("child"), 1.0f) << "the event system's own volume";
    sound.setCategoryVolume("parent", 0.25f);
    EXPECT_FLOAT_EQ(sound.getCategoryVolume("parent"), 0.25f);
    // A category that does not exist reads as 0, while one that was never set reads as the event
    // system's 1.
    EXPECT_FLOAT_EQ(sound.getCategoryVolume("absent"), 0.0f);

    EXPECT_FLOAT_EQ(sound.getMusicParameter("GameSpeed"), 1.0f);
    sound.setMusicParameter("GameSpeed", 0.5f);
    EXPECT_FLOAT_EQ(sound.getMusicParameter("GameSpeed"), 0.5f);
    EXPECT_FLOAT_EQ(sound.getMusicParameter("gamespeed"), 0.0f) << "names are compared exactly";

    kz::soundsystem::ReverbProperties reverb;
    // The three steps give three different room values, -1200, -1000 and -10000, so a step that
    // did nothing would show.
    sound.setReverbPreset("UI_Garage");
    sound.getReverbProperties(reverb);
    EXPECT_EQ(reverb.m_room, -1200);
    sound.setReverbPreset("NoSuchPreset");
    sound.getReverbProperties(reverb);
    EXPECT_EQ(reverb.m_room, SoundSystemFMOD::kReverbRoom.m_room) << "a preset not found gives the room values";
    sound.resetReverb();
    sound.getReverbProperties(reverb);
    EXPECT_EQ(reverb.m_room, -10000);
}

} // namespace

namespace heard_loopback {

// A loopback that asks for it is rendered by the service itself: each update renders as long as
// its step, the parts of a frame carried on to the next, and hands the frames over.
class HeardLoopback : public zvtest::SoundServiceTest {
protected:
    // SetUp calls this before init. The callback keeps a pointer to the fixture, which holds
    // because TearDown destroys the service before the fixture's members go.
    void selectOutput() override
    {
        LoopbackSettings loopback;
        loopback.m_rate = kRate;
        loopback.m_heard = [this](const void* samples, int32_t frames, int32_t channels) {
            EXPECT_EQ(channels, 2);
            const auto* values = static_cast<const float*>(samples);
            // Samples are interleaved, so the number of floats is frames times channels.
            m_heard.m_samples.insert(m_heard.m_samples.end(), values, values + frames * channels);
            m_renders.push_back(frames);
        };
        platform::sound::selectOutput(OutputKind::Loopback, loopback);
    }

    zvtest::StereoRender m_heard;
    // One entry for each hand-over, in frames, so a test can count the renders apart from their
    // total length.
    std::vector<int32_t> m_renders;
};

TEST_F(HeardLoopback, EachUpdateRendersItsStepAndHandsItOver)
{
    m_sound->update(0.0f);
    EXPECT_TRUE(m_renders.empty()) << "a step of nothing renders nothing";
    std::unique_ptr<kz::soundsystem::Source> tone(m_sound->createSource());
    tone->setEvent(load("Test/Tones/Tone1k"), true);
    // Each step is 0.0123 * 48000 = 590.4 frames, or 2952 over five. Dropping the fraction each
    // time would give 2950, which is outside the tolerance of one frame.
    for (int i = 0; i < 5; ++i)
        m_sound->update(0.0123f);
    ASSERT_EQ(m_renders.size(), 5u);
    EXPECT_NEAR(static_cast<double>(m_heard.frames()), 5 * 0.0123 * kRate, 1.0);
    EXPECT_EQ(m_heard.rms(0), 0.0) << "nothing plays yet";

    tone->play();
    const size_t before = m_heard.frames();
    // Each updateAt passes a step of 1/60 s, or 800 frames, so six make 4800. The clock moves only
    // 17 per call, too little for an event update every time, yet each step must still be
    // rendered.
    for (int i = 0; i < 6; ++i)
        updateAt(1100 + 17 * static_cast<uint32_t>(i));
    EXPECT_NEAR(static_cast<double>(m_heard.frames() - before), 6.0 * kRate / 60.0, 1.0) << "with the carried part";
    // Skips the first 480 frames after play, 10 ms, so that the start of the tone does not disturb
    // the level or the frequency measured.
    EXPECT_GT(m_heard.rms(0, before + kRate / 100), 0.05) << "the tone, through the service's own renders";
    EXPECT_NEAR(m_heard.frequency(0, kRate, before + kRate / 100), 1000.0, 10.0);
}

} // namespace heard_loopback
