#pragma once

#include "Source/gameplay/logic/tFilter.h"
#include "kz/base/kzDynamicArray.h"

namespace TriggerSystem {

// Holds every impulse back for its delay in race ticks, then sends it on output 0 at depth 0.
// Due ticks wait in arrival order and only the leading due ones leave, so an impulse queued
// after the delay was lowered waits behind the ones queued before it.
class FilterImpulseDelay : public Filter {
public:
    static constexpr int32_t kDefaultDelay = 60;
    // An impulse that arrives while this many wait is dropped.
    static constexpr int32_t kMaxPending = 1000;

    explicit FilterImpulseDelay(kz::BaseObject* object);

    uint8_t onImpulse() override;
    // Once per race tick, from the manager.
    void update();
    // The impulses in flight stay over a checkpoint restart unless reset-in-checkpoint is set.
    void reset(bool fromCheckpoint) override;
    void drawEditorOverlay() override;
    void copySettings(Filter& other) override;
    void save(kz::ByteWriter& out, const ChunkReferences& references) const override;
    int32_t load(kz::ByteReader& in, ChunkReferences& references, int32_t version) override;

    int32_t getDelay() const { return m_delay; }
    // Clamped to 0..kTickLimit.
    void setDelay(int32_t ticks);
    bool getResetInCheckpoint() const { return m_resetInCheckpoint != 0; }
    void setResetInCheckpoint(bool reset) { m_resetInCheckpoint = reset ? 1 : 0; }
    int32_t getPendingCount() const { return m_pending.getCount(); }

protected:
    void restoreDefaults() override;

private:
    int32_t m_delay = kDefaultDelay;
    uint8_t m_resetInCheckpoint = 1;
    kz::DynamicArray<int32_t> m_pending{2};
};

} // namespace TriggerSystem
