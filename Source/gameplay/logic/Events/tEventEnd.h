#pragma once

#include "Source/gameplay/logic/tEvent.h"

#include <cstdint>

namespace TriggerSystem {

// Finishes the race of the first local bike (between frames); while the editor edits, outside its
// test drive, it does nothing.
class EventEnd : public Event {
public:
    explicit EventEnd(kz::BaseObject* object);

    uint8_t onImpulse() override;
    void captureInitialState() override {}
    void restart(bool fromCheckpoint) override;
    void drawEditorLinks() override { drawTargetLinks(); }
    void copyFrom(Event& source) override { copyOutputsFrom(source); }
    void save(kz::ByteWriter& out, const ChunkReferences& references) const override { saveOutputs(out, references); }
    int32_t load(kz::ByteReader& in, ChunkReferences& references, int32_t version) override
    {
        return loadOutputs(in, references, version);
    }
};

} // namespace TriggerSystem
