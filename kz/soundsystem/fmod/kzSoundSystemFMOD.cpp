/*
 * Runs the game's sound service on top of an event system. Loading an event caches its system id,
 * playback limit and parameter hashes under the name's hash, and sources later use that hash to
 * get instances and to count their use of the event. The update call passes on the listener, frees
 * at most one unused event per interval and services the sources. PCM streams are kept by handle
 * and pull their data through a locked reader, while bank files are opened through the game's file
 * manager. Most calls do nothing until init has succeeded.
 */
#include "kz/soundsystem/fmod/kzSoundSystemFMOD.h"

#include "kz/base/kzHashKey.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzStream.h"
#include "kz/base/kzTime.h"
#include "kz/file/kzFileManager.h"
#include "kz/soundsystem/events/kzEventSystem.h"
#include "kz/soundsystem/fmod/kzSourceFMOD.h"
#include "kz/soundsystem/kzSource.h"
#include "kz/thread/kzMutex.h"

#include <cstring>

namespace kz::soundsystem {

namespace {

// The oldest event system this service accepts.
constexpr uint32_t kMinimumVersion = 0x43220;
// 64 KiB, which is two blocks of kFileBlockAlign.
constexpr uint32_t kStreamBufferBytes = 0x10000;
constexpr int32_t kFileBlockAlign = 0x8000;
constexpr int32_t kChannels = 128;
// Virtual voices at volume 0, occlusion from the closest polygon.
constexpr uint32_t kInitFlags = 0x04000080;

using platform::sound::Layout;

} // namespace

// Also the starting contents for preset lookups: a field that the lookup does not write keeps its
// value from here.
const ReverbProperties SoundSystemFMOD::kReverbRoom = {
    .m_instance = 0, .m_environment = 2, .m_envSize = 1.9f, .m_envDiffusion = 1.0f,
    .m_room = -1000, .m_roomHF = -454, .m_roomLF = 0,
    .m_decayTime = 0.4f, .m_decayHFRatio = 0.83f, .m_decayLFRatio = 1.0f,
    .m_reflections = -1646, .m_reflectionsDelay = 0.002f, .m_reflectionsPan = {0.0f, 0.0f, 0.0f},
    .m_reverb = 53, .m_reverbDelay = 0.003f, .m_reverbPan = {0.0f, 0.0f, 0.0f},
    .m_echoTime = 0.25f, .m_echoDepth = 0.0f, .m_modulationTime = 0.25f, .m_modulationDepth = 0.0f,
    .m_airAbsorptionHF = -5.0f, .m_hfReference = 5000.0f, .m_lfReference = 250.0f, .m_roomRolloffFactor = 0.0f,
    .m_diffusion = 100.0f, .m_density = 100.0f, .m_flags = 0x3F,
};

// Applied by resetReverb, and so at the end of each loadProject. The room level is -10000 here,
// against -1000 in kReverbRoom.
const ReverbProperties SoundSystemFMOD::kReverbOff = {
    .m_instance = 0, .m_environment = -1, .m_envSize = 7.5f, .m_envDiffusion = 1.0f,
    .m_room = -10000, .m_roomHF = -10000, .m_roomLF = 0,
    .m_decayTime = 1.0f, .m_decayHFRatio = 1.0f, .m_decayLFRatio = 1.0f,
    .m_reflections = -2602, .m_reflectionsDelay = 0.007f, .m_reflectionsPan = {0.0f, 0.0f, 0.0f},
    .m_reverb = 200, .m_reverbDelay = 0.011f, .m_reverbPan = {0.0f, 0.0f, 0.0f},
    .m_echoTime = 0.25f, .m_echoDepth = 0.0f, .m_modulationTime = 0.25f, .m_modulationDepth = 0.0f,
    .m_airAbsorptionHF = -5.0f, .m_hfReference = 5000.0f, .m_lfReference = 250.0f, .m_roomRolloffFactor = 0.0f,
    .m_diffusion = 0.0f, .m_density = 0.0f, .m_flags = 0x33F,
};

SoundSystemFMOD::SoundSystemFMOD()
    : m_eventSystem(std::make_unique<EventSystem>()), m_clock([] { return kz::time::getMilliseconds32(); })
{
    m_eventSystem->setMemoryLimit(kMemoryPoolBytes);
    const uint32_t version = m_eventSystem->getVersion();
    // A version that is too old is only logged; construction goes on and init can still be called.
    if (version < kMinimumVersion)
        KZ_LOG_ERROR("INCORRECT DLL VERSION!! (sound event system %x, %x needed)\n", version, kMinimumVersion);
}

SoundSystemFMOD::~SoundSystemFMOD()
{
    // Each source leaves the list as it is deleted.
    while (!m_sources.isEmpty()) {
        Source* source = m_sources.getHead()->m_value;
        // Unlinked before the delete, so the loop moves on whatever the source's destructor does
        // with the list.
        m_sources.remove(m_sources.getHead());
        delete source;
    }
    for (auto it = m_pcmStreams.begin(); it.isValid(); it.next()) {
        // The sound goes before its entry, because the entry is the user data that readPcm works
        // on. The event system itself is released last, after everything that uses it.
        m_eventSystem->releaseSound(it.getValue()->m_sound);
        delete it.getValue();
    }
    m_eventSystem->release();
}

bool SoundSystemFMOD::init(const String&)
{
    EventSystem& events = *m_eventSystem;
    // Without a driver nothing is set up and m_initialised stays false, which turns the later
    // calls into no-ops.
    if (events.getNumDrivers() <= 0)
        return false;
    events.setStreamBufferSize(kStreamBufferBytes);
    const EventFileCallbacks callbacks{openFile, closeFile, readFile, seekFile};
    events.setFileSystem(callbacks, kFileBlockAlign);
    events.setSpeakerMode(Layout::Surround51);
    events.setSpeakerMode(events.getDriverLayout());
    int32_t result = events.init(kChannels, kInitFlags);
    // Only this one error is worth a second try, with plain stereo in place of the driver's
    // layout.
    if (result == EventErrOutputCreateBuffer) {
        KZ_LOG_INFO("Retry INIT\n");
        events.setSpeakerMode(Layout::Stereo);
        result = events.init(kChannels, kInitFlags);
    }
    // Success is judged by the event system's own state; the result code is used only for the log.
    if (!events.isInitialised()) {
        // A listed driver that does not open leaves the service silent, as no driver does.
        KZ_LOG_WARNING("Sound output not opened (result %d): sound is off\n", result);
        return false;
    }
    const std::vector<std::string> recorders = events.getRecordDriverNames();
    for (size_t i = 0; i < recorders.size(); ++i)
        KZ_LOG_INFO("%d:%s\n", static_cast<int>(i), recorders[i].substr(0, 255).c_str());
    // A loopback output plays to no device, so update has to render it. The sample size set here,
    // 2 or 4 bytes, sizes the buffer in renderHeard.
    if (events.getOutput() != nullptr && events.getOutput()->isLoopback()) {
        const platform::sound::LoopbackSettings& loopback = platform::sound::getLoopbackSettings();
        m_heard = loopback.m_heard;
        m_heardSampleBytes = loopback.m_format == platform::sound::SampleFormat::Int16 ? 2 : 4;
    }
    m_initialised = true;
    return true;
}

bool SoundSystemFMOD::isInitialised() const { return m_initialised; }

SoundSystemFMOD::PcmLayout SoundSystemFMOD::getPcmLayout(int32_t layout)
{
    // Values without a case of their own, 4 among them, fall to 16-bit stereo.
    switch (layout) {
    case 1: return {1, SoundFormatPcm8};
    case 2: return {1, SoundFormatPcm16};
    case 3: return {2, SoundFormatPcm8};
    case 5: return {4, SoundFormatPcm16};
    case 6: return {5, SoundFormatPcm16};
    default: return {2, SoundFormatPcm16};
    }
}

int32_t SoundSystemFMOD::readPcm(void* userData, void* data, uint32_t bytes)
{
    auto* entry = static_cast<PcmStream*>(userData);
    // Answers OK without touching the data. UserStream::fill has zeroed the buffer beforehand, so
    // a stream without a reader plays silence.
    if (entry == nullptr || entry->m_reader == nullptr)
        return EventOk;
    // The mutex is the one given to loadSound, so code that changes the reader elsewhere can hold
    // it to keep this read out.
    kz::thread::LockGuard guard(entry->m_lock);
    entry->m_reader->read(data, static_cast<int>(bytes));
    return EventOk;
}

bool SoundSystemFMOD::loadSound(uint32_t handle, int32_t layout, int32_t frequency, int32_t bufferSamples, InputStream* reader,
                                kz::thread::Mutex* lock)
{
    // A handle already in use is refused; stopSound must free it first.
    if (!m_initialised || m_pcmStreams.contains(handle))
        return false;
    auto* entry = new PcmStream;
    // Only the pointers are kept, and readPcm uses them for as long as the sound exists. Reader
    // and mutex must therefore stay valid until stopSound has returned.
    entry->m_reader = reader;
    entry->m_lock = lock;
    m_pcmStreams.insert(handle, entry);
    const PcmLayout pcm = getPcmLayout(layout);
    UserSoundInfo info;
    // The nominal length is two buffers: 1024 samples give 2048 frames. The product is taken in 64
    // bits so that doubling cannot overflow a signed 32-bit value.
    info.m_length = static_cast<uint32_t>(2 * static_cast<int64_t>(bufferSamples));
    info.m_channels = pcm.m_channels;
    info.m_defaultFrequency = frequency;
    info.m_format = pcm.m_format;
    info.m_decodeBufferSize = static_cast<uint32_t>(bufferSamples);
    info.m_pcmRead = readPcm;
    // Wrapping at the nominal length must not move the reader, which simply goes on delivering
    // data, so the position change is accepted and ignored.
    info.m_pcmSetPosition = [](void*, uint32_t) { return static_cast<int32_t>(EventOk); };
    info.m_userData = entry;
    const uint32_t mode = kSoundModeOpenUser | kSoundModeCreateStream | kSoundModeHardware | kSoundMode2D | kSoundModeLoopNormal;
    // A failure here still returns true and keeps the entry. The handle stays taken until
    // stopSound, and playSound refuses it while m_sound is 0.
    const int32_t result = m_eventSystem->createSound(nullptr, mode, &info, &entry->m_sound);
    if (result != EventOk)
        KZ_LOG_WARNING("PCM stream %08x not created (result %d, layout %d, %d Hz, %d samples): it stays silent\n", handle, result,
                       layout, frequency, bufferSamples);
    return true;
}

bool SoundSystemFMOD::stopSound(uint32_t handle)
{
    PcmStream* entry = m_initialised ? m_pcmStreams.findValue(handle) : nullptr;
    if (entry == nullptr)
        return false;
    if (entry->m_channel != 0)
        m_eventSystem->stopChannel(entry->m_channel);
    // Releasing waits for a read in progress, so the entry is no longer in use afterwards.
    if (entry->m_sound != 0)
        m_eventSystem->releaseSound(entry->m_sound);
    // Erasing the entry frees the handle for another loadSound.
    m_pcmStreams.erase(handle);
    delete entry;
    return true;
}

bool SoundSystemFMOD::playSound(uint32_t handle)
{
    PcmStream* entry = m_initialised ? m_pcmStreams.findValue(handle) : nullptr;
    if (entry == nullptr || entry->m_sound == 0)
        return false;
    // The channel is stored in the entry so that stopSound can stop it before the sound is
    // released.
    return m_eventSystem->playSound(-1, entry->m_sound, false, &entry->m_channel) == EventOk;
}

UserSoundHandle SoundSystemFMOD::getPcmSound(uint32_t handle) const
{
    PcmStream* entry = m_pcmStreams.findValue(handle);
    return entry != nullptr ? entry->m_sound : 0;
}

String SoundSystemFMOD::soundFileName(const char* name)
{
    String file(name != nullptr ? name : "");
    // Lower case comes first, so that an upper-case extension is matched too: "Bank01.FSB" becomes
    // "bank01.pak".
    file.toLower();
    file.replace(".fsb", ".pak");
    return file;
}

int32_t SoundSystemFMOD::openFile(const char* name, uint32_t* size, void** handle, void** userData)
{
    kz::file::FileManager* files = kz::file::g_fileManager;
    // A missing file manager is reported in the same way as a missing file.
    kz::file::File* file = files != nullptr ? files->openFile(soundFileName(name), kz::file::FILE_MODE_READ, false) : nullptr;
    if (file == nullptr)
        return EventErrFileNotFound;
    if (size != nullptr)
        *size = file->getSize();
    // The opened file passes to whoever holds the handle, and closeFile deletes it. With no place
    // to put the handle, the file is deleted at once and the call serves only to check the file
    // and get its size.
    if (handle != nullptr)
        *handle = file;
    else
        delete file;
    if (userData != nullptr)
        *userData = reinterpret_cast<void*>(kFileUserData);
    return EventOk;
}

int32_t SoundSystemFMOD::closeFile(void* handle, void*)
{
    if (handle == nullptr)
        return EventErrInvalidParam;
    delete static_cast<kz::file::File*>(handle);
    return EventOk;
}

int32_t SoundSystemFMOD::readFile(void* handle, void* buffer, uint32_t size, uint32_t* bytesRead, void*)
{
    if (handle == nullptr)
        return EventErrInvalidParam;
    if (bytesRead == nullptr)
        return EventOk;
    *bytesRead = static_cast<kz::file::File*>(handle)->read(buffer, size);
    // A short read still delivers its bytes. Asked for 32768 with 1000 left, it sets bytesRead to
    // 1000 and returns the end-of-file code.
    return *bytesRead < size ? EventErrFileEof : EventOk;
}

int32_t SoundSystemFMOD::seekFile(void* handle, uint32_t position, void*)
{
    if (handle == nullptr)
        return EventErrInvalidParam;
    static_cast<kz::file::File*>(handle)->seek(position, kz::file::SeekBegin);
    return EventOk;
}

void SoundSystemFMOD::loadProject(const String& mediaPath, const String& fileName)
{
    if (!m_initialised)
        return;
    const int dot = fileName.find(".");
    if (dot < 0)
        m_projectName = fileName;
    else if (dot == 0)
        m_projectName = "";
    else
        m_projectName = fileName.left(dot - 1);
    // The media path is set before the load so that it already applies to the project's files. The
    // reverb is reset last, so no setting carries over from an earlier project.
    m_eventSystem->setMediaPath(mediaPath.getData());
    m_eventSystem->load(fileName.getData());
    resetReverb();
}

void SoundSystemFMOD::loadEventProject(const String& fileName)
{
    // Unlike loadProject, this leaves the project name, media path and reverb as they are.
    if (m_initialised)
        m_eventSystem->load(fileName.getData());
}

void SoundSystemFMOD::updateEventSystem()
{
    if (m_initialised)
        m_eventSystem->update();
}

void SoundSystemFMOD::update(float step)
{
    if (!m_initialised)
        return;
    const uint32_t now = m_clock();
    // The unsigned difference stays right when the millisecond clock wraps: from 0xFFFFFFFB to 5
    // is 10.
    const uint32_t elapsed = now - m_lastUpdate;
    // Calls that come sooner skip the event system, but the sources below are serviced on each
    // call. m_lastUpdate moves only here, so short frames add up until the interval has passed.
    if (static_cast<float>(elapsed) > kUpdateIntervalMs) {
        const float position[3] = {m_listenerPosition.x, m_listenerPosition.y, m_listenerPosition.z};
        const float velocity[3] = {m_listenerVelocity.x, m_listenerVelocity.y, m_listenerVelocity.z};
        const float forward[3] = {m_listenerForward.x, m_listenerForward.y, m_listenerForward.z};
        const float up[3] = {m_listenerUp.x, m_listenerUp.y, m_listenerUp.z};
        // The listener setters only store their values; this is where the event system gets them,
        // just ahead of its update.
        m_eventSystem->setListener(position, velocity, forward, up);
        m_eventSystem->update();
        m_lastUpdate = now;
        releaseOneDeferred(now);
    }
    serviceSources(step);
    if (m_heard)
        renderHeard(step);
}

void SoundSystemFMOD::renderHeard(float step)
{
    platform::sound::Output* output = m_eventSystem->getOutput();
    // Written as a negated comparison so that a NaN step is turned away along with zero and
    // negative ones.
    if (output == nullptr || !output->isOpen() || !(step > 0.0f))
        return;
    // The fraction of a frame is carried over so that no time is lost. A step of 0.0625 s at 44100
    // Hz wants 2756.25 frames: three calls render 2756 and the fourth 2757.
    const double wanted = m_heardCarry + static_cast<double>(step) * output->getRate();
    const auto frames = static_cast<int32_t>(wanted);
    m_heardCarry = wanted - frames;
    if (frames <= 0)
        return;
    // The buffer is reused by the next call, so the listener must copy whatever it wants to keep.
    m_heardSamples.resize(static_cast<size_t>(frames) * output->getChannels() * m_heardSampleBytes);
    if (output->render(m_heardSamples.data(), frames))
        m_heard(m_heardSamples.data(), frames, output->getChannels());
}

void SoundSystemFMOD::releaseOneDeferred(uint32_t now)
{
    for (auto entry = m_deferredReleases.begin(); entry.isValid(); entry.next()) {
        const DeferredRelease& release = entry.getValue();
        // The age is an unsigned difference too, so it survives a wrap of the clock. Entries that
        // are still too young are passed over.
        if (now - release.m_releasedAt <= kReleaseDelayMs)
            continue;
        // The key is copied because erasing the entry ends the iterator's use. Returning right
        // afterwards limits the work to one event per call and means the changed map is not walked
        // further.
        const EventHandle event = entry.getKey();
        m_eventSystem->freeEventData(release.m_group, event);
        m_deferredReleases.erase(event);
        return;
    }
}

void SoundSystemFMOD::serviceSources(float step)
{
    struct Seen {
        Source* m_source;
        int32_t m_state;
    };
    // States are read before any source is updated, so that one frame judges all alike.
    std::vector<Seen> snapshot;
    // Walking a copy also lets sources be removed from the list and deleted below without
    // upsetting the loop.
    for (auto* node = m_sources.getHead(); node != nullptr; node = node->m_next)
        snapshot.push_back({node->m_value, node->m_value->getState()});
    for (const Seen& seen : snapshot) {
        Source* source = seen.m_source;
        source->update(step);
        const int32_t hash = source->getEventHash();
        // Picks sources that want their event back: flagged for it, stopped when the frame began,
        // and having lost an event that is known and has a playback limit other than 0.
        if ((source->getFlags() & Source::FlagReacquireByDistance) != 0 && seen.m_state == Source::StateStopped
            && source->isEventLost() && m_eventIds.contains(static_cast<uint32_t>(hash)) && getEventMaxPlaybacks(&hash) != 0) {
            const float distance = (source->getPosition() - m_listenerPosition).getLength();
            // Sources deleted earlier in this walk were stopped or none in the snapshot: never read.
            for (const Seen& other : snapshot) {
                // The saved state must be tested before getEventHash, since the source behind an
                // entry that was not playing may already be deleted.
                if (other.m_source == source || other.m_state != Source::StatePlaying || other.m_source->getEventHash() != hash)
                    continue;
                // One farther source playing the same event is enough. At distance 5, a rival at
                // 20 makes this source set its event and play again; with rivals only at 3 it
                // stays stopped.
                if ((other.m_source->getPosition() - m_listenerPosition).getLength() > distance) {
                    source->setEvent(hash, false);
                    source->play();
                    break;
                }
            }
        }
        // Judged by the state from before the update, so a source that stops during its update is
        // kept until the next call.
        if ((source->getFlags() & Source::FlagAutoRelease) != 0
            && (seen.m_state == Source::StateStopped || seen.m_state == Source::StateNone)) {
            m_sources.removeValue(source);
            delete source;
        }
    }
}

void SoundSystemFMOD::setListenerPosition(const Vector3<float>& position)
{
    // Stored only; the event system receives it at the next timed update.
    if (m_initialised)
        m_listenerPosition = position;
}

void SoundSystemFMOD::setListenerOrientation(const Vector3<float>& forward, const Vector3<float>& up)
{
    if (!m_initialised)
        return;
    m_listenerForward = forward;
    m_listenerUp = up;
}

void SoundSystemFMOD::setListenerVelocity(const Vector3<float>& velocity)
{
    if (m_initialised)
        m_listenerVelocity = velocity;
}

Vector3<float> SoundSystemFMOD::getListenerPosition() const { return m_listenerPosition; }

Vector3<float> SoundSystemFMOD::getListenerForward() const { return m_listenerForward; }

void SoundSystemFMOD::applyReverb(const ReverbProperties& properties)
{
    m_eventSystem->setReverbAmbientProperties(properties);
    // The same properties go to both the ambient setting and the current one, so the two agree.
    m_eventSystem->setReverbProperties(properties);
}

int32_t SoundSystemFMOD::setReverbPreset(const String& name)
{
    if (!m_initialised)
        return 0;
    ReverbProperties properties = kReverbRoom;
    // The lookup's result is not checked: whatever it leaves unwritten keeps the room values.
    m_eventSystem->getReverbPreset(name.getData(), &properties);
    m_eventSystem->setReverbAmbientProperties(properties);
    // The caller gets the result of this last call only, and 0 when the service is off.
    return m_eventSystem->setReverbProperties(properties);
}

void SoundSystemFMOD::setReverbProperties(const ReverbProperties& properties)
{
    if (m_initialised)
        applyReverb(properties);
}

void SoundSystemFMOD::getReverbProperties(ReverbProperties& properties)
{
    if (m_initialised)
        m_eventSystem->getReverbProperties(&properties);
}

void SoundSystemFMOD::getReverbPreset(const String& name, ReverbProperties& properties)
{
    if (!m_initialised)
        return;
    // A local copy is filled first, so the caller's properties are replaced as a whole, or left
    // alone when the service is off.
    ReverbProperties found = kReverbRoom;
    m_eventSystem->getReverbPreset(name.getData(), &found);
    properties = found;
}

void SoundSystemFMOD::resetReverb()
{
    if (m_initialised)
        applyReverb(kReverbOff);
}

int32_t SoundSystemFMOD::loadEvent(const HashKey& name)
{
    if (!m_initialised)
        return -1;
    const uint32_t hash = name.getHash();
    // The event system is asked only once per name. A name that was not found is remembered as
    // well, so its project must be loaded before the first call for it.
    if (!m_eventIds.contains(hash)) {
        EventSystem& events = *m_eventSystem;
        EventHandle event = 0;
        uint32_t systemId = 0;
        // Information alone is requested here; playable instances come later from
        // getEventInstance, by system id.
        if (events.getEvent(name.getName().getData(), EventModeInfoOnly, &event) == EventOk && event != 0) {
            events.getEventInfo(event, nullptr, nullptr, &systemId);
            int32_t maxPlaybacks = 0;
            events.getEventProperty(event, kEventPropertyMaxPlaybacks, &maxPlaybacks);
            m_eventMaxPlaybacks.erase(hash);
            m_eventMaxPlaybacks.insert(hash, maxPlaybacks);
            int32_t count = 0;
            events.getNumParameters(event, &count);
            std::vector<uint32_t> parameters;
            for (int32_t i = 0; i < count; ++i) {
                EventParameterHandle parameter;
                std::string parameterName;
                const bool found = events.getParameterByIndex(event, i, &parameter) == EventOk
                                   && events.getParameterInfo(parameter, nullptr, &parameterName) == EventOk;
                // A parameter that cannot be read still takes a slot, with hash 0. This keeps
                // positions in the list equal to the event system's indices, which
                // findEventParameter returns.
                parameters.push_back(found ? HashKey(parameterName.c_str(), true).getHash() : 0);
            }
            m_eventParameters.erase(hash);
            m_eventParameters.insert(hash, std::move(parameters));
        } else {
            KZ_LOG_WARNING("Sound event %s (%08x) is not in the loaded sound projects: it stays silent\n",
                           name.getName().getData(), hash);
        }
        // Stored for a missing event too, with id 0, so the warning appears once and later calls
        // still return the hash.
        m_eventIds.insert(hash, systemId);
        if (event != 0)
            events.releaseEvent(event);
    }
    // The hash is handed out as a signed value and turned back into unsigned for each lookup; -1
    // stands for failure.
    return m_eventIds.contains(hash) ? static_cast<int32_t>(hash) : -1;
}

int32_t SoundSystemFMOD::getEventMaxPlaybacks(const int32_t* hash)
{
    if (!m_initialised || hash == nullptr)
        return 0;
    const int32_t* value = m_eventMaxPlaybacks.find(static_cast<uint32_t>(*hash));
    // An event with no recorded limit gives 0, which serviceSources takes as a reason not to
    // reacquire it.
    return value != nullptr ? *value : 0;
}

Source* SoundSystemFMOD::createSource()
{
    // Gives null while the service is off, so callers must check the result.
    return m_initialised ? new SourceFMOD(this) : nullptr;
}

EventHandle SoundSystemFMOD::getEventInstance(int32_t hash, bool blocking)
{
    // -1 is loadEvent's failure value and is never looked up. An unknown hash leaves the handle at
    // 0.
    const uint32_t* systemId = hash != -1 ? m_eventIds.find(static_cast<uint32_t>(hash)) : nullptr;
    EventHandle event = 0;
    if (m_initialised && systemId != nullptr)
        m_eventSystem->getEventBySystemId(*systemId, blocking ? EventModeBlocking : EventModeNonBlocking, &event);
    return event;
}

int32_t SoundSystemFMOD::findEventParameter(int32_t eventHash, int32_t parameterHash) const
{
    // With the service off the answer is 0, not the -1 that means an unknown event or parameter.
    if (!m_initialised)
        return 0;
    const std::vector<uint32_t>* parameters = m_eventParameters.find(static_cast<uint32_t>(eventHash));
    if (parameters == nullptr)
        return -1;
    // The result is the parameter's place in the event: with three parameters, a match on the last
    // one gives 2.
    for (size_t i = 0; i < parameters->size(); ++i)
        if ((*parameters)[i] == static_cast<uint32_t>(parameterHash))
            return static_cast<int32_t>(i);
    return -1;
}

EventHandle SoundSystemFMOD::getInfoHandle(uint32_t hash)
{
    // The handle serves as the key of m_deferredReleases, so acquireEvent and releaseEvent rely on
    // getting the same one for the same event.
    const uint32_t* systemId = m_eventIds.find(hash);
    EventHandle event = 0;
    if (systemId != nullptr)
        m_eventSystem->getEventBySystemId(*systemId, EventModeInfoOnly, &event);
    return event;
}

void SoundSystemFMOD::acquireEvent(Source*, int32_t hash)
{
    const uint32_t key = static_cast<uint32_t>(hash);
    if (int32_t* count = m_eventReferences.find(key)) {
        ++*count;
        return;
    }
    // First user of the event: a release still waiting from earlier is cancelled, so its data is
    // not freed while in use again.
    m_eventReferences.insert(key, 1);
    if (const EventHandle event = getInfoHandle(key))
        m_deferredReleases.erase(event);
}

void SoundSystemFMOD::releaseEvent(Source*, int32_t hash, bool)
{
    const uint32_t key = static_cast<uint32_t>(hash);
    int32_t* count = m_eventReferences.find(key);
    // Only the last user goes on. With two users, the first release lowers the count to 1 and
    // returns, and the second reaches 0. A release without a matching acquire is ignored.
    if (count == nullptr || --*count > 0)
        return;
    m_eventReferences.erase(key);
    // The parent group is looked up now because freeEventData needs it when the delay has passed.
    const EventHandle event = getInfoHandle(key);
    EventGroupHandle group = 0;
    if (event == 0 || m_eventSystem->getParentGroup(event, &group) != EventOk)
        return;
    // Any older entry is replaced, so the delay counts from the latest release.
    m_deferredReleases.erase(event);
    m_deferredReleases.insert(event, {group, m_clock()});
}

SoundSystemFMOD::Category* SoundSystemFMOD::findCategory(const char* name)
{
    const uint32_t hash = String(name).hash();
    if (Category* category = m_categories.find(hash))
        return category;
    Category found;
    // A failed lookup is not cached, so a category from a project loaded later can still be found.
    if (m_eventSystem->getCategory(name, &found.m_handle) != EventOk)
        return nullptr;
    m_categories.insert(hash, found);
    return m_categories.find(hash);
}

// The event system plays a category at its volume scaled by the current mix's level.
void SoundSystemFMOD::setCategoryVolume(const char* name, float volume)
{
    if (!m_initialised || name == nullptr)
        return;
    Category* category = findCategory(name);
    // An unchanged volume is not sent again. A change in the mix alone has to go through
    // applyMixLevel.
    if (category == nullptr || category->m_volume == volume)
        return;
    // The volume is kept without the mix: 0.8 under a mix level of 0.5 is stored as 0.8 and sent
    // as 0.4.
    category->m_volume = volume;
    m_eventSystem->setCategoryVolume(category->m_handle, volume * getMixLevel(name));
}

void SoundSystemFMOD::applyMixLevel(const char* name)
{
    if (!m_initialised || name == nullptr)
        return;
    Category* category = findCategory(name);
    if (category == nullptr)
        return;
    // A category nobody set yet keeps the project's own volume under the mix.
    if (category->m_volume < 0.0f && m_eventSystem->getCategoryVolume(category->m_handle, &category->m_volume) != EventOk)
        category->m_volume = 1.0f;
    // Starting from the stored volume keeps mix changes from piling up: 0.8 goes out as 0.4 at
    // level 0.5 and as 0.8 again at level 1.
    m_eventSystem->setCategoryVolume(category->m_handle, category->m_volume * getMixLevel(name));
}

float SoundSystemFMOD::getCategoryVolume(const char* name)
{
    if (!m_initialised || name == nullptr)
        return 0.0f;
    // A cached category answers with its own volume, without the mix level. Otherwise the event
    // system is asked and nothing is cached.
    if (const Category* category = m_categories.find(String(name).hash()))
        return category->m_volume;
    EventCategoryHandle handle = 0;
    float volume = 0.0f;
    if (m_eventSystem->getCategory(name, &handle) == EventOk)
        m_eventSystem->getCategoryVolume(handle, &volume);
    return volume;
}

void SoundSystemFMOD::stopCategory(const char* name)
{
    if (!m_initialised || name == nullptr)
        return;
    EventCategoryHandle handle = 0;
    // An unknown category is ignored.
    if (m_eventSystem->getCategory(name, &handle) == EventOk)
        m_eventSystem->stopCategory(handle);
}

void SoundSystemFMOD::setMusicParameter(const char* name, float value)
{
    if (!m_initialised || name == nullptr)
        return;
    const int32_t count = m_eventSystem->getMusicParameterCount();
    // The loop does not stop at a match, so each parameter carrying this name gets the value.
    for (int32_t i = 0; i < count; ++i) {
        std::string parameter;
        uint32_t id = 0;
        if (m_eventSystem->getMusicParameter(i, &parameter, &id) == EventOk && parameter == name)
            m_eventSystem->setMusicParameterValue(id, value);
    }
}

float SoundSystemFMOD::getMusicParameter(const char* name)
{
    if (!m_initialised || name == nullptr)
        return 0.0f;
    const int32_t count = m_eventSystem->getMusicParameterCount();
    for (int32_t i = 0; i < count; ++i) {
        std::string parameter;
        uint32_t id = 0;
        // The first parameter with the name decides the answer. An unknown name gives 0, which a
        // real value may be as well.
        if (m_eventSystem->getMusicParameter(i, &parameter, &id) == EventOk && parameter == name) {
            float value = 0.0f;
            m_eventSystem->getMusicParameterValue(id, &value);
            return value;
        }
    }
    return 0.0f;
}

void SoundSystemFMOD::stopAllSources(bool onlyAutoReleased)
{
    if (!m_initialised)
        return;
    // The next node is read after stop(), so stopping a source must not take it off the list.
    for (auto* node = m_sources.getHead(); node != nullptr; node = node->m_next) {
        const uint32_t flags = node->m_value->getFlags();
        // FlagKeepOnStopAll counts only when onlyAutoReleased is set; otherwise every source in
        // the list is stopped.
        const bool chosen = (flags & Source::FlagAutoRelease) != 0 && (flags & Source::FlagKeepOnStopAll) == 0;
        if (!onlyAutoReleased || chosen)
            node->m_value->stop();
    }
}

void SoundSystemFMOD::addSource(Source* source)
{
    // A listed source is updated by serviceSources and deleted by the destructor, so one that is
    // deleted elsewhere must leave the list through removeSource.
    if (source != nullptr)
        m_sources.pushBack(source);
}

void SoundSystemFMOD::removeSource(Source* source)
{
    m_sources.removeValue(source);
}

} // namespace kz::soundsystem
