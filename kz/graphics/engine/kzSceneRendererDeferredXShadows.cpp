/*
 * Chooses a frame's lights and builds the shadow maps and matrices they are lit with, split
 * between two threads. On the Culler thread selectLights fills the light records and a sorted list
 * of spot lights, then computeShadowCameras and computeCascades ask the visibility manager for
 * views. On the Render thread renderShadows fetches those results by the same keys and draws them.
 * Both threads repeat the same level and slot choice over the same list, so a change to either
 * must be made to both. renderDepthBounds measures the scene's depth range, which computeCascades
 * uses in later frames.
 */
#include "kz/graphics/engine/kzSceneRendererDeferredX.h"

#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/kzLightObject.h"
#include "kz/graphics/engine/kzMeshObject.h"
#include "kz/graphics/engine/kzPolygonMeshContainer.h"
#include "kz/graphics/engine/kzSrRecords.h"
#include "kz/graphics/engine/kzVisibilityManager.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzRenderer.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureData.h"
#include "kz/system/kzServiceRegistry.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace kz::graphics::engine {

namespace {

using Vec3 = Vector3<float>;

// Written by the main thread between frames, read by the Culler and Render threads.
std::atomic<bool> s_shadowRefresh{false};
// The depth-bounds read-back ring is stepped by every renderer in turn.
int32_t s_boundsRing = 0;

// Added to the depth of local maps and, through cascadeDepthScaleBias, of the sun cascades too.
constexpr float kLocalDepthBias = 0.004f;
// How far the cascade drawing camera reaches back towards the sun from the fitted slice, so that
// casters outside the view still land in the map.
constexpr float kCascadeDrawNear = 220.0f;
// Apparent sizes at which a spot light takes a larger level.
constexpr float kLevelSizes[3] = {2.2f, 1.1f, 0.55f};
// Squared distances of the light fade (100 to 150) and the drop.
constexpr float kFadeStart = 10000.0f;
// The 0.00008 in offerLight is 1 / (kFadeEnd - kFadeStart), so the three numbers must change
// together.
constexpr float kFadeEnd = 22500.0f;

Vec3 vec(const float* v)
{
    return Vec3(v[0], v[1], v[2]);
}

void store(float* out, const Vec3& v)
{
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

Vec3 rotateByView(const Matrix<float>& view, const Vec3& v)
{
    return view.transformVector3x3(v);
}

// Row-vector product with the translation in row 3. There is no divide by w, so it suits affine
// matrices such as a view, not a projection.
Vec3 pointByMatrix(const Matrix<float>& m, const Vec3& p)
{
    return Vec3(p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
                p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
                p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]);
}

// The light object's key for its shadow camera's view: never 0 to 3 (the cascades) nor the two
// camera views, whose keys lack the top bit.
uint32_t lightViewKey(const void* light)
{
    // Drops the low four address bits and folds the upper half in. The key is stored in the
    // light's record, so the Culler's request and the Render thread's lookup use the same value.
    const auto bits = uint64_t(reinterpret_cast<uintptr_t>(light));
    return uint32_t((bits >> 4) ^ (bits >> 36)) | 0x80000000u;
}

// A spot light's shadow camera: at the light, along its axis (third row of the world matrix), the
// cone wide and the radius deep.
void aimLightCamera(Camera& camera, const FrameLight& light)
{
    // Used for the visibility request, for the drawing and for the matrix of a light without a
    // slot. All three have to agree, or the set of casters would not fit the map it is drawn into.
    const Vec3 position(light.m_world.m[3][0], light.m_world.m[3][1], light.m_world.m[3][2]);
    const Vec3 axis = Vec3(light.m_world.m[2][0], light.m_world.m[2][1], light.m_world.m[2][2]).getNormalized();
    const Vec3 up(light.m_world.m[1][0], light.m_world.m[1][1], light.m_world.m[1][2]);
    camera.setFieldOfView(light.m_coneAngle);
    camera.setFar(light.m_radius);
    camera.setPosition(position);
    // A zero up row in the world matrix falls back to the world's y axis, as lookAt needs a
    // direction to orient by.
    camera.setUpVector(up.getLengthSQ() > 0.0f ? up : Vec3(0, 1, 0));
    camera.lookAt(position + axis);
    camera.updateTransformMatrix();
    camera.updateMatrices();
    camera.updateFrustum();
}

} // namespace

// ---- Small rules ----

float SceneRendererDeferredX::cascadeSplit(int32_t i, float nearDistance, float farDistance)
{
    // Blends nine tenths logarithmic and one tenth linear spacing. With four cascades, near 1 and
    // far 100, split 2 has p = 0.5 and gives 0.9 * 10 + 0.1 * 50.5 = 14.05. Split 0 is the near
    // distance itself. The near distance must be above zero because of the division.
    if (i >= kCascades)
        return farDistance;
    const float p = float(i) / float(kCascades);
    return 0.9f * nearDistance * std::pow(farDistance / nearDistance, p) +
           0.1f * (nearDistance + (farDistance - nearDistance) * p);
}

// Returns 0 for the largest map to 3 for the smallest. A radius of 10 at distance 15 gives 10 / 10
// = 1.0, which is level 2; at distance 9 it gives 10 / 4 = 2.5, level 0. The floor of 1 keeps the
// division valid when the camera is inside the light, where the size becomes the radius itself.
int32_t SceneRendererDeferredX::shadowLevelOf(float radius, float distance)
{
    const float apparent = radius / std::max(1.0f, distance - radius / 2.0f);
    for (int32_t level = 0; level < 3; ++level)
        if (apparent >= kLevelSizes[level])
            return level;
    return 3;
}

// Frames in which a light that already holds a slot gets a new visibility request. Each falls one
// count before a frame in which shadowDrawDue lets the same level draw: level 1 asks at 3 and
// draws at 0 and 2, levels 2 and 3 ask at 0 and draw at 1. Shift one table and the other must
// follow.
bool SceneRendererDeferredX::shadowCameraDue(int32_t level, uint32_t counter)
{
    if (level == 0)
        return (counter & 1) != 0;
    if (level == 1)
        return counter % 4 == 3;
    return counter % 4 == 0;
}

// Spreads the redraws over a cycle of four frames: level 0 draws in each, levels 1 and 2
// alternate, and level 3 draws once. In between, a slot keeps its last map.
bool SceneRendererDeferredX::shadowDrawDue(int32_t level, uint32_t counter)
{
    switch (level) {
    case 0:
        return true;
    case 1:
        return (counter & 1) == 0;
    case 2:
        return (counter & 1) != 0;
    default:
        return counter % 4 == 1;
    }
}

// Takes clip coordinates to texture coordinates with y flipped, for row vectors. Clip x of -1
// lands half a texel in, at 0.5 / width. With all three arguments 1024, l is 0.500488 and the
// scale exactly 0.5, so -1 maps to 0.000488 and +1 to 1.000488. Depth passes through unchanged.
Matrix<float> SceneRendererDeferredX::shadowTextureMatrix(float size, float width, float height)
{
    const float l = 0.5f * (1.0f + 1.0f / size);
    Matrix<float> t;
    t.setZero();
    t.m[0][0] = l - 0.5f / width;
    t.m[1][1] = -(l - 0.5f / height);
    t.m[2][2] = 1.0f;
    t.m[3][3] = 1.0f;
    t.m[3][0] = l;
    t.m[3][1] = l;
    return t;
}

void SceneRendererDeferredX::cascadeDepthScaleBias(float extent, float& scale, float& bias)
{
    const float p = 0.03f * extent + 10.0f;
    scale = (extent + kCascadeDrawNear) / (extent + p);
    bias = (p - kCascadeDrawNear) / (extent + p) + kLocalDepthBias;
}

// Inverts the projection's depth, (z * m[2][2] + m[3][2]) / z. With near 1 and far 5 the two terms
// are 1.25 and -1.25: depth 0 gives 1 and depth 1 gives -1.25 / -0.25 = 5.
float SceneRendererDeferredX::depthToDistance(const Matrix<float>& projection, float depth)
{
    return projection.m[3][2] / (depth - projection.m[2][2]);
}

void SceneRendererDeferredX::setShadowRefresh(bool refresh)
{
    // Relaxed order is enough because the flag stands alone: no other data is published through
    // it.
    s_shadowRefresh.store(refresh, std::memory_order_relaxed);
}

bool SceneRendererDeferredX::isShadowRefresh()
{
    return s_shadowRefresh.load(std::memory_order_relaxed);
}

// The focus decides which spot lights keep their shadow flag and in what order they compete for
// slots; it does not decide which lights are lit.
void SceneRendererDeferredX::setShadowFocus(const Vector3<float>& centre, float radius)
{
    store(m_focusCentre, centre);
    setShadowFocusRadius(radius);
}

// A radius of zero or less turns the area test in offerLight off. The sun is not subject to it.
void SceneRendererDeferredX::setLightArea(const Vector3<float>& centre, float radius)
{
    store(m_lightAreaCentre, centre);
    m_lightAreaRadius = radius;
}

// ---- Light selection (Culler thread) ----

void SceneRendererDeferredX::exportLight(LightObject& light, FrameLight& record) const
{
    const int32_t type = light.getLightType();
    // Any type other than directional and point is recorded as a spot, and so becomes a shadow
    // candidate in offerLight.
    record.m_kind = type == LightObject::kTypeDirectional ? FrameLight::kSun
                    : type == LightObject::kTypePoint     ? FrameLight::kPoint
                                                          : FrameLight::kSpot;
    const Color colour = light.getColor(0).modulate(light.getColorMultiplier()).modulate(light.m_tint);
    record.m_colour[0] = colour.r;
    record.m_colour[1] = colour.g;
    record.m_colour[2] = colour.b;
    record.m_intensity = light.m_intensity * light.m_intensityScale;
    record.m_world = light.getTransformMatrix();
    store(record.m_worldPosition, light.getTransformedPosition());
    store(record.m_direction, record.m_world.transformVector3x3(light.getDirection()));
    record.m_radius = light.getRadius();
    record.m_coneAngle = light.m_cutoff;
    record.m_id = &light;
    record.m_viewKey = lightViewKey(&light);
    record.m_shadowFlag = light.m_dynamicShadow != 0 ? 1 : 0;
    record.m_furtherFlag = 0;
    Material* projected = light.getSecondMaterial();
    record.m_projectedTexture = projected != nullptr ? projected->getTexture(0) : nullptr;
    // Starts without a slot or a map, with depth scale 1 and bias 0. For candidates,
    // renderLocalShadows overwrites these later in the frame.
    record.m_shadowSlot = -1;
    record.m_shadowMap = nullptr;
    record.m_shadowValues[0] = 1.0f;
    record.m_shadowValues[1] = record.m_shadowValues[2] = record.m_shadowValues[3] = 0.0f;
    // Reads the view matrix of the current pass state, which therefore has to be set before lights
    // are offered.
    store(record.m_viewPosition, pointByMatrix(getPassState().m_view, vec(record.m_worldPosition)));
    exportStreak(light, record);
}

// The streak material's values as the streak passes read them: its intensity is the streak's
// strength, its first two single values the power and the focus of the alignment, the doubled one
// the range over which a local light's streak fades. A streak is strongest when the camera looks
// into the light: towards the sun (against the direction its light travels), against a spot's
// axis, and straight at a point light from where the camera stands this frame.
void SceneRendererDeferredX::exportStreak(const LightObject& light, FrameLight& record) const
{
    const LightObject::Streak streak = light.getStreak();
    // When the streak is off the remaining streak fields are left as they were, so readers must
    // test this flag first.
    record.m_streakEnabled = streak.m_on;
    if (!streak.m_on)
        return;
    std::copy(streak.m_size, streak.m_size + 2, record.m_streakSize);
    std::copy(streak.m_secondSize, streak.m_secondSize + 2, record.m_streakSecondSize);
    record.m_streakStrength = streak.m_intensity;
    record.m_streakPower = streak.m_valueA;
    record.m_streakFocus = streak.m_valueB;
    record.m_streakRange = streak.m_doubledValue;
    record.m_streakTexture = streak.m_texture;
    Vec3 towards = record.m_kind == FrameLight::kPoint ? vec(record.m_worldPosition) - vec(m_cameraPosition)
                                                       : vec(record.m_direction) * -1.0f;
    const float length = towards.getLength();
    // The length is zero when a point light sits exactly at the camera; a fixed axis then avoids
    // dividing by zero.
    towards = length > 0.0f ? towards * (1.0f / length) : Vec3(0.0f, 0.0f, 1.0f);
    store(record.m_streakDirection, towards);
}

// Tests one visible light and appends a record if it passes. The record is written at the current
// count and the count raised afterwards, so a rejected light leaves no gap.
void SceneRendererDeferredX::offerLight(LightObject& light)
{
    ScenePassState& state = getPassState();
    // A full array drops the light, whatever its type, and raises a flag instead of writing past
    // the end.
    if (state.m_lightCount >= ScenePassState::kMaxLights) {
        m_lightRecordOverflow.store(true, std::memory_order_relaxed);
        return;
    }
    const int32_t index = state.m_lightCount;
    FrameLight& record = state.m_lights[index];
    // The sun skips the area, brightness and distance tests. If several directional lights are
    // offered, the last one accepted becomes the sun for the cascades.
    if (light.getLightType() == LightObject::kTypeDirectional) {
        exportLight(light, record);
        m_sunIndex = index;
        ++state.m_lightCount;
        return;
    }
    if (m_lightAreaRadius > 0.0f) {
        const float reach = m_lightAreaRadius + light.getRadius();
        if ((light.getTransformedPosition() - vec(m_lightAreaCentre)).getLengthSQ() > reach * reach)
            return;
    }
    // The brightness is a sum over three channels: 0.1 in each at intensity 0.03 gives 0.009 and
    // is dropped, as is a light that is switched off.
    const Color tinted = light.getColor(0).modulate(light.getColorMultiplier()).modulate(light.m_tint);
    float brightness = (tinted.r + tinted.g + tinted.b) * light.m_intensity * light.m_intensityScale;
    if (!light.isOn())
        brightness = 0.0f;
    if (brightness <= 0.01f)
        return;
    const Vec3 offset = light.getTransformedPosition() - vec(m_cameraPosition);
    const float d2 = offset.getLengthSQ();
    if (d2 >= kFadeEnd)
        return;
    exportLight(light, record);
    // Falls linearly in squared distance, from 1 at 10000 to 0 at 22500. At d2 = 16250, about 127
    // units away, the factor is 6250 * 0.00008 = 0.5. exportLight has to run first, since it sets
    // the intensity scaled here.
    if (d2 > kFadeStart)
        record.m_intensity *= (kFadeEnd - d2) * 0.00008f;
    ++state.m_lightCount;
    if (record.m_kind != FrameLight::kSpot)
        return;
    const float reach = getShadowFocusRadius() + record.m_radius;
    const float f = (vec(record.m_worldPosition) - vec(m_focusCentre)).getLengthSQ();
    // A spot out of reach of the focus loses its flag but still joins the candidates. It can be
    // drawn once for a new slot and then keeps that map without redraws while it holds the slot.
    if (f > reach * reach)
        record.m_shadowFlag = 0;
    insertShadowCandidate(index, f);
}

// Keeps the list sorted by squared distance to the focus, nearest first. Equal distances keep
// their order of arrival: adding 9 to 4, 9, 25 puts it at index 2 and moves 25 to index 3.
void SceneRendererDeferredX::insertShadowCandidate(int32_t light, float distance)
{
    int32_t at = 0;
    while (at < m_shadowCount && m_shadowList[at].m_distance <= distance)
        ++at;
    if (at >= kShadowListSize)
        return;
    // With a full list the shift starts at the last entry, so the farthest candidate is
    // overwritten and the count stays at its limit.
    const int32_t last = std::min(m_shadowCount, kShadowListSize - 1);
    for (int32_t i = last; i > at; --i)
        m_shadowList[i] = m_shadowList[i - 1];
    m_shadowList[at] = ShadowEntry{light, distance};
    m_shadowCount = std::min(m_shadowCount + 1, kShadowListSize);
}

// Adds to the light and candidate counts without clearing them, so both have to be zero when a
// frame's selection begins.
void SceneRendererDeferredX::selectLights()
{
    const View::ObjectList& lights = m_visible->m_lists[View::kLights];
    for (int32_t i = 0; i < lights.getCount(); ++i)
        if (auto* light = dynamic_cast<LightObject*>(lights[i]))
            offerLight(*light);
}

// ---- Local shadow cameras (Culler thread) ----

namespace {

// The next free slot of the level or of a smaller level after it; -1 when all are taken. The
// level found is written back.
int32_t takeShadowSlot(int32_t (&counters)[SceneRendererDeferredX::kLocalShadowLevels], int32_t& level)
{
    // Each level owns the slots from its start up to the next level's start, so the table needs
    // one entry more than there are levels. The search moves only towards smaller maps. On -1 the
    // level is past the end and must not be used as an index.
    constexpr const int32_t* starts = SceneRendererDeferredX::kLocalShadowLevelStarts;
    while (level < SceneRendererDeferredX::kLocalShadowLevels && counters[level] >= starts[level + 1])
        ++level;
    if (level >= SceneRendererDeferredX::kLocalShadowLevels)
        return -1;
    return counters[level]++;
}

} // namespace

// Assigns slots to the candidates and requests a visibility view for those whose camera is due.
// Row 0 of the slot counters belongs to this thread and must hold the level starts on entry;
// renderLocalShadows uses row 1 for the same walk.
void SceneRendererDeferredX::computeShadowCameras()
{
    ScenePassState& state = getPassState();
    const uint32_t counter = getShadowCycleFrame();
    bool taken[kLocalShadowMaps] = {};
    for (int32_t n = 0; n < m_shadowCount; ++n) {
        FrameLight& light = state.m_lights[m_shadowList[n].m_light];
        const float distance = (vec(light.m_worldPosition) - vec(m_mainCameraPosition)).getLength();
        int32_t level = shadowLevelOf(light.m_radius, distance);
        const int32_t slot = takeShadowSlot(m_slotCounters[0], level);
        // Moves on rather than stopping: this light may have begun at the smallest level, while a
        // later one that counts as larger can still find room.
        if (slot < 0)
            continue;
        taken[slot] = true;
        bool owned = false;
        // Looks through all the slots, not just the one taken, because the view is keyed by the
        // light. A light that moves to another slot needs no new request for that reason alone.
        for (const ShadowSlot& held : m_shadowSlots)
            owned = owned || held.m_cameraOwner == light.m_id;
        bool recompute = true;
        // A light new to the slots, or any light after a camera cut, gets its request at once.
        // Otherwise it needs its shadow flag and either the refresh switch or its turn in the
        // cycle.
        if (owned && !m_cameraCut)
            recompute = light.m_shadowFlag != 0 && (isShadowRefresh() || shadowCameraDue(level, counter));
        if (light.m_radius >= 0.1f && recompute && m_lightCamera != nullptr) {
            aimLightCamera(*m_lightCamera, light);
            if (getVisibility() != nullptr)
                getVisibility()->requestView(m_lightCamera.get(), light.m_viewKey, 1);
            m_shadowSlots[slot].m_cameraOwner = light.m_id;
        }
    }
    // A slot nobody took forgets its owner, so a light that leaves and returns counts as new and
    // is requested immediately.
    for (int32_t slot = 0; slot < kLocalShadowMaps; ++slot)
        if (!taken[slot])
            m_shadowSlots[slot].m_cameraOwner = nullptr;
}

// ---- Sun cascades (Culler thread) ----

void SceneRendererDeferredX::fitCascade(int32_t cascade, Camera& camera, float nearPlane, float& extent) const
{
    // Fits an orthographic camera around one slice of the main view by projecting the slice's
    // eight corners onto the sun's axes. It reads m_sunBasis and the RowCurrent distances, so
    // computeCascades must have stored both. The extent returned is the slice's length along the
    // light and does not depend on nearPlane, which lets two cameras share one fit.
    const Vec3 d = vec(m_sunBasis[0]), u = vec(m_sunBasis[1]), l = vec(m_sunBasis[2]);
    const Vec3 eye = vec(m_mainCameraPosition);
    const Vec3 side = vec(m_axes[0]), up = vec(m_axes[1]), forward = vec(m_axes[2]);
    const Camera* main = getMainCamera();
    const float fov = main != nullptr ? main->getFieldOfView() : 0.0f;
    const float aspect = main != nullptr && main->getAspectFactor() != 0.0f ? main->getAspectFactor() : 1.0f;
    const float t = std::tan(fov / 2.0f);
    float lows[3] = {999999.0f, 999999.0f, 999999.0f};
    float highs[3] = {-999999.0f, -999999.0f, -999999.0f};
    // Widens the slice by a tenth at both ends: a range of 11 to 20 is fitted as 10 to 22.
    const float depths[2] = {m_cascadeValues[RowCurrent][cascade][0] / 1.1f,
                             m_cascadeValues[RowCurrent][cascade][1] * 1.1f};
    for (const float depth : depths)
        for (int32_t corner = 0; corner < 4; ++corner) {
            const float sx = (corner & 1) != 0 ? 1.0f : -1.0f, sy = (corner & 2) != 0 ? 1.0f : -1.0f;
            // The aspect factor divides the horizontal half-width, so it is a height over width
            // ratio and the field of view is the vertical one.
            const Vec3 point = eye + forward * depth + side * (sx * t * depth / aspect) + up * (sy * t * depth);
            const float along[3] = {point.dotProduct(d), point.dotProduct(u), point.dotProduct(l)};
            for (int32_t axis = 0; axis < 3; ++axis) {
                lows[axis] = std::min(lows[axis], along[axis]);
                highs[axis] = std::max(highs[axis], along[axis]);
            }
        }
    const float centreU = (lows[1] + highs[1]) / 2.0f, centreL = (lows[2] + highs[2]) / 2.0f;
    extent = highs[0] - lows[0];
    camera.setFieldOfView(0.0f);
    camera.setAspectFactor(1.0f);
    // The camera sits at the slice's sunward face. A negative near plane therefore reaches back
    // towards the sun, and the far plane at extent ends exactly at the opposite face.
    camera.setPosition(d * lows[0] + u * centreU + l * centreL);
    camera.setUpVector(u);
    camera.lookAt(d * highs[0] + u * centreU + l * centreL);
    // The rectangle is relative to the camera's centre line: bounds of -4 and 8 have their centre
    // at 2 and give -6 to 6.
    camera.setOrthoRect(lows[2] - centreL, highs[2] - centreL, lows[1] - centreU, highs[1] - centreU);
    camera.setNear(nearPlane);
    camera.setFar(extent);
    camera.updateTransformMatrix();
    camera.updateMatrices();
    camera.updateFrustum();
}

// Sets up the sun's axes, splits the visible depth range and refits the cascades whose turn it is.
// renderCascades relies on the axes and distances left here.
void SceneRendererDeferredX::computeCascades()
{
    m_cascadesUpdated = 0;
    if (m_sunIndex < 0 || m_cascadeCamera == nullptr)
        return;
    const FrameLight& sun = getPassState().m_lights[m_sunIndex];
    const Vec3 d = vec(sun.m_direction).getLengthSQ() > 0.0f ? vec(sun.m_direction).getNormalized() : Vec3(0, -1, 0);
    // A point one unit from the eye along the light's travel. Its projection is stored with all
    // four components and no divide by w.
    const Vec3 toward = d + vec(m_mainCameraPosition);
    const Matrix<float>& vp = m_mainViewProjection;
    for (int32_t c = 0; c < 4; ++c)
        m_sunScreen[c] = toward.x * vp.m[0][c] + toward.y * vp.m[1][c] + toward.z * vp.m[2][c] + vp.m[3][c];
    Vec3 lateral = vec(m_axes[0]).crossProduct(d);
    // The cross product vanishes when the sun shines along the camera's side axis; a fixed axis
    // keeps the basis usable.
    lateral = lateral.getLengthSQ() > 0.0f ? lateral.getNormalized() : Vec3(1, 0, 0);
    store(m_sunBasis[0], d);
    store(m_sunBasis[1], d.crossProduct(lateral));
    store(m_sunBasis[2], lateral);

    const Camera* main = getMainCamera();
    // The near distance is held at 0.6 or more, which also keeps the division in cascadeSplit
    // valid. The far distance is held between 50 and the limit.
    float n = std::max({main != nullptr ? main->getNear() : 0.0f, 0.6f, m_depthNear});
    float f = std::min(m_depthFar, kCascadeFarLimit);
    if (f <= 50.0f)
        f = 50.0f;
    // The cascades must run outwards from the camera: a near bound at or past the far one (a
    // measurement of nothing but the far plane) leaves the camera's own near distance.
    if (n >= f)
        n = std::max(main != nullptr ? main->getNear() : 0.0f, 0.6f);
    // The measured bounds come from earlier frames, so on a cut the range starts a tenth closer.
    if (m_cameraCut)
        n *= 0.9f;
    float values[kCascades][2];
    for (int32_t k = 0; k < kCascades; ++k) {
        // The same 1.5 is added on both sides of a split, so neighbours meet exactly: for near 1
        // and far 100, cascade 1 ends and cascade 2 begins at 14.05 + 1.5 = 15.55. The first
        // cascade's start is not moved.
        values[k][0] = cascadeSplit(k, n, f) + (k > 0 ? 1.5f : 0.0f);
        values[k][1] = cascadeSplit(k + 1, n, f) + 1.5f;
    }
    const uint32_t counter = getShadowCycleFrame();
    // One bit for each cascade: 0 and 1 at count 3, cascade 2 at count 0, cascade 3 at count 2,
    // none at count 1. The counts precede the drawing turns in renderCascades by one.
    const uint32_t due = counter % 4 == 3 ? 0x3u : counter % 4 == 0 ? 0x4u : counter % 4 == 2 ? 0x8u : 0u;
    for (int32_t k = 0; k < kCascades; ++k) {
        if (!m_cameraCut && !isShadowRefresh() && (due & (1u << k)) == 0)
            continue;
        m_cascadesUpdated |= 1u << k;
        float nearValue = values[k][0], farValue = values[k][1];
        // Neighbours are updated in different frames and may still hold older distances, so the
        // range stretches to meet them. If cascade 1 still ends at 14 while cascade 2 would begin
        // at 15.55, cascade 2 begins at 14 and no gap opens between them.
        if (k > 0)
            nearValue = std::min({nearValue, m_cascadeValues[RowLastUpdate][k - 1][1],
                                  m_cascadeValues[RowPrevious][k - 1][1]});
        if (k < kCascades - 1)
            farValue = std::max({farValue, m_cascadeValues[RowLastUpdate][k + 1][0],
                                 m_cascadeValues[RowPrevious][k + 1][0]});
        for (int32_t row = 0; row < CascadeRowCount; ++row) {
            // The previous row is left alone in normal frames. On a cut it is overwritten as well,
            // so distances from before the cut no longer stretch this cascade's neighbours.
            if (row == RowPrevious && !m_cameraCut)
                continue;
            m_cascadeValues[row][k][0] = nearValue;
            m_cascadeValues[row][k][1] = farValue;
        }
        float extent = 0.0f;
        // Must follow the loop above, as fitCascade reads the RowCurrent values just written. The
        // cascade index is the view's key.
        fitCascade(k, *m_cascadeCamera, -kCascadeDrawNear, extent);
        if (getVisibility() != nullptr)
            getVisibility()->requestView(m_cascadeCamera.get(), uint32_t(k), 1);
    }
}

// ---- Shadow drawing (Render thread) ----

void SceneRendererDeferredX::drawShadowCasters(const View::ResultBuffer* set)
{
    const View::ObjectList& objects = set->m_lists[View::kMeshes];
    for (int32_t n = 0; n < objects.getCount(); ++n)
        drawShadowCaster(objects[n]);
}

// Draws one object into the bound depth map and notes it for the coloured pass, so the visible set
// is walked only once.
void SceneRendererDeferredX::drawShadowCaster(BaseObject* object)
{
    auto* mesh = dynamic_cast<MeshObject*>(object);
    PolygonMeshContainer* container = mesh != nullptr ? mesh->getMesh() : nullptr;
    if (container == nullptr)
        return;
    // A container with meshes in the translucent-shadow layer casts coloured shadows too.
    int32_t count = 0;
    const int32_t lod =
        chooseLod(*container, kPassTranslucentShadow, std::clamp(mesh->getLevelOfDetail(drawnLevelSlot()), 0, kMaxLod));
    container->getBandEntries(kPassTranslucentShadow, lod, count);
    // Beyond the limit an object loses its coloured shadow, but it is still drawn into the depth
    // map below.
    if (count > 0 && int32_t(m_translucentCasters.size()) < kMaxTranslucentCasters)
        m_translucentCasters.push_back(object);
    drawObject(object, kPassShadow);
}

void SceneRendererDeferredX::drawTranslucentCasters()
{
    for (BaseObject* object : m_translucentCasters)
        drawObject(object, kPassTranslucentShadow);
}

// Draws each due spot light into its level's shared depth target and copies the result to the
// slot's own map. Slots not due keep the map and the matrix of their last drawing.
void SceneRendererDeferredX::renderLocalShadows()
{
    Renderer* renderer = frameRenderer();
    ScenePassState& state = getPassState();
    const uint32_t counter = getShadowCycleFrame();
    const float levelZero = m_shadowQuality == 0 ? 512.0f : 256.0f;
    // Restarts the Render thread's own counters, so the same list leads to the same slots as in
    // computeShadowCameras.
    for (int32_t level = 0; level < kLocalShadowLevels; ++level)
        m_slotCounters[1][level] = kLocalShadowLevelStarts[level];
    bool taken[kLocalShadowMaps] = {};
    m_slotsDrawn = 0;
    for (int32_t n = 0; n < m_shadowCount; ++n) {
        FrameLight& light = state.m_lights[m_shadowList[n].m_light];
        const float distance = (vec(light.m_worldPosition) - vec(m_mainCameraPosition)).getLength();
        int32_t level = shadowLevelOf(light.m_radius, distance);
        const int32_t slot = takeShadowSlot(m_slotCounters[1], level);
        const float depthScale = light.m_radius > 0.0f ? 1.0f / light.m_radius : 0.0f;
        if (slot < 0) {
            // No map this frame: lit through a depth at the far plane, not another light's map.
            light.m_shadowMatrix = Matrix<float>();
            if (m_lightCamera != nullptr && light.m_radius >= 0.1f) {
                aimLightCamera(*m_lightCamera, light);
                light.m_shadowMatrix = m_lightCamera->getViewProjection() * shadowTextureMatrix(1.0f, 1.0f, 1.0f);
            }
            light.m_shadowSlot = -1;
            light.m_shadowMap = m_targets[TargetNoShadow].get();
            std::fill(light.m_shadowValues, light.m_shadowValues + 4, 0.0f);
            continue;
        }
        taken[slot] = true;
        ShadowSlot& held = m_shadowSlots[slot];
        bool skip = false;
        // Skipping is possible only while the slot still holds this light's map. After a cut or a
        // change of owner it is drawn regardless of turn or shadow flag, since the old contents
        // belong to another view or light.
        if (!m_cameraCut && held.m_drawOwner == light.m_id)
            skip = light.m_shadowFlag == 0 || light.m_radius < 0.1f ||
                   (!isShadowRefresh() && !shadowDrawDue(level, counter));
        // The level written back by takeShadowSlot picks the target, so a light pushed to a
        // smaller level is drawn at that level's size.
        Texture* depth = m_targets[TargetLocalDepth0 + level].get();
        if (!skip && depth != nullptr) {
            renderer->setRenderTargets(0, nullptr, depth);
            renderer->clear(ClearDepth | ClearStencil, Colour8(), 1.0f, 0);
            if (light.m_radius >= 0.1f && m_lightCamera != nullptr) {
                aimLightCamera(*m_lightCamera, light);
                setCameraState(m_lightCamera->getView(), m_lightCamera->getProjection(),
                               m_lightCamera->getViewProjection());
                m_shadowDepthScale = depthScale;
                m_shadowDepthBias = kLocalDepthBias;
                const View::ResultBuffer* set =
                    getVisibility() != nullptr ? getVisibility()->getResult(light.m_viewKey) : nullptr;
                // Without a visible set, or at quality 2, no caster is drawn and the cleared depth
                // is what gets copied to the slot.
                if (set != nullptr && m_shadowQuality != 2) {
                    writePassConstants();
                    drawShadowCasters(set);
                    // Local maps hold depth only, so the translucent casters collected on the way
                    // are dropped before the next light.
                    m_translucentCasters.clear();
                }
                const float size = float(depth->getWidth());
                // The offset uses the level-zero size and the scale this map's own width. For 512
                // and a map 128 wide, l is 0.500977 and the scale 0.497070, so clip x of -1 still
                // lands half a texel of this map in, at 0.003906.
                light.m_shadowMatrix =
                    m_lightCamera->getViewProjection() * shadowTextureMatrix(levelZero, size, size);
                setCameraState(m_mainView, m_mainProjection, m_mainViewProjection);
            }
            renderer->copyTexture(depth, m_targets[TargetLocalMap0 + slot].get());
            held.m_drawOwner = light.m_id;
            held.m_matrix = light.m_shadowMatrix;
            m_slotsDrawn |= 1u << slot;
        }
        // A kept map was drawn at the same scale and bias: the record always carries them.
        light.m_shadowValues[0] = depthScale;
        light.m_shadowValues[1] = kLocalDepthBias;
        light.m_shadowValues[2] = light.m_shadowValues[3] = 0.0f;
        light.m_shadowSlot = slot;
        light.m_shadowMap = m_targets[TargetLocalMap0 + slot].get();
        // Takes the matrix stored with the map, not a fresh one: a kept map is only valid with the
        // camera it was drawn from.
        state.m_localShadowMatrices[slot] = held.m_matrix;
    }
    // Clearing the owner makes a returning light draw at once instead of trusting whatever the
    // slot holds by then.
    for (int32_t slot = 0; slot < kLocalShadowMaps; ++slot)
        if (!taken[slot])
            m_shadowSlots[slot].m_drawOwner = nullptr;
}

// Writes the sun's values and redraws the cascades that are due, each into its own band of a
// shared depth and colour texture.
void SceneRendererDeferredX::renderCascades()
{
    m_cascadesDrawn = 0;
    ScenePassState& state = getPassState();
    if (m_sunIndex < 0 || m_cascadeCamera == nullptr || m_lookupCamera == nullptr)
        return;
    const FrameLight& sun = state.m_lights[m_sunIndex];
    // The colour is stored already multiplied by the intensity. These values are set before the
    // quality test, so the sun still has its light when its shadows are off.
    for (int32_t c = 0; c < 3; ++c)
        state.m_sunColour[c] = sun.m_colour[c] * sun.m_intensity;
    state.m_sunColour[3] = sun.m_intensity;
    const Vec3 d = vec(m_sunBasis[0]);
    const Vec3 inView = rotateByView(m_mainView, d);
    store(state.m_sunDirection, inView);
    state.m_sunDirection[3] = 0.0f;
    store(m_sunVector, -inView);
    if (m_shadowQuality == 2)
        return;

    Renderer* renderer = frameRenderer();
    const int32_t size = m_shadowQuality == 0 ? 1024 : 512;
    const Matrix<float> texels = shadowTextureMatrix(float(size), float(size), float(size));
    const uint32_t counter = getShadowCycleFrame();
    const bool always = m_cameraCut || isShadowRefresh();
    Texture* depth = m_targets[TargetSunDepth].get();
    Texture* colour = m_targets[TargetSunColour].get();
    for (int32_t k = 0; k < kCascades; ++k) {
        // The nearest cascade is drawn each time. The others take turns, and m_shadowReuse holds
        // them back even on a cut or refresh.
        bool drawn = k == 0;
        if (k > 0 && !m_shadowReuse)
            drawn = always || (k == 1 && (counter & 1) == 0) || (k == 2 && counter % 4 == 1) ||
                    (k == 3 && counter % 4 == 3);
        if (!drawn)
            continue;
        m_cascadesDrawn |= 1u << k;
        float extent = 0.0f, lookupExtent = 0.0f;
        fitCascade(k, *m_cascadeCamera, -kCascadeDrawNear, extent);
        // Same slice, shorter reach towards the sun: the first camera catches distant casters, the
        // second supplies the matrix for lookups. The scale and bias below bring the drawn depth
        // into the second one's range.
        fitCascade(k, *m_lookupCamera, -(0.03f * extent + 10.0f), lookupExtent);
        cascadeDepthScaleBias(extent, m_shadowDepthScale, m_shadowDepthBias);
        const float values[4] = {m_shadowDepthScale, m_shadowDepthBias, 0.0f, 0.0f};
        // This record, the matrix and the band of the texture are written together, so a cascade
        // that is not drawn is not given values that disagree with its older map.
        std::copy(values, values + 4, state.m_cascadeRecords[k]);
        setCameraState(m_cascadeCamera->getView(), m_cascadeCamera->getProjection(),
                       m_cascadeCamera->getViewProjection());
        renderer->setRenderTargets(0, nullptr, depth);
        renderer->clear(ClearDepth | ClearStencil, Colour8(), 1.0f, 0);
        m_translucentCasters.clear();
        if (const View::ResultBuffer* set =
                getVisibility() != nullptr ? getVisibility()->getResult(uint32_t(k)) : nullptr) {
            writePassConstants();
            drawShadowCasters(set);
        }
        PixelRect whole;
        whole.width = size;
        whole.height = size;
        // The bands are stacked downwards: at size 1024, cascade 2 starts at row 2048. The targets
        // must be four times as tall as one map.
        renderer->copyTextureRegion(depth, m_targets[TargetCascadeDepth].get(), 0, k * size, whole);
        renderer->setRenderTargets(1, &colour, depth);
        // Only the colour is cleared, to white, which means no tint. The depth of the opaque
        // casters stays bound for the translucent ones drawn next.
        renderer->clear(ClearColour, Colour8{255, 255, 255, 255}, 1.0f, 0);
        drawTranslucentCasters();
        renderer->copyTextureRegion(colour, m_targets[TargetCascadeColour].get(), 0, k * size, whole);
        m_translucentCasters.clear();
        state.m_cascadeMatrices[k] = m_lookupCamera->getViewProjection() * texels;
    }
    // Returns to the main camera, so passes after this one do not draw from the sun.
    setCameraState(m_mainView, m_mainProjection, m_mainViewProjection);
}

void SceneRendererDeferredX::renderShadows()
{
    Renderer* renderer = frameRenderer();
    // The map of a spot light without a slot: one depth at the far plane.
    if (Texture* none = m_targets[TargetNoShadow].get()) {
        renderer->setRenderTargets(0, nullptr, none);
        renderer->clear(ClearDepth | ClearStencil, Colour8(), 1.0f, 0);
    }
    renderLocalShadows();
    renderCascades();
    // Both passes leave their last scale and bias behind; zeroing them keeps those from reaching
    // later passes.
    m_shadowDepthScale = 0.0f;
    m_shadowDepthBias = 0.0f;
}

// ---- Depth bounds (Render thread) ----

void SceneRendererDeferredX::readDepthBounds(Texture* readBack)
{
    // A missing texture, missing data or a failed lock leaves the earlier bounds in force.
    TextureData* data = readBack != nullptr ? readBack->getData() : nullptr;
    if (data == nullptr)
        return;
    uint32_t pitch = 0;
    const uint8_t* texels = data->lockLevel(0, &pitch, TextureData::kLockRead);
    if (texels == nullptr)
        return;
    int16_t values[4];
    // Only the first texel is needed, so the pitch goes unused. Copying out lets the texture be
    // unlocked before the values are processed.
    std::memcpy(values, texels, sizeof(values));
    data->unlockLevel(0);
    addDepthBoundsSample(values);
}

void SceneRendererDeferredX::addDepthBoundsSample(const int16_t (&values)[4])
{
    // A reduction that found no depth nearer than the far plane measured nothing: the page-request
    // pass drew no geometry (a track without virtual-textured surfaces). Its distances would be the
    // far plane's, near and far alike, and would move every cascade out past the scene.
    if (std::max(values[0], values[2]) <= 0)
        return;
    // The near values are stored inverted, so the largest is the nearest: 24576 gives (32768 -
    // 24576) / 32768 = 0.25. The far values are stored directly: 16384 gives 0.5.
    const float nearDepth = (32768.0f - float(std::max(values[0], values[2]))) / 32768.0f;
    const float farDepth = float(std::max(values[1], values[3])) / 32768.0f;
    const Matrix<float>& projection = getPassState().m_projection;
    // Each sample gets a margin of 5 percent, nearer for the near distance and farther for the far
    // one.
    m_nearSamples[m_sampleIndex] = depthToDistance(projection, nearDepth) * 0.95f;
    m_farSamples[m_sampleIndex] = depthToDistance(projection, farDepth) * 1.05f;
    m_samplesWritten |= uint8_t(1u << m_sampleIndex);
    m_sampleIndex ^= 1;
    // The bounds change only once both sample places have been filled; until then m_depthNear and
    // m_depthFar keep their values.
    m_depthBoundsValid = m_samplesWritten == 3;
    if (!m_depthBoundsValid)
        return;
    const Camera* camera = getSecondaryCamera() != nullptr ? getSecondaryCamera() : getMainCamera();
    const float farPlane = camera != nullptr ? camera->getFar() : kCascadeFarLimit;
    // Takes the wider range of the last two samples, so a single narrow measurement cannot pull
    // the cascades in at once.
    m_depthNear = std::min({farPlane, m_nearSamples[0], m_nearSamples[1]});
    m_depthFar = std::max({0.0f, m_farSamples[0], m_farSamples[1]});
}

// Reduces the page-request depth level by level to its bounds and queues the result for read-back.
// An older result is read first, because the copy at the end overwrites the same ring entry.
void SceneRendererDeferredX::renderDepthBounds()
{
    if (m_shadowQuality == 2)
        return;
    Renderer* renderer = frameRenderer();
    s_boundsRing = (s_boundsRing + 1) % kReadBackRing;
    // A read-back this renderer has not copied into yet holds nothing measured.
    if ((m_boundsFilled & (1u << s_boundsRing)) != 0)
        readDepthBounds(m_targets[TargetDepthBoundsReadBack0 + s_boundsRing].get());
    Shader* shader = m_shaders[ShaderDepthMinMax].get();
    // Two chains of targets alternate with the parity of the frame counter, so consecutive frames
    // do not write the same ones.
    const int32_t first = TargetDepthBounds0 + int32_t(uint32_t(getFrameCounter()) & 1) * kDepthBoundsLevels;
    Record2dTexCol record;
    const float rectangle[12] = {0, 0, 0, 0, -1, -1, 2, 2, 0, 0, 0, 0};
    std::copy(rectangle, rectangle + 12, record.m_values);
    for (int32_t level = 0; level < kDepthBoundsLevels; ++level) {
        Texture* target = m_targets[first + level].get();
        renderer->setRenderTargets(1, &target, nullptr);
        // The first level reads the depth itself with technique 1; each later one reads the level
        // just written with technique 0, so the order of the loop matters.
        record.m_texture = level == 0 ? m_targets[TargetPageRequestDepth].get() : m_targets[first + level - 1].get();
        drawQuadTechnique(shader, level == 0 ? 1 : 0, &record);
    }
    renderer->copyTexture(m_targets[first + kDepthBoundsLevels - 1].get(),
                          m_targets[TargetDepthBoundsReadBack0 + s_boundsRing].get());
    // Marked after the copy. The bit is this renderer's own, since the shared ring index may skip
    // entries from its point of view.
    m_boundsFilled |= 1u << s_boundsRing;
}

} // namespace kz::graphics::engine
