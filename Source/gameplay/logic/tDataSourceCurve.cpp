/*
 * Turns the current race tick into a float: the tick becomes a position in the period, the
 * position is folded if the second half runs back, and an easing curve shapes it before the two
 * bounds scale it. The start tick is what elapsed time counts from, and the pause tick stands in
 * for the current one while the curve is disabled. Pausing, resuming and restarting work by moving
 * these two ticks, which are neither saved nor copied with the settings.
 */
#include "Source/gameplay/logic/tDataSourceCurve.h"

#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/logic/tChunkReferences.h"
#include "Source/gameplay/logic/tEasingCurves.h"
#include "Source/gameplay/logic/tEditorSteps.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzMathDefs.h"

#include <cmath>

namespace TriggerSystem {

namespace {

// Record layouts: before 12 the bounds are integers; 17 adds the inversion; from 24 the easing
// codes are today's; 29 adds the reset when disabled; 32 the reset in checkpoint restarts.
constexpr int32_t kCurveFloatBoundsVersion = 12;
constexpr int32_t kCurveInvertVersion = 17;
constexpr int32_t kCurveCodesVersion = 24;
constexpr int32_t kCurveResetWhenDisabledVersion = 29;
constexpr int32_t kCurveCheckpointResetVersion = 32;

int32_t clampCurveType(int32_t type)
{
    return kz::clampScalar(type, 0, kEasingCurveCount - 1);
}

// The minimum is 1 for a duration, because positionAt divides by it, and 0 for a start position.
int32_t clampCurveTicks(int32_t ticks, int32_t minimum)
{
    return kz::clampScalar(ticks, minimum, DataSourceCurve::kMaxTicks);
}

} // namespace

DataSourceCurve::DataSourceCurve(kz::BaseObject* object) : DataSource(DataSourceKindCurve, object, 0.0f)
{
    clear();
}

void DataSourceCurve::clear()
{
    clearBindings();
    m_type = 0;
    m_minimum = 0.0f;
    m_maximum = 100.0f;
    m_startTick = 0;
    m_pauseTick = 0;
    m_duration = 60;
    m_enabled = true;
    m_looping = false;
    m_startPosition = 0;
    m_invertSecondHalf = false;
    m_resetWhenDisabled = false;
    m_resetInCheckpointRestart = true;
}

// A restart can set the track's tick back behind the start of a curve that ran on: the elapsed
// time is then negative. Looping wraps it into [0, 1) like any other time, a single run stays at
// its start.
float DataSourceCurve::positionAt(int32_t tick) const
{
    // The first operand makes the whole sum 64-bit, so int32 terms cannot overflow it. With start
    // position 15, start tick 100 and duration 60, tick 130 gives 45 elapsed and position 0.75.
    const int64_t elapsed = int64_t{m_startPosition} + tick - m_startTick;
    const float p = static_cast<float>(elapsed) / static_cast<float>(m_duration);
    if (!m_looping)
        return kz::clampScalar(p, 0.0f, 1.0f);
    // Since floor rounds towards minus infinity, 2.25 becomes 0.25 and -0.25 becomes 0.75. The
    // check after it keeps 1 itself out of the result.
    const float wrapped = p - std::floor(p);
    return wrapped < 1.0f ? wrapped : 0.0f;
}

float DataSourceCurve::compute()
{
    // While disabled, the position is taken at the pause tick, so passing time no longer moves the
    // value.
    float p = positionAt(m_enabled ? currentTick() : m_pauseTick);
    // The fold takes the position up to 1 at the half and back to 0: 0.25 and 0.75 both become
    // 0.5. A single run therefore ends at position 0.
    if (m_invertSecondHalf)
        p = p < 0.5f ? 2.0f * p : 2.0f - 2.0f * p;
    return m_minimum + (m_maximum - m_minimum) * easeCurve(m_type, p);
}

void DataSourceCurve::pullInputs(EvaluationVisitedSet& visited, int32_t depth)
{
    pullFloat(OBJECT_PROPERTY_ID_DATA_SOURCE_CURVE_MIN, visited, depth, m_minimum, -kValueLimit, kValueLimit);
    pullFloat(OBJECT_PROPERTY_ID_DATA_SOURCE_CURVE_MAX, visited, depth, m_maximum, -kValueLimit, kValueLimit);
    pullInt(OBJECT_PROPERTY_ID_DATA_SOURCE_CURVE_TYPE, visited, depth, m_type, 0, kEasingCurveCount - 1);
    pullInt(OBJECT_PROPERTY_ID_DATA_SOURCE_CURVE_START_POS_TICKS, visited, depth, m_startPosition, 0, kMaxTicks);
    pullInt(OBJECT_PROPERTY_ID_DATA_SOURCE_CURVE_DURATION, visited, depth, m_duration, 1, kMaxTicks);
    // The enabled input goes through setRunning, not straight into the flag, because the ticks
    // have to move with it. It does not notify, as this pull is itself part of an evaluation.
    float running = 0.0f;
    if (pullInput(OBJECT_PROPERTY_ID_DATA_SOURCE_CURVE_ENABLED, visited, depth, running))
        setRunning(running != 0.0f, false);
    pullBool(OBJECT_PROPERTY_ID_DATA_SOURCE_CURVE_RESET_IN_CHECKPOINT_RESTART, visited, depth, m_resetInCheckpointRestart);
    pullBool(OBJECT_PROPERTY_ID_DATA_SOURCE_CURVE_LOOPING, visited, depth, m_looping);
    pullBool(OBJECT_PROPERTY_ID_DATA_SOURCE_CURVE_INVERT_SECOND_HALF, visited, depth, m_invertSecondHalf);
    pullBool(OBJECT_PROPERTY_ID_DATA_SOURCE_CURVE_RESET_WHEN_DISABLED, visited, depth, m_resetWhenDisabled);
}

void DataSourceCurve::setRunning(bool running, bool notify)
{
    const int32_t now = currentTick();
    if (running && !m_enabled) {
        // Moving the start by the length of the pause preserves the elapsed time: started at 100,
        // paused at 160 and resumed at 200, the start becomes 140 and 60 ticks have still elapsed.
        m_startTick += now - m_pauseTick;
        m_enabled = true;
    } else if (!running && m_enabled) {
        m_pauseTick = now;
        m_enabled = false;
        // With start and pause tick equal, the held position is the start position at once, and
        // the shift on resume puts the start at the resume tick.
        if (m_resetWhenDisabled)
            m_startTick = now;
    } else {
        return;
    }
    if (notify && propagationAllowed())
        propagate();
}

void DataSourceCurve::setType(int32_t type, bool notify)
{
    changeSetting(m_type, clampCurveType(type), notify);
}

void DataSourceCurve::setDuration(int32_t ticks, bool notify)
{
    changeSetting(m_duration, clampCurveTicks(ticks, 1), notify);
}

void DataSourceCurve::setStartPosition(int32_t ticks, bool notify)
{
    changeSetting(m_startPosition, clampCurveTicks(ticks, 0), notify);
}

void DataSourceCurve::reset(bool fromCheckpoint)
{
    resetMarks();
    if (fromCheckpoint && !m_resetInCheckpointRestart)
        return;
    // Both ticks move, so a disabled curve also holds its start position and a later resume skips
    // only the time since this restart. The enabled flag stays as it is.
    m_startTick = currentTick();
    m_pauseTick = m_startTick;
    storeValue(evaluateFresh());
    push(nullptr, true);
}

void DataSourceCurve::copySettings(DataSource& other)
{
    // The cast is unchecked: other must be a curve source. This curve keeps its own start and
    // pause ticks.
    const auto& from = static_cast<const DataSourceCurve&>(other);
    m_type = from.m_type;
    m_enabled = from.m_enabled;
    m_minimum = from.m_minimum;
    m_maximum = from.m_maximum;
    m_duration = from.m_duration;
    m_startPosition = from.m_startPosition;
    m_looping = from.m_looping;
    m_invertSecondHalf = from.m_invertSecondHalf;
    m_resetWhenDisabled = from.m_resetWhenDisabled;
    m_resetInCheckpointRestart = from.m_resetInCheckpointRestart;
    propagateWhileEditorPaused();
}

void DataSourceCurve::drawEditorOverlay()
{
    drawBindingLinks();
    addOverlayValue(getObject(), easingOverlayLabel(m_type), getValue());
}

// Before the out-in variants and the bounce, elastic and back families the codes were denser.
int32_t DataSourceCurve::currentTypeOf(int32_t storedType, int32_t version)
{
    // Codes 5 to 22 gain one more for every three: 5 to 7 become 6 to 8, 8 to 10 become 10 to 12,
    // and 22 becomes 28.
    if (version >= kCurveCodesVersion || storedType <= 4 || storedType >= 23)
        return storedType;
    return storedType + (storedType - 2) / 3;
}

void DataSourceCurve::save(kz::ByteWriter& out, const ChunkReferences& references) const
{
    if (!references.isSaved(getObject()))
        return;
    // load reads these fields in the same order, so a new one needs a version check there.
    saveBindings(out, references);
    out.u8(static_cast<uint8_t>(m_type)).boolean(m_enabled);
    out.f32(m_minimum).f32(m_maximum);
    out.i32(m_duration).i32(m_startPosition);
    out.boolean(m_looping).boolean(m_invertSecondHalf).boolean(m_resetWhenDisabled).boolean(m_resetInCheckpointRestart);
}

// Settings an old layout lacks keep their defaults; the bounds and tick counts read are brought
// into their ranges.
int32_t DataSourceCurve::load(kz::ByteReader& in, ChunkReferences& references, int32_t version)
{
    if (loadBindings(in, references) != ChunkReferences::kOk)
        return ChunkReferences::kFormatError;
    // Everything after the bindings is read into locals first, so a record that ends early leaves
    // these settings untouched.
    const int32_t storedType = in.u8();
    const bool enabled = in.boolean();
    float minimum = 0.0f;
    float maximum = 0.0f;
    if (version < kCurveFloatBoundsVersion) {
        minimum = static_cast<float>(in.i32());
        maximum = static_cast<float>(in.i32());
    } else {
        minimum = in.f32();
        maximum = in.f32();
    }
    const int32_t duration = in.i32();
    const int32_t startPosition = in.i32();
    const bool looping = in.boolean();
    // A field the version lacks must not be read at all, or the fields after it would shift.
    const bool invert = version >= kCurveInvertVersion ? in.boolean() : m_invertSecondHalf;
    const bool whenDisabled = version >= kCurveResetWhenDisabledVersion ? in.boolean() : m_resetWhenDisabled;
    const bool inCheckpoint = version >= kCurveCheckpointResetVersion ? in.boolean() : m_resetInCheckpointRestart;
    if (!in.ok())
        return ChunkReferences::kFormatError;
    // A code outside the table is kept: it counts as the linear curve.
    m_type = currentTypeOf(storedType, version);
    m_enabled = enabled;
    m_minimum = clampToValueLimit(minimum);
    m_maximum = clampToValueLimit(maximum);
    m_duration = clampCurveTicks(duration, 1);
    m_startPosition = clampCurveTicks(startPosition, 0);
    m_looping = looping;
    m_invertSecondHalf = invert;
    m_resetWhenDisabled = whenDisabled;
    m_resetInCheckpointRestart = inCheckpoint;
    return ChunkReferences::kOk;
}

} // namespace TriggerSystem
