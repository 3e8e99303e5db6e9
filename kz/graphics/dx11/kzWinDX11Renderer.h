#pragma once

// Runs on OpenGL 4.5 over EGL (platform/gfx); named after the interface it stands in for.

#include "kz/graphics/kzRenderer.h"
#include "platform/gfx/gfx.h"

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

    // The renderer registered as service 13 when it is this back end's; null otherwise.
    static WinDX11Renderer* current();
    // Its device; null without one.
    static gfx::Device* currentDevice();

    bool isReady() const { return m_device.get() != nullptr; }

    void beginFrame() override;
    void endFrame() override;
    void clear(uint32_t flags, Colour8 colour, float depth, int32_t stencil) override;
    void clearFloat(uint32_t flags, ColourF colour, float depth, int32_t stencil) override;
    void drawMesh(PolygonMesh* mesh, uint32_t startIndex, int32_t baseVertex, uint32_t triangleCount) override;
    void drawMeshInstanced(PolygonMesh* mesh, VertexBuffer* instances) override;
    void drawInstanced(VertexBuffer* geometry, int32_t kind, uint32_t firstInstance, uint32_t verticesPerInstance,
                       uint32_t instanceCount, VertexBuffer* instances) override;
    void draw(VertexBuffer* vertices, int32_t kind, uint32_t startVertex, int32_t vertexCount) override;
    void drawIndexed(IndexBuffer* indices, VertexBuffer* vertices, uint32_t indexCount, int32_t kind,
                     uint32_t startIndex) override;
    void addDebugLine(const Point3& from, const ColourF& fromColour, const Point3& to, const ColourF& toColour) override;
    uint32_t getStatistic(uint32_t index) const override;
    void resetStatistics() override;
    bool bindShader(Shader* shader) override;
    void setViewport(const PixelRect& rect) override;
    void setScissor(const PixelRect& rect) override;
    PixelRect getScissor() const override { return m_scissorRect; }
    void setRenderTargets(uint32_t count, Texture* const* colour, Texture* depth) override;
    void drawVertices(uint32_t vertexCount, int32_t kind) override;
    void beginDebugLines() override;
    void flushDebugLines() override;
    bool hasFeature(int32_t feature) const override;
    void beginQuery(uint32_t index, bool predicated) override;
    void endQuery(uint32_t index, bool predicated) override;
    void copyTextureRegion(Texture* source, Texture* destination, int32_t x, int32_t y,
                           const PixelRect& sourceRect) override;
    void copyTexture(Texture* source, Texture* destination) override;
    void copyFromTarget(Texture* destination, uint32_t which, int32_t x, int32_t y, uint32_t subresource) override;
    Texture* readBackTexture(Texture* texture) override;
    void beginStreamOutput(VertexBuffer* target) override;
    void endStreamOutput() override;

    Shader* getCurrentShader() const { return m_currentShader; }
    uint32_t getBoundCount() const { return m_boundCount; }
    gfx::TargetView* getBoundView(uint32_t index) const { return index < gfx::kMaxTargets ? m_boundViews[index] : nullptr; }
    gfx::DepthView* getBoundDepthView() const { return m_boundDepthView; }
    bool isBoundMultisampled() const { return m_boundMultisampled; }
    PixelRect getTargetRect() const { return m_targetRect; }
    uint32_t getDebugLineCount() const { return m_lineCount; }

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
    // The device resource a texture stands for: the swap chain's buffer 0 for the back buffer
    // (held by the reference given), else its data's resource.
    gfx::Resource* resourceOf(Texture* texture, gfx::Ref<gfx::Texture>& backBuffer);
    void unbindShaderViews();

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
    gfx::Resource* m_boundResources[gfx::kMaxTargets] = {};
    gfx::Resource* m_boundDepthResource = nullptr;
    gfx::Format m_boundFormat = gfx::Format::Unknown;
    bool m_boundMultisampled = false;
    gfx::Ref<gfx::Buffer> m_lineBuffers[kDebugLineBuffers];
    uint8_t* m_lineData = nullptr;
    uint32_t m_lineRing = 0;
    uint32_t m_lineCount = 0;
    Shader* m_lineShader = nullptr;
    bool m_lineShaderWarned = false;
    uint32_t m_triangles = 0;
    uint32_t m_drawCalls = 0;
    // Written by the window handling, read by the Render thread and the main loop.
    std::atomic<int32_t> m_minimizedCount{0};
    bool m_occluded = false;
};

} // namespace kz::graphics
