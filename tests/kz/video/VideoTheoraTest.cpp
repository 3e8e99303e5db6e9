/*
 * Plays generated Ogg movies through the Theora decoder and measures what comes out: planes read
 * back from textures and tones rendered by a loopback sound output. The fixture owns a hand-set
 * clock which the movie reads through its settings. A test moves that clock, ticks the movie,
 * waits for the decoding thread to go idle and then looks at frames, textures or sound. Two stream
 * classes report their own deletion, and one of them can also hold a read open, to check who frees
 * a movie's stream and when. The teardown destroys the movie before the sound system it plays
 * through.
 */
#include "kz/video/kzVideoTheora.h"

#include "kz/base/kzMemoryStream.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/kzPNGImageLoader.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureData.h"
#include "kz/graphics/kzTextureManagerImpl.h"
#include "kz/soundsystem/events/kzEventSystem.h"
#include "kz/soundsystem/fmod/kzSoundSystemFMOD.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/video/kzVideoDecoder.h"
#include "platform/sound/soundOutput.h"
#include "tests/support/OggMovieWriter.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/ShutdownWatch.h"
#include "tests/support/SoftwareTextures.h"
#include "tests/support/SoundRender.h"
#include "tests/support/TextureServices.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>

namespace {

using kz::VideoTheora;
using zvtest::OggMovieSpec;

constexpr int kRate = 48000;
// Upper limit in milliseconds for one wait on the decoding thread. It is generous because reaching
// it fails the test.
constexpr uint32_t kIdleMs = 20000;

// A stream over a movie's bytes that tells when it is deleted.
class TrackedStream : public kz::MemoryStream {
public:
    // The base class gets its own heap copy, so the string may go away first. The flag is written
    // only by the destructor: the caller sets it to false beforehand and keeps it alive longer
    // than the stream.
    TrackedStream(const std::string& bytes, bool* deleted)
        : kz::MemoryStream(copyOf(bytes), static_cast<int>(bytes.size()), 0), m_deleted(deleted)
    {
    }
    ~TrackedStream() override { *m_deleted = true; }

private:
    static unsigned char* copyOf(const std::string& bytes)
    {
        // Empty input becomes a null pointer with size 0, which is how the "empty" case reaches
        // the movie factory.
        if (bytes.empty())
            return nullptr;
        auto* data = new unsigned char[bytes.size()];
        std::memcpy(data, bytes.data(), bytes.size());
        return data;
    }
    bool* m_deleted;
};

// What a test and a movie's stream share to hold the decoding thread inside a read: it outlives both.
struct ReadGate {
    // Guards the flags below: set() and the stream's read change them under it, and waitFor tests
    // its predicate while holding it.
    std::mutex m_lock;
    std::condition_variable m_changed;
    // The stuck-read test sees these raised in the order armed, holding, released, deleted. None
    // is lowered again, so one gate serves a single pass.
    bool m_armed = false;
    bool m_holding = false;
    bool m_released = false;
    bool m_deleted = false;

    template <class Predicate>
    bool waitFor(Predicate done)
    {
        // The predicate is tested before the first wait, so a flag raised earlier is not missed. A
        // false result means that 20 seconds went by without the condition coming true.
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(20), done);
    }
    // Notifies under the lock: the waiter returns only after the notifier let go of the gate.
    void set(bool ReadGate::*flag)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        this->*flag = true;
        m_changed.notify_all();
    }
};

// A movie's stream whose reads, once the gate is armed, wait until the test releases them.
class GatedStream : public kz::MemoryStream {
public:
    GatedStream(unsigned char* bytes, int size, ReadGate* gate) : kz::MemoryStream(bytes, size, 0), m_gate(gate) {}
    // This can run on the decoding thread, so the news goes through the gate's lock and not
    // through a plain flag as in TrackedStream.
    ~GatedStream() override { m_gate->set(&ReadGate::m_deleted); }
    int read(void* target, int count) override
    {
        {
            std::unique_lock<std::mutex> lock(m_gate->m_lock);
            // Until the gate is armed, reads pass straight through. After the release they pass
            // again although m_armed stays set, because the wait's condition already holds. The
            // lock ends with this inner block, so the real read below runs without it.
            if (m_gate->m_armed) {
                m_gate->m_holding = true;
                m_gate->m_changed.notify_all();
                m_gate->m_changed.wait(lock, [this] { return m_gate->m_released; });
            }
        }
        return kz::MemoryStream::read(target, count);
    }

private:
    ReadGate* m_gate;
};

// The movies, written once for the suite.
std::map<std::string, std::string>& movies()
{
    // The lambda runs on the first call only, and later calls share the same map. Callers look up
    // with operator[], which would add an empty string for an unknown name, so names must match
    // these keys exactly.
    static std::map<std::string, std::string> all = [] {
        std::map<std::string, std::string> made;
        // The default spec has picture and sound. The tests count on it being 64 pixels wide, with
        // 12 frames a second and a length of two seconds.
        made["main"] = zvtest::writeOggMovie(OggMovieSpec());
        OggMovieSpec longer;
        // 72 frames at 12 a second last 6 seconds, so the pause test can reach 2.5 seconds without
        // going round.
        longer.m_frames = 72;
        made["long"] = zvtest::writeOggMovie(longer);
        OggMovieSpec vorbis;
        vorbis.m_video = false;
        made["vorbis"] = zvtest::writeOggMovie(vorbis);
        OggMovieSpec theora;
        theora.m_channels = 0;
        made["theora"] = zvtest::writeOggMovie(theora);
        OggMovieSpec corrupt;
        corrupt.m_fault = OggMovieSpec::Fault::CorruptHeader;
        made["corrupt"] = zvtest::writeOggMovie(corrupt);
        OggMovieSpec early;
        early.m_fault = OggMovieSpec::Fault::DataBeforeHeaders;
        made["early"] = zvtest::writeOggMovie(early);
        OggMovieSpec shortAudio;
        shortAudio.m_video = false;
        // This and the two-frame movie below, about 0.17 seconds long, end well inside the second
        // of sound that may be handed over ahead of time.
        shortAudio.m_audioSeconds = 0.3;
        made["short audio"] = zvtest::writeOggMovie(shortAudio);
        OggMovieSpec shortVideo;
        shortVideo.m_channels = 0;
        shortVideo.m_frames = 2;
        made["short video"] = zvtest::writeOggMovie(shortVideo);
        OggMovieSpec mono;
        mono.m_channels = 1;
        made["mono"] = zvtest::writeOggMovie(mono);
        return made;
    }();
    return all;
}

// Gives each test a loopback sound system registered as a service, a clock that starts at 10000
// and room for one movie at a time.
class VideoTheoraTest : public testing::Test {
protected:
    void SetUp() override
    {
        platform::sound::LoopbackSettings loopback;
        loopback.m_rate = kRate;
        // The selection lives outside the fixture, so it is made before the sound system starts,
        // and TearDown sets it back to Devices.
        platform::sound::selectOutput(platform::sound::OutputKind::Loopback, loopback);
        m_sound = std::make_unique<kz::soundsystem::SoundSystemFMOD>();
        ASSERT_TRUE(m_sound->init(""));
        kz::registerService(m_sound.get(), kz::ServiceSoundSystem);
        m_settings.m_textures = &m_manager;
        // The movie sees whatever m_now holds, so its time stands still until a test changes the
        // value.
        m_settings.m_clock = [this] { return m_now.load(); };
    }
    void TearDown() override
    {
        // The movie goes first, since it may still have a stream in the sound system. That system
        // is then unregistered before it is destroyed, so the registry is not left with a dangling
        // pointer.
        m_video.reset();
        kz::unregisterService(kz::ServiceSoundSystem);
        m_sound.reset();
        platform::sound::selectOutput(platform::sound::OutputKind::Devices);
    }

    // Returns a plain pointer, null when the bytes are refused, while m_video keeps ownership. The
    // new movie is created before reset drops the old one, so both exist for a moment unless the
    // caller has reset m_video first, as the looping tests do.
    VideoTheora* open(const std::string& name)
    {
        m_video.reset(VideoTheora::create(new kz::MemoryStream(copy(movies()[name]), static_cast<int>(movies()[name].size()), 0),
                                          m_settings));
        // Decoded ahead until the first frame and audio block.
        if (m_video != nullptr) {
            EXPECT_TRUE(m_video->waitUntilIdle(kIdleMs));
        }
        return m_video.get();
    }
    static unsigned char* copy(const std::string& bytes)
    {
        // Each stream gets a buffer of its own, so the shared bytes in movies() stay usable for
        // the next test.
        auto* data = new unsigned char[bytes.size()];
        std::memcpy(data, bytes.data(), bytes.size());
        return data;
    }
    // Moves the clock, runs the main side's tick and lets the decoding thread catch up.
    void tickAt(uint64_t milliseconds)
    {
        // This is an absolute clock reading and not a step: with a start at 10000, tickAt(10500)
        // means half a second into the movie.
        m_now = milliseconds;
        // The frame time is a fixed 1/60 second however far the clock jumped. The elapsed time
        // that the tests check follows m_clock.
        m_video->update(1.0f / 60.0f);
        // A failed assertion leaves only this helper. The calling test is marked as failed but
        // runs on.
        ASSERT_TRUE(m_video->waitUntilIdle(kIdleMs));
    }
    // The mean absolute difference between a plane texture and the source frame's plane.
    double planeError(int set, int plane, int frame)
    {
        kz::graphics::Texture* texture = m_video->getTexture(set, plane);
        uint32_t pitch = 0;
        const uint8_t* pixels = texture->getData()->lockLevel(0, &pitch, kz::graphics::TextureData::kLockRead);
        // Theora is lossy, so the pixels cannot be expected to match exactly. The caller accepts a
        // mean difference below 3 on the scale of 0 to 255.
        double sum = 0.0;
        // Rows are stepped by pitch and not by width, because a locked row may be longer than the
        // picture.
        for (int y = 0; y < texture->getHeight(); ++y)
            for (int x = 0; x < texture->getWidth(); ++x)
                sum += std::abs(int(pixels[y * pitch + x]) - int(zvtest::moviePlaneValue(plane, x, y, frame)));
        texture->getData()->unlockLevel(0);
        return sum / (texture->getWidth() * texture->getHeight());
    }
    // True only when every pixel has the value. An exact match can be asked for here because the
    // tests use it on planes that no decoded frame was written to.
    bool planeIs(int set, int plane, uint8_t value)
    {
        kz::graphics::Texture* texture = m_video->getTexture(set, plane);
        uint32_t pitch = 0;
        const uint8_t* pixels = texture->getData()->lockLevel(0, &pitch, kz::graphics::TextureData::kLockRead);
        bool all = true;
        for (int y = 0; y < texture->getHeight(); ++y)
            for (int x = 0; x < texture->getWidth(); ++x)
                all = all && pixels[y * pitch + x] == value;
        texture->getData()->unlockLevel(0);
        return all;
    }
    // Renders the loopback while the movie plays, the clock following the rendered time.
    zvtest::StereoRender renderPlaying(double seconds)
    {
        constexpr int kPiece = 1024;
        zvtest::StereoRender out;
        // The length is cut down to whole pieces: 1.0 second is 46.875 pieces, so 46 * 1024 =
        // 47104 frames are rendered, each with a left and a right sample.
        out.m_samples.resize(static_cast<size_t>(seconds * kRate / kPiece) * kPiece * 2);
        const uint64_t start = m_now.load();
        for (size_t frame = 0; frame < out.frames(); frame += kPiece) {
            // The time is worked out from the total frame count, so rounding does not add up:
            // frame 2048 gives start + 42 ms. The tick comes before the render so that the
            // decoding thread has caught up before the output takes its piece.
            tickAt(start + frame * 1000 / kRate);
            EXPECT_TRUE(m_sound->getEventSystem()->getOutput()->render(out.m_samples.data() + 2 * frame, kPiece));
        }
        return out;
    }

    // Members are destroyed in reverse order, so the texture services outlast the texture manager,
    // and a movie that TearDown had not reset would still go first.
    zvtest::TextureServices m_services;
    kz::graphics::TextureManagerImpl m_manager{0};
    std::unique_ptr<kz::soundsystem::SoundSystemFMOD> m_sound;
    // Atomic, so the clock may be read on a thread other than the test's.
    std::atomic<uint64_t> m_now{10000};
    VideoTheora::Settings m_settings;
    std::unique_ptr<VideoTheora> m_video;
};

// Checks ownership both ways: a refused stream must be gone by the time create returns, and an
// accepted one must live exactly as long as its movie.
TEST_F(VideoTheoraTest, OnlyWholeOggMoviesGiveAMovieAndTheStreamIsNeverLeftOpen)
{
    struct Case {
        const char* name;
        std::string bytes;
        bool movie;
    };
    // The RIFF text is given its length of 16 because it contains zero bytes, and a string built
    // without the length would stop after the first four letters.
    const Case cases[] = {
        {"stereo movie", movies()["main"], true},
        {"audio only", movies()["vorbis"], true},
        {"video only", movies()["theora"], true},
        {"corrupt header", movies()["corrupt"], false},
        {"data before headers", movies()["early"], false},
        {"not ogg", std::string("RIFF\0\0\0\0WAVEfmt ", 16) + std::string(200, 'x'), false},
        {"capture pattern only", std::string("OggS") + std::string(300, '\0'), false},
        {"cut in the headers", movies()["main"].substr(0, 300), false},
        {"empty", std::string(), false},
    };
    for (const Case& c : cases) {
        bool deleted = false;
        std::unique_ptr<VideoTheora> video(VideoTheora::create(new TrackedStream(c.bytes, &deleted), m_settings));
        EXPECT_EQ(video != nullptr, c.movie) << c.name;
        EXPECT_EQ(deleted, !c.movie) << c.name;
        // For refused bytes this does nothing and the flag is already true. For an accepted movie
        // it is the step that has to free the stream.
        video.reset();
        EXPECT_TRUE(deleted) << c.name;
    }
}

TEST_F(VideoTheoraTest, TheFactoryOpensFilesByName)
{
    zvtest::ScratchFolder folder("movies");
    const std::string good = folder.write("intro.ogv", movies()["main"]);
    const std::string bad = folder.write("broken.ogv", movies()["corrupt"]);
    const std::string other = folder.write("notes.txt", std::string(100, 'n'));
    kz::file::FileManager* files = kz::file::g_fileManager;
    ASSERT_NE(files, nullptr);
    // createVideo takes just a name and a file manager, so the texture manager that the other
    // tests pass in the settings is offered through the registry here.
    kz::registerService(&m_manager, kz::ServiceTextureManager);
    // Counts the process's open files through /proc, which ties the test to Linux. The iterator's
    // own descriptor is in both counts and cancels out.
    const auto openDescriptors = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator());
    };
    const auto before = openDescriptors();
    for (const std::string& name : {bad, other, folder.path() + "/missing.ogv"})
        EXPECT_EQ(kz::VideoDecoder::createVideo(name.c_str(), files), nullptr) << name;
    EXPECT_EQ(openDescriptors(), before) << "nothing left open";
    std::unique_ptr<kz::VideoDecoder::Video> video(kz::VideoDecoder::createVideo(good.c_str(), files));
    EXPECT_NE(video, nullptr);
    video.reset();
    // The registry points at the fixture's manager, so the entry is removed once the movie is gone
    // and before the fixture ends.
    kz::unregisterService(kz::ServiceTextureManager);
}

TEST_F(VideoTheoraTest, ANewMovieShowsBlackAndUploadsFillTheSetsInTurn)
{
    ASSERT_NE(open("main"), nullptr);
    ASSERT_TRUE(m_video->hasVideo());
    // Plane 0 is brightness at full size. Planes 1 and 2 carry colour at half the size each way,
    // so a 64 by 48 picture has colour planes of 32 by 24.
    EXPECT_EQ(m_video->getTexture(0, 0)->getWidth(), 64);
    EXPECT_EQ(m_video->getTexture(0, 1)->getWidth(), 32);
    EXPECT_EQ(m_video->getTexture(0, 2)->getHeight(), 24);
    // Set 2 comes just before set 0 in the turn, so the first upload goes to set 0.
    EXPECT_EQ(m_video->getDisplaySet(), 2);
    // Black in this colour space is brightness 0 with both colour planes at their neutral middle,
    // 127 here. All zeros would show as green.
    for (int set = 0; set < 3; ++set) {
        EXPECT_TRUE(planeIs(set, 0, 0)) << set;
        EXPECT_TRUE(planeIs(set, 1, 127)) << set;
        EXPECT_TRUE(planeIs(set, 2, 127)) << set;
    }

    m_video->play();
    const int expectedSets[] = {0, 1, 2, 0};
    // A quarter of a second is three frames at 12 a second, so a newer picture is due at each tick
    // after the first. The fourth upload comes round to set 0 again.
    for (int i = 0; i < 4; ++i) {
        tickAt(10000 + 250 * i);
        // Read before the upload, while the thread is idle, because it names the source frame that
        // the uploaded planes are compared with.
        const int64_t frame = m_video->getCurrentFrame();
        EXPECT_EQ(m_video->getWriteSet(), expectedSets[i]);
        m_video->uploadFrame();
        EXPECT_EQ(m_video->getDisplaySet(), expectedSets[i]);
        // A negative number would match no source frame, so the test stops there. At the third
        // tick 0.5 seconds have passed, and the highest frame allowed below is 6 + 1 = 7.
        ASSERT_GE(frame, 0);
        // The thread keeps at most one frame beyond the elapsed time.
        EXPECT_LE(frame, static_cast<int64_t>(m_video->getElapsed() * 12.0f) + 1);
        for (int plane = 0; plane < 3; ++plane)
            EXPECT_LT(planeError(expectedSets[i], plane, static_cast<int>(frame)), 3.0) << "upload " << i << " plane " << plane;
    }

    // One uploaded frame as a picture: Y, U and V side by side.
    const int width = 64 + 32 + 32;
    zvtest::HeldTexture picture(zvtest::makeSoftwareTexture(width, 48, 7));
    uint32_t pitch = 0;
    uint8_t* out = picture->getData()->lockLevel(0, &pitch, 0);
    // The colour planes are only 24 rows high, so the area under them is not written by the loop
    // and needs a defined value.
    std::memset(out, 0, static_cast<size_t>(pitch) * 48);
    // The left edge runs 0, 64, 96. It grows by the width of the plane just drawn, so it must be
    // advanced before the plane number.
    for (int plane = 0, left = 0; plane < 3; left += m_video->getTexture(0, plane)->getWidth(), ++plane) {
        kz::graphics::Texture* texture = m_video->getTexture(0, plane);
        uint32_t inPitch = 0;
        const uint8_t* in = texture->getData()->lockLevel(0, &inPitch, kz::graphics::TextureData::kLockRead);
        for (int y = 0; y < texture->getHeight(); ++y)
            for (int x = 0; x < texture->getWidth(); ++x)
                for (int c = 0; c < 4; ++c)
                    out[y * pitch + (left + x) * 4 + c] = c == 3 ? 255 : in[y * inPitch + x];
        texture->getData()->unlockLevel(0);
    }
    picture->getData()->unlockLevel(0);
    kz::MemoryStream png;
    ASSERT_TRUE(kz::graphics::PNGImageLoader::save(png, *picture));
    // The picture goes to the folder named by ZV_TEST_OUTPUT, or to the current one when that is
    // unset or empty.
    const char* folder = std::getenv("ZV_TEST_OUTPUT");
    const std::filesystem::path target = std::filesystem::path(folder != nullptr && *folder != 0 ? folder : ".") / "movie-frames";
    std::filesystem::create_directories(target);
    int size = 0;
    const unsigned char* bytes = png.getReadBuffer(size);
    std::ofstream(target / "movie_planes.png", std::ios::binary).write(reinterpret_cast<const char*>(bytes), size);
}

TEST_F(VideoTheoraTest, AfterTheLastPageTheMovieStartsAgainAndRemakesItsStream)
{
    ASSERT_NE(open("main"), nullptr);
    m_video->play();
    tickAt(10000);
    ASSERT_TRUE(m_video->hasAudioStream());
    // Kept so that the sound of the second pass can be told from this one.
    const auto firstSound = m_sound->getPcmSound(m_video->getStreamHandle());
    EXPECT_NE(firstSound, 0u);
    tickAt(11500);
    // Frame 18 is due at 1.5 seconds, and one less is accepted.
    EXPECT_GE(m_video->getCurrentFrame(), 17);
    EXPECT_EQ(m_video->getRewindCount(), 0);
    // Two seconds of movie: at 2.1 s the decoder has read the last page and gone back.
    tickAt(12100);
    // Going back also restarts the elapsed time. Without that, the checks below would see about
    // 2.1 seconds and a frame near 25.
    EXPECT_EQ(m_video->getRewindCount(), 1);
    EXPECT_LE(m_video->getCurrentFrame(), 1);
    EXPECT_LT(m_video->getElapsed(), 0.2f);
    // The new stream is looked for only after one more tick. Nothing is asked of it at the tick
    // that found the end.
    tickAt(12150);
    EXPECT_TRUE(m_video->hasAudioStream());
    const auto secondSound = m_sound->getPcmSound(m_video->getStreamHandle());
    EXPECT_NE(secondSound, 0u);
    EXPECT_NE(secondSound, firstSound) << "a new stream for the new pass";
}

TEST_F(VideoTheoraTest, MoviesShorterThanTheirLeadGoRoundOncePerPlay)
{
    for (const char* name : {"short audio", "short video"}) {
        ASSERT_NE(open(name), nullptr) << name;
        m_video->play();
        // A thread that went round without pause would never be idle.
        for (int tick = 0; tick < 10; ++tick)
            tickAt(10000 + 100 * tick);
        // The ticks cover 0.9 seconds. The two-frame movie fits into that about 5.4 times, so 6
        // rounds leave a little room.
        EXPECT_GE(m_video->getRewindCount(), 1) << name;
        EXPECT_LE(m_video->getRewindCount(), 6) << name;
        m_video.reset();
        // Without this the next movie would open at 10900 and its first tick would take the clock
        // backwards.
        m_now = 10000;
    }
}

TEST_F(VideoTheoraTest, PausedTimeIsSkippedOnPlayAndTheFramesCatchUp)
{
    ASSERT_NE(open("long"), nullptr);
    m_video->play();
    tickAt(10000);
    tickAt(10500);
    EXPECT_NEAR(m_video->getElapsed(), 0.5f, 0.01f);
    const int64_t before = m_video->getCurrentFrame();
    m_video->pause();
    // Two seconds go by on the clock while paused, and neither the elapsed time nor the frame may
    // follow.
    tickAt(12500);
    EXPECT_NEAR(m_video->getElapsed(), 0.5f, 0.01f) << "paused";
    EXPECT_EQ(m_video->getCurrentFrame(), before);
    EXPECT_TRUE(m_video->hasAudioStream()) << "the audio stream keeps running";
    m_video->play();
    // Playing again takes in the paused time at once: 12500 - 10000 is 2.5 seconds, which is frame
    // 30, with one either way accepted.
    tickAt(12500);
    EXPECT_NEAR(m_video->getElapsed(), 2.5f, 0.01f);
    EXPECT_GE(m_video->getCurrentFrame(), 29);
    EXPECT_LE(m_video->getCurrentFrame(), 31);
}

TEST_F(VideoTheoraTest, AudioOnlyMovieStartsAtItsFirstBlockAndIsHeard)
{
    ASSERT_NE(open("vorbis"), nullptr);
    EXPECT_FALSE(m_video->hasVideo());
    EXPECT_TRUE(m_video->isTimingStarted()) << "one audio block is enough";
    // Audio crosses over in whole blocks, up to a second ahead of the (still zero) elapsed time.
    const int32_t queued = m_video->getQueuedAudioBytes();
    EXPECT_GT(queued, 0);
    EXPECT_EQ(queued % VideoTheora::kAudioBlockBytes, 0);
    EXPECT_LE(queued, 4 * VideoTheora::kAudioBlockBytes);
    // Without video, uploads leave the textures black.
    m_video->uploadFrame();
    // The turn moves on to set 0 even with no picture to upload, so what counts is that this set
    // still holds black.
    EXPECT_EQ(m_video->getDisplaySet(), 0);
    ASSERT_NE(m_video->getTexture(0, 0), nullptr);
    EXPECT_TRUE(planeIs(0, 0, 0));
    EXPECT_TRUE(planeIs(0, 1, 127));
    EXPECT_TRUE(planeIs(0, 2, 127));
    m_video->play();
    tickAt(10000);
    const zvtest::StereoRender out = renderPlaying(1.0);
    // 4.4 Hz is one per cent of the tone. The level check below keeps a nearly silent output from
    // passing on its frequency alone.
    EXPECT_NEAR(out.frequency(0, kRate, 4096), 440.0, 4.4);
    EXPECT_GT(out.rms(0, 4096), 0.2);
}

TEST_F(VideoTheoraTest, TheMoviesToneReachesTheOutputInStereoAndFromMono)
{
    for (const char* name : {"main", "mono"}) {
        ASSERT_NE(open(name), nullptr) << name;
        m_video->play();
        tickAt(10000);
        const zvtest::StereoRender out = renderPlaying(1.0);
        // The first buffers may still be empty while the stream starts.
        EXPECT_NEAR(out.frequency(0, kRate, 8192), 440.0, 4.4) << name;
        // The right channel is checked as well, since a mono movie has to be heard on both sides.
        EXPECT_NEAR(out.frequency(1, kRate, 8192), 440.0, 4.4) << name;
        EXPECT_GT(out.rms(0, 8192), 0.2) << name;
        zvtest::writeWav(std::string("movie_") + name + ".wav", out, kRate);
        m_video.reset();
        m_now = 10000;
    }
}

TEST_F(VideoTheoraTest, AVideoOnlyMovieMakesNoStream)
{
    ASSERT_NE(open("theora"), nullptr);
    m_video->play();
    tickAt(10000);
    tickAt(10500);
    EXPECT_FALSE(m_video->hasAudio());
    // The sound system itself is asked too, so a stream made but not reported by the movie would
    // show up.
    EXPECT_EQ(m_sound->getPcmStreamCount(), 0);
    // Frame 6 is due at half a second, and one less is accepted.
    EXPECT_GE(m_video->getCurrentFrame(), 5);
}

TEST_F(VideoTheoraTest, DestroyingAMovieWhileItDecodesIsClean)
{
    for (int round = 0; round < 5; ++round) {
        ASSERT_NE(open("long"), nullptr);
        m_video->play();
        // Each round starts at the time where the one before ended, so the clock does not run
        // backwards. The jump of 5000 then makes most of the 6 second movie due at once.
        m_now = 10000 + 5000 * round;
        m_video->update(0.0f);
        m_now += 5000;
        m_video->update(0.0f);
        // Unlike tickAt, nothing here waits for the thread to go idle, so the deletion can catch
        // it at work.
        m_video->rewind();
        m_video->uploadFrame();
        m_video.reset();
    }
}

// A movie deleted while its thread is stuck in a read past the stop deadline: the thread, once its
// read returns, must find its codec, read-ahead and stream still there, and frees them itself.
TEST_F(VideoTheoraTest, AMovieDeletedWhileItsThreadIsStuckInAReadLeavesItAllToThatThread)
{
    // Static, so the gate is still there if the test returns early while the thread runs on.
    static ReadGate gate;
    // A short deadline lets the destruction give up while the gate is still holding the thread.
    m_settings.m_stopDeadlineMs = 20;
    const std::string& bytes = movies()["long"];
    m_video.reset(VideoTheora::create(new GatedStream(copy(bytes), static_cast<int>(bytes.size()), &gate), m_settings));
    ASSERT_NE(m_video, nullptr);
    ASSERT_TRUE(m_video->waitUntilIdle(kIdleMs));
    // Armed only after opening and reading ahead have finished, as those reads would be held too.
    gate.set(&ReadGate::m_armed);
    // Back to the start: the thread reads the stream again and is held there.
    m_video->rewind();
    // Waits until the thread is really inside the read, so the destruction cannot begin too early
    // and miss the case.
    ASSERT_TRUE(gate.waitFor([] { return gate.m_holding; }));
    // The owner waits no longer than its deadline, whatever the thread is inside.
    zvtest::finishesWithin(std::chrono::seconds(20), "the movie's destruction", [this] { m_video.reset(); });
    EXPECT_FALSE(gate.m_deleted) << "the stream was freed under its reader";
    // The movie is gone by now, so the gate's deleted flag is the only sign left that the thread
    // has finished.
    gate.set(&ReadGate::m_released);
    // The thread ends its read, decodes what it got and frees the movie's stream on its way out.
    EXPECT_TRUE(gate.waitFor([] { return gate.m_deleted; }));
}

} // namespace
