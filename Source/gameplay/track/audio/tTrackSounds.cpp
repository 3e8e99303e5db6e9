// Sound events the track starts at positions and on objects, and the object sounds that follow
// their objects.
#include "Source/gameplay/track/tTrack.h"

#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/track/audio/tObjectSoundEvent.h"
#include "Source/gameplay/track/tTrackObjectWalks.h"
#include "Source/metagame/tOptionsHandler.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "kz/base/kzHashKey.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/soundsystem/kzSoundObject.h"
#include "kz/soundsystem/kzSoundSystem.h"
#include "kz/soundsystem/kzSource.h"

#include <string>

using kz::BaseObject;
using kz::soundsystem::Source;

namespace {

// The event parameter every started sound gets its volume through.
const kz::HashKey& volumeParameter()
{
    // Built on the first call and kept, so the name is not hashed again for every sound.
    static const kz::HashKey key("Volume", true);
    return key;
}

// The profile's bike-sound options.
constexpr int32_t kSoundSetRandom = 0;
constexpr int32_t kSoundSetFirst = 1;
constexpr int32_t kSoundSetSecond = 2;
constexpr int32_t kObjectSoundsOff = 3;

bool isPlayingState(int32_t state)
{
    // Any state other than these two counts as playing, so the sweep in updateAttachedSounds keeps
    // such a source.
    return state != Source::StateNone && state != Source::StateStopped;
}

} // namespace

Source* Track::startSoundEvent(int32_t eventId, const kz::Vector3<float>& position, float unusedValue, float volume,
                               int32_t unusedFlag)
{
    (void)unusedValue;
    (void)unusedFlag;
    // Tested before a source is created, so an event that was not found leaves no idle source
    // behind.
    if (eventId == -1)
        return nullptr;
    kz::soundsystem::SoundSystem* sound = kz::soundsystem::getActiveSoundSystem();
    Source* source = sound != nullptr ? sound->createSource() : nullptr;
    if (source == nullptr)
        return nullptr;
    // With this flag the sound service deletes the source when it ends. A caller that keeps the
    // returned pointer must clear the flag, as playObjectSound does.
    source->addFlags(Source::FlagAutoRelease);
    source->setEvent(eventId, false);
    source->setPosition(position);
    // Volume, like event and position, is set before play, so the sound does not start with other
    // values.
    source->setParameter(volumeParameter().getHash(), volume);
    source->play();
    return source;
}

Source* Track::playSoundAt(const char* group, const kz::HashKey& name, const kz::Vector3<float>& position,
                           float unusedValue, float volume, int32_t unusedFlag)
{
    (void)group;
    kz::soundsystem::SoundSystem* sound = kz::soundsystem::getActiveSoundSystem();
    if (sound == nullptr)
        return nullptr;
    return startSoundEvent(sound->loadEvent(name), position, unusedValue, volume, unusedFlag);
}

Source* Track::playObjectSound(const char* group, const kz::HashKey& name, BaseObject* object, float unusedValue,
                               float volume, int32_t unusedFlag)
{
    if (object == nullptr)
        return nullptr;
    Source* source = playSoundAt(group, name, getObjectWorldPosition(object, false), unusedValue, volume, unusedFlag);
    if (source == nullptr)
        return nullptr;
    // The track deletes the source once it stops; the sound service must not.
    source->removeFlags(Source::FlagAutoRelease);
    // From here the list owns the entry and its source until dropAttachedSound deletes both. The
    // entry's reference keeps the object alive while the sound follows it. Nothing limits an
    // object to one entry.
    m_soundEvents.pushBack(new ObjectSoundEvent{kz::Ref<BaseObject>(object), source});
    return source;
}

// An entry counts until it is swept, so this can still return true for a sound that has ended
// since the last updateAttachedSounds.
bool Track::hasAttachedSound(const BaseObject* object) const
{
    for (const ObjectSoundEvent* event : m_soundEvents)
        if (event->object == object)
            return true;
    return false;
}

Source* Track::playObjectSoundEvent(const char* group, const char* name, BaseObject* object, float value,
                                    float volume, int32_t flag, int32_t muteFrames)
{
    if (m_objectSoundsMuted != 0)
        return nullptr;
    // Runs before the option and the name are tested: a call that then plays nothing still
    // silences the earlier object sounds. A muted call returns above and leaves them playing.
    stopAttachedSounds();
    const int32_t option = bikeSoundOption();
    if (option == kObjectSoundsOff || name == nullptr)
        return nullptr;
    // An option the profile should not hold plays the drawn set, like the random choice.
    const int32_t set = option == kSoundSetFirst || option == kSoundSetSecond ? option - 1 : m_randomSoundSet;

    // Names are written with the digit of the first set; each digit names the chosen set instead.
    std::string edited(name);
    // Set 0 writes '2' and set 1 writes '3', in place of every digit: with the second set, "a12"
    // becomes "a33". Names without digits stay unchanged.
    for (char& c : edited)
        if (c >= '0' && c <= '9')
            c = static_cast<char>('2' + set);
    Source* source = playObjectSound(group, kz::HashKey(edited.c_str(), true), object, value, volume, flag);
    // The mute begins only when a sound started, so a failed attempt does not block the next call.
    // With muteFrames 30, calls are refused until countDownObjectSoundMute has run 30 times.
    if (source != nullptr)
        m_objectSoundsMuted = muteFrames;
    return source;
}

void Track::updateAttachedSounds()
{
    for (auto* node = m_soundEvents.getHead(); node != nullptr;) {
        // Read before the node may be dropped, since dropping removes it from the list.
        auto* next = node->m_next;
        ObjectSoundEvent* event = node->m_value;
        if (isPlayingState(event->source->getState()))
            event->source->setPosition(getObjectWorldPosition(event->object.get(), false));
        else
            dropAttachedSound(node);
        node = next;
    }
}

void Track::stopAttachedSounds()
{
    for (ObjectSoundEvent* event : m_soundEvents)
        event->source->stop();
    // Sweeps the sources that already report a stopped state. One that still reports another state
    // stays attached until a later update.
    updateAttachedSounds();
}

void Track::dropAttachedSound(kz::List<ObjectSoundEvent*>::Node* node)
{
    // The entry pointer is copied out first because the node is gone after remove. The entry
    // itself is deleted last, as its object and source are reached through it.
    ObjectSoundEvent* event = node->m_value;
    event->object.reset();
    delete event->source;
    m_soundEvents.remove(node);
    delete event;
}

// Teardown: every attached sound goes, playing or not.
void Track::releaseAttachedSounds()
{
    // Each round drops the head, so the loop ends when the list is empty. Unlike
    // stopAttachedSounds it does not look at the state, so no entry can stay behind.
    while (!m_soundEvents.isEmpty()) {
        m_soundEvents.getHead()->m_value->source->stop();
        dropAttachedSound(m_soundEvents.getHead());
    }
}

void Track::resetSoundsForSession()
{
    if (kz::soundsystem::SoundSystem* sound = kz::soundsystem::getActiveSoundSystem()) {
        sound->stopCategory("Default");
        sound->stopAllSources(true);
    }
    // Entries that are not SoundObjects, or are null, fail the cast and are skipped.
    for (BaseObject* object : m_soundObjects)
        if (auto* soundObject = dynamic_cast<kz::graphics::engine::SoundObject*>(object))
            soundObject->releaseSources();
    // Must follow the stops above, which would otherwise silence the bike sounds just restarted.
    restartBikeSounds();
}

void Track::restoreDefaultMix()
{
    if (kz::soundsystem::SoundSystem* sound = kz::soundsystem::getActiveSoundSystem())
        sound->setMix(kz::soundsystem::SoundSystem::kDefaultMix);
    // The bikes restart even when there is no active sound system; only the mix change depends on
    // one.
    restartBikeSounds();
}

void Track::countDownObjectSoundMute()
{
    // Stops at 0, the value that lets playObjectSoundEvent play again.
    if (m_objectSoundsMuted != 0)
        --m_objectSoundsMuted;
}

// The voice-over option: 0 random set, 1 and 2 the first and second set, 3 no object sounds.
// Without a profile: 0.
int32_t Track::bikeSoundOption() const
{
    const OptionsHandler* options = PlayerProfileData::gameOptions();
    // The stored value is passed on without a range check; playObjectSoundEvent handles values
    // outside 0..3 by using the drawn set.
    return options != nullptr ? static_cast<int32_t>(options->m_voiceOver) : kSoundSetRandom;
}

// Every remote bike and every local bike restarts its own sounds.
void Track::restartBikeSounds()
{
    // Slots below each count must hold a bike, as the pointers are used without a null test.
    for (uint32_t i = 0; i < m_remoteBikeCount; ++i)
        m_remoteBikes[i]->restartSounds();
    for (uint32_t i = 0; i < m_localBikeCount; ++i)
        m_localBikes[i]->restartSounds();
}
