#pragma once

#include "Source/gameplay/logic/tEvent.h"

#include <cstdint>

namespace TriggerSystem {

// Makes the camera object of its targets the track's current camera; with several targets the
// one handled last wins once the changes are applied.
class EventCamera : public Event {
public:
    explicit EventCamera(kz::BaseObject* object);

    uint8_t onImpulse() override;
    void captureInitialState() override {}
    void restart(bool fromCheckpoint) override;
    void drawEditorLinks() override { drawTargetLinks(); }
    void copyFrom(Event& source) override;
    void save(kz::ByteWriter& out, const ChunkReferences& references) const override
    {
        saveSenderAndTargets(out, references);
    }
    int32_t load(kz::ByteReader& in, ChunkReferences& references, int32_t version) override
    {
        return loadSenderAndTargets(in, references, version);
    }
};

} // namespace TriggerSystem
