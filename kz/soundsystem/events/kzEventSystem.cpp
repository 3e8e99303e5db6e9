#include "kz/soundsystem/events/kzEventSystem.h"

#include "kz/base/kzLogSink.h"
#include "kz/base/kzTime.h"
#include "kz/soundsystem/events/kzEventFileReader.h"
#include "kz/soundsystem/events/kzEventLoadThread.h"
#include "kz/soundsystem/events/kzEventProject.h"
#include "kz/soundsystem/events/kzSampleStream.h"
#include "kz/soundsystem/events/kzSoundBank.h"
#include "kz/soundsystem/events/kzUserStream.h"
#include "platform/sound/soundBuffer.h"
#include "platform/sound/soundReverbSlot.h"
#include "platform/sound/soundVoice.h"
#include "platform/sound/soundVoicePool.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>

namespace kz::soundsystem {

// Named, not anonymous: the event system's private state is built of these.
namespace eventdetail {

using platform::sound::Voice;

// A decoded sample held by the output, shared by every layer that plays it. Its bytes count
// against the memory limit while it lives.
struct LoadedSample {
    platform::sound::Buffer m_buffer;
    int32_t m_frames = 0;
    int32_t m_rate = 0;
    uint32_t m_loopStart = 0;
    uint32_t m_loopEnd = 0;
    int64_t m_bytes = 0;
    std::atomic<int64_t>* m_counter = nullptr;
    // A streamed sample holds no frames: each voice reads the entry from the file as it plays.
    bool m_streamed = false;
    std::string m_file;
    SoundBankEntry m_entry;

    ~LoadedSample()
    {
        if (m_counter != nullptr)
            m_counter->fetch_sub(m_bytes);
    }
};

struct Project {
    EventProjectData m_data;
    int32_t m_firstCategory = 0;
    int32_t m_firstGroup = 0;
};

struct BankState {
    bool m_read = false;
    bool m_failed = false;
    std::string m_file;
    SoundBankIndex m_index;
};

enum class LoadState { None, Loading, Ready };

struct Def {
    Project* m_project = nullptr;
    const EventDef* m_event = nullptr;
    int32_t m_index = 0;
    int32_t m_category = 0;
    EventGroupHandle m_group = 0;
    // Guarded by the load lock while a load may run.
    LoadState m_load = LoadState::None;
    uint32_t m_loadTicket = 0;
    std::vector<std::shared_ptr<LoadedSample>> m_samples;
    EventHandle m_info = 0;
    // Instances playing, oldest first.
    std::vector<EventHandle> m_playing;
};

struct ParameterState {
    float m_value = 0.0f;
    float m_target = 0.0f;
    float m_seekSpeed = 0.0f;
    bool m_keyedOff = false;
};

// A streamed sample on its voice, refilled by the stream thread (or the loopback's render).
struct StreamVoice {
    std::unique_ptr<SampleStream> m_stream;
    Voice* m_voice = nullptr;
    std::atomic<bool> m_paused{false};
};

// A user-created stream and, while it plays, its voice and channel.
struct UserSound {
    std::unique_ptr<UserStream> m_stream;
    Voice* m_voice = nullptr;
    ChannelHandle m_channel = 0;
    bool m_paused = false;
};

struct LayerState {
    Voice* m_voice = nullptr;
    StreamVoice* m_stream = nullptr;
    // The play position while the layer has no voice.
    double m_frame = 0.0;
    bool m_ended = false;
    // What the voice was last given, so that an update sends only what changed.
    float m_gain = -1.0f;
    float m_rate = -1.0f;
    int8_t m_looping = -1;
};

struct Instance {
    Def* m_def = nullptr;
    uint16_t m_generation = 1;
    bool m_used = false;
    bool m_infoOnly = false;
    bool m_playing = false;
    bool m_paused = false;
    // Stopped by letting the current pass end.
    bool m_finishing = false;
    float m_volume = 1.0f;
    float m_pitch = 0.0f;
    float m_position[3] = {0.0f, 0.0f, 0.0f};
    float m_velocity[3] = {0.0f, 0.0f, 0.0f};
    // The place changed since the voices were last given it.
    bool m_moved = false;
    std::vector<ParameterState> m_parameters;
    std::vector<LayerState> m_layers;
};

struct Category {
    std::string m_name;
    int32_t m_parent = -1;
    float m_volume = 1.0f;
};

struct FinishedLoad {
    Def* m_def;
    uint32_t m_ticket;
    std::vector<std::shared_ptr<LoadedSample>> m_samples;
};

} // namespace eventdetail

using namespace eventdetail;

struct EventSystem::Impl {
    platform::sound::Output m_output;
    platform::sound::VoicePool m_voices;
    platform::sound::ReverbSlot m_reverb;
    EventFileReader m_files;
    bool m_initialised = false;

    std::vector<std::unique_ptr<Project>> m_projects;
    std::vector<std::unique_ptr<Def>> m_defs;
    std::unordered_map<std::string, Def*> m_byPath;
    std::unordered_map<uint32_t, Def*> m_bySystemId;
    std::deque<Instance> m_slots;
    std::vector<uint32_t> m_freeSlots;
    std::vector<Category> m_categories;
    std::vector<MusicParameterDef> m_music;
    std::vector<std::string> m_groups;
    platform::sound::ReverbProperties m_ambientReverb;
    platform::sound::ReverbProperties m_eventReverb;

    // The load lock guards the load queue, finished loads and every definition's load state; it is
    // held only for moments, so asking a state never waits for a load. The cache lock guards the
    // banks, the sample cache, the media path and the memory limit while a load reads and decodes.
    std::mutex m_loadLock;
    std::mutex m_cacheLock;
    std::map<std::string, BankState> m_banks;
    std::map<std::string, std::weak_ptr<LoadedSample>> m_sampleCache;
    std::vector<std::pair<Def*, uint32_t>> m_loadQueue;
    std::vector<FinishedLoad> m_finished;
    std::atomic<int64_t> m_sampleBytes{0};
    int64_t m_memoryLimit = kDefaultMemoryLimit;
    std::string m_mediaPath;
    std::unique_ptr<EventLoadThread> m_loader;
    std::unique_ptr<EventLoadThread> m_streamer;
    // Set when release found a thread still running past its deadline.
    bool m_leftRunning = false;
    // Guards the streams against the thread that refills them.
    std::mutex m_streamLock;
    std::vector<std::unique_ptr<StreamVoice>> m_streams;
    // User-created sounds by handle, also guarded by the stream lock; handles are never reused.
    std::map<UserSoundHandle, std::unique_ptr<UserSound>> m_userSounds;
    uint32_t m_nextUserHandle = 1;

    uint32_t m_lastUpdate = 0;
    bool m_updatedOnce = false;

    Instance* find(EventHandle handle)
    {
        const uint32_t slot = (handle & 0xFFFFu);
        if (slot == 0 || slot > m_slots.size())
            return nullptr;
        Instance& instance = m_slots[slot - 1];
        if (!instance.m_used || instance.m_generation != (handle >> 16))
            return nullptr;
        return &instance;
    }

    EventHandle allocate(Def& def, bool infoOnly)
    {
        uint32_t slot = 0;
        if (!m_freeSlots.empty()) {
            slot = m_freeSlots.back();
            m_freeSlots.pop_back();
        } else {
            if (m_slots.size() >= 0xFFFF)
                return 0;
            m_slots.emplace_back();
            slot = static_cast<uint32_t>(m_slots.size());
        }
        Instance& instance = m_slots[slot - 1];
        const uint16_t generation = instance.m_generation;
        instance = Instance();
        instance.m_generation = generation;
        instance.m_used = true;
        instance.m_def = &def;
        instance.m_infoOnly = infoOnly;
        // An instance's volume starts as the authored one: callers scale it relative to that.
        instance.m_volume = def.m_event->m_volume;
        for (const EventParameterDef& parameter : def.m_event->m_parameters) {
            ParameterState state;
            state.m_value = state.m_target = parameter.m_default;
            state.m_seekSpeed = parameter.m_seekSpeed;
            instance.m_parameters.push_back(state);
        }
        instance.m_layers.resize(def.m_event->m_layers.size());
        return (static_cast<uint32_t>(generation) << 16) | slot;
    }

    void freeSlot(EventHandle handle)
    {
        Instance* instance = find(handle);
        if (instance == nullptr)
            return;
        stopNow(*instance, handle);
        instance->m_used = false;
        instance->m_def = nullptr;
        // Generation 0 never names a live instance.
        instance->m_generation = static_cast<uint16_t>(instance->m_generation == 0xFFFF ? 1 : instance->m_generation + 1);
        m_freeSlots.push_back(handle & 0xFFFFu);
    }

    // Gives the layer's voice back, keeping its place for a virtual go on.
    void releaseLayerVoice(LayerState& layer)
    {
        if (layer.m_voice == nullptr)
            return;
        if (layer.m_stream != nullptr) {
            std::lock_guard<std::mutex> lock(m_streamLock);
            layer.m_frame = static_cast<double>(layer.m_stream->m_stream->getPlayedFrame(*layer.m_voice));
            m_streams.erase(std::find_if(m_streams.begin(), m_streams.end(),
                                         [&](const auto& stream) { return stream.get() == layer.m_stream; }));
            layer.m_stream = nullptr;
        } else {
            layer.m_frame = layer.m_voice->getSampleOffset();
        }
        m_voices.release(layer.m_voice);
        layer.m_voice = nullptr;
    }

    void releaseVoices(Instance& instance)
    {
        for (LayerState& layer : instance.m_layers)
            releaseLayerVoice(layer);
    }

    // A voice for the layer at its place; false (no voice) when none is free or its stream fails.
    bool acquireLayerVoice(const Instance& instance, LayerState& layer, const LoadedSample& sample, float gain, float rate)
    {
        Voice* voice = m_voices.acquire();
        if (voice == nullptr)
            return false;
        layer.m_gain = gain;
        layer.m_rate = rate;
        layer.m_looping = static_cast<int8_t>(loops(instance));
        voice->setGain(gain);
        voice->setPitch(rate);
        placeVoice(instance, *voice);
        if (!sample.m_streamed) {
            voice->setBuffer(sample.m_buffer, loops(instance));
            voice->setSampleOffset(static_cast<int32_t>(layer.m_frame));
            voice->play();
            layer.m_voice = voice;
            return true;
        }
        auto stream = std::make_unique<StreamVoice>();
        stream->m_stream = std::make_unique<SampleStream>(m_files, sample.m_file, sample.m_entry);
        stream->m_voice = voice;
        stream->m_stream->setLooping(loops(instance));
        if (!stream->m_stream->open(static_cast<int64_t>(layer.m_frame))) {
            m_voices.release(voice);
            return false;
        }
        stream->m_stream->refill(*voice, false);
        layer.m_voice = voice;
        layer.m_stream = stream.get();
        std::lock_guard<std::mutex> lock(m_streamLock);
        m_streams.push_back(std::move(stream));
        return true;
    }

    void refillStreams()
    {
        std::lock_guard<std::mutex> lock(m_streamLock);
        for (const auto& stream : m_streams)
            stream->m_stream->refill(*stream->m_voice, stream->m_paused.load());
        for (const auto& [handle, sound] : m_userSounds)
            if (sound->m_voice != nullptr)
                sound->m_stream->refill(*sound->m_voice, sound->m_paused);
    }

    UserSound* findUserSound(UserSoundHandle handle)
    {
        const auto found = m_userSounds.find(handle);
        return found != m_userSounds.end() ? found->second.get() : nullptr;
    }

    // With the stream lock held: the voice goes back without its queued buffers.
    Voice* detachUserVoice(UserSound& sound)
    {
        Voice* voice = sound.m_voice;
        if (voice != nullptr)
            voice->reset();
        sound.m_voice = nullptr;
        sound.m_channel = 0;
        return voice;
    }

    void stopNow(Instance& instance, EventHandle handle)
    {
        releaseVoices(instance);
        instance.m_playing = false;
        instance.m_finishing = false;
        if (instance.m_def != nullptr) {
            auto& playing = instance.m_def->m_playing;
            playing.erase(std::remove(playing.begin(), playing.end(), handle), playing.end());
        }
    }

    float categoryGain(int32_t category) const
    {
        float gain = 1.0f;
        for (int32_t at = category; at >= 0 && at < static_cast<int32_t>(m_categories.size()); at = m_categories[static_cast<size_t>(at)].m_parent)
            gain *= m_categories[static_cast<size_t>(at)].m_volume;
        return gain;
    }

    bool categoryUnder(int32_t category, int32_t ancestor) const
    {
        for (int32_t at = category; at >= 0 && at < static_cast<int32_t>(m_categories.size()); at = m_categories[static_cast<size_t>(at)].m_parent)
            if (at == ancestor)
                return true;
        return false;
    }

    float musicValue(uint32_t index) const
    {
        return index < m_music.size() ? m_music[index].m_value : 0.0f;
    }

    // The layer's curves over the current parameters: a gain factor and raw pitch units.
    void layerCurves(const Instance& instance, const EventLayerDef& layer, float& gain, float& pitch) const
    {
        gain = 1.0f;
        pitch = 0.0f;
        for (const EventCurve& curve : layer.m_curves) {
            const float input = curve.m_input == EventCurve::InputEventParameter
                                    ? instance.m_parameters[curve.m_index].m_value
                                    : musicValue(curve.m_index);
            const float value = curve.evaluate(input);
            if (curve.m_target == EventCurve::TargetVolume)
                gain *= std::max(value, 0.0f);
            else
                pitch += value;
        }
    }

    bool loops(const Instance& instance) const
    {
        return (instance.m_def->m_event->m_flags & EventDef::kFlagLoop) != 0 && !instance.m_finishing;
    }

    void placeVoice(const Instance& instance, Voice& voice)
    {
        const EventDef& event = *instance.m_def->m_event;
        if ((event.m_flags & EventDef::kFlag3D) != 0) {
            voice.setPositional(true);
            voice.setPosition(instance.m_position);
            voice.setVelocity(instance.m_velocity);
            voice.setDistances(event.m_minDistance, event.m_maxDistance);
            voice.setReverbSend(&m_reverb);
        }
    }

    // Brings the instance's voices in line with its settings and advances layers without a voice
    // by `seconds`. Ended layers are noted; the instance stops when all have ended.
    void refresh(Instance& instance, EventHandle handle, float seconds)
    {
        if (!instance.m_playing || instance.m_def == nullptr)
            return;
        const Def& def = *instance.m_def;
        const EventDef& event = *def.m_event;
        const float base = instance.m_volume * categoryGain(def.m_category);
        bool running = false;
        for (size_t i = 0; i < instance.m_layers.size(); ++i) {
            LayerState& layer = instance.m_layers[i];
            const LoadedSample* sample = i < def.m_samples.size() ? def.m_samples[i].get() : nullptr;
            if (layer.m_ended)
                continue;
            if (sample == nullptr) {
                // A silent layer keeps a loop going and ends a one-shot at once.
                layer.m_ended = !loops(instance);
                running = running || !layer.m_ended;
                continue;
            }
            float curveGain = 1.0f;
            float curvePitch = 0.0f;
            layerCurves(instance, event.m_layers[i], curveGain, curvePitch);
            const float gain = base * curveGain;
            const float rate = std::exp2(4.0f * (event.m_pitch + instance.m_pitch + curvePitch));
            if (layer.m_voice != nullptr) {
                // A stream's voice may run dry for a moment: only the stream says it has ended.
                const bool ended = layer.m_stream != nullptr ? layer.m_stream->m_stream->hasEnded()
                                                             : layer.m_voice->getState() == Voice::State::Stopped;
                if (ended) {
                    releaseLayerVoice(layer);
                    layer.m_ended = true;
                    continue;
                }
            } else if (!instance.m_paused) {
                layer.m_frame += static_cast<double>(seconds) * sample->m_rate * rate;
                if (layer.m_frame >= sample->m_frames) {
                    if (!loops(instance)) {
                        layer.m_ended = true;
                        continue;
                    }
                    const double start = sample->m_loopEnd != 0 ? sample->m_loopStart : 0.0;
                    const double end = sample->m_loopEnd != 0 ? sample->m_loopEnd : sample->m_frames;
                    layer.m_frame = start + std::fmod(layer.m_frame - start, std::max(end - start, 1.0));
                }
            }
            running = true;
            if (layer.m_voice == nullptr && gain > 0.0f && !instance.m_paused) {
                acquireLayerVoice(instance, layer, *sample, gain, rate);
                continue;
            } else if (layer.m_voice != nullptr && gain <= 0.0f) {
                // Silent instances give their voice to audible ones and go on virtually.
                releaseLayerVoice(layer);
                continue;
            } else if (layer.m_voice == nullptr) {
                continue;
            } else if (instance.m_moved && (event.m_flags & EventDef::kFlag3D) != 0) {
                layer.m_voice->setPosition(instance.m_position);
                layer.m_voice->setVelocity(instance.m_velocity);
            }
            if (gain != layer.m_gain) {
                layer.m_voice->setGain(gain);
                layer.m_gain = gain;
            }
            if (rate != layer.m_rate) {
                layer.m_voice->setPitch(rate);
                layer.m_rate = rate;
            }
            const auto looping = static_cast<int8_t>(loops(instance));
            if (looping != layer.m_looping) {
                if (layer.m_stream != nullptr)
                    layer.m_stream->m_stream->setLooping(looping != 0);
                else
                    layer.m_voice->setLooping(looping != 0);
                layer.m_looping = looping;
            }
        }
        instance.m_moved = false;
        if (!running)
            stopNow(instance, handle);
    }

    EventHandle handleAt(size_t slot) const
    {
        return (static_cast<uint32_t>(m_slots[slot].m_generation) << 16) | static_cast<uint32_t>(slot + 1);
    }

    // ---- Loading (under the load lock)

    BankState& bankOf(const Project& project, uint16_t bank)
    {
        const std::string& file = project.m_data.m_banks[bank];
        BankState& state = m_banks[m_mediaPath + file];
        if (!state.m_read) {
            state.m_read = true;
            state.m_file = m_mediaPath + file;
            std::vector<uint8_t> data;
            std::string error;
            const int32_t result = m_files.readAll(state.m_file, data);
            if (result != EventOk) {
                state.m_failed = true;
                KZ_LOG_WARNING("Sound bank %s not read (result %d): its layers stay silent\n", state.m_file.c_str(), result);
            } else if (!readSoundBankIndex(data.data(), static_cast<int32_t>(data.size()), state.m_index, error)) {
                state.m_failed = true;
                KZ_LOG_WARNING("Sound bank %s refused (%s): its layers stay silent\n", state.m_file.c_str(), error.c_str());
            }
        }
        return state;
    }

    std::shared_ptr<LoadedSample> loadSample(const Project& project, const EventLayerDef& layer, const std::string& event)
    {
        BankState& bank = bankOf(project, layer.m_bank);
        if (bank.m_failed)
            return nullptr;
        const std::string key = bank.m_file + "|" + layer.m_sample;
        if (std::shared_ptr<LoadedSample> cached = m_sampleCache[key].lock())
            return cached;
        const SoundBankEntry* entry = bank.m_index.find(layer.m_sample);
        if (entry == nullptr) {
            KZ_LOG_WARNING("Sample %s of event %s is not in %s: the layer stays silent\n", layer.m_sample.c_str(),
                           event.c_str(), bank.m_file.c_str());
            return nullptr;
        }
        if ((entry->m_flags & SoundBankEntry::kFlagStreamed) != 0)
            return streamedSample(bank.m_file, *entry, key, event);
        std::vector<uint8_t> data;
        const int32_t result = m_files.readRange(bank.m_file, entry->m_offset, entry->m_size, data);
        DecodedSample decoded;
        std::string error;
        const int64_t room = m_memoryLimit - m_sampleBytes.load();
        if (result != EventOk) {
            error = "read result " + std::to_string(result);
        } else if (decodeSoundBankSample(*entry, data.data(), static_cast<int32_t>(data.size()), room, decoded, error)) {
            auto sample = std::make_shared<LoadedSample>();
            if (sample->m_buffer.upload(decoded.m_channels, decoded.m_rate, decoded.m_samples.data(), decoded.m_frames)) {
                sample->m_frames = decoded.m_frames;
                sample->m_rate = decoded.m_rate;
                sample->m_loopStart = entry->m_loopStart;
                sample->m_loopEnd = std::min<uint32_t>(entry->m_loopEnd, static_cast<uint32_t>(decoded.m_frames));
                if (sample->m_loopStart >= sample->m_loopEnd)
                    sample->m_loopEnd = 0;
                if (sample->m_loopEnd != 0)
                    sample->m_buffer.setLoopPoints(static_cast<int32_t>(sample->m_loopStart), static_cast<int32_t>(sample->m_loopEnd));
                sample->m_bytes = decoded.getByteSize();
                sample->m_counter = &m_sampleBytes;
                m_sampleBytes.fetch_add(sample->m_bytes);
                m_sampleCache[key] = sample;
                return sample;
            }
            error = "refused by the output";
        }
        KZ_LOG_WARNING("Sample %s of event %s not loaded (%s): the layer stays silent\n", layer.m_sample.c_str(),
                       event.c_str(), error.c_str());
        return nullptr;
    }

    // A streamed sample: its length read once through a probe stream, its frames left in the file.
    std::shared_ptr<LoadedSample> streamedSample(const std::string& file, const SoundBankEntry& entry, const std::string& key,
                                                 const std::string& event)
    {
        SampleStream probe(m_files, file, entry);
        if (!probe.open(0)) {
            KZ_LOG_WARNING("Streamed sample %s of event %s does not open: the layer stays silent\n", entry.m_name.c_str(),
                           event.c_str());
            return nullptr;
        }
        auto sample = std::make_shared<LoadedSample>();
        sample->m_streamed = true;
        sample->m_file = file;
        sample->m_entry = entry;
        sample->m_frames = static_cast<int32_t>(std::min<int64_t>(probe.getFrames(), INT32_MAX));
        sample->m_rate = entry.m_rate;
        sample->m_loopStart = entry.m_loopStart;
        sample->m_loopEnd = std::min<uint32_t>(entry.m_loopEnd, static_cast<uint32_t>(sample->m_frames));
        m_sampleCache[key] = sample;
        return sample;
    }

    std::vector<std::shared_ptr<LoadedSample>> loadSamples(const Def& def)
    {
        std::vector<std::shared_ptr<LoadedSample>> samples;
        for (const EventLayerDef& layer : def.m_event->m_layers)
            samples.push_back(loadSample(*def.m_project, layer, def.m_event->m_name));
        return samples;
    }

    std::vector<std::shared_ptr<LoadedSample>> loadSamplesCached(const Def& def)
    {
        std::lock_guard<std::mutex> lock(m_cacheLock);
        return loadSamples(def);
    }

    // A load of the caller's own; one queued for the loading thread is overtaken (its result is
    // dropped when it comes).
    void loadNow(Def& def)
    {
        {
            std::lock_guard<std::mutex> lock(m_loadLock);
            if (def.m_load == LoadState::Ready)
                return;
        }
        std::vector<std::shared_ptr<LoadedSample>> samples = loadSamplesCached(def);
        std::lock_guard<std::mutex> lock(m_loadLock);
        def.m_samples = std::move(samples);
        def.m_load = LoadState::Ready;
        ++def.m_loadTicket;
    }

    // The loading thread's work (or update's, without the thread): every queued load.
    void runQueuedLoads()
    {
        for (;;) {
            Def* def = nullptr;
            uint32_t ticket = 0;
            {
                std::lock_guard<std::mutex> lock(m_loadLock);
                if (m_loadQueue.empty())
                    return;
                std::tie(def, ticket) = m_loadQueue.front();
                m_loadQueue.erase(m_loadQueue.begin());
                if (def->m_load != LoadState::Loading || def->m_loadTicket != ticket)
                    continue;
            }
            std::vector<std::shared_ptr<LoadedSample>> samples = loadSamplesCached(*def);
            std::lock_guard<std::mutex> lock(m_loadLock);
            m_finished.push_back({def, ticket, std::move(samples)});
        }
    }

    void takeFinishedLoads()
    {
        std::lock_guard<std::mutex> lock(m_loadLock);
        for (FinishedLoad& done : m_finished) {
            if (done.m_def->m_load != LoadState::Loading || done.m_def->m_loadTicket != done.m_ticket)
                continue;
            done.m_def->m_samples = std::move(done.m_samples);
            done.m_def->m_load = LoadState::Ready;
        }
        m_finished.clear();
    }

    void queueLoad(Def& def)
    {
        {
            std::lock_guard<std::mutex> lock(m_loadLock);
            if (def.m_load != LoadState::None)
                return;
            def.m_load = LoadState::Loading;
            m_loadQueue.emplace_back(&def, ++def.m_loadTicket);
        }
        if (m_loader)
            m_loader->wake();
    }

    void freeData(Def& def)
    {
        for (EventHandle handle : std::vector<EventHandle>(def.m_playing))
            if (Instance* instance = find(handle))
                stopNow(*instance, handle);
        std::vector<std::shared_ptr<LoadedSample>> dropped;
        {
            std::lock_guard<std::mutex> lock(m_loadLock);
            dropped.swap(def.m_samples);
            def.m_load = LoadState::None;
            ++def.m_loadTicket;
        }
    }

    void addProject(std::unique_ptr<Project> project)
    {
        project->m_firstCategory = static_cast<int32_t>(m_categories.size());
        for (const EventCategoryDef& category : project->m_data.m_categories)
            m_categories.push_back({category.m_name,
                                    category.m_parent < 0 ? -1 : project->m_firstCategory + category.m_parent,
                                    category.m_volume});
        project->m_firstGroup = static_cast<int32_t>(m_groups.size());
        for (const std::string& group : project->m_data.m_groups)
            m_groups.push_back(project->m_data.m_name + "/" + group);
        for (const MusicParameterDef& parameter : project->m_data.m_musicParameters)
            m_music.push_back(parameter);
        const std::vector<EventDef>& events = project->m_data.m_events;
        for (size_t i = 0; i < events.size(); ++i) {
            auto def = std::make_unique<Def>();
            def->m_project = project.get();
            def->m_event = &events[i];
            def->m_index = static_cast<int32_t>(i);
            def->m_category = project->m_firstCategory + events[i].m_category;
            def->m_group = project->m_firstGroup + events[i].m_group + 1;
            const std::string path = project->m_data.m_name + "/" + project->m_data.m_groups[events[i].m_group] + "/" + events[i].m_name;
            // The first project to define a path or an id keeps it.
            m_byPath.emplace(path, def.get());
            m_bySystemId.emplace(events[i].m_systemId, def.get());
            m_defs.push_back(std::move(def));
        }
        m_projects.push_back(std::move(project));
    }
};

EventSystem::EventSystem() : m_impl(std::make_unique<Impl>()) {}

EventSystem::~EventSystem()
{
    release();
    if (m_impl->m_leftRunning)
        kz::thread::ThreadLife::keepAlive(m_impl.release());
}

int32_t EventSystem::getNumDrivers() const { return static_cast<int32_t>(platform::sound::getPlaybackDeviceNames().size()); }

std::vector<std::string> EventSystem::getRecordDriverNames() const { return platform::sound::getCaptureDeviceNames(); }

void EventSystem::setFileSystem(const EventFileCallbacks& callbacks, int32_t blockAlign)
{
    m_impl->m_files.setCallbacks(callbacks, blockAlign);
}

platform::sound::Layout EventSystem::getDriverLayout() const { return platform::sound::Output::getPreferredLayout(); }

void EventSystem::setMemoryLimit(int64_t bytes)
{
    std::lock_guard<std::mutex> lock(m_impl->m_cacheLock);
    m_impl->m_memoryLimit = bytes;
}

int32_t EventSystem::init(int32_t maxChannels, uint32_t)
{
    Impl& impl = *m_impl;
    if (impl.m_initialised)
        return EventOk;
    // The state a thread left running still reads is never set up again.
    if (impl.m_leftRunning)
        return EventErrUninitialized;
    const auto opened = impl.m_output.open(m_layout);
    if (opened == platform::sound::Output::OpenResult::LayoutRefused)
        return EventErrOutputCreateBuffer;
    if (opened != platform::sound::Output::OpenResult::Ok)
        return EventErrUninitialized;
    impl.m_voices.create(std::clamp(maxChannels, 1, kMaxVoices));
    if (!impl.m_reverb.create())
        KZ_LOG_INFO("No effect support on this output: sounds play without reverb\n");
    impl.m_reverb.apply(impl.m_ambientReverb);
    impl.m_mediaPath = m_mediaPath;
    if (!m_clock && impl.m_output.isLoopback()) {
        platform::sound::Output* output = &impl.m_output;
        m_clock = [output] { return static_cast<uint32_t>(output->getRenderedFrames() * 1000 / output->getRate()); };
    }
    if (!m_clock)
        m_clock = [] { return kz::time::getMilliseconds32(); };
    // With the loopback every load runs inside update, so what a test renders never depends on a
    // thread's timing.
    if (impl.m_output.isLoopback()) {
        impl.m_output.setRenderHook([this](int32_t) { m_impl->refillStreams(); });
    } else {
        impl.m_loader = std::make_unique<EventLoadThread>("SoundEventLoader", [&impl] { impl.runQueuedLoads(); });
        if (!impl.m_loader->start())
            impl.m_loader.reset();
        // A few refills a buffer's length: 4096 frames last 85 ms at 48 kHz.
        impl.m_streamer = std::make_unique<EventLoadThread>("SoundStreamer", [&impl] { impl.refillStreams(); }, 20);
        if (!impl.m_streamer->start())
            impl.m_streamer.reset();
    }
    impl.m_initialised = true;
    return EventOk;
}

void EventSystem::release()
{
    Impl& impl = *m_impl;
    if (impl.m_leftRunning)
        return;
    // A thread left running past its deadline still reads the loads, samples, voices and output:
    // then nothing is torn down, and the whole state stays for the rest of the process.
    bool ended = true;
    for (std::unique_ptr<EventLoadThread>* thread : {&impl.m_loader, &impl.m_streamer}) {
        if (*thread && !(*thread)->stop())
            ended = false;
    }
    if (!ended) {
        impl.m_leftRunning = true;
        impl.m_initialised = false;
        return;
    }
    impl.m_loader.reset();
    impl.m_streamer.reset();
    for (auto& [handle, sound] : impl.m_userSounds)
        if (Voice* voice = impl.detachUserVoice(*sound))
            impl.m_voices.release(voice);
    impl.m_userSounds.clear();
    for (size_t i = 0; i < impl.m_slots.size(); ++i)
        if (impl.m_slots[i].m_used)
            impl.releaseVoices(impl.m_slots[i]);
    impl.m_finished.clear();
    for (auto& def : impl.m_defs)
        def->m_samples.clear();
    impl.m_sampleCache.clear();
    impl.m_voices.destroy();
    impl.m_reverb.destroy();
    impl.m_output.setRenderHook(nullptr);
    impl.m_output.close();
    impl.m_initialised = false;
}

bool EventSystem::isInitialised() const { return m_impl->m_initialised; }

platform::sound::Output* EventSystem::getOutput() { return m_impl->m_initialised ? &m_impl->m_output : nullptr; }

int32_t EventSystem::load(const std::string& file)
{
    Impl& impl = *m_impl;
    if (!impl.m_initialised)
        return EventErrUninitialized;
    {
        std::lock_guard<std::mutex> lock(impl.m_cacheLock);
        impl.m_mediaPath = m_mediaPath;
    }
    std::vector<uint8_t> data;
    const std::string path = m_mediaPath + file;
    const int32_t result = impl.m_files.readAll(path, data);
    if (result != EventOk) {
        KZ_LOG_WARNING("Event project %s not read (result %d)\n", path.c_str(), result);
        return result;
    }
    auto project = std::make_unique<Project>();
    std::string error;
    if (!readEventProject(data.data(), static_cast<int32_t>(data.size()), project->m_data, error)) {
        KZ_LOG_ERROR("Event project %s refused: %s\n", path.c_str(), error.c_str());
        return EventErrFormat;
    }
    impl.addProject(std::move(project));
    return EventOk;
}

int32_t EventSystem::update()
{
    Impl& impl = *m_impl;
    if (!impl.m_initialised)
        return EventErrUninitialized;
    const uint32_t now = m_clock();
    const float seconds = impl.m_updatedOnce ? static_cast<float>(now - impl.m_lastUpdate) / 1000.0f : 0.0f;
    impl.m_lastUpdate = now;
    impl.m_updatedOnce = true;
    ++m_updateCount;
    if (!impl.m_loader)
        impl.runQueuedLoads();
    if (!impl.m_streamer && !impl.m_output.isLoopback())
        impl.refillStreams();
    impl.takeFinishedLoads();
    for (size_t i = 0; i < impl.m_slots.size(); ++i) {
        Instance& instance = impl.m_slots[i];
        if (!instance.m_used || !instance.m_playing)
            continue;
        const std::vector<EventParameterDef>& definitions = instance.m_def->m_event->m_parameters;
        for (size_t p = 0; p < instance.m_parameters.size(); ++p) {
            ParameterState& parameter = instance.m_parameters[p];
            if (parameter.m_seekSpeed <= 0.0f) {
                parameter.m_value = parameter.m_target;
                continue;
            }
            // The speed is a share of the parameter's range a second, whatever its units.
            const float range = p < definitions.size() ? definitions[p].m_maximum - definitions[p].m_minimum : 1.0f;
            const float step = parameter.m_seekSpeed * std::max(range, 0.0f) * seconds;
            const float gap = parameter.m_target - parameter.m_value;
            parameter.m_value = std::fabs(gap) <= step ? parameter.m_target : parameter.m_value + std::copysign(step, gap);
        }
        impl.refresh(instance, impl.handleAt(i), seconds);
    }
    return EventOk;
}

int32_t EventSystem::getEvent(const std::string& path, int32_t mode, EventHandle* event)
{
    if (event != nullptr)
        *event = 0;
    if (!m_impl->m_initialised)
        return EventErrUninitialized;
    const auto found = m_impl->m_byPath.find(path);
    if (found == m_impl->m_byPath.end())
        return EventErrEventNotFound;
    return getEventBySystemId(found->second->m_event->m_systemId, mode, event);
}

int32_t EventSystem::getEventBySystemId(uint32_t systemId, int32_t mode, EventHandle* event)
{
    Impl& impl = *m_impl;
    if (event == nullptr)
        return EventErrInvalidParam;
    *event = 0;
    if (!impl.m_initialised)
        return EventErrUninitialized;
    const auto found = impl.m_bySystemId.find(systemId);
    if (systemId == 0 || found == impl.m_bySystemId.end())
        return EventErrEventNotFound;
    Def& def = *found->second;
    if (mode == EventModeInfoOnly) {
        if (impl.find(def.m_info) == nullptr)
            def.m_info = impl.allocate(def, true);
        *event = def.m_info;
        return *event != 0 ? EventOk : EventErrMemory;
    }
    if (mode == EventModeBlocking)
        impl.loadNow(def);
    else if (mode == EventModeNonBlocking)
        impl.queueLoad(def);
    else
        return EventErrInvalidParam;
    *event = impl.allocate(def, false);
    return *event != 0 ? EventOk : EventErrMemory;
}

int32_t EventSystem::getEventInfo(EventHandle event, int32_t* index, std::string* name, uint32_t* systemId)
{
    Instance* instance = m_impl->find(event);
    if (instance == nullptr)
        return EventErrInvalidHandle;
    if (index != nullptr)
        *index = instance->m_def->m_index;
    if (name != nullptr)
        *name = instance->m_def->m_event->m_name;
    if (systemId != nullptr)
        *systemId = instance->m_def->m_event->m_systemId;
    return EventOk;
}

int32_t EventSystem::getEventProperty(EventHandle event, int32_t property, int32_t* value)
{
    Instance* instance = m_impl->find(event);
    if (instance == nullptr)
        return EventErrInvalidHandle;
    if (property != kEventPropertyMaxPlaybacks || value == nullptr)
        return EventErrInvalidParam;
    *value = instance->m_def->m_event->m_maxPlaybacks;
    return EventOk;
}

int32_t EventSystem::getNumParameters(EventHandle event, int32_t* count)
{
    Instance* instance = m_impl->find(event);
    if (instance == nullptr)
        return EventErrInvalidHandle;
    if (count != nullptr)
        *count = static_cast<int32_t>(instance->m_parameters.size());
    return EventOk;
}

int32_t EventSystem::getParameterByIndex(EventHandle event, int32_t index, EventParameterHandle* parameter)
{
    Instance* instance = m_impl->find(event);
    if (instance == nullptr)
        return EventErrInvalidHandle;
    if (parameter == nullptr || index < 0 || index >= static_cast<int32_t>(instance->m_parameters.size()))
        return EventErrInvalidParam;
    *parameter = {event, index};
    return EventOk;
}

int32_t EventSystem::getParameter(EventHandle event, const std::string& name, EventParameterHandle* parameter)
{
    Instance* instance = m_impl->find(event);
    if (instance == nullptr)
        return EventErrInvalidHandle;
    const auto& parameters = instance->m_def->m_event->m_parameters;
    for (size_t i = 0; i < parameters.size(); ++i) {
        if (parameters[i].m_name == name) {
            if (parameter != nullptr)
                *parameter = {event, static_cast<int32_t>(i)};
            return EventOk;
        }
    }
    return EventErrInvalidParam;
}

int32_t EventSystem::getParentGroup(EventHandle event, EventGroupHandle* group)
{
    Instance* instance = m_impl->find(event);
    if (instance == nullptr)
        return EventErrInvalidHandle;
    if (group != nullptr)
        *group = instance->m_def->m_group;
    return EventOk;
}

int32_t EventSystem::start(EventHandle event)
{
    Impl& impl = *m_impl;
    Instance* instance = impl.find(event);
    if (instance == nullptr)
        return EventErrInvalidHandle;
    if (instance->m_infoOnly)
        return EventErrInvalidParam;
    Def& def = *instance->m_def;
    if (def.m_load != LoadState::Ready)
        return EventErrNotReady;
    impl.stopNow(*instance, event);
    // Past the event's maximum the oldest playing instance is taken back: its handle dies.
    while (def.m_playing.size() >= def.m_event->m_maxPlaybacks)
        impl.freeSlot(def.m_playing.front());
    instance = impl.find(event);
    for (LayerState& layer : instance->m_layers)
        layer = LayerState();
    instance->m_playing = true;
    instance->m_paused = false;
    def.m_playing.push_back(event);
    impl.refresh(*instance, event, 0.0f);
    return EventOk;
}

int32_t EventSystem::stop(EventHandle event, bool immediate)
{
    Instance* instance = m_impl->find(event);
    if (instance == nullptr)
        return EventErrInvalidHandle;
    if (immediate || !instance->m_playing) {
        m_impl->stopNow(*instance, event);
        return EventOk;
    }
    instance->m_finishing = true;
    m_impl->refresh(*instance, event, 0.0f);
    return EventOk;
}

int32_t EventSystem::setPaused(EventHandle event, bool paused)
{
    Instance* instance = m_impl->find(event);
    if (instance == nullptr)
        return EventErrInvalidHandle;
    if (instance->m_paused == paused)
        return EventOk;
    instance->m_paused = paused;
    {
        // The streamer refills and restarts voices under this lock: the flag and the voice change
        // together, so that it never restarts a voice just paused.
        std::lock_guard<std::mutex> lock(m_impl->m_streamLock);
        for (LayerState& layer : instance->m_layers) {
            if (layer.m_voice == nullptr)
                continue;
            if (layer.m_stream != nullptr)
                layer.m_stream->m_paused.store(paused);
            if (paused)
                layer.m_voice->pause();
            else
                layer.m_voice->play();
        }
    }
    m_impl->refresh(*instance, event, 0.0f);
    return EventOk;
}

int32_t EventSystem::getState(EventHandle event, uint32_t* state)
{
    Impl& impl = *m_impl;
    Instance* instance = impl.find(event);
    if (state != nullptr)
        *state = 0;
    if (instance == nullptr)
        return EventErrInvalidHandle;
    impl.refresh(*instance, event, 0.0f);
    uint32_t bits = 0;
    {
        std::lock_guard<std::mutex> lock(impl.m_loadLock);
        if (instance->m_def->m_load == LoadState::Ready)
            bits |= kEventStateReady;
        else if (instance->m_def->m_load == LoadState::Loading)
            bits |= kEventStateLoading;
    }
    if (instance->m_playing)
        bits |= kEventStatePlaying;
    // A paused voice still holds its channel: a paused source reads as playing, not finished.
    for (const LayerState& layer : instance->m_layers)
        if (layer.m_voice != nullptr
            && (layer.m_voice->getState() == Voice::State::Playing || layer.m_voice->getState() == Voice::State::Paused))
            bits |= kEventStateChannelsActive;
    if (state != nullptr)
        *state = bits;
    return EventOk;
}

int32_t EventSystem::setVolume(EventHandle event, float volume)
{
    Instance* instance = m_impl->find(event);
    if (instance == nullptr)
        return EventErrInvalidHandle;
    if (!std::isfinite(volume))
        return EventErrInvalidParam;
    instance->m_volume = std::max(volume, 0.0f);
    m_impl->refresh(*instance, event, 0.0f);
    return EventOk;
}

int32_t EventSystem::getVolume(EventHandle event, float* volume)
{
    Instance* instance = m_impl->find(event);
    if (instance == nullptr)
        return EventErrInvalidHandle;
    if (volume != nullptr)
        *volume = instance->m_volume;
    return EventOk;
}

int32_t EventSystem::setPitch(EventHandle event, float pitch)
{
    Instance* instance = m_impl->find(event);
    if (instance == nullptr)
        return EventErrInvalidHandle;
    if (!std::isfinite(pitch))
        return EventErrInvalidParam;
    instance->m_pitch = pitch;
    m_impl->refresh(*instance, event, 0.0f);
    return EventOk;
}

int32_t EventSystem::getPitch(EventHandle event, float* pitch)
{
    Instance* instance = m_impl->find(event);
    if (instance == nullptr)
        return EventErrInvalidHandle;
    if (pitch != nullptr)
        *pitch = instance->m_pitch;
    return EventOk;
}

int32_t EventSystem::set3DAttributes(EventHandle event, const float position[3], const float velocity[3])
{
    Instance* instance = m_impl->find(event);
    if (instance == nullptr)
        return EventErrInvalidHandle;
    for (int i = 0; i < 3; ++i) {
        if (position != nullptr && std::isfinite(position[i]))
            instance->m_position[i] = position[i];
        if (velocity != nullptr && std::isfinite(velocity[i]))
            instance->m_velocity[i] = velocity[i];
    }
    instance->m_moved = true;
    m_impl->refresh(*instance, event, 0.0f);
    return EventOk;
}

int32_t EventSystem::get3DAttributes(EventHandle event, float position[3], float velocity[3])
{
    Instance* instance = m_impl->find(event);
    if (instance == nullptr)
        return EventErrInvalidHandle;
    for (int i = 0; i < 3; ++i) {
        if (position != nullptr)
            position[i] = instance->m_position[i];
        if (velocity != nullptr)
            velocity[i] = instance->m_velocity[i];
    }
    return EventOk;
}

int32_t EventSystem::releaseEvent(EventHandle event)
{
    Instance* instance = m_impl->find(event);
    if (instance == nullptr)
        return EventErrInvalidHandle;
    // The information-only handle stays the event's for good.
    if (!instance->m_infoOnly)
        m_impl->freeSlot(event);
    return EventOk;
}

namespace {

// The instance and its parameter state, or null.
template <typename Impl>
ParameterState* parameterOf(Impl& impl, EventParameterHandle parameter, Instance** owner = nullptr)
{
    Instance* instance = impl.find(parameter.m_event);
    if (instance == nullptr || parameter.m_index < 0 || parameter.m_index >= static_cast<int32_t>(instance->m_parameters.size()))
        return nullptr;
    if (owner != nullptr)
        *owner = instance;
    return &instance->m_parameters[static_cast<size_t>(parameter.m_index)];
}

} // namespace

int32_t EventSystem::getParameterInfo(EventParameterHandle parameter, int32_t* index, std::string* name)
{
    Instance* instance = nullptr;
    if (parameterOf(*m_impl, parameter, &instance) == nullptr)
        return EventErrInvalidHandle;
    if (index != nullptr)
        *index = parameter.m_index;
    if (name != nullptr)
        *name = instance->m_def->m_event->m_parameters[static_cast<size_t>(parameter.m_index)].m_name;
    return EventOk;
}

int32_t EventSystem::setParameterValue(EventParameterHandle parameter, float value)
{
    Instance* instance = nullptr;
    ParameterState* state = parameterOf(*m_impl, parameter, &instance);
    if (state == nullptr)
        return EventErrInvalidHandle;
    if (!std::isfinite(value))
        return EventErrInvalidParam;
    const EventParameterDef& def = instance->m_def->m_event->m_parameters[static_cast<size_t>(parameter.m_index)];
    state->m_target = std::clamp(value, def.m_minimum, def.m_maximum);
    if (state->m_seekSpeed <= 0.0f)
        state->m_value = state->m_target;
    return EventOk;
}

int32_t EventSystem::getParameterValue(EventParameterHandle parameter, float* value)
{
    ParameterState* state = parameterOf(*m_impl, parameter);
    if (state == nullptr)
        return EventErrInvalidHandle;
    if (value != nullptr)
        *value = state->m_value;
    return EventOk;
}

int32_t EventSystem::getParameterRange(EventParameterHandle parameter, float* minimum, float* maximum)
{
    Instance* instance = nullptr;
    if (parameterOf(*m_impl, parameter, &instance) == nullptr)
        return EventErrInvalidHandle;
    const EventParameterDef& def = instance->m_def->m_event->m_parameters[static_cast<size_t>(parameter.m_index)];
    if (minimum != nullptr)
        *minimum = def.m_minimum;
    if (maximum != nullptr)
        *maximum = def.m_maximum;
    return EventOk;
}

int32_t EventSystem::setParameterSeekSpeed(EventParameterHandle parameter, float speed)
{
    ParameterState* state = parameterOf(*m_impl, parameter);
    if (state == nullptr)
        return EventErrInvalidHandle;
    if (!std::isfinite(speed) || speed < 0.0f)
        return EventErrInvalidParam;
    state->m_seekSpeed = speed;
    return EventOk;
}

int32_t EventSystem::keyOffParameter(EventParameterHandle parameter)
{
    ParameterState* state = parameterOf(*m_impl, parameter);
    if (state == nullptr)
        return EventErrInvalidHandle;
    state->m_keyedOff = true;
    return EventOk;
}

int32_t EventSystem::getCategory(const std::string& name, EventCategoryHandle* category)
{
    if (category != nullptr)
        *category = 0;
    const auto& categories = m_impl->m_categories;
    for (size_t i = 0; i < categories.size(); ++i) {
        if (categories[i].m_name == name) {
            if (category != nullptr)
                *category = static_cast<EventCategoryHandle>(i + 1);
            return EventOk;
        }
    }
    return EventErrInvalidParam;
}

int32_t EventSystem::stopCategory(EventCategoryHandle category)
{
    Impl& impl = *m_impl;
    if (category <= 0 || category > static_cast<int32_t>(impl.m_categories.size()))
        return EventErrInvalidHandle;
    for (size_t i = 0; i < impl.m_slots.size(); ++i) {
        Instance& instance = impl.m_slots[i];
        if (instance.m_used && instance.m_playing && impl.categoryUnder(instance.m_def->m_category, category - 1))
            impl.stopNow(instance, impl.handleAt(i));
    }
    return EventOk;
}

int32_t EventSystem::setCategoryVolume(EventCategoryHandle category, float volume)
{
    Impl& impl = *m_impl;
    if (category <= 0 || category > static_cast<int32_t>(impl.m_categories.size()))
        return EventErrInvalidHandle;
    if (!std::isfinite(volume))
        return EventErrInvalidParam;
    impl.m_categories[static_cast<size_t>(category - 1)].m_volume = std::max(volume, 0.0f);
    ++m_categorySetCount;
    for (size_t i = 0; i < impl.m_slots.size(); ++i)
        if (impl.m_slots[i].m_used && impl.m_slots[i].m_playing)
            impl.refresh(impl.m_slots[i], impl.handleAt(i), 0.0f);
    return EventOk;
}

int32_t EventSystem::getCategoryVolume(EventCategoryHandle category, float* volume)
{
    const Impl& impl = *m_impl;
    if (category <= 0 || category > static_cast<int32_t>(impl.m_categories.size()))
        return EventErrInvalidHandle;
    if (volume != nullptr)
        *volume = impl.m_categories[static_cast<size_t>(category - 1)].m_volume;
    return EventOk;
}

int32_t EventSystem::freeEventData(EventGroupHandle group, EventHandle event)
{
    Instance* instance = m_impl->find(event);
    if (instance == nullptr)
        return EventErrInvalidHandle;
    if (instance->m_def->m_group != group)
        return EventErrInvalidParam;
    m_impl->freeData(*instance->m_def);
    return EventOk;
}

int32_t EventSystem::getMusicParameterCount() const { return static_cast<int32_t>(m_impl->m_music.size()); }

int32_t EventSystem::getMusicParameter(int32_t index, std::string* name, uint32_t* id) const
{
    if (index < 0 || index >= getMusicParameterCount())
        return EventErrInvalidParam;
    const MusicParameterDef& parameter = m_impl->m_music[static_cast<size_t>(index)];
    if (name != nullptr)
        *name = parameter.m_name;
    if (id != nullptr)
        *id = parameter.m_id;
    return EventOk;
}

int32_t EventSystem::setMusicParameterValue(uint32_t id, float value)
{
    if (!std::isfinite(value))
        return EventErrInvalidParam;
    int32_t result = EventErrInvalidParam;
    for (MusicParameterDef& parameter : m_impl->m_music) {
        if (parameter.m_id == id) {
            parameter.m_value = value;
            result = EventOk;
        }
    }
    return result;
}

int32_t EventSystem::getMusicParameterValue(uint32_t id, float* value) const
{
    for (const MusicParameterDef& parameter : m_impl->m_music) {
        if (parameter.m_id == id) {
            if (value != nullptr)
                *value = parameter.m_value;
            return EventOk;
        }
    }
    return EventErrInvalidParam;
}

int32_t EventSystem::getReverbPreset(const std::string& name, platform::sound::ReverbProperties* properties) const
{
    for (const auto& project : m_impl->m_projects) {
        for (const ReverbPresetDef& preset : project->m_data.m_reverbPresets) {
            if (preset.m_name == name) {
                if (properties != nullptr)
                    *properties = preset.m_properties;
                return EventOk;
            }
        }
    }
    return EventErrInvalidParam;
}

int32_t EventSystem::setReverbAmbientProperties(const platform::sound::ReverbProperties& properties)
{
    Impl& impl = *m_impl;
    impl.m_ambientReverb = properties;
    const bool wasActive = impl.m_reverb.isActive();
    impl.m_reverb.apply(properties);
    if (impl.m_reverb.isActive() == wasActive)
        return EventOk;
    for (Instance& instance : impl.m_slots) {
        if (!instance.m_used || instance.m_def == nullptr || (instance.m_def->m_event->m_flags & EventDef::kFlag3D) == 0)
            continue;
        for (LayerState& layer : instance.m_layers)
            if (layer.m_voice != nullptr)
                layer.m_voice->setReverbSend(&impl.m_reverb);
    }
    impl.m_reverb.releaseIfSilent();
    return EventOk;
}

int32_t EventSystem::setReverbProperties(const platform::sound::ReverbProperties& properties)
{
    m_impl->m_eventReverb = properties;
    return EventOk;
}

int32_t EventSystem::getReverbProperties(platform::sound::ReverbProperties* properties) const
{
    if (properties == nullptr)
        return EventErrInvalidParam;
    *properties = m_impl->m_eventReverb;
    return EventOk;
}

void EventSystem::setListener(const float position[3], const float velocity[3], const float forward[3], const float up[3])
{
    m_impl->m_output.setListener(position, velocity, forward, up);
}

int64_t EventSystem::getLoadedSampleBytes() const { return m_impl->m_sampleBytes.load(); }


int32_t EventSystem::createSound(const char*, uint32_t mode, const UserSoundInfo* info, UserSoundHandle* sound)
{
    if (sound != nullptr)
        *sound = 0;
    Impl& impl = *m_impl;
    if (!impl.m_initialised)
        return EventErrUninitialized;
    if (sound == nullptr || info == nullptr || (mode & kSoundModeOpenUser) == 0 || !UserStream::isPlayable(*info))
        return EventErrInvalidParam;
    auto entry = std::make_unique<UserSound>();
    entry->m_stream = std::make_unique<UserStream>(*info);
    std::lock_guard<std::mutex> lock(impl.m_streamLock);
    *sound = impl.m_nextUserHandle++;
    impl.m_userSounds.emplace(*sound, std::move(entry));
    return EventOk;
}

int32_t EventSystem::playSound(int32_t channelIndex, UserSoundHandle sound, bool paused, ChannelHandle* channel)
{
    if (channel != nullptr)
        *channel = 0;
    Impl& impl = *m_impl;
    if (!impl.m_initialised)
        return EventErrUninitialized;
    if (channelIndex != -1)
        return EventErrInvalidParam;
    std::unique_lock<std::mutex> lock(impl.m_streamLock);
    UserSound* entry = impl.findUserSound(sound);
    if (entry == nullptr)
        return EventErrInvalidHandle;
    Voice* voice = impl.detachUserVoice(*entry);
    if (voice == nullptr)
        voice = impl.m_voices.acquire();
    if (voice == nullptr)
        return EventErrChannelAlloc;
    entry->m_voice = voice;
    entry->m_channel = impl.m_nextUserHandle++;
    entry->m_paused = paused;
    entry->m_stream->start(*voice, paused);
    if (channel != nullptr)
        *channel = entry->m_channel;
    return EventOk;
}

int32_t EventSystem::stopChannel(ChannelHandle channel)
{
    Impl& impl = *m_impl;
    if (!impl.m_initialised)
        return EventErrUninitialized;
    std::unique_lock<std::mutex> lock(impl.m_streamLock);
    for (auto& [handle, sound] : impl.m_userSounds) {
        if (channel == 0 || sound->m_channel != channel)
            continue;
        Voice* voice = impl.detachUserVoice(*sound);
        lock.unlock();
        impl.m_voices.release(voice);
        return EventOk;
    }
    return EventErrInvalidHandle;
}

int32_t EventSystem::getSoundUserData(UserSoundHandle sound, void** userData)
{
    if (userData != nullptr)
        *userData = nullptr;
    std::lock_guard<std::mutex> lock(m_impl->m_streamLock);
    UserSound* entry = m_impl->findUserSound(sound);
    if (entry == nullptr)
        return EventErrInvalidHandle;
    if (userData != nullptr)
        *userData = entry->m_stream->getUserData();
    return EventOk;
}

int32_t EventSystem::getSoundInfo(UserSoundHandle sound, UserSoundInfo* info)
{
    std::lock_guard<std::mutex> lock(m_impl->m_streamLock);
    UserSound* entry = m_impl->findUserSound(sound);
    if (entry == nullptr || info == nullptr)
        return entry == nullptr ? EventErrInvalidHandle : EventErrInvalidParam;
    *info = entry->m_stream->getInfo();
    return EventOk;
}

int32_t EventSystem::releaseSound(UserSoundHandle sound)
{
    Impl& impl = *m_impl;
    std::unique_lock<std::mutex> lock(impl.m_streamLock);
    const auto found = impl.m_userSounds.find(sound);
    if (found == impl.m_userSounds.end())
        return EventErrInvalidHandle;
    Voice* voice = impl.detachUserVoice(*found->second);
    impl.m_userSounds.erase(found);
    lock.unlock();
    if (voice != nullptr)
        impl.m_voices.release(voice);
    return EventOk;
}

} // namespace kz::soundsystem
