#pragma once

#include "Source/gameplay/logic/tEvent.h"

#include <cstdint>

namespace TriggerSystem {

// Gives the player's bike afterburner time (on), takes it away (off) or either (toggle), and
// hands the bike the force and damping it pushes with.
class EventAfterburner : public Event {
public:
    static constexpr int32_t kModeOn = 0;
    static constexpr int32_t kModeOff = 1;
    static constexpr int32_t kModeToggle = 2;

    explicit EventAfterburner(kz::BaseObject* object);

    uint8_t onImpulse() override;
    void reset() override;
    void captureInitialState() override {}
    void restart(bool fromCheckpoint) override;
    void drawEditorLinks() override;
    void copyFrom(Event& source) override;
    void save(kz::ByteWriter& out, const ChunkReferences& references) const override;
    int32_t load(kz::ByteReader& in, ChunkReferences& references, int32_t version) override;

    int32_t afterburnerMode = kModeOn;
    // Ticks added per impulse.
    int32_t duration = 600;
    float force = 1700.0f;
    float damping = 500.0f;
};

} // namespace TriggerSystem
