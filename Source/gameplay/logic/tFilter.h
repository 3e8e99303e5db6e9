#pragma once

#include "Source/gameplay/logic/tImpulseListener.h"
#include "Source/gameplay/logic/tImpulseSender.h"

#include <cstdint>

namespace TriggerSystem {

enum FilterKind : int32_t {
    FilterKindGeneric = 0,
    FilterKindGameCondition = 1,
    FilterKindImpulseCounter = 2,
    FilterKindPlayerCondition = 3,
    FilterKindImpulseDelay = 4,
    FilterKindImpulseSplitter = 5,
};

// The base of every filter: it stands between a sender and its receivers and decides where,
// when and how often an impulse goes on. Every onImpulse first calls noteImpulse.
class Filter : public ImpulseListener, public ImpulseSender {
public:
    // The editor's and the setters' limit of a filter's values and counts.
    static constexpr int32_t kValueLimit = 15000000;
    // A race tick is 1/60 s: one hour.
    static constexpr int32_t kTickLimit = 216000;

    // 2 outputs, 8 for the splitter.
    Filter(int32_t kind, kz::BaseObject* object, uint32_t outputCount);
    ~Filter() override;

    int32_t getListenerKind() const override { return 0; }
    kz::BaseObject* getObject() const override { return ImpulseListener::getObject(); }

    // Detaches from every sender and receiver, then the class's defaults and the colour.
    virtual void clear();
    virtual void captureInitialState() {}
    // Pulses forgotten; the counter and the delay drop their state first.
    virtual void reset(bool fromCheckpoint);
    virtual void drawEditorOverlay() = 0;
    // Red or green by the condition, for the condition filters (kinds 0, 1 and 3) only.
    virtual void refreshEditorColour();
    virtual bool isConditionMet() const { return true; }
    // The enabled byte and outputs; classes add their settings.
    virtual void copySettings(Filter& other);
    // The node record: the sender record, then the class's settings.
    virtual void save(kz::ByteWriter& out, const ChunkReferences& references) const;
    // 0, or 1025 for a record cut short or one of more outputs than the node has.
    virtual int32_t load(kz::ByteReader& in, ChunkReferences& references, int32_t version);

    int32_t getKind() const { return m_kind; }

protected:
    // The class's settings and state as a new filter has them.
    virtual void restoreDefaults() {}
    // What every impulse does first: the last impulse tick, one unit of the tick's complexity.
    void noteImpulse();
    // Output 0 while the condition holds, else output 1; both when the sender part is disabled.
    uint8_t routeByCondition() const;
    // The link lines and pulse colours; with labels "ON_TRUE" and "ON_FALSE" on the links of
    // outputs 0 and 1.
    void drawCommonOverlay(bool withOutputLabels);
    int32_t currentTick() const;

private:
    int32_t m_kind;
};

} // namespace TriggerSystem
