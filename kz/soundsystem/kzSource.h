#pragma once

#include <cstdint>

#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzVector3.h"

namespace kz {

class HashKey;

namespace soundsystem {

// One playing instance of a sound event, made by SoundSystem::createSource and owned by its
// caller (unless it sets FlagAutoRelease and leaves the deletion to the sound system).
class Source {
public:
    enum State : int32_t { StateNone = 0, StatePlaying = 1, StatePaused = 2, StateStopped = 3 };

    // Flag bits.
    static constexpr uint32_t FlagAutoRelease = 0x1;
    // Takes a stolen event back from a farther source of the same event.
    static constexpr uint32_t FlagReacquireByDistance = 0x2;
    // Kept by stopAllSources(true).
    static constexpr uint32_t FlagKeepOnStopAll = 0x4;

    // A parameter's range and current value.
    struct ParameterInfo {
        float m_min = 0.0f;
        float m_max = 0.0f;
        float m_value = 0.0f;
    };

    Source() = default;
    virtual ~Source();

    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    // ---- Virtual operations, in the interface's order ----

    virtual bool isEventLost() const = 0;
    // Relative to the event's authored volume.
    virtual float getVolume() const = 0;
    virtual Vector3<float> getPosition() const = 0;
    virtual Vector3<float> getVelocity() const = 0;
    virtual Vector3<float> getOrientation() const = 0;
    virtual float getBaseVolume() const = 0;
    virtual float getPitch() const = 0;
    virtual int32_t getState() const = 0;
    virtual bool isPlaying() const = 0;
    virtual void setVolume(float volume) = 0;
    virtual void setPosition(const Vector3<float>& position) = 0;
    virtual void setVelocity(const Vector3<float>& velocity) = 0;
    virtual void setOrientation(const Vector3<float>& orientation) = 0;
    virtual void setPitch(float pitch) = 0;
    virtual void setParameter(uint32_t parameterHash, float value) = 0;
    virtual void setParameterSeekSpeed(uint32_t parameterHash, float speed) = 0;
    virtual ParameterInfo getParameter(uint32_t parameterHash) const = 0;
    // Appends every parameter of the bound event: its name (kept) and its current value.
    virtual void getParameters(DynamicArray<HashKey>& names, DynamicArray<float>& values) const = 0;
    virtual void play() = 0;
    virtual void stop() = 0;
    virtual void pause() = 0;
    virtual void restart() = 0;
    virtual void keyOff(const HashKey& parameterName) = 0;
    // Binds the event of the hash; nothing when it is the hash already bound.
    virtual void setEvent(int32_t eventHash, bool blocking) = 0;
    virtual int32_t getEventHash() const = 0;
    virtual void addFlags(uint32_t bits) = 0;
    virtual void removeFlags(uint32_t bits) = 0;
    virtual uint32_t getFlags() const = 0;
    virtual void setFlags(uint32_t bits) = 0;
    virtual void setUserValue(int32_t value) = 0;
    virtual int32_t getUserValue() const = 0;
    virtual void setOwner(void* owner);
    virtual void* getOwner() const;
    virtual void update(float step) = 0;

private:
    void* m_owner = nullptr;
};

} // namespace soundsystem
} // namespace kz
