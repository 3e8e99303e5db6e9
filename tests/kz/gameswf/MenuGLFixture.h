#pragma once

#include "tests/platform/gfx/GfxTestSupport.h"
#include "tests/support/EngineWorld.h"
#include "tests/support/GoldenPicture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScratchFolder.h"

#include "kz/file/kzFileManager.h"
#include "kz/gameswf/kzRenderHandlerKz.h"
#include "kz/graphics/dx11/kzWinDX11FaceBufferData.h"
#include "kz/graphics/dx11/kzWinDX11GraphicsBackEnd.h"
#include "kz/graphics/dx11/kzWinDX11RenderStateCache.h"
#include "kz/graphics/dx11/kzWinDX11VertexBuffer.h"
#include "kz/graphics/engine/kzShaderRenderers.h"
#include "kz/graphics/kzMaterialManager.h"
#include "tools/menuview/MenuDeviceTextures.h"
#include "tools/menuview/MenuShaderFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace zvtest {

// The menu render handler on the OpenGL device (headless), drawing into a back buffer of the
// given size, with the two menu definitions and their programs composed into a scratch data
// folder that is the working directory while the test runs.
class MenuGLFixture : public EngineWorld {
protected:
    MenuGLFixture(int width, int height, const char* folder) : m_width(width), m_height(height), m_folder(folder) {}

    void SetUp() override
    {
        BackEndFixture::SetUp();
        kz::unregisterService(kz::ServiceDisplay);
        m_display = std::make_unique<kz::graphics::WinDX11Display>(m_width, m_height, 0, "");
        kz::registerService(static_cast<kz::graphics::Display*>(m_display.get()), kz::ServiceDisplay);
        EngineWorldParts parts;
        parts.textures = &worldTextures();
        ASSERT_NO_FATAL_FAILURE(startWorld(parts));
        std::string error;
        ASSERT_TRUE(menuview::writeMenuShaders(ZV_SOURCE_DIR, m_folder.path(), error)) << error;
        m_savedFolder = std::filesystem::current_path();
        std::filesystem::current_path(m_folder.path());
        m_handler = std::make_unique<kz::render_handler_kz>(m_renderer.get());
        ASSERT_NE(m_handler->shapeShader(), nullptr);
        ASSERT_NE(m_handler->shapeShader()->getRenderer(), nullptr);
    }
    void TearDown() override
    {
        m_handler.reset();
        std::filesystem::current_path(m_savedFolder);
        EngineWorld::TearDown();
    }
    // The world's texture manager (service 14): the menu textures, or a fixture's own.
    virtual kz::graphics::TextureManager& worldTextures() { return m_textures; }

    // The back buffer as RGB rows, written as a PNG beside the other test pictures.
    std::vector<uint8_t> shown(const std::string& png)
    {
        gfx::Ref<gfx::Texture> buffer;
        m_renderer->getSwapChain()->buffer(0, buffer);
        const std::vector<uint8_t> rgba = gfxtest::readBack(*m_renderer->getDevice(), buffer.get(), 0);
        std::vector<uint8_t> rgb;
        for (size_t i = 0; i + 3 < rgba.size(); i += 4)
            rgb.insert(rgb.end(), rgba.begin() + long(i), rgba.begin() + long(i) + 3);
        EXPECT_EQ(rgb.size(), size_t(m_width * m_height * 3));
        EXPECT_TRUE(gfxtest::writePng(gfxtest::outputPath(png), m_width, m_height, rgb));
        return rgb;
    }
    // Compares the picture written with its golden PNG under the menu pictures' tolerance; a
    // missing golden is written from it (and the run fails, for the picture to be looked at).
    static void matchesGolden(const std::string& png)
    {
        const std::string golden = std::string(ZV_SOURCE_DIR) + "/tests/kz/gameswf/golden/" + png;
        zvtest::expectPictureMatchesGolden(golden, gfxtest::outputPath(png), png);
    }
    const uint8_t* at(const std::vector<uint8_t>& rgb, int x, int y) const { return &rgb[size_t(y * m_width + x) * 3]; }

    const int m_width, m_height;
    menuview::MenuDeviceTextures m_textures;
    ScratchFolder m_folder;
    std::filesystem::path m_savedFolder;
    std::unique_ptr<kz::render_handler_kz> m_handler;
};

} // namespace zvtest
