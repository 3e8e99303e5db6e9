#pragma once

#include "Source/gameplay/logic/tEvent.h"

#include <cstdint>

namespace TriggerSystem {

// Sets, raises or lowers the hit points of its targets; for the bike's "BikeDummy" and
// "RiderDummy" the damage of the bike body or the rider's head instead. Every restart gives the
// targets their initial hit points back.
class EventHitpoint : public Event {
public:
    static constexpr int32_t kModeSet = 0;
    static constexpr int32_t kModeIncrease = 1;
    static constexpr int32_t kModeDecrease = 2;
    static constexpr float kAmountLimit = 15000000.0f;

    explicit EventHitpoint(kz::BaseObject* object);

    uint8_t onImpulse() override;
    void reset() override;
    void captureInitialState() override {}
    void restart(bool fromCheckpoint) override;
    void drawEditorLinks() override;
    void copyFrom(Event& source) override;
    void save(kz::ByteWriter& out, const ChunkReferences& references) const override;
    int32_t load(kz::ByteReader& in, ChunkReferences& references, int32_t version) override;

    int32_t getMode() const { return m_mode; }
    // Clamped to 0..2.
    void setMode(int32_t mode);
    float getAmount() const { return m_amount; }
    // Clamped to +-kAmountLimit.
    void setAmount(float amount);

private:
    void changeBikePart(kz::BaseObject* part, float limit) const;
    void changeObject(kz::BaseObject* target) const;

    int32_t m_mode = kModeSet;
    float m_amount = 0.0f;
};

} // namespace TriggerSystem
