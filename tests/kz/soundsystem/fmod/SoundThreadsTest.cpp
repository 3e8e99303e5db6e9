#include "kz/base/kzHashKey.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/soundsystem/fmod/kzSourceFMOD.h"
#include "kz/thread/kzMutex.h"
#include "tests/kz/soundsystem/fmod/SoundServiceFixture.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <thread>
#include <vector>

namespace {

using kz::soundsystem::Source;

// The sound library's no-output device mixes on the library's own thread, as a sound card does, so
// that the event system runs its loading and streamer threads on it; the service takes it as its
// driver with the Silent output selected. The library opens it only when its drivers list names it
// alone, and reads that list once, at its first use: before main. The other suites of this program
// render the loopback output and never open a device.
const bool g_noOutputDeviceOffered = [] { return setenv("ALSOFT_DRIVERS", "null", 1) == 0; }();

class SoundServiceThreadsTest : public zvtest::SoundServiceTest {
protected:
    void selectOutput() override { platform::sound::selectOutput(platform::sound::OutputKind::Silent); }

    // Runs the service's frame until the check holds or 20 s have passed; the clock moves one
    // throttled update per call, so each call updates the event system.
    template <class Check>
    bool updateUntil(Check check)
    {
        const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!check()) {
            if (std::chrono::steady_clock::now() > patience)
                return false;
            updateAt(m_now + 34);
            std::this_thread::yield();
        }
        return true;
    }
};

// A movie's sound: its decoding thread writes 16-bit stereo into the reader under the reader's lock
// while the event system's streamer thread reads it through the service.
class MovieSound {
public:
    MovieSound() : m_lock(kz::thread::Mutex::create(kz::thread::Mutex::TypeNormal))
    {
        m_thread = std::thread([this] { decode(); });
    }
    ~MovieSound() { end(); }
    void end()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    kz::MemoryStream* reader() { return &m_reader; }
    kz::thread::Mutex* lock() { return m_lock.get(); }
    int written() const { return m_written; }
    int consumed()
    {
        kz::thread::LockGuard guard(m_lock.get());
        return m_reader.getReadPosition();
    }

private:
    void decode()
    {
        constexpr int kFrames = 2048;
        std::vector<int16_t> block(2 * kFrames);
        for (int index = 0; !m_stop; ++index) {
            for (int i = 0; i < kFrames; ++i) {
                const int n = index * kFrames + i;
                block[2 * i] = block[2 * i + 1] =
                    static_cast<int16_t>(8000.0 * std::sin(2.0 * std::numbers::pi * 440.0 * n / 48000.0));
            }
            {
                kz::thread::LockGuard guard(m_lock.get());
                // Keeps at most about a second ahead of the reader, as a decoder's read-ahead does.
                if (m_reader.getWritePosition() - m_reader.getReadPosition() < 48000 * 4)
                    m_reader.write(block.data(), static_cast<int>(block.size() * sizeof(int16_t)));
            }
            ++m_written;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    std::unique_ptr<kz::thread::Mutex> m_lock;
    kz::MemoryStream m_reader;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_written{0};
    std::thread m_thread;
};

// On a device the library mixes by itself: sources bound without blocking are loaded on the loading
// thread from the project's bank through the file manager, the streamed event and a movie's PCM are
// refilled on the streamer thread while the game's thread plays, pauses, moves and updates the
// sources and the movie's thread writes its reader; a PCM stream stopped while the streamer reads it
// and the service's shutdown end every thread within its deadline.
TEST_F(SoundServiceThreadsTest, LoadsStreamsAndAMoviesSoundRunOnTheirThreadsBesideTheGameAndEndAtShutdown)
{
    ASSERT_TRUE(g_noOutputDeviceOffered);
    ASSERT_FALSE(events().getOutput()->isLoopback());
    zvtest::LogCapture log;

    std::unique_ptr<Source> tone(m_sound->createSource());
    ASSERT_NE(tone, nullptr);
    tone->setEvent(load("Test/Tones/Tone1k"), false);
    std::unique_ptr<Source> streamed(m_sound->createSource());
    streamed->setEvent(load("Test/Tones/Streamed"), false);
    // A source still loading does not start: the game plays it again each frame until it does.
    ASSERT_TRUE(updateUntil([&] {
        tone->play();
        streamed->play();
        return tone->isPlaying() && streamed->isPlaying();
    })) << "the loading thread brought both events in";

    MovieSound movie;
    ASSERT_TRUE(m_sound->loadSound(1, 4, 48000, 4096, movie.reader(), movie.lock()));
    ASSERT_TRUE(m_sound->playSound(1));
    const int writtenAtStart = movie.written();
    // At least 120 frames, and on until the streamer has read some of what the movie wrote.
    const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int frame = 0; frame < 120 || (movie.consumed() == 0 && std::chrono::steady_clock::now() < patience);
         ++frame) {
        if (frame % 30 == 0)
            (frame / 30) % 2 == 0 ? streamed->pause() : streamed->play();
        const float x = static_cast<float>(frame % 120);
        tone->setPosition({x, 0.0f, 1.0f});
        m_sound->setListenerPosition({0.0f, 0.0f, x * 0.5f});
        updateAt(m_now + 17);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_GT(movie.written(), writtenAtStart) << "the movie's thread ran beside the streamer";
    EXPECT_GT(movie.consumed(), 0) << "the streamer read the movie's sound";
    EXPECT_TRUE(m_sound->stopSound(1)) << "stopped while its thread still writes";
    movie.end();
    EXPECT_EQ(m_sound->getPcmStreamCount(), 0);

    tone.reset();
    streamed.reset();
    m_sound.reset();
    const std::string text = log.finish();
    EXPECT_EQ(text.find("did not end"), std::string::npos) << text;
}

} // namespace
