#pragma once

// The page files of vtex_files.py, written once per test program, a file manager whose working
// directory holds them, and the software texture services the loader's staging textures are made
// through.

#include "kz/base/kzFactoryRegistry.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/kzTextureManagerImpl.h"
#include "kz/graphics/sw/kzTextureDataFactorySW.h"
#include "kz/graphics/virtualtexture/kzVTPageId.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vttest {

using kz::graphics::engine::VTPageId;

constexpr uint32_t kLayerBytes = 16384;
// The sources of vtex_files.py.
constexpr uint8_t kTerrainWorld0 = 0;
constexpr uint8_t kObjects = 1;
constexpr uint8_t kTerrainWorld1 = 2;

inline uint32_t key(uint16_t x, uint16_t y, uint16_t level)
{
    return VTPageId{x, y, level}.key();
}

// The request-pass texel that names the page.
inline uint32_t texelOf(VTPageId page)
{
    return uint32_t(page.x & 0xFF) | uint32_t(page.y & 0xFF) << 8 | uint32_t(page.x >> 8) << 16 |
        uint32_t(page.y >> 8) << 20 | uint32_t(page.level) << 24;
}

// The layer bytes vtex_files.py stores for a page.
inline std::vector<uint8_t> layerBytes(uint32_t pageKey, uint8_t layer, uint8_t source)
{
    std::vector<uint8_t> bytes(kLayerBytes);
    for (uint32_t i = 0; i < kLayerBytes; ++i)
        bytes[i] = uint8_t((uint64_t(pageKey) * 7 + layer * 131u + source * 31u + i * 13u + (i >> 8)) & 0xFF);
    for (uint32_t i = 0; i < 4; ++i)
        bytes[i] = uint8_t(pageKey >> (8 * i));
    bytes[4] = layer;
    bytes[5] = source;
    return bytes;
}

inline std::vector<uint8_t> pageBytes(uint32_t pageKey, uint8_t source)
{
    std::vector<uint8_t> page = layerBytes(pageKey, 0, source);
    const std::vector<uint8_t> second = layerBytes(pageKey, 1, source);
    page.insert(page.end(), second.begin(), second.end());
    return page;
}

// A scratch folder filled once per test program by one of this folder's scripts.
inline const zvtest::ScratchFolder& scriptFiles(const std::string& script)
{
    static std::map<std::string, std::unique_ptr<zvtest::ScratchFolder>> s_folders;
    std::unique_ptr<zvtest::ScratchFolder>& folder = s_folders[script];
    if (folder == nullptr) {
        folder = std::make_unique<zvtest::ScratchFolder>(script.substr(0, script.find('.')));
        const std::string path
            = (std::filesystem::path(ZV_SOURCE_DIR) / "tests/kz/graphics/virtualtexture" / script).string();
        const std::string command = "python3 '" + path + "' '" + folder->path() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
    }
    return *folder;
}

inline const zvtest::ScratchFolder& pageFiles()
{
    return scriptFiles("vtex_files.py");
}

// A file manager of the test's own whose working directory is the folder given (the script's
// files by default); the process's manager is restored afterwards.
class PageFileManager {
public:
    explicit PageFileManager(const std::string& folder = pageFiles().path())
    {
        m_saved = kz::file::g_fileManager;
        m_own.reset(kz::file::createFileManager());
        m_own->setWorkingDirectory(folder.c_str());
    }
    ~PageFileManager()
    {
        m_own.reset();
        kz::file::g_fileManager = m_saved;
    }
    PageFileManager(const PageFileManager&) = delete;
    PageFileManager& operator=(const PageFileManager&) = delete;

    kz::file::FileManager& get() { return *m_own; }

private:
    kz::file::FileManager* m_saved = nullptr;
    std::unique_ptr<kz::file::FileManager> m_own;
};

// The texture manager (service 14) over the software texture-data factory of index 1.
class SoftwareTextureServices {
public:
    SoftwareTextureServices()
    {
        m_factories.registerTextureDataFactoryFactory(new kz::graphics::TextureDataFactorySW::Maker(), 1);
        kz::registerService(&m_factories, kz::ServiceFactoryRegistry);
        m_textures = std::make_unique<kz::graphics::TextureManagerImpl>(1);
        kz::registerService(m_textures.get(), kz::ServiceTextureManager);
    }
    ~SoftwareTextureServices()
    {
        kz::unregisterService(kz::ServiceTextureManager);
        m_textures.reset();
        kz::unregisterService(kz::ServiceFactoryRegistry);
        m_factories.destroyAll();
    }
    SoftwareTextureServices(const SoftwareTextureServices&) = delete;
    SoftwareTextureServices& operator=(const SoftwareTextureServices&) = delete;

private:
    kz::ServiceRegistry m_registry;
    kz::graphics::FactoryRegistry m_factories;
    std::unique_ptr<kz::graphics::TextureManagerImpl> m_textures;
};

} // namespace vttest

#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureData.h"
#include "kz/graphics/virtualtexture/kzVTLoader.h"

namespace vttest {

// The bytes of layer 0 or 1 of a staging pair, block rows one after the other.
inline std::vector<uint8_t> stagingLayer(const kz::graphics::engine::VTLoader& loader, uint32_t pair, uint32_t layer)
{
    kz::graphics::Texture* texture = loader.getStagingTexture(pair, layer);
    if (texture == nullptr || texture->getData() == nullptr)
        return {};
    uint32_t pitch = 0;
    const uint8_t* pixels = texture->getData()->lockLevel(0, &pitch, kz::graphics::TextureData::kLockRead);
    std::vector<uint8_t> bytes(pixels, pixels + kLayerBytes);
    texture->getData()->unlockLevel(0);
    return bytes;
}

inline std::vector<uint8_t> stagingPage(const kz::graphics::engine::VTLoader& loader, uint32_t pair)
{
    std::vector<uint8_t> page = stagingLayer(loader, pair, 0);
    const std::vector<uint8_t> second = stagingLayer(loader, pair, 1);
    page.insert(page.end(), second.begin(), second.end());
    return page;
}

} // namespace vttest
