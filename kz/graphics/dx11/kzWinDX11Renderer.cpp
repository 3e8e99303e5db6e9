#include "kz/graphics/dx11/kzWinDX11Renderer.h"

#include "kz/base/kzLogSink.h"
#include "kz/graphics/dx11/kzWinDX11Display.h"
#include "kz/graphics/kzGraphicConfig.h"
#include "kz/graphics/kzTexture.h"
#include "kz/system/kzServiceRegistry.h"
#include "platform/d3d11/gfxDeviceName.h"
#include "platform/window/winMessages.h"

#include <algorithm>
#include <string>

namespace kz::graphics {

namespace {

const char* driverName(gfx::DriverKind kind)
{
    switch (kind) {
    case gfx::DriverKind::Hardware: return "hardware";
    case gfx::DriverKind::Warp: return "WARP";
    case gfx::DriverKind::Reference: return "reference";
    }
    return "unknown";
}

const char* levelName(gfx::FeatureLevel level)
{
    switch (level) {
    case gfx::FeatureLevel::Level10_0: return "10.0";
    case gfx::FeatureLevel::Level10_1: return "10.1";
    case gfx::FeatureLevel::Level11_0: return "11.0";
    }
    return "none";
}

} // namespace

int32_t WinDX11Renderer::featureLevelCode(gfx::FeatureLevel level)
{
    switch (level) {
    case gfx::FeatureLevel::Level10_0: return 1;
    case gfx::FeatureLevel::Level10_1: return 2;
    case gfx::FeatureLevel::Level11_0: return 3;
    }
    return 0;
}

WinDX11Renderer::WinDX11Renderer(bool windowed) : WinDX11Renderer(windowed, &gfx::createDeviceAndSwapChain) {}

WinDX11Renderer::WinDX11Renderer(bool windowed, CreateDeviceAndSwapChain createDevice)
{
    // The swap chain is always made windowed; the display enters full screen afterwards.
    (void)windowed;
    create(createDevice);
}

void WinDX11Renderer::create(CreateDeviceAndSwapChain createDevice)
{
    m_display = dynamic_cast<WinDX11Display*>(getServiceAs<Display>(ServiceDisplay));
    if (m_display == nullptr) {
        KZ_LOG_ERROR("No display to render into\n");
        return;
    }
    Texture* backBuffer = m_display->getBackBuffer();
    m_swapChainDesc.width = uint32_t(backBuffer->getWidth());
    m_swapChainDesc.height = uint32_t(backBuffer->getHeight());
    m_swapChainDesc.format = gfx::Format::R8G8B8A8_UNORM;
    m_swapChainDesc.sampleCount = 1;
    m_swapChainDesc.bufferCount = 2;
    m_swapChainDesc.output.displayName = m_display->getDisplayName();
    m_swapChainDesc.output.window = m_display->getWindow();
    m_swapChainDesc.windowed = true;
    m_swapChainDesc.flags = kSwapChainAllowModeSwitch;

    static const gfx::FeatureLevel kLevels[] = {gfx::FeatureLevel::Level11_0, gfx::FeatureLevel::Level10_1,
                                                gfx::FeatureLevel::Level10_0};
    static const gfx::DriverKind kDrivers[] = {gfx::DriverKind::Hardware, gfx::DriverKind::Warp,
                                               gfx::DriverKind::Reference};
    GraphicConfig* config = GraphicConfig::getInstance();
    std::string failures;
    for (gfx::DriverKind driver : kDrivers) {
        gfx::FeatureLevel level = gfx::FeatureLevel(0);
        const gfx::Result made = createDevice(driver, kLevels, 3, m_swapChainDesc, m_swapChain, m_device, level);
        const int32_t code = made == gfx::Result::Ok ? featureLevelCode(level) : 0;
        if (config != nullptr && code != 0)
            config->m_featureLevel = code;
        if (made == gfx::Result::Ok && m_device && m_swapChain) {
            m_driverKind = driver;
            m_featureLevel = level;
            break;
        }
        m_device.reset();
        m_swapChain.reset();
        failures += std::string(failures.empty() ? "" : ", ") + driverName(driver) + ": " + gfx::resultName(made);
    }
    if (!m_device) {
        KZ_LOG_ERROR("No graphics device could be made (%s)\n", failures.c_str());
        return;
    }
    if (!failures.empty())
        KZ_LOG_WARNING("Graphics drivers that failed: %s\n", failures.c_str());

    gfx::AdapterDesc adapter;
    uint32_t memoryMiB = 0;
    if (gfx::factory().adapter(0, adapter) == gfx::Result::Ok)
        memoryMiB = uint32_t(adapter.dedicatedVideoMemory >> 20);
    if (config != nullptr)
        config->m_videoMemoryMB = memoryMiB;
    gfx::factory().associate(m_swapChainDesc.output.window, kWindowAssociation);
    KZ_LOG_INFO("Graphics device: %s driver on %s, feature level %s, %u MiB of video memory\n",
                driverName(m_driverKind), gfx::deviceName(*m_device).c_str(), levelName(m_featureLevel), memoryMiB);

    m_context = m_device->immediateContext();
    const gfx::SwapChainDesc made = m_swapChain->desc();
    m_backBufferWidth = made.width;
    m_backBufferHeight = made.height;
    createBackBufferViews();
    // Creation results from here on are not acted on: a missing predicate or line buffer only
    // loses what would use it.
    for (gfx::Ref<gfx::Predicate>& predicate : m_predicates)
        m_device->createPredicate(predicate);
    m_scissorRect = {0, 0, int32_t(m_backBufferWidth), int32_t(m_backBufferHeight)};

    gfx::BufferDesc lines;
    lines.byteWidth = kDebugLineBufferBytes;
    lines.usage = gfx::Usage::Dynamic;
    lines.bindFlags = gfx::Bind::VertexBuffer;
    lines.cpuAccess = gfx::CpuAccess::Write;
    for (gfx::Ref<gfx::Buffer>& buffer : m_lineBuffers)
        m_device->createBuffer(lines, nullptr, buffer);
}

WinDX11Renderer::~WinDX11Renderer()
{
    if (m_context != nullptr)
        m_context->setTargets(0, nullptr, nullptr);
    releaseBackBufferViews();
    for (gfx::Ref<gfx::Buffer>& buffer : m_lineBuffers)
        buffer.reset();
    for (gfx::Ref<gfx::Predicate>& predicate : m_predicates)
        predicate.reset();
    m_swapChain.reset();
    m_context = nullptr;
    m_device.reset();
    platform::window::closeGameWindow();
}

gfx::Result WinDX11Renderer::createBackBufferViews()
{
    gfx::Ref<gfx::Texture> buffer;
    gfx::Result result = m_swapChain->buffer(0, buffer);
    if (result != gfx::Result::Ok)
        return result;
    const gfx::TextureDesc bufferDesc = buffer->desc();
    gfx::TargetViewDesc target;
    target.format = bufferDesc.format;
    target.kind = bufferDesc.sampleCount >= 2 ? gfx::ViewKind::Texture2DMS : gfx::ViewKind::Texture2D;
    result = m_device->createTargetView(buffer.get(), &target, m_backBufferView);
    buffer.reset();
    if (result != gfx::Result::Ok)
        return result;

    gfx::TextureDesc depth;
    depth.width = m_backBufferWidth;
    depth.height = m_backBufferHeight;
    depth.format = gfx::Format::D24_UNORM_S8_UINT;
    depth.bindFlags = gfx::Bind::DepthStencil;
    result = m_device->createTexture(depth, nullptr, m_depthTexture);
    if (result != gfx::Result::Ok)
        return result;
    gfx::DepthViewDesc depthView;
    depthView.format = gfx::Format::D24_UNORM_S8_UINT;
    result = m_device->createDepthView(m_depthTexture.get(), &depthView, m_mainDepthView);
    if (result != gfx::Result::Ok)
        return result;

    std::fill(std::begin(m_boundViews), std::end(m_boundViews), nullptr);
    m_boundCount = 1;
    m_boundViews[0] = m_backBufferView.get();
    m_boundDepthView = m_mainDepthView.get();
    m_context->setTargets(1, m_boundViews, m_boundDepthView);
    m_targetRect = {0, 0, int32_t(m_backBufferWidth), int32_t(m_backBufferHeight)};
    return gfx::Result::Ok;
}

void WinDX11Renderer::releaseBackBufferViews()
{
    // The output stage lets go too, so that the swap chain's buffers have no other holder.
    if (m_context != nullptr && m_boundCount != 0)
        m_context->setTargets(0, nullptr, nullptr);
    m_boundCount = 0;
    std::fill(std::begin(m_boundViews), std::end(m_boundViews), nullptr);
    m_boundDepthView = nullptr;
    m_backBufferView.reset();
    m_mainDepthView.reset();
    m_depthTexture.reset();
}

void WinDX11Renderer::present(bool vsync)
{
    if (!m_swapChain)
        return;
    const bool testOnly = m_occluded || getMinimizedCount() > 0;
    const gfx::Result shown = m_swapChain->present(vsync ? 1 : 0, testOnly);
    // Other failures leave the state as it was; the next frame tries again.
    if (shown == gfx::Result::Occluded)
        m_occluded = true;
    else if (shown == gfx::Result::Ok)
        m_occluded = false;
}

void WinDX11Renderer::resizeBuffers(uint32_t width, uint32_t height)
{
    if (!m_swapChain || (width == m_backBufferWidth && height == m_backBufferHeight))
        return;
    releaseBackBufferViews();
    const gfx::Result resized = m_swapChain->resizeBuffers(2, width, height, m_swapChain->desc().format);
    if (resized != gfx::Result::Ok)
        KZ_LOG_WARNING("The swap chain's buffers were not resized to %ux%u: %s\n", width, height,
                       gfx::resultName(resized));
    // A refused resize keeps the buffers, and the views are made again at their size.
    const gfx::SwapChainDesc now = m_swapChain->desc();
    m_backBufferWidth = now.width;
    m_backBufferHeight = now.height;
    createBackBufferViews();
}

void WinDX11Renderer::adjustMinimized(bool minimised)
{
    int32_t count = m_minimizedCount.load(std::memory_order_relaxed);
    int32_t next = 0;
    do {
        next = std::max(0, count + (minimised ? 1 : -1));
    } while (!m_minimizedCount.compare_exchange_weak(count, next, std::memory_order_relaxed));
}

} // namespace kz::graphics
