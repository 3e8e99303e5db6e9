#pragma once

// Runs on OpenAL Soft (platform/sound); named after the interface it stands in for.

#include "kz/base/kzHashMap.h"
#include "kz/base/kzList.h"
#include "kz/base/kzString.h"
#include "kz/base/kzVector3.h"
#include "kz/soundsystem/events/kzEventTypes.h"
#include "kz/soundsystem/kzSoundSystem.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace kz::soundsystem {

class EventSystem;

// The sound service over the engine's event system (service 36). Constructed, then initialised
// (init true) or silent (no output driver): while silent every operation is inactive.
class SoundSystemFMOD : public SoundSystem {
public:
    // The user data every opened sound file carries.
    static constexpr uintptr_t kFileUserData = 0x12345678;
    // The event system's update runs at most once per this many milliseconds.
    static constexpr float kUpdateIntervalMs = 33.333332f;
    // The pool that caps the decoded sample bytes held at once.
    static constexpr int64_t kMemoryPoolBytes = 0x4000000;

    SoundSystemFMOD();
    ~SoundSystemFMOD() override;

    bool init(const String& options) override;
    void setListenerPosition(const Vector3<float>& position) override;
    void setListenerOrientation(const Vector3<float>& forward, const Vector3<float>& up) override;
    void setListenerVelocity(const Vector3<float>& velocity) override;
    Vector3<float> getListenerPosition() const override;
    Vector3<float> getListenerForward() const override;
    int32_t setReverbPreset(const String& name) override;
    void setReverbProperties(const ReverbProperties& properties) override;
    void getReverbProperties(ReverbProperties& properties) override;
    void getReverbPreset(const String& name, ReverbProperties& properties) override;
    void resetReverb() override;
    int32_t loadEvent(const HashKey& name) override;
    int32_t getEventMaxPlaybacks(const int32_t* hash) override;
    Source* createSource() override;
    void update(float step) override;
    void setCategoryVolume(const char* name, float volume) override;
    float getCategoryVolume(const char* name) override;
    void stopCategory(const char* name) override;
    void setMusicParameter(const char* name, float value) override;
    float getMusicParameter(const char* name) override;
    void stopAllSources(bool onlyAutoReleased) override;
    bool loadSound(uint32_t handle, int32_t layout, int32_t frequency, int32_t bufferSamples, InputStream* reader,
                   thread::Mutex* lock) override;
    bool stopSound(uint32_t handle) override;
    bool playSound(uint32_t handle) override;
    bool isInitialised() const override;

    // The channels and sample format of a PCM stream's layout (1 to 6; any other is stereo 16-bit).
    struct PcmLayout {
        int32_t m_channels;
        int32_t m_format;
    };
    static PcmLayout getPcmLayout(int32_t layout);
    // The event system's sound of a PCM stream: 0 when the handle is absent or its creation failed.
    UserSoundHandle getPcmSound(uint32_t handle) const;
    int getPcmStreamCount() const { return m_pcmStreams.getCount(); }

    // Loads the main project: the project name is the file name cut before its first ".".
    void loadProject(const String& mediaPath, const String& fileName);
    // A further project by file name (content packs).
    void loadEventProject(const String& fileName);
    void updateEventSystem();
    const String& getProjectName() const { return m_projectName; }

    // Every created source joins the list and leaves it when deleted; shutdown deletes those left.
    void addSource(Source* source);
    void removeSource(Source* source);
    int getSourceCount() const { return m_sources.getCount(); }

    // A new instance of an indexed event, loading its data blocking or not; 0 for -1 or a hash
    // not indexed.
    EventHandle getEventInstance(int32_t hash, bool blocking);
    // The index of the event's first parameter of that hash; -1 when there is none.
    int32_t findEventParameter(int32_t eventHash, int32_t parameterHash) const;
    // Sources count the events they bind: an event's data is freed, one event per throttled
    // update, once no source has held it for more than kReleaseDelayMs.
    void acquireEvent(Source* source, int32_t hash);
    void releaseEvent(Source* source, int32_t hash, bool lost);
    static constexpr uint32_t kReleaseDelayMs = 5000;
    int getPendingReleaseCount() const { return m_deferredReleases.getCount(); }

    // The event system, for tests and the tools that look into it.
    EventSystem* getEventSystem() { return m_eventSystem.get(); }
    // Replaces the millisecond clock (tests).
    void setClock(std::function<uint32_t()> clock) { m_clock = std::move(clock); }

    // The four file callbacks, through the file manager.
    static int32_t openFile(const char* name, uint32_t* size, void** handle, void** userData);
    static int32_t closeFile(void* handle, void* userData);
    static int32_t readFile(void* handle, void* buffer, uint32_t size, uint32_t* bytesRead, void* userData);
    static int32_t seekFile(void* handle, uint32_t position, void* userData);
    // The name a sound file is opened under: lower case, every ".fsb" as ".pak".
    static String soundFileName(const char* name);

    // The reverb records applied by the room preset start and by resetReverb.
    static const ReverbProperties kReverbRoom;
    static const ReverbProperties kReverbOff;

protected:
    void applyMixLevel(const char* category) override;

private:
    struct Category {
        int32_t m_handle = 0;
        float m_volume = -1.0f;
    };
    // The entry of the named category, made on first use; null when the project has no such one.
    Category* findCategory(const char* name);

    // One PCM stream: its sound, the channel that plays it, the reader and the reader's lock.
    struct PcmStream {
        UserSoundHandle m_sound = 0;
        ChannelHandle m_channel = 0;
        InputStream* m_reader = nullptr;
        thread::Mutex* m_lock = nullptr;
    };
    static int32_t readPcm(void* userData, void* data, uint32_t bytes);

    struct DeferredRelease {
        int32_t m_group = 0;
        uint32_t m_releasedAt = 0;
    };

    void applyReverb(const ReverbProperties& properties);
    // With a loopback that asks for it: renders the step's length of the output and hands it on.
    void renderHeard(float step);
    EventHandle getInfoHandle(uint32_t hash);
    void releaseOneDeferred(uint32_t now);
    void serviceSources(float step);

    List<Source*> m_sources;
    bool m_initialised = false;
    Vector3<float> m_listenerPosition;
    Vector3<float> m_listenerUp{0.0f, 1.0f, 0.0f};
    Vector3<float> m_listenerVelocity;
    Vector3<float> m_listenerForward{0.0f, 0.0f, 1.0f};
    HashMap<uint32_t, uint32_t> m_eventIds;
    HashMap<uint32_t, int32_t> m_eventMaxPlaybacks;
    HashMap<uint32_t, std::vector<uint32_t>> m_eventParameters;
    HashMap<uint32_t, int32_t> m_eventReferences;
    HashMap<EventHandle, DeferredRelease> m_deferredReleases;
    std::unique_ptr<EventSystem> m_eventSystem;
    uint32_t m_lastUpdate = 0;
    String m_projectName;
    HashMap<uint32_t, Category> m_categories;
    // Owned entries: the event system holds their address as the sounds' user data.
    HashMap<uint32_t, PcmStream*> m_pcmStreams;
    std::function<uint32_t()> m_clock;
    // The loopback's listener (see platform::sound::LoopbackSettings), the rendered samples and the
    // part of a frame carried to the next update.
    std::function<void(const void*, int32_t, int32_t)> m_heard;
    std::vector<uint8_t> m_heardSamples;
    int32_t m_heardSampleBytes = 4;
    double m_heardCarry = 0.0;
};

} // namespace kz::soundsystem
