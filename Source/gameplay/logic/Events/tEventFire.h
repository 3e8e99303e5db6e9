#pragma once

#include "Source/gameplay/logic/tEvent.h"

#include <cstdint>

namespace TriggerSystem {

// Sets the player's bike and/or rider on fire, puts the fire out, toggles it or sets its level.
class EventFire : public Event {
public:
    static constexpr uint32_t kModeOn = 0;
    static constexpr uint32_t kModeOff = 1;
    static constexpr uint32_t kModeToggle = 2;
    static constexpr uint32_t kModeSet = 3;
    // An enabled impulse costs this many complexity units, whatever the flags.
    static constexpr uint32_t kCost = 2;

    explicit EventFire(kz::BaseObject* object);

    uint8_t onImpulse() override;
    void reset() override;
    void captureInitialState() override {}
    void restart(bool fromCheckpoint) override;
    void drawEditorLinks() override;
    void copyFrom(Event& source) override;
    void save(kz::ByteWriter& out, const ChunkReferences& references) const override;
    int32_t load(kz::ByteReader& in, ChunkReferences& references, int32_t version) override;

    uint32_t getFireMode() const { return fireMode; }
    void setFireMode(uint32_t mode) { fireMode = mode; }

    uint32_t fireMode = kModeOn;
    // The level mode 3 writes.
    float fireAmount = 0.0f;
    bool affectRider = true;
    bool affectBike = true;

private:
    int32_t loadFields(kz::ByteReader& in, int32_t version);
};

} // namespace TriggerSystem
