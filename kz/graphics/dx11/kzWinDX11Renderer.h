#pragma once

#include "kz/graphics/kzRenderer.h"
#include "platform/d3d11/gfx.h"

#include <atomic>
#include <cstdint>

namespace kz::graphics {

class WinDX11Display;

// The renderer over the gfx device: it owns the device, its immediate context and the swap chain
// of the display's window, with the back buffer's view and the main depth buffer.
class WinDX11Renderer : public Renderer {
public:
    static constexpr uint32_t kPredicateCount = 64;
    static constexpr uint32_t kDebugLineBuffers = 16;
    // 65536 lines of two 32-byte vertices each.
    static constexpr uint32_t kDebugLineBufferBytes = 4194304;
    // The swap chain may switch modes.
    static constexpr uint32_t kSwapChainAllowModeSwitch = 2;
    // The window association flags: the factory neither watches the window's messages nor reacts
    // to Alt+Enter.
    static constexpr uint32_t kWindowAssociation = 3;

    using CreateDeviceAndSwapChain = gfx::Result (*)(gfx::DriverKind kind, const gfx::FeatureLevel* levels,
                                                     uint32_t levelCount, const gfx::SwapChainDesc& desc,
                                                     gfx::Ref<gfx::SwapChain>& swapChain,
                                                     gfx::Ref<gfx::Device>& device, gfx::FeatureLevel& level);

    // Builds the device and swap chain on the display (service 12): hardware, then WARP, then the
    // reference driver. The flag is not used. isReady tells whether any driver gave a device.
    explicit WinDX11Renderer(bool windowed);
    // As above, with the creation call given (tests).
    WinDX11Renderer(bool windowed, CreateDeviceAndSwapChain create);
    // Releases what it made and closes the main window.
    ~WinDX11Renderer() override;

    bool isReady() const { return m_device.get() != nullptr; }

    // Shows the back buffer; only tests whether it could while the window is minimised or hidden.
    void present(bool vsync);
    // Rebuilds the swap chain's buffers, the back buffer's view and the main depth buffer at the
    // size; nothing when it is the current size.
    void resizeBuffers(uint32_t width, uint32_t height);
    // The window was minimised (true) or restored (false).
    void adjustMinimized(bool minimised);

    int32_t getMinimizedCount() const { return m_minimizedCount.load(std::memory_order_relaxed); }
    bool isOccluded() const { return m_occluded; }

    gfx::Device* getDevice() const { return m_device.get(); }
    gfx::Context* getContext() const { return m_context; }
    gfx::SwapChain* getSwapChain() const { return m_swapChain.get(); }
    gfx::DriverKind getDriverKind() const { return m_driverKind; }
    gfx::FeatureLevel getFeatureLevel() const { return m_featureLevel; }
    uint32_t getBackBufferWidth() const { return m_backBufferWidth; }
    uint32_t getBackBufferHeight() const { return m_backBufferHeight; }
    gfx::TargetView* getBackBufferView() const { return m_backBufferView.get(); }
    gfx::DepthView* getMainDepthView() const { return m_mainDepthView.get(); }
    gfx::Texture* getDepthTexture() const { return m_depthTexture.get(); }
    gfx::Buffer* getDebugLineBuffer(uint32_t index) const
    {
        return index < kDebugLineBuffers ? m_lineBuffers[index].get() : nullptr;
    }
    // The configuration's code of a feature level: 1 for 10.0, 2 for 10.1, 3 for 11.0, else 0.
    static int32_t featureLevelCode(gfx::FeatureLevel level);

    gfx::Predicate* getPredicate(uint32_t index) const
    {
        return index < kPredicateCount ? m_predicates[index].get() : nullptr;
    }

private:
    void create(CreateDeviceAndSwapChain createDevice);
    gfx::Result createBackBufferViews();
    void releaseBackBufferViews();

    gfx::Ref<gfx::Predicate> m_predicates[kPredicateCount];
    uint32_t m_backBufferWidth = 0;
    uint32_t m_backBufferHeight = 0;
    PixelRect m_targetRect;
    PixelRect m_scissorRect;
    gfx::Ref<gfx::Device> m_device;
    gfx::Context* m_context = nullptr;
    gfx::Ref<gfx::Texture> m_depthTexture;
    Shader* m_currentShader = nullptr;
    WinDX11Display* m_display = nullptr;
    gfx::FeatureLevel m_featureLevel = gfx::FeatureLevel(0);
    gfx::SwapChainDesc m_swapChainDesc;
    gfx::Ref<gfx::SwapChain> m_swapChain;
    gfx::Ref<gfx::TargetView> m_backBufferView;
    gfx::DriverKind m_driverKind = gfx::DriverKind::Hardware;
    gfx::Ref<gfx::DepthView> m_mainDepthView;
    // What the output stage has bound.
    uint32_t m_boundCount = 0;
    gfx::TargetView* m_boundViews[gfx::kMaxTargets] = {};
    gfx::DepthView* m_boundDepthView = nullptr;
    gfx::Ref<gfx::Buffer> m_lineBuffers[kDebugLineBuffers];
    // Written by the window handling, read by the Render thread and the main loop.
    std::atomic<int32_t> m_minimizedCount{0};
    bool m_occluded = false;
};

} // namespace kz::graphics
