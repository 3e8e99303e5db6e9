/*
 * Declares the device, its immediate context and its swap chain, which work as one unit. The
 * device owns the context as a member, and the context refers back to it; a swap chain holds a
 * counted reference to the device and makes its back buffer through it. Resources carry their
 * bytes in a public HostImage, so the context and the device reach them without accessors. Calls
 * on any of these objects end up in the one set of statistics kept by the device.
 */
#pragma once

#include "platform/gfx/gfxBoundState.h"
#include "platform/gfx/gfxHostImage.h"

// The record device: checks every call as the renderer's interface does, counts it, and keeps
// resources in system memory, where clears, updates, copies, resolves and maps act; nothing is
// rasterised.
namespace gfx::record {

// The memory is allocated in full on construction and freed with the buffer, so the description
// must have passed its checks before one is built.
class RecordBuffer : public Buffer {
public:
    explicit RecordBuffer(const BufferDesc& desc) : Buffer(desc) { memory.allocate(desc.byteWidth); }
    HostImage memory;
};

// Multisampled textures keep sample 0 only.
class RecordTexture : public Texture {
public:
    explicit RecordTexture(const TextureDesc& desc) : Texture(desc) { memory.allocate(desc); }
    HostImage memory;
};

HostImage& memoryOf(Resource* resource);

class RecordDevice;

// Has no storage of its own for statistics or resource bytes: the bytes lie in the resources
// passed in, and the device is at hand through m_device.
class RecordContext : public BoundContext {
public:
    explicit RecordContext(RecordDevice& device) : m_device(device) {}

    void clearTarget(TargetView* view, const float colour[4]) override;
    void clearDepth(DepthView* view, uint32_t clearFlags, float depth, uint8_t stencil) override;
    Result map(Resource* resource, uint32_t subresource, MapKind kind, MappedSubresource& out) override;
    void unmap(Resource* resource, uint32_t subresource) override;
    void update(Resource* resource, uint32_t subresource, const Box* box, const void* data, uint32_t rowPitch,
                uint32_t depthPitch) override;
    void copy(Resource* destination, Resource* source) override;
    void copyRegion(Resource* destination, uint32_t destinationSubresource, uint32_t x, uint32_t y, uint32_t z,
                    Resource* source, uint32_t sourceSubresource, const Box* box) override;
    void resolve(Resource* destination, uint32_t destinationSubresource, Resource* source,
                 uint32_t sourceSubresource, Format format) override;

protected:
    void counted(uint64_t RecordStats::*kind, bool refused) override;

private:
    // A plain reference, not a counted one: the device owns this context, and a counted reference
    // back would keep the device alive for ever.
    RecordDevice& m_device;
};

class RecordDevice : public Device {
public:
    explicit RecordDevice(FeatureLevel level) : m_level(level), m_context(*this) {}

    FeatureLevel featureLevel() const override { return m_level; }
    DriverKind driverKind() const override { return DriverKind::Reference; }
    // Points at a member, so the context is valid only while the device is and must not be deleted
    // by the caller.
    Context* immediateContext() override { return &m_context; }
    Result createBuffer(const BufferDesc& desc, const SubresourceData* initial, Ref<Buffer>& out) override;
    Result createTexture(const TextureDesc& desc, const SubresourceData* initial, Ref<Texture>& out) override;
    Result createShaderView(Resource* resource, const ShaderViewDesc* desc, Ref<ShaderView>& out) override;
    Result createTargetView(Resource* resource, const TargetViewDesc* desc, Ref<TargetView>& out) override;
    Result createDepthView(Resource* resource, const DepthViewDesc* desc, Ref<DepthView>& out) override;
    std::vector<uint32_t> sampleCounts(Format format) override;
    Result createShader(ShaderStage stage, const void* bytes, size_t size, Ref<Shader>& out) override;
    Result createGeometryShaderWithStreamOutput(const void* bytes, size_t size, const StreamOutputEntry* entries,
                                                uint32_t entryCount, const uint32_t* strides, uint32_t strideCount,
                                                uint32_t rasterizedStream, Ref<Shader>& out) override;
    Result createInputLayout(const InputElementDesc* elements, uint32_t count, const void* vertexBytes,
                             size_t vertexSize, Ref<InputLayout>& out) override;
    Result createRasterizerState(const RasterizerDesc& desc, Ref<RasterizerState>& out) override;
    Result createBlendState(const BlendDesc& desc, Ref<BlendState>& out) override;
    Result createDepthStencilState(const DepthStencilDesc& desc, Ref<DepthStencilState>& out) override;
    Result createSamplerState(const SamplerDesc& desc, Ref<SamplerState>& out) override;
    Result createPredicate(Ref<Predicate>& out) override;
    const RecordStats* recordStats() const override { return &m_stats; }

    // Counts one call of a kind, and a refusal when it failed its checks.
    void count(uint64_t RecordStats::*kind, bool refused = false);

private:
    FeatureLevel m_level;
    // Built before the lock and the statistics below, as members are constructed in order of
    // declaration. The RecordContext constructor may store the reference to the device but must
    // not count anything through it.
    RecordContext m_context;
    std::mutex m_statsLock;
    RecordStats m_stats;
};

// Keeps a single texture however many buffers the description asks for, so index 0 is the only one
// that can be fetched. The description, the texture and the fullscreen flag are guarded by m_lock;
// methods that call another locking method must not hold it, because std::mutex is not recursive.
class RecordSwapChain : public SwapChain {
public:
    RecordSwapChain(RecordDevice& device, const SwapChainDesc& desc);

    Result present(uint32_t interval, bool testOnly) override;
    Result buffer(uint32_t index, Ref<Texture>& out) override;
    SwapChainDesc desc() const override;
    Result resizeBuffers(uint32_t count, uint32_t width, uint32_t height, Format format) override;
    Result resizeTarget(const Mode& mode) override;
    Result setFullscreen(bool fullscreen) override;
    bool fullscreen() const override;

private:
    // A counted reference, so the device outlives the swap chains made from it even when the
    // caller lets go of it first.
    Ref<RecordDevice> m_device;
    // Mutable because the const getters lock it too. resizeBuffers takes the device's statistics
    // lock while holding this one, so code holding the statistics lock must never call into a swap
    // chain.
    mutable std::mutex m_lock;
    SwapChainDesc m_desc;
    // Replaced only by resizeBuffers, and only while this is the sole reference to the texture.
    Ref<Texture> m_buffer;
    bool m_fullscreen = false;
};

// The back buffer's description for a swap chain: a 2D render target usable as copy source.
TextureDesc backBufferDesc(uint32_t width, uint32_t height, Format format);
// Checks a swap chain's description; a size of 0 stands for the window's size (given).
Result checkSwapChainDesc(SwapChainDesc& desc, uint32_t windowWidth, uint32_t windowHeight);

Result createRecordDevice(FeatureLevel level, Ref<Device>& device);
// The device must be a RecordDevice, as it is cast to one without a check.
Result createRecordSwapChain(Device& device, const SwapChainDesc& desc, Ref<SwapChain>& swapChain);

} // namespace gfx::record
