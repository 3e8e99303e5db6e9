// The track's environment in the frame: targets from the track settings, changed around the camera
// by zones, water and the world's edge, then blended into the sun, the lighting, fog and sky
// materials.

#include "Source/gameplay/render/tTrackRenderer.h"
#include "Source/gameplay/track/physics/tWorldEdgeContactResultCallback.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/track/tWorldContext.h"
#include "kz/base/kzHashKey.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/kzLightObject.h"
#include "kz/graphics/engine/kzMeshObject.h"
#include "kz/graphics/engine/kzPolygonMeshContainer.h"
#include "kz/graphics/engine/kzSceneRendererDeferredX.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzPolygonMesh.h"
#include "kz/graphics/kzShaderData.h"
#include "kz/soundsystem/kzSoundSystem.h"
#include "kz/soundsystem/kzSource.h"
#include "kz/system/kzServiceRegistry.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

using kz::graphics::Material;
using kz::graphics::engine::MeshObject;

namespace track_environment {
constexpr const char* kUnderwaterEvent = "ZorvanKVQ/EnvironmentFunctions/Underwater";
// Water fog and tint: the average water colour scaled, plus a blue-green base.
constexpr float kUnderwaterFogBase[4] = {0.125f, 0.1525f, 0.2125f, 0.25f};
// Both bases come from one colour (0.5, 0.61, 0.85, 1.0): the fog takes a quarter of it beside
// 0.75 of the water colour, the tint three quarters beside 0.25. In each pair the weights add up
// to 1, so changing a base alone shifts the overall brightness.
constexpr float kUnderwaterTintBase[4] = {0.375f, 0.4575f, 0.6375f, 0.75f};
// Full strength of the world-limit fog at a squared depth of 5625 (75 units).
constexpr float kWorldLimitDepthScale = 0.00017777778f;

// t is not clamped: 0 gives x, 1 gives y, and a value outside that range overshoots.
float mixTowards(float x, float y, float t)
{
    return x + (y - x) * t;
}

// Where a named parameter's floats start in a material of a parameter layout. Materials keep their
// layout, so each name is looked up once per layout (main thread only).
int32_t parameterOffset(const kz::graphics::ShaderData& data, const char* name)
{
    // The map lives as long as the program and has no lock, hence the single-thread rule.
    static std::unordered_map<uint64_t, int32_t> slots;
    const uint32_t hash = kz::hashString(name);
    // The layout's signature fills the upper half and the name's hash the lower, so one name in
    // two layouts gets two entries.
    const uint64_t key = (uint64_t(data.getSignature()) << 32) | hash;
    const auto found = slots.find(key);
    if (found != slots.end())
        return found->second;
    const int32_t offset = data.findParameterOffset(hash);
    // A negative offset for a missing name is stored too, so the failed search is not repeated
    // either; blendNamed tests for it.
    slots.emplace(key, offset);
    return offset;
}

void colourValues(const kz::Color& colour, float (&values)[4])
{
    values[0] = colour.r;
    values[1] = colour.g;
    values[2] = colour.b;
    values[3] = colour.a;
}

// value normalised over [lower, upper]; 0 for an empty range.
float normalised(float value, float lower, float upper)
{
    // The result is not clamped: 15 over [0, 10] gives 1.5, and callers scale their own range by
    // it unchanged.
    return upper != lower ? (value - lower) / (upper - lower) : 0.0f;
}

} // namespace track_environment

using namespace track_environment;

// Multiplies the fog by a colour lying between white and the sunlight, with the far density as the
// mix. Sunlight 0.5 at density 0.4 gives the factor 0.5 * 0.4 + 0.6 = 0.8; density 0 leaves the
// fog as it is. It works in place, so it may run only once on a fresh set of targets.
void TrackRenderer::tintFog(AreaEnvironment& targets)
{
    const float density = targets.fogFarDensity;
    targets.fog.r *= targets.sunLight.r * density + (1.0f - density);
    targets.fog.g *= targets.sunLight.g * density + (1.0f - density);
    targets.fog.b *= targets.sunLight.b * density + (1.0f - density);
    targets.fog.a *= targets.sunLight.a * density + (1.0f - density);
}

// For unit vectors this maps the dot product from [-1, 1] to [1, 0]: looking against the normal
// gives 1, across it 0.5, along it 0.
float TrackRenderer::facingAmount(const Vec3& view, const Vec3& normal)
{
    return 1.0f - (view.dotProduct(normal) + 1.0f) * 0.5f;
}

// Works out the targets only; blendEnvironment or blendSun carries them into the scene afterwards.
// The targets are rebuilt from the settings on each call, so the multiplier and the fog tint below
// do not pile up from frame to frame. The probe comes after the tint because water replaces the
// fog colour outright.
void TrackRenderer::applyTrackEnvironment()
{
    // 1.
    m_targets = AreaEnvironment::ofTrack(m_track.getSettings());
    // 2.
    const bool zone = m_track.getGameMode() != Track::kGameModeSupercross && applyAreaConditions(m_targets);
    // 3.
    m_targets.maxObjectViewDistance *= m_objectViewDistanceMultiplier;
    // 4.
    tintFog(m_targets);
    // 5.
    m_blendWeight = zone || m_zoneForWeight ? 1.0f : kDefaultBlendWeight;
    // Holds the refresh at full inside a zone and for the first call after leaving it. That last
    // one matters: prepareFrame multiplies the amount by 1 - m_blendWeight, so a frame at weight 1
    // brings it to 0, and the return to the track's values would otherwise not be blended in.
    if (zone || zone != m_zoneForRefresh)
        m_refreshAmount = 1.0f;
    // Stored only after both tests above, which need the previous call's state to notice the exit.
    m_zoneForWeight = zone;
    m_zoneForRefresh = zone;
    // 6-9.
    if (m_mainCamera != nullptr)
        applyProbe(m_mainCamera->getPosition(), viewDirectionOf(*m_mainCamera));
    // 10.
    m_cloudOffset[0] += std::sin(m_targets.windDirection) * m_targets.windMagnitude * 0.01f;
    m_cloudOffset[1] += std::cos(m_targets.windDirection) * m_targets.windMagnitude * 0.01f;
}

void TrackRenderer::applyProbe(const Vec3& position, const Vec3& view)
{
    ProbeResult probe;
    // After a failed probe the result is reset, so nothing it may have written part way is used.
    if (!probeWorld(position, probe))
        probe = ProbeResult();
    // In the garage the water flag is ignored and the camera counts as out of the water.
    if ((probe.flags & WorldEdgeContactResultCallback::FlagWater) != 0 && currentGameState() != WorldContext::KindGarage)
        applyUnderwater(probe, view);
    else
        leaveWater();
    // Tested apart from the water, so both can hold at once; the limit then mixes on top of the
    // fog values the water has just set.
    if ((probe.flags & (WorldEdgeContactResultCallback::FlagSoftLimit | WorldEdgeContactResultCallback::FlagHardLimit)) !=
        0)
        applyWorldLimit(probe, view);
}

void TrackRenderer::applyUnderwater(const ProbeResult& probe, const Vec3& view)
{
    m_blendWeight = 1.0f;
    // A full refresh amount makes prepareFrame run the whole blend, and the weight of 1 makes the
    // water's values land in that same frame.
    m_refreshAmount = 1.0f;
    m_underwaterActive = true;
    const float depth = probe.squaredDepthSum;
    const float a = facingAmount(view, probe.normal);
    m_underwaterAmount = a;
    // The depth term is full from a squared depth of 100, and the final half keeps k at 0.5 or
    // less. Squared depth 50 with facing 0.5 gives 0.5 * 0.5 * 0.5 = 0.125, so the mixes below go
    // 0.875 of the way to their goal.
    const float k = std::min(depth * 0.01f, 1.0f) * a * 0.5f;
    setUnderwaterPosition(std::sqrt(depth) * 500.0f);
    const Material* fog = m_renderer != nullptr ? m_renderer->getFogMaterial() : nullptr;
    float lower = 0.0f;
    float upper = 0.0f;
    // Without a fog material or the named parameter the target keeps the value it had from the
    // track or zone.
    if (parameterRange(fog, "fogSkyDensity", lower, upper))
        m_targets.fogSkyDensity = mixTowards(m_targets.fogSkyDensity, upper, 1.0f - k);
    if (parameterRange(fog, "fogExp", lower, upper))
        m_targets.fogExp = mixTowards(m_targets.fogExp, lower + 0.75f * (upper - lower), 1.0f - k);
    // Guards the division below. The fog colour then stays as tintFog left it, and the tint keeps
    // its last value.
    if (probe.waterContacts <= 0)
        return;
    float water[4];
    for (int32_t i = 0; i < 4; ++i)
        water[i] = probe.waterColourSum[i] / float(probe.waterContacts);
    m_targets.fog = kz::Color(water[0] * 0.75f + kUnderwaterFogBase[0], water[1] * 0.75f + kUnderwaterFogBase[1],
                              water[2] * 0.75f + kUnderwaterFogBase[2], water[3] * 0.75f + kUnderwaterFogBase[3]);
    // onPostCombine reads the first three of these, and only while m_underwaterAmount is above 0.
    for (int32_t i = 0; i < 4; ++i)
        m_underwaterTint[i] = water[i] * 0.25f + kUnderwaterTintBase[i];
}

// Runs on each probe out of the water, but past the early return only once per exit. That one pass
// forces a full blend back to the dry values, and the zeroed amount returns onPostCombine to its
// normal tint and shader.
void TrackRenderer::leaveWater()
{
    setUnderwaterPosition(0.0f);
    if (!m_underwaterActive)
        return;
    m_blendWeight = 1.0f;
    m_underwaterAmount = 0.0f;
    m_underwaterActive = false;
    m_refreshAmount = 1.0f;
}

void TrackRenderer::applyWorldLimit(const ProbeResult& probe, const Vec3& view)
{
    m_blendWeight = 1.0f;
    m_refreshAmount = 1.0f;
    // Both factors must be high for a strong effect. A squared depth of 2812.5 is half strength;
    // with facing 0.5, o is 0.25, and each fog value moves a quarter of the way to 99 percent of
    // its parameter's range.
    const float o = facingAmount(view, probe.normal) * std::min(probe.squaredDepthSum * kWorldLimitDepthScale, 1.0f);
    const Material* fog = m_renderer != nullptr ? m_renderer->getFogMaterial() : nullptr;
    float lower = 0.0f;
    float upper = 0.0f;
    if (parameterRange(fog, "fogSkyDensity", lower, upper))
        m_targets.fogSkyDensity = mixTowards(m_targets.fogSkyDensity, lower + 0.99f * (upper - lower), o);
    if (parameterRange(fog, "fogExp", lower, upper))
        m_targets.fogExp = mixTowards(m_targets.fogExp, lower + 0.99f * (upper - lower), o);
}

void TrackRenderer::setUnderwaterPosition(float value)
{
    if (m_underwaterSound != nullptr)
        m_underwaterSound->setParameter(m_positionParameter, value);
}

// Expects targets already set by applyTrackEnvironment. The check here is also what lets the
// lighting and fog blends use m_renderer without testing it.
void TrackRenderer::blendEnvironment(float weight)
{
    if (m_renderer == nullptr)
        return;
    // 1.
    MeshObject* sky = (m_targets.night || m_skyObjects[1] == nullptr ? m_skyObjects[0] : m_skyObjects[1]).get();
    // The sky object has to be set before the blends, since getSkyMaterial searches the one the
    // renderer holds and both the lighting and the sky blend depend on it.
    if (m_renderer->getSkyObject() != sky)
        m_renderer->setSkyObject(sky);
    m_renderer->setSecondSkyObject(m_skyObjects[2].get());
    // 2-5.
    blendSun(weight);
    blendLightingMaterial(weight);
    blendSkyMaterial(weight);
    blendFogMaterial(weight);
    // 6.
    setViewDistances();
}

// Each call closes the given share of the gap that is left: at weight 0.1, an intensity of 1
// heading for 2 goes to 1.1, then 1.19. Weight 1 replaces the old values at once.
void TrackRenderer::blendSun(float weight)
{
    if (m_sun == nullptr)
        return;
    const float keep = 1.0f - weight;
    const kz::Color& colour = m_sun->getColor(0);
    const kz::Color& target = m_targets.sunLight;
    m_sun->setColor(0, kz::Color(colour.r * keep + target.r * weight, colour.g * keep + target.g * weight,
                                 colour.b * keep + target.b * weight, colour.a * keep + target.a * weight));
    m_sun->m_intensity = m_sun->m_intensity * keep + m_targets.sunIntensity * weight;
    const Vec3 direction = m_sun->getDirection() * keep + m_targets.sunDirection * weight;
    // Opposite directions can cancel to zero at equal weights, which cannot be normalised; the sun
    // then keeps its old direction.
    if (direction.getLengthSQ() > 0.0f)
        m_sun->setDirection(direction.getNormalized());
    m_sun->updateTransformMatrix();
}

void TrackRenderer::getLightingValues(float (&values)[3]) const
{
    const Vec3 direction = m_sun != nullptr ? m_sun->getDirection() : Vec3();
    values[0] = direction.x;
    values[1] = direction.y;
    values[2] = direction.z;
}

// The distances are set outright rather than blended, and prepareFrame calls this itself on frames
// that skip the full blend.
void TrackRenderer::setViewDistances()
{
    if (m_mainCamera == nullptr)
        return;
    m_mainCamera->setFar(m_targets.maxViewDistance);
    m_mainCamera->setMaxViewDistance(m_targets.maxObjectViewDistance);
}

void TrackRenderer::blendLightingMaterial(float weight)
{
    Material* lighting = m_renderer->getLightingMaterial();
    if (lighting == nullptr)
        return;
    float values[4];
    colourValues(m_targets.ambientTop, values);
    blendNamed(lighting, "ambientRefTop", values, 4, weight, false);
    colourValues(m_targets.ambientBottom, values);
    blendNamed(lighting, "ambientRefBottom", values, 4, weight, false);
    const Material* sky = getSkyMaterial();
    float lower = 0.0f;
    float upper = 0.0f;
    float skyLower = 0.0f;
    float skyUpper = 0.0f;
    // Carries the cloud alpha's place in the sky's range over to the lighting's range. Alpha 0.5
    // in [0, 1] with a shadow range of [0, 0.8] gives 0.4. If either parameter is missing, the
    // shadow density is left alone.
    if (parameterRange(lighting, "cloudShadowDensity", lower, upper) &&
        parameterRange(sky, "cloudAlpha", skyLower, skyUpper)) {
        const float density = lower + (upper - lower) * normalised(m_targets.cloudAlpha, skyLower, skyUpper);
        blendNamed(lighting, "cloudShadowDensity", &density, 1, weight, false);
    }
    float lowLower = 0.0f;
    float lowUpper = 0.0f;
    if (parameterRange(lighting, "cloudUVMul", lower, upper) && parameterRange(sky, "skyUvMul2", lowLower, lowUpper) &&
        parameterRange(sky, "skyUvMul", skyLower, skyUpper)) {
        // High clouds count four times as much as low ones. Low at 0.5 and high at 1 of their
        // ranges give 0.1 + 0.8 = 0.9, which a range of [1, 3] turns into 2.8.
        const float mix = 0.2f * normalised(m_targets.lowCloudSize, lowLower, lowUpper) +
                          0.8f * normalised(m_targets.highCloudSize, skyLower, skyUpper);
        const float scale = lower + (upper - lower) * mix;
        blendNamed(lighting, "cloudUVMul", &scale, 1, weight, false);
    }
}

// These writes pass the mark, so the renderer is told that its sky is no longer refreshed.
void TrackRenderer::blendSkyMaterial(float weight)
{
    Material* sky = getSkyMaterial();
    if (sky == nullptr)
        return;
    struct Single {
        const char* name;
        float value;
    };
    const Single singles[] = {
        {"satelliteUVMul", m_targets.sunSize},  {"horizonRamp", m_targets.horizonRamp},
        {"horizonHeight", m_targets.horizonHeight}, {"horizonLevel", m_targets.horizonLevel},
        {"skyUvMul", m_targets.highCloudSize},  {"skyUvMul2", m_targets.lowCloudSize},
        {"cloudAlpha", m_targets.cloudAlpha},   {"cloudColMul", m_targets.cloudBrightness},
        {"starColMul", m_targets.starBrightness},
    };
    struct Colour {
        const char* name;
        kz::Color value;
    };
    // The ground colour comes straight from the track settings, so zones do not change it here. In
    // the sky's fog colour the alpha slot carries the sky density instead of the fog's own alpha.
    const Colour colours[] = {
        {"satelliteColor", m_targets.sun},
        {"horizonColor", m_targets.skyHorizon},
        {"middleColor", m_targets.skyMid},
        {"zenithColor", m_targets.skyZenith},
        {"groundColor", m_track.getSettings().getSkyGroundColorRgba()},
        {"fogColor", kz::Color(m_targets.fog.r, m_targets.fog.g, m_targets.fog.b, m_targets.fogSkyDensity)},
    };
    float values[4];
    for (const Colour& colour : colours) {
        colourValues(colour.value, values);
        blendNamed(sky, colour.name, values, 4, weight, true);
    }
    for (const Single& single : singles)
        blendNamed(sky, single.name, &single.value, 1, weight, true);
}

void TrackRenderer::blendFogMaterial(float weight)
{
    Material* fog = m_renderer->getFogMaterial();
    if (fog == nullptr)
        return;
    blendNamed(fog, "fogFarDensity", &m_targets.fogFarDensity, 1, weight, false);
    blendNamed(fog, "fogExp", &m_targets.fogExp, 1, weight, false);
    blendNamed(fog, "fogStartDist", &m_targets.fogStartDistance, 1, weight, false);
    blendNamed(fog, "fogSkyDensity", &m_targets.fogSkyDensity, 1, weight, false);
    float values[4];
    colourValues(m_targets.fog, values);
    blendNamed(fog, "fogColor", values, 4, weight, false);
}

// Needs a renderer; prepareFrame returns early without one. The offset is written at weight 1, as
// blending would make the clouds lag behind their drift, and without the mark, so scrolling alone
// does not ask for a sky refresh.
void TrackRenderer::applyCloudOffset()
{
    const float offset[2] = {m_cloudOffset[0] / 1000.0f, m_cloudOffset[1] / 1000.0f};
    kz::graphics::engine::ScenePassState& state = m_renderer->getPassState();
    state.m_cloudOffset[0] = offset[0];
    state.m_cloudOffset[1] = offset[1];
    if (Material* sky = getSkyMaterial())
        blendNamed(sky, "cloudUVOffset", offset, 2, 1.0f, false);
    state.m_cloudShadow = m_targets.cloudShadowAlpha;
}

// Blends at weight 1 whatever m_blendWeight says, so nothing of the earlier look remains. The
// refresh amount is raised again so that the next prepared frame also runs the full blend.
void TrackRenderer::resetEnvironment()
{
    m_regularTick = 1;
    applyTrackEnvironment();
    blendEnvironment(1.0f);
    m_refreshAmount = 1.0f;
    restartUnderwaterSound();
}

void TrackRenderer::restartUnderwaterSound()
{
    if (m_underwaterSound != nullptr) {
        m_underwaterSound->stop();
        delete m_underwaterSound;
        // Cleared before the early returns below, because setUnderwaterPosition takes a non-null
        // pointer as a live source.
        m_underwaterSound = nullptr;
    }
    auto* sounds = kz::getService<kz::soundsystem::SoundSystem>();
    if (sounds == nullptr)
        return;
    const int32_t event = sounds->loadEvent(kz::HashKey(kUnderwaterEvent, true));
    if (event == -1)
        return;
    m_underwaterSound = sounds->createSource();
    if (m_underwaterSound == nullptr)
        return;
    m_underwaterSound->setEvent(event, false);
    m_underwaterSound->play();
}

// Walks the tree depth first with a fixed stack instead of recursion. A mesh whose first slot is
// empty does not end the search; its children are tried next.
Material* TrackRenderer::getSkyMaterial() const
{
    const MeshObject* sky = m_renderer != nullptr ? m_renderer->getSkyObject() : nullptr;
    // The sky object itself or the first mesh among its descendants.
    const kz::BaseObject* pending[32];
    int32_t count = 0;
    if (sky != nullptr)
        pending[count++] = sky;
    while (count > 0) {
        const kz::BaseObject* object = pending[--count];
        if (const auto* mesh = dynamic_cast<const MeshObject*>(object); mesh != nullptr && mesh->getMesh() != nullptr) {
            const kz::graphics::PolygonMeshContainer* container = mesh->getMesh();
            if (container->getSlotCount(0) > 0) {
                // The object's override wins over the material of the shared mesh part.
                if (Material* own = container->getMaterialOverride(0, 0))
                    return own;
                if (const kz::graphics::PolygonMesh* part = container->getMesh(0, 0))
                    return part->getMaterial();
            }
        }
        // Pushed last to first so that the first child is popped next. The bound keeps the stack
        // within its 32 entries; children beyond it are not visited.
        for (int32_t i = object->getChildrenCount() - 1; i >= 0 && count < 32; --i)
            pending[count++] = object->getChild(i);
    }
    return nullptr;
}

// On false the two outputs are untouched, so callers must test the result before using them.
bool TrackRenderer::parameterRange(const Material* material, const char* name, float& lower, float& upper)
{
    const kz::graphics::ShaderData* data = material != nullptr ? material->getParameters() : nullptr;
    const kz::graphics::ShaderParameter* entry = data != nullptr ? data->findParameter(kz::hashString(name)) : nullptr;
    if (entry == nullptr)
        return false;
    lower = entry->m_min;
    upper = entry->m_max;
    return true;
}

void TrackRenderer::blendNamed(Material* material, const char* name, const float* values, int32_t count, float weight,
                               bool mark)
{
    const kz::graphics::ShaderData* data = material != nullptr ? material->getParameters() : nullptr;
    if (data == nullptr)
        return;
    const int32_t offset = parameterOffset(*data, name);
    // A material without the parameter is left as it is.
    if (offset < 0)
        return;
    blendMaterialParameter(offset, material, values, count, 1.0f - weight, weight, mark);
}

void TrackRenderer::blendMaterialParameter(int32_t index, Material* material, const float* values, int32_t count,
                                           float keep, float weight, bool mark)
{
    kz::graphics::ShaderData* data = material != nullptr ? material->getParameters() : nullptr;
    // The whole run must fit, or nothing is written: offset 10 with 4 values needs a count of at
    // least 14.
    if (data == nullptr || index < 0 || index + count > data->getValueCount())
        return;
    float* target = data->getValues() + index;
    for (int32_t i = 0; i < count; ++i)
        target[i] = target[i] * keep + values[i] * weight;
    // Reached only after a write, so a missing parameter does not cause a sky refresh.
    if (mark && m_renderer != nullptr)
        m_renderer->setSkyRefreshed(false);
}
