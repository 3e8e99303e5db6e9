#pragma once

#include "Source/gameplay/logic/tEvent.h"

#include <cstdint>

namespace TriggerSystem {

// Changes what the game treats as the player's character: the rider, the bike or a custom object
// (the last of its targets decides). The character the track had after loading comes back on a
// restart from the start, and on a checkpoint restart with resetOnRespawn.
class EventGame : public Event {
public:
    static constexpr uint32_t kSetGameCharacter = 0;
    static constexpr uint32_t kCharacterRider = 0;
    static constexpr uint32_t kCharacterBike = 1;
    static constexpr uint32_t kCharacterCustomObject = 2;

    explicit EventGame(kz::BaseObject* object);

    uint8_t onImpulse() override;
    void reset() override;
    void captureInitialState() override;
    void restart(bool fromCheckpoint) override;
    // The captured character object counts as held: an object removed from the track is
    // forgotten there too, so that a restart never gives the track an object it no longer has.
    bool hasTarget(kz::BaseObject* object) const override;
    void removeTarget(kz::BaseObject* object) override;
    void drawEditorLinks() override { drawTargetLinks(); }
    void copyFrom(Event& source) override;
    void save(kz::ByteWriter& out, const ChunkReferences& references) const override;
    int32_t load(kz::ByteReader& in, ChunkReferences& references, int32_t version) override;

    void setGameEventType(uint32_t type) { (void)type; gameEventType = kSetGameCharacter; }
    void setCharacterType(uint32_t type) { characterType = type; }

    uint32_t gameEventType = kSetGameCharacter;
    uint32_t characterType = kCharacterRider;
    uint32_t savedCharacterType = kCharacterRider;
    // Not counted: the track owns its objects.
    kz::BaseObject* savedCharacterObject = nullptr;
};

} // namespace TriggerSystem
