#pragma once

#include <cstdint>

#include "kz/base/kzColor.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzVector3.h"
#include "kz/graphics/engine/scene/kzGraphicsObject.h"
#include "kz/graphics/engine/kzLWParticlePool.h"

namespace kz::graphics::engine {

class AnimationData;
class ParticleObject;

// The scene object that emits lightweight particles. It owns no particle: each emission asks the
// emitter particle world (service 40, or the world given) for its pool, configures the pool from
// its properties and world transform and adds the particles born since the previous call. Its 47
// float properties are addressed by name (editor, animations) and by index (records, emission).
class ParticleEmitterObject : public GraphicsObject {
public:
    enum Property : int {
        EmitterSizeX = 0, EmitterSizeY, EmitterSizeZ, Limit, BirthRate, MassLow, MassHigh,
        ResistanceLow, ResistanceHigh, VelocityX, VelocityY, VelocityZ, Explosion,
        GravityX, GravityY, GravityZ, LifeLow, LifeHigh, RotationLow, RotationHigh,
        VibrationLow, VibrationHigh, SizeLow, SizeHigh, StretchHigh, StretchLow,
        ColorR, ColorG, ColorB, ColorA, LightingMultiplier,
        ParticleColorR, ParticleColorG, ParticleColorB, ParticleColorA, ParticleRotation,
        ParticleVibration, ParticleSize, ParticleStretch, ParticleResistance, ParticleMass,
        ParticleFrame, ParentMotion, ParentVelocity, ParentVelocityScaler, FrameLow, FrameHigh,
        kPropertyCount
    };
    // The properties whose tracks scale a particle over its life.
    static constexpr int kFirstCurve = ParticleColorR;
    static constexpr int kLastCurve = ParticleFrame;
    // Set while the texture name changed and its frames are not resolved yet.
    static constexpr uint16_t kFlagFramesUnresolved = 0x8000;
    // The effector mask an emitter gives its pool at every emission: the bit of an effector's
    // default mask, so the effectors placed on a track push emitted particles. Pools no emitter
    // feeds (billboards, for one) keep a mask of 0 and no effector moves them.
    static constexpr uint32_t kPoolEffectorMask = 1;

    ParticleEmitterObject();
    // Lets go of the tracks, then the texture name.
    ~ParticleEmitterObject() override;

    // Values, tracks (shared), texture name, frames, pool mode and spawn id; children when asked.
    BaseObject* clone(bool withChildren, uint32_t variationMask) override;
    // The largest of the emission ellipsoid's radii.
    float getRadius() const override;
    // Property values (count, floats), texture name, then tags 1 (pool mode) and 2 (spawn id) and
    // the end tag. A count above 47 reads 47 values and skips the rest; unknown tags carry
    // nothing. The frames-unresolved flag is run-time state and is not written.
    bool write(OutputStream& out) override;
    bool read(InputStream& in) override;
    // Binds the property of the name hash: its value and its track slot.
    bool findProperty(uint32_t nameHash, AnimationValueLink& link, uint32_t objectKey) override;

    // The three properties from index on (VelocityX: the velocity, GravityX: gravity, ...).
    Vector3<float> getVector3(int index) const;
    // The four properties from index on (ColorR: the base colour).
    Color getColor(int index) const;
    float getProperty(int index) const { return m_properties[index]; }
    void setProperty(int index, float value) { m_properties[index] = value; }
    // The animation data bound to the property, or null.
    AnimationData* getTrack(int index) const { return m_tracks[index]; }
    // The property's name as records and animations know it.
    static const char* getPropertyName(int index);

    const HashKey& getTextureName() const { return m_textureName; }
    // Also marks the frames as unresolved.
    void setTextureName(const HashKey& name);
    float getFrameStart() const { return m_frameStart; }
    float getFrameRange() const { return m_frameRange; }
    uint32_t getPoolMode() const { return m_poolMode; }
    void setPoolMode(uint32_t mode) { m_poolMode = mode; }
    uint32_t getSpawnObjectId() const { return m_spawnObjectId; }
    void setSpawnObjectId(uint32_t id) { m_spawnObjectId = id; }
    // The share of the base birth rate (the BirthRate property, which stays as the records and
    // animations set it) that the emitter emits at; 1 at first.
    float getRateScale() const { return m_rateScale; }
    void setRateScale(float scale) { m_rateScale = scale; }

    // The emitter's pool in the emitter particle world (service 40), made when missing, with this
    // emitter as its emitter; null without that world.
    LWParticlePool* acquirePool(int keyOffset);
    // The same in the given world.
    LWParticlePool* acquirePool(ParticleObject* world, int keyOffset);

    // Adds the particles born between previousTime and time to the pool of keyOffset in the world.
    void emit(ParticleObject* world, float time, float previousTime, int keyOffset);

private:
    // Takes the frame start and range from the library material named by the texture name.
    void resolveFrames();
    // The speed of the first rigid body at or above the emitter at the emitter's position.
    float findCarrierSpeed();
    // The velocity of every rigid body at or above the emitter at the point, summed as the
    // emission's parent velocity adds them (into v, with the parent motion m).
    void addParentVelocities(const Vector3<float>& point, const Matrix<float>& inverseWorld, float m,
                             Vector3<float>& v);
    // A new instance of the spawn object at the particle's world position, attached to it.
    void spawnAttachment(LWParticle& particle, const Matrix<float>& inverseWorld);

    float m_properties[kPropertyCount];
    // One reference each, held by hand: the animations write them through their data slot.
    AnimationData* m_tracks[kPropertyCount] = {};
    HashKey m_textureName;
    float m_frameStart = 0.0f;
    float m_frameRange = 1.0f;
    uint32_t m_poolMode = 1;
    uint32_t m_spawnObjectId = 0;
    float m_rateScale = 1.0f;
    LWParticlePoolFactory m_poolFactory;
};

} // namespace kz::graphics::engine
