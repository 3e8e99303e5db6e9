/*
 * Changes what the track treats as the game character, either to a fixed type or to one worked out
 * from the targets. The track holds the live value, while the event keeps the type and object
 * found at capture and writes them back on restart. The saved object need not be in the target
 * list, so hasTarget and removeTarget cover it too.
 */
#include "Source/gameplay/logic/Events/tEventGame.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/logic/tChunkReferences.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"

namespace TriggerSystem {

EventGame::EventGame(kz::BaseObject* object) : Event(EventKindGame, object)
{
    EventGame::reset();
}

void EventGame::reset()
{
    Event::reset();
    gameEventType = kSetGameCharacter;
    characterType = kCharacterRider;
}

uint8_t EventGame::onImpulse()
{
    if (!beginImpulse())
        return 1;
    if (Track* track = TriggerSystemManager::currentTrack()) {
        // A fixed type ignores the targets; with the custom type they decide, and an empty list
        // changes nothing.
        if (characterType != kCharacterCustomObject) {
            track->setGameCharacterType(static_cast<int32_t>(characterType));
        } else {
            // Each target overwrites the type set by the one before, so the last one decides it.
            // The object changes just for a custom target: a custom target followed by a bike part
            // leaves the type at bike and the object at the custom target.
            for (kz::BaseObject* target : getTargets()) {
                const int chain = GameUtils::classifyObjectChain(target);
                if (chain == GameUtils::ChainBike) {
                    track->setGameCharacterType(kCharacterBike);
                } else if (chain == GameUtils::ChainRider) {
                    track->setGameCharacterType(kCharacterRider);
                } else {
                    track->setGameCharacterType(kCharacterCustomObject);
                    track->setGameCharacterObject(target);
                }
            }
        }
    }
    endImpulse();
    return 1;
}

void EventGame::captureInitialState()
{
    if (const Track* track = TriggerSystemManager::currentTrack()) {
        savedCharacterType = static_cast<uint32_t>(track->getGameCharacterType());
        savedCharacterObject = track->getGameCharacterObject();
    }
}

void EventGame::restart(bool fromCheckpoint)
{
    Track* track = TriggerSystemManager::currentTrack();
    // A full restart restores whatever the setting is; a restart from a checkpoint does so if
    // reset on respawn is set.
    if (track != nullptr && (!fromCheckpoint || getResetOnRespawn())) {
        track->setGameCharacterType(static_cast<int32_t>(savedCharacterType));
        track->setGameCharacterObject(savedCharacterObject);
    }
    resetForRestart();
}

bool EventGame::hasTarget(kz::BaseObject* object) const
{
    // The saved object may be null, and without the null check a query for null would match it.
    return Event::hasTarget(object) || (object != nullptr && object == savedCharacterObject);
}

void EventGame::removeTarget(kz::BaseObject* object)
{
    Event::removeTarget(object);
    // Otherwise a later restart would hand the removed object back to the track.
    if (object == savedCharacterObject)
        savedCharacterObject = nullptr;
}

void EventGame::copyFrom(Event& source)
{
    copyOutputsFrom(source);
    copyTargetsFrom(source);
    // The saved type and object are left out, because they come from a capture and not from the
    // event's settings.
    if (auto* other = dynamic_cast<EventGame*>(&source)) {
        gameEventType = other->gameEventType;
        characterType = other->characterType;
        setResetOnRespawn(other->getResetOnRespawn());
    }
}

void EventGame::save(kz::ByteWriter& out, const ChunkReferences& references) const
{
    saveOutputs(out, references);
    out.u8(static_cast<uint8_t>(gameEventType));
    out.u8(static_cast<uint8_t>(characterType));
    out.boolean(getResetOnRespawn());
    saveTargets(out, references);
}

int32_t EventGame::load(kz::ByteReader& in, ChunkReferences& references, int32_t version)
{
    if (const int32_t result = loadOutputs(in, references, version); result != ChunkReferences::kOk)
        return result;
    const uint8_t eventType = in.u8();
    const uint8_t character = in.u8();
    const bool resetOnRespawn = in.boolean();
    // Checked before the assignments, so a short record leaves the three settings as they were.
    // The targets come last, in the order save wrote them.
    if (!in.ok())
        return ChunkReferences::kFormatError;
    gameEventType = eventType;
    characterType = character;
    setResetOnRespawn(resetOnRespawn);
    return loadTargets(in, references);
}

} // namespace TriggerSystem
