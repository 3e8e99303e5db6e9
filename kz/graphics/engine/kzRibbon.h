#pragma once

#include <cstdint>

#include "kz/base/kzList.h"
#include "kz/base/kzRandom.h"
#include "kz/base/kzRef.h"
#include "kz/base/kzVector3.h"
#include "kz/graphics/engine/kzParticle.h"

namespace kz::graphics::engine {

class RibbonParticle;

// The strip a moving object leaves behind: a chain of cross-sections, each a particle that lives,
// drifts, fades and shrinks on its own. Filled in by the ribbon object, owned by a particle world.
struct Ribbon {
    // Called by the owner just before the ribbon is destroyed.
    void (*m_releaseCallback)(Ribbon*) = nullptr;
    // Size of new particles and the full size when shrinking.
    float m_size = 0.0f;
    int32_t m_shrink = 0;
    int32_t m_fade = 0;
    // Part of the lifetime, at its start, during which a particle fades in.
    float m_fadeInFraction = 0.0f;
    // Distance the newest point must have from the one before it before a new particle starts.
    float m_segmentLength = 10.0f;
    // 3: fading scales all four colour channels; otherwise alpha only.
    int32_t m_colourFadeMode = 0;
    // Set by the ribbon object to the same values; not read here.
    int32_t m_integers[3] = {0, 255, 0};
    float m_lifetime = 0.0f;
    float m_colour[4] = {};
    // Drawn with; given back when the ribbon is destroyed.
    Ref<ReferenceCounted> m_material;
    // Oldest first.
    List<RibbonParticle*> m_particles;
    Vector3<float> m_acceleration;
    Vector3<float> m_startDrift;
    // Largest random drift change per second.
    float m_driftRandomness = 0.0f;
    // Part of the drift randomness that is random per particle (0: all get the full value).
    float m_randomnessSpread = 0.0f;
    // Key in the owner's ribbon map (pointer-wide, like the pools' ids).
    intptr_t m_id = 0;
    float m_sizeScale = 0.0f;
    // Segment length measured between edge points instead of cross-section midpoints.
    uint8_t m_rawDistance = 0;
    // The ribbon's own random numbers (drift randomness), independent of other threads.
    Random m_random{0};

    // Defaults of the fields above.
    void init();
    // Releases the material and deletes every particle.
    void destroy();
    // Adds a cross-section (edge point, unit direction across the strip, width) or moves the newest.
    void addPoint(uint32_t unused, const Vector3<float>* position, const Vector3<float>* direction, float width);
    // Advances the particles and retires those whose life ran out.
    void update(float dt);

    // A random value in 0 .. 1023.
    int32_t nextRandom() { return static_cast<int32_t>(m_random.nextInt(1024)); }

private:
    RibbonParticle* createParticle(const Vector3<float>& position, const Vector3<float>& direction, float width);
};

// One cross-section of a ribbon. The base position is its edge point, the base velocity its unit
// direction across the strip and the base size the strip's width there.
class RibbonParticle : public Particle {
public:
    RibbonParticle(Ribbon* ribbon, const Vector3<float>& position, const Vector3<float>& direction, float width);

    void release() override { delete this; }
    void update(float dt) override;

    // Midpoint of the cross-section.
    Vector3<float> getMidpoint() const { return m_position + m_velocity * (m_size * 0.5f); }

    Vector3<float> m_driftVelocity;
    float m_startColour[4] = {};
    float m_driftRandomness = 0.0f;
    float m_drawnSize = 0.0f;
    Ribbon* m_ribbon = nullptr;
    float m_currentColour[4] = {};
};

// Makes the ribbon records of a particle world.
class RibbonFactory {
public:
    virtual ~RibbonFactory() = default;
    virtual Ribbon* createRibbon() = 0;
};

} // namespace kz::graphics::engine
