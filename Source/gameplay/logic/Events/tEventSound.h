#pragma once

#include "Source/gameplay/logic/Events/tEventFlagSwitch.h"
#include "kz/base/kzHashMap.h"

#include <cstdint>

namespace TriggerSystem {

// Stops, starts or flips its sound objects (a key-off sound plays out its release when stopped);
// the objects' enabled flags at the start come back on restart.
class EventSound : public EventFlagSwitch {
public:
    explicit EventSound(kz::BaseObject* object);

    uint8_t onImpulse() override;
    void captureInitialState() override;
    void restart(bool fromCheckpoint) override;
    void removeTarget(kz::BaseObject* object) override;
    // The sender record, the target list, the type, then resetOnRespawn.
    void save(kz::ByteWriter& out, const ChunkReferences& references) const override;
    int32_t load(kz::ByteReader& in, ChunkReferences& references, int32_t version) override;

    bool hasStartState(kz::BaseObject* target) const { return m_startEnabled.contains(target); }

private:
    // By target, so that a target removed after the capture takes its own entry with it.
    kz::HashMap<kz::BaseObject*, uint8_t> m_startEnabled;
};

} // namespace TriggerSystem
