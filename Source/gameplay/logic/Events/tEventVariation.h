#pragma once

#include "Source/GameUtils/tObjectColors.h"
#include "Source/gameplay/logic/tEvent.h"
#include "kz/base/kzHashMap.h"

#include <cstdint>

namespace TriggerSystem {

// Rebuilds its targets as another variation of their own type; the start variation, with the
// mass, restitution, buoyancy and colours the target had, comes back on restart.
class EventVariation : public Event {
public:
    static constexpr uint32_t kDefaultVariation = 1;

    explicit EventVariation(kz::BaseObject* object);

    uint8_t onImpulse() override;
    void reset() override;
    void captureInitialState() override;
    void restart(bool fromCheckpoint) override;
    void removeTarget(kz::BaseObject* object) override;
    void drawEditorLinks() override { drawTargetLinks(); }
    void copyFrom(Event& source) override;
    void save(kz::ByteWriter& out, const ChunkReferences& references) const override;
    int32_t load(kz::ByteReader& in, ChunkReferences& references, int32_t version) override;

    uint32_t getVariation() const { return m_variation; }
    void setVariation(uint32_t variation) { m_variation = variation; }
    bool hasStartState(kz::BaseObject* target) const { return m_start.contains(target); }

private:
    struct StartState {
        StartState() {}
        uint32_t variation = 0;
        float mass = 0.0f;
        float restitution = 0.0f;
        float buoyancy = 1.0f;
        ObjectColorList colours;
    };

    void restoreTarget(kz::BaseObject* target, const StartState& start);

    uint32_t m_variation = kDefaultVariation;
    // By target, so that a target removed after the capture takes its own entry with it.
    kz::HashMap<kz::BaseObject*, StartState> m_start;
};

} // namespace TriggerSystem
