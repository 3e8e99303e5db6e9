#pragma once

#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/managers/tObjectRecordList.h"
#include "kz/base/kzQuaternion.h"

#include <cstdint>

class CameraRecordObjects;
class Track;
class GuideLineSink;

namespace kz {
class BaseObject;
class ByteReader;
class ByteWriter;
namespace physics {
class ForceObject;
}
} // namespace kz

// How a force object aims its force.
enum ForceObjectType : int32_t {
    ForceObjectTypeLocal = 0,  // turns with the object
    ForceObjectTypeGlobal = 1, // fixed in the world: the object's orientation at the last reset
    ForceObjectTypeTarget = 2, // from the object towards its target
};

// One placed force object: the editor's settings and the engine force it drives. The amount lives
// in the force: the second component of its force vector.
class ForceObjectRecord {
public:
    static constexpr float kDefaultAmount = 10.0f;
    // The force's strength multiplier, so that a tick pushes amount × 10000 / 60.
    static constexpr float kForceMultiplier = 10000.0f;

    ForceObjectRecord(Track& track, kz::BaseObject* object) : m_track(track), m_object(object) {}

    kz::BaseObject* getObject() const { return m_object; }
    kz::physics::ForceObject* getForce() const { return m_force; }
    // The first engine force under the object becomes the record's, with the multiplier above.
    void bindForceObject();

    // Force vector (0, amount, 0); with updateMarker the marker is scaled and the bodies refreshed.
    void setAmount(float amount, bool updateMarker);
    // 0 without a force.
    float getAmount() const;
    void setType(int32_t type);
    int32_t getType() const { return m_type; }
    void setTarget(kz::BaseObject* target);
    kz::BaseObject* getTarget() const { return m_target; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isEnabled() const { return m_enabled; }
    void setInverted(bool inverted) { m_inverted = inverted; }
    bool isInverted() const { return m_inverted; }
    const kz::Quaternion<float>& getReferenceRotation() const { return m_reference; }

    // The settings of another record, its target included (not its object nor its rotation).
    void copySettings(const ForceObjectRecord& other);
    // Aims the force holder as the type asks.
    void updateDirection();
    // The object's world rotation becomes the Global reference.
    void storeRotation();
    // One logic tick of the force (nothing while disabled).
    void apply();
    // Editor: a red line from the object to its target, for the Target type with a target.
    void drawTargetLine(GuideLineSink& lines) const;

    void write(kz::ByteWriter& out, const CameraRecordObjects& objects) const;
    // The fields of the version: type and target are stored without aiming. A record cut short
    // changes nothing.
    void read(kz::ByteReader& in, const CameraRecordObjects& objects, int32_t version);

private:
    kz::BaseObject* holder() const;

    Track& m_track;
    kz::BaseObject* m_object;
    kz::physics::ForceObject* m_force = nullptr;
    int32_t m_type = ForceObjectTypeLocal;
    bool m_enabled = true;
    bool m_inverted = false;
    kz::BaseObject* m_target = nullptr;
    kz::Quaternion<float> m_reference;
};

// The track's force objects: one record per object, in the order the objects were added.
class ForceObjectManager {
public:
    // The library type of a force object.
    // The chunk version written.
    static constexpr int32_t kChunkVersion = 4;

    explicit ForceObjectManager(Track& track) : m_track(track) {}
    ForceObjectManager(const ForceObjectManager&) = delete;
    ForceObjectManager& operator=(const ForceObjectManager&) = delete;

    // A force object gets a record: a copy of the source's settings when the source has one, else
    // the defaults. An object that has a record gets the new one in its place.
    ForceObjectRecord* addObject(kz::BaseObject* object, kz::BaseObject* source);
    // Records aiming at the object lose their target; the object's own record goes.
    void removeObject(kz::BaseObject* object);
    ForceObjectRecord* findForce(kz::BaseObject* object) const { return m_records.find(object); }
    const kz::List<ForceObjectRecord*>& getRecords() const { return m_records.list(); }
    void onObjectMoved(kz::BaseObject* object);

    void updateDirections();
    void storeRotations();
    // One logic tick of every record.
    void applyForces();
    // Editor: every record's target line; nothing without a renderer.
    void drawTargetLines() const;
    // Records go with their objects.
    void clear() {}

    // One record per record whose object the save stores, in list order.
    void writeChunk(kz::ByteWriter& out, const CameraRecordObjects& objects) const;
    // The records of the objects this load created, in list order.
    void readChunk(kz::ByteReader& in, const CameraRecordObjects& objects, int32_t version);

private:
    Track& m_track;
    ObjectRecordList<ForceObjectRecord> m_records;
};
