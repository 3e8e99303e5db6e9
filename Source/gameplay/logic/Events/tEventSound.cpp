/*
 * Targets are resolved to sound records through the current track's sound manager each time they
 * are needed. An impulse starts or stops playback, whereas capture and restart deal with the
 * enabled flag, kept in a map by target. Restart can restore only what captureInitialState has
 * recorded before it.
 */
#include "Source/gameplay/logic/Events/tEventSound.h"

#include "Source/gameplay/logic/tChunkReferences.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/managers/tSoundObjectManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"

namespace TriggerSystem {

namespace {

// Records store the type from this version on.
constexpr int32_t kSoundTypeVersion = 18;

SoundObjectManager* trackSounds()
{
    // Null without a track, and callers then skip their sound work.
    Track* track = TriggerSystemManager::currentTrack();
    return track != nullptr ? track->getSoundObjectManager() : nullptr;
}

} // namespace

EventSound::EventSound(kz::BaseObject* object) : EventFlagSwitch(EventKindSound, object, kTypeOn) {}

uint8_t EventSound::onImpulse()
{
    if (!beginImpulse())
        return 1;
    if (SoundObjectManager* manager = trackSounds()) {
        for (kz::BaseObject* target : getTargets()) {
            SoundObjectRecord* sound = manager->findSound(target);
            if (sound == nullptr)
                continue;
            const int32_t type = getType();
            // Toggle is decided per target: a playing sound stops and a silent one starts, so a
            // mixed group swaps over. A type that is none of the three does nothing.
            if (type == kTypeOff || (type == kTypeToggle && sound->isPlaying()))
                sound->stop();
            else if (type == kTypeOn || type == kTypeToggle)
                sound->start();
        }
    }
    endImpulse();
    return 1;
}

void EventSound::captureInitialState()
{
    // Cleared before the manager check, so a capture without a track leaves no stale flags for a
    // later restart.
    m_startEnabled.clear();
    SoundObjectManager* manager = trackSounds();
    if (manager == nullptr)
        return;
    for (kz::BaseObject* target : getTargets())
        if (const SoundObjectRecord* sound = manager->findSound(target))
            m_startEnabled.insert(target, sound->isEnabled() ? 1 : 0);
}

void EventSound::restart(bool fromCheckpoint)
{
    SoundObjectManager* manager = trackSounds();
    if (manager != nullptr && beginRestore(fromCheckpoint)) {
        for (kz::BaseObject* target : getTargets()) {
            // A target added after the capture has no entry and is left as it is.
            const uint8_t* start = m_startEnabled.find(target);
            SoundObjectRecord* sound = start != nullptr ? manager->findSound(target) : nullptr;
            if (sound != nullptr)
                sound->setEnabled(*start != 0, true);
        }
    }
    // Runs even when nothing was restored, since the event's own state must be reset on each
    // restart.
    resetForRestart();
}

void EventSound::removeTarget(kz::BaseObject* object)
{
    EventFlagSwitch::removeTarget(object);
    // Without this the map would keep an entry for an object that is no longer a target.
    m_startEnabled.erase(object);
}

void EventSound::save(kz::ByteWriter& out, const ChunkReferences& references) const
{
    saveSenderAndTargets(out, references);
    out.u8(static_cast<uint8_t>(getType()));
    out.boolean(getResetOnRespawn());
}

int32_t EventSound::load(kz::ByteReader& in, ChunkReferences& references, int32_t version)
{
    if (const int32_t result = loadSenderAndTargets(in, references, version); result != ChunkReferences::kOk)
        return result;
    // Older records lack one or both of these fields, and the current setting then stands in. The
    // type must be read before the respawn flag, as save writes them.
    const uint8_t stored = version >= kSoundTypeVersion ? in.u8() : static_cast<uint8_t>(getType());
    const bool onRespawn = version >= kResetOnRespawnVersion ? in.boolean() : getResetOnRespawn();
    if (!in.ok())
        return ChunkReferences::kFormatError;
    // Applied only after the read succeeded; the version goes along because the stored type is
    // interpreted by it.
    setStoredType(stored, version);
    setResetOnRespawn(onRespawn);
    return ChunkReferences::kOk;
}

} // namespace TriggerSystem
