#pragma once

#include "Source/gameplay/logic/tEvent.h"

#include <cstdint>

namespace TriggerSystem {

// Writes into the data sources bound to its targets: sets, adds, subtracts, multiplies or divides
// by its amount. Only variables keep what is written. Its type and amount may themselves be driven
// by data sources bound to its object; they are read again before every impulse and restart.
class EventSetValue : public Event {
public:
    static constexpr int32_t kTypeSet = 0;
    static constexpr int32_t kTypeAdd = 1;
    static constexpr int32_t kTypeSubtract = 2;
    static constexpr int32_t kTypeMultiply = 3;
    static constexpr int32_t kTypeDivide = 4;
    static constexpr float kAmountLimit = 15000000.0f;

    explicit EventSetValue(kz::BaseObject* object);

    uint8_t onImpulse() override;
    void reset() override;
    void captureInitialState() override {}
    void restart(bool fromCheckpoint) override;
    void drawEditorLinks() override;
    void copyFrom(Event& source) override;
    void save(kz::ByteWriter& out, const ChunkReferences& references) const override;
    int32_t load(kz::ByteReader& in, ChunkReferences& references, int32_t version) override;

    int32_t getType() const { return m_type; }
    // Clamped to 0..4.
    void setType(int32_t type);
    float getAmount() const { return m_amount; }
    // Clamped to +-kAmountLimit.
    void setAmount(float amount);
    // The type and amount from the data sources bound to them, where there are any.
    void refreshBoundValues();
    // The value the operation makes of current.
    float apply(float current) const;

private:
    int32_t m_type = kTypeSet;
    float m_amount = 0.0f;
};

} // namespace TriggerSystem
