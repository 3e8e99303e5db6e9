#pragma once

#include <cstdint>

#include "kz/base/kzHashKey.h"
#include "kz/base/kzHashMap.h"
#include "kz/graphics/engine/scene/kzGraphicsObject.h"

namespace kz {

class BulletObject;

namespace soundsystem {
class Source;
class SoundSystem;
} // namespace soundsystem

namespace graphics::engine {

// Places a sound event in a scene. Near the listener (or always, when marked always-active) it
// holds one source under key 0 and keeps it in step with the object every update: event, volume,
// pitch, 3-D position and velocity, start and stop by the play value and the hide flag. Beyond
// kNearDistance it gives the source back. Parameters set on the object are kept by name and
// applied again whenever the event starts.
class SoundObject : public GraphicsObject {
public:
    static constexpr float kNearDistance = 250.0f;
    // Share of the old physics-driven value kept by each update.
    static constexpr float kPhysicsSmoothing = 0.8f;
    static constexpr float kJitterStep = 0.01f;

    SoundObject();
    ~SoundObject() override;

    // ---- Virtual operations ----
    // Event id -1 and looked up again; sources and parameters are not copied.
    BaseObject* clone(bool withChildren, uint32_t variationMask) override;
    float getRadiusWithoutScale() const override;
    float getBoundingRadius(bool flag) override;
    bool write(OutputStream& out) override;
    bool read(InputStream& in) override;
    void releaseViewData(uint32_t viewKey) override;
    // The step is not used.
    void update(float seconds) override;
    // "m_radius", the play value, the physics-driven value, the pitch offset and the volume.
    bool findProperty(uint32_t nameHash, AnimationValueLink& link, uint32_t objectKey) override;

    // ---- Event and playback ----
    void setEventName(const char* name);
    const HashKey& getEventName() const { return m_eventName; }
    const HashKey& getPath() const { return m_path; }
    int32_t getEventId() const { return m_eventId; }
    void setVolume(float volume) { m_volume = volume; }
    float getVolume() const { return m_volume; }
    void setPitchOffset(float offset) { m_pitchOffset = offset; }
    float getPitchOffset() const { return m_pitchOffset; }
    void setPlayValue(float value) { m_playValue = value; }
    float getPlayValue() const { return m_playValue; }
    float getPlayState() const { return m_playState; }
    float getPhysicsValue() const { return m_physicsValue; }
    void setPhysicsValue(float value) { m_physicsValue = value; }
    float getPositionJitter() const { return m_positionJitter; }
    void setAlwaysActive(bool alwaysActive) { m_alwaysActive = alwaysActive; }
    bool isAlwaysActive() const { return m_alwaysActive; }
    void setRotationSpeedMode(bool on) { m_rotationSpeedMode = on; }
    bool isRotationSpeedMode() const { return m_rotationSpeedMode; }
    void setStreamFlag(bool on) { m_streamFlag = on; }
    bool getStreamFlag() const { return m_streamFlag; }
    int32_t getUpdateCount() const { return m_updateCount; }
    // True when the first source reports that it plays.
    bool isPlaying() const;
    int32_t getSourceCount() const { return m_sources.getCount(); }
    soundsystem::Source* getSource(uint32_t key) const;

    // ---- Event parameters ----
    void keyOffParameter(const char* name);
    // Every source gets the value, and the object keeps it for the next start.
    void setParameter(const char* name, float value);
    // The kept value, 0 when the name is not kept.
    float getParameter(const char* name) const;
    int32_t getParameterCount() const { return m_parameters.getCount(); }

    // Deletes every source.
    void releaseSources();

private:
    struct Parameter {
        HashKey m_name;
        float m_value = 0.0f;
    };

    void updateNear(soundsystem::SoundSystem& sound, int32_t previousEventId);
    void releaseNearSource();
    void startEvent(soundsystem::SoundSystem& sound, soundsystem::Source& source, int32_t previousEventId);
    void placeSource(soundsystem::SoundSystem& sound, soundsystem::Source& source) const;
    Vector3<float> soundPosition(soundsystem::SoundSystem& sound) const;
    // Sum of the velocities at this object of itself and its rigid-body ancestors.
    Vector3<float> bodyVelocity() const;
    void updatePhysicsValue();
    // The value a parent body drives: false when it has no moving, awake body in the world.
    bool bodyTarget(const BulletObject& body, float& target) const;
    // The first source's parameters replace the kept ones; with keepStored, values kept before
    // stay on top of them.
    void reloadParameters(bool keepStored);
    void applyParameters();
    void storeParameter(const HashKey& name, float value);

    HashMap<uint32_t, soundsystem::Source*> m_sources;
    HashKey m_path;
    HashKey m_eventName;
    int32_t m_eventId = -1;
    bool m_eventChanged = false;
    bool m_streamFlag = false;
    bool m_rotationSpeedMode = true;
    bool m_alwaysActive = false;
    float m_volume = 1.0f;
    float m_eventVolume = 1.0f;
    float m_pitchOffset = 0.0f;
    float m_eventPitch = 0.0f;
    float m_playValue = 1.0f;
    float m_physicsValue = 0.0f;
    // The play value in force at the last start; 0 when not started; -1 after the source went.
    float m_playState = 0.0f;
    float m_positionJitter = 0.0f;
    // Keyed by the hash of the name.
    HashMap<uint32_t, Parameter> m_parameters;
    int32_t m_updateCount = 0;
};

// Registers SoundObject (graphics sub-type 12) in the object serializer's factory.
void registerSoundObjectKinds();

} // namespace graphics::engine
} // namespace kz
