#pragma once

#include "Source/gameplay/logic/tEvent.h"
#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzOrderedMap.h"

#include <cstdint>

class GlueGroup;

namespace TriggerSystem {

// Keeps its targets sorted by glue group; its impulse changes nothing. The node factory never
// makes one: it exists for the records that name it.
class EventBreakGlue : public Event {
public:
    explicit EventBreakGlue(kz::BaseObject* object);
    ~EventBreakGlue() override;

    uint8_t onImpulse() override;
    void captureInitialState() override;
    void restart(bool fromCheckpoint) override;
    void drawEditorLinks() override { drawTargetLinks(); }
    void copyFrom(Event& source) override;
    void save(kz::ByteWriter& out, const ChunkReferences& references) const override;
    int32_t load(kz::ByteReader& in, ChunkReferences& references, int32_t version) override;

    int32_t getGroupCount() const { return m_groupTargets.getCount(); }

private:
    using TargetList = kz::DynamicArray<kz::BaseObject*>;

    void clearGroups();

    // Targets without a group are kept under null.
    kz::OrderedMap<GlueGroup*, TargetList*> m_groupTargets;
};

} // namespace TriggerSystem
