#pragma once

#include "kz/soundsystem/events/kzEventTypes.h"
#include "platform/sound/soundOutput.h"
#include "platform/sound/soundReverb.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kz::soundsystem {

// Handles of the objects an event project defines; 0 is none.
using EventCategoryHandle = int32_t;
using EventGroupHandle = int32_t;

// The engine's event system: event projects and sound banks read through the file callbacks,
// events played as instances with parameters, layers and curves, a category tree, a music system,
// reverb and the listener, mixed by the open output's voices. Instances beyond the voices, or at
// volume 0, play virtually: they keep their time and state without a voice.
//
// Non-blocking loads run on the event system's loading thread; with the loopback output (and
// wherever no thread can be made) they run inside update, so that tests are deterministic.
// Not locked for callers: one thread at a time calls it (the loading thread has its own lock).
class EventSystem {
public:
    // The version this event system reports.
    static constexpr uint32_t kVersion = 0x00043300;
    // Decoded sample bytes held at once, unless the owner sets otherwise.
    static constexpr int64_t kDefaultMemoryLimit = 0x4000000;
    static constexpr int32_t kMaxVoices = 128;

    // Milliseconds; the engine clock by default, the loopback's rendered time with the loopback.
    using Clock = std::function<uint32_t()>;

    EventSystem();
    ~EventSystem();
    EventSystem(const EventSystem&) = delete;
    EventSystem& operator=(const EventSystem&) = delete;

    // ---- The output and set-up, before init

    uint32_t getVersion() const { return kVersion; }
    int32_t getNumDrivers() const;
    std::vector<std::string> getRecordDriverNames() const;
    void setStreamBufferSize(uint32_t bytes) { m_streamBufferSize = bytes; }
    void setFileSystem(const EventFileCallbacks& callbacks, int32_t blockAlign);
    platform::sound::Layout getDriverLayout() const;
    void setSpeakerMode(platform::sound::Layout layout) { m_layout = layout; }
    platform::sound::Layout getSpeakerMode() const { return m_layout; }
    // Decoded sample bytes held at once; a load past it leaves its layer silent, like a missing bank.
    void setMemoryLimit(int64_t bytes);
    void setClock(Clock clock) { m_clock = std::move(clock); }
    // Opens the output with the speaker mode: 58 when the layout is refused.
    int32_t init(int32_t maxChannels, uint32_t flags);
    void release();
    bool isInitialised() const;
    platform::sound::Output* getOutput();

    // ---- Projects and the per-frame step

    void setMediaPath(const std::string& path) { m_mediaPath = path; }
    // Reads "<media path><file>"; the file callbacks' result, or 19 for a malformed project.
    int32_t load(const std::string& file);
    // Seeks parameters, applies volumes, pitches and places, finishes ended instances and takes in
    // finished loads.
    int32_t update();
    uint32_t getUpdateCount() const { return m_updateCount; }

    // ---- Events

    int32_t getEvent(const std::string& path, int32_t mode, EventHandle* event);
    int32_t getEventBySystemId(uint32_t systemId, int32_t mode, EventHandle* event);
    int32_t getEventInfo(EventHandle event, int32_t* index, std::string* name, uint32_t* systemId);
    int32_t getEventProperty(EventHandle event, int32_t property, int32_t* value);
    int32_t getNumParameters(EventHandle event, int32_t* count);
    int32_t getParameterByIndex(EventHandle event, int32_t index, EventParameterHandle* parameter);
    int32_t getParameter(EventHandle event, const std::string& name, EventParameterHandle* parameter);
    int32_t getParentGroup(EventHandle event, EventGroupHandle* group);
    int32_t start(EventHandle event);
    // Immediately, or (false) letting the current pass of each layer end.
    int32_t stop(EventHandle event, bool immediate);
    int32_t setPaused(EventHandle event, bool paused);
    int32_t getState(EventHandle event, uint32_t* state);
    int32_t setVolume(EventHandle event, float volume);
    int32_t getVolume(EventHandle event, float* volume);
    // Raw units: 0 is the authored pitch, the playback rate is 2^(4 * pitch).
    int32_t setPitch(EventHandle event, float pitch);
    int32_t getPitch(EventHandle event, float* pitch);
    int32_t set3DAttributes(EventHandle event, const float position[3], const float velocity[3]);
    int32_t get3DAttributes(EventHandle event, float position[3], float velocity[3]);
    int32_t releaseEvent(EventHandle event);

    // ---- Parameters of an instance

    int32_t getParameterInfo(EventParameterHandle parameter, int32_t* index, std::string* name);
    // Sets the target the value seeks to at the seek speed (at once for a speed of 0); the sound
    // follows at the next update.
    int32_t setParameterValue(EventParameterHandle parameter, float value);
    int32_t getParameterValue(EventParameterHandle parameter, float* value);
    int32_t getParameterRange(EventParameterHandle parameter, float* minimum, float* maximum);
    // The speed at which the value seeks its target: that share of the parameter's range a second
    // (1 crosses the whole range in a second); 0 jumps at once.
    int32_t setParameterSeekSpeed(EventParameterHandle parameter, float speed);
    int32_t keyOffParameter(EventParameterHandle parameter);

    // ---- Categories, groups, music, reverb, listener

    int32_t getCategory(const std::string& name, EventCategoryHandle* category);
    int32_t stopCategory(EventCategoryHandle category);
    int32_t setCategoryVolume(EventCategoryHandle category, float volume);
    int32_t getCategoryVolume(EventCategoryHandle category, float* volume);
    // Category volumes set so far (tests).
    uint32_t getCategorySetCount() const { return m_categorySetCount; }
    // Frees the event's data now; its playing instances stop.
    int32_t freeEventData(EventGroupHandle group, EventHandle event);
    int32_t getMusicParameterCount() const;
    int32_t getMusicParameter(int32_t index, std::string* name, uint32_t* id) const;
    int32_t setMusicParameterValue(uint32_t id, float value);
    int32_t getMusicParameterValue(uint32_t id, float* value) const;
    // A preset not found leaves the record as it was.
    int32_t getReverbPreset(const std::string& name, platform::sound::ReverbProperties* properties) const;
    int32_t setReverbAmbientProperties(const platform::sound::ReverbProperties& properties);
    int32_t setReverbProperties(const platform::sound::ReverbProperties& properties);
    int32_t getReverbProperties(platform::sound::ReverbProperties* properties) const;
    void setListener(const float position[3], const float velocity[3], const float forward[3], const float up[3]);

    int64_t getLoadedSampleBytes() const;

    // ---- User-created streams (mode with kSoundModeOpenUser), played on their own voice

    // The name is not used: a user-created sound has none.
    int32_t createSound(const char* name, uint32_t mode, const UserSoundInfo* info, UserSoundHandle* sound);
    // On a free voice (channel index -1 only); playing a stream again restarts it on a new channel.
    int32_t playSound(int32_t channelIndex, UserSoundHandle sound, bool paused, ChannelHandle* channel);
    int32_t stopChannel(ChannelHandle channel);
    int32_t getSoundUserData(UserSoundHandle sound, void** userData);
    // The creation record the sound was made with.
    int32_t getSoundInfo(UserSoundHandle sound, UserSoundInfo* info);
    // Stops its channel and frees the sound.
    int32_t releaseSound(UserSoundHandle sound);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    uint32_t m_streamBufferSize = 0x10000;
    platform::sound::Layout m_layout = platform::sound::Layout::Stereo;
    Clock m_clock;
    std::string m_mediaPath;
    uint32_t m_updateCount = 0;
    uint32_t m_categorySetCount = 0;
};

} // namespace kz::soundsystem
