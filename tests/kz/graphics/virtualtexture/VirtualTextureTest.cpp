/*
 * Runs the whole virtual texture service with its loader thread, from a request texture to page
 * bytes in the staging textures. A fake request renderer supplies the texels, update() advances a
 * frame, and the loader works through the requests on its own thread. Tests that look at the page
 * table bracket the read with waitLoader() and signalLoader(), because the loader changes that
 * table during its passes. Further tests cover the service without a block renderer, its shutdown
 * with work pending, and the references it holds on detail materials.
 */
#include "kz/graphics/virtualtexture/kzVirtualTexture.h"

#include "kz/graphics/engine/kzVirtualTexturePageRequestRenderer.h"
#include "kz/graphics/engine/terrain/kzTerrainObject.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/virtualtexture/kzVTBlockRenderer.h"
#include "kz/graphics/virtualtexture/kzVTSystem.h"
#include "kz/thread/kzThread.h"
#include "tests/kz/graphics/virtualtexture/VTTestKit.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SoftwareTextures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

using vttest::texelOf;
using kz::graphics::engine::VirtualTexture;
using kz::graphics::engine::VTLoader;
using kz::graphics::engine::VTPageTable;
using vttest::key;
using vttest::pageBytes;
using vttest::VTPageId;

// Hands out one request texture naming the pages given, as the request pass would read back.
class TestRequestRenderer : public kz::graphics::engine::VirtualTexturePageRequestRenderer {
public:
    // Builds an 8 by 4 texture, room for 32 pages; pages past that are ignored. Unused texels are
    // 0, which names page {0, 0, 0}.
    explicit TestRequestRenderer(const std::vector<VTPageId>& pages)
        : m_texture(zvtest::makeSoftwareTexture(8, 4, 2))
    {
        uint32_t pitch = 0;
        uint8_t* pixels = m_texture->getData()->lockLevel(0, &pitch, 0);
        // The loop below writes texels back to back, which is right only if a row is exactly 8 * 4
        // = 32 bytes with no padding.
        EXPECT_EQ(pitch, 32u);
        for (size_t i = 0; i < 32; ++i) {
            const uint32_t texel = i < pages.size() ? texelOf(pages[i]) : 0;
            // Stores the texel low byte first, whatever the byte order of the host.
            for (int b = 0; b < 4; ++b)
                pixels[i * 4 + size_t(b)] = uint8_t(texel >> (8 * b));
        }
        m_texture->getData()->unlockLevel(0);
    }
    // Gives the same texture on each call and keeps ownership of it. The fixed focus lets a test
    // follow these two values through update() to getDetailFocus().
    kz::graphics::Texture* fetchRequests(float* focus) override
    {
        focus[0] = 3.5f;
        focus[1] = -2.0f;
        return m_texture.get();
    }
    void renderRequests() override { ++m_renders; }

    int m_renders = 0;

private:
    zvtest::HeldTexture m_texture;
};

// Draws nothing. It exists because update() starts no loading until a block renderer is set.
class TestBlockRenderer : public kz::graphics::engine::VTBlockRenderer {
public:
    void renderBlock(uint32_t, uint32_t, float, int32_t, kz::graphics::Shader*, kz::graphics::Shader*,
        kz::graphics::Shader*) override
    {
    }
};

// Sets up the texture services and the page files before a test body runs. Each test's
// VirtualTexture is a local, so it is gone before these members are torn down.
class VirtualTextureTest : public testing::Test {
protected:
    // An entry alone means the page is known; the resident bit in its slot value is what counts.
    // Call it between waitLoader() and signalLoader() when the loader is running.
    bool resident(VirtualTexture& texture, VTPageId page)
    {
        const VTPageTable::Value* value = texture.getSystem().getPageTable().find(page);
        return value != nullptr && (value->slot & VTPageTable::kResident) != 0;
    }

    zvtest::LogCapture m_log;
    vttest::SoftwareTextureServices m_textures;
    vttest::PageFileManager m_files;
    TestBlockRenderer m_blocks;
};

TEST_F(VirtualTextureTest, RequestedPagesReachTheStagingPairsEndToEnd)
{
    const std::vector<VTPageId> stored = {{5, 6, 3}, {6, 5, 3}, {7, 7, 3}, {3, 3, 8}, {9, 9, 8}};
    const uint8_t sources[] = {vttest::kTerrainWorld0, vttest::kObjects, vttest::kObjects, vttest::kTerrainWorld0,
        vttest::kTerrainWorld0};
    // These pages and the composed one must become resident like the rest, yet none of their bytes
    // may appear in a staging pair.
    const std::vector<VTPageId> damaged = {{6, 1, 3}, {2, 5, 3}, {7, 0, 3}, {0, 7, 3}};
    const VTPageId composed{1, 1, 8};
    std::vector<VTPageId> requested = stored;
    requested.insert(requested.end(), damaged.begin(), damaged.end());
    requested.push_back(composed);

    VirtualTexture texture;
    TestRequestRenderer requests(requested);
    texture.addRequestRenderer(&requests);
    texture.addRequestRenderer(&requests);
    texture.setBlockRenderer(&m_blocks);
    texture.renderRequests();
    // The renderer was added twice but runs once, so a second registration has no effect.
    EXPECT_EQ(requests.m_renders, 1);

    auto allResident = [&] {
        for (const VTPageId& page : requested) {
            if (!resident(texture, page))
                return false;
        }
        return true;
    };
    // Bounds the wait, so a stuck loader fails the test after 30 seconds instead of looping
    // forever.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int frames = 0;
    bool finished = false;
    while (!finished && std::chrono::steady_clock::now() < deadline) {
        // The return value counts the uploads of this frame, which the two limits cap together.
        EXPECT_LE(texture.update(), VTLoader::kMaxBakedUploads + VTLoader::kMaxDynamicUploads);
        ++frames;
        // The page table is read while the loader thread waits, then the turn goes back to it.
        texture.waitLoader();
        // The prefetch keeps queueing pages for hundreds of passes and the staging ring wraps after
        // 96 uploads: the check runs as soon as the requested pages are in.
        finished = allResident();
        texture.signalLoader();
    }
    ASSERT_TRUE(finished) << frames << " frames";
    float x = 0.0f;
    float y = 0.0f;
    texture.getDetailFocus(x, y);
    EXPECT_EQ(x, 3.5f);
    EXPECT_EQ(y, -2.0f);

    // Every stored page's layers are in exactly one staging pair; every other pair is empty.
    const VTLoader& loader = texture.getLoader();
    std::vector<int> found(stored.size(), 0);
    for (uint32_t pair = 0; pair < VTLoader::kStagingPairs; ++pair) {
        const std::vector<uint8_t> bytes = vttest::stagingPage(loader, pair);
        bool matched = false;
        for (size_t i = 0; i < stored.size(); ++i) {
            // pageBytes writes the page key, layer and source into the head of each layer, so a
            // page read from the wrong source matches nothing.
            if (bytes == pageBytes(stored[i].key(), sources[i])) {
                ++found[i];
                matched = true;
            }
        }
        if (!matched) {
            // A pair without textures gives an empty vector, for which all_of is true, so it
            // passes as empty too.
            EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; })) << pair;
        }
    }
    for (size_t i = 0; i < stored.size(); ++i)
        EXPECT_EQ(found[i], 1) << i;
}

TEST_F(VirtualTextureTest, NothingLoadsWithoutABlockRenderer)
{
    VirtualTexture texture;
    TestRequestRenderer requests({{5, 6, 3}});
    texture.addRequestRenderer(&requests);
    for (int frame = 0; frame < 5; ++frame)
        EXPECT_EQ(texture.update(), 0u);
    texture.waitLoader();
    // Not even the coarse pages are entered, and the frame number has not moved: no request pass
    // ran at all.
    EXPECT_EQ(texture.getSystem().getPageTable().getCount(), 0);
    EXPECT_EQ(texture.getSystem().getPageTable().getFrame(), 0);
    EXPECT_TRUE(texture.isLoaderIdle());
    texture.signalLoader();
}

TEST_F(VirtualTextureTest, TheTrackRunsThirtyTwoLoaderPasses)
{
    VirtualTexture texture;
    texture.setBlockRenderer(&m_blocks);
    texture.update();
    texture.waitLoader();
    const uint16_t before = texture.getSystem().getPageTable().getFrame();
    // The signals are given without waiting in between, so they have to be counted. If several
    // merged into one, the frame would advance by less than 32.
    for (int i = 0; i < 32; ++i)
        texture.signalLoader();
    for (int i = 0; i < 32; ++i)
        texture.waitLoader();
    // The frame number is 16 bits wide; the cast makes the sum wrap the same way.
    EXPECT_EQ(texture.getSystem().getPageTable().getFrame(), uint16_t(before + 32));
    // Gives back the turn taken by the first waitLoader(), so waits and signals balance before the
    // destructor runs.
    texture.signalLoader();
}

TEST_F(VirtualTextureTest, DestroyingTheServiceWithWorkInFlightEndsItsThreads)
{
    std::vector<VTPageId> pages;
    for (uint16_t x = 0; x < 32; ++x)
        pages.push_back({x, uint16_t(x / 2), 5});
    for (int round = 0; round < 4; ++round) {
        // Declared outside the inner block so that it outlives the texture that points to it.
        TestRequestRenderer requests(pages);
        const auto start = std::chrono::steady_clock::now();
        {
            VirtualTexture texture;
            texture.addRequestRenderer(&requests);
            texture.setBlockRenderer(&m_blocks);
            // Round 0 destroys a service that never had a frame; rounds 1 to 3 leave it with more
            // and more requests under way.
            for (int frame = 0; frame < round; ++frame)
                texture.update();
            // Hands the loader one more turn, and the closing brace destroys the service straight
            // after.
            texture.signalLoader();
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    }
    EXPECT_EQ(m_log.finish().find("left running"), std::string::npos);
}

TEST_F(VirtualTextureTest, DetailFocusAndMaterials)
{
    VirtualTexture texture;
    texture.setDetailFocus(0.25f, 0.75f);
    float x = 0.0f;
    float y = 0.0f;
    texture.getPendingDetailFocus(x, y);
    EXPECT_EQ(x, 0.25f);
    EXPECT_EQ(y, 0.75f);
    // The new focus shows only as pending; the focus in use still reads 0, 0, as no update has
    // run.
    texture.getDetailFocus(x, y);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);

    // The terrain's hooks reach the registered service, which holds one reference to each material.
    auto* a = new kz::graphics::Material();
    auto* b = new kz::graphics::Material();
    kz::registerService(&texture, kz::ServiceVirtualTexture);
    VirtualTexture::installTerrainHooks();
    kz::graphics::engine::getTerrainHooks().setDetailMaterialA(a);
    kz::graphics::engine::getTerrainHooks().setDetailMaterialB(b);
    EXPECT_EQ(texture.getDetailMaterialA(), a);
    EXPECT_EQ(texture.getDetailMaterialB(), b);
    // One reference from new and one from the service.
    EXPECT_EQ(a->getReferenceCount(), 2);
    // Each frame hands the materials' first textures to the pages composed from the ground.
    zvtest::HeldTexture textureA(zvtest::makeSoftwareTexture(4, 4, 2));
    zvtest::HeldTexture textureB(zvtest::makeSoftwareTexture(4, 4, 2));
    a->setTexture(0, textureA.get());
    b->setTexture(0, textureB.get());
    // No block renderer is set here, so the textures are handed over even on frames that load
    // nothing.
    texture.update();
    EXPECT_EQ(texture.getSystem().getPageCache().getDetailTexture(0), textureA.get());
    EXPECT_EQ(texture.getSystem().getPageCache().getDetailTexture(1), textureB.get());
    texture.setDetailMaterialA(b);
    EXPECT_EQ(a->getReferenceCount(), 1);
    // The test holds one reference and the two detail slots one each, since both now point to b.
    EXPECT_EQ(b->getReferenceCount(), 3);
    texture.update();
    EXPECT_EQ(texture.getSystem().getPageCache().getDetailTexture(0), textureB.get());
    VirtualTexture::removeTerrainHooks();
    kz::unregisterService(kz::ServiceVirtualTexture);
    EXPECT_EQ(kz::graphics::engine::getTerrainHooks().setDetailMaterialA, nullptr);
    // Null is a valid material and releases the one held, which brings b back to the test's own
    // reference.
    texture.setDetailMaterialA(nullptr);
    texture.setDetailMaterialB(nullptr);
    EXPECT_EQ(b->getReferenceCount(), 1);
    a->release();
    b->release();
}

} // namespace
