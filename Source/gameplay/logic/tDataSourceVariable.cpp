/*
 * Keeps a target number and moves the output towards it, one step per evaluation. compute()
 * derives the next output from the current one, so the output itself is the state of the
 * interpolation. Events, bindings and setters change the target; jumpToTarget() is the way past
 * interpolation, used by reset() and by edits while the editor is paused. captureStartValue() has
 * to run before reset() for a restart to return to the track's own number, since neither load()
 * nor copySettings() sets the start value.
 */
#include "Source/gameplay/logic/tDataSourceVariable.h"

#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/logic/tChunkReferences.h"
#include "Source/gameplay/logic/tEditorSteps.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzMathDefs.h"

namespace TriggerSystem {

namespace {

// The speed is the share of the remaining distance covered per evaluation; above 1 the smooth mode
// would overshoot the target.
constexpr float kMaxInterpolationSpeed = 1.0f;

float clampInterpolationStep(float value)
{
    // A negative step would carry the output away from the target, so 0, which freezes it, is the
    // lowest.
    return kz::clampScalar(value, 0.0f, DataSource::kValueLimit);
}

int32_t interpolationTypeOf(int32_t type)
{
    return type >= DataSourceVariable::InterpolationLinear ? DataSourceVariable::InterpolationLinear
                                                           : DataSourceVariable::InterpolationSmooth;
}

// The old records' number: a flag byte, then a u16 when it is set, else an i32.
void skipOldVariableNumber(kz::ByteReader& in)
{
    // Both forms must be consumed at their exact size, or the fields after the number would be
    // read from the wrong place.
    if (in.u8() != 0)
        in.u16();
    else
        in.i32();
}

} // namespace

DataSourceVariable::DataSourceVariable(kz::BaseObject* object) : DataSource(DataSourceKindVariable, object, 0.0f)
{
    clear();
}

void DataSourceVariable::clear()
{
    clearBindings();
    m_target = 0.0f;
    m_startValue = 0.0f;
    m_resetInCheckpointRestart = true;
    m_interpolate = false;
    m_interpolationType = InterpolationSmooth;
    m_interpolationSpeed = 0.1f;
    m_interpolationStep = 1.0f;
    m_interpolationMaxStep = 100.0f;
}

float DataSourceVariable::compute()
{
    const float current = getValue();
    if (!m_interpolate || m_jump)
        return m_target;
    if (m_interpolationType == InterpolationSmooth) {
        // d is the move for this evaluation. From 0 towards 100 at speed 0.1 it is 10, then 9 from
        // 10, so the steps shrink as the target nears.
        const float d = (1.0f - m_interpolationSpeed) * current + m_interpolationSpeed * m_target - current;
        const float step = d < 0.0f ? -d : d;
        // The cap limits the size of the move and the sign is put back afterwards: from 0 towards
        // 10000 at speed 0.1 the move of 1000 becomes 100 with the default maximum.
        const float capped = step < m_interpolationMaxStep ? step : m_interpolationMaxStep;
        return current + (d >= 0.0f ? capped : -capped);
    }
    if (m_interpolationType == InterpolationLinear) {
        // The last step is cut short so the output lands on the target: from 0 to 2.5 with step 1
        // it goes 1, 2, 2.5.
        if (m_target > current)
            return m_target < current + m_interpolationStep ? m_target : current + m_interpolationStep;
        // The same going down; this also covers an output already at its target, which stays
        // there.
        return m_target > current - m_interpolationStep ? m_target : current - m_interpolationStep;
    }
    // Reached when the type is neither 0 nor 1, which load() can leave because it stores the byte
    // as read; the output then follows at once.
    return m_target;
}

void DataSourceVariable::pullInputs(EvaluationVisitedSet& visited, int32_t depth)
{
    pullFloat(OBJECT_PROPERTY_ID_VARIABLE_VALUE, visited, depth, m_target, -kValueLimit, kValueLimit);
    pullBool(OBJECT_PROPERTY_ID_VARIABLE_RESET_IN_CHECKPOINT_RESTART, visited, depth, m_resetInCheckpointRestart);
    pullBool(OBJECT_PROPERTY_ID_VARIABLE_INTERPOLATE, visited, depth, m_interpolate);
    pullFloat(OBJECT_PROPERTY_ID_VARIABLE_INTERPOLATION_SPEED, visited, depth, m_interpolationSpeed, 0.0f, kMaxInterpolationSpeed);
    pullInt(OBJECT_PROPERTY_ID_VARIABLE_INTERPOLATION_TYPE, visited, depth, m_interpolationType, InterpolationSmooth,
            InterpolationLinear);
    pullFloat(OBJECT_PROPERTY_ID_VARIABLE_INTERPOLATION_STEP, visited, depth, m_interpolationStep, 0.0f, kValueLimit);
    pullFloat(OBJECT_PROPERTY_ID_VARIABLE_INTERPOLATION_MAX_STEP, visited, depth, m_interpolationMaxStep, 0.0f,
              kValueLimit);
}

void DataSourceVariable::jumpToTarget()
{
    // The flag covers exactly one evaluation. Left raised, it would switch interpolation off for
    // later ones. Storing the result makes it the point from which the next step starts.
    m_jump = true;
    storeValue(evaluateFresh());
    m_jump = false;
}

void DataSourceVariable::reset(bool fromCheckpoint)
{
    // The marks are cleared even when the number itself survives the restart.
    resetMarks();
    // Only a checkpoint restart can keep the number; any other restart returns it to the start
    // value.
    if (!m_resetInCheckpointRestart && fromCheckpoint)
        return;
    // The target must be set before the jump, and the output stored before the push.
    m_target = m_startValue;
    jumpToTarget();
    push(nullptr, true);
}

void DataSourceVariable::setValue(float value)
{
    // There is no jump here, so with interpolation on the output approaches the new target
    // gradually.
    m_target = value;
    propagate();
}

void DataSourceVariable::setTargetValue(float value, bool notify)
{
    const float clamped = clampToValueLimit(value);
    // The comparison uses the clamped number, so repeating a value beyond the limit counts as no
    // change.
    if (clamped == m_target)
        return;
    // The target is stored even when the caller asks for no notification.
    m_target = clamped;
    if (!notify || !propagationAllowed())
        return;
    // Jumping first means the evaluation that follows starts at the target and has no distance
    // left to interpolate.
    if (isEditorPaused())
        jumpToTarget();
    propagate();
}

void DataSourceVariable::setInterpolationType(int32_t type, bool notify)
{
    // Type 7 is stored as 1 and -3 as 0.
    changeSetting(m_interpolationType, interpolationTypeOf(type), notify);
}

void DataSourceVariable::setInterpolationSpeed(float speed, bool notify)
{
    changeSetting(m_interpolationSpeed, kz::clampScalar(speed, 0.0f, kMaxInterpolationSpeed), notify);
}

void DataSourceVariable::setInterpolationStep(float step, bool notify)
{
    changeSetting(m_interpolationStep, clampInterpolationStep(step), notify);
}

void DataSourceVariable::setInterpolationMaxStep(float step, bool notify)
{
    changeSetting(m_interpolationMaxStep, clampInterpolationStep(step), notify);
}

void DataSourceVariable::copySettings(DataSource& other)
{
    // The cast needs a source of this same kind. Going through the setters with notify on applies
    // their limits and lets each change propagate.
    const auto& from = static_cast<const DataSourceVariable&>(other);
    setTargetValue(from.m_target, true);
    setResetInCheckpointRestart(from.m_resetInCheckpointRestart, true);
    setInterpolate(from.m_interpolate, true);
    setInterpolationSpeed(from.m_interpolationSpeed, true);
    setInterpolationType(from.m_interpolationType, true);
    setInterpolationStep(from.m_interpolationStep, true);
    setInterpolationMaxStep(from.m_interpolationMaxStep, true);
    propagateWhileEditorPaused();
}

void DataSourceVariable::drawEditorOverlay()
{
    drawBindingLinks();
    addOverlayValue(getObject(), "FLOAT_VALUE_VIS", getValue());
}

void DataSourceVariable::save(kz::ByteWriter& out, const ChunkReferences& references) const
{
    if (!references.isSaved(getObject()))
        return;
    saveBindings(out, references);
    out.boolean(m_resetInCheckpointRestart);
    // The target is written, not the output, so a position halfway through an interpolation is not
    // kept.
    out.f32(m_target);
    out.boolean(m_interpolate);
    out.f32(m_interpolationSpeed);
    out.u8(static_cast<uint8_t>(m_interpolationType));
    out.f32(m_interpolationStep);
    out.f32(m_interpolationMaxStep);
}

// Settings an old layout lacks keep their values.
int32_t DataSourceVariable::load(kz::ByteReader& in, ChunkReferences& references, int32_t version)
{
    // The layout grew by version: 8 added the restart flag, 9 the binding list, 10 an integer
    // target, 12 a float one and 29 the interpolation settings. The reads must stay in the order
    // of save().
    if (version >= 9 && loadBindings(in, references) != ChunkReferences::kOk)
        return ChunkReferences::kFormatError;
    if (version >= 8)
        m_resetInCheckpointRestart = in.boolean();
    if (version <= 9) {
        skipOldVariableNumber(in);
    } else if (version <= 11) {
        m_target = clampToValueLimit(static_cast<float>(in.i32()));
    } else {
        m_target = clampToValueLimit(in.f32());
    }
    if (version >= 29) {
        m_interpolate = in.boolean();
        m_interpolationSpeed = kz::clampScalar(in.f32(), 0.0f, kMaxInterpolationSpeed);
        m_interpolationType = in.u8();
        m_interpolationStep = clampInterpolationStep(in.f32());
        m_interpolationMaxStep = clampInterpolationStep(in.f32());
    }
    // A short record is reported only after the fields were assigned, so a failed load may have
    // changed some of them.
    return in.ok() ? ChunkReferences::kOk : ChunkReferences::kFormatError;
}

} // namespace TriggerSystem
