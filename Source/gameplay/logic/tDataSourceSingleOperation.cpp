/*
 * Turns one operand into an output through the switch in apply(), which compute() runs on the held
 * code and operand. The code numbers tie three places together: that switch, the label table and
 * the saved records, so inserting an operator in the middle means renumbering old records, as
 * currentCodeOf() does. Setters and bindings hold the code within 0..14, but load() can bring in
 * another one, which both apply() and overlayLabel() accept.
 */
#include "Source/gameplay/logic/tDataSourceSingleOperation.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/logic/tChunkReferences.h"
#include "Source/gameplay/logic/tDataSourceOperation.h"
#include "Source/gameplay/logic/tEditorSteps.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzMathDefs.h"

#include <cmath>

namespace TriggerSystem {

namespace {

// Pi / 180 and its inverse, for operands and results in degrees.
constexpr float kSingleRadians = 0.017453292f;
constexpr float kSingleDegrees = 57.295776f;
// Sine, cosine and tangent are multiplied by 1000 and the inverse functions undo it: the sine of
// 30 gives about 500, and the arcsine of 500 gives about 30.
constexpr float kSingleTrigScale = 1000.0f;
constexpr float kSingleInverseTrigScale = 0.001f;
// Record layouts: 9 adds the binding list, 10 stores the operand as an integer, 12 as a float,
// 34 brings today's codes.
constexpr int32_t kSingleBindingsVersion = 9;
constexpr int32_t kSingleIntegerVersion = 10;
constexpr int32_t kSingleFloatVersion = 12;
constexpr int32_t kSingleCodesVersion = 34;
// The codes of the inverse functions, which older records skip.
constexpr int32_t kSingleFirstInverseCode = 6;
constexpr int32_t kSingleInverseCodes = 3;

// Indexed by operator code, so the order must match the cases of apply().
const char* const kSingleLabels[DataSourceSingleOperation::kOperatorCount] = {
    "EP_NEG_VIS",  "EP_ABS_VIS",  "EP_SIGN_VIS", "EP_SIN_VIS",   "EP_COS_VIS",
    "EP_TAN_VIS",  "EP_ASIN_VIS", "EP_ACOS_VIS", "EP_ATAN_VIS",  "EP_LOG_VIS",
    "EP_SQRT_VIS", "EP_NOT_VIS",  "EP_ROUND_VIS", "EP_FLOOR_VIS", "EP_CEIL_VIS",
};

float singleInverseArgument(float x)
{
    // The clamp keeps asin and acos inside their domain: 1500 becomes 1.5, then 1, and the arcsine
    // gives 90 degrees instead of NaN.
    return kz::clampScalar(x * kSingleInverseTrigScale, -1.0f, 1.0f);
}

} // namespace

DataSourceSingleOperation::DataSourceSingleOperation(kz::BaseObject* object)
    : DataSource(DataSourceKindSingleOperation, object, 0.0f)
{
    clear();
}

float DataSourceSingleOperation::apply(int32_t code, float x)
{
    switch (code) {
    case 0:
        return -x;
    case 1:
        return std::fabs(x);
    case 2:
        return x > 0.0f ? 1.0f : (x < 0.0f ? -1.0f : 0.0f);
    case 3:
        return std::sin(x * kSingleRadians) * kSingleTrigScale;
    case 4:
        return std::cos(x * kSingleRadians) * kSingleTrigScale;
    case 5:
        return std::tan(x * kSingleRadians) * kSingleTrigScale;
    case 6:
        return std::asin(singleInverseArgument(x)) * kSingleDegrees;
    case 7:
        return std::acos(singleInverseArgument(x)) * kSingleDegrees;
    case 8:
        // The arctangent takes any number, so it needs no clamp: 1000 gives 45 degrees.
        return std::atan(x * kSingleInverseTrigScale) * kSingleDegrees;
    case 9:
        // Natural logarithm; 0 and negative operands would give minus infinity or NaN and yield 0
        // instead.
        return x > 0.0f ? std::log(x) : 0.0f;
    case 10:
        return x >= 0.0f ? std::sqrt(x) : 0.0f;
    case 11:
        // This flips bits and is not a logical not: 5.9 truncates to 5 and gives -6, 0 gives -1
        // and 1 gives -2.
        return static_cast<float>(~kz::truncateToInt32(x));
    case 12:
        return static_cast<float>(GameUtils::roundToInt(x));
    case 13:
        return std::floor(x);
    case 14:
        return std::ceil(x);
    default:
        return 0.0f;
    }
}

const char* DataSourceSingleOperation::overlayLabel(int32_t code)
{
    // A code outside the table borrows the first label, which keeps the index in range.
    return code >= 0 && code < kOperatorCount ? kSingleLabels[code] : kSingleLabels[0];
}

int32_t DataSourceSingleOperation::currentCodeOf(int32_t storedCode, int32_t version)
{
    // Codes 0 to 5 never moved. In a version 33 record 6 meant the logarithm, now 9, and 11 meant
    // rounding up, now 14.
    if (version >= kSingleCodesVersion || storedCode < kSingleFirstInverseCode)
        return storedCode;
    return storedCode + kSingleInverseCodes;
}

void DataSourceSingleOperation::clear()
{
    clearBindings();
    m_operand = 0.0f;
    m_operator = 0;
}

void DataSourceSingleOperation::pullInputs(EvaluationVisitedSet& visited, int32_t depth)
{
    pullFloat(OBJECT_PROPERTY_ID_SINGLE_OPERATION_SOURCE, visited, depth, m_operand, -kValueLimit, kValueLimit);
    pullInt(OBJECT_PROPERTY_ID_SINGLE_OPERATION_TYPE, visited, depth, m_operator, 0, kOperatorCount - 1);
}

void DataSourceSingleOperation::setOperator(int32_t code, bool notify)
{
    // Codes out of range go to the nearest end: -1 becomes 0 and 20 becomes 14.
    changeSetting(m_operator, kz::clampScalar(code, 0, kOperatorCount - 1), notify);
}

void DataSourceSingleOperation::copySettings(DataSource& other)
{
    // The caller must pass a source of this same kind, as the cast does not check it.
    const auto& from = static_cast<const DataSourceSingleOperation&>(other);
    m_operator = from.m_operator;
    m_operand = from.m_operand;
    propagateWhileEditorPaused();
}

void DataSourceSingleOperation::drawEditorOverlay()
{
    drawBindingLinks();
    addOverlayValues(getObject(), overlayLabel(m_operator), m_operand, getValue());
}

void DataSourceSingleOperation::save(kz::ByteWriter& out, const ChunkReferences& references) const
{
    if (!references.isSaved(getObject()))
        return;
    saveBindings(out, references);
    out.u8(static_cast<uint8_t>(m_operator)).f32(m_operand);
}

// Up to version 9 the operand was stored in a form that is read and dropped: it keeps its value.
int32_t DataSourceSingleOperation::load(kz::ByteReader& in, ChunkReferences& references, int32_t version)
{
    // The version test comes first because loadBindings() would otherwise consume the bytes of the
    // code and operand in a record that has no list.
    if (version >= kSingleBindingsVersion && loadBindings(in, references) != ChunkReferences::kOk)
        return ChunkReferences::kFormatError;
    // Code and operand stay in locals until the reader is known to be good, so a short record
    // leaves both settings as they were.
    const int32_t code = in.u8();
    float operand = m_operand;
    if (version < kSingleIntegerVersion)
        skipOldOperand(in);
    else if (version < kSingleFloatVersion)
        operand = static_cast<float>(in.i32());
    else
        operand = in.f32();
    if (!in.ok())
        return ChunkReferences::kFormatError;
    // A code outside the table is kept: it computes 0.
    m_operator = currentCodeOf(code, version);
    m_operand = clampToValueLimit(operand);
    return ChunkReferences::kOk;
}

} // namespace TriggerSystem
