#pragma once

#include "kz/graphics/dx11/kzWinDX11Display.h"
#include "kz/graphics/dx11/kzWinDX11RenderStateCache.h"
#include "kz/graphics/dx11/kzWinDX11Renderer.h"
#include "kz/graphics/kzGraphicConfig.h"
#include "kz/input/kzWinAPIEventProvider.h"
#include "kz/system/kzServiceRegistry.h"
#include "platform/gfx/gfx.h"
#include "platform/display/displayInfo.h"
#include "platform/window/winMessages.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <vector>

namespace zvtest {

// A machine with three modes and 512 MiB of video memory, whatever this one has.
class FixedDisplayInfo : public platform::display::DisplayInfo {
public:
    platform::display::ModeList listModes(std::vector<platform::display::Mode>& modes) override
    {
        modes = {{640, 480, 60, 1}, {800, 600, 60, 1}, {1024, 768, 60, 1}};
        return platform::display::ModeList::Listed;
    }
    bool getDesktopSize(uint32_t& width, uint32_t& height) override
    {
        width = 1024;
        height = 768;
        return true;
    }
    bool readDedicatedVideoMemory(uint64_t& bytes) override
    {
        bytes = uint64_t(512) << 20;
        return true;
    }
};

// What the swap chain was asked, with present results given in advance.
struct SwapChainLog {
    std::deque<gfx::Result> presentResults;
    std::vector<bool> testOnly;
    std::vector<gfx::Mode> targets;
    std::vector<bool> fullscreenCalls;
};

// The record device's swap chain with the calls above watched.
class WatchedSwapChain : public gfx::SwapChain {
public:
    WatchedSwapChain(gfx::Ref<gfx::SwapChain> inner, SwapChainLog& log) : m_inner(std::move(inner)), m_log(log) {}

    gfx::Result present(uint32_t interval, bool testOnly) override
    {
        m_log.testOnly.push_back(testOnly);
        if (m_log.presentResults.empty()) {
            const gfx::Result shown = m_inner->present(interval, testOnly);
            // The observers were given to this chain, not to the one inside.
            if (shown == gfx::Result::Ok && !testOnly) {
                gfx::Ref<gfx::Texture> buffer0;
                m_inner->buffer(0, buffer0);
                notifyPresentObservers(buffer0.get());
            }
            return shown;
        }
        const gfx::Result result = m_log.presentResults.front();
        m_log.presentResults.pop_front();
        return result;
    }
    gfx::Result buffer(uint32_t index, gfx::Ref<gfx::Texture>& out) override { return m_inner->buffer(index, out); }
    gfx::SwapChainDesc desc() const override { return m_inner->desc(); }
    gfx::Result resizeBuffers(uint32_t count, uint32_t width, uint32_t height, gfx::Format format) override
    {
        return m_inner->resizeBuffers(count, width, height, format);
    }
    gfx::Result resizeTarget(const gfx::Mode& mode) override
    {
        m_log.targets.push_back(mode);
        return m_inner->resizeTarget(mode);
    }
    gfx::Result setFullscreen(bool fullscreen) override
    {
        m_log.fullscreenCalls.push_back(fullscreen);
        return m_inner->setFullscreen(fullscreen);
    }
    bool fullscreen() const override { return m_inner->fullscreen(); }

private:
    gfx::Ref<gfx::SwapChain> m_inner;
    SwapChainLog& m_log;
};

// A graphics configuration over the machine with the 800 x 600 mode selected and a display without a
// window at that size (service 12), on the record device or the OpenGL one; and their removal.
inline void startHeadlessDisplay(bool recordOnly, platform::display::DisplayInfo& machine,
                                 std::unique_ptr<kz::graphics::GraphicConfig>& config,
                                 std::unique_ptr<kz::graphics::WinDX11Display>& display)
{
    gfx::Settings settings;
    settings.recordOnly = recordOnly;
    gfx::setSettings(settings);
    config = std::make_unique<kz::graphics::GraphicConfig>(machine);
    kz::graphics::GraphicConfig::setInstance(config.get());
    config->SelectMode(1);
    display = std::make_unique<kz::graphics::WinDX11Display>(800, 600, 0, "");
    kz::registerService(static_cast<kz::graphics::Display*>(display.get()), kz::ServiceDisplay);
}

inline void stopHeadlessDisplay(std::unique_ptr<kz::graphics::WinDX11Display>& display)
{
    display.reset();
    kz::unregisterService(kz::ServiceDisplay);
    kz::graphics::GraphicConfig::setInstance(nullptr);
    gfx::setSettings(gfx::settingsFromEnvironment());
}

// A graphics configuration over the fixed machine with the 800 x 600 mode selected, the record
// device, and a display without a window at that size (service 12), in the registry the test has.
// The renderer is made by the test (service 13 once registered). startBackEnd() and stopBackEnd()
// are BackEndFixture's set-up and tear-down, for a fixture that has a gtest fixture of its own.
class BackEndServices {
protected:
    void startBackEnd()
    {
        startHeadlessDisplay(true, m_machine, m_config, m_display);
        s_log = &m_swapLog;
        platform::window::clearMessages();
    }

    void stopBackEnd()
    {
        m_cache.reset();
        dropRenderer();
        stopHeadlessDisplay(m_display);
        s_log = nullptr;
        platform::window::clearMessages();
    }

    // The record device with the swap chain watched.
    static gfx::Result createWatched(gfx::DriverKind kind, const gfx::FeatureLevel* levels, uint32_t levelCount,
                                     const gfx::SwapChainDesc& desc, gfx::Ref<gfx::SwapChain>& swapChain,
                                     gfx::Ref<gfx::Device>& device, gfx::FeatureLevel& level)
    {
        const gfx::Result made = gfx::createDeviceAndSwapChain(kind, levels, levelCount, desc, swapChain, device, level);
        if (made == gfx::Result::Ok && s_log != nullptr)
            swapChain = gfx::Ref<gfx::SwapChain>::adopt(new WatchedSwapChain(swapChain, *s_log));
        return made;
    }

    kz::graphics::WinDX11Renderer& makeRenderer(kz::graphics::WinDX11Renderer::CreateDeviceAndSwapChain create = createWatched)
    {
        dropRenderer();
        m_renderer = std::make_unique<kz::graphics::WinDX11Renderer>(true, create);
        kz::registerService(static_cast<kz::graphics::Renderer*>(m_renderer.get()), kz::ServiceRenderer);
        return *m_renderer;
    }

    // The renderer on the record device, or with recordOnly false on the OpenGL one, with its
    // render-state cache registered.
    void makeRendererWithStateCache(bool recordOnly)
    {
        gfx::Settings settings;
        settings.recordOnly = recordOnly;
        gfx::setSettings(settings);
        makeRenderer();
        ASSERT_TRUE(m_renderer->isReady());
        m_cache = std::make_unique<kz::graphics::WinDX11RenderStateCache>(*m_renderer->getDevice());
        kz::registerService(static_cast<kz::graphics::RenderStateCache*>(m_cache.get()), kz::ServiceRenderStateCache);
    }

    void dropRenderer()
    {
        kz::unregisterService(kz::ServiceRenderer);
        m_renderer.reset();
    }

    static inline SwapChainLog* s_log = nullptr;

    FixedDisplayInfo m_machine;
    std::unique_ptr<kz::graphics::GraphicConfig> m_config;
    std::unique_ptr<kz::graphics::WinDX11Display> m_display;
    std::unique_ptr<kz::graphics::WinDX11Renderer> m_renderer;
    std::unique_ptr<kz::graphics::WinDX11RenderStateCache> m_cache;
    SwapChainLog m_swapLog;
};

// The registry and the back end above, for a test.
class BackEndFixture : public testing::Test, public virtual BackEndServices {
protected:
    void SetUp() override { startBackEnd(); }
    void TearDown() override { stopBackEnd(); }

    // Runs the posted window messages through the window procedure, as the input provider does.
    static void pumpMessages()
    {
        platform::window::Message message;
        while (platform::window::peekMessage(message))
            kz::event::WinAPIEventProvider::windowProcedure(message);
    }

    static void post(platform::window::Message message) { platform::window::postMessage(message); }

    static platform::window::Message activate(bool active)
    {
        platform::window::Message message;
        message.type = platform::window::MessageType::ActivateApp;
        message.active = active;
        return message;
    }

    kz::ServiceRegistry m_registry;
};

} // namespace zvtest
