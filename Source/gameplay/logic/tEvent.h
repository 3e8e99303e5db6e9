#pragma once

#include "Source/gameplay/logic/tImpulseListener.h"
#include "Source/gameplay/logic/tImpulseSender.h"
#include "kz/base/kzOrderedMap.h"

#include <cstdint>

namespace TriggerSystem {

// Which concrete event a node is (no event has kind 2).
enum EventKind : int32_t {
    EventKindVisibility = 0,
    EventKindPhysics = 1,
    EventKindSetValue = 3,
    EventKindState = 4,
    EventKindEnd = 5,
    EventKindDeveloper = 6,
    EventKindPlayerState = 7,
    EventKindBreak = 8,
    EventKindHitpoint = 9,
    EventKindVariation = 10,
    EventKindFire = 11,
    EventKindBreakGlue = 12,
    EventKindEffect = 13,
    EventKindSetPermanentVariable = 14,
    EventKindDetachBikePart = 15,
    EventKindSound = 16,
    EventKindCamera = 17,
    EventKindLight = 18,
    EventKindColor = 19,
    EventKindBikeControl = 20,
    EventKindAfterburner = 21,
    EventKindObjectTransform = 22,
    EventKindGame = 23,
};

// The base of every event: it receives impulses, acts on its target objects and passes the
// impulse on through its one output.
class Event : public ImpulseListener, public ImpulseSender {
public:
    // The delayed-operation row that carries object changes to the main thread.
    static constexpr int32_t kObjectChangeRow = 0;
    // The first chunk version whose event records store resetOnRespawn.
    static constexpr int32_t kResetOnRespawnVersion = 37;

    // Each target once, in the order added.
    using TargetSet = kz::OrderedMap<kz::BaseObject*, kz::BaseObject*>;

    Event(int32_t kind, kz::BaseObject* object);
    ~Event() override;

    int32_t getListenerKind() const override { return 1; }
    kz::BaseObject* getObject() const override { return ImpulseListener::getObject(); }

    // Back to the just-created state: no links, no targets, pulses forgotten, white.
    virtual void reset();
    virtual void captureInitialState() = 0;
    // Concrete events call resetForRestart; a checkpoint restart restores their start state only
    // with resetOnRespawn set.
    virtual void restart(bool fromCheckpoint) = 0;
    virtual void addTarget(kz::BaseObject* object);
    virtual void removeTarget(kz::BaseObject* object);
    virtual bool hasTarget(kz::BaseObject* object) const;
    virtual const TargetSet& getTargets() const { return m_targets; }
    // Concrete events call drawTargetLinks and may add a label.
    virtual void drawEditorLinks() = 0;
    // Concrete events call copyOutputsFrom and usually copyTargetsFrom.
    virtual void copyFrom(Event& source) = 0;
    // The event's record in the trigger-system chunk: the sender record, its own fields and, for
    // events with targets, the target-list record, in the order its class gives.
    virtual void save(kz::ByteWriter& out, const ChunkReferences& references) const = 0;
    virtual int32_t load(kz::ByteReader& in, ChunkReferences& references, int32_t version) = 0;
    virtual void copyTargetsFrom(Event& source);

    void resetForRestart();
    // Whether this restart puts the start state back (from the start, or at a checkpoint with
    // resetOnRespawn), once per reset: true marks the reset as restored.
    bool beginRestore(bool fromCheckpoint);
    void drawTargetLinks();
    // The bookkeeping every acting event's impulse starts with: the impulse tick; disabled, the
    // disabled cost in complexity units and false; enabled, the action tick (when the event
    // records one) and true.
    bool beginImpulse(bool recordsAction = true, uint32_t disabledCost = 1);
    // The cost of an enabled impulse: one unit per target and one for the event.
    void endImpulse();

    // The record of an event with no fields of its own: the sender record, then the target list.
    void saveSenderAndTargets(kz::ByteWriter& out, const ChunkReferences& references) const;
    int32_t loadSenderAndTargets(kz::ByteReader& in, ChunkReferences& references, int32_t version);
    // The target-list record: only the targets the save can name are counted and written.
    void saveTargets(kz::ByteWriter& out, const ChunkReferences& references) const;
    // Every reference that names an object becomes a target; 1025 for a record cut short.
    int32_t loadTargets(kz::ByteReader& in, ChunkReferences& references);
    // The first form of the target list: u16 count, then per target a flag and either an i16
    // index into the file's object table or a u32 id of the track's world objects.
    int32_t loadIndexedTargets(kz::ByteReader& in, ChunkReferences& references);

    int32_t getEventKind() const { return m_eventKind; }
    int32_t getLastActionTick() const { return m_lastActionTick; }
    void setLastActionTick(int32_t tick) { m_lastActionTick = tick; }
    bool getResetOnRespawn() const { return m_resetOnRespawn != 0; }
    void setResetOnRespawn(bool value) { m_resetOnRespawn = value ? 1 : 0; }
    bool isRestoredThisReset() const { return m_restoredThisReset != 0; }
    void setRestoredThisReset(bool value) { m_restoredThisReset = value ? 1 : 0; }

private:
    TargetSet m_targets;
    int32_t m_lastActionTick = kNever;
    uint8_t m_resetOnRespawn = 1;
    int32_t m_eventKind;
    uint8_t m_restoredThisReset = 0;
};

} // namespace TriggerSystem
