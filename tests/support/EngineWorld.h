#pragma once

#include "kz/file/kzFileManager.h"
#include "kz/graphics/dx11/kzWinDX11FaceBufferData.h"
#include "kz/graphics/dx11/kzWinDX11GraphicsBackEnd.h"
#include "kz/graphics/dx11/kzWinDX11VertexBuffer.h"
#include "kz/graphics/engine/kzObjectConstantManager.h"
#include "kz/graphics/engine/kzShaderRenderers.h"
#include "kz/graphics/engine/kzSrGeometryBase.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/graphics/kzDisplay.h"
#include "tests/kz/graphics/dx11/BackEndFixture.h"
#include "tests/kz/graphics/dx11/DeviceTextureKit.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace zvtest {

// What a test's engine world holds besides the display, the renderer and its state cache.
struct EngineWorldParts {
    // Service 14: the test's texture manager, if it has one.
    kz::graphics::TextureManager* textures = nullptr;
    // On the OpenGL device (headless), or on the record device.
    bool onDevice = true;
    // The frame's shader renderers registered with the material manager.
    bool shaderRenderers = true;
    // Service 46: the world's object-constant manager.
    bool constants = false;
    enum class Files {
        // The file manager is the test's business.
        Untouched,
        // The process's file manager as it is; one is made for the test when there is none.
        Kept,
        // A file manager of the test's own over the pack, the process's and service 22 meanwhile.
        Packed,
    };
    Files files = Files::Kept;
    // The pack mounted as "data" for Files::Packed.
    std::string pack;
    // When not empty, the file manager's working directory for the test (put back afterwards).
    std::string workingDirectory;
};

// A display whose back buffer is a device target the test made.
class TargetDisplay : public kz::graphics::Display {
public:
    TargetDisplay(int32_t width, int32_t height)
        : Display(uint32_t(width), uint32_t(height)), m_width(width), m_height(height)
    {
    }
    void present(bool) override {}
    kz::graphics::Texture* getBackBuffer() override { return m_target; }
    void resize(uint32_t, uint32_t) override {}
    const int32_t m_width, m_height;
    kz::graphics::Texture* m_target = nullptr;
};

// The engine's standard services for a test on a device: the headless display and the renderer
// with its render-state cache (BackEndServices), the test's texture manager, a material manager
// with the shader renderers, and what the parts ask for. A fixture with a gtest fixture of its own
// (and so its own registry) calls startBackEnd() and startWorld() in its SetUp, and in its TearDown,
// after it released what it made on the device, stopWorld() and stopBackEnd().
class EngineWorldServices : public virtual BackEndServices {
protected:
    void startWorld(const EngineWorldParts& parts)
    {
        m_parts = parts;
        ASSERT_NO_FATAL_FAILURE(makeRendererWithStateCache(!parts.onDevice));
        if (parts.textures != nullptr)
            kz::registerService<kz::graphics::TextureManager>(parts.textures);
        if (parts.constants)
            kz::registerService<kz::graphics::engine::ObjectConstantManager>(&m_constants);
        m_savedFiles = kz::file::g_fileManager;
        m_filesChanged = parts.files != EngineWorldParts::Files::Untouched;
        if (parts.files == EngineWorldParts::Files::Kept)
            m_files = m_savedFiles != nullptr ? nullptr : kz::file::createFileManager();
        if (parts.files == EngineWorldParts::Files::Packed) {
            m_files = kz::file::createFileManager();
            kz::file::g_fileManager = m_files;
            ASSERT_TRUE(m_files->mountFilePack(kz::String(parts.pack.c_str()), kz::String("data"), 0)) << parts.pack;
            m_files->addFlag(kz::file::FileManager::SearchAllDrives);
            kz::registerService<kz::file::FileManager>(m_files);
        }
        if (!parts.workingDirectory.empty()) {
            m_savedDirectory = kz::file::g_fileManager->getWorkingDirectory();
            kz::file::g_fileManager->setWorkingDirectory(kz::String(parts.workingDirectory.c_str()));
        }
        m_manager = std::make_unique<kz::graphics::MaterialManager>(0, &m_backEnd);
        if (parts.shaderRenderers)
            kz::graphics::registerShaderRenderers(*m_manager);
        kz::registerService<kz::graphics::MaterialManager>(m_manager.get());
    }

    // The world on the OpenGL device over the pack (the game's own shaders), with the object
    // constants, shown on a new device target of the screen's size that becomes the screen's back
    // buffer (the screen is service 12 then); the caller releases the target.
    kz::graphics::Texture* startPackedWorldOnTarget(kz::graphics::TextureManager* textures, const char* pack,
                                                    TargetDisplay& screen)
    {
        EngineWorldParts parts;
        parts.textures = textures;
        parts.constants = true;
        parts.files = EngineWorldParts::Files::Packed;
        parts.pack = pack;
        startWorld(parts);
        if (testing::Test::HasFatalFailure())
            return nullptr;
        screen.m_target = deviceTexture(kz::graphics::TextureStorageTarget, screen.m_width, screen.m_height, 2);
        kz::registerService<kz::graphics::Display>(&screen);
        return screen.m_target;
    }

    // The back end and the world on the OpenGL device for a fixture with a gtest fixture of its own,
    // whose files stay its business; and their end.
    void startOnDevice(bool shaderRenderers)
    {
        startBackEnd();
        EngineWorldParts parts;
        parts.shaderRenderers = shaderRenderers;
        parts.files = EngineWorldParts::Files::Untouched;
        startWorld(parts);
    }
    void stopOnDevice()
    {
        stopWorld();
        stopBackEnd();
    }

    // The world down in the reverse order (the display and the renderer stay for stopBackEnd()).
    void stopWorld()
    {
        kz::unregisterService<kz::graphics::MaterialManager>();
        m_manager.reset();
        {
            LogCapture quiet;
            kz::graphics::WinDX11VertexBuffer::clearCache();
            kz::graphics::WinDX11FaceBufferData::clearCache();
        }
        // The geometry passes' shared buffers belong to this case's device.
        kz::graphics::SrGeometryBase::releaseSharedBuffers();
        if (!m_parts.workingDirectory.empty() && kz::file::g_fileManager != nullptr)
            kz::file::g_fileManager->setWorkingDirectory(m_savedDirectory);
        if (m_parts.files == EngineWorldParts::Files::Packed)
            kz::unregisterService<kz::file::FileManager>();
        delete m_files;
        m_files = nullptr;
        if (m_filesChanged)
            kz::file::g_fileManager = m_savedFiles;
        if (m_parts.constants) {
            // The objects' constant buffers go while their device is still there, as the program
            // gives them back at its end.
            m_constants.releaseAllBuffers();
            kz::unregisterService<kz::graphics::engine::ObjectConstantManager>();
        }
        if (m_parts.textures != nullptr)
            kz::unregisterService<kz::graphics::TextureManager>();
        kz::unregisterService<kz::graphics::RenderStateCache>();
        m_cache.reset();
    }

    kz::graphics::engine::ObjectConstantManager m_constants;
    kz::graphics::WinDX11GraphicsBackEnd m_backEnd;
    std::unique_ptr<kz::graphics::MaterialManager> m_manager;
    // The file manager made for the test, if any.
    kz::file::FileManager* m_files = nullptr;

private:
    EngineWorldParts m_parts;
    kz::file::FileManager* m_savedFiles = nullptr;
    bool m_filesChanged = false;
    kz::String m_savedDirectory;
};

// The registry and the world above as a test's fixture. A fixture's SetUp calls
// BackEndFixture::SetUp() (and may change the display), then startWorld(); its TearDown releases
// what the test made and then calls EngineWorld::TearDown(), which takes the world down in the
// reverse order.
class EngineWorld : public BackEndFixture, public EngineWorldServices {
protected:
    void TearDown() override
    {
        stopWorld();
        BackEndFixture::TearDown();
    }
};

} // namespace zvtest
