#pragma once

#include <cstdint>

#include "Source/gameplay/Editor/TriggerSystem/tImpulseListener.h"
#include "Source/gameplay/Editor/TriggerSystem/tImpulseSender.h"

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
// when and how often an impulse goes on. Every onImpulse first sets the last impulse tick and
// adds 1 to the manager's complexity.
class Filter : public ImpulseListener, public ImpulseSender {
public:
    // 2 outputs, 8 for the splitter.
    Filter(int32_t kind, kz::BaseObject* object, uint32_t outputCount);
    ~Filter() override;

    int32_t getListenerKind() const override { return 0; }
    kz::BaseObject* getObject() const override { return ImpulseListener::getObject(); }

    // Detaches from every sender and receiver; classes then restore their defaults and call
    // refreshEditorColour.
    virtual void clear();
    virtual void captureInitialState() {}
    // Pulses forgotten; the counter and the delay drop their state first.
    virtual void reset(bool fromCheckpoint);
    virtual void drawEditorOverlay() = 0;
    // Red or green by the condition, for the condition filters (kinds 0, 1 and 3) only.
    virtual void refreshEditorColour();
    virtual bool isConditionMet() const { return true; }
    // Copies the enabled byte and outputs (copyOutputsFrom) and the class's settings.
    virtual void copySettings(Filter& other) = 0;

    int32_t getKind() const { return m_kind; }

private:
    int32_t m_kind;
};

} // namespace TriggerSystem
