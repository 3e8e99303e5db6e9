#pragma once

#include "Source/gameplay/logic/tFilter.h"

namespace TriggerSystem {

// Sends each impulse on output 0 while value 1 compares with value 2 as its comparison says,
// else on output 1. The values are usually fed by data sources bound to them.
class FilterGeneric : public Filter {
public:
    enum Comparison : int32_t {
        Equals = 0,
        NotEquals = 1,
        Greater = 2,
        Less = 3,
        GreaterOrEqual = 4,
        LessOrEqual = 5,
    };

    explicit FilterGeneric(kz::BaseObject* object);

    uint8_t onImpulse() override;
    void drawEditorOverlay() override;
    // A comparison outside 0..5 always holds.
    bool isConditionMet() const override;
    void copySettings(Filter& other) override;
    void save(kz::ByteWriter& out, const ChunkReferences& references) const override;
    int32_t load(kz::ByteReader& in, ChunkReferences& references, int32_t version) override;

    int32_t getComparison() const { return m_comparison; }
    void setComparison(int32_t comparison);
    // index 0 or 1; the value is clamped to ±kValueLimit.
    float getValue(int32_t index) const { return m_values[index != 0 ? 1 : 0]; }
    void setValue(int32_t index, float value);

protected:
    void restoreDefaults() override;

private:
    int32_t m_comparison = Equals;
    float m_values[2] = {0.0f, 0.0f};
};

} // namespace TriggerSystem
