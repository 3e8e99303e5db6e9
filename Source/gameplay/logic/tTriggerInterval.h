#pragma once

#include "Source/gameplay/logic/tTrigger.h"

#include <cstdint>

namespace TriggerSystem {

// A clock: an impulse every interval ticks from startTick + tickStart on, optionally switching
// itself off after maxImpulses impulses.
class TriggerInterval : public Trigger {
public:
    explicit TriggerInterval(kz::BaseObject* object);

    // Switching on with resetWhenEnabled restarts the clock at the current tick.
    void setEnabled(bool enabled) override;
    void reset() override;
    void captureInitialState() override { m_initialEnabled = isEnabled() ? 1 : 0; }
    void restart(bool fromCheckpoint) override;
    // The link lines and, while the clock runs, the ticks to the next impulse.
    void drawEditorLinks() override;
    void copyFrom(Trigger& source) override;
    void save(kz::ByteWriter& out, const ChunkReferences& references) const override;
    // An interval of 0 from a file reads as 1 (it divides).
    int32_t load(kz::ByteReader& in, ChunkReferences& references, int32_t version) override;

    void tick();

    uint32_t getTickStart() const { return m_tickStart; }
    void setTickStart(uint32_t ticks) { m_tickStart = ticks; }
    uint32_t getInterval() const { return m_interval; }
    // At least 1.
    void setInterval(uint32_t ticks) { m_interval = ticks < 1 ? 1 : ticks; }
    uint32_t getStartTick() const { return m_startTick; }
    int32_t getImpulseCount() const { return m_impulseCount; }
    bool isSelfDisabled() const { return m_selfDisabled != 0; }

    bool disableAfterImpulses = false;
    int32_t maxImpulses = 1;
    bool resetInCheckpointRestart = true;
    bool resetWhenEnabled = false;

private:
    static uint32_t now();

    uint32_t m_tickStart = 0;
    uint32_t m_startTick = 0;
    uint32_t m_interval = 60;
    int32_t m_impulseCount = 0;
    uint8_t m_selfDisabled = 0;
    uint8_t m_initialEnabled = 1;
};

} // namespace TriggerSystem
