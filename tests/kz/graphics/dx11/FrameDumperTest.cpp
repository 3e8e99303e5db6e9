/*
 * Checks that the frame dumper writes every nth shown frame of a renderer as a numbered PNG. A
 * dumper is attached to the renderer when it is constructed, counts the presents that show
 * something, and stops when it is destroyed. The tests present frames, then compare its counters
 * with the files in a scratch folder, and one reads a file back through the PNG loader to check
 * the pixels.
 */
#include "tests/kz/graphics/dx11/BackEndFixture.h"

#include "kz/base/kzMemoryStream.h"
#include "kz/graphics/dx11/kzFrameDumper.h"
#include "kz/graphics/kzPNGImageLoader.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureData.h"
#include "kz/graphics/kzTextureLevel.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

using kz::graphics::FrameDumper;

class FrameDumperTest : public zvtest::BackEndFixture {
protected:
    // The pixels of a written frame, as the PNG loader reads them back (format 7: R, G, B, A).
    static std::vector<uint8_t> readFrame(const std::filesystem::path& path, int32_t& width, int32_t& height)
    {
        std::ifstream in(path, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The stream does not own the bytes, so the vector has to outlive the read.
        kz::MemoryStream stream(bytes.data(), int(bytes.size()), kz::BaseStream::FLAG_NOT_OWNER);
        kz::graphics::Texture* texture = kz::graphics::PNGImageLoader::read(nullptr, stream, true);
        if (texture == nullptr)
            return {};
        width = texture->getWidth();
        height = texture->getHeight();
        const uint8_t* pixels = texture->getData()->getLevel0()->m_pixels;
        // The pixels belong to the texture, so they are copied out before it is released.
        std::vector<uint8_t> out(pixels, pixels + size_t(width) * size_t(height) * 4);
        EXPECT_EQ(texture->getFormat(), 7u);
        texture->release();
        return out;
    }

    zvtest::ScratchFolder m_folder{"frames"};
};

TEST_F(FrameDumperTest, EveryNthShownFrameIsWrittenAsAPngOfBuffer0)
{
    kz::graphics::WinDX11Renderer& renderer = makeRenderer();
    const std::filesystem::path folder = m_folder.root() / "out";
    FrameDumper dumper(renderer, folder.string(), 2);
    // Cleared transparent: the written frame is opaque, as a window shows it.
    const float teal[4] = {0.0f, 128.0f / 255.0f, 1.0f, 0.0f};
    renderer.getContext()->clearTarget(renderer.getBackBufferView(), teal);
    // Frames are numbered from 0, so five presents with a period of 2 write 0, 2 and 4: three
    // files.
    for (int i = 0; i < 5; ++i)
        renderer.present(false);
    // A test-only present shows nothing and is not counted.
    renderer.adjustMinimized(true);
    // While the renderer counts as minimised the present is only a test, so the shown count stays
    // at 5.
    renderer.present(false);
    renderer.adjustMinimized(false);
    EXPECT_EQ(dumper.getShownFrames(), 5u);
    EXPECT_EQ(dumper.getWrittenFrames(), 3u);
    for (const char* name : {"frame_000000.png", "frame_000002.png", "frame_000004.png"})
        EXPECT_TRUE(std::filesystem::exists(folder / name)) << name;
    EXPECT_FALSE(std::filesystem::exists(folder / "frame_000001.png"));

    int32_t width = 0, height = 0;
    const std::vector<uint8_t> pixels = readFrame(folder / "frame_000004.png", width, height);
    ASSERT_EQ(width, 800);
    ASSERT_EQ(height, 600);
    // Probes the first, the middle and the last pixel. Half of 800 * 600 * 4 bytes is 960000, a
    // multiple of 4, so the middle probe also starts on a red byte.
    for (size_t at : {size_t(0), pixels.size() / 2, pixels.size() - 4}) {
        EXPECT_EQ(pixels[at + 0], 0);
        EXPECT_EQ(pixels[at + 1], 128);
        EXPECT_EQ(pixels[at + 2], 255);
        EXPECT_EQ(pixels[at + 3], 255);
    }
}

TEST_F(FrameDumperTest, TheDumperStopsWatchingWhenItGoes)
{
    kz::graphics::WinDX11Renderer& renderer = makeRenderer();
    const std::filesystem::path folder = m_folder.root() / "gone";
    {
        // The inner scope ends the dumper's life before the next present, which would otherwise
        // have written frame 1.
        FrameDumper dumper(renderer, folder.string(), 1);
        renderer.present(false);
        EXPECT_EQ(dumper.getWrittenFrames(), 1u);
    }
    renderer.present(false);
    EXPECT_FALSE(std::filesystem::exists(folder / "frame_000001.png"));
}

TEST_F(FrameDumperTest, TheEnvironmentNamesTheFolderAndThePeriod)
{
    struct Case {
        const char* text;
        uint32_t every;
    };
    // Only a whole positive number that fits is taken. A missing, empty, zero, negative,
    // trailing-letter or too large text falls back to 60.
    const Case cases[] = {{nullptr, 60}, {"", 60}, {"1", 1}, {"250", 250}, {"0", 60}, {"-3", 60}, {"7x", 60},
                          {"99999999999", 60}};
    for (const Case& c : cases)
        EXPECT_EQ(FrameDumper::parseEvery(c.text), c.every) << (c.text ? c.text : "(none)");

    kz::graphics::WinDX11Renderer& renderer = makeRenderer();
    ::unsetenv("ZORVAN_FRAME_DUMP");
    EXPECT_EQ(FrameDumper::fromEnvironment(renderer), nullptr);
    ::setenv("ZORVAN_FRAME_DUMP", (m_folder.root() / "env").c_str(), 1);
    ::setenv("ZORVAN_FRAME_DUMP_EVERY", "3", 1);
    // The variables are read during this call, so they can be unset before the first present.
    std::unique_ptr<FrameDumper> dumper = FrameDumper::fromEnvironment(renderer);
    ::unsetenv("ZORVAN_FRAME_DUMP");
    ::unsetenv("ZORVAN_FRAME_DUMP_EVERY");
    ASSERT_NE(dumper, nullptr);
    // With a period of 3, four presents write frames 0 and 3.
    for (int i = 0; i < 4; ++i)
        renderer.present(false);
    EXPECT_EQ(dumper->getWrittenFrames(), 2u);
    EXPECT_TRUE(std::filesystem::exists(m_folder.root() / "env" / "frame_000003.png"));
}

} // namespace
