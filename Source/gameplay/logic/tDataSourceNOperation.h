#pragma once

#include "Source/gameplay/logic/tDataSource.h"
#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzOrderedMap.h"

namespace TriggerSystem {

// Combines the values of any number of other data sources, its operands, with one of ten
// operators: sum, product, equality tests, maximum, minimum, mean and bitwise operators. The
// operands are objects picked in the editor (not bindings on the node's own properties).
class DataSourceNOperation : public DataSource {
public:
    static constexpr int32_t kOperatorCount = 10;
    // The operand objects in list order (evaluation and file order).
    using OperandTable = kz::OrderedMap<kz::BaseObject*, kz::BaseObject*>;

    explicit DataSourceNOperation(kz::BaseObject* object);

    // The operator on the values in list order; 0 for a code outside 0..9.
    static float combine(int32_t code, const kz::DynamicArray<float>& values);
    static const char* overlayLabel(int32_t code);

    void clear() override;
    void drawEditorOverlay() override;
    void copySettings(DataSource& other) override;
    void save(kz::ByteWriter& out, const ChunkReferences& references) const override;
    int32_t load(kz::ByteReader& in, ChunkReferences& references, int32_t version) override;

    // An object already in the list keeps its place; both propagate when allowed.
    virtual void addOperand(kz::BaseObject* object);
    virtual void removeOperand(kz::BaseObject* object);
    virtual bool hasOperand(kz::BaseObject* object) const { return m_operands.contains(object); }
    virtual const OperandTable& getOperands() const { return m_operands; }

    void setOperator(int32_t code, bool notify);
    int32_t getOperator() const { return m_operator; }

protected:
    float compute() override { return combine(m_operator, m_operandValues); }
    // The operator, then every operand on the caller's path: a loop through an operand meets the
    // path's guard. An operand object without a data source is skipped.
    void pullInputs(EvaluationVisitedSet& visited, int32_t depth) override;

private:
    int32_t m_operator = 0;
    OperandTable m_operands;
    // The values of the evaluation under way.
    kz::DynamicArray<float> m_operandValues;
};

} // namespace TriggerSystem
