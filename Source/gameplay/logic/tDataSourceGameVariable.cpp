/*
 * Exposes one chosen value of the running game as a float: controller input, race time, or a
 * property of the first local bike. Controller values come from a single snapshot shared by all
 * these sources, which storeControllerInput fills in reduced resolution and clearControllerInput
 * zeroes. The other values are read from the current track when compute runs, and they fall back
 * to 0 without a track or, for the bike's values, without a bike. Setting the time to stop at the
 * finish swaps the running tick count for the finishing time.
 */
#include "Source/gameplay/logic/tDataSourceGameVariable.h"

#include "Source/GameModeSupport/tGameModeRace.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/logic/tChunkReferences.h"
#include "Source/gameplay/logic/tEditorSteps.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzMathDefs.h"

#include <cmath>

namespace TriggerSystem {

namespace {

constexpr int32_t kGameVariableSkillMode = 3;
constexpr int32_t kGameVariableCharacterBike = 1;
constexpr int32_t kLastControllerSlot = ControllerInputSnapshot::kSlots - 1;
constexpr float kGameVariableSpeedScale = 1000.0f;

// The function-local static is built on first use, so it does not depend on the initialisation
// order of other globals.
ControllerInputSnapshot& controllerInputs()
{
    static ControllerInputSnapshot instance;
    return instance;
}

float velocityLength(const kz::Vector3<float>& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// Negative when the bike moves against its heading in the ground plane.
float bikeSpeed(Bike& bike)
{
    const kz::Vector3<float> velocity = bike.getVelocity();
    const float speed = velocityLength(velocity) * kGameVariableSpeedScale;
    // The heading is a ground-plane vector whose y holds the world z. A velocity of (3, 0, 4) has
    // length 5 and gives 5000; against a heading of (0, -1) the dot product is -4, so the result
    // is -5000. Vertical movement adds to the size but not to the sign.
    const kz::Vector2<float> heading = bike.getLineHeading();
    return velocity.x * heading.x + velocity.z * heading.y < 0.0f ? -speed : speed;
}

// A crashed rider is the game character: its head's speed counts.
float gameCharacterSpeed(const Track& track, Bike& bike)
{
    // The head's speed is a plain length and so never negative, unlike the bike's.
    if (track.getGameCharacterType() != kGameVariableCharacterBike && bike.hasFlag(Bike::FlagCrashProcessed))
        return velocityLength(bike.getHeadVelocity()) * kGameVariableSpeedScale;
    return bikeSpeed(bike);
}

} // namespace

DataSourceGameVariable::DataSourceGameVariable(kz::BaseObject* object)
    : DataSource(DataSourceKindGameVariable, object, 0.0f)
{
    clear();
}

const ControllerInputSnapshot& DataSourceGameVariable::snapshot()
{
    return controllerInputs();
}

void DataSourceGameVariable::storeControllerInput(uint32_t slot, uint8_t gas, uint8_t brake, const int32_t leftStick[2],
                                                  const int32_t rightStick[2])
{
    // The slot is unsigned, so a negative number converted by a caller becomes huge and is dropped
    // here too.
    if (slot >= static_cast<uint32_t>(ControllerInputSnapshot::kSlots))
        return;
    ControllerInputSnapshot& snapshot = controllerInputs();
    // The shifts leave coarse steps, 0 to 7 for gas and 0 to 3 for brake: an input of 200 is
    // stored as 6 and 3.
    snapshot.gas[slot] = static_cast<uint8_t>(gas >> 5);
    snapshot.brake[slot] = static_cast<uint8_t>(brake >> 6);
    for (int axis = 0; axis < 2; ++axis) {
        // Integer division rounds towards zero, so both directions behave alike: 100 becomes 3 and
        // -100 becomes -3, where a right shift would typically give -4.
        snapshot.leftStick[slot][axis] = leftStick[axis] / 32;
        snapshot.rightStick[slot][axis] = rightStick[axis] / 32;
    }
}

void DataSourceGameVariable::clearControllerInput()
{
    controllerInputs() = ControllerInputSnapshot{};
}

void DataSourceGameVariable::clear()
{
    clearBindings();
    m_variable = VariableSpeed;
    m_controllerSlot = 0;
    m_stopTimeInFinish = false;
}

// Without a local bike the bike's values read 0.
float DataSourceGameVariable::compute()
{
    const ControllerInputSnapshot& pads = controllerInputs();
    // The slot indexes fixed arrays below, so it is limited here whatever the field holds.
    const int32_t slot = kz::clampScalar(m_controllerSlot, 0, kLastControllerSlot);
    switch (m_variable) {
    case VariableGas:
        return pads.gas[slot];
    case VariableBrake:
        return pads.brake[slot];
    case VariableLeftStickX:
        return static_cast<float>(pads.leftStick[slot][0]);
    case VariableLeftStickY:
        return static_cast<float>(pads.leftStick[slot][1]);
    case VariableRightStickX:
        return static_cast<float>(pads.rightStick[slot][0]);
    case VariableRightStickY:
        return static_cast<float>(pads.rightStick[slot][1]);
    case VariableTime:
        return raceTime();
    default:
        break;
    }
    // Controller and time variables have returned by now, so they work without a bike; the
    // remaining ones need it.
    Track* track = TriggerSystemManager::currentTrack();
    Bike* bike = track != nullptr ? track->getLocalBike(0) : nullptr;
    if (bike == nullptr)
        return 0.0f;
    switch (m_variable) {
    case VariableSpeed:
        return gameCharacterSpeed(*track, *bike);
    case VariableFaults:
        return static_cast<float>(bike->getFaults());
    case VariableBikeFire:
        return bike->getBikeFire() * 10.0f;
    case VariableRiderFire:
        return bike->getRiderFire() * 10.0f;
    case VariableBikeId:
        return static_cast<float>(bike->getBikeId());
    default:
        return 0.0f;
    }
}

float DataSourceGameVariable::raceTime() const
{
    const Track* track = TriggerSystemManager::currentTrack();
    if (track == nullptr)
        return 0.0f;
    const uint32_t ticks = track->getRaceTicks();
    if (!m_stopTimeInFinish)
        return static_cast<float>(ticks);
    // In this mode the time freezes at the tick when all had finished, provided that tick exists
    // and has passed: finished at 500, tick 620 reads 500. The kNoTick test comes before the cast
    // to unsigned, which would distort a negative marker.
    if (track->getGameMode() == kGameVariableSkillMode) {
        const int32_t finished = track->getAllFinishedTick();
        if (track->getState() >= Track::StateLocallyFinished && finished != Track::kNoTick &&
            static_cast<uint32_t>(finished) < ticks)
            return static_cast<float>(static_cast<uint32_t>(finished));
        return static_cast<float>(ticks);
    }
    // The checkpoint time is converted from milliseconds to ticks at 60 per second, so that the
    // value keeps its unit when it stops: 2500 becomes 150.
    if (GameModeRace::firstLocalBikeFinished(*track) && GameModeRace::playerAtLastCheckpoint(*track))
        return static_cast<float>(GameModeRace::firstLocalBikeCheckpointTime(*track)) * 60.0f * 0.001f;
    return static_cast<float>(ticks);
}

void DataSourceGameVariable::pullInputs(EvaluationVisitedSet& visited, int32_t depth)
{
    // The limits equal those of the setters, so a bound input cannot take a setting further than a
    // direct change.
    pullInt(OBJECT_PROPERTY_ID_GAME_VARIABLE_CONTROLLER_INDEX, visited, depth, m_controllerSlot, 0, kLastControllerSlot);
    pullBool(OBJECT_PROPERTY_ID_GAME_VARIABLE_STOP_TIME_IN_FINISH, visited, depth, m_stopTimeInFinish);
    pullInt(OBJECT_PROPERTY_ID_GAME_VARIABLE_TYPE, visited, depth, m_variable, 0, kVariableCount - 1);
}

void DataSourceGameVariable::setVariable(int32_t variable, bool notify)
{
    changeSetting(m_variable, kz::clampScalar(variable, 0, kVariableCount - 1), notify);
}

void DataSourceGameVariable::setControllerSlot(int32_t slot, bool notify)
{
    changeSetting(m_controllerSlot, kz::clampScalar(slot, 0, kLastControllerSlot), notify);
}

void DataSourceGameVariable::copySettings(DataSource& other)
{
    // The cast is unchecked: other must be a game-variable source. The fields are written
    // directly, leaving one propagation step at the end instead of one per setting.
    const auto& from = static_cast<const DataSourceGameVariable&>(other);
    m_variable = from.m_variable;
    m_controllerSlot = from.m_controllerSlot;
    m_stopTimeInFinish = from.m_stopTimeInFinish;
    propagateWhileEditorPaused();
}

namespace {

// Indexed by the variable code, so a new variable needs its label at the matching place. The fixed
// size means that a forgotten label compiles and leaves a null pointer at the end.
const char* const kGameVariableLabels[DataSourceGameVariable::kVariableCount] = {
    "EP_GAME_CHARACTER_SPEED_VIS", "EP_GAS_VIS",       "EP_BRAKE_VIS",        "EP_LEFT_STICK_HORIZONTAL_VIS",
    "EP_LEFT_STICK_VERTICAL_VIS",  "EP_RIGHT_STICK_HORIZONTAL_VIS", "EP_RIGHT_STICK_VERTICAL_VIS", "TIME_VIS",
    "FAULTS_VIS",                  "EP_BIKE_FIRE_VIS", "EP_RIDER_FIRE_VIS",   "EP_BIKE_ID_VIS",
    "EP_GAME_BROKEN_BONE_VIS",
};

} // namespace

void DataSourceGameVariable::drawEditorOverlay()
{
    drawBindingLinks();
    // load stores the variable byte unclamped, so the index is limited here; a code beyond the
    // table shows the last label.
    const char* label = kGameVariableLabels[kz::clampScalar(m_variable, 0, kVariableCount - 1)];
    if (readsController())
        addOverlayValues(getObject(), label, static_cast<float>(m_controllerSlot), getValue());
    else
        addOverlayValue(getObject(), label, getValue());
}

void DataSourceGameVariable::save(kz::ByteWriter& out, const ChunkReferences& references) const
{
    if (!references.isSaved(getObject()))
        return;
    saveBindings(out, references);
    // The slot and the flag are written for every variable, which is the layout load expects from
    // version 30 on.
    out.u8(static_cast<uint8_t>(m_variable));
    out.u8(static_cast<uint8_t>(m_controllerSlot));
    out.boolean(m_stopTimeInFinish);
}

// The slot indexes the input snapshot: a file's slot outside 0..3 reads as the nearest.
int32_t DataSourceGameVariable::load(kz::ByteReader& in, ChunkReferences& references, int32_t version)
{
    if (loadBindings(in, references) != ChunkReferences::kOk)
        return ChunkReferences::kFormatError;
    // The variable has to be set before the slot is read, because readsController depends on it.
    m_variable = in.u8();
    // Versions 20 to 29 hold a slot byte only for controller variables; reading one for a speed
    // source would take a byte of the next record. Older records leave the slot as it is.
    if (version >= 30 || (version >= 20 && readsController()))
        m_controllerSlot = kz::clampScalar(static_cast<int32_t>(in.u8()), 0, kLastControllerSlot);
    if (version >= 30)
        m_stopTimeInFinish = in.boolean();
    // The reader is checked only once, at the end, so after a format error the settings may
    // already have changed.
    return in.ok() ? ChunkReferences::kOk : ChunkReferences::kFormatError;
}

} // namespace TriggerSystem
