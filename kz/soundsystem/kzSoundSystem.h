#pragma once

#include <cstdint>

#include "kz/base/kzVector3.h"
#include "platform/sound/soundReverb.h"

namespace kz {

class HashKey;
class InputStream;
class String;

namespace thread {
class Mutex;
}

namespace soundsystem {

class Source;

// One reverb record: the 31 fields of an environment preset, in stored order (124 bytes).
using ReverbProperties = platform::sound::ReverbProperties;

// The engine's sound service (service 36): events found by hashed name, sources that play them,
// category volumes, music parameters, reverb and the listener. Every operation is inactive while
// the service is not initialised: it does nothing and answers false, 0, 0.0, -1 (loadEvent) or
// null (createSource). Callers that find the service slot empty treat it the same way.
class SoundSystem {
public:
    SoundSystem() = default;
    virtual ~SoundSystem();

    SoundSystem(const SoundSystem&) = delete;
    SoundSystem& operator=(const SoundSystem&) = delete;

    // ---- Virtual operations, in the service's order ----

    // True when the service runs afterwards; the argument is not used.
    virtual bool init(const String& options) = 0;
    virtual void setListenerPosition(const Vector3<float>& position) = 0;
    virtual void setListenerOrientation(const Vector3<float>& forward, const Vector3<float>& up) = 0;
    virtual void setListenerVelocity(const Vector3<float>& velocity) = 0;
    virtual Vector3<float> getListenerPosition() const = 0;
    virtual Vector3<float> getListenerForward() const = 0;
    virtual int32_t setReverbPreset(const String& name) = 0;
    virtual void setReverbProperties(const ReverbProperties& properties);
    virtual void getReverbProperties(ReverbProperties& properties);
    virtual void getReverbPreset(const String& name, ReverbProperties& properties);
    virtual void resetReverb() = 0;
    // The name's hash when the event is known afterwards, else -1. The key must keep its name.
    virtual int32_t loadEvent(const HashKey& name) = 0;
    // 0 when the hash is not indexed.
    virtual int32_t getEventMaxPlaybacks(const int32_t* hash);
    // A new source owned by the caller, or null.
    virtual Source* createSource() = 0;
    virtual void update(float step) = 0;
    virtual void setCategoryVolume(const char* name, float volume) = 0;
    virtual float getCategoryVolume(const char* name) = 0;
    virtual void stopCategory(const char* name) = 0;
    virtual void setMusicParameter(const char* name, float value) = 0;
    virtual float getMusicParameter(const char* name) = 0;
    virtual void stopAllSources(bool onlyAutoReleased) = 0;
    // PCM streams under the 32-bit hash of a handle. loadSound makes an endless stream in the sample
    // layout (1 to 6, any other stereo 16-bit) that pulls `reader` under `lock` (which may be null),
    // and answers false only when the handle is in use. stopSound and playSound answer false for an
    // absent handle, playSound also for a stream that could not be made.
    virtual bool loadSound(uint32_t handle, int32_t layout, int32_t frequency, int32_t bufferSamples,
                           InputStream* reader, thread::Mutex* lock);
    virtual bool stopSound(uint32_t handle);
    virtual bool playSound(uint32_t handle);
    virtual bool isInitialised() const;
};

// The registered service (service 36) when it is there and initialised, else null: the one test
// of the silent state for every user.
SoundSystem* getActiveSoundSystem();

} // namespace soundsystem
} // namespace kz
