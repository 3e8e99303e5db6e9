#pragma once

#include "Source/gameplay/logic/tDataSource.h"

namespace TriggerSystem {

// One of 18 two-operand operators over two settings, which the user types or binds to other data
// sources: arithmetic, minimum and maximum, comparisons (1 or 0), bitwise operators on the
// operands truncated to integers, and atan2 in degrees.
class DataSourceOperation : public DataSource {
public:
    static constexpr int32_t kOperatorCount = 18;

    explicit DataSourceOperation(kz::BaseObject* object);

    // The operator on a and b; 0 for a code outside 0..17, for division and modulo by 0 and for
    // atan2 (0, 0).
    static float apply(int32_t code, float a, float b);
    static const char* overlayLabel(int32_t code);

    void clear() override;
    void drawEditorOverlay() override;
    void copySettings(DataSource& other) override;
    void save(kz::ByteWriter& out, const ChunkReferences& references) const override;
    int32_t load(kz::ByteReader& in, ChunkReferences& references, int32_t version) override;

    // index 0 is the first operand, any other the second.
    void setOperand(int32_t index, float value, bool notify);
    void setOperator(int32_t code, bool notify);
    float getOperand(int32_t index) const { return index == 0 ? m_value1 : m_value2; }
    int32_t getOperator() const { return m_operator; }

protected:
    float compute() override { return apply(m_operator, m_value1, m_value2); }
    void pullInputs(EvaluationVisitedSet& visited, int32_t depth) override;

private:
    float m_value1 = 0.0f;
    float m_value2 = 0.0f;
    int32_t m_operator = 0;
};

// The operand field of the oldest operation records (up to chunk version 9): a flag byte, then a
// u16 when it is set and an i32 otherwise. Nothing of it is kept.
void skipOldOperand(kz::ByteReader& in);

} // namespace TriggerSystem
