// The menus heard: the real menus played by keys headless while the sound service renders the
// loopback output, a focus move, a choice and a step back each sounding its menu sound (a 1320 Hz
// blip, a rising sweep from 880 Hz, a falling sweep from 990 Hz: data/sound/zorvankvq.xml) in the
// moments after its key, above what sounds there just before it, beside the menu music. The mix is
// written as "sound-renders/menu_sounds.wav" for listening. The menu music heard on the main menu is
// a tune in stereo: a melody that moves between its notes on the left, a bass whose eighths and
// rests beat the rhythm on the right ("sound-renders/menu_music.wav").
#include "platform/sound/soundOutput.h"

#include "tests/Source/HeardMix.h"
#include "tests/Source/UserInterface/WindowMenuSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>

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
    void write(const char* name)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        zvtest::writeWav(name, m_mix.render(), kRate);
    }
    // The mix itself, once the game has stopped rendering into it.
    const zvtest::HeardMix& mix() const { return m_mix; }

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
    heard.write("menu_sounds.wav");
    ASSERT_GT(heard.frames(), size_t(kRate)) << "the sound service rendered the run";
    expectHeard(heard, move, kMove);
    expectHeard(heard, choose, kSelect);
    expectHeard(heard, back, kBack);
}

// The melody's notes and the bass's (data/sound/zorvankvq.xml, the event MenuMain).
constexpr double kMelodyNotes[] = {220, 247, 262, 294, 330, 392};
constexpr Band kMelody{"the melody", 200.0, 410.0};
constexpr Band kBass{"the bass", 120.0, 185.0};

TEST(MenuSounds, TheMenuMusicIsATuneWithAMelodyAndARhythmInStereo)
{
    HeardMenus heard;
    WindowMenuGame run("menumusic", true);
    ASSERT_NE(run.start(), nullptr);
    MenuSession& session = run.session();
    session.press(kKeyEnter);
    ASSERT_TRUE(session.waitForScreen("Main"));
    // A whole turn of the tune (under nine seconds) after the music's start.
    const size_t from = heard.frames() + size_t(kRate);
    const size_t to = from + size_t(10 * kRate);
    for (uint32_t i = 0; i < 6000 && heard.frames() < to; ++i)
        session.frame();
    run.stop("menu music");
    heard.write("menu_music.wav");
    const zvtest::HeardMix& mix = heard.mix();
    ASSERT_GE(mix.frames(), to) << "the sound service rendered the main menu's ten seconds";

    // Stereo: the melody stands on the left, the bass on the right.
    const double melodyLeft = mix.bandAmplitude(from, to, kMelody.low, kMelody.high, 0);
    const double melodyRight = mix.bandAmplitude(from, to, kMelody.low, kMelody.high, 1);
    const double bassLeft = mix.bandAmplitude(from, to, kBass.low, kBass.high, 0);
    const double bassRight = mix.bandAmplitude(from, to, kBass.low, kBass.high, 1);
    std::printf("[margin] melody left %.3f right %.3f, bass left %.3f right %.3f\n", melodyLeft, melodyRight,
                bassLeft, bassRight);
    EXPECT_GT(melodyLeft, 0.02) << "no melody";
    EXPECT_GT(bassRight, 0.02) << "no bass";
    EXPECT_GT(melodyLeft, melodyRight * 1.5) << "the melody is not on the left";
    EXPECT_GT(bassRight, bassLeft * 1.5) << "the bass is not on the right";

    // A melody: the loudest note of each quarter second moves between several of the tune's notes.
    std::set<double> notes;
    const size_t quarter = size_t(kRate / 4);
    for (size_t at = from; at + quarter <= to; at += quarter) {
        zvtest::HeardMix::Line loudest{0.0, 0.0};
        for (const zvtest::HeardMix::Line& line : mix.spectrum(at, at + quarter, kMelody.low, kMelody.high, 0))
            if (line.m_amplitude > loudest.m_amplitude)
                loudest = line;
        for (double note : kMelodyNotes)
            if (std::abs(loudest.m_frequency - note) <= 6.0)
                notes.insert(note);
    }
    EXPECT_GE(notes.size(), 4u) << "the melody keeps to " << notes.size() << " notes";

    // A rhythm: the bass's tenths of a second go from its notes to its rests and back, many times.
    const size_t tenth = size_t(kRate / 10);
    double loud = 0.0;
    std::vector<double> levels;
    for (size_t at = from; at + tenth <= to; at += tenth) {
        levels.push_back(mix.bandAmplitude(at, at + tenth, kBass.low, kBass.high, 1));
        loud = std::max(loud, levels.back());
    }
    uint32_t beats = 0;
    bool sounding = false;
    for (double level : levels) {
        if (!sounding && level > loud * 0.6) {
            sounding = true;
            ++beats;
        } else if (sounding && level < loud * 0.3) {
            sounding = false;
        }
    }
    std::printf("[margin] the bass sounds %u times after a rest in ten seconds\n", beats);
    EXPECT_GE(beats, 6u) << "the bass beats no rhythm";
}

} // namespace menusounds
