/*
 * Reduces the values of a list of operand objects to one number, using an operator chosen by its
 * code. An evaluation has two steps: pullInputs refreshes the operator and stores each operand's
 * result in m_operandValues, then compute hands them to combine, which works on plain values
 * alone. So m_operandValues must be filled before compute runs. Adding or removing an operand
 * propagates when allowed, and save and load keep the operands in list order.
 */
#include "Source/gameplay/logic/tDataSourceNOperation.h"

#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/logic/tChunkReferences.h"
#include "Source/gameplay/logic/tEditorSteps.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/track/tTrackObjectWalks.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzMathDefs.h"

namespace TriggerSystem {

namespace {

// The maximum and the minimum only count values inside these bounds.
constexpr float kNaryLowestMaximum = -150000000.0f;
// Both bounds also mark that no value was found: combine answers 0 when its result still stands at
// the bound.
constexpr float kNaryHighestMinimum = 150000000.0f;

// Indexed by the operator code, so the order must match the cases of combine.
const char* const kNaryLabels[DataSourceNOperation::kOperatorCount] = {
    "EP_N_ADD_VIS", "EP_N_MULTIPLY_VIS", "EP_N_EQUALS_OP_VIS", "EP_N_NOT_EQUALS_OP_VIS", "EP_N_MAX_VIS",
    "EP_N_MIN_VIS", "EP_N_MEAN_VIS",     "EP_N_AND_VIS",       "EP_N_OR_VIS",            "EP_N_XOR_VIS",
};

// The first value is read only inside the loop, so an empty list is never indexed and counts as
// equal. A NaN differs even from itself and makes the answer false.
bool naryAllEqual(const kz::DynamicArray<float>& values)
{
    for (const float value : values)
        if (value != values[0])
            return false;
    return true;
}

// The first value alone; otherwise the running result combined with each further value, both
// truncated to integers.
template <typename Bitwise>
float naryBitwise(const kz::DynamicArray<float>& values, Bitwise op)
{
    if (values.isEmpty())
        return 0.0f;
    // A lone value comes back with its fraction: 6.9 stays 6.9. With 6.9 and 3.2 the integers are
    // 6 and 3, so the bitwise and gives 2.
    float result = values[0];
    for (int32_t i = 1; i < values.getCount(); ++i)
        result = static_cast<float>(op(kz::truncateToInt32(values[i]), kz::truncateToInt32(result)));
    return result;
}

} // namespace

DataSourceNOperation::DataSourceNOperation(kz::BaseObject* object) : DataSource(DataSourceKindNOperation, object, 0.0f)
{
    clear();
}

float DataSourceNOperation::combine(int32_t code, const kz::DynamicArray<float>& values)
{
    const int32_t count = values.getCount();
    float sum = 0.0f;
    for (const float value : values)
        sum += value;
    switch (code) {
    case 0:
        return sum;
    case 1: {
        if (count == 0)
            return 0.0f;
        float product = 1.0f;
        for (const float value : values)
            product *= value;
        return product;
    }
    case 2:
        return count < 2 || naryAllEqual(values) ? 1.0f : 0.0f;
    case 3:
        // True when the values are not all the same, rather than all different: 2, 2, 3 gives 1.
        // Fewer than two values give 1 here and in the equality test alike.
        return count < 2 || !naryAllEqual(values) ? 1.0f : 0.0f;
    case 4: {
        float best = kNaryLowestMaximum;
        for (const float value : values)
            if (value > best)
                best = value;
        // A list that is empty or holds nothing above the bound gives 0, not the bound itself; -5
        // and -2 still give -2.
        return best > kNaryLowestMaximum ? best : 0.0f;
    }
    case 5: {
        float best = kNaryHighestMinimum;
        for (const float value : values)
            if (value < best)
                best = value;
        return best < kNaryHighestMinimum ? best : 0.0f;
    }
    case 6:
        return count == 0 ? 0.0f : sum / static_cast<float>(count);
    case 7:
        return naryBitwise(values, [](int32_t x, int32_t r) { return x & r; });
    case 8:
        return naryBitwise(values, [](int32_t x, int32_t r) { return x | r; });
    case 9:
        return naryBitwise(values, [](int32_t x, int32_t r) { return x ^ r; });
    default:
        return 0.0f;
    }
}

const char* DataSourceNOperation::overlayLabel(int32_t code)
{
    return code >= 0 && code < kOperatorCount ? kNaryLabels[code] : kNaryLabels[0];
}

void DataSourceNOperation::clear()
{
    clearBindings();
    m_operator = 0;
    m_operands.clear();
    m_operandValues.clear();
}

void DataSourceNOperation::pullInputs(EvaluationVisitedSet& visited, int32_t depth)
{
    pullInt(OBJECT_PROPERTY_ID_NOPERATION_TYPE, visited, depth, m_operator, 0, kOperatorCount - 1);
    const TriggerSystemManager* manager = TriggerSystemManager::current();
    // Results are gathered locally and reach m_operandValues only after the last operand has been
    // evaluated. An operand without a node leaves no entry, so it does not count in the mean
    // either.
    kz::DynamicArray<float> values;
    for (kz::BaseObject* operand : m_operands) {
        DataSource* node = manager != nullptr ? manager->findDataSource(operand) : nullptr;
        if (node != nullptr)
            values.pushBack(node->evaluate(visited, depth + 1));
    }
    m_operandValues = values;
}

void DataSourceNOperation::addOperand(kz::BaseObject* object)
{
    if (object == nullptr)
        return;
    m_operands.insert(object, object);
    if (propagationAllowed())
        propagate();
}

void DataSourceNOperation::removeOperand(kz::BaseObject* object)
{
    if (!m_operands.erase(object))
        return;
    if (propagationAllowed())
        propagate();
}

void DataSourceNOperation::setOperator(int32_t code, bool notify)
{
    changeSetting(m_operator, kz::clampScalar(code, 0, kOperatorCount - 1), notify);
}

void DataSourceNOperation::copySettings(DataSource& other)
{
    const auto& from = static_cast<const DataSourceNOperation&>(other);
    // Taken first, because addOperand may propagate and then needs the new operator in place.
    m_operator = from.m_operator;
    for (kz::BaseObject* operand : from.m_operands)
        addOperand(operand);
    propagateWhileEditorPaused();
}

void DataSourceNOperation::drawEditorOverlay()
{
    drawBindingLinks();
    const int32_t now = currentTick();
    const int32_t pulseTick = getPulseTick();
    // The difference is taken in 64 bits so that it cannot overflow. A line is green at rest and
    // nears white as c approaches 1.
    const bool pulsing = pulseTick != kNeverPulsed && static_cast<int64_t>(now) - pulseTick >= 0;
    const float c = pulsing ? pulse(pulseTick, now, 0.5f) : 0.0f;
    const kz::Vector3<float> own = getObjectWorldPosition(getObject(), false);
    for (kz::BaseObject* operand : m_operands)
        addBindingLine(getObjectWorldPosition(operand, false), own, kz::Color(c, 1.0f, c, 1.0f));
    addOverlayValue(getObject(), overlayLabel(m_operator), getValue());
}

void DataSourceNOperation::save(kz::ByteWriter& out, const ChunkReferences& references) const
{
    if (!references.isSaved(getObject()))
        return;
    saveBindings(out, references);
    out.u8(static_cast<uint8_t>(m_operator));
    // The count stands before the references, so a first pass finds it; the second applies the
    // same filter and stops at that number. Load reads exactly this many references.
    uint16_t count = 0;
    for (kz::BaseObject* operand : m_operands)
        if (references.canWriteReference(operand) && count < UINT16_MAX)
            ++count;
    out.u16(count);
    uint16_t written = 0;
    for (kz::BaseObject* operand : m_operands) {
        if (written == count || !references.canWriteReference(operand))
            continue;
        ++written;
        references.writeReference(out, operand);
    }
}

// A reference to no object, or to one the track does not hold, adds nothing.
int32_t DataSourceNOperation::load(kz::ByteReader& in, ChunkReferences& references, int32_t version)
{
    (void)version;
    if (loadBindings(in, references) != ChunkReferences::kOk)
        return ChunkReferences::kFormatError;
    const int32_t code = in.u8();
    const uint16_t count = in.u16();
    if (!in.ok())
        return ChunkReferences::kFormatError;
    // A code outside the table is kept: it computes 0.
    m_operator = code;
    for (uint32_t i = 0; i < count && in.ok(); ++i) {
        kz::BaseObject* operand = references.readReference(in);
        // The reader is checked again after the reference, so one cut short by the end of the data
        // is not added.
        if (in.ok())
            addOperand(operand);
    }
    return in.ok() ? ChunkReferences::kOk : ChunkReferences::kFormatError;
}

} // namespace TriggerSystem
