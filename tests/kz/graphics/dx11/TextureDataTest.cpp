/*
 * Checks the device side of textures: which format a pixel code becomes, which resource and views
 * are made, how image pixels are uploaded and how memory is locked. Most tests build a texture
 * with deviceTexture and inspect its WinDX11TextureData and the recorded bytes; those about the
 * factory call createData themselves to watch its load callback. Source images are made in
 * software with bytes chosen so that a wrong region, level or image shows up. The worker test
 * relies on getShaderView as the point where the caller waits for a pending texture.
 */
#include "tests/kz/graphics/dx11/BackEndFixture.h"
#include "tests/kz/graphics/dx11/DeviceTextureKit.h"

#include "kz/base/kzTime.h"
#include "kz/graphics/dx11/kzWinDX11TextureDataFactory.h"
#include "kz/graphics/kzTextureDataLoadCallbackHandler.h"
#include "kz/graphics/kzTextureRegion.h"
#include "kz/graphics/sw/kzTextureDataSWRaw.h"
#include "kz/thread/kzThreadManager.h"
#include "kz/thread/kzWorkManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using gfx::Format;
using kz::graphics::Texture;
using kz::graphics::WinDX11TextureData;
using zvtest::deviceData;
using zvtest::deviceTexture;

// Keeps a renderer alive around each test and releases the textures it made before the base
// fixture is torn down.
class TextureDataTest : public zvtest::BackEndFixture {
protected:
    void SetUp() override
    {
        BackEndFixture::SetUp();
        // The returned renderer is not needed here, only its existence: the textures are created
        // on its device.
        makeRenderer();
    }
    void TearDown() override
    {
        for (Texture* texture : m_textures)
            texture->release();
        BackEndFixture::TearDown();
    }
    // Hands the caller's reference to the fixture, which releases it once in TearDown, so the test
    // must not release the texture as well.
    Texture* keep(Texture* texture)
    {
        m_textures.push_back(texture);
        return texture;
    }
    // A CPU texture with software pixels, every byte given by fill(level, index).
    template <typename Fill>
    static Texture* softwareImage(int32_t width, int32_t height, uint32_t code, int32_t levels, Fill fill)
    {
        // The image is returned with one reference that belongs to the caller, who releases it
        // after linking it to a device texture.
        auto* image = new Texture(kz::graphics::TextureStorageCpu, "", width, height, code, nullptr, 0, levels);
        // Built on the image and not returned, so from here on the pixels are reached through the
        // image alone.
        auto* pixels = new kz::graphics::TextureDataSWRaw(*image);
        for (int32_t level = 0; level < levels; ++level)
            for (uint64_t i = 0; i < pixels->getLevelSize(level); ++i)
                pixels->getLevel(level)->m_pixels[i] = fill(level, i);
        return image;
    }

    std::vector<Texture*> m_textures;
};

// Expected results for one pixel code. The columns follow the two flags of toDxgiFormat, the first
// asking for an integer format and the second for sRGB: neither, sRGB only, integer only, both.
struct FormatCase {
    uint32_t code;
    Format normal, srgb, integer, integerSrgb;
};

TEST_F(TextureDataTest, PixelCodesMapToDeviceFormats)
{
    // No column can be worked out from another. Many codes without an sRGB form keep their normal
    // format, but 26, 35 and 36 switch to a four-channel sRGB one; with both flags 13 and 14 stay
    // sRGB while 12 does not. Codes 1 and 38 have no device format and give Unknown.
    const FormatCase cases[] = {
        {2, Format::R8G8B8A8_UNORM, Format::R8G8B8A8_UNORM_SRGB, Format::R8G8B8A8_UINT, Format::R8G8B8A8_UINT},
        {7, Format::R8G8B8A8_UNORM, Format::R8G8B8A8_UNORM_SRGB, Format::R8G8B8A8_UINT, Format::R8G8B8A8_UINT},
        {3, Format::B5G6R5_UNORM, Format::B5G6R5_UNORM, Format::B5G6R5_UNORM, Format::B5G6R5_UNORM},
        {6, Format::B5G5R5A1_UNORM, Format::B5G5R5A1_UNORM, Format::B5G5R5A1_UNORM, Format::B5G5R5A1_UNORM},
        {12, Format::BC1_UNORM, Format::BC1_UNORM_SRGB, Format::BC1_UNORM, Format::BC1_UNORM},
        {13, Format::BC2_UNORM, Format::BC2_UNORM_SRGB, Format::BC2_UNORM, Format::BC2_UNORM_SRGB},
        {14, Format::BC3_UNORM, Format::BC3_UNORM_SRGB, Format::BC3_UNORM, Format::BC3_UNORM_SRGB},
        {19, Format::R10G10B10A2_UNORM, Format::R10G10B10A2_UNORM, Format::R10G10B10A2_UINT, Format::R10G10B10A2_UINT},
        {20, Format::R32G32B32A32_FLOAT, Format::R32G32B32A32_FLOAT, Format::R32G32B32A32_FLOAT, Format::R32G32B32A32_FLOAT},
        {26, Format::A8_UNORM, Format::R8G8B8A8_UNORM_SRGB, Format::A8_UNORM, Format::BC1_UNORM_SRGB},
        {28, Format::R16G16_SNORM, Format::R16G16_SNORM, Format::R16G16_UINT, Format::R16G16_UINT},
        {29, Format::R16G16B16A16_SNORM, Format::R16G16B16A16_SNORM, Format::R16G16B16A16_SINT, Format::R16G16B16A16_SINT},
        {30, Format::D24_UNORM_S8_UINT, Format::D24_UNORM_S8_UINT, Format::D24_UNORM_S8_UINT, Format::D24_UNORM_S8_UINT},
        {35, Format::R8_UNORM, Format::R8G8B8A8_UNORM_SRGB, Format::R8_UNORM, Format::R8G8B8A8_UNORM_SRGB},
        {36, Format::R8G8_UNORM, Format::R8G8B8A8_UNORM_SRGB, Format::R8G8_UNORM, Format::R8G8B8A8_UNORM_SRGB},
        {37, Format::R24_UNORM_X8_TYPELESS, Format::R24_UNORM_X8_TYPELESS, Format::R24_UNORM_X8_TYPELESS, Format::R24_UNORM_X8_TYPELESS},
        {40, Format::R32G32B32A32_UINT, Format::R32G32B32A32_UINT, Format::R32G32B32A32_UINT, Format::R32G32B32A32_UINT},
        {1, Format::Unknown, Format::Unknown, Format::Unknown, Format::Unknown},
        {38, Format::Unknown, Format::Unknown, Format::Unknown, Format::Unknown},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(WinDX11TextureData::toDxgiFormat(c.code, false, false), c.normal);
        EXPECT_EQ(WinDX11TextureData::toDxgiFormat(c.code, false, true), c.srgb);
        EXPECT_EQ(WinDX11TextureData::toDxgiFormat(c.code, true, false), c.integer);
        EXPECT_EQ(WinDX11TextureData::toDxgiFormat(c.code, true, true), c.integerSrgb);
    }
}

// Counts the load notifications a factory sends; requests for data are accepted and ignored.
struct Loaded : kz::graphics::TextureDataLoadCallbackHandler {
    void onTextureDataLoaded(Texture*) override { ++count; }
    void requestData(Texture*, bool) override {}
    int count = 0;
};

// The display's back buffer has no device data; kinds 0 to 3 get it and the cache hears of it.
TEST_F(TextureDataTest, TheBackBufferGetsNoData)
{
    Loaded handler;
    kz::graphics::WinDX11TextureDataFactory factory(&handler);
    // Made directly and not through deviceTexture, so that the only data creation is the one by
    // this factory with the counting handler.
    Texture* backBuffer = keep(new Texture(kz::graphics::TextureStorageBackBuffer, "", 8, 8, 2, nullptr, 0, 1));
    factory.createData(backBuffer, true);
    EXPECT_EQ(backBuffer->getData(), nullptr);
    EXPECT_EQ(handler.count, 0);
    Texture* gpu = keep(new Texture(kz::graphics::TextureStorageGpu, "", 8, 8, 2, nullptr, 0, 1));
    // With true the data is complete on return, which is why isLoaded and the count can be checked
    // straight away.
    factory.createData(gpu, true);
    ASSERT_NE(dynamic_cast<WinDX11TextureData*>(gpu->getData()), nullptr);
    EXPECT_TRUE(gpu->getData()->isLoaded());
    EXPECT_EQ(handler.count, 1);
}

// An image whose code has no device format is converted to code 2 before it is uploaded.
TEST_F(TextureDataTest, ImagesWithoutADeviceFormatAreConvertedToCode2)
{
    // Each byte holds its own index, so the first pixel is 0, 1, 2 and the fourth source byte is
    // 3. A plain copy would leave 3 where the converted texel has its alpha of 0xff.
    Texture* image = softwareImage(4, 4, 1, 1, [](int32_t, uint64_t i) { return uint8_t(i); });
    Texture* texture = keep(deviceTexture(kz::graphics::TextureStorageFile, 4, 4, 1, 0, 1, image));
    image->release();
    WinDX11TextureData& data = deviceData(texture);
    ASSERT_NE(data.getResource(), nullptr);
    EXPECT_EQ(data.getResource()->desc().format, Format::R8G8B8A8_UNORM);
    // The data reports the code it was converted to, not the code 1 the texture was created with.
    EXPECT_EQ(data.getPixelCode(), 2u);
    ASSERT_NE(data.getShaderView(), nullptr);
    // Every 3-byte pixel became 4 bytes with an opaque alpha.
    const uint8_t* texels = zvtest::recordMemory(data.getResource());
    EXPECT_EQ(texels[3], 0xff);
    EXPECT_EQ(texels[7], 0xff);
}

// Code 30 with flag 0x2: 4 samples, a multisampled depth view and shader view of the depth-only
// format.
TEST_F(TextureDataTest, MultisampledDepthTargetsGetMultisampledViews)
{
    Texture* depth = keep(deviceTexture(kz::graphics::TextureStorageTarget, 64, 64, 30, WinDX11TextureData::kFlagSamples4));
    WinDX11TextureData& data = deviceData(depth);
    ASSERT_NE(data.getResource(), nullptr);
    EXPECT_EQ(data.getResource()->desc().sampleCount, 4u);
    // The memory is typeless because two views read it in different ways: the depth view as D24S8,
    // the shader view as the 24 depth bits only.
    EXPECT_EQ(data.getResource()->desc().format, Format::R24G8_TYPELESS);
    ASSERT_NE(data.getDepthView(), nullptr);
    EXPECT_EQ(data.getDepthView()->desc().kind, gfx::ViewKind::Texture2DMS);
    EXPECT_EQ(data.getDepthView()->desc().format, Format::D24_UNORM_S8_UINT);
    ASSERT_NE(data.getShaderView(), nullptr);
    EXPECT_EQ(data.getShaderView()->desc().kind, gfx::ViewKind::Texture2DMS);
    EXPECT_EQ(data.getShaderView()->desc().format, Format::R24_UNORM_X8_TYPELESS);

    Texture* colour = keep(deviceTexture(kz::graphics::TextureStorageTarget, 64, 64, 2,
                                         WinDX11TextureData::kFlagFullMipChain));
    // 64 halves down to 1 in seven levels (64, 32, 16, 8, 4, 2, 1), and each has its own target
    // view. Index 3 is therefore the 8 x 8 level.
    EXPECT_EQ(deviceData(colour).getTargetViewCount(), 7u);
    deviceData(colour).setTargetView(3);
    EXPECT_EQ(deviceData(colour).getCurrentTargetView()->desc().mipSlice, 3u);
}

// The six faces of a cube take the image's regions in turn.
TEST_F(TextureDataTest, CubeFacesCycleThroughTheImageRegions)
{
    // A row is 8 pixels of 4 bytes, 32 bytes in all, so i % 32 < 16 picks the left four pixels.
    // The left half is 0x11 and the right half 0x22.
    Texture* image = softwareImage(8, 4, 2, 1, [](int32_t, uint64_t i) { return uint8_t((i % 32) < 16 ? 0x11 : 0x22); });
    ASSERT_TRUE(image->setRegionCount(2));
    // The two regions are the left and the right 4 x 4 half of the image. This is also why the
    // cube's faces are 4 wide although the texture was given as 8 x 4.
    image->getRegions()[0] = {0, 0, 0, 0, 4, 4, 0, 0};
    image->getRegions()[1] = {4, 0, 0, 0, 4, 4, 1, 0};
    Texture* cube = keep(deviceTexture(kz::graphics::TextureStorageFile, 8, 4, 2, WinDX11TextureData::kFlagCube, 1, image));
    image->release();
    WinDX11TextureData& data = deviceData(cube);
    ASSERT_NE(data.getResource(), nullptr);
    EXPECT_EQ(data.getResource()->desc().arraySize, 6u);
    EXPECT_EQ(data.getResource()->desc().width, 4u);
    EXPECT_EQ(data.getShaderView()->desc().kind, gfx::ViewKind::TextureCube);
    // With two regions the faces 0, 2 and 4 take the first and 1, 3 and 5 the second. The second
    // argument of recordMemory selects the face.
    for (uint32_t face = 0; face < 6; ++face)
        EXPECT_EQ(zvtest::recordMemory(data.getResource(), face)[0], face % 2 == 0 ? 0x11 : 0x22) << face;
}

TEST_F(TextureDataTest, MemorySizeAndLockFollowTheKind)
{
    Texture* gpu = keep(deviceTexture(kz::graphics::TextureStorageGpu, 256, 256, 2));
    EXPECT_EQ(gpu->getData()->getMemorySize(), 349437u);
    // Starts at 1 so that the later 0 proves a refused lock still writes the pitch.
    uint32_t pitch = 1;
    EXPECT_EQ(gpu->getData()->lockLevel(0, &pitch, 0), nullptr);
    EXPECT_EQ(pitch, 0u);

    // A CPU texture maps its device texture.
    Texture* cpu = keep(deviceTexture(kz::graphics::TextureStorageCpu, 16, 16, 2));
    uint8_t* texels = cpu->getData()->lockLevel(0, &pitch, 0);
    ASSERT_NE(texels, nullptr);
    // 16 pixels of 4 bytes need 64 bytes, but a mapped row may be padded, so the pitch is only
    // given a lower limit. Code that walks rows has to step by the pitch.
    EXPECT_GE(pitch, 64u);
    texels[0] = 0x7f;
    // The written byte is looked for in the device's memory only after the unlock, which ends the
    // mapping.
    cpu->getData()->unlockLevel(0);
    EXPECT_EQ(zvtest::recordMemory(deviceData(cpu).getResource())[0], 0x7f);
}

// Image textures asked for asynchronously are made on the work manager's workers; the Render
// thread waits for them where it needs their views.
TEST_F(TextureDataTest, ImageTexturesAreMadeOnTheWorkers)
{
    // The clock and the thread manager are set up before the work manager, and the end of the test
    // takes things down in the opposite order.
    kz::time::initClock();
    kz::thread::ThreadManager::createInstance();
    std::unique_ptr<kz::thread::WorkManager> workers(kz::thread::WorkManager::create(2));
    // Registered as a service so that the factory, which is not given the work manager, can find
    // it.
    kz::registerService(workers.get(), kz::ServiceWorkManager);
    Loaded handler;
    kz::graphics::WinDX11TextureDataFactory factory(&handler);
    std::vector<Texture*> images;
    for (int i = 0; i < 8; ++i) {
        // Each image is filled with its own value from 1 to 8, so a texture that got another's
        // pixels, or none at all, is noticed.
        Texture* image = softwareImage(16, 16, 2, 1, [i](int32_t, uint64_t) { return uint8_t(i + 1); });
        Texture* texture = keep(new Texture(kz::graphics::TextureStorageFile, "", 16, 16, 2, nullptr, 0, 1));
        texture->setLinkedTexture(image);
        image->release();
        // False allows the work to be put off, so the texture may be unfinished when this returns.
        factory.createData(texture, false);
        images.push_back(texture);
    }
    for (int i = 0; i < 8; ++i) {
        WinDX11TextureData& data = deviceData(images[size_t(i)]);
        // Asking for the view waits for the worker, so this has to come before the checks of the
        // loaded state and the memory.
        ASSERT_NE(data.getShaderView(), nullptr) << i;
        EXPECT_TRUE(data.isLoaded());
        EXPECT_NE(data.getHistoryIndex(), -1) << "handed to the pool";
        EXPECT_EQ(zvtest::recordMemory(data.getResource())[0], uint8_t(i + 1));
    }
    // Read after the loop has waited for all eight textures, so no notification is still to come.
    EXPECT_EQ(handler.count, 8);
    // The service entry goes before the object it points to, and the workers go before the thread
    // manager they were started under.
    kz::unregisterService(kz::ServiceWorkManager);
    workers.reset();
    kz::thread::ThreadManager::destroyInstance();
}

} // namespace
