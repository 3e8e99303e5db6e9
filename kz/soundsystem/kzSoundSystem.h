#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

    // ---- Mixes: named sets of category levels over the category volumes ----
    // A mix scales the volumes of its categories by its levels (0 to 1); the volumes themselves
    // (the player's options) stay as they were set. "Default" scales nothing and is always known.
    // Switching mixes is whole: the categories of the mix left take their own volumes again.
    struct MixLevel {
        std::string m_category;
        float m_level = 1.0f;
    };
    static constexpr const char* kDefaultMix = "Default";

    // Defines or replaces the named mix (levels clamped to 0..1); false for "Default" or no name.
    // A replaced current mix applies its new levels.
    bool defineMix(const char* name, const std::vector<MixLevel>& levels);
    // Makes the named mix current; false, nothing changed, for an unknown mix or while the service
    // is not initialised.
    bool setMix(const char* name);
    const char* getMix() const { return m_mix.c_str(); }
    // The current mix's level of the category; 1 where the mix leaves it alone.
    float getMixLevel(const char* category) const;

protected:
    // The category's volume is applied again with the current mix's level.
    virtual void applyMixLevel(const char* category) { (void)category; }

private:
    struct Mix {
        std::string m_name;
        std::vector<MixLevel> m_levels;
    };
    const Mix* findMix(const std::string& name) const;

    std::vector<Mix> m_mixes;
    std::string m_mix = kDefaultMix;
};

// The registered service (service 36) when it is there and initialised, else null: the one test
// of the silent state for every user.
SoundSystem* getActiveSoundSystem();

} // namespace soundsystem
} // namespace kz
