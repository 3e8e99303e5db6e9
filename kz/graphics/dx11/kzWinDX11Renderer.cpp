/*
 * Creates the device and swap chain, manages the current render targets and issues the draws,
 * copies, queries and debug lines on the device's immediate context. Construction needs the
 * display service to be registered, and tries one driver after another; if none works, the context
 * stays null and the drawing and copying calls return without effect. The bound views and
 * resources form a shared record: setRenderTargets writes it, and clearing and copying from the
 * target read it. Vertex and index buffers are brought up to date on the device just before a draw
 * uses them.
 */
#include "kz/graphics/dx11/kzWinDX11Renderer.h"

#include "kz/base/kzLogSink.h"
#include "kz/graphics/dx11/kzWinDX11BufferPool.h"
#include "kz/graphics/dx11/kzWinDX11Display.h"
#include "kz/graphics/kzGraphicConfig.h"
#include "kz/graphics/dx11/kzWinDX11FaceBufferData.h"
#include "kz/graphics/dx11/kzWinDX11Shader.h"
#include "kz/graphics/dx11/kzWinDX11TextureData.h"
#include "kz/graphics/dx11/kzWinDX11VertexBuffer.h"
#include "kz/graphics/kzIndexBuffer.h"
#include "kz/graphics/kzPixelFormat.h"
#include "kz/graphics/kzPolygonMesh.h"
#include "kz/graphics/kzRenderStateCache.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/sw/kzTextureDataSWRaw.h"
#include "kz/system/kzServiceRegistry.h"
#include "platform/gfx/gfxDeviceName.h"
#include "platform/window/winMessages.h"

#include <algorithm>
#include <cstring>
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

// A level outside the three, such as the zero that create starts from, is reported as none.
const char* levelName(gfx::FeatureLevel level)
{
    switch (level) {
    case gfx::FeatureLevel::Level10_0: return "10.0";
    case gfx::FeatureLevel::Level10_1: return "10.1";
    case gfx::FeatureLevel::Level11_0: return "11.0";
    }
    return "none";
}

// False for the kinds that keep the topology last set.
bool topologyOf(int32_t kind, gfx::Topology& topology)
{
    switch (kind) {
    case PrimitiveTriangleList: topology = gfx::Topology::TriangleList; return true;
    case PrimitiveTriangleStrip: topology = gfx::Topology::TriangleStrip; return true;
    case PrimitiveLineList: topology = gfx::Topology::LineList; return true;
    case PrimitiveLineStrip: topology = gfx::Topology::LineStrip; return true;
    case PrimitivePointList: topology = gfx::Topology::PointList; return true;
    default: return false;
    }
}

// Gives null for a missing texture, for one without data and for data of another kind, so callers
// need a single check.
WinDX11TextureData* deviceData(const Texture* texture)
{
    return texture != nullptr ? dynamic_cast<WinDX11TextureData*>(texture->getData()) : nullptr;
}

// Any of the multisample flag bits.
bool isMultisampled(const Texture* texture)
{
    constexpr uint32_t kSampleFlags =
        WinDX11TextureData::kFlagSamples2 | WinDX11TextureData::kFlagSamples4 | WinDX11TextureData::kFlagSamples8;
    return (texture->getFlags() & kSampleFlags) != 0;
}

// The renderer's buffers are always this back end's; another back end's are not drawn.
WinDX11VertexBuffer* deviceBuffer(VertexBuffer* buffer)
{
    return dynamic_cast<WinDX11VertexBuffer*>(buffer);
}

WinDX11FaceBufferData* deviceIndices(IndexBuffer* buffer)
{
    if (buffer == nullptr)
        return nullptr;
    // Pending indices go to the device side before it is bound.
    if (buffer->isDirty())
        buffer->upload();
    return dynamic_cast<WinDX11FaceBufferData*>(buffer->getDeviceBuffer());
}

} // namespace

// Null when no renderer is registered or the registered one belongs to another back end;
// currentDevice passes that on as a null device.
WinDX11Renderer* WinDX11Renderer::current()
{
    return dynamic_cast<WinDX11Renderer*>(getService<Renderer>());
}

gfx::Device* WinDX11Renderer::currentDevice()
{
    WinDX11Renderer* renderer = current();
    return renderer != nullptr ? renderer->getDevice() : nullptr;
}

// The codes start at 1 because create uses 0 for no usable level and then leaves the configuration
// untouched.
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

// Each early return leaves m_context null, which is the mark other methods test before they use
// the device. The order matters further down: the context and the back buffer's size must be set
// before createBackBufferViews, which uses both.
void WinDX11Renderer::create(CreateDeviceAndSwapChain createDevice)
{
    m_display = dynamic_cast<WinDX11Display*>(getService<Display>());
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

    // Listed from the highest level down, and the drivers below from hardware to the reference
    // one, so the preferred choice comes first.
    static const gfx::FeatureLevel kLevels[] = {gfx::FeatureLevel::Level11_0, gfx::FeatureLevel::Level10_1,
                                                gfx::FeatureLevel::Level10_0};
    static const gfx::DriverKind kDrivers[] = {gfx::DriverKind::Hardware, gfx::DriverKind::Warp,
                                               gfx::DriverKind::Reference};
    GraphicConfig* config = GraphicConfig::getInstance();
    std::string failures;
    for (gfx::DriverKind driver : kDrivers) {
        gfx::FeatureLevel level = gfx::FeatureLevel(0);
        // The 3 is the length of kLevels and has to change with it.
        const gfx::Result made = createDevice(driver, kLevels, 3, m_swapChainDesc, m_swapChain, m_device, level);
        const int32_t code = made == gfx::Result::Ok ? featureLevelCode(level) : 0;
        if (config != nullptr && code != 0)
            config->m_featureLevel = code;
        // An Ok result is not enough by itself; both objects must exist. Otherwise both are
        // released, so the next driver starts with empty references.
        if (made == gfx::Result::Ok && m_device && m_swapChain) {
            m_driverKind = driver;
            m_featureLevel = level;
            break;
        }
        m_device.reset();
        m_swapChain.reset();
        // Gathers one entry per failed driver, separated by commas, for the error or the warning
        // below.
        failures += std::string(failures.empty() ? "" : ", ") + driverName(driver) + ": " + gfx::resultName(made);
    }
    if (!m_device) {
        KZ_LOG_ERROR("No graphics device could be made (%s)\n", failures.c_str());
        return;
    }
    // Reached with a working device, so this tells that a later driver had to step in for an
    // earlier one.
    if (!failures.empty())
        KZ_LOG_WARNING("Graphics drivers that failed: %s\n", failures.c_str());

    gfx::AdapterDesc adapter;
    uint32_t memoryMiB = 0;
    // Shifting by 20 turns bytes into MiB: 8589934592 bytes give 8192. If the adapter cannot be
    // read, the figure stays 0.
    if (gfx::factory().adapter(0, adapter) == gfx::Result::Ok)
        memoryMiB = uint32_t(adapter.dedicatedVideoMemory >> 20);
    if (config != nullptr)
        config->m_videoMemoryMB = memoryMiB;
    gfx::factory().associate(m_swapChainDesc.output.window, kWindowAssociation);
    KZ_LOG_INFO("Graphics device: %s driver on %s, feature level %s, %u MiB of video memory\n",
                driverName(m_driverKind), gfx::deviceName(*m_device).c_str(), levelName(m_featureLevel), memoryMiB);

    m_context = m_device->immediateContext();
    // The size is read back from the swap chain instead of reusing the request, so that the depth
    // buffer made next matches the real colour buffer.
    const gfx::SwapChainDesc made = m_swapChain->desc();
    m_backBufferWidth = made.width;
    m_backBufferHeight = made.height;
    createBackBufferViews();
    // Creation results from here on are not acted on: a missing predicate or line buffer only
    // loses what would use it.
    for (gfx::Ref<gfx::Predicate>& predicate : m_predicates)
        m_device->createPredicate(predicate);
    m_scissorRect = {0, 0, int32_t(m_backBufferWidth), int32_t(m_backBufferHeight)};

    // The line buffers are dynamic and writable by the CPU because beginDebugLines maps one of
    // them for each batch.
    gfx::BufferDesc lines;
    lines.byteWidth = kDebugLineBufferBytes;
    lines.usage = gfx::Usage::Dynamic;
    lines.bindFlags = gfx::Bind::VertexBuffer;
    lines.cpuAccess = gfx::CpuAccess::Write;
    for (gfx::Ref<gfx::Buffer>& buffer : m_lineBuffers)
        m_device->createBuffer(lines, nullptr, buffer);
}

// Teardown runs from the users to the device: targets are unbound, the views and buffers go, then
// the swap chain, and the device reference is dropped after the pools have let go of their
// buffers. The context is cleared only after releaseBackBufferViews, which still calls it.
WinDX11Renderer::~WinDX11Renderer()
{
    if (m_context != nullptr) {
        m_context->setTargets(0, nullptr, nullptr);
        // A batch that was begun but not flushed leaves its buffer mapped, so it is unmapped
        // before the buffer is released.
        if (m_lineData != nullptr)
            m_context->unmap(m_lineBuffers[m_lineRing].get(), 0);
    }
    releaseBackBufferViews();
    for (gfx::Ref<gfx::Buffer>& buffer : m_lineBuffers)
        buffer.reset();
    for (gfx::Ref<gfx::Predicate>& predicate : m_predicates)
        predicate.reset();
    m_swapChain.reset();
    m_context = nullptr;
    // The pools' spare buffers belong to this device: released while it and this thread's context
    // still exist, not by the pools' destructors at exit; so are the buffers given back later.
    WinDX11BufferPool::vertices().releaseForDeviceEnd();
    WinDX11BufferPool::indices().releaseForDeviceEnd();
    m_device.reset();
    platform::window::closeGameWindow();
}

// Makes the colour view and a depth buffer of the same size, then binds both as the current
// targets. The first failure is returned at once and nothing is bound in that case. Needs
// m_backBufferWidth and m_backBufferHeight to describe the swap chain's present size.
gfx::Result WinDX11Renderer::createBackBufferViews()
{
    gfx::Ref<gfx::Texture> buffer;
    gfx::Result result = m_swapChain->buffer(0, buffer);
    if (result != gfx::Result::Ok)
        return result;
    const gfx::TextureDesc bufferDesc = buffer->desc();
    gfx::TargetViewDesc target;
    target.format = bufferDesc.format;
    // The view's kind has to agree with the buffer: one sample gives a plain 2D view, four samples
    // a multisampled one.
    target.kind = bufferDesc.sampleCount >= 2 ? gfx::ViewKind::Texture2DMS : gfx::ViewKind::Texture2D;
    result = m_device->createTargetView(buffer.get(), &target, m_backBufferView);
    buffer.reset();
    if (result != gfx::Result::Ok)
        return result;

    gfx::TextureDesc depth;
    depth.width = m_backBufferWidth;
    depth.height = m_backBufferHeight;
    // The format carries stencil bits, which clearFloat checks for before it clears stencil.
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
    // Only the view of slot 0 is recorded, not a resource. An empty resource slot together with an
    // empty depth resource is how copyFromTarget recognises the back buffer.
    m_boundCount = 1;
    m_boundViews[0] = m_backBufferView.get();
    m_boundDepthView = m_mainDepthView.get();
    m_context->setTargets(1, m_boundViews, m_boundDepthView);
    m_targetRect = {0, 0, int32_t(m_backBufferWidth), int32_t(m_backBufferHeight)};
    return gfx::Result::Ok;
}

// Has to run before the swap chain is resized. The depth texture goes too, since its size follows
// the colour buffer, and createBackBufferViews makes all of them anew.
void WinDX11Renderer::releaseBackBufferViews()
{
    // The output stage lets go too, so that the swap chain's buffers have no other holder.
    if (m_context != nullptr && m_boundCount != 0)
        m_context->setTargets(0, nullptr, nullptr);
    m_boundCount = 0;
    std::fill(std::begin(m_boundViews), std::end(m_boundViews), nullptr);
    std::fill(std::begin(m_boundResources), std::end(m_boundResources), nullptr);
    m_boundDepthView = nullptr;
    m_boundDepthResource = nullptr;
    m_backBufferView.reset();
    m_mainDepthView.reset();
    m_depthTexture.reset();
}

void WinDX11Renderer::present(bool vsync)
{
    if (!m_swapChain)
        return;
    // While the window is occluded or minimised the swap chain is only asked for its status. The
    // first Ok ends the occluded state, so the following frame is really presented unless a window
    // is still minimised.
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
    // An unchanged size returns early, which spares the release and rebuild of the views.
    if (!m_swapChain || (width == m_backBufferWidth && height == m_backBufferHeight))
        return;
    // The order is fixed: let go of the old buffers, resize, read the size now in force, then
    // build the views from it.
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

// Counts minimised windows without ever dropping below zero. With the count at 0, a restore
// computes max(0, -1) and stores 0, where a plain atomic decrement would leave -1 and swallow the
// next minimise. When another thread changes the count in between, the exchange fails, reloads
// count and the loop computes again.
void WinDX11Renderer::adjustMinimized(bool minimised)
{
    int32_t count = m_minimizedCount.load(std::memory_order_relaxed);
    int32_t next = 0;
    do {
        next = std::max(0, count + (minimised ? 1 : -1));
    } while (!m_minimizedCount.compare_exchange_weak(count, next, std::memory_order_relaxed));
}

// Opens the event that endFrame closes, so the two calls must come in pairs.
void WinDX11Renderer::beginFrame()
{
    beginEvent("rendering", 0);
}

void WinDX11Renderer::endFrame()
{
    endEvent();
}

// Clears all view slots of all stages directly on the context; setRenderTargets uses it when no
// state cache is registered.
void WinDX11Renderer::unbindShaderViews()
{
    gfx::ShaderView* none[gfx::kShaderViewSlots] = {};
    for (uint32_t stage = 0; stage < gfx::kStageCount; ++stage)
        m_context->setShaderViews(stage, 0, gfx::kShaderViewSlots, none);
}

// Replaces all targets at once and sets the viewport to cover them. Inputs are unbound first, then
// the record of views and resources is rebuilt and handed to the context. Callers must bind
// textures and the shader again afterwards.
void WinDX11Renderer::setRenderTargets(uint32_t count, Texture* const* colour, Texture* depth)
{
    if (m_context == nullptr)
        return;
    // No texture may stay bound as an input while it becomes a target.
    if (auto* cache = getService<RenderStateCache>())
        cache->unbindAllTextures();
    else
        unbindShaderViews();
    // Forgetting the shader makes the next bindShader run the full bind instead of taking the same
    // shader for already applied, now that its textures are unbound.
    m_currentShader = nullptr;
    std::fill(std::begin(m_boundViews), std::end(m_boundViews), nullptr);
    std::fill(std::begin(m_boundResources), std::end(m_boundResources), nullptr);
    // The first colour texture alone decides this case. The back buffer is bound with the
    // renderer's own depth buffer, and the depth argument and further colour textures are not
    // used.
    if (colour != nullptr && colour[0] != nullptr && colour[0]->getStorage() == TextureStorageBackBuffer) {
        m_boundCount = 1;
        m_boundViews[0] = m_backBufferView.get();
        m_boundDepthView = m_mainDepthView.get();
        m_boundDepthResource = nullptr;
        m_boundMultisampled = false;
    } else {
        // Counts above the device's limit are cut to it, and no colour array means a depth-only
        // pass.
        m_boundCount = colour != nullptr ? std::min(count, gfx::kMaxTargets) : 0;
        for (uint32_t i = 0; i < m_boundCount; ++i) {
            // A null entry keeps its place: with textures at 0 and 2, slot 1 stays empty and the
            // third texture is still bound at slot 2.
            if (colour[i] == nullptr)
                continue;
            WinDX11TextureData* data = deviceData(colour[i]);
            if (data != nullptr) {
                // Loading has to finish before the view and the resource are read from the data.
                data->waitLoaded();
                m_boundViews[i] = data->getCurrentTargetView();
                m_boundResources[i] = data->getResource();
                m_boundFormat = data->getDxgiFormat();
            }
            // The last texture looked at sets the flag, and a depth texture, when given, has the
            // final word. The targets are thus expected to agree in their sample count.
            m_boundMultisampled = isMultisampled(colour[i]);
        }
        m_boundDepthView = nullptr;
        m_boundDepthResource = nullptr;
        if (depth != nullptr) {
            WinDX11TextureData* data = deviceData(depth);
            if (data != nullptr) {
                data->waitLoaded();
                m_boundDepthView = data->getDepthView();
                m_boundDepthResource = data->getResource();
            }
            m_boundMultisampled = isMultisampled(depth);
        }
    }
    m_context->setTargets(m_boundCount, m_boundViews, m_boundDepthView);

    // The size comes from the first colour texture, or from the depth texture when there is none.
    // With neither, the previous rectangle is applied again.
    const Texture* sized = colour != nullptr && colour[0] != nullptr ? colour[0] : depth;
    if (sized != nullptr)
        m_targetRect = {0, 0, sized->getWidth(), sized->getHeight()};
    setViewport(m_targetRect);
}

// Byte channels are scaled to the range 0 to 1: 255 gives 1.0 and 51 gives 0.2.
void WinDX11Renderer::clear(uint32_t flags, Colour8 colour, float depth, int32_t stencil)
{
    clearFloat(flags, {colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f, colour.a / 255.0f}, depth, stencil);
}

// Clears the targets bound at the moment, whichever call bound them. Colour goes to each view that
// is not null, and depth and stencil are cleared together in one call.
void WinDX11Renderer::clearFloat(uint32_t flags, ColourF colour, float depth, int32_t stencil)
{
    if (m_context == nullptr)
        return;
    if (flags & ClearColour) {
        const float rgba[4] = {colour.r, colour.g, colour.b, colour.a};
        for (uint32_t i = 0; i < m_boundCount; ++i)
            if (m_boundViews[i] != nullptr)
                m_context->clearTarget(m_boundViews[i], rgba);
    }
    if (m_boundDepthView == nullptr)
        return;
    uint32_t bits = 0;
    if (flags & ClearDepth)
        bits |= gfx::ClearFlag::Depth;
    // Stencil is requested only when the depth view's format has stencil bits. Asked for both on
    // another format, the call clears depth alone.
    if ((flags & ClearStencil) && m_boundDepthView->desc().format == gfx::Format::D24_UNORM_S8_UINT)
        bits |= gfx::ClearFlag::Stencil;
    if (bits != 0)
        m_context->clearDepth(m_boundDepthView, bits, depth, uint8_t(stencil));
}

// Draws a range of a mesh as a triangle list. The range is counted in triangles but starts at an
// index: 10 triangles from start index 6 read the 30 indices 6 to 35. Vertices in use, an index
// buffer and its device side are checked before anything is bound or counted.
void WinDX11Renderer::drawMesh(PolygonMesh* mesh, uint32_t startIndex, int32_t baseVertex, uint32_t triangleCount)
{
    if (m_context == nullptr || mesh == nullptr || triangleCount == 0)
        return;
    WinDX11VertexBuffer* vertices = deviceBuffer(mesh->getVertexBuffer());
    if (mesh->getIndexBuffer() == nullptr || vertices == nullptr || vertices->getUsedCount() == 0)
        return;
    // This may upload pending indices, so it comes before the bind.
    WinDX11FaceBufferData* indices = deviceIndices(mesh->getIndexBuffer());
    if (indices == nullptr)
        return;
    vertices->bind(m_context);
    indices->bind(m_context);
    m_drawCalls += 1;
    m_triangles += triangleCount;
    m_context->setTopology(gfx::Topology::TriangleList);
    m_context->drawIndexed(3 * triangleCount, startIndex, baseVertex);
}

// Draws the whole mesh once per used element of the instance buffer. Stream 0 carries the mesh's
// vertices and stream 1 the per-instance data, an order the shader's input layout has to match.
void WinDX11Renderer::drawMeshInstanced(PolygonMesh* mesh, VertexBuffer* instances)
{
    if (m_context == nullptr || mesh == nullptr || mesh->getMaterial() == nullptr)
        return;
    IndexBuffer* indexBuffer = mesh->getIndexBuffer();
    WinDX11VertexBuffer* vertices = deviceBuffer(mesh->getVertexBuffer());
    WinDX11VertexBuffer* perInstance = deviceBuffer(instances);
    if (indexBuffer == nullptr || indexBuffer->getPrimitiveCount() <= 0 || vertices == nullptr ||
        vertices->getUsedCount() == 0 || perInstance == nullptr)
        return;
    WinDX11FaceBufferData* indices = deviceIndices(indexBuffer);
    if (indices == nullptr)
        return;
    // Both buffers are uploaded by hand because they are set together below instead of through
    // bind. The upload must precede getBuffer, so that the pointers taken are the current ones.
    vertices->upload();
    perInstance->upload();
    gfx::Buffer* streams[2] = {vertices->getBuffer(), perInstance->getBuffer()};
    const uint32_t strides[2] = {vertices->getStride(), perInstance->getStride()};
    const uint32_t offsets[2] = {0, 0};
    m_context->setVertexBuffers(0, 2, streams, strides, offsets);
    indices->bind(m_context);
    m_context->setTopology(gfx::Topology::TriangleList);
    m_context->drawIndexedInstanced(3 * uint32_t(indexBuffer->getPrimitiveCount()), perInstance->getUsedCount(), 0, 0,
                                    0);
}

void WinDX11Renderer::drawInstanced(VertexBuffer* geometry, int32_t kind, uint32_t firstInstance,
                                    uint32_t verticesPerInstance, uint32_t instanceCount, VertexBuffer* instances)
{
    WinDX11VertexBuffer* vertices = deviceBuffer(geometry);
    WinDX11VertexBuffer* perInstance = deviceBuffer(instances);
    if (m_context == nullptr || vertices == nullptr || perInstance == nullptr)
        return;
    vertices->upload();
    perInstance->upload();
    gfx::Buffer* streams[2] = {vertices->getBuffer(), perInstance->getBuffer()};
    const uint32_t strides[2] = {vertices->getStride(), perInstance->getStride()};
    // The first instance is chosen by a byte offset into stream 1, not by the draw call, whose
    // start instance stays 0. Starting at instance 10 with a stride of 32 gives an offset of 320.
    const uint32_t offsets[2] = {0, firstInstance * perInstance->getStride()};
    m_context->setVertexBuffers(0, 2, streams, strides, offsets);
    gfx::Topology topology;
    // A kind topologyOf does not know leaves the topology of the previous draw in force; the same
    // holds for the other draws that take a kind.
    if (topologyOf(kind, topology))
        m_context->setTopology(topology);
    m_context->drawInstanced(verticesPerInstance, instanceCount, 0, 0);
}

void WinDX11Renderer::draw(VertexBuffer* vertices, int32_t kind, uint32_t startVertex, int32_t vertexCount)
{
    if (vertexCount < 1)
        return;
    m_drawCalls += 1;
    // A list uses three vertices per triangle, so 10 vertices count as 3. In a strip each vertex
    // after the second adds one, so 5 vertices also count as 3. The test for at least two vertices
    // keeps the unsigned subtraction from wrapping.
    if (kind == PrimitiveTriangleList)
        m_triangles += uint32_t(vertexCount) / 3;
    else if (kind == PrimitiveTriangleStrip && vertexCount >= 2)
        m_triangles += uint32_t(vertexCount) - 2;
    WinDX11VertexBuffer* buffer = deviceBuffer(vertices);
    if (m_context == nullptr || buffer == nullptr)
        return;
    gfx::Topology topology;
    if (topologyOf(kind, topology))
        m_context->setTopology(topology);
    buffer->bind(m_context);
    m_context->draw(uint32_t(vertexCount), startVertex);
}

// Takes a count of indices, not of triangles as drawMesh does, because the kind may be lines or
// points. Indices are used as they stand, with a base vertex of 0.
void WinDX11Renderer::drawIndexed(IndexBuffer* indices, VertexBuffer* vertices, uint32_t indexCount, int32_t kind,
                                  uint32_t startIndex)
{
    WinDX11VertexBuffer* buffer = deviceBuffer(vertices);
    WinDX11FaceBufferData* faces = deviceIndices(indices);
    if (m_context == nullptr || buffer == nullptr || faces == nullptr)
        return;
    gfx::Topology topology;
    if (topologyOf(kind, topology))
        m_context->setTopology(topology);
    buffer->bind(m_context);
    faces->bind(m_context);
    m_context->drawIndexed(indexCount, startIndex, 0);
}

// Binds no vertex buffer: the draw runs with whatever streams are set already, which suits shaders
// that build their vertices from the vertex number.
void WinDX11Renderer::drawVertices(uint32_t vertexCount, int32_t kind)
{
    if (m_context == nullptr)
        return;
    gfx::Topology topology;
    if (topologyOf(kind, topology))
        m_context->setTopology(topology);
    m_context->draw(vertexCount, 0);
}

// Index 0 is the triangle count and 1 the draw calls since the last reset; other indices give 0.
// The figures are added up in drawMesh and draw.
uint32_t WinDX11Renderer::getStatistic(uint32_t index) const
{
    if (index == 0)
        return m_triangles;
    return index == 1 ? m_drawCalls : 0;
}

void WinDX11Renderer::resetStatistics()
{
    m_triangles = 0;
    m_drawCalls = 0;
}

// The result tells whether the shader was already the current one. A repeat only rebinds the
// technique, while a change runs the full bind. A null shader, or one of another back end, is
// still recorded as current, but nothing is applied for it.
bool WinDX11Renderer::bindShader(Shader* shader)
{
    // Applying the shader's stages and states is the device shader's work.
    auto* device = dynamic_cast<WinDX11Shader*>(shader);
    if (shader == m_currentShader) {
        if (device != nullptr)
            device->rebindTechnique();
        return true;
    }
    m_currentShader = shader;
    if (device != nullptr)
        device->bind();
    return false;
}

// The rectangle is passed on without being stored; m_targetRect keeps describing the targets.
void WinDX11Renderer::setViewport(const PixelRect& rect)
{
    if (m_context == nullptr)
        return;
    gfx::Viewport viewport;
    viewport.x = float(rect.x);
    viewport.y = float(rect.y);
    viewport.width = float(rect.width);
    viewport.height = float(rect.height);
    m_context->setViewport(viewport);
}

void WinDX11Renderer::setScissor(const PixelRect& rect)
{
    // The rectangle is kept as requested, before the size is limited, and also when there is no
    // context.
    m_scissorRect = rect;
    if (m_context == nullptr)
        return;
    gfx::Rect clipped;
    clipped.left = rect.x;
    clipped.top = rect.y;
    // The context wants edges, not sizes: x 10 with a width of 100 gives a right edge of 110.
    clipped.right = rect.x + std::min(rect.width, m_targetRect.width);
    clipped.bottom = rect.y + std::min(rect.height, m_targetRect.height);
    m_context->setScissor(clipped);
}

bool WinDX11Renderer::hasFeature(int32_t feature) const
{
    (void)feature;
    return true;
}

// One index serves two phases. With predicated false the query records what is drawn until
// endQuery; with predicated true the draws that follow depend on that recorded result. The
// matching endQuery must get the same flag, or it would end the other phase. Indices from
// kPredicateCount up are ignored.
void WinDX11Renderer::beginQuery(uint32_t index, bool predicated)
{
    if (m_context == nullptr || index >= kPredicateCount)
        return;
    if (predicated)
        m_context->setPredication(m_predicates[index].get());
    else
        m_context->beginPredicate(m_predicates[index].get());
}

void WinDX11Renderer::endQuery(uint32_t index, bool predicated)
{
    if (m_context == nullptr || index >= kPredicateCount)
        return;
    // Setting a null predicate makes later draws unconditional again.
    if (predicated)
        m_context->setPredication(nullptr);
    else
        m_context->endPredicate(m_predicates[index].get());
}

// Finds the device resource behind a texture. The back buffer belongs to the swap chain and is
// fetched into a reference supplied by the caller, which must outlive the use of the returned
// pointer. For other textures that reference stays empty and loading is waited for.
gfx::Resource* WinDX11Renderer::resourceOf(Texture* texture, gfx::Ref<gfx::Texture>& backBuffer)
{
    if (texture == nullptr)
        return nullptr;
    if (texture->getStorage() == TextureStorageBackBuffer) {
        if (m_swapChain)
            m_swapChain->buffer(0, backBuffer);
        return backBuffer.get();
    }
    WinDX11TextureData* data = deviceData(texture);
    if (data == nullptr)
        return nullptr;
    data->waitLoaded();
    return data->getResource();
}

void WinDX11Renderer::copyTextureRegion(Texture* source, Texture* destination, int32_t x, int32_t y,
                                        const PixelRect& sourceRect)
{
    gfx::Ref<gfx::Texture> sourceBuffer, destinationBuffer;
    gfx::Resource* from = resourceOf(source, sourceBuffer);
    gfx::Resource* to = resourceOf(destination, destinationBuffer);
    // Negative values are refused because the casts below would turn -1 into 4294967295. This also
    // covers missing textures, for which resourceOf gives null.
    if (m_context == nullptr || from == nullptr || to == nullptr || x < 0 || y < 0 || sourceRect.x < 0 ||
        sourceRect.y < 0 || sourceRect.width < 0 || sourceRect.height < 0)
        return;
    // The far edges are exclusive: x 16 with a width of 32 covers columns 16 to 47 and gives a
    // right edge of 48. The depth range from 0 to 1 selects the single slice of a 2D texture.
    gfx::Box box{uint32_t(sourceRect.x), uint32_t(sourceRect.y), 0, uint32_t(sourceRect.x + sourceRect.width),
                 uint32_t(sourceRect.y + sourceRect.height), 1};
    m_context->copyRegion(to, 0, uint32_t(x), uint32_t(y), 0, from, 0, &box);
}

void WinDX11Renderer::copyTexture(Texture* source, Texture* destination)
{
    gfx::Ref<gfx::Texture> sourceBuffer, destinationBuffer;
    gfx::Resource* from = resourceOf(source, sourceBuffer);
    gfx::Resource* to = resourceOf(destination, destinationBuffer);
    if (m_context != nullptr && from != nullptr && to != nullptr)
        m_context->copy(to, from);
}

// Copies one of the bound targets into a texture. The low three bits of which choose it: 0 to 3
// are the colour slots, 4 is the depth resource, and 5 to 7 copy nothing. A value of 9 therefore
// means slot 1.
void WinDX11Renderer::copyFromTarget(Texture* destination, uint32_t which, int32_t x, int32_t y,
                                     uint32_t subresource)
{
    gfx::Ref<gfx::Texture> backBuffer;
    gfx::Resource* source = nullptr;
    switch (which & 7) {
    case 0:
        source = m_boundResources[0];
        // An empty slot 0 means the back buffer only when no depth resource is bound either. With
        // a depth texture bound it is a depth-only pass, and there is no colour to copy.
        if (source == nullptr && m_boundDepthResource == nullptr && m_swapChain) {
            m_swapChain->buffer(0, backBuffer);
            source = backBuffer.get();
        }
        break;
    case 1: case 2: case 3:
        source = m_boundResources[which & 7];
        break;
    case 4:
        source = m_boundDepthResource;
        break;
    default:
        break;
    }
    gfx::Ref<gfx::Texture> destinationBuffer;
    gfx::Resource* target = resourceOf(destination, destinationBuffer);
    if (m_context == nullptr || source == nullptr || target == nullptr)
        return;
    // Multisampled targets cannot be copied texel by texel into a single-sampled texture, so they
    // are resolved as a whole and x and y play no part. The destination's format is used, or the
    // bound target's when the destination has no device data of its own, as with the back buffer.
    if (m_boundMultisampled) {
        const WinDX11TextureData* data = deviceData(destination);
        m_context->resolve(target, subresource, source, 0, data != nullptr ? data->getDxgiFormat() : m_boundFormat);
        return;
    }
    // The null box takes the whole source, and negative positions are moved to 0.
    m_context->copyRegion(target, subresource, uint32_t(std::max(0, x)), uint32_t(std::max(0, y)), 0, source, 0,
                          nullptr);
}

// Copies a device texture into a new CPU texture that the caller then owns. The device texture
// cannot be mapped directly, so each level goes through a staging texture. Textures of 3 pixels or
// fewer in either direction, other resource kinds and a failed staging texture give null.
Texture* WinDX11Renderer::readBackTexture(Texture* texture)
{
    if (texture == nullptr || texture->getWidth() <= 3 || texture->getHeight() <= 3 || m_device.get() == nullptr)
        return nullptr;
    WinDX11TextureData* data = deviceData(texture);
    if (data == nullptr)
        return nullptr;
    data->waitLoaded();
    gfx::Texture* source = data->getResource();
    if (source == nullptr || source->kind() != gfx::ResourceKind::Texture2D)
        return nullptr;
    const gfx::TextureDesc& sourceDesc = source->desc();
    gfx::TextureDesc desc;
    desc.width = sourceDesc.width;
    desc.height = sourceDesc.height;
    desc.format = sourceDesc.format;
    // Only levels the source has can be copied.
    desc.mipLevels = std::min<uint32_t>(uint32_t(std::max(1, texture->getLevelCount())), sourceDesc.mipLevels);
    desc.usage = gfx::Usage::Staging;
    desc.cpuAccess = gfx::CpuAccess::Read;
    gfx::Ref<gfx::Texture> staging;
    if (m_device->createTexture(desc, nullptr, staging) != gfx::Result::Ok || !staging)
        return nullptr;

    const uint32_t code = texture->getFormat();
    auto* copy = new Texture(TextureStorageCpu, "", texture->getWidth(), texture->getHeight(), code, nullptr, 0,
                             int32_t(desc.mipLevels));
    auto* pixels = new TextureDataSWRaw(*copy);
    // For block-compressed formats a stored row covers several pixel rows, and the division
    // further down rounds up: with blocks 4 high, a level of 10 pixel rows has (10 + 3) / 4 = 3
    // stored rows.
    const uint32_t rowsPerStorageRow = blockHeight(code);
    for (uint32_t i = 0; i < desc.mipLevels; ++i) {
        m_context->copyRegion(staging.get(), i, 0, 0, 0, source, i, nullptr);
        gfx::MappedSubresource mapped;
        // A level that cannot be mapped is skipped and the rest are still read, so a returned
        // texture does not prove that all levels were filled.
        if (m_context->map(staging.get(), i, gfx::MapKind::Read, mapped) != gfx::Result::Ok)
            continue;
        const TextureLevel* level = pixels->getLevel(int32_t(i));
        const uint64_t room = pixels->getLevelSize(int32_t(i));
        const uint64_t rowBytes = bytesForPixels(code, uint64_t(desc.width >> i));
        const uint32_t rows = ((desc.height >> i) + rowsPerStorageRow - 1) / rowsPerStorageRow;
        // The mapped rows may be padded. Source rows are therefore stepped by the pitch and
        // destination rows by their packed size: with a pitch of 512 and 300 bytes per row, row 2
        // is read at 1024 and written at 600.
        const size_t take = size_t(std::min<uint64_t>(mapped.rowPitch, rowBytes));
        for (uint32_t j = 0; level != nullptr && level->m_pixels != nullptr && j < rows; ++j) {
            // Stops before a row would run past the level's storage. With 300 bytes per row and
            // room for 1000, rows 0 to 2 end at 900 and row 3, which would end at 1200, is not
            // written.
            if ((j + 1) * rowBytes > room)
                break;
            std::memcpy(level->m_pixels + j * rowBytes, static_cast<const uint8_t*>(mapped.data) + size_t(j) * mapped.rowPitch,
                        take);
        }
        m_context->unmap(staging.get(), i);
    }
    return copy;
}

// Directs the output of the following draws into a vertex buffer until endStreamOutput. The upload
// comes first so that a device buffer exists to be the target.
void WinDX11Renderer::beginStreamOutput(VertexBuffer* target)
{
    WinDX11VertexBuffer* buffer = deviceBuffer(target);
    if (m_context == nullptr || buffer == nullptr)
        return;
    buffer->upload();
    // The first two input streams are emptied because a buffer cannot be read as an input while it
    // receives output, and an earlier draw may have left the target bound there.
    gfx::Buffer* none[2] = {};
    const uint32_t zeros[2] = {0, 0};
    m_context->setVertexBuffers(0, 2, none, zeros, zeros);
    m_context->setStreamOutTarget(buffer->getBuffer(), 0);
}

void WinDX11Renderer::endStreamOutput()
{
    if (m_context != nullptr)
        m_context->setStreamOutTarget(nullptr, 0);
}

// Starts a batch by mapping the ring's current buffer, which stays mapped until flushDebugLines.
// If mapping fails, m_lineData stays null and addDebugLine ignores its lines. Each begin needs a
// flush before the next one.
void WinDX11Renderer::beginDebugLines()
{
    m_lineCount = 0;
    m_lineData = nullptr;
    gfx::Buffer* buffer = m_lineBuffers[m_lineRing].get();
    gfx::MappedSubresource mapped;
    if (m_context != nullptr && buffer != nullptr &&
        m_context->map(buffer, 0, gfx::MapKind::WriteDiscard, mapped) == gfx::Result::Ok)
        m_lineData = static_cast<uint8_t*>(mapped.data);
}

void WinDX11Renderer::addDebugLine(const Point3& from, const ColourF& fromColour, const Point3& to,
                                   const ColourF& toColour)
{
    // A line takes 64 bytes, two vertices of 32 each, so this division gives the number of lines
    // the buffer can hold. Lines beyond it are dropped.
    if (m_lineData == nullptr || m_lineCount >= kDebugLineBufferBytes / 64)
        return;
    // The whole batch is later drawn with one shader, the one current when the last line was
    // added.
    m_lineShader = m_currentShader;
    // Each vertex is a position with a w of 1 followed by a colour, eight floats in all;
    // flushDebugLines relies on this layout for its stride.
    const float vertices[16] = {from.x, from.y, from.z, 1.0f, fromColour.r, fromColour.g, fromColour.b, fromColour.a,
                                to.x,   to.y,   to.z,   1.0f, toColour.r,   toColour.g,   toColour.b,   toColour.a};
    std::memcpy(m_lineData + size_t(m_lineCount) * 64, vertices, sizeof(vertices));
    m_lineCount += 1;
}

// Ends the batch: unmaps the buffer, draws the lines if there are any, and resets the state for
// the next begin. The unmap has to come before the draw, since the device cannot read a buffer
// that is still mapped for writing.
void WinDX11Renderer::flushDebugLines()
{
    gfx::Buffer* buffer = m_lineBuffers[m_lineRing].get();
    if (m_lineData != nullptr)
        m_context->unmap(buffer, 0);
    m_lineData = nullptr;
    if (m_lineCount > 0) {
        // A batch whose shader setRenderTargets cleared has nothing to draw it with.
        if (m_lineShader == nullptr) {
            // The flag limits the warning to the first such batch, as the case could otherwise
            // fill the log frame after frame.
            if (!m_lineShaderWarned)
                KZ_LOG_WARNING("A batch of %u debug lines has no shader and is not drawn\n", m_lineCount);
            m_lineShaderWarned = true;
        } else {
            bindShader(m_lineShader);
            // Eight floats of four bytes make up a vertex.
            const uint32_t stride = 32;
            const uint32_t offset = 0;
            m_context->setVertexBuffers(0, 1, &buffer, &stride, &offset);
            m_context->setTopology(gfx::Topology::LineList);
            // Two vertices per line: 5 lines draw 10 vertices.
            m_context->draw(2 * m_lineCount, 0);
        }
    }
    m_lineCount = 0;
    m_lineShader = nullptr;
    // The ring moves on even after an empty batch and wraps at kDebugLineBuffers, so the next
    // batch writes to another buffer than the one the device may still be reading.
    m_lineRing = (m_lineRing + 1) % kDebugLineBuffers;
}

} // namespace kz::graphics
