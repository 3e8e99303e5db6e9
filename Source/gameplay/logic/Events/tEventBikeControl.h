#pragma once

#include "Source/gameplay/logic/tEvent.h"

#include <cstdint>

namespace TriggerSystem {

// Adds to the player's throttle, brake or lean input for the tick it fires in, or makes the rider
// bail out.
class EventBikeControl : public Event {
public:
    static constexpr uint32_t kTypeGas = 0;
    static constexpr uint32_t kTypeBrake = 1;
    static constexpr uint32_t kTypeLean = 2;
    static constexpr uint32_t kTypeBailOut = 3;
    static constexpr float kGasLimit = 224.0f;
    static constexpr float kBrakeLimit = 192.0f;
    static constexpr float kLeanLimit = 127.0f;

    explicit EventBikeControl(kz::BaseObject* object);

    uint8_t onImpulse() override;
    void reset() override;
    void captureInitialState() override {}
    void restart(bool fromCheckpoint) override;
    void drawEditorLinks() override;
    void copyFrom(Event& source) override;
    void save(kz::ByteWriter& out, const ChunkReferences& references) const override;
    int32_t load(kz::ByteReader& in, ChunkReferences& references, int32_t version) override;

    uint32_t getControlType() const { return m_controlType; }
    // Stores the type and clamps the value into the new type's range (gas, brake and lean).
    void setControlType(uint32_t type);
    float getControlValue() const { return m_controlValue; }
    // Stored as it is; the property handler clamps by type first.
    void setControlValue(float value) { m_controlValue = value; }

private:
    uint32_t m_controlType = kTypeGas;
    float m_controlValue = 0.0f;
};

} // namespace TriggerSystem
