/*
 * Checks the conversion of software textures between numbered pixel formats: plain channel
 * layouts, block-compressed formats and JPEG levels. Most tests generate a format-2 picture from a
 * pixel function, convert it, often back to format 2 again, and compare the outcome with hand
 * arithmetic, the source or an outside decoder run through a Python script. Block compression can
 * hand its work to a registered work manager, so a held queue, a real pool and a pool without
 * workers are tried in turn, and each is unregistered before it is destroyed. Format-2 words hold
 * blue in the lowest byte, then green, red and alpha, which is where the shifts 0, 8, 16 and 24
 * come from.
 */
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/graphics/kzTexImageLoader.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureLevel.h"
#include "kz/graphics/kzTexturePalette.h"
#include "kz/graphics/sw/kzTextureConverter.h"
#include "kz/graphics/sw/kzTextureDataSWRaw.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/thread/kzJob.h"
#include "kz/thread/kzThreadManager.h"
#include "kz/thread/kzWorkManager.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/SoftwareTextures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using kz::graphics::Texture;
using kz::graphics::TextureConverter;
using kz::graphics::TextureDataSW;
using kz::graphics::TextureDataSWRaw;

using Held = zvtest::HeldTexture;
using zvtest::bgra;
using zvtest::channelOf;

Texture* makeTexture(int32_t width, int32_t height, uint32_t format, int32_t levels = 1)
{
    return zvtest::makeSoftwareTexture(width, height, format, levels);
}

uint8_t* levelOf(const Texture& texture, int32_t level) { return zvtest::levelPixels(texture, level); }

uint64_t sizeOf(const Texture& texture, int32_t level) { return zvtest::levelBytes(texture, level); }

// The index counts pixels row by row, so pixel (x, y) of a level 8 pixels wide is y * 8 + x.
uint32_t wordAt(const Texture& texture, int32_t level, uint32_t index)
{
    return zvtest::pixelWord(texture, level, index);
}

// The callback receives the level, then x, then y, and returns the pixel as a word built by bgra.
Texture* makePicture(int32_t width, int32_t height, int32_t levels,
                     const std::function<uint32_t(int32_t, uint32_t, uint32_t)>& pixel)
{
    return zvtest::makePixelTexture(width, height, levels, pixel);
}

// Smooth colours that differ in every channel, so that a swapped channel shows.
uint32_t colourful(int32_t level, uint32_t x, uint32_t y)
{
    // A pixel of level n takes the colour that level 0 has at (x << n, y << n), so the levels show
    // one picture: x = 4 at level 2 gives u = 16 / 64 = 0.25, as x = 16 does at level 0.
    const uint32_t scale = 1u << level;
    const double u = x * scale / 64.0;
    const double v = y * scale / 64.0;
    // The clamp matters once a picture is wider or higher than 64: at u = 2 red would be 0.1 + 1.6
    // = 1.7, which is held at 1 and stored as 255 instead of spilling into the next channel.
    const auto channel = [](double value) { return uint32_t(std::lround(std::clamp(value, 0.0, 1.0) * 255)); };
    return bgra(channel(0.2 + 0.6 * v), channel(0.5 + 0.4 * std::sin(3 * u + v)), channel(0.1 + 0.8 * u), 255);
}

// Peak signal to noise over the chosen channels (bit shifts) of two format-2 levels.
double psnr(const uint8_t* a, const uint8_t* b, size_t pixels, std::initializer_list<int> shifts)
{
    // The squared differences of the chosen channels go into one sum and one mean, so a channel
    // left out of the shifts has no effect on the result, however wrong it is.
    double squares = 0;
    size_t count = 0;
    for (size_t i = 0; i < pixels; ++i) {
        const uint32_t wa = kz::ByteReader(a + 4 * i, 4).u32();
        const uint32_t wb = kz::ByteReader(b + 4 * i, 4).u32();
        for (int shift : shifts) {
            const double d = double(channelOf(wa, shift)) - double(channelOf(wb, shift));
            squares += d * d;
            ++count;
        }
    }
    // Identical pixels would divide by zero below, so they get a fixed value well above the limits
    // the tests compare with.
    if (squares == 0)
        return 99.0;
    // A mean squared error of about 65, or 8 steps per channel, gives 30 dB; 32 dB needs about 41,
    // or 6.4 steps.
    return 10 * std::log10(255.0 * 255.0 / (squares / double(count)));
}

std::string runProbe(const std::string& arguments)
{
    const std::string command = "/usr/bin/python3 " ZV_SOURCE_DIR "/tests/kz/graphics/fixtures/image_probe.py " + arguments;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return {};
    std::string text;
    char buffer[256];
    // The output is read to its end before the pipe is closed; closing earlier could make the
    // script's writes fail and turn its exit status into an error.
    while (size_t n = std::fread(buffer, 1, sizeof(buffer), pipe))
        text.append(buffer, n);
    // A failing script is reported here without ending the test; the text read so far still goes
    // back, and the caller's own comparison judges it.
    EXPECT_EQ(pclose(pipe), 0) << command;
    return text;
}

void writeFile(const std::string& path, const uint8_t* bytes, size_t size)
{
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete before a probe opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes), std::streamsize(size));
}

std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The JPEG image of a format-38 level, after its byte count, width and height.
std::vector<uint8_t> jpegOfLevel(const Texture& texture, int32_t level)
{
    // Only the byte count is read from the 12-byte header; the level must really hold 12 + length
    // bytes, because the copy relies on that count.
    const uint8_t* record = levelOf(texture, level);
    const uint32_t length = kz::ByteReader(record, 4).u32();
    return std::vector<uint8_t>(record + 12, record + 12 + length);
}

} // namespace

TEST(TextureConverterTest, UncompressedTargetsTakeEachChannelToItsField)
{
    struct Case {
        uint32_t format;
        bool dither;
        uint32_t expected; // the first pixel's stored value
        int bytes;
    };
    // Blue 0x0F, green 0x87, red 0xFF, alpha 0x40.
    const Case cases[] = {
        {7, false, 0x400F87FF, 4},                          // red and blue swap, alpha kept
        {3, false, (0x1Fu << 11) | (0x21u << 5) | 0x01, 2}, // 5-6-5 truncated
        {4, false, 0x4F80, 2},                              // 4-4-4-4 truncated
        {8, false, 0x0F87FF, 3},
        {35, false, 0xFF, 1},
    };
    // The four channels all differ, and their low bits are set in several places, so a swapped
    // field or a rounded value changes the stored number: green 0x87 >> 2 is 0x21 and blue 0x0F >>
    // 3 is 1 in the 5-6-5 case.
    Held source(makePicture(4, 2, 1, [](int32_t, uint32_t, uint32_t) { return bgra(0x0F, 0x87, 0xFF, 0x40); }));
    // The regions are not pixel data, yet they have to survive a change of format; a marked width
    // in the last of three shows that both count and contents came across.
    source->setRegionCount(3);
    source->getRegions()[2].m_width = 77;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format);
        TextureConverter converter;
        Held converted(converter.convert(*source, c.format, c.dither));
        ASSERT_NE(converted.get(), nullptr);
        EXPECT_EQ(converted->getFormat(), c.format);
        EXPECT_EQ(converted->getStorage(), kz::graphics::TextureStorageCpu);
        EXPECT_EQ(converted->getRegions().getCount(), 3);
        EXPECT_EQ(converted->getRegions()[2].m_width, 77);
        for (uint32_t p = 0; p < 8; ++p) {
            // Starting from zero lets pixels of 1, 2, 3 or 4 bytes be compared as one number: the
            // copy fills the low bytes on a little-endian machine and the rest stay 0.
            uint32_t value = 0;
            std::memcpy(&value, levelOf(*converted, 0) + p * uint32_t(c.bytes), size_t(c.bytes));
            EXPECT_EQ(value, c.expected) << "pixel " << p;
        }
    }
}

// Mid-grey 128 has no 5-bit value: truncation gives 16 everywhere, error diffusion a mix of 15 and
// 16 whose mean is 128, and the error runs on from the end of one row to the start of the next.
TEST(TextureConverterTest, ErrorDiffusionSpreadsTheErrorAlongRowsAndOnToTheNext)
{
    const auto grey = [](int32_t, uint32_t, uint32_t) { return bgra(128, 128, 128, 255); };
    const auto blues = [](Texture& texture) {
        std::vector<uint32_t> values;
        const uint32_t count = uint32_t(texture.getWidth() * texture.getHeight());
        // Blue is the lowest five bits of the 16-bit pixel, and the pixels are gathered in storage
        // order, so pictures of different shapes but equal pixel counts give comparable lists.
        for (uint32_t p = 0; p < count; ++p)
            values.push_back(kz::ByteReader(levelOf(texture, 0) + 2 * p, 2).u16() & 0x1F);
        return values;
    };
    Held row(makePicture(32, 1, 1, grey));
    Held rows(makePicture(8, 4, 1, grey));
    TextureConverter converter;

    Held plain(converter.convert(*row, 3, false));
    for (uint32_t blue : blues(*plain))
        EXPECT_EQ(blue, 16u);

    Held dithered(converter.convert(*row, 3, true));
    const std::vector<uint32_t> line = blues(*dithered);
    // 128 * 31 / 255 is 15.56, so an error carried from pixel to pixel can only tip the result
    // between the two neighbours 15 and 16.
    EXPECT_EQ(std::set<uint32_t>(line.begin(), line.end()), (std::set<uint32_t>{15, 16}));
    double mean = 0;
    for (uint32_t blue : line)
        mean += blue * 255.0 / 31.0 / double(line.size());
    // 15 stands for 123.4 and 16 for 131.6, so about 56 in 100 pixels must be 16. One pixel of the
    // 32 moves the mean by 0.26, which makes the tolerance worth about five pixels.
    EXPECT_NEAR(mean, 128.0, 1.5);

    Held wrapped(converter.convert(*rows, 3, true));
    // Both pictures have 32 grey pixels. Equal lists mean that the 8 x 4 picture is walked as one
    // run, left to right in each row, with no reset of the error at a row's start.
    EXPECT_EQ(blues(*wrapped), line);
}

TEST(TextureConverterTest, FormatsWithoutConversionGiveNothing)
{
    Held source(makePicture(4, 4, 1, colourful));
    for (uint32_t format : {18u, 40u, 0u, 41u}) {
        SCOPED_TRACE(testing::Message() << "format " << format);
        zvtest::LogCapture log;
        TextureConverter converter;
        // Both entry points have to refuse the format with a null result; a texture with
        // unconverted or empty levels would not do.
        EXPECT_EQ(converter.convert(*source, format, false), nullptr);
        EXPECT_EQ(converter.convertFormat(*source, format), nullptr);
    }
    Texture* bare = new Texture(kz::graphics::TextureStorageCpu, "bare", 4, 4, 2, nullptr, 0, 1);
    Held held(bare);
    zvtest::LogCapture log;
    EXPECT_EQ(TextureConverter().convert(*bare, 7, false), nullptr);
}

// The same format: every level whole, the regions and the palette.
TEST(TextureConverterTest, SameFormatCopiesWholeLevelsRegionsAndPalette)
{
    Held source(makePicture(16, 8, 4, colourful));
    source->setRegionCount(2);
    source->getRegions()[1].m_x = 5;
    auto* palette = new kz::graphics::TexturePalette(4, 2);
    // The palette has 4 * 2 = 8 entries, so index 7 marks the last one and a copy that stops short
    // would miss it.
    palette->getEntries()[7] = 99;
    source->getData()->setPalette(palette);

    Held copy(TextureConverter().convert(*source, 2, false));
    ASSERT_NE(copy.get(), nullptr);
    ASSERT_EQ(copy->getLevelCount(), 4);
    for (int32_t level = 0; level < 4; ++level) {
        ASSERT_EQ(sizeOf(*copy, level), sizeOf(*source, level));
        EXPECT_EQ(std::memcmp(levelOf(*copy, level), levelOf(*source, level), sizeOf(*source, level)), 0) << level;
    }
    EXPECT_EQ(copy->getRegions()[1].m_x, 5);
    ASSERT_NE(copy->getData()->getPalette(), nullptr);
    // The copy needs a palette object of its own: the pointers must differ while the marked entry
    // is equal.
    EXPECT_NE(copy->getData()->getPalette(), palette);
    EXPECT_EQ(copy->getData()->getPalette()->getEntries()[7], 99);
}

// Hand-made blocks: an alpha block in each of its two modes, and colour endpoints with c0 <= c1,
// which still give four colours.
TEST(TextureConverterTest, AlphaAndColourBlocksDecodeWithTheirOwnArithmetic)
{
    // An 8 x 4 level holds two 16-byte blocks side by side. The first covers x 0 to 3 and the
    // second x 4 to 7, so words 0 to 3 of the first row come from one and words 4 to 7 from the
    // other.
    Held source(makeTexture(8, 4, 14));
    uint8_t* blocks = levelOf(*source, 0);
    // Block 1: a0 255 > a1 0 (six steps); pixels 0-3 pick 0, 1, 2 and 7.
    const uint8_t first[16] = {255, 0, 0, 0, 0, 0, 0, 0, 0x1F, 0x00, 0x00, 0xF8, 0xE4, 0, 0, 0};
    // Block 2: a0 10 <= a1 200 (four steps, then 0 and 255); pixels 0 and 1 pick 6 and 7.
    const uint8_t second[16] = {10, 200, 0x3E, 0, 0, 0, 0, 0, 0x00, 0xF8, 0x1F, 0x00, 0x1B, 0, 0, 0};
    std::memcpy(blocks, first, 16);
    std::memcpy(blocks + 16, second, 16);
    // Indices of block 1: pixel 0 -> 0, 1 -> 1, 2 -> 2, 3 -> 7, written as 3-bit fields.
    const uint64_t indices = 0 | 1u << 3 | 2u << 6 | 7u << 9;
    for (int i = 0; i < 6; ++i)
        blocks[2 + i] = uint8_t(indices >> (8 * i));

    Held decoded(TextureConverter().convert(*source, 2, false));
    ASSERT_NE(decoded.get(), nullptr);
    // c0 = blue 31, c1 = red 31, expanded x8 to 248; the thirds between them.
    const uint32_t expected[] = {bgra(248, 0, 0, 255), bgra(0, 0, 248, 0), bgra(165, 0, 82, 218), bgra(82, 0, 165, 36)};
    for (uint32_t p = 0; p < 4; ++p)
        EXPECT_EQ(wordAt(*decoded, 0, p), expected[p]) << "pixel " << p;
    // Block 2, row 0 (0x1B: indices 3, 2, 1, 0) with c0 red and c1 blue; alpha indices 6 and 7.
    EXPECT_EQ(wordAt(*decoded, 0, 4), bgra(165, 0, 82, 0));
    EXPECT_EQ(wordAt(*decoded, 0, 5), bgra(82, 0, 165, 255));
    // The mask drops alpha, so only the colour of index 0, the red first endpoint, is checked
    // here.
    EXPECT_EQ(wordAt(*decoded, 0, 7) & 0xFFFFFF, bgra(0, 0, 248, 0));
    // a0 <= a1: (4 a0 + a1) / 5 and its neighbours for indices 2-5.
    const uint32_t row1 = 8;
    // The index bits of this row are zero, so its first pixel in block 2 picks index 0, which is
    // a0 itself, 10.
    EXPECT_EQ(channelOf(wordAt(*decoded, 0, row1 + 4), 24), 10u);
}

TEST(TextureConverterTest, OneAndTwoChannelBlocksKeepTheirChannelsInPlace)
{
    TextureConverter converter;
    // Blue, green and alpha hold values that must vanish: format 33 keeps red alone, and decoding
    // fills in 0 for blue and green and 255 for alpha. The constant 200 can be an endpoint of the
    // block, hence the exact comparison.
    Held red(makePicture(8, 8, 1, [](int32_t, uint32_t x, uint32_t y) { return bgra(x * 30, y * 30, 200, 17); }));
    Held one(converter.convert(*red, 33, false));
    Held back(converter.convert(*one, 2, false));
    for (uint32_t p = 0; p < 64; ++p)
        ASSERT_EQ(wordAt(*back, 0, p), bgra(0, 0, 200, 255)) << "pixel " << p;

    Held ramp(makePicture(8, 8, 1, [](int32_t, uint32_t x, uint32_t y) { return bgra(90, y * 32, x * 32, 5); }));
    Held two(converter.convert(*ramp, 34, false));
    Held decoded(converter.convert(*two, 2, false));
    for (uint32_t y = 0; y < 8; ++y) {
        for (uint32_t x = 0; x < 8; ++x) {
            const uint32_t word = wordAt(*decoded, 0, y * 8 + x);
            // Eight levels between the ends of a block's 96-step range.
            EXPECT_NEAR(double(channelOf(word, 16)), x * 32.0, 7.0) << x << "," << y;
            EXPECT_NEAR(double(channelOf(word, 8)), y * 32.0, 7.0) << x << "," << y;
            EXPECT_EQ(channelOf(word, 0), 0u);
            EXPECT_EQ(channelOf(word, 24), 255u);
        }
    }
}

// Decoding to a target of another layout goes through format-2 pixels, so the colours land in the
// target's own fields.
TEST(TextureConverterTest, DecodedBlocksReachTargetsOfOtherLayouts)
{
    TextureConverter converter;
    Held red(makePicture(4, 4, 1, [](int32_t, uint32_t, uint32_t) { return bgra(0, 0, 200, 255); }));
    Held one(converter.convert(*red, 33, false));
    Held swapped(converter.convert(*one, 7, false));
    Held packed(converter.convert(*one, 3, false));
    for (uint32_t p = 0; p < 16; ++p) {
        // Format 7 keeps red in the lowest byte, so 200 appears as 0xC8 there; in the 5-6-5 target
        // it becomes 25 in the top five bits, 0xC800.
        EXPECT_EQ(wordAt(*swapped, 0, p), 0xFF0000C8u) << p;
        EXPECT_EQ(kz::ByteReader(levelOf(*packed, 0) + 2 * p, 2).u16(), (200u >> 3) << 11) << p;
    }
}

namespace {

// A work manager whose jobs wait until the test runs them, one at a time, on its own thread.
class HeldWorkManager : public kz::thread::WorkManager {
public:
    void addJob(kz::thread::Job* job, bool) override
    {
        // Jobs are added on the converting thread while the test thread waits or takes them, so
        // the list and both sets change only under this lock.
        std::lock_guard<std::mutex> hold(m_lock);
        m_jobs.push_back(job);
        m_priorities.insert(job->getPriority());
        m_names.insert(job->getName());
        m_added.notify_all();
    }
    int32_t getQueuedCount() override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return int32_t(m_jobs.size());
    }
    kz::thread::Job* takeJob() override
    {
        // Jobs leave in the order they came. An empty queue gives null, which ends the test's
        // loop, and the job runs after the lock is released.
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_jobs.empty())
            return nullptr;
        kz::thread::Job* job = m_jobs.front();
        m_jobs.erase(m_jobs.begin());
        return job;
    }
    // This takes the lock through getQueuedCount, and the mutex is not recursive, so it must not
    // be called with the lock held.
    bool isIdle() override { return getQueuedCount() == 0; }
    void waitUntilIdle() override {}
    void terminateWorkers() override {}
    void setWorkerPaused(int32_t, bool) override {}
    // Stands for a pool whose one worker is the test.
    int32_t getWorkerCount() const override { return 1; }

    // Waits (at most ten seconds) until `count` jobs are queued and no more arrive at once.
    int32_t waitForJobs(int32_t count)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        // The condition is checked under the lock, so jobs queued before the wait began count as
        // well. After a time-out the smaller count is returned and the caller's comparison fails
        // instead of the test hanging.
        m_added.wait_for(hold, std::chrono::seconds(10), [&] { return int32_t(m_jobs.size()) >= count; });
        return int32_t(m_jobs.size());
    }

    // These gather the distinct values over all added jobs, so one element in each means that the
    // jobs agree. The test reads them without the lock, and therefore only after waitForJobs has
    // seen the full number.
    std::set<int32_t> m_priorities;
    std::set<std::string> m_names;

private:
    std::mutex m_lock;
    std::condition_variable m_added;
    std::vector<kz::thread::Job*> m_jobs;
};

} // namespace

TEST(TextureConverterTest, BlockCompressionQueuesOneJobPerBlockRowAndWaitsForAll)
{
    kz::ServiceRegistry registry;
    HeldWorkManager manager;
    ASSERT_TRUE(kz::registerService(&manager, kz::ServiceWorkManager));
    Held source(makePicture(256, 256, 9, colourful));

    std::atomic<bool> returned{false};
    Texture* compressed = nullptr;
    // The conversion blocks until its jobs have run, and the test's own thread is the one that
    // runs them, so the call needs a separate thread; on the same thread it would wait for ever.
    std::thread caller([&] {
        compressed = TextureConverter().convert(*source, 12, false);
        returned.store(true);
    });
    // 64 + 32 + 16 + 8 + 4 + 2 + 1 block rows, and one each for the 2 x 2 and 1 x 1 levels.
    ASSERT_EQ(manager.waitForJobs(129), 129);
    EXPECT_EQ(manager.m_priorities, (std::set<int32_t>{0}));
    EXPECT_EQ(manager.m_names, (std::set<std::string>{"DXTJob::DXTJob"}));
    for (int32_t ran = 0; kz::thread::Job* job = manager.takeJob(); ++ran) {
        // The check comes before each job, the last one included, so a conversion that returns
        // with even one block row still waiting is caught.
        EXPECT_FALSE(returned.load()) << "returned after " << ran << " jobs";
        job->execute();
    }
    // Joining comes before the result is read: it makes the pointer written by the other thread
    // visible here.
    caller.join();
    EXPECT_TRUE(returned.load());
    EXPECT_EQ(manager.getQueuedCount(), 0);
    Held held(compressed);
    ASSERT_NE(compressed, nullptr);
    EXPECT_EQ(compressed->getFormat(), 12u);
    EXPECT_EQ(compressed->getLevelCount(), 9);
    kz::unregisterService(kz::ServiceWorkManager);
}

TEST(TextureConverterTest, BlocksRunOnTheWorkersOfARealPool)
{
    kz::ServiceRegistry registry;
    Held source(makePicture(64, 64, 1, colourful));
    // Made before a work manager is registered, this texture is the reference compressed on the
    // calling thread.
    Held inline_(TextureConverter().convert(*source, 14, false));
    kz::thread::ThreadManager::createInstance();
    Texture* pooledTexture = nullptr;
    {
        // The inner scope sets the order of teardown: the service is unregistered while the pool
        // still exists, the pool ends with the scope, and only then does the thread manager go,
        // which was created before the pool.
        kz::thread::WorkManagerImpl pool(3);
        ASSERT_EQ(pool.getWorkerCount(), 3);
        ASSERT_TRUE(kz::registerService(&pool, kz::ServiceWorkManager));
        pooledTexture = TextureConverter().convert(*source, 14, false);
        kz::unregisterService(kz::ServiceWorkManager);
    }
    kz::thread::ThreadManager::destroyInstance();
    Held pooled(pooledTexture);
    ASSERT_NE(pooled.get(), nullptr);
    // Format 14 stores 16 bytes for each of the 16 * 16 blocks, which is 4096 or 64 * 64 bytes.
    // Equal bytes mean that the split over workers leaves no trace in the result.
    EXPECT_EQ(std::memcmp(levelOf(*pooled, 0), levelOf(*inline_, 0), 64 * 64), 0);
}

// A pool without workers would leave the blocks queued for ever: they are compressed on the
// calling thread instead, alike to those made without a pool.
TEST(TextureConverterTest, BlocksRunOnTheCallerWhenThePoolHasNoWorkers)
{
    kz::ServiceRegistry registry;
    Held source(makePicture(64, 64, 3, colourful));
    Held inline_(TextureConverter().convert(*source, 12, false));
    kz::thread::ThreadManager::createInstance();
    Texture* emptyPoolTexture = nullptr;
    {
        kz::thread::WorkManagerImpl pool(0);
        ASSERT_EQ(pool.getWorkerCount(), 0);
        ASSERT_TRUE(kz::registerService(&pool, kz::ServiceWorkManager));
        emptyPoolTexture = TextureConverter().convert(*source, 12, false);
        kz::unregisterService(kz::ServiceWorkManager);
        // An empty queue shows that the blocks were not handed to the pool as well as being
        // compressed here.
        EXPECT_EQ(pool.getQueuedCount(), 0);
    }
    kz::thread::ThreadManager::destroyInstance();
    Held made(emptyPoolTexture);
    ASSERT_NE(made.get(), nullptr);
    ASSERT_EQ(made->getLevelCount(), inline_->getLevelCount());
    for (int32_t level = 0; level < made->getLevelCount(); ++level) {
        const uint32_t side = std::max(64u >> level, 1u);
        // The side is rounded up to whole blocks of 8 bytes: 64 gives 16 * 16 * 8 = 2048, then 512
        // and 128 for the next two levels.
        const size_t bytes = size_t((side + 3) / 4) * ((side + 3) / 4) * 8;
        EXPECT_EQ(std::memcmp(levelOf(*made, level), levelOf(*inline_, level), bytes), 0) << level;
    }
}

// The compressor's blocks read back by an independent decoder, and ours beside it.
TEST(TextureConverterTest, CompressedBlocksDecodeAlikeInAnIndependentDecoder)
{
    struct Case {
        uint32_t format;
        const char* fourcc;
        // Formats that store fewer channels are compared on those alone, since the source has real
        // values in the others and a decoder merely fills them in.
        std::initializer_list<int> shifts; // the channels both decoders give
    };
    const Case cases[] = {
        {12, "DXT1", {0, 8, 16}},
        {14, "DXT5", {0, 8, 16, 24}},
        {33, "ATI1", {16}},
        {34, "ATI2", {8, 16}},
    };
    zvtest::ScratchFolder folder("blocks");
    Held source(makePicture(64, 64, 1, [](int32_t level, uint32_t x, uint32_t y) {
        // Alpha is replaced by a ramp from 0 to 252 across the width; colourful's constant 255
        // would not test the alpha blocks at all.
        return (colourful(level, x, y) & 0xFFFFFF) | uint32_t(x * 4) << 24;
    }));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fourcc);
        TextureConverter converter;
        Held compressed(converter.convert(*source, c.format, false));
        ASSERT_NE(compressed.get(), nullptr);
        const std::string in = folder.path() + "/blocks.bin";
        const std::string out = folder.path() + "/pixels.rgba";
        writeFile(in, levelOf(*compressed, 0), sizeOf(*compressed, 0));
        runProbe(std::string("blocks ") + c.fourcc + " 64 64 " + in + " " + out);
        const std::vector<uint8_t> rgba = readFile(out);
        ASSERT_EQ(rgba.size(), 64u * 64 * 4);
        // The independent decoder's pixels as format-2 words.
        std::vector<uint8_t> theirs(rgba.size());
        // The script writes red first, while format-2 bytes start with blue, so bytes 0 and 2
        // change places.
        for (size_t p = 0; p < 64 * 64; ++p) {
            theirs[4 * p] = rgba[4 * p + 2];
            theirs[4 * p + 1] = rgba[4 * p + 1];
            theirs[4 * p + 2] = rgba[4 * p];
            theirs[4 * p + 3] = rgba[4 * p + 3];
        }
        EXPECT_GT(psnr(theirs.data(), levelOf(*source, 0), 64 * 64, c.shifts), 32.0);
        Held ours(converter.convert(*compressed, 2, false));
        for (size_t p = 0; p < 64 * 64; ++p) {
            const uint32_t a = kz::ByteReader(levelOf(*ours, 0) + 4 * p, 4).u32();
            const uint32_t b = kz::ByteReader(theirs.data() + 4 * p, 4).u32();
            for (int shift : c.shifts)
                ASSERT_NEAR(double(channelOf(a, shift)), double(channelOf(b, shift)), 8.0)
                    << "pixel " << p << " channel " << shift;
        }
    }
}

// Levels smaller than a block: compressed and decoded without a byte outside them (the address
// sanitizer watches), the 4 x 4 level still right.
TEST(TextureConverterTest, LevelsSmallerThanABlockStayInsideTheirBytes)
{
    for (uint32_t format : {12u, 13u, 14u, 33u, 34u}) {
        SCOPED_TRACE(testing::Message() << "format " << format);
        TextureConverter converter;
        Held source(makePicture(8, 8, 4, [](int32_t, uint32_t, uint32_t) { return bgra(40, 80, 120, 255); }));
        Held compressed(converter.convert(*source, format, false));
        ASSERT_NE(compressed.get(), nullptr);
        // The 1 x 1 level is sized by its pixels, not by whole blocks: half a byte per pixel
        // rounds down to 0 and one byte per pixel gives 1. Writing a full block of 8 or 16 bytes
        // there would run past the level.
        EXPECT_EQ(sizeOf(*compressed, 3), format == 12 || format == 33 ? 0u : 1u);
        Held decoded(converter.convert(*compressed, 2, false));
        ASSERT_NE(decoded.get(), nullptr);
        if (format == 12 || format == 14) {
            EXPECT_NEAR(double(channelOf(wordAt(*decoded, 1, 5), 16)), 120.0, 8.0);
        }
        // Neither 6 nor 5 is a multiple of four, so the blocks on the right and bottom edges cover
        // pixels that do not exist; compressing and decoding both have to cut them off.
        Held odd(makePicture(6, 5, 1, [](int32_t, uint32_t x, uint32_t) { return bgra(x * 40, 0, 0, 255); }));
        Held oddCompressed(converter.convert(*odd, format, false));
        Held oddDecoded(converter.convert(*oddCompressed, 2, false));
        ASSERT_NE(oddDecoded.get(), nullptr);
    }
}

TEST(TextureConverterTest, JpegQualityFollowsTheStrength)
{
    // The baseline luminance table, scaled as the JPEG library scales it for a quality.
    const int luminance[64] = {16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26, 58, 60, 55,
                               14, 13, 16, 24, 40, 57, 69, 56, 14, 17, 22, 29, 51, 87, 80, 62,
                               18, 22, 37, 56, 68, 109, 103, 77, 24, 35, 55, 64, 81, 104, 113, 92,
                               49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
    const auto scaled = [&](int quality) {
        // Quality 88 gives a scale of 200 - 176 = 24, so the entry 16 becomes (384 + 50) / 100 =
        // 4. Quality 50 gives 100 and leaves the table as it is; quality 100 gives 0, and the
        // clamp raises every entry to 1.
        const int scale = quality < 50 ? 5000 / quality : 200 - quality * 2;
        // A multiset compares the values without their positions, so the order in which the script
        // lists the table does not matter.
        std::multiset<int> values;
        for (int v : luminance)
            values.insert(std::clamp((v * scale + 50) / 100, 1, 255));
        return values;
    };
    struct Case {
        int32_t strength;
        int quality;
    };
    zvtest::ScratchFolder folder("jpeg");
    Held source(makePicture(16, 16, 1, colourful));
    for (const Case c : {Case{TextureConverter::kDefaultJpegStrength, 88}, Case{0, 100}, Case{128, 50}}) {
        SCOPED_TRACE(testing::Message() << "strength " << c.strength);
        TextureConverter converter;
        converter.setJpegStrength(c.strength);
        EXPECT_EQ(converter.getJpegQuality(), c.quality);
        Held encoded(converter.convert(*source, 38, false));
        ASSERT_NE(encoded.get(), nullptr);
        const std::vector<uint8_t> image = jpegOfLevel(*encoded, 0);
        const std::string path = folder.path() + "/level.jpg";
        writeFile(path, image.data(), image.size());
        std::istringstream lines(runProbe("tables " + path));
        std::string first;
        // Only the first line of the script's answer is compared with the luminance table; further
        // lines are left unread.
        std::getline(lines, first);
        std::istringstream numbers(first);
        // The braces matter: with parentheses this line could be parsed as the declaration of a
        // function.
        std::multiset<int> values{std::istream_iterator<int>(numbers), std::istream_iterator<int>()};
        EXPECT_EQ(values, scaled(c.quality));
    }
    EXPECT_EQ(TextureConverter().getJpegQuality(), 88);
}

TEST(TextureConverterTest, JpegLevelsRoundTripWithTheirColoursInPlace)
{
    Held source(makePicture(64, 64, 3, colourful));
    TextureConverter converter;
    Held encoded(converter.convert(*source, 38, false));
    ASSERT_NE(encoded.get(), nullptr);
    EXPECT_EQ(encoded->getFormat(), 38u);
    for (int32_t level = 0; level < 3; ++level) {
        kz::ByteReader record(levelOf(*encoded, level), 12);
        const uint32_t length = record.u32();
        // The record of each level carries the size of the whole texture, 64 x 64, even though
        // levels 1 and 2 are 32 and 16 pixels wide, so a decoder has to work out a level's own
        // size from its number.
        EXPECT_EQ(record.u32(), 64u);
        EXPECT_EQ(record.u32(), 64u);
        EXPECT_EQ(sizeOf(*encoded, level), 12u + length) << level;
    }
    Held decoded(converter.convert(*encoded, 2, false));
    ASSERT_NE(decoded.get(), nullptr);
    for (int32_t level = 0; level < 3; ++level) {
        const size_t pixels = size_t(64 >> level) * size_t(64 >> level);
        EXPECT_GT(psnr(levelOf(*decoded, level), levelOf(*source, level), pixels, {0, 8, 16}), 30.0) << level;
        // The image holds colours only, so the decoder supplies full alpha.
        EXPECT_EQ(channelOf(wordAt(*decoded, level, 0), 24), 255u);
    }
}

// Small levels' images are larger than their pixels: their records still go through a texture file
// and come back whole.
TEST(TextureConverterTest, JpegLevelsTravelThroughTextureFiles)
{
    Held source(makePicture(64, 64, 4, colourful));
    TextureConverter converter;
    Held encoded(converter.convert(*source, 38, false));
    ASSERT_NE(encoded.get(), nullptr);
    // Level 3 is 8 x 8, or 192 bytes at three per pixel, and its record is larger still. This
    // confirms that the case under test really occurs before the file is written.
    EXPECT_GT(sizeOf(*encoded, 3), 8u * 8 * 3);
    kz::MemoryStream file(kz::BaseStream::FLAG_BINARY);
    ASSERT_TRUE(kz::graphics::writeTexFile(*encoded, file));
    // The second stream only borrows the bytes of the first, so the written stream has to stay
    // alive until reading is done.
    kz::MemoryStream in(file.getData(), file.getSize(), kz::BaseStream::FLAG_NOT_OWNER);
    Held read(kz::graphics::TexImageLoader::read(nullptr, in, true));
    ASSERT_NE(read.get(), nullptr);
    Held decoded(converter.convert(*read, 2, false));
    ASSERT_NE(decoded.get(), nullptr);
    for (int32_t level = 0; level < 4; ++level) {
        const size_t pixels = size_t(64 >> level) * size_t(64 >> level);
        EXPECT_GT(psnr(levelOf(*decoded, level), levelOf(*source, level), pixels, {0, 8, 16}), 30.0) << level;
    }
}

// Records that lie or hold damaged images: refused, logged, the level left as allocated.
TEST(TextureConverterTest, CorruptJpegRecordsAreRefused)
{
    // The unnamed source lives until the end of the statement, long enough for the conversion; the
    // encoded texture outlasts it.
    Held good(TextureConverter().convert(*Held(makePicture(16, 16, 1, colourful)), 38, false));
    Held small(TextureConverter().convert(*Held(makePicture(8, 8, 1, colourful)), 38, false));
    const std::vector<uint8_t> image = jpegOfLevel(*good, 0);
    const std::vector<uint8_t> other = jpegOfLevel(*small, 0);
    struct Case {
        const char* name;
        std::vector<uint8_t> jpeg;
        // This goes into the header independently of the bytes that follow, so a record can claim
        // more than the level holds, or just the first 20 bytes of an intact image.
        uint32_t claimed; // the record's byte count
        bool decodes;
    };
    std::vector<uint8_t> noise(image.size());
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = uint8_t(i * 37 + 11);
    std::vector<uint8_t> badMarker = image;
    // In a JPEG stream bytes 0 and 1 mark the start of the image and bytes 2 and 3 form the next
    // marker, so this spoils that marker's code while the beginning still looks like a JPEG.
    badMarker[3] ^= 0xFF;
    const Case cases[] = {
        {"whole", image, uint32_t(image.size()), true},
        {"length past the level", image, uint32_t(image.size()) + 1, false},
        {"length far past the level", image, 0xFFFFFFF0u, false},
        {"empty", image, 0, false},
        {"noise", noise, uint32_t(noise.size()), false},
        {"another size", other, uint32_t(other.size()), false},
        {"damaged marker", badMarker, uint32_t(badMarker.size()), false},
        {"header only", image, 20, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Held record(makeTexture(16, 16, 38));
        auto& data = static_cast<TextureDataSW&>(*record->getData());
        // The level is sized from the real image, not from the claimed count, so a claim one byte
        // too large already points past its end.
        uint8_t* bytes = data.resizeLevel(0, 12 + c.jpeg.size());
        ASSERT_NE(bytes, nullptr);
        // The header always says 16 x 16, which is what makes the 8 x 8 image of the "another
        // size" case disagree with its record.
        kz::ByteWriter(bytes, 12).u32(c.claimed).u32(16).u32(16);
        std::memcpy(bytes + 12, c.jpeg.data(), c.jpeg.size());
        zvtest::LogCapture log;
        Held decoded(TextureConverter().convert(*record, 2, false));
        // A refused level does not fail the whole conversion: a texture still comes back, and its
        // pixels being zero shows that nothing was partly decoded into it.
        ASSERT_NE(decoded.get(), nullptr);
        bool allZero = true;
        for (uint32_t p = 0; p < 256; ++p)
            allZero = allZero && wordAt(*decoded, 0, p) == 0;
        const std::string logged = log.finish();
        if (c.decodes) {
            EXPECT_GT(psnr(levelOf(*decoded, 0), levelOf(*Held(makePicture(16, 16, 1, colourful)), 0), 256, {0, 8, 16}), 30.0);
        } else {
            EXPECT_TRUE(allZero);
            EXPECT_NE(logged.find("JPEG"), std::string::npos) << logged;
        }
    }
}
