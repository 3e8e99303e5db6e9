#pragma once

#include "Source/GameUtils/tObjectColors.h"
#include "Source/gameplay/logic/tEvent.h"
#include "kz/base/kzColor.h"
#include "kz/base/kzHashMap.h"

#include <cstdint>

class DOObjectModify;

namespace TriggerSystem {

// Recolours its targets, all of them through one queued object change (an effect object's
// particles take the colour); each target's colours at the start come back on restart.
class EventColor : public Event {
public:
    explicit EventColor(kz::BaseObject* object);

    uint8_t onImpulse() override;
    void captureInitialState() override;
    void restart(bool fromCheckpoint) override;
    void removeTarget(kz::BaseObject* object) override;
    void drawEditorLinks() override;
    void copyFrom(Event& source) override;
    // The sender record, the colour as three bytes, resetOnRespawn, the target list.
    void save(kz::ByteWriter& out, const ChunkReferences& references) const override;
    int32_t load(kz::ByteReader& in, ChunkReferences& references, int32_t version) override;

    const kz::Color& getEventColor() const { return m_eventColor; }
    void setEventColor(const kz::Color& colour) { m_eventColor = colour; }

    // The captured colours of the target, or null when it has none.
    const ObjectColorList* findSnapshot(kz::BaseObject* target) const { return m_snapshots.find(target); }

private:
    // By target, so that a target removed after the capture takes its own entry with it. An
    // effect object's entry is one record whose first slot holds the effect's colour; a target
    // without colours keeps an empty list and gets nothing back.
    kz::HashMap<kz::BaseObject*, ObjectColorList> m_snapshots;
    kz::Color m_eventColor{0.0f, 0.0f, 0.0f, 0.0f};
};

} // namespace TriggerSystem
