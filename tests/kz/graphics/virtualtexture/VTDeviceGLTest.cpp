// The page cache on the OpenGL device (headless): the indirection texture drawn from uploaded pages
// against a model, and stored pages written into their slots.

#include "tests/kz/graphics/dx11/DeviceTextureKit.h"
#include "tests/kz/graphics/virtualtexture/VTTestKit.h"
#include "tests/platform/gfx/GfxTestSupport.h"
#include "tests/support/EngineWorld.h"

#include "kz/file/kzFileManager.h"
#include "kz/graphics/dx11/kzWinDX11FaceBufferData.h"
#include "kz/graphics/dx11/kzWinDX11GraphicsBackEnd.h"
#include "kz/graphics/dx11/kzWinDX11RenderStateCache.h"
#include "kz/graphics/dx11/kzWinDX11VertexBuffer.h"
#include "kz/graphics/engine/kzShaderRenderers.h"
#include "kz/graphics/engine/kzSrGpuCompress.h"
#include "kz/graphics/engine/kzSrRecords.h"
#include "kz/graphics/engine/terrain/kzTerrainModificationRegistry.h"
#include "kz/graphics/kzHalfFloat.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzShaderConstantBuffer.h"
#include "kz/graphics/kzVertexBuffer.h"
#include "kz/graphics/kzTextureData.h"
#include "kz/graphics/sw/kzTextureBlocks.h"
#include "kz/graphics/sw/kzTextureConverter.h"
#include "kz/graphics/virtualtexture/kzVTBlockRendererGame.h"
#include "kz/graphics/virtualtexture/kzVTPageCache.h"
#include "kz/graphics/virtualtexture/kzVTPageFiles.h"
#include "tests/support/GraphicsDoubles.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/SoftwareTextures.h"
#include "tools/shaderobjects/ShaderObjectWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using kz::graphics::Texture;
using kz::graphics::engine::VTLoader;
using kz::graphics::engine::VTPageCache;
using kz::graphics::engine::VTPageId;
using kz::graphics::engine::VTPageMapping;

// Device textures made at once; a full mip chain where the flags ask for one.
class VTDeviceTextures : public zvtest::IdleTextureManager {
public:
    Texture* createTexture(int32_t width, int32_t height, uint32_t format, int32_t storage, uint32_t flags) override
    {
        return zvtest::deviceTexture(storage, width, height, format, flags, zvtest::chainLevels(width, flags));
    }
};

// The content's page-cache definitions with their objects, in a folder the file manager works in.
class VTDeviceGL : public zvtest::EngineWorld {
protected:
    void SetUp() override
    {
        BackEndFixture::SetUp();
        writeShaders();
        m_pageFiles = std::make_unique<vttest::PageFileManager>(m_folder.path());
        zvtest::EngineWorldParts parts;
        parts.textures = &m_textures;
        parts.files = zvtest::EngineWorldParts::Files::Untouched;
        ASSERT_NO_FATAL_FAILURE(startWorld(parts));
    }
    void TearDown() override
    {
        m_pageCache.reset();
        for (Texture* texture : m_kept)
            texture->release();
        EngineWorld::TearDown();
        m_pageFiles.reset();
    }

    // Every definition the page cache loads, with the objects its techniques name.
    void writeShaders()
    {
        const std::string content = std::string(ZV_SOURCE_DIR) + "/data/shaders/";
        const std::map<std::string, std::vector<std::pair<std::string, const char*>>> definitions = {
            {"vtIndirection", {{"vs", "vertex"}, {"ps", "pixel"}}},
            {"vtIndirectionUpsample", {{"vs", "vertex"}, {"ps", "pixel"}}},
            {"vtIndirectionRedirect", {{"vs", "vertex"}, {"ps", "pixel"}}},
            {"vtPageBlit", {{"vs", "vertex"}, {"ps", "pixel"}}},
            {"vtPageBlitBlend", {{"vs", "vertex"}, {"ps", "pixel"}}},
            {"vtPageCombine", {{"vs", "vertex"}, {"copy", "pixel"}, {"vsground", "vertex"}, {"ground", "pixel"}}},
            {"vtPageQuadBlend", {{"vs", "vertex"}, {"ps", "pixel"}}},
            {"vtPageView", {{"vs", "vertex"}, {"ps", "pixel"}}},
            {"vtPageDecalBlend", {{"vs", "vertex"}, {"ps", "pixel"}}},
            {"vtPageDecalBlendLinUv", {{"vs", "vertex"}, {"ps", "pixel"}}},
            {"gpuCompressPC", {{"vs", "vertex"}, {"bc3", "pixel"}, {"bc4", "pixel"}}},
        };
        shaderobjects::ObjectList list;
        for (const auto& [name, entries] : definitions) {
            for (const auto& [entry, stage] : entries)
                list.objects.push_back({name + "_" + entry + ".o", stage, content + "glsl/" + name + "_" + entry + ".glsl", {}});
            std::filesystem::create_directories(m_folder / "shaders");
            std::filesystem::copy_file(content + name + ".sd", m_folder / ("shaders/" + name + ".sd"),
                std::filesystem::copy_options::overwrite_existing);
        }
        std::string bindings, error;
        ASSERT_TRUE(shaderobjects::readFile(content + "glsl/bindings.glsl", bindings));
        ASSERT_TRUE(shaderobjects::writeObjects(m_folder / "shaders", bindings, list, error)) << error;
    }

    VTPageCache& makeCache(int32_t featureClass)
    {
        m_pageCache = std::make_unique<VTPageCache>(false);
        EXPECT_TRUE(m_pageCache->createResources(featureClass));
        for (uint32_t i = 0; i < VTPageCache::ShaderCount; ++i) {
            // The compress pass only from class 2.
            const bool expected = i != VTPageCache::ShaderCompress || featureClass >= VTPageCache::kCompressedClass;
            EXPECT_EQ(m_pageCache->getShader(VTPageCache::PassShader(i)) != nullptr &&
                    m_pageCache->getShader(VTPageCache::PassShader(i))->getRenderer() != nullptr,
                expected)
                << "pass shader " << i;
        }
        return *m_pageCache;
    }
    Texture* keep(Texture* texture)
    {
        m_kept.push_back(texture);
        return texture;
    }
    std::vector<uint8_t> readBack(Texture* texture, uint32_t subresource)
    {
        return gfxtest::readBack(*m_renderer->getDevice(), zvtest::deviceData(texture).getResource(), subresource);
    }
    // A CPU texture of BC3 blocks: a staging layer as the loader fills it.
    Texture* stagingLayer(const std::vector<uint8_t>& blocks)
    {
        Texture* made = keep(zvtest::deviceTexture(kz::graphics::TextureStorageCpu, 128, 128, 14));
        uint32_t pitch = 0;
        uint8_t* memory = made->getData()->lockLevel(0, &pitch, 0);
        EXPECT_NE(memory, nullptr);
        if (memory != nullptr) {
            const uint32_t stride = pitch >= 512 ? pitch : 512;
            for (uint32_t row = 0; row < 32; ++row)
                std::memcpy(memory + size_t(row) * stride, &blocks[size_t(row) * 512], 512);
            made->getData()->unlockLevel(0);
        }
        return made;
    }

    // A CPU texture of RGBA texels (format 2), as a material's texture or a source picture.
    Texture* picture(uint32_t side, const std::vector<uint32_t>& words)
    {
        Texture* made = keep(zvtest::deviceTexture(kz::graphics::TextureStorageCpu, int32_t(side), int32_t(side), 2));
        uint32_t pitch = 0;
        uint8_t* memory = made->getData()->lockLevel(0, &pitch, 0);
        EXPECT_NE(memory, nullptr);
        if (memory != nullptr) {
            for (uint32_t y = 0; y < side; ++y)
                for (uint32_t x = 0; x < side; ++x)
                    std::memcpy(memory + size_t(y) * pitch + x * 4, rgbaOf(words[size_t(y) * side + x]).data(), 4);
            made->getData()->unlockLevel(0);
        }
        return made;
    }
    // RGBA bytes of a format-2 word.
    static std::vector<uint8_t> rgbaOf(uint32_t word)
    {
        return {uint8_t(word >> 16), uint8_t(word >> 8), uint8_t(word), uint8_t(word >> 24)};
    }
    // Draws a quad of a "PageBlitVT" pass into the targets bound.
    void drawQuad(kz::graphics::Shader* shader, const kz::graphics::RecordPageBlitVT& record)
    {
        ASSERT_NE(shader, nullptr);
        ASSERT_NE(shader->getRenderer(), nullptr);
        m_renderer->bindShader(shader);
        shader->getRenderer()->setupPass(&record, 0);
        m_renderer->drawVertices(4, kz::graphics::PrimitiveTriangleStrip);
    }

    VTDeviceTextures m_textures;
    zvtest::ScratchFolder m_folder{"vt-device"};
    std::unique_ptr<vttest::PageFileManager> m_pageFiles;
    std::unique_ptr<VTPageCache> m_pageCache;
    std::vector<Texture*> m_kept;
};

// What the indirection texture should hold: for each page its own slot where resident, else its
// nearest resident ancestor's, with that page's level; the detail window's levels 4 to 8 take the
// entry of the terrain page their ground lies on (marked), its finer levels follow their parents.
class IndirectionModel {
public:
    IndirectionModel(uint32_t columns, float focusX, float focusY) : m_columns(columns), m_focus{focusX, focusY} {}

    void setFocus(float x, float y) { m_focus[0] = x, m_focus[1] = y; }
    void add(VTPageId page, uint16_t slot) { m_resident[page.key()] = slot; }
    // The window's tiles of levels 9 to 11 are redrawn every update from the pages collected in it;
    // the test's pages are collected once (no slot record marks them resident).
    void forgetFineWindowPages()
    {
        for (auto at = m_resident.begin(); at != m_resident.end();) {
            const VTPageId page = VTPageId::fromKey(at->first);
            const uint32_t quarter = (1u << page.level) / 4;
            const bool window = page.level >= 9 && page.x >= quarter && page.x < 2 * quarter && page.y < quarter;
            at = window ? m_resident.erase(at) : std::next(at);
        }
    }

    uint32_t entry(VTPageId page) const
    {
        if (isRedirected(page)) {
            VTPageId base;
            VTPageMapping mapping;
            VTLoader::resolvePageAt(page, m_focus[0], m_focus[1], base, mapping);
            const bool onTerrain = mapping.x < 65536 && mapping.y < 65536;
            return (onTerrain ? entry(base) : entry({0, 0, 0})) | 0x1000000u;
        }
        const auto found = m_resident.find(page.key());
        if (found != m_resident.end())
            return uint32_t(page.level) << 16 | uint32_t(found->second / m_columns) << 8 | found->second % m_columns;
        if (page.level == 0)
            return 0;
        return entry({uint16_t(page.x >> 1), uint16_t(page.y >> 1), uint16_t(page.level - 1)});
    }

private:
    static bool isRedirected(VTPageId page)
    {
        const uint32_t quarter = (1u << page.level) / 4;
        return page.level >= 4 && page.level <= 8 && page.x >= quarter && page.x < 2 * quarter && page.y < quarter;
    }

    uint32_t m_columns;
    float m_focus[2];
    std::map<uint32_t, uint16_t> m_resident;
};

// Texels of mip m that differ from the model, within what the update rebuilds (texels of the
// virtual texture below 131072 on both axes).
uint32_t mismatches(const std::vector<uint8_t>& texels, uint32_t mip, const IndirectionModel& model, std::string& first)
{
    const uint16_t level = uint16_t(11 - mip);
    const uint32_t side = 2048u >> mip;
    const uint32_t checked = level >= 9 ? side / 2 : side;
    uint32_t wrong = 0;
    for (uint32_t y = 0; y < checked; ++y) {
        for (uint32_t x = 0; x < checked; ++x) {
            uint32_t shown = 0;
            std::memcpy(&shown, &texels[(size_t(y) * side + x) * 4], 4);
            const uint32_t expected = model.entry({uint16_t(x), uint16_t(y), level});
            if (shown != expected && wrong++ == 0)
                first = "page (" + std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(level) +
                    ") shows " + std::to_string(shown) + ", model " + std::to_string(expected);
        }
    }
    return wrong;
}

TEST_F(VTDeviceGL, IndirectionMipsFollowTheUploadedPagesAndTheWindow)
{
    VTPageCache& cache = makeCache(2);
    IndirectionModel model(cache.getColumns(), 0.5f, 0.25f);
    std::vector<VTLoader::IndirectionUpdate> queue;
    uint16_t slot = 3;
    const auto upload = [&](VTPageId page) {
        queue.push_back({page, slot});
        model.add(page, slot);
        ++slot;
    };
    // The coarse levels, then a scripted set: terrain pages, window pages of every kind, one of
    // them under a window page, and pages beside the window.
    for (uint16_t level = 0; level < 3; ++level)
        for (uint16_t y = 0; y < (1u << level); ++y)
            for (uint16_t x = 0; x < (1u << level); ++x)
                upload({x, y, level});
    for (const VTPageId page : std::vector<VTPageId>{{3, 2, 3}, {25, 17, 5}, {6, 9, 7}, {200, 100, 8}, {300, 200, 10},
             {301, 200, 10}, {90, 20, 9}, {601, 90, 11}, {160, 40, 9}, {50, 3, 8}, {1000, 700, 11}, {15, 1, 4},
             {1023, 60, 10}, {70, 10, 7}})
        upload(page);

    VTPageCache::IndirectionPlan plan;
    const auto checkMips = [&](const char* when) {
        SCOPED_TRACE(when);
        for (uint32_t mip = 0; mip < 12; ++mip) {
            std::string first;
            EXPECT_EQ(mismatches(readBack(cache.getIndirectionTexture(), mip), mip, model, first), 0u)
                << "mip " << mip << ": " << first;
        }
    };
    cache.updateIndirection(queue, 0.5f, 0.25f, plan);
    EXPECT_TRUE(queue.empty());
    checkMips("after the coarse pages");

    // Nothing uploaded: nothing drawn.
    const uint32_t drawn = m_renderer->getStatistic(1);
    cache.updateIndirection(queue, 0.5f, 0.25f, plan);
    EXPECT_EQ(m_renderer->getStatistic(1), drawn);
    EXPECT_TRUE(plan.tiles.empty());

    // One fine page: only its tile, the redirection and the window's tiles are drawn; the other
    // tiles keep what they held. Then the focus moves and the window follows it.
    model.forgetFineWindowPages();
    upload({310, 210, 11});
    cache.updateIndirection(queue, 0.5f, 0.25f, plan);
    checkMips("after one fine page");
    const size_t windowTiles = 3 * 4;
    EXPECT_EQ(plan.tiles.size(), windowTiles + 1);

    model.setFocus(0.27f, 0.6f);
    upload({2, 3, 11});
    upload({700, 20, 11});
    cache.updateIndirection(queue, 0.27f, 0.6f, plan);
    checkMips("after the focus moved");

    // A picture of mip 3 (level 8): the window's region shows the terrain pages' slots.
    const std::vector<uint8_t> mip3 = readBack(cache.getIndirectionTexture(), 3);
    std::vector<uint8_t> rgb;
    for (size_t i = 0; i + 3 < mip3.size(); i += 4) {
        rgb.push_back(uint8_t(mip3[i] * 8));
        rgb.push_back(uint8_t(mip3[i + 1] * 8));
        rgb.push_back(uint8_t(mip3[i + 2] * 20 + mip3[i + 3] * 40));
    }
    EXPECT_TRUE(gfxtest::writePng(gfxtest::outputPath("vt_indirection_mip3.png"), 256, 256, rgb));
}

// The slot's blocks of a BC3 layer of the small cache (4096 texels across: 1024 blocks a row).
std::vector<uint8_t> slotBlocks(const std::vector<uint8_t>& layer, uint32_t x, uint32_t y)
{
    std::vector<uint8_t> blocks;
    for (uint32_t row = 0; row < 32; ++row) {
        const size_t at = (size_t(y / 4 + row) * 1024 + x / 4) * 16;
        blocks.insert(blocks.end(), layer.begin() + long(at), layer.begin() + long(at + 512));
    }
    return blocks;
}

TEST_F(VTDeviceGL, AStoredPageReachesItsSlotAsBlocksOrThroughTheBaseCopy)
{
    const uint32_t pageKey = vttest::key(5, 6, 4);
    Texture* staging[2] = {stagingLayer(vttest::layerBytes(pageKey, 0, vttest::kTerrainWorld0)),
        stagingLayer(vttest::layerBytes(pageKey, 1, vttest::kTerrainWorld0))};
    const uint32_t slot = 37;
    const VTPageMapping mapping{5 * 128 * 128, 6 * 128 * 128, 128.0f};
    {
        SCOPED_TRACE("class 2: the blocks as stored");
        VTPageCache& cache = makeCache(2);
        uint32_t x = 0, y = 0;
        cache.getSlotTexel(slot, x, y);
        cache.blitPage(mapping, kz::graphics::engine::VTPageFiles::kFlagStored, staging, nullptr, slot);
        for (uint32_t layer = 0; layer < 2; ++layer) {
            EXPECT_EQ(cache.getPhysicalTexture(layer)->getFormat(), 14u);
            EXPECT_EQ(slotBlocks(readBack(cache.getPhysicalTexture(layer), 0), x, y),
                vttest::layerBytes(pageKey, uint8_t(layer), vttest::kTerrainWorld0));
        }
        // A slot past the cache's count writes nothing.
        const uint32_t drawn = m_renderer->getStatistic(1);
        cache.blitPage(mapping, kz::graphics::engine::VTPageFiles::kFlagStored, staging, nullptr, cache.getSlotCount());
        EXPECT_EQ(m_renderer->getStatistic(1), drawn);
    }
    {
        SCOPED_TRACE("class 1: decoded by the base copy");
        VTPageCache& cache = makeCache(1);
        uint32_t x = 0, y = 0;
        cache.getSlotTexel(slot, x, y);
        cache.blitPage(mapping, kz::graphics::engine::VTPageFiles::kFlagStored, staging, nullptr, slot);
        for (uint32_t layer = 0; layer < 2; ++layer) {
            EXPECT_EQ(cache.getPhysicalTexture(layer)->getFormat(), 2u);
            const std::vector<uint8_t> texels = readBack(cache.getPhysicalTexture(layer), 0);
            const std::vector<uint8_t> blocks = vttest::layerBytes(pageKey, uint8_t(layer), vttest::kTerrainWorld0);
            uint32_t wrong = 0;
            for (uint32_t block = 0; block < 1024; ++block) {
                uint32_t pixels[kz::graphics::blocks::kBlockPixels];
                kz::graphics::blocks::decodeBlock(14, &blocks[size_t(block) * 16], pixels);
                for (uint32_t p = 0; p < 16; ++p) {
                    const uint32_t px = x + block % 32 * 4 + p % 4, py = y + block / 32 * 4 + p / 4;
                    const uint8_t* shown = &texels[(size_t(py) * 4096 + px) * 4];
                    // Decoded words: alpha, red, green, blue from the high byte down. The device
                    // widens the 5- and 6-bit end points and rounds the blends its own way.
                    const uint8_t expected[4] = {uint8_t(pixels[p] >> 16), uint8_t(pixels[p] >> 8), uint8_t(pixels[p]),
                        uint8_t(pixels[p] >> 24)};
                    for (int c = 0; c < 4; ++c) {
                        if (std::abs(int(shown[c]) - int(expected[c])) > 8 && wrong++ < 4)
                            ADD_FAILURE() << "texel " << px << "," << py << " channel " << c << ": " << int(shown[c])
                                          << " vs " << int(expected[c]);
                    }
                }
            }
            EXPECT_EQ(wrong, 0u) << "layer " << layer;
        }
    }
}

namespace blocks = kz::graphics::blocks;
using kz::graphics::engine::VTPageFiles;

constexpr uint32_t kPage = 128;

uint32_t word(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 255)
{
    return a << 24 | (r & 0xFF) << 16 | (g & 0xFF) << 8 | (b & 0xFF);
}

// The blocks of a 128 x 128 picture of format-2 words, by the engine's encoder.
std::vector<uint8_t> encodePicture(uint32_t format, const std::vector<uint32_t>& words)
{
    const uint32_t bytes = blocks::storedBlockBytes(format);
    const uint32_t across = kPage / 4;
    std::vector<uint8_t> out(size_t(across) * across * bytes);
    for (uint32_t at = 0; at < across * across; ++at) {
        uint32_t pixels[blocks::kBlockPixels];
        blocks::gatherBlock(reinterpret_cast<const uint8_t*>(words.data()), kPage, kPage, at % across * 4,
            at / across * 4, pixels);
        blocks::encodeBlock(format, pixels, false, &out[size_t(at) * bytes]);
    }
    return out;
}

// The picture the texture converter decodes from the blocks of a 128 x 128 level.
std::vector<uint32_t> decodePicture(uint32_t format, const std::vector<uint8_t>& bytes)
{
    zvtest::HeldTexture source(zvtest::makeSoftwareTexture(int32_t(kPage), int32_t(kPage), format));
    zvtest::HeldTexture target(zvtest::makeSoftwareTexture(int32_t(kPage), int32_t(kPage), 2));
    uint32_t pitch = 0;
    uint8_t* from = source.get()->getData()->lockLevel(0, &pitch, 0);
    EXPECT_NE(from, nullptr);
    if (from == nullptr)
        return {};
    std::memcpy(from, bytes.data(), bytes.size());
    source.get()->getData()->unlockLevel(0);
    kz::graphics::TextureConverter().decodeBlocks(*source.get(), *target.get());
    const uint8_t* to = target.get()->getData()->lockLevel(0, &pitch, kz::graphics::TextureData::kLockRead);
    EXPECT_NE(to, nullptr);
    if (to == nullptr)
        return {};
    std::vector<uint32_t> words(size_t(kPage) * kPage);
    for (uint32_t y = 0; y < kPage; ++y)
        std::memcpy(&words[size_t(y) * kPage], to + size_t(y) * pitch, kPage * 4);
    target.get()->getData()->unlockLevel(0);
    return words;
}

// Mean squared error per channel over the channels given (shifts of their bytes in a word).
double meanSquaredError(const std::vector<uint32_t>& shown, const std::vector<uint32_t>& expected,
    const std::vector<uint32_t>& shifts)
{
    double sum = 0.0;
    for (size_t i = 0; i < expected.size() && i < shown.size(); ++i) {
        for (const uint32_t shift : shifts) {
            const double d = double((shown[i] >> shift) & 0xFF) - double((expected[i] >> shift) & 0xFF);
            sum += d * d;
        }
    }
    return sum / double(expected.size() * shifts.size());
}

// The texel of a device read-back (RGBA bytes) as a format-2 word.
uint32_t shownWord(const std::vector<uint8_t>& texels, size_t index)
{
    const uint8_t* p = &texels[index * 4];
    return word(p[0], p[1], p[2], p[3]);
}

// Largest channel difference of two words.
int channelDistance(uint32_t a, uint32_t b)
{
    int largest = 0;
    for (uint32_t shift = 0; shift < 32; shift += 8)
        largest = std::max(largest, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return largest;
}

// The rows of a picture side by side, as RGB for a PNG.
std::vector<uint8_t> sideBySide(const std::vector<std::vector<uint32_t>>& pictures, uint32_t side)
{
    std::vector<uint8_t> rgb;
    for (uint32_t y = 0; y < side; ++y)
        for (const std::vector<uint32_t>& picture : pictures)
            for (uint32_t x = 0; x < side; ++x) {
                const uint32_t w = picture[size_t(y) * side + x];
                rgb.insert(rgb.end(), {uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w)});
            }
    return rgb;
}

// A page's picture: a colour of its own, brightening to the right and down, in a dark frame with a
// light diagonal, so that a look tells which page stands where; layer 1 a ramp of its own.
std::vector<uint32_t> pagePicture(VTPageId page, uint32_t layer)
{
    const uint32_t r = 60 + (page.x * 97u + page.level * 41u) % 180, g = 60 + (page.y * 71u + page.level * 29u) % 180,
                   b = 60 + page.level * 90u;
    std::vector<uint32_t> words(size_t(kPage) * kPage);
    for (uint32_t y = 0; y < kPage; ++y) {
        for (uint32_t x = 0; x < kPage; ++x) {
            uint32_t& w = words[size_t(y) * kPage + x];
            if (layer == 1)
                w = word(x * 2, y * 2, 40 + page.level * 60);
            else if (x < 3 || y < 3 || x >= kPage - 3 || y >= kPage - 3)
                w = word(20, 20, 20);
            else if (x == y || x + 1 == y)
                w = word(240, 240, 240);
            else
                w = word(r * (64 + x) / 192, g * (64 + y) / 192, b);
        }
    }
    return words;
}

TEST_F(VTDeviceGL, AQuadSampledThroughTheIndirectionShowsThePages)
{
    VTPageCache& cache = makeCache(2);
    // Levels 0 and 1 resident but for (1, 1, 1), whose quarter falls back to the level-0 page.
    const std::vector<VTPageId> pages = {{0, 0, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}};
    std::map<uint32_t, std::vector<uint32_t>> decoded[2];
    std::vector<VTLoader::IndirectionUpdate> queue;
    uint16_t slot = 5;
    for (const VTPageId page : pages) {
        Texture* staging[2] = {};
        for (uint32_t layer = 0; layer < 2; ++layer) {
            const std::vector<uint8_t> stored = encodePicture(14, pagePicture(page, layer));
            decoded[layer][page.key()] = decodePicture(14, stored);
            staging[layer] = stagingLayer(stored);
        }
        cache.blitPage({0, 0, 1.0f}, VTPageFiles::kFlagStored, staging, nullptr, slot);
        queue.push_back({page, slot});
        slot = uint16_t(slot + 37);
    }
    VTPageCache::IndirectionPlan plan;
    cache.updateIndirection(queue, 0.5f, 0.25f, plan);

    constexpr uint32_t kShown = 256;
    Texture* targets[2] = {keep(zvtest::deviceTexture(kz::graphics::TextureStorageTarget, kShown, kShown, 2)),
        keep(zvtest::deviceTexture(kz::graphics::TextureStorageTarget, kShown, kShown, 2))};
    m_renderer->setRenderTargets(2, targets, nullptr);
    m_renderer->setViewport({0, 0, int32_t(kShown), int32_t(kShown)});
    kz::graphics::RecordPageBlitVT record;
    record.m_textures[0] = cache.getIndirectionTexture();
    record.m_textures[1] = cache.getPhysicalTexture(0);
    record.m_textures[2] = cache.getPhysicalTexture(1);
    // The whole virtual texture: one pixel a texel of level 1.
    const float constants[12] = {-1.0f, -1.0f, 2.0f, 2.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.25f, 0.125f,
        float(cache.getColumns()), 0.0f};
    std::copy(std::begin(constants), std::end(constants), record.m_vertex);
    kz::graphics::Shader* view = m_manager->getShader(kz::String("shaders/vtPageView.sd"));
    drawQuad(view, record);
    if (view != nullptr)
        view->release();

    std::vector<std::vector<uint32_t>> shown(2);
    for (uint32_t layer = 0; layer < 2; ++layer) {
        const std::vector<uint8_t> texels = readBack(targets[layer], 0);
        ASSERT_EQ(texels.size(), size_t(kShown) * kShown * 4);
        uint32_t wrong = 0;
        for (uint32_t py = 0; py < kShown; ++py) {
            for (uint32_t px = 0; px < kShown; ++px) {
                const VTPageId page{uint16_t(px / kPage), uint16_t(py / kPage), 1};
                const auto own = decoded[layer].find(page.key());
                const uint32_t expected = own != decoded[layer].end()
                    ? own->second[size_t(py % kPage) * kPage + px % kPage]
                    : decoded[layer][VTPageId{0, 0, 0}.key()][size_t(py / 2) * kPage + px / 2];
                shown[layer].push_back(shownWord(texels, size_t(py) * kShown + px));
                // The device decodes the blocks with its own rounding.
                if (channelDistance(shown[layer].back(), expected) > 8 && wrong++ < 4)
                    ADD_FAILURE() << "layer " << layer << " pixel " << px << "," << py << ": " << std::hex
                                  << shown[layer].back() << " vs " << expected;
            }
        }
        EXPECT_EQ(wrong, 0u) << "layer " << layer;
    }
    EXPECT_TRUE(gfxtest::writePng(gfxtest::outputPath("vt_pages.png"), 2 * kShown, kShown, sideBySide(shown, kShown)));
}

// Two-colour squares of 16 texels on a 64-texel texture.
std::vector<uint32_t> checker(uint32_t first, uint32_t second)
{
    std::vector<uint32_t> words(64 * 64);
    for (uint32_t i = 0; i < words.size(); ++i)
        words[i] = ((i % 64 / 16) + (i / 64 / 16)) % 2 == 0 ? first : second;
    return words;
}

uint32_t shaded(uint32_t colour, float shade)
{
    const auto channel = [&](uint32_t shift) { return uint32_t(std::lround(float((colour >> shift) & 0xFF) * shade)); };
    return word(channel(16), channel(8), channel(0));
}

TEST_F(VTDeviceGL, ComposedPagesShowTheirBaseOrTheDetailMaterials)
{
    VTPageCache& cache = makeCache(2);
    const uint32_t slot = 77;
    uint32_t x = 0, y = 0;
    cache.getSlotTexel(slot, x, y);
    const auto slotPicture = [&](uint32_t layer) {
        return decodePicture(14, slotBlocks(readBack(cache.getPhysicalTexture(layer), 0), x, y));
    };
    const std::vector<uint32_t> all = {0, 8, 16, 24};
    {
        SCOPED_TRACE("a stored base and no decals");
        Texture* staging[2] = {};
        std::vector<uint32_t> base[2];
        for (uint32_t layer = 0; layer < 2; ++layer) {
            std::vector<uint32_t> words(size_t(kPage) * kPage);
            for (uint32_t i = 0; i < words.size(); ++i) {
                const uint32_t u = i % kPage, v = i / kPage;
                words[i] = layer == 0 ? word(u * 2, v * 2, 255 - (u + v) / 2, 255 - u) : word(128 + u / 2, 100, v, 200);
            }
            const std::vector<uint8_t> stored = encodePicture(14, words);
            base[layer] = decodePicture(14, stored);
            staging[layer] = stagingLayer(stored);
        }
        cache.blitPage({65536 + 4096, 1024, 1.0f}, VTPageFiles::kFlagStored | VTPageFiles::kFlagCompose, staging, nullptr,
            slot);
        for (uint32_t layer = 0; layer < 2; ++layer) {
            // What the engine's encoder loses on the base is the measure.
            const double bound = meanSquaredError(decodePicture(14, encodePicture(14, base[layer])), base[layer], all);
            const double error = meanSquaredError(slotPicture(layer), base[layer], all);
            std::printf("composed from a stored base, layer %u: mean squared error %.3f, encoder's %.3f\n", layer, error,
                bound);
            EXPECT_LE(error, 2.0 * bound + 1.0) << "layer " << layer;
        }
    }
    {
        SCOPED_TRACE("from the ground and the detail materials");
        // Flat ground above sample row 73, a steep ramp below it.
        Texture* samples = keep(zvtest::deviceTexture(kz::graphics::TextureStorageCpu, 146, 146, 27));
        uint32_t pitch = 0;
        uint8_t* memory = samples->getData()->lockLevel(0, &pitch, 0);
        ASSERT_NE(memory, nullptr);
        for (uint32_t row = 0; row < 146; ++row) {
            for (uint32_t column = 0; column < 146; ++column) {
                const uint16_t height = uint16_t(row > 73 ? (row - 73) * 512 : 0);
                std::memcpy(memory + size_t(row) * pitch + column * 2, &height, 2);
            }
        }
        samples->getData()->unlockLevel(0);
        const uint32_t colourA[2] = {word(230, 140, 40), word(40, 110, 30)};
        const uint32_t colourB[2] = {word(60, 80, 210), word(220, 220, 230)};
        cache.setDetailTextures(picture(64, checker(colourA[0], colourA[1])), picture(64, checker(colourB[0], colourB[1])));
        // A page of level 8: 8 terrain texels a page texel, two repeats of the materials across.
        cache.blitPage({0, 0, 8.0f}, VTPageFiles::kFlagCompose, nullptr, samples, slot);
        const std::vector<uint32_t> layers[2] = {slotPicture(0), slotPicture(1)};

        // Flat ground shows material A, the ramp material B, each lit by its slope; both squares of
        // the chosen material show.
        struct Band {
            const char* name;
            uint32_t firstRow, endRow;
            const uint32_t* colours;
            float shade;
        };
        for (const Band band : {Band{"flat", 4, 56, colourA, 0.896f}, Band{"ramp", 90, 124, colourB, 0.852f}}) {
            uint32_t near[2] = {0, 0};
            uint32_t count = 0;
            for (uint32_t row = band.firstRow; row < band.endRow; ++row) {
                for (uint32_t column = 0; column < kPage; ++column, ++count) {
                    const uint32_t texel = layers[0][size_t(row) * kPage + column];
                    for (uint32_t c = 0; c < 2; ++c)
                        near[c] += channelDistance(texel, shaded(band.colours[c], band.shade)) <= 20 ? 1 : 0;
                }
            }
            EXPECT_GE(near[0] + near[1], count * 7 / 10) << band.name;
            EXPECT_GE(near[0], count / 4) << band.name;
            EXPECT_GE(near[1], count / 4) << band.name;
        }
        uint32_t flatNormals = 0;
        for (const uint32_t texel : layers[1])
            flatNormals += channelDistance(texel, word(128, 128, 255)) <= 8 ? 1 : 0;
        EXPECT_EQ(flatNormals, kPage * kPage);
        EXPECT_TRUE(gfxtest::writePng(gfxtest::outputPath("vt_composed_page.png"), 2 * kPage, kPage,
            sideBySide({layers[0], layers[1]}, kPage)));
    }
}

// Gradients and noise through the compress pass: its blocks decode no worse than twice the error of
// the engine's encoder on the same texels.
TEST_F(VTDeviceGL, TheCompressPassEncodesNearTheEnginesEncoder)
{
    VTPageCache& cache = makeCache(2);
    auto* pass = dynamic_cast<kz::graphics::SrGpuCompress*>(cache.getShader(VTPageCache::ShaderCompress)->getRenderer());
    ASSERT_NE(pass, nullptr);
    std::mt19937 random(11);
    std::vector<uint32_t> gradient(size_t(kPage) * kPage), noise(size_t(kPage) * kPage);
    for (uint32_t i = 0; i < gradient.size(); ++i) {
        const uint32_t u = i % kPage, v = i / kPage;
        // Curved in red, so that no block is exactly a ramp of the block's own steps.
        gradient[i] = word(u * u / 128 + v, v * 2, (u + v) / 2 + 64, 255 - v);
        noise[i] = uint32_t(random());
    }
    struct Case {
        const char* name;
        const std::vector<uint32_t>* words;
        uint32_t format;
        std::vector<uint32_t> channels;
    };
    for (const Case& c : {Case{"gradient bc3", &gradient, 14, {0, 8, 16, 24}}, Case{"noise bc3", &noise, 14, {0, 8, 16, 24}},
             Case{"gradient bc4", &gradient, 33, {16}}, Case{"noise bc4", &noise, 33, {16}}}) {
        SCOPED_TRACE(c.name);
        kz::graphics::RecordGpuCompress record;
        record.m_source = picture(kPage, *c.words);
        record.m_destination = keep(zvtest::deviceTexture(kz::graphics::TextureStorageGpu, kPage, kPage, c.format));
        record.m_mode = 2;
        pass->setupPass(&record, 0);
        m_renderer->setViewport({0, 0, int32_t(kPage / 4), int32_t(kPage / 4)});
        m_renderer->bindShader(cache.getShader(VTPageCache::ShaderCompress));
        m_renderer->drawVertices(4, kz::graphics::PrimitiveTriangleStrip);
        const std::vector<uint8_t> gpuBlocks =
            readBack(c.format == 14 ? pass->getBlock16Target() : pass->getBlock8Target(), 0);
        ASSERT_EQ(gpuBlocks.size(), size_t(kPage / 4) * (kPage / 4) * blocks::storedBlockBytes(c.format));
        const double gpu = meanSquaredError(decodePicture(c.format, gpuBlocks), *c.words, c.channels);
        const double engine =
            meanSquaredError(decodePicture(c.format, encodePicture(c.format, *c.words)), *c.words, c.channels);
        std::printf("%s: compress pass %.3f, engine's encoder %.3f mean squared error\n", c.name, gpu, engine);
        EXPECT_LE(gpu, 2.0 * engine);
        EXPECT_GT(gpu, 0.0);
    }
}

// The terrain decal pass with the constants the block renderer writes: one triangle of a decal over
// blend layers that hold a base, its texture coordinates spanning the material once.
TEST_F(VTDeviceGL, TheTerrainDecalPassCoversItsTriangleOverTheBase)
{
    VTPageCache& cache = makeCache(2);
    kz::graphics::Shader* pass = cache.getShader(VTPageCache::ShaderDecalBlend);
    ASSERT_NE(pass, nullptr);
    Texture* blend[3] = {};
    for (Texture*& target : blend)
        target = keep(zvtest::deviceTexture(kz::graphics::TextureStorageTarget, kPage, kPage, 2));
    m_renderer->setRenderTargets(3, blend, nullptr);
    m_renderer->setViewport({0, 0, int32_t(kPage), int32_t(kPage)});
    const kz::graphics::Colour8 base{50, 100, 150, 255};
    m_renderer->clear(kz::graphics::ClearColour, base, 1.0f, 0);

    const uint32_t colours[2] = {word(230, 140, 40), word(40, 110, 30)};
    Texture* layer0 = picture(64, checker(colours[0], colours[1]));
    Texture* layer1 = picture(64, std::vector<uint32_t>(64 * 64, word(128, 128, 255)));
    // Block-centre texels 16 to 112 with the page's origin at the centre, one texel a page texel.
    struct DecalVertex {
        uint16_t position[2], uv[2];
        float weight;
    };
    static_assert(sizeof(DecalVertex) == 12, "a terrain decal vertex is 12 bytes");
    const float corners[3][4] = {{16, 16, 0, 0}, {112, 16, 1, 0}, {16, 112, 0, 1}};
    kz::graphics::VertexBuffer* vertices = m_manager->createVertexBuffer();
    ASSERT_NE(vertices, nullptr);
    vertices->allocate(pass, 3, 0);
    auto* mapped = static_cast<DecalVertex*>(vertices->map(0));
    ASSERT_NE(mapped, nullptr);
    for (uint32_t i = 0; i < 3; ++i) {
        for (uint32_t c = 0; c < 2; ++c) {
            mapped[i].position[c] = kz::graphics::floatToIeeeHalf(corners[i][c]);
            mapped[i].uv[c] = kz::graphics::floatToIeeeHalf(corners[i][2 + c]);
        }
        mapped[i].weight = 1.0f;
    }
    vertices->unmap();
    vertices->setUsedCount(3);

    std::unique_ptr<kz::graphics::ShaderConstantBuffer> constants(kz::graphics::ShaderConstantBuffer::create(pass, 0, 0));
    ASSERT_NE(constants, nullptr);
    const float vertexPart[12] = {1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    const float pixelPart[20] = {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1};
    constants->writeVertex(vertexPart);
    constants->writePixel(pixelPart);
    m_renderer->bindShader(pass);
    m_cache->bindConstantBuffer(constants.get(), 0);
    m_cache->bindTexture(kz::graphics::RenderStateCache::kStagePixel, 0, layer0);
    m_cache->bindTexture(kz::graphics::RenderStateCache::kStagePixel, 1, layer1);
    m_renderer->draw(vertices, kz::graphics::PrimitiveTriangleList, 0, 3);
    delete vertices;

    std::vector<std::vector<uint32_t>> shown(3);
    for (uint32_t j = 0; j < 3; ++j) {
        const std::vector<uint8_t> texels = readBack(blend[j], 0);
        ASSERT_EQ(texels.size(), size_t(kPage) * kPage * 4);
        for (size_t i = 0; i < size_t(kPage) * kPage; ++i)
            shown[j].push_back(shownWord(texels, i));
    }
    // Inside by two texels: the material's squares, both layers covered; outside the base as cleared.
    const uint32_t cleared = word(base.r, base.g, base.b, base.a);
    uint32_t inside = 0, squares[2] = {0, 0}, wrongOutside = 0, wrongCoverage = 0;
    for (uint32_t y = 0; y < kPage; ++y) {
        for (uint32_t x = 0; x < kPage; ++x) {
            const size_t at = size_t(y) * kPage + x;
            if (x >= 18 && y >= 18 && x + y + 3 <= 128) {
                ++inside;
                for (uint32_t c = 0; c < 2; ++c)
                    squares[c] += channelDistance(shown[0][at] | 0xFF000000u, colours[c]) <= 6 ? 1 : 0;
                wrongCoverage += channelDistance(shown[2][at] & 0xFFFFFFu, word(255, 255, 0, 0)) <= 1 ? 0 : 1;
                wrongCoverage += channelDistance(shown[1][at] | 0xFF000000u, word(128, 128, 255)) <= 1 ? 0 : 1;
            } else if (x < 14 || y < 14 || x + y >= 132) {
                for (uint32_t j = 0; j < 3; ++j)
                    wrongOutside += channelDistance(shown[j][at], cleared) <= 1 ? 0 : 1;
            }
        }
    }
    // The squares' edges blend under the material's filter.
    EXPECT_GE(squares[0] + squares[1], inside * 8 / 10);
    EXPECT_GE(squares[0], inside / 4);
    EXPECT_GE(squares[1], inside / 4);
    EXPECT_EQ(wrongCoverage, 0u);
    EXPECT_EQ(wrongOutside, 0u);
    EXPECT_TRUE(gfxtest::writePng(gfxtest::outputPath("vt_decal_pass.png"), 3 * kPage, kPage, sideBySide(shown, kPage)));
}

// A composed page through the game's block renderer: the decal lists of decal_lists.py --page hold
// one terrain decal batch, a triangle of "decalA", whose material has a shader of its own definition
// and two textures; blitPage draws the stored base and the decal into the blend layers, combines and
// compresses them into the slot. The slot shows the decal where its triangle lies and the base
// elsewhere.
TEST_F(VTDeviceGL, AComposedPageShowsItsDecalOverTheStoredBase)
{
    VTPageCache& cache = makeCache(2);
    const std::string script = std::string(ZV_SOURCE_DIR) + "/tests/kz/graphics/virtualtexture/decal_lists.py";
    const std::string command = "python3 '" + script + "' --page '" + m_folder.path() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    {
        std::ofstream definition(m_folder / "shaders/decalGround.sd");
        definition << "<shader filename=\"shaders\\decalGround\" renderer=\"None\" decalMaterial=\"1\">\n"
                      "<textures><inputs><input name=\"layer0\" type=\"0\"/><input name=\"layer1\" type=\"0\"/>"
                      "</inputs></textures>\n"
                      "<datadescriptors><descriptor name=\"color\" size=\"4\" init=\"1,1,1,1\"/></datadescriptors>\n"
                      "</shader>\n";
    }
    kz::graphics::Shader* shader = m_manager->getShader(kz::String("shaders/decalGround.sd"));
    ASSERT_NE(shader, nullptr);
    kz::graphics::Material* decal = m_manager->getMaterial(kz::String("decalA"));
    decal->setShader(shader);
    shader->release();
    ASSERT_NE(decal->getParameters(), nullptr);
    const uint32_t colours[2] = {word(230, 140, 40), word(40, 110, 30)};
    const uint32_t flatNormal = word(128, 128, 255);
    decal->setTexture(0, picture(64, checker(colours[0], colours[1])));
    decal->setTexture(1, picture(64, std::vector<uint32_t>(64 * 64, flatNormal)));

    // The stored base: a gradient in each layer.
    Texture* staging[2] = {};
    std::vector<uint32_t> base[2];
    for (uint32_t layer = 0; layer < 2; ++layer) {
        std::vector<uint32_t> words(size_t(kPage) * kPage);
        for (uint32_t i = 0; i < words.size(); ++i) {
            const uint32_t u = i % kPage, v = i / kPage;
            words[i] = layer == 0 ? word(u * 2, v * 2, 255 - (u + v) / 2) : word(128 + u / 2, 100, v, 200);
        }
        const std::vector<uint8_t> stored = encodePicture(14, words);
        base[layer] = decodePicture(14, stored);
        staging[layer] = stagingLayer(stored);
    }

    kz::graphics::engine::TerrainModificationRegistry registry;
    kz::registerService(&registry, kz::ServiceTerrainModificationRegistry);
    const uint32_t slot = 91;
    {
        kz::graphics::engine::VTBlockRendererGame blocks;
        blocks.load(0);
        blocks.waitReady();
        ASSERT_EQ(blocks.getBlockCount(), 8);
        ASSERT_EQ(blocks.getBlock(0, 0).batches.size(), 1u);
        EXPECT_EQ(blocks.getBlock(0, 0).batches[0].material.get(), decal);
        cache.setBlockRenderer(&blocks);
        // Scale 2 around block (0, 0)'s centre (texel 16384): the page's origin, two page texels
        // before the mapping, lies 136 texels before the centre, and a page texel is 2.0625 texels.
        cache.blitPage({16384 - 132, 16384 - 132, 2.0f}, VTPageFiles::kFlagStored | VTPageFiles::kFlagCompose, staging,
            nullptr, slot);
        cache.setBlockRenderer(nullptr);
    }
    kz::unregisterService(kz::ServiceTerrainModificationRegistry);
    uint32_t x = 0, y = 0;
    cache.getSlotTexel(slot, x, y);
    std::vector<std::vector<uint32_t>> layers(2);
    for (uint32_t layer = 0; layer < 2; ++layer)
        layers[layer] = decodePicture(14, slotBlocks(readBack(cache.getPhysicalTexture(layer), 0), x, y));
    EXPECT_TRUE(gfxtest::writePng(gfxtest::outputPath("vt_decal_page.png"), 2 * kPage, kPage, sideBySide(layers, kPage)));

    // The triangle spans (-100, -100), (100, -100), (-100, 100) from the block centre, its texture
    // coordinates 0 to 1 along the two legs: four squares of the checker each way. A texel is inside
    // or outside when it lies a page texel clear of the triangle's edges; a 4 x 4 block holding
    // both, or a texel on an edge, is the compression's to round and is left out, as are texels
    // within a texel of the material of a square's edge (the material's filter blends them).
    const float extent = 2.0f * 1.03125f;
    const auto blockPosition = [&](uint32_t p) { return (float(p) + 0.5f) * extent - 136.0f; };
    const auto sideOf = [&](uint32_t px, uint32_t py) {
        const float bx = blockPosition(px), by = blockPosition(py);
        const float clear = extent;
        if (bx >= -100.0f + clear && by >= -100.0f + clear && (bx + by) / std::sqrt(2.0f) <= -clear)
            return 0;
        if (bx <= -100.0f - clear || by <= -100.0f - clear || (bx + by) / std::sqrt(2.0f) >= clear)
            return 1;
        return 2;
    };
    uint32_t inside = 0, outside = 0, wrongInside[2] = {0, 0}, wrongOutside[2] = {0, 0};
    for (uint32_t py = 0; py < kPage; ++py) {
        for (uint32_t px = 0; px < kPage; ++px) {
            const int side = sideOf(px, py);
            bool mixed = false;
            for (uint32_t i = 0; i < 16; ++i)
                mixed = mixed || sideOf(px / 4 * 4 + i % 4, py / 4 * 4 + i / 4) != side;
            if (mixed || side == 2)
                continue;
            const size_t at = size_t(py) * kPage + px;
            if (side == 0) {
                const float tu = (blockPosition(px) + 100.0f) / 200.0f * 64.0f;
                const float tv = (blockPosition(py) + 100.0f) / 200.0f * 64.0f;
                const float su = std::fmod(tu, 16.0f), sv = std::fmod(tv, 16.0f);
                if (su < 1.0f || su > 15.0f || sv < 1.0f || sv > 15.0f)
                    continue;
                ++inside;
                const uint32_t square = (uint32_t(tu) / 16 + uint32_t(tv) / 16) % 2;
                // A block across a square's edge rounds the blend of the two colours its own way.
                wrongInside[0] += channelDistance(layers[0][at], colours[square]) <= 20 ? 0 : 1;
                wrongInside[1] += channelDistance(layers[1][at], flatNormal) <= 12 ? 0 : 1;
            } else {
                ++outside;
                for (uint32_t layer = 0; layer < 2; ++layer)
                    wrongOutside[layer] += channelDistance(layers[layer][at], base[layer][at]) <= 12 ? 0 : 1;
            }
        }
    }
    std::printf("decal page: %u texels inside the decal (%u, %u off), %u outside (%u, %u off)\n", inside,
        wrongInside[0], wrongInside[1], outside, wrongOutside[0], wrongOutside[1]);
    EXPECT_GT(inside, kPage * kPage / 6);
    EXPECT_GT(outside, kPage * kPage / 3);
    for (uint32_t layer = 0; layer < 2; ++layer) {
        EXPECT_LE(wrongInside[layer], inside / 100) << "layer " << layer;
        EXPECT_LE(wrongOutside[layer], outside / 100) << "layer " << layer;
    }

    decal->setTexture(0, nullptr);
    decal->setTexture(1, nullptr);
    decal->release();
}

} // namespace
