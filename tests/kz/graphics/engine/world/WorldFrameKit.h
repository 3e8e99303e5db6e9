#pragma once

// What the world-in-the-frame tests on the OpenGL device share: a one-slot virtual texture the
// frame finds through the finder, textures filled with one texel value, the G-buffers and depth
// copy of a frame as read back (the normal encoding of glsl/gbuffer.glsl undone), and a grass
// world: a foliage map of one grass type over a patch of cells, its blade model and the library
// that names the type, with a white foliage atlas.

#include "kz/base/kzByteWriter.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/kzObjectManager.h"
#include "kz/graphics/engine/kzWorldFrameJoins.h"
#include "kz/graphics/engine/terrain/kzFoliageMap.h"
#include "kz/graphics/engine/world/kzFoliageModels.h"
#include "kz/graphics/kzHalfFloat.h"
#include "kz/graphics/kzTextureAtlas.h"
#include "kz/graphics/sw/kzTextureDataSWRaw.h"
#include "kz/file/kzFileStream.h"
#include "kz/graphics/kzRenderer.h"
#include "kz/graphics/kzTexImageLoader.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureData.h"
#include "kz/graphics/kzTextureLevel.h"
#include "kz/base/kzVector3.h"
#include "tests/kz/graphics/dx11/DeviceTextureKit.h"
#include "tests/support/GraphicsDoubles.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ObjectLibraryFixture.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zvtest {

// Every level of the texture (side texels square at level 0) filled with one texel value.
inline void fillTexture(kz::graphics::Texture* texture, int32_t side, int32_t levels, const uint8_t (&texel)[4])
{
    for (int32_t level = 0; level < levels; ++level) {
        const int32_t n = std::max(side >> level, 1);
        uint32_t pitch = 0;
        uint8_t* rows = texture->getData()->lockLevel(level, &pitch, 0);
        ASSERT_NE(rows, nullptr);
        for (int32_t y = 0; y < n; ++y)
            for (int32_t x = 0; x < n; ++x)
                std::memcpy(rows + size_t(y) * pitch + size_t(x) * 4, texel, 4);
        texture->getData()->unlockLevel(level);
    }
}

// A one-slot virtual texture: indirection entries that all name slot (0, 0), and two physical
// layers of one texel value each (the albedo, and layer 1's specular and glossiness). While it is
// installed the frame finds it through the finder.
class OneSlotVirtualTexture : public kz::graphics::FrameVirtualTexture {
public:
    ~OneSlotVirtualTexture() override { release(); }

    // Uninstalled and its textures released (before the device goes).
    void release()
    {
        uninstall();
        for (kz::graphics::Texture** texture : {&m_indirection, &m_layers[0], &m_layers[1]}) {
            if (*texture != nullptr)
                (*texture)->release();
            *texture = nullptr;
        }
    }

    void make(const uint8_t (&albedo)[3], const uint8_t (&specularGloss)[2])
    {
        m_indirection = deviceTexture(kz::graphics::TextureStorageCpu, 2048, 2048, 2, 0x80, 12);
        ASSERT_NO_FATAL_FAILURE(fillTexture(m_indirection, 2048, 12, {0, 0, 0, 0}));
        m_layers[0] = deviceTexture(kz::graphics::TextureStorageCpu, 128, 128, 2);
        ASSERT_NO_FATAL_FAILURE(fillTexture(m_layers[0], 128, 1, {albedo[0], albedo[1], albedo[2], 255}));
        m_layers[1] = deviceTexture(kz::graphics::TextureStorageCpu, 128, 128, 2);
        ASSERT_NO_FATAL_FAILURE(fillTexture(m_layers[1], 128, 1, {specularGloss[0], specularGloss[1], 0, 255}));
    }
    void install()
    {
        s_installed = this;
        kz::graphics::setFrameVirtualTextureFinder(find);
    }
    void uninstall()
    {
        if (s_installed != this)
            return;
        kz::graphics::setFrameVirtualTextureFinder(nullptr);
        s_installed = nullptr;
    }

    kz::graphics::Texture* getFrameIndirectionTexture() const override { return m_indirection; }
    kz::graphics::Texture* getFramePhysicalTexture(uint32_t layer) const override
    {
        return layer < 2 ? m_layers[layer] : nullptr;
    }
    void getFrameDetailFocus(float& x, float& y) const override
    {
        x = 0.5f;
        y = 0.5f;
    }

private:
    static kz::graphics::FrameVirtualTexture* find() { return s_installed; }
    static inline OneSlotVirtualTexture* s_installed = nullptr;

    kz::graphics::Texture* m_indirection = nullptr;
    kz::graphics::Texture* m_layers[2] = {};
};

// The G-buffer normal encoding of glsl/gbuffer.glsl, undone.
inline kz::Vector3<float> unfoldGBufferNormal(float x, float y)
{
    const float fx = x * 2.0f - 1.0f, fy = y * 2.0f - 1.0f;
    kz::Vector3<float> n(fx, fy, 1.0f - std::fabs(fx) - std::fabs(fy));
    const float t = std::max(-n.z, 0.0f);
    n.x += n.x >= 0.0f ? -t : t;
    n.y += n.y >= 0.0f ? -t : t;
    const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    return n * (1.0f / length);
}

// The texels of a device target as read back (four bytes each), or nothing.
inline std::vector<uint8_t> readBackTexels(kz::graphics::Renderer& renderer, kz::graphics::Texture* target)
{
    if (target == nullptr)
        return {};
    kz::graphics::Texture* copy = renderer.readBackTexture(target);
    EXPECT_NE(copy, nullptr);
    std::vector<uint8_t> texels;
    if (copy != nullptr && copy->getData() != nullptr && copy->getData()->getLevel0() != nullptr) {
        const uint8_t* data = copy->getData()->getLevel0()->m_pixels;
        texels.assign(data, data + size_t(copy->getWidth()) * size_t(copy->getHeight()) * 4);
    }
    if (copy != nullptr)
        copy->release();
    return texels;
}

// A frame's first two G-buffers and its depth copy as read back, width texels a row.
struct FrameGBuffers {
    int32_t width = 0;
    std::vector<uint8_t> albedo, normals, depth;

    bool complete(int32_t height) const
    {
        const size_t size = size_t(width) * size_t(height) * 4;
        return albedo.size() == size && normals.size() == size && depth.size() == size;
    }
    uint32_t word(const std::vector<uint8_t>& texels, int32_t x, int32_t y) const
    {
        uint32_t value = 0;
        std::memcpy(&value, &texels[(size_t(y) * size_t(width) + size_t(x)) * 4], 4);
        return value;
    }
    int colour(int32_t x, int32_t y, int c) const
    {
        return int(albedo[(size_t(y) * size_t(width) + size_t(x)) * 4 + size_t(c)]);
    }
    kz::Vector3<float> normal(int32_t x, int32_t y) const
    {
        const uint32_t packed = word(normals, x, y);
        return unfoldGBufferNormal(float(packed & 0x3FF) / 1023.0f, float((packed >> 10) & 0x3FF) / 1023.0f);
    }
    float depthAt(int32_t x, int32_t y) const { return float(word(depth, x, y) & 0xFFFFFF) / float(0xFFFFFF); }
    // Differs from the other frame at the pixel: the depth or a channel of the albedo.
    bool differs(const FrameGBuffers& other, int32_t x, int32_t y) const
    {
        if (std::fabs(depthAt(x, y) - other.depthAt(x, y)) > 1e-6f)
            return true;
        for (int c = 0; c < 3; ++c)
            if (std::abs(colour(x, y, c) - other.colour(x, y, c)) > 2)
                return true;
        return false;
    }
};

// Textures made on the device at once (the whole mip chain where the flags ask for one); while the
// foliage atlas is rebuilt its output comes white.
class WorldFrameTargets : public IdleTextureManager {
public:
    kz::graphics::Texture* createTexture(int32_t width, int32_t height, uint32_t format, int32_t storage,
                                         uint32_t flags) override
    {
        kz::graphics::Texture* made = deviceTexture(storage, width, height, format, flags, chainLevels(width, flags));
        if (m_whiteAtlas && storage == kz::graphics::TextureStorageCpu && format == 2) {
            uint32_t pitch = 0;
            uint8_t* rows = made->getData()->lockLevel(0, &pitch, 0);
            if (rows != nullptr) {
                for (int32_t y = 0; y < height; ++y)
                    std::memset(rows + size_t(y) * pitch, 0xFF, size_t(width) * 4);
                made->getData()->unlockLevel(0);
            }
        }
        return made;
    }
    // A texture file of the data (a library material's built input) read onto the device at once,
    // as the game's texture manager loads it by name; null for a missing file, one that is not a
    // texture file, or pixels not of format 2 (what the material inputs are built in).
    kz::graphics::Texture* getTexture(const char* name, uint32_t, bool) override
    {
        kz::FileInputStream stream(name, 0);
        if (!stream.isValid())
            return nullptr;
        kz::graphics::Texture* file = kz::graphics::TexImageLoader::read(nullptr, stream, true);
        if (file == nullptr)
            return nullptr;
        kz::graphics::Texture* made = nullptr;
        if (file->getFormat() == 2 && file->getData() != nullptr) {
            const int32_t levels = std::max(file->getLevelCount(), 1);
            made = deviceTexture(kz::graphics::TextureStorageCpu, file->getWidth(), file->getHeight(), 2, 0, levels);
            for (int32_t level = 0; level < levels; ++level) {
                uint32_t from = 0, to = 0;
                const uint8_t* source = file->getData()->lockLevel(level, &from, kz::graphics::TextureData::kLockRead);
                uint8_t* target = made->getData()->lockLevel(level, &to, 0);
                const int32_t rows = std::max(file->getHeight() >> level, 1);
                for (int32_t y = 0; source != nullptr && target != nullptr && y < rows; ++y)
                    std::memcpy(target + size_t(y) * to, source + size_t(y) * from, std::min(from, to));
                if (target != nullptr)
                    made->getData()->unlockLevel(level);
                if (source != nullptr)
                    file->getData()->unlockLevel(level);
            }
        }
        file->release();
        return made;
    }
    bool m_whiteAtlas = false;
};

// The grass of a world-frame test: one grass type (library id kGrassId) on every second slot of the
// patch's two cells (the first given, and the one after it along x), each instance standing at the height the test gives, its blade model beside the
// foliage map; the files under the drive "wf:" (a terrain with the data path "wf:/" reads them),
// and the library that names the type with its white foliage atlas (services 16 and 17) while open.
class GrassWorld {
public:
    static constexpr uint32_t kGrassId = 100;

    explicit GrassWorld(int32_t cellX = 63, int32_t cellZ = 64) : m_cells{{cellX, cellZ}, {cellX + 1, cellZ}} {}
    ~GrassWorld() { close(); }

    const int32_t (&cells() const)[2][2] { return m_cells; }

    // The world x or z of a slot of a cell (its middle).
    static float slotAt(int32_t cell, int32_t slot) { return 32.0f * float(cell - 64) + float(slot) + 0.5f; }

    // The foliage map, the cells' heights and the blade model, mounted as "wf:".
    void writeFiles(const std::function<float(float, float)>& heightAt)
    {
        kz::graphics::engine::FoliageMap map;
        map.initEditable(4096.0f);
        for (const auto& cell : m_cells)
            for (uint8_t sz = 0; sz < 32; sz += 2)
                for (uint8_t sx = 0; sx < 32; sx += 2)
                    map.addInstance(cell[0], cell[1], 1, sx, sz, heightAt(slotAt(cell[0], sx), slotAt(cell[1], sz)));
        {
            LogCapture quiet;
            ASSERT_TRUE(map.compress());
        }
        kz::MemoryStream out(0, true, kz::BaseStream::FLAG_BINARY);
        ASSERT_TRUE(map.saveCompressed(out));
        m_folder.write("foliagemap/foliage.raw",
                       std::string(reinterpret_cast<const char*>(out.getData()), size_t(out.getSize())));
        std::string heights(size_t(kz::graphics::engine::FoliageMap::kCells) * 4, '\0');
        kz::ByteWriter cellHeights(heights.data(), int(heights.size()));
        for (int32_t z = 0; z < 128; ++z)
            for (int32_t x = 0; x < 128; ++x)
                cellHeights.f32(heightAt(32.0f * float(x - 64) + 16.0f, 32.0f * float(z - 64) + 16.0f));
        m_folder.write("foliagemap/foliage_height.raw", heights);
        m_folder.write("blade.bin", bladeModel());
        m_folder.write("objects/box.mdl", std::string("OBJ\0", 4));
        ASSERT_TRUE(kz::file::g_fileManager->mountDirectory(m_folder.path().c_str(), "wf"));
        m_mounted = true;
    }

    // The library of the grass type and a paint that names it, its atlas (input texture 0) one
    // white image rebuilt through the targets; the grass entry's material lists the blade model.
    // More entries may follow the paint.
    void openLibrary(WorldFrameTargets& targets, const std::string& moreEntries = {})
    {
        kz::registerService<kz::graphics::engine::ObjectManager>(&m_objectManager);
        kz::graphics::engine::ObjectManager::installHooks(&m_objectManager);
        m_library = std::make_unique<kz::graphics::engine::ObjectCollection>();
        const std::string entries =
            "<collection><categories><category name=\"Grass\"><objects><object name=\"Grass0\" "
            "filename=\"wf:/objects/box.mdl\" ID=\"" +
            hexId(kGrassId) +
            "\" type=\"0\"><definition export=\"1\"><material kind=\"513\" texture=\"foliage_Grass0\"><model "
            "file=\"wf:/blade.bin\" vertexOffset=\"0\" vertexBytes=\"128\" indexOffset=\"128\" "
            "indexBytes=\"24\"/></material>"
            "<object scaleMin=\"0.8\" scaleMax=\"1\"/></definition></object><object name=\"Paint\" "
            "filename=\"wf:/objects/box.mdl\" ID=\"" +
            hexId(900) +
            "\" type=\"1\"><definition export=\"1\"><object foliage1=\"Grass0=5\"/></definition>"
            "</object>" +
            moreEntries + "</objects></category></categories></collection>";
        auto* data = new unsigned char[entries.size() + 1];
        std::copy(entries.begin(), entries.end(), data);
        kz::MemoryStream library(data, int(entries.size()), 0);
        m_library->readCollection(library, 0);
        auto* white = new kz::graphics::Texture(kz::graphics::TextureStorageCpu, "white", 64, 64, 2, nullptr, 0, 1);
        new kz::graphics::TextureDataSWRaw(*white);
        ASSERT_NO_FATAL_FAILURE(fillTexture(white, 64, 1, {255, 255, 255, 255}));
        auto* atlas = new kz::graphics::TextureAtlas(64, 64, 2, 1, 0, 0, 0, nullptr);
        targets.m_whiteAtlas = true;
        m_library->getAtlases()[0] = atlas;
        int32_t firstRegion = 0;
        atlas->addLoadedTexture(white, &firstRegion, 0);
        white->release();
        atlas->update(false, true);
        atlas->rebuild(true, false);
        targets.m_whiteAtlas = false;
        ASSERT_NE(atlas->getOutputTexture(), nullptr);
        kz::registerService<kz::graphics::engine::ObjectCollection>(m_library.get());
        kz::graphics::engine::setFoliageModelResolver(kz::graphics::engine::libraryGrassModels);
    }

    // The library's services and the drive gone, the model lists with them.
    void close()
    {
        if (m_library != nullptr) {
            kz::graphics::engine::setFoliageModelResolver(nullptr);
            kz::unregisterService<kz::graphics::engine::ObjectCollection>();
            m_library.reset();
            kz::graphics::engine::ObjectManager::removeHooks();
            kz::unregisterService<kz::graphics::engine::ObjectManager>();
        }
        if (m_mounted && kz::file::g_fileManager != nullptr)
            kz::file::g_fileManager->unmountDirectory("wf");
        m_mounted = false;
    }

    const ScratchFolder& folder() const { return m_folder; }

private:
    // "blade.bin": two crossed quads 0.4 wide and 1.5 high, half-float vertices (position x, y, z,
    // atlas u; v, unused, type index, height), then the indices of their four triangles.
    static std::string bladeModel()
    {
        std::string bytes(8 * 16 + 12 * 2, '\0');
        kz::ByteWriter out(bytes.data(), int(bytes.size()));
        for (int32_t quad = 0; quad < 2; ++quad)
            for (int32_t v = 0; v < 4; ++v) {
                const float side = (v & 1) != 0 ? 0.2f : -0.2f, height = (v & 2) != 0 ? 1.5f : 0.0f;
                const float values[8] = {quad == 0 ? side : 0.0f,
                                         height,
                                         quad == 0 ? 0.0f : side,
                                         float(v & 1),
                                         float(v >> 1),
                                         0.0f,
                                         0.0f,
                                         height};
                for (const float value : values)
                    out.u16(kz::graphics::floatToIeeeHalf(value));
            }
        for (const uint16_t index : {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7})
            out.u16(index);
        return bytes;
    }

    int32_t m_cells[2][2];
    ScratchFolder m_folder{"world-frame-foliage"};
    bool m_mounted = false;
    kz::graphics::engine::ObjectManager m_objectManager;
    std::unique_ptr<kz::graphics::engine::ObjectCollection> m_library;
};

// A frame with the world's grass against the same frame with the Foliage option off (height rows
// of frames): where the bare frame shows the ground it shows the albedo's green; the grass changes
// the ground's pixels; the rows below the patch's near edge (nearRow, where the patch's nearest
// ground projects, and twelve rows more) are the same in both; and each instance's foot, where it
// projects, is covered by its blade.
inline void
expectGrassAgainstBareFrame(const FrameGBuffers& grass, const FrameGBuffers& bare, int32_t height, uint8_t albedoGreen,
                            const GrassWorld& world, int32_t nearRow,
                            const std::function<bool(const kz::Vector3<float>&, int32_t&, int32_t&)>& pixelOf,
                            const std::function<float(float, float)>& heightAt)
{
    int32_t bareOff = 0, changed = 0, changedNear = 0;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < grass.width; ++x) {
            if (bare.depthAt(x, y) < 1.0f && std::abs(bare.colour(x, y, 1) - int(albedoGreen)) > 2)
                ++bareOff;
            if (grass.depthAt(x, y) < 1.0f && grass.differs(bare, x, y))
                ++changed;
        }
    EXPECT_EQ(bareOff, 0);
    EXPECT_GT(changed, 200);
    for (int32_t y = std::min(nearRow + 12, height - 1); y < height; ++y)
        for (int32_t x = 0; x < grass.width; ++x)
            changedNear += grass.differs(bare, x, y) ? 1 : 0;
    EXPECT_EQ(changedNear, 0);
    int32_t feet = 0, covered = 0;
    for (const auto& cell : world.cells())
        for (int32_t sz = 0; sz < 32; sz += 2)
            for (int32_t sx = 0; sx < 32; sx += 2) {
                const float wx = GrassWorld::slotAt(cell[0], sx), wz = GrassWorld::slotAt(cell[1], sz);
                int32_t x = 0, y = 0;
                if (!pixelOf(kz::Vector3<float>(wx, heightAt(wx, wz) + 0.3f, wz), x, y))
                    continue;
                ++feet;
                covered += grass.differs(bare, x, y) ? 1 : 0;
            }
    std::printf("[ world frame ] grass: %d pixels changed, %d of %d feet covered\n", changed, covered, feet);
    EXPECT_GT(feet, 100);
    EXPECT_GT(covered, feet * 3 / 4);
}

// The ground points of a grid about the scene's origin (x -20, 0, 20 by z -20, 0, 30, 80) that
// project into the frame (project gives the pixel of a point x, z from the origin): each holds the
// albedo, the expected view-space normal (to within the dot product given) and a depth below 1;
// more checks of the pixel may follow. The number of points checked.
inline int32_t expectGroundPoints(const FrameGBuffers& frame, const uint8_t (&albedo)[3],
                                  const kz::Vector3<float>& normal, float minimumDot,
                                  const std::function<bool(float, float, int32_t&, int32_t&)>& project,
                                  const std::function<void(int32_t, int32_t)>& more = {})
{
    int32_t checked = 0;
    for (const float px : {-20.0f, 0.0f, 20.0f}) {
        for (const float pz : {-20.0f, 0.0f, 30.0f, 80.0f}) {
            int32_t x = 0, y = 0;
            if (!project(px, pz, x, y))
                continue;
            ++checked;
            SCOPED_TRACE(testing::Message() << "ground (" << px << ", " << pz << ") at pixel " << x << ", " << y);
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(frame.colour(x, y, c), int(albedo[c]), 2) << "channel " << c;
            const kz::Vector3<float> n = frame.normal(x, y);
            EXPECT_GT(n.x * normal.x + n.y * normal.y + n.z * normal.z, minimumDot);
            EXPECT_LT(frame.depthAt(x, y), 1.0f);
            if (more)
                more(x, y);
        }
    }
    return checked;
}

} // namespace zvtest
