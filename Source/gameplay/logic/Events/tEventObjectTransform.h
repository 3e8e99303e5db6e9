#pragma once

#include "Source/gameplay/logic/tEvent.h"
#include "kz/base/kzHashMap.h"
#include "kz/base/kzOrderedMap.h"
#include "kz/base/kzQuaternion.h"
#include "kz/base/kzVector3.h"

#include <cstdint>

namespace TriggerSystem {

// Moves and turns its targets on each impulse: an absolute placement, or the change of its
// values since the last impulse, in world axes or in each target's own axes. The targets'
// transforms at the start of the race come back on restart.
class EventObjectTransform : public Event {
public:
    static constexpr float kPositionLimit = 15000.0f;
    static constexpr float kEulerDegreesLimit = 15000000.0f;

    explicit EventObjectTransform(kz::BaseObject* object);

    uint8_t onImpulse() override;
    void reset() override;
    void captureInitialState() override;
    void restart(bool fromCheckpoint) override;
    void removeTarget(kz::BaseObject* object) override;
    void drawEditorLinks() override { drawTargetLinks(); }
    void copyFrom(Event& source) override;
    void save(kz::ByteWriter& out, const ChunkReferences& references) const override;
    int32_t load(kz::ByteReader& in, ChunkReferences& references, int32_t version) override;
    // Disabling with resetWhenDisabled set forgets the last values.
    void setEnabled(bool enabled) override;

    // Axis 0 = X, 1 = Y, anything else Z.
    void setPositionComponent(int32_t axis, float value);
    float getPositionComponent(int32_t axis) const;
    // The editor edits the angles in degrees; they are kept in radians.
    void setEulerDegrees(int32_t axis, float degrees);
    float getEulerComponent(int32_t axis) const;
    // What the editor offers as a position component: 0 for local moves, else the first target's
    // position, else the event object's.
    float getReferencePositionComponent(int32_t axis) const;
    float getReferenceEulerComponent(int32_t /*axis*/) const { return 0.0f; }

    const kz::Vector3<float>& getPosition() const { return m_position; }
    const kz::Vector3<float>& getEuler() const { return m_euler; }
    const kz::Vector3<float>& getLastPosition() const { return m_lastPosition; }
    const kz::Vector3<float>& getLastEuler() const { return m_lastEuler; }
    bool hasStartTransform(kz::BaseObject* target) const { return m_start.contains(target); }
    // The objects of the object-info and distance data sources that read a target, each once, as
    // the last full restart found them.
    using WatcherSet = kz::OrderedMap<kz::BaseObject*, kz::BaseObject*>;
    const WatcherSet& getObjectInfoWatchers() const { return m_objectInfoWatchers; }
    const WatcherSet& getDistanceWatchers() const { return m_distanceWatchers; }

    bool transformPosition = true;
    bool transformRotation = true;
    bool positionLocal = true;
    bool rotationLocal = true;
    bool rotationSet = false;
    bool resetWhenDisabled = false;

private:
    struct StartTransform {
        kz::Vector3<float> position;
        kz::Quaternion<float> rotation;
    };

    void transformTarget(kz::BaseObject* target);
    kz::Quaternion<float> deltaRotation(const kz::Quaternion<float>& current) const;
    kz::Quaternion<float> absoluteRotation() const;
    void forgetLastValues();
    void refreshWatchers();
    void rebuildWatchers();

    kz::Vector3<float> m_position;
    kz::Vector3<float> m_lastPosition;
    kz::Vector3<float> m_euler;
    kz::Vector3<float> m_lastEuler;
    // By target, so that a target removed after the capture takes its own entry with it.
    kz::HashMap<kz::BaseObject*, StartTransform> m_start;
    // By the data sources' objects: a data source removed since is not met.
    WatcherSet m_objectInfoWatchers;
    WatcherSet m_distanceWatchers;
};

} // namespace TriggerSystem
