#pragma once

#include "Source/gameplay/logic/tDataSource.h"

namespace TriggerSystem {

// A number the track's logic holds and changes (set-value events, the editor, a bound data
// source). Its output follows the held number at once or step by step, smoothly or linearly;
// a restart returns it to the number captured at the start.
class DataSourceVariable : public DataSource {
public:
    enum Interpolation : int32_t { InterpolationSmooth = 0, InterpolationLinear = 1 };

    explicit DataSourceVariable(kz::BaseObject* object);

    void clear() override;
    void captureStartValue() override { m_startValue = m_target; }
    void reset(bool fromCheckpoint) override;
    // Stored unclamped, then propagated.
    void setValue(float value) override;
    void drawEditorOverlay() override;
    void copySettings(DataSource& other) override;
    void save(kz::ByteWriter& out, const ChunkReferences& references) const override;
    int32_t load(kz::ByteReader& in, ChunkReferences& references, int32_t version) override;

    // The editor's value: while the editor is paused the output jumps to it.
    void setTargetValue(float value, bool notify);
    void setResetInCheckpointRestart(bool reset, bool notify) { changeSetting(m_resetInCheckpointRestart, reset, notify); }
    void setInterpolate(bool interpolate, bool notify) { changeSetting(m_interpolate, interpolate, notify); }
    // Any number of at least 1 is linear.
    void setInterpolationType(int32_t type, bool notify);
    void setInterpolationSpeed(float speed, bool notify);
    void setInterpolationStep(float step, bool notify);
    void setInterpolationMaxStep(float step, bool notify);

    float getTargetValue() const { return m_target; }
    float getStartValue() const { return m_startValue; }
    bool getResetInCheckpointRestart() const { return m_resetInCheckpointRestart; }
    bool getInterpolate() const { return m_interpolate; }
    int32_t getInterpolationType() const { return m_interpolationType; }
    float getInterpolationSpeed() const { return m_interpolationSpeed; }
    float getInterpolationStep() const { return m_interpolationStep; }
    float getInterpolationMaxStep() const { return m_interpolationMaxStep; }

protected:
    float compute() override;
    void pullInputs(EvaluationVisitedSet& visited, int32_t depth) override;

private:
    // The output set to the held number at once.
    void jumpToTarget();

    float m_target = 0.0f;
    float m_startValue = 0.0f;
    bool m_resetInCheckpointRestart = true;
    bool m_interpolate = false;
    int32_t m_interpolationType = InterpolationSmooth;
    float m_interpolationSpeed = 0.1f;
    float m_interpolationStep = 1.0f;
    float m_interpolationMaxStep = 100.0f;
    // The evaluation under way ignores interpolation.
    bool m_jump = false;
};

} // namespace TriggerSystem
