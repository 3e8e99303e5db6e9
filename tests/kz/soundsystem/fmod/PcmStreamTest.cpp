/*
 * Checks the layer that turns a caller's handle and a byte reader into a playable stream.
 * loadSound ties the two together, playSound starts the pulling, and stopSound removes the entry.
 * The tests either inspect the stream record through the event system underneath, or render from
 * the loopback output and measure what arrives. The reader is lent to the stream, so it must
 * outlive any playback that pulls from it.
 */
#include "kz/base/kzMemoryStream.h"
#include "kz/soundsystem/events/kzEventSystem.h"
#include "kz/soundsystem/fmod/kzSoundSystemFMOD.h"
#include "kz/thread/kzMutex.h"
#include "platform/sound/soundOutput.h"
#include "tests/support/SoundRender.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <numbers>

namespace {

using kz::soundsystem::SoundSystemFMOD;
using kz::soundsystem::UserSoundInfo;
using platform::sound::LoopbackSettings;
using platform::sound::OutputKind;

constexpr int kRate = 48000;

// Counts how often the stream's reader was locked around a read.
class CountingMutex : public kz::thread::Mutex {
public:
    // Counts without excluding anyone, so it only suits tests where nothing else touches the
    // reader. The atomics keep the totals exact even if pulls come from another thread.
    void lock() override { ++m_locks; }
    void unlock() override { ++m_unlocks; }
    std::atomic<int> m_locks{0};
    std::atomic<int> m_unlocks{0};
};

// Interleaved 16-bit stereo of a sine at `hertz`, half scale.
void writeTone(kz::MemoryStream& stream, double hertz, int frames, int rate = kRate)
{
    for (int i = 0; i < frames; ++i) {
        // Peaks at 16000 of 32768, about 0.49, which is an RMS of about 0.35 at full volume. Each
        // frame adds four bytes, the same sample on both sides.
        const auto sample = static_cast<int16_t>(16000.0 * std::sin(2.0 * std::numbers::pi * hertz * i / rate));
        const int16_t frame[2] = {sample, sample};
        stream.write(frame, sizeof(frame));
    }
}

class PcmStreamTest : public testing::Test {
protected:
    void SetUp() override
    {
        LoopbackSettings loopback;
        loopback.m_rate = kRate;
        platform::sound::selectOutput(OutputKind::Loopback, loopback);
        m_sound = std::make_unique<SoundSystemFMOD>();
        ASSERT_TRUE(m_sound->init(""));
    }
    void TearDown() override
    {
        // The sound system goes while m_reader still exists, since fixture members are destroyed
        // only after TearDown, and before the output is switched back.
        m_sound.reset();
        platform::sound::selectOutput(OutputKind::Devices);
    }

    UserSoundInfo infoOf(uint32_t handle)
    {
        UserSoundInfo info;
        // Translates the caller's handle into the event system's sound handle and asks for that
        // sound's record. A failure here is not fatal, so the test goes on with the record as it
        // stands.
        EXPECT_EQ(m_sound->getEventSystem()->getSoundInfo(m_sound->getPcmSound(handle), &info), 0);
        return info;
    }

    // Renders in pieces shorter than the stream's buffers, as a device pulls them.
    zvtest::StereoRender render(double seconds)
    {
        constexpr int kPiece = 1024;
        zvtest::StereoRender out;
        // Rounds down to whole pieces: 0.1 s is 4800 / 1024 = 4 pieces, or 4096 frames.
        out.m_samples.resize(static_cast<size_t>(seconds * kRate / kPiece) * kPiece * 2);
        for (size_t frame = 0; frame < out.frames(); frame += kPiece)
            EXPECT_TRUE(m_sound->getEventSystem()->getOutput()->render(out.m_samples.data() + 2 * frame, kPiece));
        return out;
    }

    std::unique_ptr<SoundSystemFMOD> m_sound;
    kz::MemoryStream m_reader;
};

TEST_F(PcmStreamTest, LayoutsGiveTheirChannelsAndFormats)
{
    struct Case {
        int32_t layout;
        int32_t channels;
        int32_t format;
    };
    // Layouts 1 to 4 alternate 8-bit and 16-bit, mono first and then stereo. Layout 6 gives five
    // channels, not six, and the codes 0 and 9 fall back to 16-bit stereo.
    const Case cases[] = {
        {1, 1, kz::soundsystem::SoundFormatPcm8},  {2, 1, kz::soundsystem::SoundFormatPcm16},
        {3, 2, kz::soundsystem::SoundFormatPcm8},  {4, 2, kz::soundsystem::SoundFormatPcm16},
        {5, 4, kz::soundsystem::SoundFormatPcm16}, {6, 5, kz::soundsystem::SoundFormatPcm16},
        {0, 2, kz::soundsystem::SoundFormatPcm16}, {9, 2, kz::soundsystem::SoundFormatPcm16},
    };
    for (const Case& c : cases) {
        const auto handle = static_cast<uint32_t>(100 + c.layout);
        ASSERT_TRUE(m_sound->loadSound(handle, c.layout, 22050, 1024, &m_reader, nullptr)) << c.layout;
        const UserSoundInfo info = infoOf(handle);
        EXPECT_EQ(info.m_channels, c.channels) << c.layout;
        EXPECT_EQ(info.m_format, c.format) << c.layout;
        EXPECT_EQ(info.m_defaultFrequency, 22050) << c.layout;
        EXPECT_TRUE(m_sound->stopSound(handle)) << c.layout;
    }
    EXPECT_EQ(m_sound->getPcmStreamCount(), 0);
}

TEST_F(PcmStreamTest, StereoStreamOfTwiceTheBufferAndASecondLoadRefused)
{
    ASSERT_TRUE(m_sound->loadSound(7, 4, kRate, 4096, &m_reader, nullptr));
    const UserSoundInfo info = infoOf(7);
    EXPECT_EQ(info.m_channels, 2);
    EXPECT_EQ(info.m_format, kz::soundsystem::SoundFormatPcm16);
    EXPECT_EQ(info.m_length, 8192u);
    EXPECT_EQ(info.m_decodeBufferSize, 4096u);
    const auto sound = m_sound->getPcmSound(7);

    kz::MemoryStream other;
    // Asks for another layout, so a replaced stream would show one channel below instead of two.
    EXPECT_FALSE(m_sound->loadSound(7, 1, 8000, 256, &other, nullptr));
    EXPECT_EQ(m_sound->getPcmSound(7), sound) << "the first stream stays";
    EXPECT_EQ(infoOf(7).m_channels, 2);
    EXPECT_EQ(m_sound->getPcmStreamCount(), 1);
}

TEST_F(PcmStreamTest, AbsentHandlesAndUncreatedStreamsAnswerFalse)
{
    // stopSound answers true once per loaded entry: false before the load, true for the first
    // stop, false again after it.
    EXPECT_FALSE(m_sound->stopSound(1));
    EXPECT_FALSE(m_sound->playSound(1));
    ASSERT_TRUE(m_sound->loadSound(1, 4, kRate, 4096, &m_reader, nullptr));
    EXPECT_TRUE(m_sound->stopSound(1));
    EXPECT_FALSE(m_sound->stopSound(1)) << "stopped twice";
    EXPECT_FALSE(m_sound->playSound(1)) << "played after its stop";
    // A movie without audio asks for frequency 0: the entry exists but has no stream to play.
    EXPECT_TRUE(m_sound->loadSound(2, 4, 0, 4096, &m_reader, nullptr));
    EXPECT_EQ(m_sound->getPcmSound(2), 0u);
    EXPECT_FALSE(m_sound->playSound(2));
    EXPECT_TRUE(m_sound->stopSound(2));
}

TEST_F(PcmStreamTest, AToneInTheReaderIsRenderedUnderItsLock)
{
    // Two seconds of tone for a render of one, so the reader can't run dry during the measurement.
    writeTone(m_reader, 440.0, 2 * kRate);
    CountingMutex lock;
    ASSERT_TRUE(m_sound->loadSound(3, 4, kRate, 4096, &m_reader, &lock));
    ASSERT_TRUE(m_sound->playSound(3));
    const zvtest::StereoRender out = render(1.0);
    EXPECT_NEAR(out.frequency(0, kRate), 440.0, 4.4);
    EXPECT_NEAR(out.frequency(1, kRate), 440.0, 4.4);
    EXPECT_GT(out.rms(0), 0.2);
    EXPECT_GT(lock.m_locks.load(), 0);
    EXPECT_EQ(lock.m_locks.load(), lock.m_unlocks.load());
    zvtest::writeWav("pcm_stream_tone.wav", out, kRate);
}

TEST_F(PcmStreamTest, AReaderThatRunsDryRendersSilence)
{
    // One buffer of tone, then nothing: what follows must not repeat it.
    writeTone(m_reader, 440.0, 4096);
    ASSERT_TRUE(m_sound->loadSound(4, 4, kRate, 4096, &m_reader, nullptr));
    ASSERT_TRUE(m_sound->playSound(4));
    const zvtest::StereoRender out = render(0.5);
    // The tone fills 4096 of the 23552 rendered frames, which brings the RMS of the whole down
    // from about 0.35 to about 0.14 at full volume.
    EXPECT_GT(out.rms(0, 0), 0.05) << "the tone was heard first";
    // Measures from frame 5120, one rendered piece after the tone's 4096 frames. Looping the old
    // buffer would put the tone back here.
    EXPECT_LT(out.rms(0, 4096 + 1024), 1e-4);
    EXPECT_LT(out.rms(1, 4096 + 1024), 1e-4);
}

TEST_F(PcmStreamTest, StoppingTheStreamSilencesIt)
{
    writeTone(m_reader, 440.0, 2 * kRate);
    ASSERT_TRUE(m_sound->loadSound(5, 4, kRate, 4096, &m_reader, nullptr));
    ASSERT_TRUE(m_sound->playSound(5));
    EXPECT_GT(render(0.1).rms(0), 0.2);
    ASSERT_TRUE(m_sound->stopSound(5));
    // The reader still holds most of its 96000 frames, so this silence comes from the stop and not
    // from a lack of data.
    EXPECT_EQ(render(0.1).rms(0), 0.0);
}

// Stands outside the fixture, whose SetUp selects the loopback output and requires init to
// succeed. After a failed init the other calls must still be callable and answer false.
TEST(PcmStreams, InactiveWithoutAnOutput)
{
    platform::sound::selectOutput(OutputKind::None);
    SoundSystemFMOD sound;
    EXPECT_FALSE(sound.init(""));
    kz::MemoryStream reader;
    EXPECT_FALSE(sound.loadSound(1, 4, kRate, 4096, &reader, nullptr));
    EXPECT_FALSE(sound.playSound(1));
    EXPECT_FALSE(sound.stopSound(1));
    platform::sound::selectOutput(OutputKind::Devices);
}

} // namespace
