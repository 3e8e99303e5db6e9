#pragma once

#include "platform/gfx/gfxBoundState.h"
#include "platform/gfx/gfxHostImage.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <map>
#include <mutex>

typedef struct _XDisplay Display;

// The OpenGL device: OpenGL 4.5 core through EGL. Resources live in one share group; each thread
// that uses the device gets a GL context of its own in that group, and a resource written in one
// context is fenced before another uses it.
namespace gfx {
struct ShaderObject;
}

namespace gfx::gl {

// What every GL-backed resource keeps: its GL object (none for staging resources, which live in CPU
// memory), a CPU image for staging data and texture maps, and the fence of its last write.
struct GlStorage {
    GLuint name = 0;
    GLenum target = 0;
    HostImage host;
    GLsync fence = nullptr;
    uint64_t writer = 0;
    void* mapped = nullptr;
};

// The EGL display and the share group of one device: every GL object lives in it, and resources
// keep it (not the device) alive, so that the context's bindings never keep their own device.
class GlShare : public RefCounted {
public:
    GlShare(DriverKind kind);
    ~GlShare() override;

    // Opens the display (an X connection of its own when there is a window) and makes the share
    // group's root context.
    Result open(const WindowTarget* window);

    // Makes this thread's context current (creating it on first use); returns its id for fences.
    uint64_t makeCurrent();
    // Called from a thread's exit for the context it made.
    void forgetContext(EGLContext context);
    // Fences: wait for another context's last write; record this context's write.
    void awaitWrites(GlStorage& storage, uint64_t context);
    void markWritten(GlStorage& storage, uint64_t context);
    // GL errors after a call, when checking is on.
    void checkErrors(const char* call);
    void destroyObjects(GLuint texture, GLuint buffer, GLsync fence);
    enum class Named { Program, Sampler };
    void destroyNamed(Named kind, GLuint name);

    EGLDisplay display() const { return m_display; }
    ::Display* xDisplay() const { return m_x; }
    EGLConfig windowConfig() const { return m_windowConfig; }

private:
    Result initDisplay(const WindowTarget* window);
    EGLContext newContext();

    DriverKind m_kind;
    uint64_t m_serial = 0;
    EGLDisplay m_display = EGL_NO_DISPLAY;
    bool m_ownsDisplay = false;
    ::Display* m_x = nullptr;
    // m_x was handed to EGL: it is kept open when this ends (see keepHandedToEgl).
    bool m_handedToEgl = false;
    EGLConfig m_config = nullptr;
    EGLConfig m_windowConfig = nullptr;
    bool m_needsPbuffer = false;
    // The share group's root: never current, alive as long as the group.
    EGLContext m_root = EGL_NO_CONTEXT;
    struct ThreadSurface {
        EGLContext context;
        EGLSurface surface;
    };
    std::mutex m_contextsLock;
    std::vector<ThreadSurface> m_contexts;
    bool m_check = false;
};

class GlBuffer : public Buffer {
public:
    GlBuffer(GlShare& share, const BufferDesc& desc);
    ~GlBuffer() override;
    GlStorage gl;

private:
    Ref<GlShare> m_share;
};

class GlTexture : public Texture {
public:
    GlTexture(GlShare& share, const TextureDesc& desc);
    ~GlTexture() override;
    GlStorage gl;

private:
    Ref<GlShare> m_share;
};

// One stage's separable program.
class GlShader : public Shader {
public:
    GlShader(GlShare& share, const ShaderObject& object, GLuint program, uint32_t streamStride);
    ~GlShader() override;
    GLuint program = 0;
    // A geometry program that captures its outputs, and the primitives it writes (GL_POINTS,
    // GL_LINES or GL_TRIANGLES, as transform feedback names them).
    bool streamOutput = false;
    GLenum outputPrimitive = GL_POINTS;
    uint32_t streamStride = 0;

private:
    Ref<GlShare> m_share;
};

class GlSamplerState : public SamplerState {
public:
    GlSamplerState(GlShare& share, const SamplerDesc& desc);
    ~GlSamplerState() override;
    GLuint name = 0;

private:
    Ref<GlShare> m_share;
};

class GlShaderView : public ShaderView {
public:
    GlShaderView(GlShare& share, Resource* resource, const ShaderViewDesc& desc, GLuint name);
    ~GlShaderView() override;
    // A texture view with the view's format, mips and swizzle.
    GLuint name = 0;

private:
    Ref<GlShare> m_share;
};

GlStorage& storageOf(Resource* resource);
GLenum glComparison(Comparison comparison);

// An occlusion predicate: a query of whether any sample passed. Query objects belong to one GL
// context: the one of the thread that first begins it.
class GlPredicate : public Predicate {
public:
    explicit GlPredicate(GlShare& share) : m_share(&share) {}
    ~GlPredicate() override;
    GLuint name = 0;
    uint64_t context = 0;
    // Begun and ended at least once, and not counting now: conditional rendering may wait for it.
    bool ended = false;
    bool counting = false;

private:
    Ref<GlShare> m_share;
};

class GlDevice;

class GlContext : public BoundContext {
public:
    explicit GlContext(GlDevice& device) : m_device(device) {}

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

    // The GL state a clear, resolve or present changed behind the pipeline's back.
    void forgetState();

protected:
    void execute(const DrawCall& call) override;
    void streamOutChanged() override { m_streamOutWritten = 0; }
    void predicateBegun(Predicate* predicate, bool begin) override;

private:
    // The objects GL does not share between contexts, and what each context was last given.
    struct PerContext {
        GLuint vertexArray = 0, pipeline = 0, framebuffer = 0, feedbackQuery = 0;
        uint32_t enabledAttributes = 0;
        bool known = false;
        bool framebufferComplete = false;
        Ref<TargetView> targets[kMaxTargets];
        Ref<DepthView> depth;
        Ref<Shader> shaders[kStageCount];
        Ref<RasterizerState> rasterizer;
        Ref<BlendState> blend;
        Ref<DepthStencilState> depthStencil;
        bool colourWrites = true;
    };
    void copyResolved(Resource* destination, uint32_t destinationSubresource, Resource* source,
                      uint32_t sourceSubresource, const CopyRegion& region, uint64_t context);
    void openWriteMasks();
    PerContext& perContext(uint64_t context);
    bool bindTargets(PerContext& objects, uint64_t context);
    void bindShaders(PerContext& objects);
    void bindVertexInput(PerContext& objects, uint64_t context);
    void bindResources(uint64_t context);
    void bindStates(PerContext& objects);
    void drawCall(const DrawCall& call, GLenum mode);

    GlDevice& m_device;
    std::map<uint64_t, PerContext> m_perContext;
    // Bytes the draws since the target was set have written.
    uint32_t m_streamOutWritten = 0;
    Ref<SamplerState> m_defaultSampler;
    Ref<Buffer> m_zeroConstants;
};

class GlDevice : public Device {
public:
    GlDevice(DriverKind kind, FeatureLevel level);

    Result open(const WindowTarget* window);

    FeatureLevel featureLevel() const override { return m_level; }
    DriverKind driverKind() const override { return m_kind; }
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

    GlShare& share() { return *m_share; }
    uint64_t makeCurrent() { return m_share->makeCurrent(); }
    void awaitWrites(GlStorage& storage, uint64_t context) { m_share->awaitWrites(storage, context); }
    void markWritten(GlStorage& storage, uint64_t context) { m_share->markWritten(storage, context); }
    void checkErrors(const char* call) { m_share->checkErrors(call); }

    // Texel transfer between a texture and tightly packed memory (depth words converted).
    void writeTexels(GlTexture& texture, uint32_t mip, uint32_t slice, const Box& box, const uint8_t* data,
                     uint32_t rowPitch, uint32_t depthPitch);
    std::vector<uint8_t> readTexels(GlTexture& texture, uint32_t mip, uint32_t slice, const Box& box);
    // A framebuffer of one attachment, for clears, resolves and presents; 0 when it is incomplete.
    GLuint attachmentFramebuffer(GlTexture& texture, uint32_t mip, uint32_t layer, bool depth);

    const std::string& renderer() const { return m_renderer; }
    const std::string& version() const { return m_version; }
    GlContext& context() { return m_context; }

private:
    bool contextFits();
    void listSampleCounts();
    uint32_t fitSampleCount(Format format, uint32_t wanted);
    Result makeShader(ShaderObject& object, const std::vector<std::string>& varyings, uint32_t streamStride,
                      Ref<Shader>& out);

    DriverKind m_kind;
    FeatureLevel m_level;
    Ref<GlShare> m_share;
    GlContext m_context;
    std::map<Format, std::vector<uint32_t>> m_sampleCounts;
    std::string m_renderer, m_version;
};

class GlSwapChain : public SwapChain {
public:
    GlSwapChain(GlDevice& device, const SwapChainDesc& desc);
    ~GlSwapChain() override;
    Result open();

    Result present(uint32_t interval, bool testOnly) override;
    Result buffer(uint32_t index, Ref<Texture>& out) override;
    SwapChainDesc desc() const override;
    Result resizeBuffers(uint32_t count, uint32_t width, uint32_t height, Format format) override;
    Result resizeTarget(const Mode& mode) override;
    Result setFullscreen(bool fullscreen) override;
    bool fullscreen() const override;

private:
    bool occluded();
    void show(uint64_t context);
    void waitForTick();

    Ref<GlDevice> m_device;
    SwapChainDesc m_desc;
    Ref<Texture> m_buffer;
    EGLSurface m_surface = EGL_NO_SURFACE;
    bool m_fullscreen = false;
    int m_visibility = 0;
};

Result createGlDevice(DriverKind kind, FeatureLevel level, const SwapChainDesc* desc, Ref<Device>& device,
                      Ref<SwapChain>* swapChain);

} // namespace gfx::gl
