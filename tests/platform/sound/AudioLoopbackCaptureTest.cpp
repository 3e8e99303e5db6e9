/*
 * Drives a loopback capture through scripted packets and scripted failures, and checks the codes
 * and the state that come back. The fixture installs its own source before each test, so a capture
 * made in the test opens that source. Tests queue tones, silence or gaps on the source and read
 * them back through the capture. A packet that was read stays held until it is released or the
 * next read releases it, and the source's count of released frames shows when that happened. Two
 * plain tests do without the fixture: one converts formats directly, the other selects an output
 * that has no playback device.
 */
#include "platform/sound/soundAudioLoopbackCapture.h"
#include "platform/sound/soundOutput.h"
#include "platform/sound/soundScriptedCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

using platform::sound::AudioLoopbackCapture;
using platform::sound::MixFormat;
using platform::sound::ScriptedCaptureSource;

// Installs a scripted source for the captures a test makes.
class ScriptedCaptureTest : public ::testing::Test {
protected:
    // Installing a source returns the one it replaces, and TearDown puts that one back. Without
    // this, later tests would be left with a pointer to a destroyed fixture member.
    void SetUp() override { m_previous = platform::sound::setCaptureSource(&m_source); }
    void TearDown() override { platform::sound::setCaptureSource(m_previous); }

    // Captures are locals of the test bodies, so they are destroyed before this source is.
    ScriptedCaptureSource m_source;
    platform::sound::CaptureSource* m_previous = nullptr;
};

// The state of a capture that never started, which a failed start must also leave behind.
void expectEmpty(const AudioLoopbackCapture& capture)
{
    EXPECT_FALSE(capture.isStarted());
    EXPECT_EQ(capture.getMixFormat(), nullptr);
    EXPECT_EQ(capture.getHeldFrames(), 0u);
}

TEST_F(ScriptedCaptureTest, StartsInTheDeviceFormatAndHandsOutTonePackets)
{
    AudioLoopbackCapture capture;
    ASSERT_EQ(capture.start(10000000, false), 0);
    ASSERT_NE(capture.getMixFormat(), nullptr);
    EXPECT_EQ(capture.getMixFormat()->m_formatTag, MixFormat::kTagFloat);
    EXPECT_EQ(capture.getMixFormat()->m_channels, 2);
    EXPECT_EQ(capture.getMixFormat()->m_samplesPerSecond, 48000u);

    m_source.queueTone(440.0, 480);
    const uint8_t* data = nullptr;
    uint32_t frames = 0;
    ASSERT_EQ(capture.readPacket(data, frames), 0);
    ASSERT_NE(data, nullptr);
    // The frame count covers both channels: 480 frames are 480 samples for each channel, not 480
    // in all.
    EXPECT_EQ(frames, 480u);
    EXPECT_EQ(capture.getHeldFrames(), 480u);
    // Frame 12 of a 440 Hz sine at 48 kHz, amplitude 0.5, on both channels.
    float left = 0, right = 0;
    // A frame is two 4-byte floats, so frame 12 starts at byte 96 with the left sample and has the
    // right one at byte 100. The expected value is 0.5 * sin(0.691), about 0.319.
    std::memcpy(&left, data + 12 * 8, 4);
    std::memcpy(&right, data + 12 * 8 + 4, 4);
    EXPECT_NEAR(left, 0.5 * std::sin(2 * 3.14159265358979 * 440 * 12 / 48000), 1e-5);
    EXPECT_EQ(left, right);
    EXPECT_EQ(capture.releasePacket(), 0);
    EXPECT_EQ(m_source.getReleasedFrames(), 480u);
    EXPECT_EQ(capture.getHeldFrames(), 0u);
}

TEST_F(ScriptedCaptureTest, SilentPacketGivesNullDataAndIsReleasedByTheNextRead)
{
    AudioLoopbackCapture capture;
    ASSERT_EQ(capture.start(10000000, false), 0);
    m_source.queueSilence(256);
    m_source.queueTone(440.0, 64);
    // Starts as some non-null address, so that the null below can only have been written by the
    // read.
    const uint8_t* data = reinterpret_cast<const uint8_t*>(&capture);
    uint32_t frames = 0;
    ASSERT_EQ(capture.readPacket(data, frames), 0);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(frames, 256u);
    // A silent packet is held like any other even though it has no data: its 256 frames are not
    // released yet.
    EXPECT_EQ(m_source.getReleasedFrames(), 0u);
    // No releasePacket() call stands between the reads. This read first gives back the 256 silent
    // frames, then hands out the 64 of the tone.
    ASSERT_EQ(capture.readPacket(data, frames), 0);
    EXPECT_EQ(m_source.getReleasedFrames(), 256u);
    EXPECT_NE(data, nullptr);
    EXPECT_EQ(frames, 64u);
}

TEST_F(ScriptedCaptureTest, NothingWaitingGivesOneWithOutputsUntouched)
{
    AudioLoopbackCapture capture;
    const uint8_t* data = nullptr;
    uint32_t frames = 7;
    // Before a start both calls fail with -1.
    EXPECT_EQ(capture.readPacket(data, frames), -1);
    EXPECT_EQ(capture.releasePacket(), -1);
    ASSERT_EQ(capture.start(10000000, false), 0);
    // Only the address of the marker matters: it shows that a read giving 1 leaves the pointer
    // alone, as the 7 does for the frame count.
    const uint8_t marker = 0;
    data = &marker;
    EXPECT_EQ(capture.readPacket(data, frames), 1);
    // A gap uses up one read: that read gives 1 although a tone is queued behind it, and the read
    // after it gets the tone's 10 frames.
    m_source.queueGap();
    m_source.queueTone(440.0, 10);
    EXPECT_EQ(capture.readPacket(data, frames), 1);
    EXPECT_EQ(data, &marker);
    EXPECT_EQ(frames, 7u);
    EXPECT_EQ(capture.readPacket(data, frames), 0);
    EXPECT_EQ(frames, 10u);
}

TEST_F(ScriptedCaptureTest, PacketFailuresKeepTheirCodes)
{
    AudioLoopbackCapture capture;
    ASSERT_EQ(capture.start(10000000, false), 0);
    m_source.queueTone(440.0, 10);
    m_source.queueTone(440.0, 10);
    const uint8_t* data = nullptr;
    uint32_t frames = 5;
    // The first flag makes fetching a packet fail, the second makes releasing one fail.
    m_source.failPackets(true, false);
    EXPECT_EQ(capture.readPacket(data, frames), -4);
    // Unlike a read that finds nothing waiting, a failed one overwrites the frame count: 5 becomes
    // 0.
    EXPECT_EQ(frames, 0u);
    m_source.failPackets(false, false);
    ASSERT_EQ(capture.readPacket(data, frames), 0);
    m_source.failPackets(false, true);
    // The read reports the code of a failed release, because it must give back the packet held
    // from the read before it can fetch another.
    EXPECT_EQ(capture.readPacket(data, frames), -2);
    EXPECT_EQ(capture.releasePacket(), -2);
}

TEST_F(ScriptedCaptureTest, EachFailingStartStepGivesItsCodeAndLeavesEverythingEmpty)
{
    // Codes -5 and -6 are absent here because they belong to the format conversion, which these
    // starts do not ask for.
    const struct {
        int32_t step;
        int32_t code;
    } cases[] = {
        {ScriptedCaptureSource::StepSystem, -1},     {ScriptedCaptureSource::StepMonitor, -2},
        {ScriptedCaptureSource::StepActivate, -3},   {ScriptedCaptureSource::StepMixFormat, -4},
        {ScriptedCaptureSource::StepInitialise, -7}, {ScriptedCaptureSource::StepBufferSize, -8},
        {ScriptedCaptureSource::StepService, -9},    {ScriptedCaptureSource::StepStart, -10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        // Each call must replace the step set before it. If StepSystem went on failing, the second
        // case would give -1 instead of -2.
        m_source.failStep(c.step);
        AudioLoopbackCapture capture;
        EXPECT_EQ(capture.start(10000000, false), c.code);
        expectEmpty(capture);
        // The source must be closed as well, even when the failure comes at the last step, after
        // the earlier ones succeeded.
        EXPECT_FALSE(m_source.isOpen());
    }
}

// The conversion rewrites the format in place and needs no capture object. A plain float format
// becomes plain PCM, while an extensible one keeps its tag and changes its subformat.
TEST(AudioLoopbackConversion, EachFormatTagConvertsOrFailsWithItsMessage)
{
    const struct {
        MixFormat format;
        int32_t code;
        uint16_t tag;
        MixFormat::SubFormat sub;
        const char* message;
    } cases[] = {
        {MixFormat::floatFormat(2, 48000, false), 0, MixFormat::kTagPcm, MixFormat::SubFormat::None, ""},
        {MixFormat::floatFormat(6, 44100, true), 0, MixFormat::kTagExtensible, MixFormat::SubFormat::Pcm, ""},
        {[] {
             MixFormat f = MixFormat::floatFormat(2, 48000, true);
             // The extensible tag alone is not enough: a subformat that is not known gives -5.
             f.m_subFormat = MixFormat::SubFormat::Other;
             return f;
         }(),
         -5, MixFormat::kTagExtensible, MixFormat::SubFormat::Other, "Don't know how to coerce mix format to int-16\n"},
        {[] {
             MixFormat f = MixFormat::floatFormat(2, 48000, false);
             // A tag that is neither float nor extensible gives -6, and the message shows it as
             // eight hex digits.
             f.m_formatTag = 0x55;
             return f;
         }(),
         -6, 0x55, MixFormat::SubFormat::None,
         "Don't know how to coerce WAVEFORMATEX with wFormatTag = 0x00000055 to int-16\n"},
    };
    for (const auto& c : cases) {
        // Works on a copy, so c.format still has the original channels and rate for the
        // comparisons below.
        MixFormat format = c.format;
        // The messages go to standard output. Capturing must be ended by GetCapturedStdout() in
        // the same round before the next round can begin it again.
        testing::internal::CaptureStdout();
        EXPECT_EQ(AudioLoopbackCapture::convertTo16Bit(format), c.code);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
        EXPECT_EQ(format.m_formatTag, c.tag);
        EXPECT_EQ(format.m_subFormat, c.sub);
        if (c.code == 0) {
            EXPECT_EQ(format.m_bitsPerSample, 16);
            // The sizes follow from two bytes per sample: 6 channels give 12-byte frames, and at
            // 44100 Hz that makes 529200 bytes per second.
            EXPECT_EQ(format.m_blockAlign, c.format.m_channels * 2);
            EXPECT_EQ(format.m_averageBytesPerSecond, c.format.m_channels * 2u * c.format.m_samplesPerSecond);
            if (c.tag == MixFormat::kTagExtensible) {
                EXPECT_EQ(format.m_validBitsPerSample, 16);
            }
        } else {
            // A refused format keeps its 32 bits, along with the tag and subformat checked above.
            EXPECT_EQ(format.m_bitsPerSample, 32);
        }
    }
}

TEST_F(ScriptedCaptureTest, ConvertedStartHandsOut16BitSamples)
{
    AudioLoopbackCapture capture;
    ASSERT_EQ(capture.start(10000000, true), 0);
    EXPECT_EQ(capture.getMixFormat()->m_formatTag, MixFormat::kTagPcm);
    // At 1000 Hz and 48 kHz these 48 frames are exactly one cycle, at full amplitude.
    m_source.queueTone(1000.0, 48, 1.0f);
    const uint8_t* data = nullptr;
    uint32_t frames = 0;
    ASSERT_EQ(capture.readPacket(data, frames), 0);
    int16_t quarter = 0; // frame 12 of a 1 kHz tone at 48 kHz: the peak
    // Converted frames are two 16-bit samples, 4 bytes in all, so frame 12 starts at byte 48. Its
    // sample of 1.0 must become 32767, the largest value that fits.
    std::memcpy(&quarter, data + 12 * 4, 2);
    EXPECT_EQ(quarter, 32767);
}

TEST(AudioLoopbackMonitor, WithoutAPlaybackDeviceStartGivesMinusTwo)
{
    // The selected output is shared by the whole process, so it is saved here and put back once
    // the capture has gone out of scope.
    const platform::sound::OutputKind saved = platform::sound::getSelectedOutput();
    platform::sound::selectOutput(platform::sound::OutputKind::None);
    {
        AudioLoopbackCapture capture;
        // The same code as a scripted StepMonitor failure, reached here without a scripted source.
        EXPECT_EQ(capture.start(10000000, false), -2);
        expectEmpty(capture);
    }
    platform::sound::selectOutput(saved);
}

} // namespace
