#pragma once

#include "Source/gameplay/logic/tDataSource.h"

namespace TriggerSystem {

// One of 15 one-operand operators: negation, absolute value and sign, trigonometry in degrees
// with results scaled by 1000 (the inverse functions take the operand / 1000), logarithm and
// square root, bitwise complement and rounding.
class DataSourceSingleOperation : public DataSource {
public:
    static constexpr int32_t kOperatorCount = 15;

    explicit DataSourceSingleOperation(kz::BaseObject* object);

    // 0 for a code outside 0..14 and for the logarithm and square root outside their domains.
    static float apply(int32_t code, float x);
    static const char* overlayLabel(int32_t code);
    // The code a record of the chunk version stores as the code of today: before version 34 the
    // inverse functions (6 to 8) did not exist.
    static int32_t currentCodeOf(int32_t storedCode, int32_t version);

    void clear() override;
    void drawEditorOverlay() override;
    void copySettings(DataSource& other) override;
    void save(kz::ByteWriter& out, const ChunkReferences& references) const override;
    int32_t load(kz::ByteReader& in, ChunkReferences& references, int32_t version) override;

    void setOperand(float value, bool notify) { changeSetting(m_operand, clampToValueLimit(value), notify); }
    void setOperator(int32_t code, bool notify);
    float getOperand() const { return m_operand; }
    int32_t getOperator() const { return m_operator; }

protected:
    float compute() override { return apply(m_operator, m_operand); }
    void pullInputs(EvaluationVisitedSet& visited, int32_t depth) override;

private:
    float m_operand = 0.0f;
    int32_t m_operator = 0;
};

} // namespace TriggerSystem
