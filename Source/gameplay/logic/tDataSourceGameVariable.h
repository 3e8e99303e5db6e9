#pragma once

#include "Source/gameplay/logic/tDataSource.h"

namespace TriggerSystem {

// The controller inputs of the four player slots as the game variables read them: gas 0..7,
// brake 0..3, sticks divided by 32.
struct ControllerInputSnapshot {
    static constexpr int32_t kSlots = 4;
    uint8_t gas[kSlots] = {};
    uint8_t brake[kSlots] = {};
    int32_t leftStick[kSlots][2] = {};
    int32_t rightStick[kSlots][2] = {};
};

// A quantity of the running game for the track's logic: the game character's speed, a player
// slot's pad inputs, the race time and values of the player's bike.
class DataSourceGameVariable : public DataSource {
public:
    enum Variable : int32_t {
        VariableSpeed = 0,
        VariableGas = 1,
        VariableBrake = 2,
        VariableLeftStickX = 3,
        VariableLeftStickY = 4,
        VariableRightStickX = 5,
        VariableRightStickY = 6,
        VariableTime = 7,
        VariableFaults = 8,
        VariableBikeFire = 9,
        VariableRiderFire = 10,
        VariableBikeId = 11,
        VariableBrokenBone = 12,
    };
    static constexpr int32_t kVariableCount = 13;

    explicit DataSourceGameVariable(kz::BaseObject* object);

    static const ControllerInputSnapshot& snapshot();
    // The slot's gas and brake bytes and its two sticks; a slot outside 0..3 is ignored.
    static void storeControllerInput(uint32_t slot, uint8_t gas, uint8_t brake, const int32_t leftStick[2],
                                     const int32_t rightStick[2]);
    static void clearControllerInput();

    void clear() override;
    void drawEditorOverlay() override;
    void copySettings(DataSource& other) override;
    void save(kz::ByteWriter& out, const ChunkReferences& references) const override;
    int32_t load(kz::ByteReader& in, ChunkReferences& references, int32_t version) override;

    void setVariable(int32_t variable, bool notify);
    void setControllerSlot(int32_t slot, bool notify);
    void setStopTimeInFinish(bool stop, bool notify) { changeSetting(m_stopTimeInFinish, stop, notify); }

    int32_t getVariable() const { return m_variable; }
    int32_t getControllerSlot() const { return m_controllerSlot; }
    bool getStopTimeInFinish() const { return m_stopTimeInFinish; }
    // The variable reads a pad of its slot.
    bool readsController() const { return m_variable >= VariableGas && m_variable <= VariableRightStickY; }

protected:
    float compute() override;
    void pullInputs(EvaluationVisitedSet& visited, int32_t depth) override;

private:
    float raceTime() const;

    int32_t m_variable = VariableSpeed;
    int32_t m_controllerSlot = 0;
    bool m_stopTimeInFinish = false;
};

} // namespace TriggerSystem
