/*
 * Checks how the sound service indexes events, binds them to sources, and handles category
 * volumes, music parameters and reverb records over the generated test project. The fixture
 * supplies an initialised service and a clock that starts at 1000 and moves only when a test sets
 * m_now or calls updateAt. An event is loaded first to get its hash, and the hash is then bound to
 * a source, which holds the event until it is destroyed. Several tests look past the service into
 * events() to tell a value that was forwarded from one the service only remembers.
 */
#include "kz/soundsystem/fmod/kzSoundSystemFMOD.h"
#include "kz/soundsystem/kzSource.h"
#include "tests/kz/soundsystem/fmod/SoundServiceFixture.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using kz::soundsystem::ReverbProperties;
using kz::soundsystem::Source;
using zvtest::SoundServiceTest;

// Binds with the blocking form of setEvent, so a test can measure the loaded bytes straight away
// with no update in between. The result is null when the service gives no source. The caller owns
// it, and destroying it is what unbinds the event.
std::unique_ptr<Source> bound(kz::soundsystem::SoundSystemFMOD& sound, int32_t hash)
{
    std::unique_ptr<Source> source(sound.createSource());
    if (source != nullptr)
        source->setEvent(hash, true);
    return source;
}

TEST_F(SoundServiceTest, AnUnknownNameIsIndexedWithIdZeroAndBindsNothing)
{
    zvtest::LogCapture log;
    const int32_t unknown = load("Test/Tones/Nothing");
    EXPECT_EQ(unknown, static_cast<int32_t>(kz::HashKey("Test/Tones/Nothing").getHash()));
    EXPECT_EQ(load("Test/Tones/Nothing"), unknown) << "indexed once, found again";
    // A name that does exist is loaded inside the same capture, so the single warning counted
    // below also shows that a found event logs none.
    load("Test/Tones/Short");
    const std::string text = log.finish();
    EXPECT_EQ(zvtest::countInLog(text, "Sound event Test/Tones/Nothing ("), 1) << text;
    EXPECT_EQ(zvtest::countInLog(text, "is not in the loaded sound projects"), 1) << text;
    EXPECT_EQ(m_sound->getEventInstance(unknown, true), 0u) << "system id 0 is no event here";
    EXPECT_EQ(m_sound->getEventInstance(-1, true), 0u);
    EXPECT_EQ(m_sound->findEventParameter(unknown, 0), -1);
    auto source = bound(*m_sound, unknown);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->getEventHash(), unknown) << "the hash is kept without an instance";
    EXPECT_EQ(source->getState(), Source::StateStopped);
    // With no instance behind the source there is nothing to start, so play must leave it not
    // playing.
    source->play();
    EXPECT_FALSE(source->isPlaying());
}

TEST_F(SoundServiceTest, ParametersAreFoundByHashInTheEventsOrder)
{
    const int32_t distant = load("Test/Tones/Distant");
    // The result is a position within the event, so 0 is a real answer and only -1 means not
    // found.
    EXPECT_EQ(m_sound->findEventParameter(distant, static_cast<int32_t>(kz::HashKey("(distance)").getHash())), 0);
    EXPECT_EQ(m_sound->findEventParameter(distant, static_cast<int32_t>(kz::HashKey("rpm").getHash())), 1);
    EXPECT_EQ(m_sound->findEventParameter(distant, static_cast<int32_t>(kz::HashKey("gear").getHash())), -1);
    EXPECT_EQ(m_sound->findEventParameter(load("Test/Tones/Tone1k"), 0), -1) << "an event without parameters";
}

TEST_F(SoundServiceTest, TheLastUnbindDefersTheReleaseOfTheEventsData)
{
    const int32_t tone = load("Test/Tones/Tone1k");
    auto first = bound(*m_sound, tone);
    auto second = bound(*m_sound, tone);
    // Measured while both sources hold the event. The later byte counts are compared with this one
    // to see whether the data is still in memory.
    const int64_t loaded = events().getLoadedSampleBytes();
    ASSERT_GT(loaded, 0);
    first.reset();
    EXPECT_EQ(m_sound->getPendingReleaseCount(), 0) << "one source still holds the event";
    m_now = 2000;
    second.reset();
    EXPECT_EQ(m_sound->getPendingReleaseCount(), 1);

    // A bind within the delay cancels the release.
    m_now = 6000;
    auto third = bound(*m_sound, tone);
    EXPECT_EQ(m_sound->getPendingReleaseCount(), 0);
    // The release queued at 2000 would be 6000 old by now and so overdue. Unchanged bytes
    // therefore show that the bind at 6000 cancelled it.
    updateAt(8000);
    EXPECT_EQ(events().getLoadedSampleBytes(), loaded);

    m_now = 10000;
    third.reset();
    const struct {
        uint32_t m_at;
        bool m_freed;
    } steps[] = {{12000, false}, {15000, false}, {15034, true}};
    // The last unbind was at 10000. At 15000 exactly 5000 have passed and the data is still held;
    // at 15034 it is freed and leaves the pending count. The gaps between these updates, the
    // shortest being 34, are long enough to pass the update throttle.
    for (const auto& step : steps) {
        updateAt(step.m_at);
        EXPECT_EQ(events().getLoadedSampleBytes() < loaded, step.m_freed) << step.m_at;
        EXPECT_EQ(m_sound->getPendingReleaseCount(), step.m_freed ? 0 : 1) << step.m_at;
    }
}

TEST_F(SoundServiceTest, ReleasesDueTogetherAreFreedOnePerThrottledUpdate)
{
    std::unique_ptr<Source> sources[] = {bound(*m_sound, load("Test/Tones/Tone1k")), bound(*m_sound, load("Test/Tones/Short")),
                                         bound(*m_sound, load("Test/Tones/Engine"))};
    // All three unbinds happen at clock 1000, so at 7000 each release is overdue and only the
    // limit of one per update holds the other two back.
    for (auto& source : sources)
        source.reset();
    ASSERT_EQ(m_sound->getPendingReleaseCount(), 3);
    updateAt(7000);
    EXPECT_EQ(m_sound->getPendingReleaseCount(), 2);
    updateAt(7010);
    EXPECT_EQ(m_sound->getPendingReleaseCount(), 2) << "not a throttled update";
    updateAt(7050);
    EXPECT_EQ(m_sound->getPendingReleaseCount(), 1);
    updateAt(7100);
    EXPECT_EQ(m_sound->getPendingReleaseCount(), 0);
}

TEST_F(SoundServiceTest, ACategoryVolumeReachesTheEventSystemOnlyWhenItChanges)
{
    // The counter is compared with this starting value, so sets made before the test do not
    // matter.
    const uint32_t before = events().getCategorySetCount();
    const struct {
        float m_volume;
        uint32_t m_sets;
    } steps[] = {{0.5f, 1}, {0.5f, 1}, {0.7f, 2}, {0.7f, 2}, {0.5f, 3}};
    // The comparison is with the last value set, not with any earlier one: the final 0.5 goes
    // through again because 0.7 came between.
    for (const auto& step : steps) {
        m_sound->setCategoryVolume("parent", step.m_volume);
        EXPECT_EQ(events().getCategorySetCount() - before, step.m_sets) << step.m_volume;
        EXPECT_FLOAT_EQ(m_sound->getCategoryVolume("parent"), step.m_volume);
    }
    // A category the project does not have must not reach the event system, so the count stays at
    // 3.
    m_sound->setCategoryVolume("absent", 0.5f);
    EXPECT_EQ(events().getCategorySetCount() - before, 3u);
}

TEST_F(SoundServiceTest, ACategoryNeverSetIsReadFromTheEventSystemAndNotStored)
{
    kz::soundsystem::EventCategoryHandle child = 0;
    ASSERT_EQ(events().getCategory("child", &child), 0);
    // The volume is changed behind the service's back. If the first read had stored 0.3, the
    // second pass would get 0.3 instead of 0.6.
    for (float volume : {0.3f, 0.6f}) {
        ASSERT_EQ(events().setCategoryVolume(child, volume), 0);
        EXPECT_FLOAT_EQ(m_sound->getCategoryVolume("child"), volume);
    }
    // Read after the loop, whose direct sets must not be counted. Had the last read stored 0.6,
    // setting 0.6 here would be skipped as unchanged.
    const uint32_t before = events().getCategorySetCount();
    m_sound->setCategoryVolume("child", 0.6f);
    EXPECT_EQ(events().getCategorySetCount(), before + 1) << "the read stored nothing, so the first set goes through";
}

TEST_F(SoundServiceTest, AMusicParameterNameHeldTwiceIsSetTwiceAndReadFromTheFirst)
{
    EXPECT_FLOAT_EQ(m_sound->getMusicParameter("GameSpeed"), 1.0f);
    m_sound->setMusicParameter("GameSpeed", 0.5f);
    float second = 0.0f;
    // Reads the second holder of the name directly from the event system, since the service's
    // getter reports only the first.
    ASSERT_EQ(events().getMusicParameterValue(3, &second), 0);
    EXPECT_FLOAT_EQ(second, 0.5f);
    EXPECT_FLOAT_EQ(m_sound->getMusicParameter("GameSpeed"), 0.5f);
    m_sound->setMusicParameter("GAMESPEED", 0.9f);
    EXPECT_FLOAT_EQ(m_sound->getMusicParameter("GameSpeed"), 0.5f) << "names are compared exactly";
}

// Every field of the two records against the published values.
void expectRecord(const ReverbProperties& r, bool room)
{
    // Each row holds the value read, then the one expected in the room record and in the off
    // record. Integers are widened to double so that one table and one tolerance serve all fields;
    // the tolerance is needed because values such as 1.9 are not exact in a float.
    const struct {
        const char* m_field;
        double m_got;
        double m_room;
        double m_off;
    } fields[] = {
        {"Instance", double(r.m_instance), 0, 0}, {"Environment", double(r.m_environment), 2, -1},
        {"EnvSize", r.m_envSize, 1.9, 7.5}, {"EnvDiffusion", r.m_envDiffusion, 1.0, 1.0},
        {"Room", double(r.m_room), -1000, -10000}, {"RoomHF", double(r.m_roomHF), -454, -10000},
        {"RoomLF", double(r.m_roomLF), 0, 0}, {"DecayTime", r.m_decayTime, 0.4, 1.0},
        {"DecayHFRatio", r.m_decayHFRatio, 0.83, 1.0}, {"DecayLFRatio", r.m_decayLFRatio, 1.0, 1.0},
        {"Reflections", double(r.m_reflections), -1646, -2602}, {"ReflectionsDelay", r.m_reflectionsDelay, 0.002, 0.007},
        {"ReflectionsPan0", r.m_reflectionsPan[0], 0, 0}, {"ReflectionsPan1", r.m_reflectionsPan[1], 0, 0},
        {"ReflectionsPan2", r.m_reflectionsPan[2], 0, 0}, {"Reverb", double(r.m_reverb), 53, 200},
        {"ReverbDelay", r.m_reverbDelay, 0.003, 0.011}, {"ReverbPan0", r.m_reverbPan[0], 0, 0},
        {"ReverbPan1", r.m_reverbPan[1], 0, 0}, {"ReverbPan2", r.m_reverbPan[2], 0, 0},
        {"EchoTime", r.m_echoTime, 0.25, 0.25}, {"EchoDepth", r.m_echoDepth, 0, 0},
        {"ModulationTime", r.m_modulationTime, 0.25, 0.25}, {"ModulationDepth", r.m_modulationDepth, 0, 0},
        {"AirAbsorptionHF", r.m_airAbsorptionHF, -5.0, -5.0}, {"HFReference", r.m_hfReference, 5000, 5000},
        {"LFReference", r.m_lfReference, 250, 250}, {"RoomRolloffFactor", r.m_roomRolloffFactor, 0, 0},
        {"Diffusion", r.m_diffusion, 100, 0}, {"Density", r.m_density, 100, 0},
        {"Flags", double(r.m_flags), 0x3F, 0x33F},
    };
    for (const auto& field : fields)
        EXPECT_NEAR(field.m_got, room ? field.m_room : field.m_off, 1e-6) << field.m_field << (room ? " room" : " off");
}

TEST_F(SoundServiceTest, AnUnknownPresetGivesTheRoomRecordAndResetGivesTheOffRecord)
{
    ReverbProperties record;
    m_sound->setReverbPreset("NoSuchPreset");
    m_sound->getReverbProperties(record);
    expectRecord(record, true);
    m_sound->getReverbPreset("NoSuchPreset", record);
    expectRecord(record, true);
    // A preset is applied first so that the reset has something to undo.
    m_sound->setReverbPreset("UI_Garage");
    m_sound->resetReverb();
    m_sound->getReverbProperties(record);
    expectRecord(record, false);
    // The record still holds the off values here, with a room of -10000. The -1200 differs from
    // that and from the -1000 of the room record, so it can only come from the preset.
    m_sound->getReverbPreset("UI_Garage", record);
    EXPECT_EQ(record.m_room, -1200) << "a preset found replaces the room values";
}

} // namespace
