#pragma once

#include "Source/gameplay/logic/tTrigger.h"

#include <cstdint>

namespace TriggerSystem {

// The trigger of a checkpoint object: fires when the rider reaches the checkpoint and, with
// sendInRestart, when the race restarts from it.
class TriggerCheckpoint : public Trigger {
public:
    explicit TriggerCheckpoint(kz::BaseObject* object);

    void reset() override;
    void captureInitialState() override {}
    void restart(bool fromCheckpoint) override;
    void drawEditorLinks() override { drawOutputLinks(); }
    void copyFrom(Trigger& source) override;
    void save(kz::ByteWriter& out, const ChunkReferences& references) const override;
    // Chunks before version 6 hold no checkpoint records: nothing is read.
    int32_t load(kz::ByteReader& in, ChunkReferences& references, int32_t version) override;

    void onCheckpoint(bool reached);

    bool getSendInRestart() const { return m_sendInRestart != 0; }
    void setSendInRestart(bool value) { m_sendInRestart = value ? 1 : 0; }

private:
    uint8_t m_sendInRestart = 1;
};

} // namespace TriggerSystem
