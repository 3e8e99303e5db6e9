/*
 * Applies one of eighteen operators to two float operands. apply depends on nothing but its
 * arguments, and cases such as division by zero give 0 instead of an infinity or NaN. The setter,
 * the pulled inputs and load all hold the operands to the same value limit. Load also accepts
 * older record layouts, chosen by the chunk version, while save writes the newest one.
 */
#include "Source/gameplay/logic/tDataSourceOperation.h"

#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/logic/tChunkReferences.h"
#include "Source/gameplay/logic/tEditorSteps.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzMathDefs.h"

#include <cmath>

namespace TriggerSystem {

namespace {

constexpr float kOperationDegrees = 57.2957763671875f;
// Record layouts: 9 adds the binding list, 10 stores the operands as integers, 12 as floats.
constexpr int32_t kOperationBindingsVersion = 9;
constexpr int32_t kOperationIntegerVersion = 10;
constexpr int32_t kOperationFloatVersion = 12;

const char* const kOperationLabels[DataSourceOperation::kOperatorCount] = {
    "EP_ADD_VIS",           "EP_SUBSTRACT_VIS",  "EP_MULTIPLY_VIS",         "EP_DIVIDE_VIS",
    "EP_MAX_VIS",           "EP_MIN_VIS",        "EP_MODULO_VIS",           "EP_POW_VIS",
    "EP_EQUALS_OP_VIS",     "EP_NOT_EQUALS_OP_VIS", "EP_GREATER_OP_VIS",    "EP_LESS_OP_VIS",
    "EP_GREATER_EQ_OP_VIS", "EP_LESS_EQ_OP_VIS", "EP_AND_VIS",              "EP_OR_VIS",
    "EP_XOR_VIS",           "EP_ATAN2_VIS",
};

float operationTruth(bool value)
{
    return value ? 1.0f : 0.0f;
}

int32_t operationInteger(float value)
{
    return kz::truncateToInt32(value);
}

// A negative base takes an integer exponent, so that no root of it is asked for.
float operationPower(float a, float b)
{
    // Covers exponents of 0 and below too, where pow would give 1 or infinity.
    if (a == 0.0f)
        return 0.0f;
    // -2 with exponent 3.9 is computed with exponent 3 and gives -8; pow would answer NaN for the
    // fractional one.
    if (a < 0.0f)
        return std::pow(a, static_cast<float>(operationInteger(b)));
    return std::pow(a, b);
}

float operationRemainder(float a, float b)
{
    if (b == 0.0f)
        return 0.0f;
    // The result takes the sign of a: for -7 and 3 the quotient truncates to -2, which leaves -7 +
    // 6 = -1.
    return a - b * std::trunc(a / b);
}

} // namespace

// An old operand is a flag byte followed by two bytes if it is set and four if not. The value is
// dropped, but its exact size must be read so that the reader stands at whatever comes next.
void skipOldOperand(kz::ByteReader& in)
{
    if (in.u8() != 0)
        in.u16();
    else
        in.i32();
}

DataSourceOperation::DataSourceOperation(kz::BaseObject* object) : DataSource(DataSourceKindOperation, object, 0.0f)
{
    clear();
}

// The codes are stored in saved records and index the label table, so a case must keep its number.
// The order of a and b matters for subtraction, division, remainder, power, the greater and less
// tests and atan2.
float DataSourceOperation::apply(int32_t code, float a, float b)
{
    switch (code) {
    case 0:
        return b + a;
    case 1:
        return a - b;
    case 2:
        return b * a;
    case 3:
        return b == 0.0f ? 0.0f : a / b;
    case 4:
        return a > b ? a : b;
    case 5:
        return a < b ? a : b;
    case 6:
        return operationRemainder(a, b);
    case 7:
        return operationPower(a, b);
    case 8:
        return operationTruth(a == b);
    case 9:
        return operationTruth(a != b);
    case 10:
        return operationTruth(a > b);
    case 11:
        return operationTruth(a < b);
    case 12:
        return operationTruth(a >= b);
    case 13:
        return operationTruth(a <= b);
    case 14:
        // Both sides lose their fraction first: 6.9 and 3.2 become 6 and 3, giving 2.
        return static_cast<float>(operationInteger(b) & operationInteger(a));
    case 15:
        return static_cast<float>(operationInteger(b) | operationInteger(a));
    case 16:
        return static_cast<float>(operationInteger(b) ^ operationInteger(a));
    case 17:
        // a is the y part and b the x part, in degrees: 1 and 0 give 90.
        return a == 0.0f && b == 0.0f ? 0.0f : std::atan2(a, b) * kOperationDegrees;
    default:
        return 0.0f;
    }
}

const char* DataSourceOperation::overlayLabel(int32_t code)
{
    return code >= 0 && code < kOperatorCount ? kOperationLabels[code] : kOperationLabels[0];
}

void DataSourceOperation::clear()
{
    clearBindings();
    m_value1 = 0.0f;
    m_value2 = 0.0f;
    m_operator = 0;
}

void DataSourceOperation::pullInputs(EvaluationVisitedSet& visited, int32_t depth)
{
    pullFloat(OBJECT_PROPERTY_ID_OPERATION_VALUE1, visited, depth, m_value1, -kValueLimit, kValueLimit);
    pullFloat(OBJECT_PROPERTY_ID_OPERATION_VALUE2, visited, depth, m_value2, -kValueLimit, kValueLimit);
    pullInt(OBJECT_PROPERTY_ID_OPERATION_TYPE, visited, depth, m_operator, 0, kOperatorCount - 1);
}

void DataSourceOperation::setOperand(int32_t index, float value, bool notify)
{
    // Any index other than 0 sets the second operand.
    changeSetting(index == 0 ? m_value1 : m_value2, clampToValueLimit(value), notify);
}

void DataSourceOperation::setOperator(int32_t code, bool notify)
{
    changeSetting(m_operator, kz::clampScalar(code, 0, kOperatorCount - 1), notify);
}

void DataSourceOperation::copySettings(DataSource& other)
{
    const auto& from = static_cast<const DataSourceOperation&>(other);
    // Assigned before the operands, whose setters are told to notify, so that a recomputation they
    // start already uses the new operator.
    m_operator = from.m_operator;
    setOperand(0, from.m_value1, true);
    setOperand(1, from.m_value2, true);
    propagateWhileEditorPaused();
}

void DataSourceOperation::drawEditorOverlay()
{
    drawBindingLinks();
    addOverlayValues(getObject(), overlayLabel(m_operator), m_value1, m_value2, getValue());
}

void DataSourceOperation::save(kz::ByteWriter& out, const ChunkReferences& references) const
{
    if (!references.isSaved(getObject()))
        return;
    saveBindings(out, references);
    out.u8(static_cast<uint8_t>(m_operator)).f32(m_value1).f32(m_value2);
}

// Up to version 9 the operands were stored in a form that is read and dropped: they keep their
// values.
int32_t DataSourceOperation::load(kz::ByteReader& in, ChunkReferences& references, int32_t version)
{
    // Older records begin straight at the operator byte, so reading bindings from them would
    // misplace the reads that follow.
    if (version >= kOperationBindingsVersion && loadBindings(in, references) != ChunkReferences::kOk)
        return ChunkReferences::kFormatError;
    const int32_t code = in.u8();
    // Starting from the present operands lets the layouts that only skip bytes leave them
    // unchanged.
    float a = m_value1;
    float b = m_value2;
    if (version < kOperationIntegerVersion) {
        skipOldOperand(in);
        skipOldOperand(in);
    } else if (version < kOperationFloatVersion) {
        a = static_cast<float>(in.i32());
        b = static_cast<float>(in.i32());
    } else {
        a = in.f32();
        b = in.f32();
    }
    // One check covers the reads above, and the fields are set only after it, so a record cut
    // short changes neither the operator nor the operands.
    if (!in.ok())
        return ChunkReferences::kFormatError;
    // A code outside the table is kept: it computes 0.
    m_operator = code;
    m_value1 = clampToValueLimit(a);
    m_value2 = clampToValueLimit(b);
    return ChunkReferences::kOk;
}

} // namespace TriggerSystem
