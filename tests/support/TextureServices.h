#pragma once

#include "kz/base/kzFactoryRegistry.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/kzImageLoaderManager.h"
#include "kz/graphics/kzPNGImageLoader.h"
#include "kz/graphics/kzTexImageLoader.h"
#include "kz/system/kzServiceRegistry.h"

#include "tests/support/GraphicsDoubles.h"
#include "tests/support/ScratchFolder.h"

#include <cstdint>
#include <string>

namespace zvtest {

// The services textures are made and loaded through: a file manager over plain disk paths, the
// image loaders (service 20) and the graphics factory table (service 19) holding the recording
// software back end as type 0 unless the test leaves the table empty. Image files go in a scratch
// folder.
class TextureServices {
public:
    explicit TextureServices(bool withBackEnd = true)
    {
        m_savedFiles = kz::file::g_fileManager;
        m_files = m_savedFiles != nullptr ? nullptr : kz::file::createFileManager();
        m_loaders.registerLoader(new kz::graphics::TexImageLoader());
        m_loaders.registerLoader(new kz::graphics::PNGImageLoader());
        kz::registerService(&m_loaders, kz::ServiceImageLoaderManager);
        if (withBackEnd)
            m_factories.registerTextureDataFactoryFactory(new RecordingTextureDataFactoryFactory(m_backEnd, m_loaders), 0);
        kz::registerService(&m_factories, kz::ServiceFactoryRegistry);
    }
    ~TextureServices()
    {
        m_factories.destroyAll();
        delete m_files;
        kz::file::g_fileManager = m_savedFiles;
    }
    TextureServices(const TextureServices&) = delete;
    TextureServices& operator=(const TextureServices&) = delete;

    // A one-level texture file of format 2 whose every byte is fill, with one region of its whole
    // size; returns its path.
    std::string writeTex(const std::string& name, uint16_t width, uint16_t height, uint8_t fill = 0x42) const
    {
        const char w0 = char(width & 0xFF), w1 = char(width >> 8), h0 = char(height & 0xFF), h1 = char(height >> 8);
        std::string bytes = {'T', '8', 'X', char(2), w0, w1, h0, h1, char(2), char(1), char(1), char(0)};
        // x, y, two atlas values, width, height, 4 spare bytes, id, flag.
        const char region[18] = {0, 0, 0, 0, 0, 0, 0, 0, w0, w1, h0, h1, 0, 0, 0, 0, 0, 0};
        bytes.append(region, sizeof(region));
        bytes.push_back(char(0));
        bytes.append(size_t(width) * height * 4, char(fill));
        return m_folder.write(name, bytes);
    }
    std::string path(const std::string& name) const { return m_folder / name; }

    // Before the services, so that it outlives them.
    kz::ServiceRegistry m_registry;
    TextureBackEndRecord m_backEnd;
    kz::graphics::ImageLoaderManager m_loaders;
    kz::graphics::FactoryRegistry m_factories;

private:
    kz::file::FileManager* m_savedFiles = nullptr;
    kz::file::FileManager* m_files = nullptr;
    ScratchFolder m_folder{"textures"};
};

} // namespace zvtest
