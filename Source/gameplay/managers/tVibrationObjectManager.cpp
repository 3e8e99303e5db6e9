/*
 * Keeps a vibration record for each vibration object, feeds the enabled ones to the track on every
 * update and stores their settings in a chunk. A record names its controller by a relative index,
 * which controllerOf turns into an actual controller at the time of the update. The chunk has
 * neither a count nor object ids, so saving and loading depend on walking the records in the same
 * order.
 */
#include "Source/gameplay/managers/tVibrationObjectManager.h"

#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/camera/tCameraRecordObjects.h"
#include "Source/gameplay/replay/tUserInputRecorder.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzSort.h"

#include <algorithm>

namespace {

// Scales a motor speed of 0..1 to the range handed to the track: 0.5 becomes 32767.5.
constexpr float kVibrationMotorRange = 65535.0f;

} // namespace

// ---- Record ----

void VibrationObjectRecord::setMotorSpeed(int32_t motor, float speed)
{
    // Keeps speeds within 0..1, so 1.5 is stored as 1. Any motor value other than kMotorLeft
    // addresses the right one.
    const float clamped = std::clamp(speed, 0.0f, 1.0f);
    if (motor == kMotorLeft)
        m_leftSpeed = clamped;
    else
        m_rightSpeed = clamped;
}

void VibrationObjectRecord::setControllerIndex(int32_t index)
{
    m_controllerIndex = std::clamp(index, 0, kLastControllerIndex);
}

// Copies the settings only; the record stays tied to its own object.
void VibrationObjectRecord::copySettings(const VibrationObjectRecord& other)
{
    m_enabled = other.m_enabled;
    m_leftSpeed = other.m_leftSpeed;
    m_rightSpeed = other.m_rightSpeed;
    m_controllerIndex = other.m_controllerIndex;
}

void VibrationObjectRecord::write(kz::ByteWriter& out) const
{
    out.boolean(m_enabled).f32(m_leftSpeed).f32(m_rightSpeed).i32(m_controllerIndex);
}

void VibrationObjectRecord::read(kz::ByteReader& in)
{
    // Fields are read into locals in the order write puts them out, and are taken over only once
    // all four have arrived.
    const bool enabled = in.boolean();
    const float left = in.f32();
    const float right = in.f32();
    const int32_t controller = in.i32();
    // A record cut short keeps what it had.
    if (!in.ok())
        return;
    m_enabled = enabled;
    m_leftSpeed = left;
    m_rightSpeed = right;
    m_controllerIndex = controller;
}

// ---- Manager ----

VibrationObjectManager::~VibrationObjectManager() = default;

// Returns null for a null object or one of another type, so callers can offer any object. A source
// without a record leaves the new one at its defaults.
VibrationObjectRecord* VibrationObjectManager::addObject(kz::BaseObject* object, kz::BaseObject* source)
{
    if (object == nullptr || TrackLoader::typeIdOf(object) != librarytypes::kVibration)
        return nullptr;
    auto* record = new VibrationObjectRecord(object);
    if (const VibrationObjectRecord* original = source != nullptr ? findVibration(source) : nullptr)
        record->copySettings(*original);
    return m_records.store(object, record);
}

void VibrationObjectManager::removeObject(kz::BaseObject* object)
{
    m_records.remove(object);
}

VibrationObjectRecord* VibrationObjectManager::findVibration(kz::BaseObject* object) const
{
    return m_records.find(object);
}

void VibrationObjectManager::update()
{
    for (const VibrationObjectRecord* record : m_records) {
        if (!record->isEnabled())
            continue;
        m_track.addVibration(controllerOf(record->getControllerIndex()),
                             record->getMotorSpeed(VibrationObjectRecord::kMotorLeft) * kVibrationMotorRange,
                             record->getMotorSpeed(VibrationObjectRecord::kMotorRight) * kVibrationMotorRange);
    }
}

int32_t VibrationObjectManager::controllerOf(int32_t index) const
{
    const int32_t active = m_track.systemActiveController();
    // Index 0 needs no player list, so the recorder is not consulted.
    if (index == 0)
        return active;
    kz::DynamicArray<int32_t> players;
    if (const UserInputRecorder* recorder = m_track.inputRecorder())
        for (int32_t i = 0; i < recorder->getInputUserCount(); ++i)
            players.pushBack(recorder->getInputUserController(i));
    return controllerOf(index, active, players);
}

// Index n means the n-th player controller in ascending order, leaving out the active one. With
// controller 2 active and players 3, 2, 0 and 1 the others are 0, 1 and 3, so index 1 gives 0 and
// index 3 gives 3. An index beyond the others falls back to 0.
int32_t VibrationObjectManager::controllerOf(int32_t index, int32_t activeController,
                                             const kz::DynamicArray<int32_t>& players)
{
    if (index == 0)
        return activeController;
    if (index < 0 || index > VibrationObjectRecord::kLastControllerIndex)
        return 0;
    kz::DynamicArray<int32_t> others;
    for (const int32_t controller : players)
        if (controller != activeController)
            others.pushBack(controller);
    if (others.getCount() < index)
        return 0;
    kz::sort(others.getData(), others.getCount(), [](int32_t a, int32_t b) { return a < b; });
    return others[index - 1];
}

void VibrationObjectManager::writeChunk(kz::ByteWriter& out, const CameraRecordObjects& objects) const
{
    for (const VibrationObjectRecord* record : m_records)
        if (objects.isSaved(record->getObject()))
            record->write(out);
}

void VibrationObjectManager::readChunk(kz::ByteReader& in, const CameraRecordObjects& objects, int32_t version)
{
    // Another version is not read at all, and the records keep their settings.
    if (version != kChunkVersion)
        return;
    for (VibrationObjectRecord* record : m_records) {
        if (!in.ok())
            return;
        // Objects this load did not create consume no bytes, which keeps the stream in step with
        // the records writeChunk stored.
        if (objects.isLoaded(record->getObject()))
            record->read(in);
    }
}
