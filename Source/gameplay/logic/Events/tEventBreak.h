#pragma once

#include "Source/gameplay/logic/tEvent.h"

#include <cstdint>

namespace TriggerSystem {

// Breaks its targets into pieces: breakable objects that still have hit points, the bike body
// ("BikeDummy") or the rider ("RiderDummy").
class EventBreak : public Event {
public:
    // More damage than any part's limit.
    static constexpr float kBreakingDamage = 10000000.0f;

    explicit EventBreak(kz::BaseObject* object);

    uint8_t onImpulse() override;
    void captureInitialState() override {}
    void restart(bool fromCheckpoint) override;
    void drawEditorLinks() override { drawTargetLinks(); }
    void copyFrom(Event& source) override;
    void save(kz::ByteWriter& out, const ChunkReferences& references) const override;
    int32_t load(kz::ByteReader& in, ChunkReferences& references, int32_t version) override;

private:
    void breakObject(kz::BaseObject* target, bool applyImmediately);
};

} // namespace TriggerSystem
