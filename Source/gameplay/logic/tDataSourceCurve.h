#pragma once

#include "Source/gameplay/logic/tDataSource.h"

namespace TriggerSystem {

// A value that runs from a minimum to a maximum over a duration in race ticks, shaped by one of
// 42 easing curves, once or looping, optionally back down in the second half of the period. It
// pauses and resumes through its enabled setting (the state event switches it).
class DataSourceCurve : public DataSource {
public:
    // One hour of race ticks.
    static constexpr int32_t kMaxTicks = 216000;

    explicit DataSourceCurve(kz::BaseObject* object);

    void clear() override;
    // After the base step: a full restart, or a checkpoint one with resetInCheckpointRestart,
    // starts the period again at the current tick; otherwise the curve runs on.
    void reset(bool fromCheckpoint) override;
    void drawEditorOverlay() override;
    void copySettings(DataSource& other) override;
    void save(kz::ByteWriter& out, const ChunkReferences& references) const override;
    int32_t load(kz::ByteReader& in, ChunkReferences& references, int32_t version) override;

    // Pauses (remembering the tick) or resumes (skipping the paused time); with resetWhenDisabled
    // a resume starts the period again.
    void setRunning(bool running, bool notify);
    bool isRunning() const { return m_enabled; }

    void setType(int32_t type, bool notify);
    void setMinimum(float minimum, bool notify) { changeSetting(m_minimum, clampToValueLimit(minimum), notify); }
    void setMaximum(float maximum, bool notify) { changeSetting(m_maximum, clampToValueLimit(maximum), notify); }
    void setDuration(int32_t ticks, bool notify);
    void setStartPosition(int32_t ticks, bool notify);
    void setLooping(bool looping, bool notify) { changeSetting(m_looping, looping, notify); }
    void setInvertSecondHalf(bool invert, bool notify) { changeSetting(m_invertSecondHalf, invert, notify); }
    void setResetWhenDisabled(bool reset, bool notify) { changeSetting(m_resetWhenDisabled, reset, notify); }
    void setResetInCheckpointRestart(bool reset, bool notify) { changeSetting(m_resetInCheckpointRestart, reset, notify); }

    int32_t getType() const { return m_type; }
    float getMinimum() const { return m_minimum; }
    float getMaximum() const { return m_maximum; }
    int32_t getDuration() const { return m_duration; }
    int32_t getStartPosition() const { return m_startPosition; }
    int32_t getStartTick() const { return m_startTick; }
    int32_t getPauseTick() const { return m_pauseTick; }
    bool getLooping() const { return m_looping; }
    bool getInvertSecondHalf() const { return m_invertSecondHalf; }
    bool getResetWhenDisabled() const { return m_resetWhenDisabled; }
    bool getResetInCheckpointRestart() const { return m_resetInCheckpointRestart; }

    // The position in the period at a tick: in [0, 1), or [0, 1] when not looping.
    float positionAt(int32_t tick) const;
    // The easing code a record of the chunk version stores as the code of today.
    static int32_t currentTypeOf(int32_t storedType, int32_t version);

protected:
    float compute() override;
    void pullInputs(EvaluationVisitedSet& visited, int32_t depth) override;

private:
    int32_t m_type = 0;
    float m_minimum = 0.0f;
    float m_maximum = 100.0f;
    int32_t m_startTick = 0;
    int32_t m_pauseTick = 0;
    int32_t m_duration = 60;
    bool m_enabled = true;
    bool m_looping = false;
    int32_t m_startPosition = 0;
    bool m_invertSecondHalf = false;
    bool m_resetWhenDisabled = false;
    bool m_resetInCheckpointRestart = true;
};

} // namespace TriggerSystem
