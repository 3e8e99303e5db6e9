/*
 * Finds out once, in the constructor, what kind of thing an event target is, and afterwards reads
 * or switches its on state through that kind. The kind and an untyped pointer to the matching
 * record are kept together, and isOn and setOn use the kind to cast the pointer back. Lights are
 * the exception: they have no stored record and are collected again from the target on each call.
 * The object owns nothing, so it must not be used after the target or its record is gone.
 */
#include "Source/gameplay/logic/Events/tSwitchableTarget.h"

#include "Source/gameplay/camera/tCameraObject.h"
#include "Source/gameplay/camera/tCameraObjectManager.h"
#include "Source/gameplay/logic/Events/tTargetLights.h"
#include "Source/gameplay/logic/tDataSourceCurve.h"
#include "Source/gameplay/logic/tImpulseSender.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/managers/tAreaConditionManager.h"
#include "Source/gameplay/managers/tAreaForceManager.h"
#include "Source/gameplay/managers/tForceObjectManager.h"
#include "Source/gameplay/managers/tPhysicsConnection.h"
#include "Source/gameplay/managers/tPhysicsConnectionManager.h"
#include "Source/gameplay/managers/tSoundObjectManager.h"
#include "Source/gameplay/managers/tVibrationObjectManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/graphics/engine/kzLightObject.h"

namespace TriggerSystem {

namespace {

// The record of the manager for the target, or null (also without the manager).
template <typename Manager, typename Find>
void* recordOf(Manager* manager, Find find)
{
    // The lookup runs only when the manager exists, so a track without that manager simply has no
    // match in its row.
    return manager != nullptr ? static_cast<void*>(find(*manager)) : nullptr;
}

} // namespace

SwitchableTarget::SwitchableTarget(TriggerSystemManager& manager, kz::BaseObject* target) : m_target(target)
{
    // The order of the tests decides the kind: a target that has a sender is a node even if a
    // later lookup would also match. The pointer type stored in m_item has to be the one isOn and
    // setOn cast back to.
    if ((m_item = manager.findSender(target)) != nullptr) {
        m_kind = KindNode;
        return;
    }
    if (DataSource* dataSource = manager.findDataSource(target)) {
        // A data source that is not a curve leaves m_item null and still ends the search, so it is
        // not switched through its lights by accident.
        m_item = dynamic_cast<DataSourceCurve*>(dataSource);
        m_kind = m_item != nullptr ? KindCurve : KindDataSourceOther;
        return;
    }
    const Track& track = manager.getTrack();
    struct Row {
        Kind kind;
        void* item;
    };
    // All the lookups run while the table is built, and the loop below then takes the first row
    // with a record. Row order is therefore the priority: a target known as both camera and sound
    // object becomes a camera.
    const Row rows[] = {
        {KindCamera, recordOf(track.getCameraObjectManager(), [target](auto& m) { return m.findCamera(target); })},
        {KindEnvironmentZone,
         recordOf(track.getAreaConditionManager(), [target](auto& m) { return m.findAreaCondition(target); })},
        {KindAreaForce, recordOf(track.getAreaForceManager(), [target](auto& m) { return m.findAreaForce(target); })},
        {KindForceObject, recordOf(track.getForceObjectManager(), [target](auto& m) { return m.findForce(target); })},
        {KindPhysicsConnection,
         recordOf(track.getPhysicsConnectionManager(), [target](auto& m) { return m.findConnection(target); })},
        {KindSoundObject, recordOf(track.getSoundObjectManager(), [target](auto& m) { return m.findSound(target); })},
        {KindVibrationObject,
         recordOf(track.getVibrationObjectManager(), [target](auto& m) { return m.findVibration(target); })},
    };
    for (const Row& row : rows) {
        if (row.item != nullptr) {
            m_kind = row.kind;
            m_item = row.item;
            return;
        }
    }
    // m_item stays null for this kind, so the light cases must work from m_target.
    m_kind = KindLights;
}

bool SwitchableTarget::hasState() const
{
    switch (m_kind) {
    case KindDataSourceOther:
        return false;
    // Without lights below the target there is nothing to capture or switch.
    case KindLights:
        return TargetLights(m_target).getCount() > 0;
    // The remaining kinds were chosen because a record was found, so they have a state. A new kind
    // without one needs its own case here.
    default:
        return true;
    }
}

bool SwitchableTarget::isOn() const
{
    switch (m_kind) {
    case KindNode:
        return static_cast<ImpulseSender*>(m_item)->isEnabled();
    case KindDataSourceOther:
        return false;
    case KindCurve:
        return static_cast<DataSourceCurve*>(m_item)->isRunning();
    case KindCamera:
        return static_cast<CameraObject*>(m_item)->isEnabled();
    case KindEnvironmentZone:
        return static_cast<AreaConditionRecord*>(m_item)->isEnabled();
    case KindAreaForce:
        return static_cast<AreaForceObject*>(m_item)->isEnabled();
    case KindForceObject:
        return static_cast<ForceObjectRecord*>(m_item)->isEnabled();
    case KindPhysicsConnection:
        return static_cast<PhysicsConnection*>(m_item)->isEnabled();
    case KindSoundObject:
        return static_cast<SoundObjectRecord*>(m_item)->isEnabled();
    case KindVibrationObject:
        return static_cast<VibrationObjectRecord*>(m_item)->isEnabled();
    case KindLights: {
        const TargetLights lights(m_target);
        // The count is tested first because first() needs at least one light. With a mixed set
        // only the first counts: off, on, on reads as off.
        return lights.getCount() > 0 && lights.first().isOn();
    }
    }
    return false;
}

void SwitchableTarget::setOn(bool on) const
{
    // There is no default case, so a new kind must be added here and in isOn, or switching it has
    // no effect.
    switch (m_kind) {
    case KindNode:
        static_cast<ImpulseSender*>(m_item)->setEnabled(on);
        break;
    case KindDataSourceOther:
        break;
    case KindCurve:
        // A curve's state is whether it runs, so off pauses it instead of disabling the object.
        static_cast<DataSourceCurve*>(m_item)->setRunning(on, true);
        break;
    case KindCamera:
        static_cast<CameraObject*>(m_item)->setEnabled(on);
        break;
    case KindEnvironmentZone:
        static_cast<AreaConditionRecord*>(m_item)->setEnabled(on);
        break;
    case KindAreaForce:
        static_cast<AreaForceObject*>(m_item)->setEnabled(on);
        break;
    case KindForceObject:
        static_cast<ForceObjectRecord*>(m_item)->setEnabled(on);
        break;
    case KindPhysicsConnection:
        static_cast<PhysicsConnection*>(m_item)->setEnabled(on);
        break;
    case KindSoundObject:
        static_cast<SoundObjectRecord*>(m_item)->setEnabled(on, true);
        break;
    case KindVibrationObject:
        static_cast<VibrationObjectRecord*>(m_item)->setEnabled(on);
        break;
    case KindLights:
        TargetLights(m_target).setAllOn(on);
        break;
    }
}

void SwitchableTarget::toggle() const
{
    // For a data source that is not a curve, isOn gives false and setOn ignores the request, so
    // the toggle changes nothing.
    if (m_kind != KindLights) {
        setOn(!isOn());
        return;
    }
    // Lights are flipped one by one because setOn would level them: on and off become off and on
    // here, while setOn(!isOn()) would turn both off.
    const TargetLights lights(m_target);
    for (int32_t i = 0; i < lights.getCount(); ++i)
        lights[i].setOn(!lights[i].isOn());
}

} // namespace TriggerSystem
