// The environment reverb probe: how enclosed the space around the camera is, measured one ray a
// tick, and the sound system's reverb blended from it.

#include "Source/gameplay/track/audio/tReverbBlend.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/render/tTrackRenderer.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/base/kzString.h"
#include "platform/sound/soundReverb.h"

#include <algorithm>
#include <cmath>

using kz::soundsystem::ReverbProperties;
using Vec3 = kz::Vector3<float>;

namespace {

// Catalogue ids of the tracks that bring their own pair of indoor presets.
constexpr uint16_t kWarehouseTracksFirst = 800;
// Both ends belong to the range: 999 still takes the warehouse pair, 1000 does not.
constexpr uint16_t kWarehouseTracksLast = 999;
// The counter value at which the averages are turned into a reverb.
constexpr int32_t kBlendTick = 1;

// Direction number n of the thirty, in loop order: x outer, then y, then z.
Vec3 probeDirection(int32_t n)
{
    // Five x, three y and two z values give 5 * 3 * 2 = 30 directions, so n must lie in 0..29; 30
    // would read past kX. For n = 17 the indices are 2, 2 and 1, giving (0, 1, 1), normalized to
    // about (0, 0.71, 0.71). z is never 0, so the vector always has a length to normalize.
    static constexpr float kX[] = {-1.0f, -0.5f, 0.0f, 0.5f, 1.0f};
    static constexpr float kY[] = {0.0f, 0.5f, 1.0f};
    static constexpr float kZ[] = {0.5f, 1.0f};
    return Vec3(kX[n / 6], kY[(n / 2) % 3], kZ[n % 2]).getNormalized();
}

int32_t blendLevel(int32_t a, int32_t b, float t)
{
    // The blend is computed in float and truncated: -5 and 0 at t = 0.5 give -2.5, stored as -2,
    // where rounding down would give -3.
    return static_cast<int32_t>(std::trunc(static_cast<float>(a) * (1.0f - t) + static_cast<float>(b) * t));
}

float blendValue(float a, float b, float t)
{
    // t is not clamped: 0 gives a, 1 gives b, and a value outside that range extrapolates. Callers
    // keep it within 0..1.
    return a * (1.0f - t) + b * t;
}

} // namespace

void blendReverbProperties(ReverbProperties& out, float t, const ReverbProperties& a, const ReverbProperties& b)
{
    ReverbProperties result = a;
    result.m_envSize = blendValue(a.m_envSize, b.m_envSize, t);
    result.m_envDiffusion = blendValue(a.m_envDiffusion, b.m_envDiffusion, t);
    result.m_room = blendLevel(a.m_room, b.m_room, t);
    result.m_roomHF = blendLevel(a.m_roomHF, b.m_roomHF, t);
    result.m_roomLF = blendLevel(a.m_roomLF, b.m_roomLF, t);
    result.m_decayTime = blendValue(a.m_decayTime, b.m_decayTime, t);
    result.m_decayHFRatio = blendValue(a.m_decayHFRatio, b.m_decayHFRatio, t);
    result.m_decayLFRatio = blendValue(a.m_decayLFRatio, b.m_decayLFRatio, t);
    result.m_reflections = blendLevel(a.m_reflections, b.m_reflections, t);
    result.m_reflectionsDelay = blendValue(a.m_reflectionsDelay, b.m_reflectionsDelay, t);
    result.m_reverb = blendLevel(a.m_reverb, b.m_reverb, t);
    result.m_reverbDelay = blendValue(a.m_reverbDelay, b.m_reverbDelay, t);
    result.m_echoTime = blendValue(a.m_echoTime, b.m_echoTime, t);
    result.m_echoDepth = blendValue(a.m_echoDepth, b.m_echoDepth, t);
    result.m_modulationTime = blendValue(a.m_modulationTime, b.m_modulationTime, t);
    result.m_modulationDepth = blendValue(a.m_modulationDepth, b.m_modulationDepth, t);
    result.m_airAbsorptionHF = blendValue(a.m_airAbsorptionHF, b.m_airAbsorptionHF, t);
    result.m_hfReference = blendValue(a.m_hfReference, b.m_hfReference, t);
    result.m_lfReference = blendValue(a.m_lfReference, b.m_lfReference, t);
    result.m_roomRolloffFactor = blendValue(a.m_roomRolloffFactor, b.m_roomRolloffFactor, t);
    result.m_diffusion = blendValue(a.m_diffusion, b.m_diffusion, t);
    result.m_density = blendValue(a.m_density, b.m_density, t);
    // out may be a or b.
    out = result;
}

// The render camera's position and rotation (which turns the probe's camera-space directions into
// the world's), under water while the renderer shows the underwater look. Without a camera the
// probe casts nothing and leaves the reverb alone.
void Track::updateReverbProbe()
{
    const kz::graphics::engine::Camera* camera = m_renderer != nullptr ? m_renderer->getMainCamera() : nullptr;
    if (camera == nullptr)
        return;
    // m_renderer needs no second test: the camera is non-null only when the renderer was.
    updateReverbProbeAt(camera->getPosition(), camera->getRotation(), m_renderer->getUnderwaterAmount() > 0.0f);
}

// Each call fills one slot of the two ring arrays, then moves to the next. The reverb is set only
// on the call for slot kBlendTick, so it changes once per round of kReverbSlots calls, from
// averages that mix fresh slots with those of the previous round.
void Track::updateReverbProbeAt(const Vec3& position, const kz::Quaternion<float>& orientation, bool underWater)
{
    const int32_t tick = m_reverbProbeTick;
    int32_t rays = 0;
    int32_t hits = 0;
    float sum = 0.0f;
    if (tick < kReverbDirections) {
        // The direction has unit length, so the ray ends exactly kReverbReach away from the
        // position.
        const Vec3 to = position + orientation.rotate(probeDirection(tick)) * kReverbReach;
        Vec3 hitPoint;
        Vec3 hitNormal;
        kz::BaseObject* part = nullptr;
        rays = 1;
        if (rayTest(position, to, hitPoint, hitNormal, part, true, false, false, false, false) != nullptr) {
            ++hits;
            // The clamp keeps the stored distance within kReverbReach, so distance / kReverbReach
            // below cannot exceed 1 as a blend factor.
            sum += std::min((hitPoint - position).getLength(), kReverbReach);
        } else {
            sum += kReverbReach;
        }
    }
    // With one ray, openness is 0 on a hit and 1 on a miss. A tick without a ray stores openness 1
    // and distance 0, which also avoids a division by zero.
    m_reverbOpenness[tick] = rays != 0 ? 1.0f - static_cast<float>(hits) / static_cast<float>(rays) : 1.0f;
    m_reverbDistance[tick] = rays != 0 ? sum / static_cast<float>(rays) : 0.0f;

    if (tick == kBlendTick) {
        if (kz::soundsystem::SoundSystem* sound = kz::soundsystem::getActiveSoundSystem()) {
            ReverbProperties result;
            if (underWater) {
                // Under water the averages are not used, but the slots keep filling, so the blend
                // has current data once the camera surfaces.
                result = platform::sound::kReverbUnderwater;
            } else {
                float openness = 0.0f;
                float distance = 0.0f;
                getReverbAverages(openness, distance);
                // A user track never takes this branch, even when its id falls in the range.
                // Openness has no influence on the warehouse blend; only distance counts.
                if (m_isUserTrack == 0 && m_trackId >= kWarehouseTracksFirst && m_trackId <= kWarehouseTracksLast) {
                    ReverbProperties small;
                    ReverbProperties large;
                    sound->getReverbPreset(kz::String("QarnWarehouse_Small"), small);
                    sound->getReverbPreset(kz::String("QarnWarehouse_Large"), large);
                    blendReverbProperties(result, distance / kReverbReach, small, large);
                } else {
                    ReverbProperties indoor;
                    blendReverbProperties(indoor, distance / kReverbReach, platform::sound::kReverbBathroom,
                                          platform::sound::kReverbAuditorium);
                    // Two stages: distance picks a point between the small and the large indoor
                    // preset, then openness moves it towards the plain one. If a quarter of the
                    // slots are open, the result is 75% indoor and 25% plain; if all are, the
                    // blended fields are those of plain.
                    blendReverbProperties(result, openness, indoor, platform::sound::kReverbPlain);
                }
            }
            sound->setReverbProperties(result);
        }
    }
    // Wrapping at kReverbSlots keeps the index valid for both arrays, which are written before
    // this step.
    m_reverbProbeTick = (tick + 1) % kReverbSlots;
}

void Track::getReverbAverages(float& openness, float& distance) const
{
    // Every slot weighs the same, including those that cast no ray; they raise the openness and
    // lower the distance.
    float opennessSum = 0.0f;
    float distanceSum = 0.0f;
    for (int i = 0; i < kReverbSlots; ++i) {
        opennessSum += m_reverbOpenness[i];
        distanceSum += m_reverbDistance[i];
    }
    openness = opennessSum / kReverbSlots;
    distance = distanceSum / kReverbSlots;
}
