/*
 * Plays caller-supplied PCM streams through the event system and judges them by the sound they
 * render. ToneSource is both generator and callback target: info() builds a record pointing back
 * to it, createSound takes that record, and a playing channel pulls samples through read while the
 * fixture renders from the loopback output. The tests then measure frequency and level per side,
 * and compare the callback counters with the amount rendered.
 */
#include "kz/soundsystem/events/kzEventSystem.h"

#include "platform/sound/soundOutput.h"
#include "tests/support/SoundRender.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

// Named: the suite's sources are compiled as one unit.
namespace userstreamtest {

using kz::soundsystem::ChannelHandle;
using kz::soundsystem::EventSystem;
using kz::soundsystem::UserSoundHandle;
using kz::soundsystem::UserSoundInfo;

constexpr int kRate = 48000;
constexpr uint32_t kUserMode = kz::soundsystem::kSoundModeOpenUser | kz::soundsystem::kSoundModeCreateStream;

// A sine on the first channel of each frame, the other channels left as `others`, written by the
// stream's read callback; counts its calls and the stream's wraps.
struct ToneSource {
    int m_channels = 1;
    int m_format = kz::soundsystem::SoundFormatPcm16;
    int m_rate = 24000;
    double m_hertz = 1000.0;
    int16_t m_others = 0;
    // Runs on across calls and is not reset by wrap, so the sine keeps its phase where the stream
    // starts over.
    int64_t m_frame = 0;
    int m_reads = 0;
    int m_wraps = 0;

    static int32_t read(void* userData, void* data, uint32_t bytes)
    {
        auto& self = *static_cast<ToneSource*>(userData);
        ++self.m_reads;
        const int sampleBytes = self.m_format == kz::soundsystem::SoundFormatPcm8 ? 1 : 2;
        auto* out = static_cast<uint8_t*>(data);
        // Whole frames only: 1024 bytes of 16-bit sound in four channels are 1024 / 8 = 128
        // frames. Bytes of an incomplete frame at the end would stay unwritten.
        const uint32_t frames = bytes / (sampleBytes * self.m_channels);
        for (uint32_t i = 0; i < frames; ++i, ++self.m_frame) {
            const double value = 0.5 * std::sin(2.0 * std::numbers::pi * self.m_hertz * self.m_frame / self.m_rate);
            for (int c = 0; c < self.m_channels; ++c) {
                // The sine peaks at 0.5 * 32767, about 16383. As 8-bit that becomes 16383 / 256 =
                // 63, stored signed; 16-bit samples go out low byte first.
                const auto sample = static_cast<int16_t>(c == 0 ? value * 32767.0 : self.m_others);
                if (sampleBytes == 1) {
                    *out++ = static_cast<uint8_t>(static_cast<int8_t>(sample / 256));
                } else {
                    *out++ = static_cast<uint8_t>(sample & 0xFF);
                    *out++ = static_cast<uint8_t>((sample >> 8) & 0xFF);
                }
            }
        }
        return 0;
    }
    static int32_t wrap(void* userData, uint32_t position)
    {
        EXPECT_EQ(position, 0u);
        ++static_cast<ToneSource*>(userData)->m_wraps;
        return 0;
    }
    // The record carries a raw pointer to this object, so the source must neither move nor die
    // while the sound can still be pulled. Channels, rate and format come from the fields read
    // uses, so set them before calling this.
    UserSoundInfo info(uint32_t length, uint32_t decode)
    {
        UserSoundInfo record;
        record.m_length = length;
        record.m_channels = m_channels;
        record.m_defaultFrequency = m_rate;
        record.m_format = m_format;
        record.m_decodeBufferSize = decode;
        record.m_pcmRead = read;
        record.m_pcmSetPosition = wrap;
        record.m_userData = this;
        return record;
    }
};

class UserStreamTest : public testing::Test {
protected:
    void SetUp() override
    {
        platform::sound::LoopbackSettings loopback;
        loopback.m_rate = kRate;
        // The loopback output has to be selected before init for the event system to start on it.
        platform::sound::selectOutput(platform::sound::OutputKind::Loopback, loopback);
        ASSERT_EQ(m_events.init(32, 0), 0);
    }
    void TearDown() override
    {
        m_events.release();
        platform::sound::selectOutput(platform::sound::OutputKind::Devices);
    }
    zvtest::StereoRender render(double seconds)
    {
        constexpr int kPiece = 512;
        zvtest::StereoRender out;
        // Rounds down to whole pieces: 0.5 s gives 24000 / 512 = 46 pieces, or 23552 frames of two
        // floats each.
        out.m_samples.resize(static_cast<size_t>(seconds * kRate / kPiece) * kPiece * 2);
        for (size_t frame = 0; frame < out.frames(); frame += kPiece)
            EXPECT_TRUE(m_events.getOutput()->render(out.m_samples.data() + 2 * frame, kPiece));
        return out;
    }

    EventSystem m_events;
};

TEST_F(UserStreamTest, RecordsNoVoiceCanPlayAreRefused)
{
    ToneSource source;
    struct Case {
        const char* name;
        void (*change)(UserSoundInfo&, uint32_t&);
    };
    const Case cases[] = {
        {"not a user stream", [](UserSoundInfo&, uint32_t& mode) { mode = kz::soundsystem::kSoundModeCreateStream; }},
        {"no read callback", [](UserSoundInfo& info, uint32_t&) { info.m_pcmRead = nullptr; }},
        {"no channels", [](UserSoundInfo& info, uint32_t&) { info.m_channels = 0; }},
        {"nine channels", [](UserSoundInfo& info, uint32_t&) { info.m_channels = 9; }},
        {"unknown format", [](UserSoundInfo& info, uint32_t&) { info.m_format = 3; }},
        {"no frequency", [](UserSoundInfo& info, uint32_t&) { info.m_defaultFrequency = 0; }},
        {"no decode buffer", [](UserSoundInfo& info, uint32_t&) { info.m_decodeBufferSize = 0; }},
    };
    for (const Case& c : cases) {
        // Each case starts from a valid record and spoils one thing, so the refusal has a single
        // cause. The handle starts as 99 to show that a refused call sets it to 0.
        UserSoundInfo info = source.info(4096, 1024);
        uint32_t mode = kUserMode;
        c.change(info, mode);
        UserSoundHandle sound = 99;
        EXPECT_EQ(m_events.createSound(nullptr, mode, &info, &sound), kz::soundsystem::EventErrInvalidParam) << c.name;
        EXPECT_EQ(sound, 0u) << c.name;
    }
    // Never initialized. The record is valid, so the error must come from the system's state.
    EventSystem silent;
    UserSoundInfo info = source.info(4096, 1024);
    UserSoundHandle sound = 0;
    EXPECT_EQ(silent.createSound(nullptr, kUserMode, &info, &sound), kz::soundsystem::EventErrUninitialized);
}

TEST_F(UserStreamTest, EightBitMonoIsWidenedAndWrapsAreReported)
{
    ToneSource source;
    source.m_format = kz::soundsystem::SoundFormatPcm8;
    const UserSoundInfo info = source.info(4096, 1024);
    UserSoundHandle sound = 0;
    ASSERT_EQ(m_events.createSound(nullptr, kUserMode, &info, &sound), 0);
    void* userData = nullptr;
    EXPECT_EQ(m_events.getSoundUserData(sound, &userData), 0);
    EXPECT_EQ(userData, &source);
    ChannelHandle channel = 0;
    EXPECT_EQ(m_events.playSound(3, sound, false, &channel), kz::soundsystem::EventErrInvalidParam) << "free channel only";
    ASSERT_EQ(m_events.playSound(-1, sound, false, &channel), 0);
    const zvtest::StereoRender out = render(0.5);
    // The source runs at 24000 Hz and the output at 48000 Hz. Taking one source frame per output
    // frame would give 2000 Hz, so 1000 Hz shows that the stream is resampled.
    EXPECT_NEAR(out.frequency(0, kRate), 1000.0, 10.0);
    EXPECT_NEAR(out.frequency(1, kRate), 1000.0, 10.0);
    EXPECT_GT(out.rms(0), 0.1);
    // The 23552 rendered frames use about 11776 source frames, or 11.5 buffers of 1024, hence more
    // than 8 reads. A mono 8-bit frame is one byte, so the length of 4096 is four buffers in bytes
    // and in frames alike. The integer division below allows for a round not yet finished.
    EXPECT_GT(source.m_reads, 8);
    EXPECT_EQ(source.m_wraps, source.m_reads / 4) << "one wrap every four pulls of a quarter of the length";
}

TEST_F(UserStreamTest, OfFourChannelsTheFirstTwoAreHeard)
{
    ToneSource source;
    source.m_channels = 4;
    source.m_rate = kRate;
    source.m_hertz = 440.0;
    // The three other channels hold a constant, so a tone on the right side could only come from
    // mixing or a wrong frame stride.
    source.m_others = 20000;
    const UserSoundInfo info = source.info(8192, 4096);
    UserSoundHandle sound = 0;
    ChannelHandle channel = 0;
    ASSERT_EQ(m_events.createSound(nullptr, kUserMode, &info, &sound), 0);
    ASSERT_EQ(m_events.playSound(-1, sound, false, &channel), 0);
    const zvtest::StereoRender out = render(0.5);
    EXPECT_NEAR(out.frequency(0, kRate), 440.0, 4.4);
    // The second channel is constant: a steady offset, no tone.
    EXPECT_EQ(out.frequency(1, kRate), 0.0);
}

TEST_F(UserStreamTest, StoppedChannelsAndReleasedSoundsAreGone)
{
    ToneSource source;
    const UserSoundInfo info = source.info(4096, 1024);
    UserSoundHandle sound = 0;
    ChannelHandle channel = 0;
    ASSERT_EQ(m_events.createSound(nullptr, kUserMode, &info, &sound), 0);
    ASSERT_EQ(m_events.playSound(-1, sound, false, &channel), 0);
    EXPECT_GT(render(0.1).rms(0), 0.1);
    // Stopping leaves no tail, hence the exact 0.0 below, and it retires the handle, so a second
    // stop is an error.
    EXPECT_EQ(m_events.stopChannel(channel), 0);
    EXPECT_EQ(render(0.1).rms(0), 0.0);
    EXPECT_EQ(m_events.stopChannel(channel), kz::soundsystem::EventErrInvalidHandle);
    // Played again, the stream starts over on a new channel.
    ChannelHandle again = 0;
    ASSERT_EQ(m_events.playSound(-1, sound, false, &again), 0);
    // A different handle keeps the stale one from reaching the new playback.
    EXPECT_NE(again, channel);
    EXPECT_GT(render(0.1).rms(0), 0.1);
    // Releasing the sound also ends the channel still playing it.
    EXPECT_EQ(m_events.releaseSound(sound), 0);
    EXPECT_EQ(render(0.1).rms(0), 0.0);
    // Starts non-null, so the check for nullptr proves that the failed call cleared it.
    void* userData = &source;
    EXPECT_EQ(m_events.getSoundUserData(sound, &userData), kz::soundsystem::EventErrInvalidHandle);
    EXPECT_EQ(userData, nullptr);
    EXPECT_EQ(m_events.playSound(-1, sound, false, &again), kz::soundsystem::EventErrInvalidHandle);
    EXPECT_EQ(m_events.releaseSound(sound), kz::soundsystem::EventErrInvalidHandle);
    EXPECT_EQ(m_events.stopChannel(again), kz::soundsystem::EventErrInvalidHandle);
}

} // namespace userstreamtest
