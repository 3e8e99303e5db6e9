// The menus heard: the real menus played by keys headless while the sound service renders the
// loopback output, a focus move, a choice and a step back each sounding its menu sound (a 1320 Hz
// blip, a rising sweep from 880 Hz, a falling sweep from 990 Hz: data/sound/zorvankvq.xml) in the
// moments after its key, above what sounds there just before it, beside the menu music. The mix is
// written as "sound-renders/menu_sounds.wav" for listening.
#include "platform/sound/soundOutput.h"

#include "tests/Source/HeardMix.h"
#include "tests/Source/UserInterface/WindowMenuSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

namespace menusounds {

using namespace menuscreenswindow;

constexpr int kRate = 48000;
// How long a menu sound is looked for, and the stretch before the key it is compared with.
constexpr double kHeardSeconds = 0.35;
// How late after its key that stretch may begin: on a loaded machine the menus' frame that plays
// the sound, or the sound's first start, can come a good part of a second after the key.
constexpr double kLateSeconds = 1.0;
constexpr double kLateStepSeconds = 0.05;

// The bands each menu sound sounds in, clear of the music's notes (below 400 Hz).
struct Band {
    const char* what;
    double low, high;
};
constexpr Band kMove{"the focus move", 1300.0, 1340.0};
constexpr Band kSelect{"the choice", 1100.0, 1700.0};
constexpr Band kBack{"the step back", 520.0, 900.0};

class HeardMenus {
public:
    HeardMenus()
    {
        platform::sound::LoopbackSettings loopback;
        loopback.m_rate = kRate;
        loopback.m_heard = [this](const void* samples, int32_t frames, int32_t channels) {
            if (channels != 2)
                return;
            std::lock_guard<std::mutex> hold(m_lock);
            m_mix.add(static_cast<const float*>(samples), frames, zvtest::HeardMoment());
        };
        platform::sound::selectOutput(platform::sound::OutputKind::Loopback, loopback);
    }
    ~HeardMenus() { platform::sound::selectOutput(platform::sound::OutputKind::Devices); }

    size_t frames()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_mix.frames();
    }
    // The band's loudest amplitude in a stretch beginning up to kLateSeconds after `at`, and its
    // amplitude in the stretch just before `at`.
    std::pair<double, double> heard(size_t at, const Band& band)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        const size_t length = m_mix.frameAt(kHeardSeconds);
        const size_t step = m_mix.frameAt(kLateStepSeconds);
        double after = 0.0;
        for (size_t late = 0; late <= m_mix.frameAt(kLateSeconds); late += step)
            after = std::max(after, m_mix.bandAmplitude(at + late, at + late + length, band.low, band.high));
        const double before = m_mix.bandAmplitude(at > length ? at - length : 0, at, band.low, band.high);
        return {after, before};
    }
    void write()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        zvtest::writeWav("menu_sounds.wav", m_mix.render(), kRate);
    }

private:
    std::mutex m_lock;
    zvtest::HeardMix m_mix{kRate};
};

// The key pressed, and frames run until the stretch after it is rendered.
size_t pressHeard(MenuSession& session, HeardMenus& heard, uint32_t key)
{
    const size_t at = heard.frames();
    session.press(key);
    const size_t wanted = at + size_t((kLateSeconds + kHeardSeconds) * kRate) + kRate / 10;
    for (uint32_t i = 0; i < 600 && heard.frames() < wanted; ++i)
        session.frame();
    return at;
}

void expectHeard(HeardMenus& heard, size_t at, const Band& band)
{
    const auto [after, before] = heard.heard(at, band);
    EXPECT_GT(after, 0.005) << band.what << " is not heard";
    EXPECT_GT(after, before * 4.0) << band.what << ": " << after << " after the key, " << before << " before it";
    std::printf("[margin] %s: %.3f in %.0f-%.0f Hz after the key (more than 0.005 and 4 x the %.4f before it)\n",
                band.what, after, band.low, band.high, before);
}

TEST(MenuSounds, AFocusMoveAChoiceAndAStepBackEachSoundTheirMenuSound)
{
    HeardMenus heard;
    WindowMenuGame run("menusounds", true);
    ASSERT_NE(run.start(), nullptr);
    MenuSession& session = run.session();
    session.press(kKeyEnter);
    ASSERT_TRUE(session.waitForScreen("Main"));
    session.frames(60);
    const size_t move = pressHeard(session, heard, kKeyDown);
    EXPECT_EQ(session.member("MenuManager.focusedItem"), "Multiplayer");
    const size_t choose = pressHeard(session, heard, kKeyEnter);
    ASSERT_TRUE(session.waitForScreen("Multiplayer"));
    session.frames(30);
    const size_t back = pressHeard(session, heard, kKeyEscape);
    ASSERT_TRUE(session.waitForScreen("Main"));
    run.stop("menu sounds");
    heard.write();
    ASSERT_GT(heard.frames(), size_t(kRate)) << "the sound service rendered the run";
    expectHeard(heard, move, kMove);
    expectHeard(heard, choose, kSelect);
    expectHeard(heard, back, kBack);
}

} // namespace menusounds
