#pragma once

#include "Source/gameplay/logic/tFilter.h"

namespace TriggerSystem {

// Lets through a window of the impulses it receives, impulses min to min + max - 1 counted from
// the first one, and forgets the count once the waiting ticks have passed after that first one
// (never with negative waiting ticks). Sends on output 0 only.
class FilterImpulseCounter : public Filter {
public:
    static constexpr int32_t kDefaultMin = 2;
    static constexpr int32_t kDefaultMax = 1;
    static constexpr int32_t kDefaultWaitTicks = 600;

    explicit FilterImpulseCounter(kz::BaseObject* object);

    uint8_t onImpulse() override;
    // Once per race tick, from the manager.
    void update();
    void reset(bool fromCheckpoint) override;
    void drawEditorOverlay() override;
    void copySettings(Filter& other) override;
    void save(kz::ByteWriter& out, const ChunkReferences& references) const override;
    int32_t load(kz::ByteReader& in, ChunkReferences& references, int32_t version) override;

    // The setters clamp to the editor's ranges: min 1.., max 0.., both up to kValueLimit; waiting
    // ticks 0..kTickLimit.
    int32_t getMin() const { return m_min; }
    void setMin(int32_t value);
    int32_t getMax() const { return m_max; }
    void setMax(int32_t value);
    int32_t getWaitTicks() const { return m_waitTicks; }
    void setWaitTicks(int32_t value);
    int32_t getReceivedCount() const { return m_received; }

protected:
    void restoreDefaults() override;

private:
    int32_t m_min = kDefaultMin;
    int32_t m_max = kDefaultMax;
    int32_t m_waitTicks = kDefaultWaitTicks;
    int32_t m_received = 0;
    int32_t m_firstTick = 0;
};

} // namespace TriggerSystem
