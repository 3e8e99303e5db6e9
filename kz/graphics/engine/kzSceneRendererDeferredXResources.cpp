/*
 * Creates, replaces and frees the targets, shaders, materials, cameras and buffers the deferred
 * renderer works with. The constructor loads everything through loadResources, and a resize
 * releases it and loads it again at the new size, with m_loaded keeping either step from running
 * twice. makeTarget and loadShader empty their slot first, so each can also replace what is there.
 * The particle and billboard shaders and their renderers stay across a resize and go only in the
 * destructor. The quality setters rebuild just the targets that depend on them.
 */
#include "kz/graphics/engine/kzSceneRendererDeferredX.h"

#include "kz/base/kzString.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/kzGraphicConfig.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzPixelFormat.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzShaderConstantBuffer.h"
#include "kz/graphics/kzShaderData.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureData.h"
#include "kz/graphics/kzTextureManager.h"
#include "kz/graphics/kzVertexBuffer.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/thread/kzSemaphore.h"

#include <algorithm>
#include <atomic>

namespace kz::graphics::engine {

namespace {

using Self = SceneRendererDeferredX;

// Texture kinds and creation flags of the targets.
constexpr int32_t kKindCpu = TextureStorageCpu;
constexpr int32_t kKindCopy = TextureStorageGpu;
constexpr int32_t kKindTarget = TextureStorageTarget;
constexpr uint32_t kFlagReadBack = 0x100;
constexpr uint32_t kFlagSrgb = 0x8000;

// Pixel formats of the targets.
constexpr uint32_t kBgra8 = code(PixelFormat::Bgra8), kRequestRgba8 = code(PixelFormat::Rgba8),
                   kRgb10A2 = code(PixelFormat::Rgb10A2), kRgba16F = code(PixelFormat::Rgba16F),
                   kR16F = code(PixelFormat::R16F), kRg16S = code(PixelFormat::Rg16S),
                   kDepth = code(PixelFormat::Depth24S8), kR8 = code(PixelFormat::R8),
                   kDepthRead = code(PixelFormat::DepthRead);

// Sampler keys written into a target after it is made; -1 keeps the texture's own default.
enum DeferredSampler : int32_t {
    SamplerDefault = -1,
    SamplerPoint,
    SamplerPointMarked,
    SamplerBilinear,
    SamplerCompare,
};

// Indexed by DeferredSampler from SamplerPoint as 0 to SamplerCompare as 3, so both lists must
// keep the same order. SamplerDefault is -1 and must not be used as an index.
constexpr SamplingState kDeferredSamplerKeys[] = {
    {0x0150, {0x00, 0x00, 0xFF, 0x00, 0x00, 0x00}},
    {0x0D50, {0x00, 0x00, 0xFF, 0x00, 0x00, 0x01}},
    {0x0151, {0x00, 0x00, 0xFF, 0x00, 0x00, 0x00}},
    {0x4154, {0x00, 0x00, 0xFF, 0x00, 0x00, 0x00}},
};

// Indexed by ShaderSlot, so the order must follow the enum. An entry missing at the end would
// compile and leave a null name. The SampleDepth2 entry is not used for loading here:
// createMultisampledTargets picks that file by sample count.
constexpr const char* kDeferredShaderFiles[Self::ShaderCount] = {
    "shaders/geometryParallaxVT.sd",
    "shaders/quad.sd",
    "shaders/blit.sd",
    "shaders/lightStreak.sd",
    "shaders/shadowblur.sd",
    "shaders/lineThick.sd",
    "shaders/depthDownsampleToDepth.sd",
    "shaders/msaa/SampleDepth2.sd",
    "shaders/depthDownsample2x2.sd",
    "shaders/ssao.sd",
    "shaders/bilateralBlur.sd",
    "shaders/depthMinMaxDS.sd",
    "shaders/downSample4x4.sd",
    "shaders/downSample4x4Shadow.sd",
    "shaders/blur4x4.sd",
    "shaders/downSample2x2.sd",
    "shaders/downSample2x2CS.sd",
    "shaders/radialBlur.sd",
    "shaders/particleFogCombine.sd",
    "shaders/lightingMainNB.sd",
    "shaders/fxaa/fxaa3pc_p0.sd",
    "shaders/fxaa/fxaa3pc_p1.sd",
    "shaders/fxaa/fxaa3pc_p2.sd",
    "shaders/fxaa/fxaa3pc_p3.sd",
    "shaders/fxaa/fxaa3pc_p4.sd",
    "shaders/fxaa/fxaa3pc_p5.sd",
    "shaders/particleLightShadowExportPoint.sd",
    "shaders/particleLightShadowExportRotate.sd",
    "shaders/particleLightShadowExportStretch.sd",
    "shaders/particleExpansionRenderPSR.sd",
    "shaders/billboardExportPoint.sd",
    "shaders/billboardExpansionRenderPS.sd",
    "shaders/billboardExpansionRenderShadowPS.sd",
};

// The slots loaded in one step of loadResources, as runs of the enum.
struct DeferredShaderRun {
    // Both ends are inclusive; the loops over a run use <=. Inserting a shader inside a run
    // therefore loads it with that run.
    int32_t first;
    int32_t last;
};
constexpr DeferredShaderRun kSmallShaders = {Self::ShaderQuad, Self::ShaderLineThick};
constexpr DeferredShaderRun kSsaoShaders = {Self::ShaderDepthDownsample2x2, Self::ShaderBilateralBlur};
// Ends at ShaderFxaa0 + 5 to take in the six antialiasing passes, p0 to p5.
constexpr DeferredShaderRun kRemainingShaders = {Self::ShaderDepthMinMax, Self::ShaderFxaa0 + 5};
// The particle and billboard shaders live from the first load until destruction.
constexpr DeferredShaderRun kParticleShaders = {Self::ShaderParticleExportPoint, Self::ShaderBillboardExpansionShadow};

// Any count other than 8 or 4 falls back to the two-sample shader.
const char* sampleDepthFile(int32_t samples)
{
    if (samples == 8)
        return "shaders/msaa/SampleDepth8.sd";
    if (samples == 4)
        return "shaders/msaa/SampleDepth4.sd";
    return "shaders/msaa/SampleDepth2.sd";
}

// The creation flag of a configured "antialiansing" value: 2, 4 and 8 samples; any other
// non-zero value 2.
uint32_t sampleFlagOf(uint32_t value)
{
    if (value == 8)
        return 4;
    if (value == 4)
        return 2;
    return 1;
}

// Reverses sampleFlagOf: a configured value of 8 becomes flag 4 and comes back as 8, while a
// configured 3 becomes flag 1 and comes back as 2.
int32_t samplesOfFlag(uint32_t flag)
{
    return flag == 4 ? 8 : (flag == 2 ? 4 : 2);
}

// Shared fallback of lightingParameter, four zeros long because its callers may read four floats.
const float kNoAmbient[4] = {0.0f, 0.0f, 0.0f, 0.0f};

// Counts the living renderers for anyAlive; atomic, so it can be read while another thread creates
// or destroys one.
std::atomic<int32_t> s_deferredRenderers{0};

} // namespace

SceneRendererDeferredX::SceneRendererDeferredX(int32_t width, int32_t height, VisibilityCullerMulti* culler)
    : SceneRenderer(culler), m_width(width), m_height(height)
{
    // Starts at a count of zero, so a wait blocks until something signals it. The destructor
    // deletes it.
    m_semaphore = kz::thread::Semaphore::create(0, kz::thread::Semaphore::kMaximumCount);
    s_deferredRenderers.fetch_add(1);
    createShadowCameras();
    loadResources();
}

bool SceneRendererDeferredX::anyAlive()
{
    return s_deferredRenderers.load() > 0;
}

SceneRendererDeferredX::~SceneRendererDeferredX()
{
    s_deferredRenderers.fetch_sub(1);
    delete m_semaphore;
    for (kz::Ref<Camera>* camera : {&m_cascadeCamera, &m_lookupCamera, &m_lightCamera})
        camera->reset();
    // Leaves the particle and billboard shaders in place; they are released at the end, after the
    // renderers made over them are gone.
    releaseResources();
    m_particleRenderer.reset();
    m_billboardRenderer.reset();
    m_foliageRenderer.reset();
    for (int32_t slot = kParticleShaders.first; slot <= kParticleShaders.last; ++slot)
        releaseShader(slot);
}

// Takes a quarter of each side, rounded down to a multiple of 32 and never below 32. For 1920 by
// 1080 that is 480 by 256, as 270 holds eight whole steps of 32; a width of 100 gives 32.
void SceneRendererDeferredX::pageRequestSize(int32_t width, int32_t height, int32_t& outWidth, int32_t& outHeight)
{
    outWidth = std::max(32, width / 4 / 32 * 32);
    outHeight = std::max(32, height / 4 / 32 * 32);
}

const char* SceneRendererDeferredX::shaderFile(ShaderSlot slot)
{
    // A slot out of range gives an empty string rather than null, so the result can be used as
    // text without a check.
    return slot >= 0 && slot < ShaderCount ? kDeferredShaderFiles[slot] : "";
}

// Fills one target slot and returns the texture, or null with the slot left empty. The slot owns
// the texture; the returned pointer is borrowed and lasts only until the slot is released or made
// again.
Texture* SceneRendererDeferredX::makeTarget(Target target, int32_t width, int32_t height, uint32_t format,
                                            int32_t kind, uint32_t flags, int32_t sampler)
{
    // The old texture is dropped before the new one is made, so the two need not be in memory
    // together.
    releaseTarget(target);
    auto* textures = getService<TextureManager>();
    if (textures == nullptr)
        return nullptr;
    Texture* texture = textures->createTexture(width, height, format, kind, flags);
    if (texture == nullptr)
        return nullptr;
    // The texture's data is used below, so creation has to be finished first.
    texture->waitForData(true);
    if (sampler != SamplerDefault) {
        // The state is changed on the texture first and then applied to its data, which otherwise
        // would keep the sampler it was created with.
        texture->getSamplingState() = kDeferredSamplerKeys[sampler];
        if (texture->getData() != nullptr)
            texture->getData()->applySamplingState();
    }
    m_targets[target] = kz::Ref<Texture>::adopt(texture);
    return texture;
}

void SceneRendererDeferredX::releaseTarget(int32_t target)
{
    m_targets[target].reset();
}

void SceneRendererDeferredX::loadShader(ShaderSlot slot, const char* file)
{
    // The slot is emptied even when there is no material manager, so a stale shader does not
    // remain after a failed load.
    releaseShader(slot);
    auto* materials = getService<MaterialManager>();
    if (materials != nullptr)
        m_shaders[slot] = kz::Ref<Shader>::adopt(materials->getShader(String(file)));
}

void SceneRendererDeferredX::releaseShader(int32_t slot)
{
    m_shaders[slot].reset();
}

void SceneRendererDeferredX::createPassConstants()
{
    loadShader(ShaderGeometryParallaxVT, kDeferredShaderFiles[ShaderGeometryParallaxVT]);
    Shader* layouts = m_shaders[ShaderGeometryParallaxVT].get();
    // The buffers take their layout from constant buffer 0 of the geometry shader, which is why
    // that shader is loaded first. If it is missing or has no constant ranges, the whole ring is
    // set to null.
    const bool hasLayout0 = layouts != nullptr && !layouts->getConstantBufferRanges().empty();
    for (ShaderConstantBuffer*& buffer : m_passConstants) {
        // Deleting the old buffer lets this run again without a leak; releaseResources sets the
        // entries to null, which delete accepts.
        delete buffer;
        buffer = hasLayout0 ? ShaderConstantBuffer::create(layouts, 0, 0) : nullptr;
    }
    m_passConstantIndex = 0;
}

void SceneRendererDeferredX::createShadowCameras()
{
    // The cascade and lookup cameras start out alike, with an orthographic box 40 units wide and
    // high and a depth range of 5 to 200.
    for (kz::Ref<Camera>* made : {&m_cascadeCamera, &m_lookupCamera}) {
        *made = kz::makeRef<Camera>();
        (*made)->setFieldOfView(0.0f);
        (*made)->setOrthoRect(-20.0f, 20.0f, -20.0f, 20.0f);
        (*made)->setAspectFactor(1.0f);
        (*made)->setNear(5.0f);
        (*made)->setFar(200.0f);
    }
    m_lightCamera = kz::makeRef<Camera>();
    // A quarter turn in radians, 90 degrees, with a square aspect.
    m_lightCamera->setFieldOfView(3.14159265f / 2.0f);
    m_lightCamera->setAspectFactor(1.0f);
    m_lightCamera->setNear(0.1f);
    m_lightCamera->setFar(20.0f);
    // Every row gets the same split ranges. The end of cascade k and the start of cascade k + 1
    // come from the same cascadeSplit call, so neighbouring ranges meet without a gap.
    for (float(&row)[kCascades][2] : m_cascadeValues)
        for (int32_t k = 0; k < kCascades; ++k) {
            row[k][0] = cascadeSplit(k, 0.6f, kCascadeFarLimit);
            row[k][1] = cascadeSplit(k + 1, 0.6f, kCascadeFarLimit);
        }
}

void SceneRendererDeferredX::createShadowTargets()
{
    // Quality 0 is the finer one, and any other value halves each side. getShadowTexelSizes
    // repeats these sizes as constants and has to change with them.
    const int32_t sun = m_shadowQuality == 0 ? 1024 : 512;
    const int32_t local = m_shadowQuality == 0 ? 512 : 256;
    makeTarget(TargetSunDepth, sun, sun, kDepth, kKindTarget, 0, SamplerDefault);
    makeTarget(TargetSunDepthCopy, sun, sun, kDepthRead, kKindCopy, 0, SamplerPoint);
    makeTarget(TargetSunColour, sun, sun, kBgra8, kKindTarget, 0, SamplerDefault);
    // Four times as high as wide, 1024 by 4096 at quality 0, which leaves room for four sun maps
    // one above the other.
    makeTarget(TargetCascadeDepth, sun, sun * 4, kDepthRead, kKindCopy, 0, SamplerCompare);
    makeTarget(TargetCascadeColour, sun, sun * 4, kBgra8, kKindCopy, 0, SamplerBilinear);
    for (int32_t level = 0; level < kLocalShadowLevels; ++level) {
        // Each level halves the side: 512 at level 0 and 256 at level 1 for quality 0.
        const int32_t size = local >> level;
        makeTarget(Target(TargetLocalColour0 + level), size, size, kRg16S, kKindTarget, 0, SamplerDefault);
        makeTarget(Target(TargetLocalDepth0 + level), size, size, kDepth, kKindTarget, 0, SamplerDefault);
        // The slots of a level run up to the start of the next one, so kLocalShadowLevelStarts
        // needs one entry more than there are levels.
        for (int32_t slot = kLocalShadowLevelStarts[level]; slot < kLocalShadowLevelStarts[level + 1]; ++slot)
            makeTarget(Target(TargetLocalMap0 + slot), size, size, kDepthRead, kKindCopy, 0, SamplerCompare);
    }
    makeTarget(TargetNoShadow, 1, 1, kDepth, kKindTarget, 0, SamplerCompare);
}

void SceneRendererDeferredX::releaseShadowTargets()
{
    // Depends on the enum keeping the sun, cascade and local shadow targets together just before
    // TargetReflection0. TargetNoShadow lies outside that range and is released by name.
    for (int32_t target = TargetSunDepth; target < TargetReflection0; ++target)
        releaseTarget(target);
    releaseTarget(TargetNoShadow);
    // The maps these slots describe are gone, so their records go back to defaults and cannot
    // point at old contents.
    for (ShadowSlot& slot : m_shadowSlots)
        slot = ShadowSlot();
}

void SceneRendererDeferredX::createParticleTarget()
{
    // Halving both sides leaves a quarter of the pixels: 1920 by 1080 becomes 960 by 540.
    const int32_t divisor = m_lowResolutionParticles ? 2 : 1;
    makeTarget(TargetParticles, m_width / divisor, m_height / divisor, kBgra8, kKindTarget, kFlagSrgb, SamplerBilinear);
}

void SceneRendererDeferredX::createMultisampledTargets()
{
    // Zero means there are no multisampled targets. It is set before the checks so that an early
    // return does not leave an old count behind.
    m_resolveSamples = 0;
    const GraphicConfig* config = GraphicConfig::getInstance();
    if (config == nullptr || config->getSettings().m_antialiansing.value == 0 || config->m_featureLevel < 2)
        return;
    const uint32_t flag = sampleFlagOf(config->getSettings().m_antialiansing.value);
    makeTarget(TargetMsGBuffer0, m_width, m_height, kBgra8, kKindTarget, flag, SamplerPoint);
    makeTarget(TargetMsGBuffer1, m_width, m_height, kRgb10A2, kKindTarget, flag, SamplerPointMarked);
    Texture* depth = makeTarget(TargetMsDepth, m_width, m_height, kDepth, kKindTarget, flag, SamplerPoint);
    // The device may have made another count than the one asked for; the resolve reads only the
    // samples there are.
    int32_t samples = samplesOfFlag(flag);
    // If 8 samples were asked for and the device made 4, samples becomes 4 and the shader for 4 is
    // loaded. A reported count of 1 or less is ignored and the requested count stands.
    if (depth != nullptr && depth->getData() != nullptr && depth->getData()->getSampleCount() > 1)
        samples = std::min<int32_t>(8, int32_t(depth->getData()->getSampleCount()));
    // Rounds down to a count that has its own shader: 6 becomes 4 and 3 becomes 2.
    samples = samples >= 8 ? 8 : (samples >= 4 ? 4 : 2);
    m_resolveSamples = samples;
    loadShader(ShaderSampleDepth, sampleDepthFile(samples));
}

void SceneRendererDeferredX::createSsaoResources()
{
    // Integer division drops the odd pixel, so a width of 1367 gives 683.
    const int32_t halfWidth = m_width / 2, halfHeight = m_height / 2;
    makeTarget(TargetSsaoNormals, halfWidth, halfHeight, kRgb10A2, kKindTarget, 0, SamplerPoint);
    makeTarget(TargetSsaoDepth, halfWidth, halfHeight, kR16F, kKindTarget, 0, SamplerBilinear);
    makeTarget(TargetSsaoRaw, halfWidth, halfHeight, kR8, kKindTarget, 0, SamplerBilinear);
    makeTarget(TargetSsaoBlur, halfWidth, halfHeight, kR8, kKindTarget, 0, SamplerPoint);
    makeTarget(TargetSsaoResult, halfWidth, halfHeight, kR8, kKindTarget, 0, SamplerPoint);
    for (int32_t slot = kSsaoShaders.first; slot <= kSsaoShaders.last; ++slot)
        loadShader(ShaderSlot(slot), kDeferredShaderFiles[slot]);
}

void SceneRendererDeferredX::loadMaterials()
{
    auto* materials = getService<MaterialManager>();
    // The materials then stay null; renderLighting returns early in that case and
    // lightingParameter answers with zeros.
    if (materials == nullptr)
        return;
    m_lightingMaterial = kz::Ref<Material>::adopt(materials->getMaterial(String(kLightingMaterial)));
    m_fogMaterial = kz::Ref<Material>::adopt(materials->getMaterial(String(kFogMaterial)));
}

void SceneRendererDeferredX::loadResources()
{
    if (m_loaded)
        return;
    // Set before the work starts and not taken back, so a target or shader that fails leaves an
    // empty slot and is not tried again until the next release and load.
    m_loaded = true;
    const int32_t w = m_width, h = m_height;
    createPassConstants();
    makeTarget(TargetLighting, w, h, kRgba16F, kKindTarget, kFlagSrgb, SamplerBilinear);
    int32_t requestWidth = 0, requestHeight = 0;
    pageRequestSize(w, h, requestWidth, requestHeight);
    makeTarget(TargetPageRequest, requestWidth, requestHeight, kRequestRgba8, kKindTarget, 0, SamplerDefault);
    makeTarget(TargetPageRequestDepth, requestWidth, requestHeight, kDepth, kKindTarget, 0, SamplerDefault);
    // The read-back textures have the size and format of TargetPageRequest, as a direct copy
    // between textures requires.
    for (int32_t i = 0; i < kReadBackRing; ++i)
        makeTarget(Target(TargetPageReadBack0 + i), requestWidth, requestHeight, kRequestRgba8, kKindCpu, kFlagReadBack,
                   SamplerDefault);
    for (int32_t i = 0; i < kReadBackRing; ++i)
        makeTarget(Target(TargetDepthBoundsReadBack0 + i), 2, 1, kRg16S, kKindCpu, kFlagReadBack, SamplerDefault);
    createShadowTargets();
    for (int32_t slot = kSmallShaders.first; slot <= kSmallShaders.last; ++slot)
        loadShader(ShaderSlot(slot), kDeferredShaderFiles[slot]);
    remakeFoliageRenderer();
    createParticleTarget();
    makeTarget(TargetHalfDepth, w / 2, h / 2, kDepth, kKindTarget, 0, SamplerBilinear);
    loadShader(ShaderDepthDownsampleToDepth, kDeferredShaderFiles[ShaderDepthDownsampleToDepth]);
    makeTarget(TargetLuminance0, w / 2, h / 2, kRgba16F, kKindTarget, 0, SamplerBilinear);
    makeTarget(TargetLuminance1, w / 4, h / 4, kRgba16F, kKindTarget, 0, SamplerBilinear);
    makeTarget(TargetLightShaft, w / 4, h / 4, kRgba16F, kKindTarget, 0, SamplerBilinear);
    // Two separate chains, each halving from 128 by 64. The second one starts kDepthBoundsLevels
    // slots after the first, so the enum has to reserve both runs in a row.
    for (int32_t set = 0; set < 2; ++set)
        for (int32_t level = 0; level < kDepthBoundsLevels; ++level)
            makeTarget(Target(TargetDepthBounds0 + set * kDepthBoundsLevels + level), 128 >> level, 64 >> level, kRg16S,
                       kKindTarget, 0, SamplerPoint);
    makeTarget(TargetGBuffer0, w, h, kBgra8, kKindTarget, 0, SamplerPoint);
    makeTarget(TargetGBuffer1, w, h, kRgb10A2, kKindTarget, 0, SamplerPointMarked);
    makeTarget(TargetSceneDepth, w, h, kDepth, kKindTarget, 0, SamplerPoint);
    makeTarget(TargetDepthCopy, w, h, kDepthRead, kKindCopy, 0, SamplerPoint);
    createMultisampledTargets();
    createSsaoResources();
    for (int32_t slot = kRemainingShaders.first; slot <= kRemainingShaders.last; ++slot)
        loadShader(ShaderSlot(slot), kDeferredShaderFiles[slot]);
    loadMaterials();
    // After a resize the first particle slot is still filled, as releaseResources stops short of
    // it, so the block is skipped. If that shader failed to load, the next load tries again and
    // replaces both renderers.
    if (m_shaders[kParticleShaders.first].get() == nullptr) {
        for (int32_t slot = kParticleShaders.first; slot <= kParticleShaders.last; ++slot)
            loadShader(ShaderSlot(slot), kDeferredShaderFiles[slot]);
        // Once per renderer lifetime, over the shaders just loaded (the factory finds them by name).
        m_particleRenderer.reset(makeParticleRenderer(false));
        m_billboardRenderer.reset(makeParticleRenderer(true));
    }
    // Has to follow the loading of kRemainingShaders, since createQuadRing returns without making
    // buffers when the main lighting shader is missing.
    createQuadRing();
    if (Texture* white = makeTarget(TargetWhite, 1, 1, kBgra8, TextureStorageCpu, 0, SamplerDefault)) {
        uint32_t pitch = 0;
        if (white->getData() != nullptr) {
            if (uint8_t* texel = white->getData()->lockLevel(0, &pitch, 0)) {
                // The texture is a single texel of four bytes, so the row pitch is not needed.
                std::fill(texel, texel + 4, uint8_t(0xFF));
                white->getData()->unlockLevel(0);
            }
        }
    }
    for (int32_t plane = 0; plane < 4; ++plane)
        makeTarget(Target(TargetReflection0 + plane), w, h, kBgra8, kKindTarget, 0, SamplerPoint);
    makeTarget(TargetReflectionNormal, w, h, kRgb10A2, kKindTarget, 0, SamplerPointMarked);
    makeTarget(TargetReflectionDepth, w, h, kDepth, kKindTarget, 0, SamplerPoint);
    // The read-back textures are new and hold no requests yet; fetchRequests returns null until
    // m_requestsPrimed is set again.
    m_requestIndex = 0;
    m_requestsPrimed = false;
}

void SceneRendererDeferredX::releaseResources()
{
    if (!m_loaded)
        return;
    m_loaded = false;
    for (int32_t target = 0; target < TargetCount; ++target)
        releaseTarget(target);
    for (VertexBuffer*& quad : m_quadRing) {
        delete quad;
        quad = nullptr;
    }
    // Stops before the particle run, which works only while the particle and billboard shaders are
    // the last slots of the enum.
    for (int32_t slot = 0; slot < kParticleShaders.first; ++slot)
        releaseShader(slot);
    for (ShaderConstantBuffer*& buffer : m_passConstants) {
        delete buffer;
        buffer = nullptr;
    }
    m_lightingMaterial.reset();
    m_fogMaterial.reset();
    m_resolveSamples = 0;
}

void SceneRendererDeferredX::resizeResources(int32_t width, int32_t height)
{
    // The new size has to be stored before loadResources, which sizes the targets from these
    // members. There is no check for an unchanged size, so each call rebuilds everything.
    m_width = width;
    m_height = height;
    releaseResources();
    loadResources();
}

void SceneRendererDeferredX::setFxaaPreset(int32_t preset)
{
    // Presets 0 to 5 match the six antialiasing shaders; any other value is stored as -1.
    m_fxaaPreset = preset >= 0 && preset <= 5 ? preset : -1;
}

void SceneRendererDeferredX::setShadowQuality(int32_t quality)
{
    if (quality == m_shadowQuality)
        return;
    m_shadowQuality = quality;
    // Before the first load, or after a release, storing the value is enough because
    // createShadowTargets reads it during the next load.
    if (!m_loaded)
        return;
    releaseShadowTargets();
    createShadowTargets();
}

void SceneRendererDeferredX::setLowResolutionParticles(bool on)
{
    if (on == m_lowResolutionParticles)
        return;
    // Stored before the target is remade, since createParticleTarget takes its divisor from this
    // member.
    m_lowResolutionParticles = on;
    if (!m_loaded)
        return;
    releaseTarget(TargetParticles);
    createParticleTarget();
}

void SceneRendererDeferredX::setAdvancedEffects(bool on)
{
    setAdvancedEffectsSsao(on);
    setAdvancedEffectsParticleDepth(on);
    // Inverted on purpose: switching the advanced effects on draws particles at full resolution,
    // and switching them off halves it.
    setLowResolutionParticles(!on);
}

void SceneRendererDeferredX::getShadowTexelSizes(float& sun, float& local) const
{
    // At quality 0 these are 1/1024 and 1/4096, one texel across and one texel down in the cascade
    // targets that createShadowTargets makes 1024 by 4096.
    sun = m_shadowQuality == 0 ? 1.0f / 1024.0f : 1.0f / 512.0f;
    local = m_shadowQuality == 0 ? 1.0f / 4096.0f : 1.0f / 2048.0f;
}

// The index is used unchecked and must be a valid row of m_requestFocus; focus must point to two
// floats.
void SceneRendererDeferredX::storePageRequest(int32_t index, const float* focus)
{
    m_requestFocus[index][0] = focus[0];
    m_requestFocus[index][1] = focus[1];
}

Texture* SceneRendererDeferredX::fetchRequests(float* focus)
{
    if (!m_requestsPrimed)
        return nullptr;
    // The focus pair and the returned texture are picked by the same index, so they belong to the
    // same request. The focus is optional, and it is left untouched when no request is ready.
    if (focus != nullptr) {
        focus[0] = m_requestFocus[m_requestIndex][0];
        focus[1] = m_requestFocus[m_requestIndex][1];
    }
    return m_targets[TargetPageReadBack0 + m_requestIndex].get();
}

// Finds a parameter of the lighting material by the hash of its name and returns a pointer to its
// first float, or to four zeros when the material or parameter is missing. The pointer leads into
// the material's own values, so it must not be kept past a release or resize.
const float* SceneRendererDeferredX::lightingParameter(const char* name) const
{
    if (m_lightingMaterial == nullptr || m_lightingMaterial->getParameters() == nullptr)
        return kNoAmbient;
    const ShaderData* parameters = m_lightingMaterial->getParameters();
    const ShaderParameter* parameter = parameters->findParameter(String(name).hash());
    // Four floats are read: a shorter parameter counts as missing.
    if (parameter == nullptr || parameter->m_count < 4)
        return kNoAmbient;
    return parameters->getValues() + parameter->m_offset;
}

const float* SceneRendererDeferredX::getAmbientRefTop() const
{
    return lightingParameter("ambientRefTop");
}

const float* SceneRendererDeferredX::getAmbientRefBottom() const
{
    return lightingParameter("ambientRefBottom");
}

} // namespace kz::graphics::engine
