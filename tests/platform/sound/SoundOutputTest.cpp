/*
 * Runs the sound output without a sound card by selecting a loopback device and pulling frames
 * from it with render(). The selection is global and decides which devices are listed and what
 * Output::open() can do, so each test selects its output first. Voices, buffers and reverb slots
 * are then made while an output is open. Results are read from the rendered samples or from the
 * objects' own state.
 */
#include "platform/sound/soundBuffer.h"
#include "platform/sound/soundOutput.h"
#include "platform/sound/soundReverbSlot.h"
#include "platform/sound/soundVoice.h"
#include "platform/sound/soundVoicePool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using namespace platform::sound;

// Must be declared before the Output in a test, so that it is destroyed after it and the selection
// changes back only when the output is gone. It goes back to Devices, whatever was selected
// before.
class LoopbackScope {
public:
    explicit LoopbackScope(const LoopbackSettings& settings = LoopbackSettings()) { selectOutput(OutputKind::Loopback, settings); }
    ~LoopbackScope() { selectOutput(OutputKind::Devices); }
};

// Root mean square of one channel of interleaved stereo: channel 0 takes samples 0, 2, 4 and
// channel 1 takes 1, 3, 5. The input must not be empty, since the sum is divided by the number of
// frames.
double channelRms(const std::vector<float>& frames, int channel)
{
    double sum = 0.0;
    for (size_t i = channel; i < frames.size(); i += 2)
        sum += frames[i] * frames[i];
    return std::sqrt(sum / static_cast<double>(frames.size() / 2));
}

// Mono samples with a peak of 16000, about half of full scale. At 48000 Hz a 500 Hz tone repeats
// every 96 frames and peaks at frame 24.
std::vector<int16_t> sine(int rate, double frequency, int frames)
{
    std::vector<int16_t> samples(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        samples[static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(16000.0 * std::sin(6.283185307179586 * frequency * i / rate)));
    return samples;
}

TEST(SoundOutput, TheSelectedOutputDecidesTheDevicesAndWhatOpens)
{
    selectOutput(OutputKind::None);
    EXPECT_TRUE(getPlaybackDeviceNames().empty());
    EXPECT_TRUE(getCaptureDeviceNames().empty());
    Output none;
    EXPECT_EQ(none.open(Layout::Stereo), Output::OpenResult::Failed);

    LoopbackSettings settings;
    settings.m_format = SampleFormat::Int16;
    settings.m_layout = Layout::Surround51;
    // One bit for each layout, at the position of its enum value.
    settings.m_refusedLayouts = 1u << static_cast<int>(Layout::Surround51);
    LoopbackScope loopback(settings);
    EXPECT_EQ(getPlaybackDeviceNames(), std::vector<std::string>{"Loopback"});
    EXPECT_EQ(Output::getPreferredLayout(), Layout::Surround51);
    Output output;
    // Differs from Failed, so a caller can tell that another layout may still open, as Quad does
    // next.
    EXPECT_EQ(output.open(Layout::Surround51), Output::OpenResult::LayoutRefused);
    EXPECT_FALSE(output.isOpen());
    ASSERT_EQ(output.open(Layout::Quad), Output::OpenResult::Ok);
    EXPECT_EQ(output.getChannels(), 4);
    Output second;
    EXPECT_EQ(second.open(Layout::Stereo), Output::OpenResult::Failed) << "one output at a time";
    // Filled with 7, so that a zero afterwards proves render() wrote silence with no voice
    // playing.
    std::vector<int16_t> frames(4 * 128, 7);
    int hooked = 0;
    output.setRenderHook([&hooked](int32_t count) { hooked += count; });
    EXPECT_TRUE(output.render(frames.data(), 128));
    EXPECT_EQ(frames[0], 0);
    // The hook counts frames, not samples: 128, although four channels make 512 samples.
    EXPECT_EQ(hooked, 128);
    EXPECT_EQ(output.getRenderedFrames(), 128);
    output.close();
    EXPECT_EQ(Output::getOpen(), nullptr);
}

TEST(SoundOutput, APositionalVoiceToTheRightIsHeardOnTheRight)
{
    LoopbackScope loopback;
    Output output;
    ASSERT_EQ(output.open(Layout::Stereo), Output::OpenResult::Ok);
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    const float forward[3] = {0.0f, 0.0f, 1.0f};
    const float up[3] = {0.0f, 1.0f, 0.0f};
    // The listener faces +z with +y up, and in this arrangement +x is the right-hand side.
    output.setListener(origin, origin, forward, up);
    {
        // One second of tone; the render below takes only a tenth of it. The pool and the buffer
        // live in this inner block, so both are gone before the output is.
        const std::vector<int16_t> tone = sine(48000, 500.0, 48000);
        Buffer buffer;
        ASSERT_TRUE(buffer.upload(1, 48000, tone.data(), static_cast<int32_t>(tone.size())));
        EXPECT_FALSE(buffer.upload(3, 48000, tone.data(), 10)) << "only mono and stereo";
        VoicePool pool;
        ASSERT_EQ(pool.create(4), 4);
        Voice* voice = pool.acquire();
        ASSERT_NE(voice, nullptr);
        EXPECT_EQ(pool.getFreeCount(), 3);
        voice->setBuffer(buffer, true);
        voice->setPositional(true);
        const float right[3] = {3.0f, 0.0f, 0.0f};
        voice->setPosition(right);
        voice->play();
        EXPECT_EQ(voice->getState(), Voice::State::Playing);
        std::vector<float> frames(2 * 4800);
        ASSERT_TRUE(output.render(frames.data(), 4800));
        // Needed besides the ratio below, which a barely audible right channel would pass if the
        // left were silent.
        EXPECT_GT(channelRms(frames, 1), 0.01);
        EXPECT_GT(channelRms(frames, 1), 3.0 * channelRms(frames, 0));
        pool.release(voice);
        EXPECT_EQ(pool.getFreeCount(), 4);
    }
}

TEST(SoundOutput, ReverbLevelsAndSilence)
{
    // The gain is 10 to the power of level / 2000: -2000 is 20 dB down and gives 0.1, -10000 gives
    // 0.00001.
    EXPECT_FLOAT_EQ(ReverbSlot::gainOf(0.0f), 1.0f);
    EXPECT_NEAR(ReverbSlot::gainOf(-2000.0f), 0.1f, 1e-6f);
    EXPECT_NEAR(ReverbSlot::gainOf(-10000.0f), 1e-5f, 1e-9f);
    LoopbackScope loopback;
    Output output;
    ASSERT_EQ(output.open(Layout::Stereo), Output::OpenResult::Ok);
    ReverbSlot slot;
    ASSERT_TRUE(slot.create());
    slot.apply(ReverbProperties());
    EXPECT_FALSE(slot.isActive()) << "the neutral record is silent";
    EXPECT_EQ(slot.getId(), 0u) << "no slot while silent";
    slot.apply(kReverbAuditorium);
    EXPECT_TRUE(slot.isActive());
    EXPECT_NE(slot.getId(), 0u);
    slot.apply(ReverbProperties());
    EXPECT_FALSE(slot.isActive());
    EXPECT_NE(slot.getId(), 0u) << "kept until the voices stop sending";
    // With no reverb active the slot can go, so the id returns to 0.
    slot.releaseIfSilent();
    EXPECT_EQ(slot.getId(), 0u);
    slot.apply(kReverbUnderwater);
    EXPECT_TRUE(slot.isActive());
    // Destroyed while still active, which must clear the active state too.
    slot.destroy();
    EXPECT_FALSE(slot.isActive());
}

} // namespace
