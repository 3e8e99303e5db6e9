#pragma once

#include "Source/gameplay/logic/tEvent.h"

#include <cstdint>

namespace TriggerSystem {

// Tears its targets, parts of the player's bike, off the bike: between frames, or at once on the
// tick of a reset.
class EventDetachBikePart : public Event {
public:
    explicit EventDetachBikePart(kz::BaseObject* object);

    uint8_t onImpulse() override;
    void captureInitialState() override {}
    void restart(bool fromCheckpoint) override;
    void drawEditorLinks() override { drawTargetLinks(); }
    void copyFrom(Event& source) override;
    void save(kz::ByteWriter& out, const ChunkReferences& references) const override;
    int32_t load(kz::ByteReader& in, ChunkReferences& references, int32_t version) override;
};

} // namespace TriggerSystem
