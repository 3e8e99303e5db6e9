#pragma once

#include "Source/gameplay/logic/tEvent.h"

#include <cstdint>

class Bike;

namespace TriggerSystem {

// Knocks the player's rider out, detaches him, or resets the player's bike to a checkpoint or to
// a point of the driving line between the first and the last checkpoint.
class EventPlayerState : public Event {
public:
    static constexpr int32_t kTypeUnconscious = 0;
    static constexpr int32_t kTypeDetach = 1;
    static constexpr int32_t kTypeResetToCheckpoint = 2;
    static constexpr int32_t kTypeResetToDrivingLine = 3;
    // The reset flags of the two resets, and the row and delay of the later placement.
    static constexpr uint32_t kCheckpointResetFlags = 0x1001;
    static constexpr uint32_t kDrivingLineResetFlags = 0x1401;
    static constexpr int32_t kPlacementRow = 3;
    static constexpr int32_t kPlacementFrames = 1;

    explicit EventPlayerState(kz::BaseObject* object);

    uint8_t onImpulse() override;
    void reset() override;
    void captureInitialState() override {}
    void restart(bool fromCheckpoint) override;
    void drawEditorLinks() override;
    void copyFrom(Event& source) override;
    void save(kz::ByteWriter& out, const ChunkReferences& references) const override;
    int32_t load(kz::ByteReader& in, ChunkReferences& references, int32_t version) override;

    int32_t getType() const { return m_type; }
    // Clamped to 0..3; then the value is clamped for the type (a checkpoint of the track, a
    // percentage).
    void setType(int32_t type);
    int32_t getValue() const { return m_value; }
    // Clamped to 0..100, toward zero.
    void setValue(float value);
    bool getReset() const { return m_reset; }
    void setReset(bool reset) { m_reset = reset; }

private:
    void resetToCheckpoint(Bike& bike) const;
    void resetToDrivingLine(Bike& bike) const;

    int32_t m_type = kTypeDetach;
    int32_t m_value = 0;
    bool m_reset = true;
};

} // namespace TriggerSystem
