#pragma once

#include "Source/gameplay/logic/tImpulseSender.h"

#include <cstdint>

namespace TriggerSystem {

class TriggerObjectFilter;

// Which concrete trigger a node is; the manager dispatches per-tick work and notifications by it.
enum TriggerKind : int32_t {
    TriggerKindArea = 0,
    TriggerKindInterval = 1,
    TriggerKindHit = 2,
    TriggerKindCheckpoint = 4,
    TriggerKindPlayerState = 5,
    TriggerKindGameControllerButton = 7,
};

// The base of every trigger: a sender that notices something in the race and starts impulses.
class Trigger : public ImpulseSender {
public:
    Trigger(int32_t kind, kz::BaseObject* object, uint32_t outputCount);
    ~Trigger() override;

    int32_t getTriggerKind() const { return m_triggerKind; }

    // Back to the just-created state, links included; concrete triggers call it first.
    virtual void reset();
    // Remembers what restart restores.
    virtual void captureInitialState() = 0;
    // Concrete triggers call resetForRestart, then restore their start state.
    virtual void restart(bool fromCheckpoint) = 0;
    // Concrete triggers call drawOutputLinks and may add a label.
    virtual void drawEditorLinks() = 0;
    // Concrete triggers call copyOutputsFrom and copy their settings.
    virtual void copyFrom(Trigger& source) = 0;
    // The trigger's record in the trigger-system chunk: the sender record, then its own fields.
    virtual void save(kz::ByteWriter& out, const ChunkReferences& references) const = 0;
    // The record of the chunk version (a class may hold none in old versions); 0 or 1025.
    virtual int32_t load(kz::ByteReader& in, ChunkReferences& references, int32_t version) = 0;

    // The object filter of a side (0, 1) of a contact trigger; null past the last side and for
    // triggers without filters.
    virtual TriggerObjectFilter* getObjectFilter(uint32_t side)
    {
        (void)side;
        return nullptr;
    }

    // Send pulses forgotten; the object white again unless it is a checkpoint.
    void resetForRestart();
    // Starts a chain through the output at depth 0; a disabled trigger starts nothing.
    void startImpulse(uint32_t output);

private:
    int32_t m_triggerKind;
};

} // namespace TriggerSystem
