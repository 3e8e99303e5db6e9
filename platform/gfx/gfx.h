#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// The graphics device interface the renderer draws through: one call for each device, context,
// swap-chain and factory call the renderer makes, with the behaviour it relies on. Formats carry
// the numbering of the interface the renderer was written against, so the numbers it quotes hold.
namespace gfx {

enum class Result {
    Ok,
    // The window cannot be seen: present showed nothing.
    Occluded,
    InvalidArg,
    InvalidCall,
    OutOfMemory,
    Unsupported,
    // There is no display to ask right now.
    NotCurrentlyAvailable,
    NotFound,
    Failed,
};
const char* resultName(Result result);

// ---- Reference counting ---------------------------------------------------------------------

class RefCounted {
public:
    RefCounted() = default;
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;

    void addRef() const { m_refs.fetch_add(1, std::memory_order_relaxed); }
    void release() const
    {
        if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    int refCount() const { return m_refs.load(std::memory_order_acquire); }

protected:
    virtual ~RefCounted() = default;

private:
    // A new object starts with its creator's reference.
    mutable std::atomic<int> m_refs{1};
};

template <typename T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    // Takes a reference of its own.
    explicit Ref(T* object) : m_object(object)
    {
        if (m_object)
            m_object->addRef();
    }
    Ref(const Ref& other) : Ref(other.m_object) {}
    Ref(Ref&& other) noexcept : m_object(other.m_object) { other.m_object = nullptr; }
    template <typename U>
    Ref(const Ref<U>& other) : Ref(static_cast<T*>(other.get()))
    {
    }
    ~Ref() { reset(); }
    Ref& operator=(Ref other) noexcept
    {
        std::swap(m_object, other.m_object);
        return *this;
    }

    // Takes over the creator's reference of a new object.
    static Ref adopt(T* object)
    {
        Ref ref;
        ref.m_object = object;
        return ref;
    }
    void reset()
    {
        if (m_object)
            m_object->release();
        m_object = nullptr;
    }
    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    T* m_object = nullptr;
};

// ---- Log sink ---------------------------------------------------------------------------------

enum class LogLevel { Info, Warning, Error };
using LogSink = std::function<void(LogLevel, const std::string&)>;
// Standard error until start-up points it at the engine log; an empty sink restores that.
void setLogSink(LogSink sink);
void log(LogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// ---- Formats, usages, flags --------------------------------------------------------------------

enum class Format : uint32_t {
    Unknown = 0,
    R32G32B32A32_FLOAT = 2,
    R32G32B32A32_UINT = 3,
    R32G32B32_FLOAT = 6,
    R16G16B16A16_FLOAT = 10,
    R16G16B16A16_UNORM = 11,
    R16G16B16A16_UINT = 12,
    R16G16B16A16_SNORM = 13,
    R16G16B16A16_SINT = 14,
    R32G32_FLOAT = 16,
    R32G32_UINT = 17,
    R10G10B10A2_UNORM = 24,
    R10G10B10A2_UINT = 25,
    R11G11B10_FLOAT = 26,
    R8G8B8A8_UNORM = 28,
    R8G8B8A8_UNORM_SRGB = 29,
    R8G8B8A8_UINT = 30,
    R16G16_FLOAT = 34,
    R16G16_UNORM = 35,
    R16G16_UINT = 36,
    R16G16_SNORM = 37,
    R32_FLOAT = 41,
    R24G8_TYPELESS = 44,
    D24_UNORM_S8_UINT = 45,
    R24_UNORM_X8_TYPELESS = 46,
    R8G8_UNORM = 49,
    R16_FLOAT = 54,
    R16_UNORM = 56,
    R8_UNORM = 61,
    A8_UNORM = 65,
    BC1_UNORM = 71,
    BC1_UNORM_SRGB = 72,
    BC2_UNORM = 74,
    BC2_UNORM_SRGB = 75,
    BC3_UNORM = 77,
    BC3_UNORM_SRGB = 78,
    BC4_UNORM = 80,
    BC5_UNORM = 83,
    B5G6R5_UNORM = 85,
    B5G5R5A1_UNORM = 86,
    B8G8R8A8_UNORM = 87,
};

enum class Usage : uint32_t { Default = 0, Immutable = 1, Dynamic = 2, Staging = 3 };

namespace Bind {
constexpr uint32_t VertexBuffer = 0x1;
constexpr uint32_t IndexBuffer = 0x2;
constexpr uint32_t ConstantBuffer = 0x4;
constexpr uint32_t ShaderResource = 0x8;
constexpr uint32_t StreamOutput = 0x10;
constexpr uint32_t RenderTarget = 0x20;
constexpr uint32_t DepthStencil = 0x40;
} // namespace Bind

namespace CpuAccess {
constexpr uint32_t Write = 0x10000;
constexpr uint32_t Read = 0x20000;
} // namespace CpuAccess

namespace Misc {
constexpr uint32_t TextureCube = 0x4;
} // namespace Misc

enum class MapKind : uint32_t { Read = 1, Write = 2, ReadWrite = 3, WriteDiscard = 4, WriteNoOverwrite = 5 };

namespace ClearFlag {
constexpr uint32_t Depth = 0x1;
constexpr uint32_t Stencil = 0x2;
} // namespace ClearFlag

enum class DriverKind { Hardware, Warp, Reference };
enum class FeatureLevel : uint32_t { Level10_0 = 0xa000, Level10_1 = 0xa100, Level11_0 = 0xb000 };

// ---- Resources and views ----------------------------------------------------------------------

enum class ResourceKind { Buffer, Texture1D, Texture2D, Texture3D };

struct BufferDesc {
    uint32_t byteWidth = 0;
    Usage usage = Usage::Default;
    uint32_t bindFlags = 0;
    uint32_t cpuAccess = 0;
    uint32_t miscFlags = 0;
    uint32_t structureStride = 0;
};

// One description for the three texture kinds: 1D textures use width, 2D width and height, 3D all
// three sizes (arraySize stays 1 for 3D).
struct TextureDesc {
    ResourceKind kind = ResourceKind::Texture2D;
    uint32_t width = 1;
    uint32_t height = 1;
    uint32_t depth = 1;
    // 0 asks for the full chain; the created texture reports the count it got.
    uint32_t mipLevels = 1;
    uint32_t arraySize = 1;
    Format format = Format::Unknown;
    uint32_t sampleCount = 1;
    Usage usage = Usage::Default;
    uint32_t bindFlags = 0;
    uint32_t cpuAccess = 0;
    uint32_t miscFlags = 0;
};

// Initial data of one subresource (or of a buffer).
struct SubresourceData {
    const void* data = nullptr;
    uint32_t rowPitch = 0;
    uint32_t depthPitch = 0;
};

struct MappedSubresource {
    void* data = nullptr;
    uint32_t rowPitch = 0;
    uint32_t depthPitch = 0;
};

// Texels (for block formats, texel coordinates on block edges); right, bottom and back are past
// the end.
struct Box {
    uint32_t left = 0, top = 0, front = 0, right = 0, bottom = 0, back = 1;
};

class Resource : public RefCounted {
public:
    ResourceKind kind() const { return m_kind; }

protected:
    explicit Resource(ResourceKind kind) : m_kind(kind) {}

private:
    ResourceKind m_kind;
};

class Buffer : public Resource {
public:
    const BufferDesc& desc() const { return m_desc; }

protected:
    explicit Buffer(const BufferDesc& desc) : Resource(ResourceKind::Buffer), m_desc(desc) {}

private:
    BufferDesc m_desc;
};

class Texture : public Resource {
public:
    const TextureDesc& desc() const { return m_desc; }
    uint32_t subresourceCount() const { return m_desc.mipLevels * m_desc.arraySize; }

protected:
    explicit Texture(const TextureDesc& desc) : Resource(desc.kind), m_desc(desc) {}

private:
    TextureDesc m_desc;
};

enum class ViewKind { Texture1D, Texture2D, Texture2DMS, Texture3D, TextureCube };

// A null description pointer at creation means: the resource's own format, its kind, every mip.
struct ShaderViewDesc {
    Format format = Format::Unknown;
    ViewKind kind = ViewKind::Texture2D;
    uint32_t mostDetailedMip = 0;
    // 0xffffffff: every mip from mostDetailedMip on.
    uint32_t mipLevels = 0xffffffff;
};

struct TargetViewDesc {
    Format format = Format::Unknown;
    ViewKind kind = ViewKind::Texture2D;
    uint32_t mipSlice = 0;
    // 3D targets: the depth slices bound; 0xffffffff wSize means all from firstSlice.
    uint32_t firstSlice = 0;
    uint32_t sliceCount = 0xffffffff;
};

struct DepthViewDesc {
    Format format = Format::Unknown;
    ViewKind kind = ViewKind::Texture2D;
    uint32_t mipSlice = 0;
};

template <typename Desc>
class View : public RefCounted {
public:
    Resource* resource() const { return m_resource.get(); }
    const Desc& desc() const { return m_desc; }

    View(Resource* resource, const Desc& desc) : m_resource(resource), m_desc(desc) {}

private:
    Ref<Resource> m_resource;
    Desc m_desc;
};

class ShaderView : public View<ShaderViewDesc> {
public:
    using View::View;
};
class TargetView : public View<TargetViewDesc> {
public:
    using View::View;
};
class DepthView : public View<DepthViewDesc> {
public:
    using View::View;
};

// ---- Context ----------------------------------------------------------------------------------

// Texture stages: 0 pixel, 1 vertex, 2 geometry, each with 20 shader-view slots.
constexpr uint32_t kStageCount = 3;
constexpr uint32_t kShaderViewSlots = 20;
constexpr uint32_t kMaxTargets = 8;

class Shader;
class InputLayout;
class RasterizerState;
class BlendState;
class DepthStencilState;
class SamplerState;
class Predicate;
enum class ShaderStage : uint32_t;

enum class Topology : uint32_t {
    Undefined = 0,
    PointList = 1,
    LineList = 2,
    LineStrip = 3,
    TriangleList = 4,
    TriangleStrip = 5,
};

// Top-left corner and size in pixels; depth runs minDepth..maxDepth within 0..1.
struct Viewport {
    float x = 0, y = 0, width = 0, height = 0, minDepth = 0, maxDepth = 1;
};

// Pixels; right and bottom are past the end and may lie past the target.
struct Rect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// The immediate context. Every call may come from any thread; the context takes one call at a time.
class Context {
public:
    virtual ~Context() = default;

    // Binding a resource as output takes it off every input slot.
    virtual void setTargets(uint32_t count, TargetView* const* views, DepthView* depth) = 0;
    // A resource bound as output is bound as null instead.
    virtual void setShaderViews(uint32_t stage, uint32_t firstSlot, uint32_t count, ShaderView* const* views) = 0;
    virtual ShaderView* shaderView(uint32_t stage, uint32_t slot) const = 0;
    virtual TargetView* target(uint32_t index) const = 0;
    virtual DepthView* depthTarget() const = 0;

    virtual void clearTarget(TargetView* view, const float colour[4]) = 0;
    virtual void clearDepth(DepthView* view, uint32_t clearFlags, float depth, uint8_t stencil) = 0;

    // Fails, with no pointer, for a resource without that CPU access or a subresource out of range.
    virtual Result map(Resource* resource, uint32_t subresource, MapKind kind, MappedSubresource& out) = 0;
    virtual void unmap(Resource* resource, uint32_t subresource) = 0;
    virtual void update(Resource* resource, uint32_t subresource, const Box* box, const void* data,
                        uint32_t rowPitch, uint32_t depthPitch) = 0;

    virtual void copy(Resource* destination, Resource* source) = 0;
    // The source box (or the whole subresource when null) lands at (x, y, z) of the destination.
    virtual void copyRegion(Resource* destination, uint32_t destinationSubresource, uint32_t x, uint32_t y,
                            uint32_t z, Resource* source, uint32_t sourceSubresource, const Box* box) = 0;
    virtual void resolve(Resource* destination, uint32_t destinationSubresource, Resource* source,
                         uint32_t sourceSubresource, Format format) = 0;

    // The pipeline. A null state object stands for the default description; a null shader leaves
    // its stage empty (with no pixel program a draw writes no colour, depth and stencil still apply).
    virtual void setInputLayout(InputLayout* layout) = 0;
    virtual void setTopology(Topology topology) = 0;
    virtual void setVertexBuffers(uint32_t firstStream, uint32_t count, Buffer* const* buffers, const uint32_t* strides,
                                  const uint32_t* offsets) = 0;
    // Indices are 16-bit.
    virtual void setIndexBuffer(Buffer* buffer, uint32_t offset) = 0;
    virtual void setShader(ShaderStage stage, Shader* shader) = 0;
    virtual void setConstantBuffers(uint32_t stage, uint32_t firstSlot, uint32_t count, Buffer* const* buffers) = 0;
    virtual void setSamplers(uint32_t stage, uint32_t firstSlot, uint32_t count, SamplerState* const* samplers) = 0;
    virtual void setRasterizerState(RasterizerState* state) = 0;
    virtual void setViewport(const Viewport& viewport) = 0;
    virtual void setScissor(const Rect& rect) = 0;
    virtual void setBlendState(BlendState* state, uint32_t sampleMask) = 0;
    virtual void setDepthStencilState(DepthStencilState* state, uint32_t stencilReference) = 0;
    // Draws of a geometry program with stream output write their records from the offset on; each
    // draw appends after the last, until the target is set again. A primitive that does not fit is
    // dropped whole.
    virtual void setStreamOutTarget(Buffer* buffer, uint32_t offset) = 0;

    virtual void draw(uint32_t vertexCount, uint32_t startVertex) = 0;
    virtual void drawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex) = 0;
    virtual void drawInstanced(uint32_t verticesPerInstance, uint32_t instanceCount, uint32_t startVertex,
                               uint32_t startInstance) = 0;
    virtual void drawIndexedInstanced(uint32_t indicesPerInstance, uint32_t instanceCount, uint32_t startIndex,
                                      int32_t baseVertex, uint32_t startInstance) = 0;

    // Occlusion predicates count the samples that pass between begin and end; with predication on,
    // draws are skipped when the predicate saw none (null turns predication off).
    virtual void beginPredicate(Predicate* predicate) = 0;
    virtual void endPredicate(Predicate* predicate) = 0;
    virtual void setPredication(Predicate* predicate) = 0;
};

// ---- Shaders and input layouts ---------------------------------------------------------------

enum class ShaderStage : uint32_t { Pixel = 0, Vertex = 1, Geometry = 2 };
const char* stageName(ShaderStage stage);

constexpr uint32_t kConstantBufferSlots = 14;
constexpr uint32_t kSamplerSlots = 16;
constexpr uint32_t kVertexStreams = 4;
constexpr uint32_t kMaxInputElements = 64;
constexpr uint32_t kMaxStreamOutputEntries = 16;

// What a program reads and writes, as its shader object declares it.
struct ShaderInterface {
    // A vertex input: the semantic the input layout names, and the program's attribute location.
    struct Input {
        std::string semantic;
        uint32_t index = 0;
        uint32_t location = 0;
    };
    // An output stream output may capture: its semantic and the program's variable.
    struct Output {
        std::string semantic;
        uint32_t index = 0;
        std::string variable;
    };
    struct ConstantBuffer {
        uint32_t slot = 0;
        // std140 float4 registers.
        uint32_t registers = 0;
    };
    std::vector<Input> inputs;
    std::vector<Output> outputs;
    std::vector<ConstantBuffer> constantBuffers;
    // Bit n: view slot n (sampler slot n) is read.
    uint32_t viewSlots = 0;
    uint32_t samplerSlots = 0;
    bool writesDepth = false;
    bool discards = false;
};

class Shader : public RefCounted {
public:
    Shader(ShaderStage stage, std::string name, ShaderInterface interface)
        : m_stage(stage), m_name(std::move(name)), m_interface(std::move(interface))
    {
    }
    ShaderStage stage() const { return m_stage; }
    // The object's name as its descriptor gives it ("B_E.o").
    const std::string& name() const { return m_name; }
    const ShaderInterface& interface() const { return m_interface; }

private:
    ShaderStage m_stage;
    std::string m_name;
    ShaderInterface m_interface;
};

// One captured output of a geometry program with stream output.
struct StreamOutputEntry {
    uint32_t stream = 0;
    const char* semanticName = nullptr;
    uint32_t semanticIndex = 0;
    uint8_t startComponent = 0;
    uint8_t componentCount = 0;
    uint8_t outputSlot = 0;
};

enum class InputClass : uint32_t { PerVertex = 0, PerInstance = 1 };

struct InputElementDesc {
    const char* semanticName = nullptr;
    uint32_t semanticIndex = 0;
    Format format = Format::Unknown;
    uint32_t inputSlot = 0;
    uint32_t alignedByteOffset = 0;
    InputClass inputClass = InputClass::PerVertex;
    // 0 per vertex, 1 per instance.
    uint32_t stepRate = 0;
};

// An input layout checked against one vertex program: each element carries the attribute location
// the program reads it at (none when the program does not read it).
class InputLayout : public RefCounted {
public:
    static constexpr uint32_t kUnread = 0xffffffff;
    struct Attribute {
        // The element as given, but for its semantic name, which is kept here.
        InputElementDesc element;
        std::string semantic;
        uint32_t location = kUnread;
    };
    explicit InputLayout(std::vector<Attribute> attributes) : m_attributes(std::move(attributes)) {}
    const std::vector<Attribute>& attributes() const { return m_attributes; }

private:
    std::vector<Attribute> m_attributes;
};

// ---- State objects ----------------------------------------------------------------------------

enum class Comparison : uint32_t {
    Never = 1,
    Less = 2,
    Equal = 3,
    LessEqual = 4,
    Greater = 5,
    NotEqual = 6,
    GreaterEqual = 7,
    Always = 8,
};

enum class FillMode : uint32_t { Wireframe = 2, Solid = 3 };
enum class CullMode : uint32_t { None = 1, Front = 2, Back = 3 };

// Front faces are clockwise as seen on the target; depth clipping is on. The other settings of the
// interface (counter-clockwise fronts, depth bias, no depth clipping, antialiased lines) are refused.
struct RasterizerDesc {
    FillMode fill = FillMode::Solid;
    CullMode cull = CullMode::Back;
    bool frontCounterClockwise = false;
    int32_t depthBias = 0;
    float depthBiasClamp = 0;
    float slopeScaledDepthBias = 0;
    bool depthClip = true;
    bool scissor = false;
    bool multisample = false;
    bool antialiasedLine = false;
};

enum class BlendFactor : uint32_t {
    Zero = 1,
    One = 2,
    SourceColour = 3,
    InverseSourceColour = 4,
    SourceAlpha = 5,
    InverseSourceAlpha = 6,
    DestinationAlpha = 7,
    InverseDestinationAlpha = 8,
    DestinationColour = 9,
    InverseDestinationColour = 10,
};
enum class BlendOp : uint32_t { Add = 1, Subtract = 2, ReverseSubtract = 3, Min = 4, Max = 5 };

namespace ColourWrite {
constexpr uint8_t Red = 0x1, Green = 0x2, Blue = 0x4, Alpha = 0x8, All = 0xf;
} // namespace ColourWrite

// One description for every target. Alpha factors cannot be colour factors.
struct BlendDesc {
    bool alphaToCoverage = false;
    bool enable = false;
    BlendFactor source = BlendFactor::One;
    BlendFactor destination = BlendFactor::Zero;
    BlendOp op = BlendOp::Add;
    BlendFactor sourceAlpha = BlendFactor::One;
    BlendFactor destinationAlpha = BlendFactor::Zero;
    BlendOp opAlpha = BlendOp::Add;
    uint8_t writeMask = ColourWrite::All;
};

enum class StencilOp : uint32_t {
    Keep = 1,
    Zero = 2,
    Replace = 3,
    IncrementClamp = 4,
    DecrementClamp = 5,
    Invert = 6,
    IncrementWrap = 7,
    DecrementWrap = 8,
};

struct StencilFace {
    StencilOp fail = StencilOp::Keep;
    StencilOp depthFail = StencilOp::Keep;
    StencilOp pass = StencilOp::Keep;
    Comparison test = Comparison::Always;
};

// The stencil reference is given when the state is applied.
struct DepthStencilDesc {
    bool depthTest = true;
    bool depthWrite = true;
    Comparison depth = Comparison::Less;
    bool stencil = false;
    uint8_t stencilReadMask = 0xff;
    uint8_t stencilWriteMask = 0xff;
    StencilFace front;
    StencilFace back;
};

enum class Filter : uint32_t {
    Point = 0x00,
    // Linear within a mip, point between mips.
    Bilinear = 0x14,
    Trilinear = 0x15,
    Anisotropic = 0x55,
    // Bilinear, comparing each texel with the reference before filtering.
    ComparisonBilinear = 0x94,
};
enum class AddressMode : uint32_t { Wrap = 1, Mirror = 2, Clamp = 3 };

// The border colour is white.
struct SamplerDesc {
    Filter filter = Filter::Trilinear;
    AddressMode u = AddressMode::Clamp;
    AddressMode v = AddressMode::Clamp;
    AddressMode w = AddressMode::Clamp;
    float mipBias = 0;
    uint32_t maxAnisotropy = 1;
    // Used by comparison filters only: less or greater.
    Comparison comparison = Comparison::Never;
    float minLevel = 0;
    float maxLevel = 3.402823466e+38f;
};

class Predicate : public RefCounted {};

template <typename Desc>
class StateObject : public RefCounted {
public:
    explicit StateObject(const Desc& desc) : m_desc(desc) {}
    const Desc& desc() const { return m_desc; }

private:
    Desc m_desc;
};

class RasterizerState : public StateObject<RasterizerDesc> {
public:
    using StateObject::StateObject;
};
class BlendState : public StateObject<BlendDesc> {
public:
    using StateObject::StateObject;
};
class DepthStencilState : public StateObject<DepthStencilDesc> {
public:
    using StateObject::StateObject;
};
class SamplerState : public StateObject<SamplerDesc> {
public:
    using StateObject::StateObject;
};

// ---- Device -----------------------------------------------------------------------------------

// What the record device counted, by kind of call; refused counts the calls that failed validation.
struct RecordStats {
    uint64_t createBuffer = 0, createTexture = 0, createShaderView = 0, createTargetView = 0,
             createDepthView = 0, createShader = 0, createInputLayout = 0, createState = 0;
    uint64_t setTargets = 0, setShaderViews = 0, clearTarget = 0, clearDepth = 0, map = 0, unmap = 0,
             update = 0, copy = 0, copyRegion = 0, resolve = 0, present = 0;
    uint64_t createPredicate = 0, setInputLayout = 0, setTopology = 0, setVertexBuffers = 0, setIndexBuffer = 0,
             setShader = 0, setConstantBuffers = 0, setSamplers = 0, setRasterizerState = 0, setViewport = 0,
             setScissor = 0, setBlendState = 0, setDepthStencilState = 0, setStreamOutTarget = 0, draw = 0,
             drawIndexed = 0, drawInstanced = 0, drawIndexedInstanced = 0, predicate = 0, setPredication = 0;
    uint64_t refused = 0;
};

class Device : public RefCounted {
public:
    virtual FeatureLevel featureLevel() const = 0;
    virtual DriverKind driverKind() const = 0;
    virtual Context* immediateContext() = 0;

    virtual Result createBuffer(const BufferDesc& desc, const SubresourceData* initial, Ref<Buffer>& out) = 0;
    // initial holds one entry per subresource (array slice after array slice, mips within each).
    virtual Result createTexture(const TextureDesc& desc, const SubresourceData* initial, Ref<Texture>& out) = 0;
    virtual Result createShaderView(Resource* resource, const ShaderViewDesc* desc, Ref<ShaderView>& out) = 0;
    virtual Result createTargetView(Resource* resource, const TargetViewDesc* desc, Ref<TargetView>& out) = 0;
    virtual Result createDepthView(Resource* resource, const DepthViewDesc* desc, Ref<DepthView>& out) = 0;

    // The sample counts the device can make for a format (always starting with 1 for formats it
    // can make at all), smallest first.
    virtual std::vector<uint32_t> sampleCounts(Format format) = 0;

    // A shader object of the stage; a descriptor that does not parse, names another stage or (on a
    // device that compiles) a program that fails to build is refused with a log line.
    virtual Result createShader(ShaderStage stage, const void* bytes, size_t size, Ref<Shader>& out) = 0;
    // A geometry program whose outputs of the entries' semantics go, in entry order, to the stream
    // output target; one stride, rasterised stream 0.
    virtual Result createGeometryShaderWithStreamOutput(const void* bytes, size_t size,
                                                        const StreamOutputEntry* entries, uint32_t entryCount,
                                                        const uint32_t* strides, uint32_t strideCount,
                                                        uint32_t rasterizedStream, Ref<Shader>& out) = 0;
    // Checked against the inputs of the vertex shader object given: each must have an element.
    virtual Result createInputLayout(const InputElementDesc* elements, uint32_t count, const void* vertexBytes,
                                     size_t vertexSize, Ref<InputLayout>& out) = 0;

    // State objects: each description is checked once, at creation.
    virtual Result createRasterizerState(const RasterizerDesc& desc, Ref<RasterizerState>& out) = 0;
    virtual Result createBlendState(const BlendDesc& desc, Ref<BlendState>& out) = 0;
    virtual Result createDepthStencilState(const DepthStencilDesc& desc, Ref<DepthStencilState>& out) = 0;
    virtual Result createSamplerState(const SamplerDesc& desc, Ref<SamplerState>& out) = 0;
    virtual Result createPredicate(Ref<Predicate>& out) = 0;

    // The record device's counts; null for the others.
    virtual const RecordStats* recordStats() const { return nullptr; }
};

// ---- Swap chain -------------------------------------------------------------------------------

// Where a swap chain shows its images: an X display name and a window on it. An empty window (0)
// means headless.
struct WindowTarget {
    std::string displayName;
    unsigned long window = 0;
};

struct SwapChainDesc {
    uint32_t width = 0;
    uint32_t height = 0;
    Format format = Format::R8G8B8A8_UNORM;
    uint32_t sampleCount = 1;
    uint32_t bufferCount = 2;
    WindowTarget output;
    bool windowed = true;
    uint32_t flags = 0;
};

struct Mode {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t refreshNumerator = 0;
    uint32_t refreshDenominator = 0;
    Format format = Format::Unknown;
};

class SwapChain : public RefCounted {
public:
    using PresentObserver = std::function<void(Texture* buffer0)>;

    // interval 0 returns at once, 1 waits for the next 60 Hz tick. Ok or Occluded.
    virtual Result present(uint32_t interval, bool testOnly) = 0;
    virtual Result buffer(uint32_t index, Ref<Texture>& out) = 0;
    virtual SwapChainDesc desc() const = 0;
    virtual Result resizeBuffers(uint32_t count, uint32_t width, uint32_t height, Format format) = 0;
    virtual Result resizeTarget(const Mode& mode) = 0;
    virtual Result setFullscreen(bool fullscreen) = 0;
    virtual bool fullscreen() const = 0;

    // Observers see buffer 0 before each shown (not test) present; ids remove them.
    int addPresentObserver(PresentObserver observer);
    void removePresentObserver(int id);

protected:
    void notifyPresentObservers(Texture* buffer0);

private:
    std::mutex m_observerLock;
    std::vector<std::pair<int, PresentObserver>> m_observers;
    int m_nextObserver = 1;
};

// ---- Factory and creation ---------------------------------------------------------------------

struct AdapterDesc {
    uint32_t vendorId = 0;
    uint32_t deviceId = 0;
    // 0 when the machine does not report it.
    uint64_t dedicatedVideoMemory = 0;
    std::string description;
};

class Factory {
public:
    // Only adapter 0 and its output 0 exist.
    Result adapter(uint32_t index, AdapterDesc& out) const;
    // Count then fill: with modes null, count receives the number; else up to count are written and
    // count receives how many. Stable order, smallest first.
    Result modes(uint32_t output, Format format, bool scaled, uint32_t& count, Mode* modes) const;
    // Recorded only: the layer never reacts to window keys by itself.
    Result associate(unsigned long window, uint32_t flags);
    uint32_t associationFlags() const { return m_associationFlags; }

private:
    uint32_t m_associationFlags = 0;
};

Factory& factory();

// Tries the levels offered (in order) with one driver kind; level receives the obtained one.
Result createDevice(DriverKind kind, const FeatureLevel* levels, uint32_t levelCount, Ref<Device>& device,
                    FeatureLevel& level);
Result createDeviceAndSwapChain(DriverKind kind, const FeatureLevel* levels, uint32_t levelCount,
                                const SwapChainDesc& desc, Ref<SwapChain>& swapChain, Ref<Device>& device,
                                FeatureLevel& level);

// ---- Settings ---------------------------------------------------------------------------------

struct Settings {
    // ZORVAN_GFX: false = "gl" (default), true = "record".
    bool recordOnly = false;
    // ZORVAN_GFX_FAIL: driver kinds made to fail ("hardware,warp,reference").
    bool failHardware = false, failWarp = false, failReference = false;
    // ZORVAN_GFX_VIDEO_MEMORY_MIB: the adapter's memory when the machine does not report it; 0 unknown.
    uint64_t videoMemoryMiB = 0;
    // ZORVAN_GFX_CHECK=1: GL errors checked after each call, debug output to the log sink.
    bool check = false;
};
// Read once from the environment.
Settings settings();
// What the environment says now.
Settings settingsFromEnvironment();
// Replaces the settings for devices created afterwards (tests).
void setSettings(const Settings& settings);

} // namespace gfx
