#pragma once

#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/managers/tObjectRecordList.h"
#include "kz/base/kzDynamicArray.h"

#include <cstdint>

class CameraRecordObjects;
class Track;

namespace kz {
class BaseObject;
class ByteReader;
class ByteWriter;
} // namespace kz

// What one vibration object asks of a controller's two motors while it is enabled.
class VibrationObjectRecord {
public:
    static constexpr int32_t kMotorLeft = 0;
    static constexpr int32_t kMotorRight = 1;
    // Controller indices: 0 the active user's, 1 to 3 the other local players' in ascending order
    // of their controller numbers.
    static constexpr int32_t kLastControllerIndex = 3;

    explicit VibrationObjectRecord(kz::BaseObject* object) : m_object(object) {}

    kz::BaseObject* getObject() const { return m_object; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    // Motor 0 is the left motor, any other the right one; speeds are 0..1.
    float getMotorSpeed(int32_t motor) const { return motor == kMotorLeft ? m_leftSpeed : m_rightSpeed; }
    void setMotorSpeed(int32_t motor, float speed);
    int32_t getControllerIndex() const { return m_controllerIndex; }
    void setControllerIndex(int32_t index);

    // The settings of another record (not its object).
    void copySettings(const VibrationObjectRecord& other);
    void write(kz::ByteWriter& out) const;
    // The fields as stored: a controller index outside 0..3 stays as the file has it. A record cut
    // short changes nothing.
    void read(kz::ByteReader& in);

private:
    kz::BaseObject* m_object;
    bool m_enabled = true;
    float m_leftSpeed = 0.5f;
    float m_rightSpeed = 0.5f;
    int32_t m_controllerIndex = 0;
};

// The track's vibration objects: one record per object, in the order the objects were added;
// every frame of the race each enabled record adds its motor speeds to its controller.
class VibrationObjectManager {
public:
    // The library type of a vibration object.
    // The highest chunk version with fields.
    static constexpr int32_t kChunkVersion = 0;

    explicit VibrationObjectManager(Track& track) : m_track(track) {}
    ~VibrationObjectManager();
    VibrationObjectManager(const VibrationObjectManager&) = delete;
    VibrationObjectManager& operator=(const VibrationObjectManager&) = delete;

    // A vibration object gets a record: a copy of the source's settings when the source has a
    // record, else the defaults. An object that has a record gets the new one in its place.
    VibrationObjectRecord* addObject(kz::BaseObject* object, kz::BaseObject* source);
    void removeObject(kz::BaseObject* object);
    VibrationObjectRecord* findVibration(kz::BaseObject* object) const;
    const kz::List<VibrationObjectRecord*>& getRecords() const { return m_records.list(); }

    // One frame: every enabled record's motor speeds go to its controller.
    void update();

    // One record per record whose object the save stores, in list order.
    void writeChunk(kz::ByteWriter& out, const CameraRecordObjects& objects) const;
    // Version 0 reads the records of the objects this load created, in list order; later versions
    // read nothing.
    void readChunk(kz::ByteReader& in, const CameraRecordObjects& objects, int32_t version);

    // The controller a record's index drives, given the active user's controller and the local
    // players' controllers in player order: index 1..3 is the n-th lowest of the players'
    // controllers other than the active one; an index without such a controller drives 0.
    static int32_t controllerOf(int32_t index, int32_t activeController, const kz::DynamicArray<int32_t>& players);

private:

    int32_t controllerOf(int32_t index) const;

    Track& m_track;
    ObjectRecordList<VibrationObjectRecord> m_records;
};
