/*
 * Turns packed state keys into device state objects and keeps track of what is applied to the
 * context. A get call looks its key up in a table, creates the object on a miss and returns a
 * table index; a set call later takes that index and reaches the context only when it differs from
 * the last one applied. Textures are tracked the same way per stage and slot, by pointer. Constant
 * buffers are created here as well, but their bindings are not remembered and go to the context at
 * each call.
 */
#include "kz/graphics/dx11/kzWinDX11RenderStateCache.h"

#include "kz/base/kzLogSink.h"
#include "kz/graphics/dx11/kzWinDX11ShaderConstantBuffer.h"
#include "kz/graphics/dx11/kzWinDX11TextureData.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzTexture.h"
#include "kz/thread/kzMutex.h"

namespace kz::graphics {

namespace {

// The limit is inclusive: 4096 registers pass and 4097 are refused.
constexpr int32_t kMaxRegisters = 4096;

// The entries stand in the order of the key's codes. Masking to three bits keeps the lookup inside
// the eight entries: code 4 gives Less, and so does 12, since 12 & 7 is 4.
gfx::Comparison comparisonOf(uint32_t code)
{
    static constexpr gfx::Comparison kTable[8] = {
        gfx::Comparison::Never, gfx::Comparison::Always,       gfx::Comparison::Equal,   gfx::Comparison::NotEqual,
        gfx::Comparison::Less,  gfx::Comparison::LessEqual,    gfx::Comparison::Greater, gfx::Comparison::GreaterEqual,
    };
    return kTable[code & 7];
}

// Indexed like the comparisons, with the code masked to three bits, so 2 and 10 both give Replace.
// Reordering the entries would change the meaning of existing keys.
gfx::StencilOp stencilOpOf(uint32_t code)
{
    static constexpr gfx::StencilOp kTable[8] = {
        gfx::StencilOp::Keep,           gfx::StencilOp::Zero,   gfx::StencilOp::Replace,
        gfx::StencilOp::IncrementClamp, gfx::StencilOp::DecrementClamp, gfx::StencilOp::Invert,
        gfx::StencilOp::IncrementWrap,  gfx::StencilOp::DecrementWrap,
    };
    return kTable[code & 7];
}

// Ten entries do not fill a power of two, so a mask would not keep the index in range; codes from
// 10 up fall back to Zero instead.
gfx::BlendFactor factorOf(uint32_t code)
{
    static constexpr gfx::BlendFactor kTable[10] = {
        gfx::BlendFactor::Zero,
        gfx::BlendFactor::One,
        gfx::BlendFactor::SourceColour,
        gfx::BlendFactor::InverseSourceColour,
        gfx::BlendFactor::SourceAlpha,
        gfx::BlendFactor::InverseSourceAlpha,
        gfx::BlendFactor::DestinationColour,
        gfx::BlendFactor::InverseDestinationColour,
        gfx::BlendFactor::DestinationAlpha,
        gfx::BlendFactor::InverseDestinationAlpha,
    };
    return code < 10 ? kTable[code] : gfx::BlendFactor::Zero;
}

gfx::BlendOp blendOpOf(uint32_t code)
{
    switch (code) {
    case 1: return gfx::BlendOp::Subtract;
    case 2: return gfx::BlendOp::ReverseSubtract;
    case 3: return gfx::BlendOp::Min;
    case 4: return gfx::BlendOp::Max;
    default: return gfx::BlendOp::Add;
    }
}

// Code 1 and all codes above 2 clamp.
gfx::AddressMode addressOf(uint32_t code)
{
    switch (code) {
    case 0: return gfx::AddressMode::Wrap;
    case 2: return gfx::AddressMode::Mirror;
    default: return gfx::AddressMode::Clamp;
    }
}

// Builds the stencil side of one face; describe calls it once with the front fields and once with
// the back fields. The four field parameters share a type, so arguments given in another order
// than fail, pass, depth fail, test would still compile.
gfx::StencilFace faceOf(const DepthStencilStateDesc& key, StateField fail, StateField pass, StateField depthFail,
                        StateField test)
{
    gfx::StencilFace face;
    face.fail = stencilOpOf(key.get(fail));
    face.pass = stencilOpOf(key.get(pass));
    face.depthFail = stencilOpOf(key.get(depthFail));
    face.test = comparisonOf(key.get(test));
    return face;
}

// Gives null both for an index without an entry and for an entry whose state the device refused,
// so callers need not tell the two apart.
template <typename Table>
auto* stateAt(const Table& table, int32_t index)
{
    const auto* entry = table.at(index);
    return entry != nullptr ? entry->state.get() : nullptr;
}

} // namespace

// The context is a plain pointer obtained from the device, and m_device holds the device for as
// long as the cache lives.
WinDX11RenderStateCache::WinDX11RenderStateCache(gfx::Device& device)
    : m_device(&device), m_context(device.immediateContext()),
      m_lock(thread::Mutex::create(thread::Mutex::TypeRecursive))
{
}

// Defined here and not in the header because the mutex type is only forward declared there, and
// destroying the unique_ptr needs the complete type.
WinDX11RenderStateCache::~WinDX11RenderStateCache() = default;

gfx::RasterizerDesc WinDX11RenderStateCache::describe(const RasterizerStateDesc& key)
{
    gfx::RasterizerDesc desc;
    // Only the value 1 selects wireframe; other values fill solid.
    desc.fill = key.get(RasterizerStateDesc::kFillMode) == 1 ? gfx::FillMode::Wireframe : gfx::FillMode::Solid;
    switch (key.get(RasterizerStateDesc::kCullMode)) {
    case 1: desc.cull = gfx::CullMode::Back; break;
    case 2: desc.cull = gfx::CullMode::Front; break;
    default: desc.cull = gfx::CullMode::None; break;
    }
    desc.scissor = key.get(RasterizerStateDesc::kScissorEnable) == 1;
    // Multisampling is set for all rasterizer states and has no field in the key that this
    // function reads.
    desc.multisample = true;
    return desc;
}

gfx::BlendDesc WinDX11RenderStateCache::describe(const BlendStateDesc& key)
{
    gfx::BlendDesc desc;
    desc.enable = key.get(BlendStateDesc::kBlendEnable) != 0;
    desc.op = blendOpOf(key.get(BlendStateDesc::kBlendOpRGB));
    desc.source = factorOf(key.get(BlendStateDesc::kBlendSrcRGB));
    desc.destination = factorOf(key.get(BlendStateDesc::kBlendDestRGB));
    desc.opAlpha = blendOpOf(key.get(BlendStateDesc::kBlendOpA));
    desc.sourceAlpha = factorOf(key.get(BlendStateDesc::kBlendSrcA));
    desc.destinationAlpha = factorOf(key.get(BlendStateDesc::kBlendDestA));
    // Only the low eight bits of the field reach the mask.
    desc.writeMask = uint8_t(key.get(BlendStateDesc::kRtWriteMask0));
    desc.alphaToCoverage = key.get(BlendStateDesc::kA2cEnable) != 0;
    return desc;
}

gfx::DepthStencilDesc WinDX11RenderStateCache::describe(const DepthStencilStateDesc& key)
{
    using K = DepthStencilStateDesc;
    gfx::DepthStencilDesc desc;
    desc.depthTest = key.get(K::kDepthReadEnable) != 0;
    desc.depthWrite = key.get(K::kDepthWriteEnable) != 0;
    desc.depth = comparisonOf(key.get(K::kDepthFunc));
    desc.stencil = key.get(K::kStencilEnable) != 0;
    desc.stencilWriteMask = uint8_t(key.get(K::kStencilWriteMask));
    desc.stencilReadMask = uint8_t(key.get(K::kStencilReadMask));
    desc.front = faceOf(key, K::kFrontStencilOpFail, K::kFrontStencilOpPass, K::kFrontStencilOpZFail, K::kFrontStencilFunc);
    desc.back = faceOf(key, K::kBackStencilOpFail, K::kBackStencilOpPass, K::kBackStencilOpZFail, K::kBackStencilFunc);
    return desc;
}

gfx::SamplerDesc WinDX11RenderStateCache::describe(const SamplerStateDesc& key)
{
    using K = SamplerStateDesc;
    gfx::SamplerDesc desc;
    // Zero and codes above 4 fall back to point sampling.
    switch (key.get(K::kFilter)) {
    case 1: desc.filter = gfx::Filter::Bilinear; break;
    case 2: desc.filter = gfx::Filter::Trilinear; break;
    case 3: desc.filter = gfx::Filter::Anisotropic; break;
    case 4: desc.filter = gfx::Filter::ComparisonBilinear; break;
    default: desc.filter = gfx::Filter::Point; break;
    }
    desc.u = addressOf(key.get(K::kAddressU));
    desc.v = addressOf(key.get(K::kAddressV));
    desc.w = addressOf(key.get(K::kAddressW));
    // The sampler's comparison field has a coding of its own: 1 is Less here, while comparisonOf
    // reads 1 as Always. The two must not share a table.
    switch (key.get(K::kComparison)) {
    case 1: desc.comparison = gfx::Comparison::Less; break;
    case 2: desc.comparison = gfx::Comparison::Greater; break;
    default: desc.comparison = gfx::Comparison::Never; break;
    }
    // The bias is a signed byte counted in eighths. The value 4 gives 0.5, and 0xF8 is read as -8
    // and gives -1.0; without the cast to int8_t it would come out as 31.
    desc.mipBias = float(int8_t(uint8_t(key.get(K::kMipBias)))) * 0.125f;
    desc.minLevel = float(key.get(K::kMipMin));
    desc.maxLevel = float(key.get(K::kMipMax));
    desc.maxAnisotropy = key.get(K::kAnisoMax);
    return desc;
}

// Finds the key's index or makes a new entry. The lock is held over the search, the creation and
// the append, so two threads that miss the same key at once cannot add it twice. The result is
// negative when the table has no room, and that value can be passed on to the set calls and
// getters, which then work with no state.
template <typename Table, typename Key, typename Create>
int32_t WinDX11RenderStateCache::getOrCreate(Table& table, const Key& key, const char* kind, Create create)
{
    thread::LockGuard hold(m_lock.get());
    const int32_t found = table.find(key);
    if (found >= 0)
        return found;
    // The state's type comes from the table, and the type of the key picks the matching describe
    // overload.
    decltype(Table::Entry::state) state;
    // A key the device refuses is kept with no state: applying it leaves the device's default.
    create(*m_device, describe(key), state);
    const int32_t index = table.append(key, std::move(state));
    if (index < 0)
        KZ_LOG_ERROR("The %s state table is full\n", kind);
    return index;
}

int32_t WinDX11RenderStateCache::getRasterizerState(const RasterizerStateDesc& key)
{
    return getOrCreate(m_rasterizers, key, "rasterizer",
                       [](gfx::Device& d, const auto& desc, auto& out) { d.createRasterizerState(desc, out); });
}

int32_t WinDX11RenderStateCache::getBlendState(const BlendStateDesc& key)
{
    return getOrCreate(m_blends, key, "blend",
                       [](gfx::Device& d, const auto& desc, auto& out) { d.createBlendState(desc, out); });
}

int32_t WinDX11RenderStateCache::getDepthStencilState(const DepthStencilStateDesc& key)
{
    return getOrCreate(m_depthStencils, key, "depth-stencil",
                       [](gfx::Device& d, const auto& desc, auto& out) { d.createDepthStencilState(desc, out); });
}

int32_t WinDX11RenderStateCache::getSamplerState(const SamplerStateDesc& key)
{
    return getOrCreate(m_samplers, key, "sampler",
                       [](gfx::Device& d, const auto& desc, auto& out) { d.createSamplerState(desc, out); });
}

gfx::RasterizerState* WinDX11RenderStateCache::getRasterizer(int32_t index) const { return stateAt(m_rasterizers, index); }
gfx::BlendState* WinDX11RenderStateCache::getBlend(int32_t index) const { return stateAt(m_blends, index); }
gfx::DepthStencilState* WinDX11RenderStateCache::getDepthStencil(int32_t index) const
{
    return stateAt(m_depthStencils, index);
}
gfx::SamplerState* WinDX11RenderStateCache::getSampler(int32_t index) const { return stateAt(m_samplers, index); }

// An unchanged index costs no context call. The index is recorded even when it has no state
// object, in which case the context is given null.
void WinDX11RenderStateCache::setRasterizerState(int32_t index)
{
    if (index == m_currentRasterizer)
        return;
    m_currentRasterizer = index;
    m_context->setRasterizerState(getRasterizer(index));
}

void WinDX11RenderStateCache::setBlendState(int32_t index)
{
    if (index == m_currentBlend)
        return;
    m_currentBlend = index;
    m_context->setBlendState(getBlend(index), 0xFFFFFFFFu);
}

void WinDX11RenderStateCache::setDepthStencilState(int32_t index)
{
    if (index == m_currentDepthStencil)
        return;
    m_currentDepthStencil = index;
    // The entry itself is fetched, not just its state, because the stencil reference lives in the
    // key and is handed to the context separately. Without an entry the context gets null and a
    // reference of 0.
    const auto* entry = m_depthStencils.at(index);
    const uint32_t reference = entry != nullptr ? entry->key.get(DepthStencilStateDesc::kStencilRef) : 0;
    m_context->setDepthStencilState(entry != nullptr ? entry->state.get() : nullptr, reference);
}

Texture* WinDX11RenderStateCache::getBoundTexture(int32_t stage, int32_t slot) const
{
    if (stage < 0 || stage >= kStageCount || slot < 0 || slot >= kTextureSlots)
        return nullptr;
    return m_bound[stage][slot];
}

// Binds the texture's view and, in the lower slots, its sampler. The check for an unchanged slot
// compares pointers only, so a texture whose view or sampler index changes while it is bound is
// not sent again until the slot has held something else or unbindAllTextures has run.
void WinDX11RenderStateCache::bindTexture(int32_t stage, int32_t slot, Texture* texture)
{
    if (stage < 0 || stage >= kStageCount || slot < 0 || slot >= kTextureSlots)
        return;
    if (m_bound[stage][slot] == texture)
        return;
    m_bound[stage][slot] = texture;
    WinDX11TextureData* data = nullptr;
    if (texture != nullptr) {
        // The data must be there before the cast below, since the view and the sampler index are
        // both read from it. Data of another back end casts to null and leaves the slot without a
        // view.
        if (texture->getData() == nullptr)
            texture->waitForData(true);
        data = dynamic_cast<WinDX11TextureData*>(texture->getData());
    }
    gfx::ShaderView* view = data != nullptr ? data->getShaderView() : nullptr;
    m_context->setShaderViews(uint32_t(stage), uint32_t(slot), 1, &view);
    // There are sampler slots only for the first kSamplerSlots texture slots; above that just the
    // view is set.
    if (slot < kSamplerSlots) {
        gfx::SamplerState* sampler = data != nullptr ? getSampler(data->getSamplerIndex()) : nullptr;
        m_context->setSamplers(uint32_t(stage), uint32_t(slot), 1, &sampler);
    }
}

void WinDX11RenderStateCache::unbindAllTextures()
{
    gfx::ShaderView* none[kTextureSlots] = {};
    for (int32_t stage = 0; stage < kStageCount; ++stage) {
        // The record is cleared together with the context's views. If it kept the old pointers,
        // bindTexture would take the next bind of the same texture for a repeat and skip it.
        // Samplers stay as they were.
        for (Texture*& bound : m_bound[stage])
            bound = nullptr;
        m_context->setShaderViews(uint32_t(stage), 0, kTextureSlots, none);
    }
}

void WinDX11RenderStateCache::bindConstantBuffer(ShaderConstantBuffer* buffer, uint32_t withGeometry)
{
    auto* device = dynamic_cast<WinDX11ShaderConstantBuffer*>(buffer);
    if (device == nullptr)
        return;
    const uint32_t slot = uint32_t(device->getSlot());
    gfx::Buffer* pixel = device->getPixelBuffer();
    gfx::Buffer* vertex = device->getVertexBuffer();
    m_context->setConstantBuffers(uint32_t(kStagePixel), slot, 1, &pixel);
    m_context->setConstantBuffers(uint32_t(kStageVertex), slot, 1, &vertex);
    // The geometry stage shares the vertex stage's registers, at the same slot. Only the lowest
    // bit of withGeometry counts, so 2 behaves like 0.
    if ((withGeometry & 1) != 0)
        m_context->setConstantBuffers(uint32_t(kStageGeometry), slot, 1, &vertex);
}

ShaderConstantBuffer* WinDX11RenderStateCache::createShaderConstantBuffer(Shader* shader, int32_t layoutIndex,
                                                                         int32_t flag)
{
    (void)flag;
    // The sign is tested before the cast to size_t, where -1 would turn into a very large index.
    if (shader == nullptr || layoutIndex < 0 ||
        size_t(layoutIndex) >= shader->getConstantBufferRanges().size()) {
        KZ_LOG_ERROR("No constant layout %d for a shader constant buffer\n", layoutIndex);
        return nullptr;
    }
    const ConstantBufferRange& range = shader->getConstantBufferRanges()[size_t(layoutIndex)];
    // Ranges come from definition files; a stage's buffer holds at most kMaxRegisters.
    if (range.m_sizePS < 0 || range.m_sizeVS < 0 || range.m_sizePS > kMaxRegisters || range.m_sizeVS > kMaxRegisters) {
        KZ_LOG_ERROR("Constant layout %d of sizes %d and %d is out of range\n", layoutIndex, range.m_sizePS,
                     range.m_sizeVS);
        return nullptr;
    }
    // The layout index doubles as the binding slot: layout 2 makes a buffer that
    // bindConstantBuffer places at slot 2.
    return createConstantBuffer(layoutIndex, uint32_t(range.m_sizePS), uint32_t(range.m_sizeVS));
}

ShaderConstantBuffer* WinDX11RenderStateCache::createConstantBuffer(int32_t slot, uint32_t pixelRegisters,
                                                                   uint32_t vertexRegisters)
{
    // The cache keeps no record of the new buffer, so whoever receives the pointer is responsible
    // for it.
    return new WinDX11ShaderConstantBuffer(*m_device, slot, pixelRegisters, vertexRegisters);
}

} // namespace kz::graphics
