// The editor's icons: objects that are invisible or hard to grab have an icon object kept on
// their position; the two maps link each object and its icon both ways.
#include "Source/gameplay/Editor/tEditor.h"

#include "Source/DelayedOperation/tDOObjectModify.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/DelayedOperation/tObjectModification.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/Editor/tObjectGroupMembers.h"
#include "Source/gameplay/Editor/tObjectProperty.h"
#include "Source/gameplay/drivingline/tDrivingLineSet.h"

#include "Source/gameplay/managers/tPhysicsConnectionManager.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/physics/tGlueGroupManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/track/tTrackObjectWalks.h"
#include "Source/tGameBase.h"
#include "kz/base/kzDBValue.h"
#include "kz/base/kzHashKey.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzCamera.h"

#include <cmath>

namespace editor_icons {

// Icons and the snapping marker are activated as editor-made objects.
constexpr int32_t kIconActivation = 4;
// A rotation shorter than this is not normalised, which avoids dividing by zero.
constexpr float kMinRotationLength = 1e-6f;

// The driving-line cursor: the activation steps along the ray, the ray's reach, the lift above
// the ground, and the point count from which the line's last point follows the cursor.
constexpr float kCursorActivationRadius = 3.0f;
// Smaller than the diameter of 6 of an activation sphere, so neighbouring spheres overlap and
// leave no gap along the ray.
constexpr float kCursorActivationStep = 5.0f;
// Bounds the walk to 200 * 5 = 1000 units if the hit point is very far away or the direction is
// zero.
constexpr int32_t kMaxActivationSteps = 200;
constexpr float kCursorRayLength = 500.0f;
constexpr float kCursorLift = 5.0f;
constexpr int32_t kLinePointsFollowing = 4;

// The object of the line's last user point (the end points carry none).
kz::BaseObject* lastUserPoint(DrivingLine& line)
{
    // Searches backwards from the tail, so the first point with an object is the last one the user
    // placed.
    for (auto* node = line.getControlPoints().getTail(); node != nullptr; node = node->m_prev)
        if (node->m_value.object != nullptr)
            return const_cast<kz::BaseObject*>(node->m_value.object);
    return nullptr;
}

// Where an object's icon stands: the object's world position, its simulated body's for a
// simulated object. A glued member hangs under its glue object, so its own position is relative to
// that: its world position is its transformed one.
kz::Vector3<float> iconSpotOf(kz::BaseObject* object)
{
    return object->getParent() != nullptr ? object->getTransformedPosition() : getObjectWorldPosition(object, false);
}

} // namespace editor_icons

bool Editor::iconFollowsSimulation(kz::BaseObject* object) const
{
    // The flags come from the track object root, the temporary simulation from the object itself.
    // An object whose root has no data counts as moving, so its icon is updated and not left
    // behind.
    const TrackObjectData* data = TrackObjectData::of(GameUtils::getTrackObjectRoot(object));
    return data == nullptr || (data->flags & TrackObjectData::FlagDynamic) != 0 ||
           m_temporarilySimulated.find(object) != nullptr;
}

// Only positions follow the objects; each icon keeps its own rotation and scale.
void Editor::moveIconsToObjects(bool dynamicOnly)
{
    Track* world = track();
    if (world == nullptr)
        return;
    for (auto it = m_objectIcons.begin(); it.isValid(); it.next()) {
        kz::BaseObject* object = it.getKey();
        kz::BaseObject* icon = it.getValue();
        if (dynamicOnly && !iconFollowsSimulation(object))
            continue;
        world->setObjectTransformAndNotify(icon, editor_icons::iconSpotOf(object), icon->getRotation(), icon->getScale());
    }
}

void Editor::updateEditorIcons(bool dynamicOnly)
{
    Track* world = track();
    if (world == nullptr)
        return;
    const GameBase* game = GameBase::getInstance();
    PhysicsConnectionManager* connections = world->getPhysicsConnectionManager();
    if (game != nullptr && game->isEditorState() && connections != nullptr)
        connections->pivotsFromFrames();
    // Runs after the connection pivots have been renewed, so the icons are placed on the state
    // that step leaves behind.
    moveIconsToObjects(dynamicOnly);
    if (GlueGroupManager* glue = world->getGlueGroupManager())
        glue->updateHandles();
}

// An icon the object had before goes first.
void Editor::linkEditorIcon(kz::BaseObject* object, kz::BaseObject* icon)
{
    if (m_objectIcons.contains(object))
        unlinkEditorIcon(object);
    // Both maps are written together: one leads from the object to its icon, the other back from a
    // picked icon to its object.
    m_objectIcons.insert(object, icon);
    m_iconObjects.insert(icon, object);
}

bool Editor::isEditorIcon(kz::BaseObject* object) const
{
    return object != nullptr && m_iconObjects.contains(object);
}

// Both links are gone before the icon is removed, so neither map leads to a removed object.
// Without a track the links still go, but no removal is made.
void Editor::unlinkEditorIcon(kz::BaseObject* object)
{
    kz::BaseObject* icon = m_objectIcons.findValue(object);
    m_objectIcons.erase(object);
    if (icon == nullptr)
        return;
    m_iconObjects.erase(icon);
    if (Track* world = track())
        world->removeObject(icon, true, false);
}

// Gives the object the icon named by its own property, unless it has one already or the property
// is missing. An existing icon is kept and just put in place by the last call.
void Editor::createEditorIcons(kz::BaseObject* object)
{
    Track* world = track();
    if (object == nullptr || world == nullptr)
        return;
    if (TrackObjectData::of(object) != nullptr && !m_objectIcons.contains(object)) {
        static const kz::HashKey iconKey("editorIconID");
        const kz::DBValue* iconType = ObjectProperty::getValueForObject(object, iconKey);
        kz::BaseObject* icon = iconType != nullptr ? world->createObject(iconType->getUInt(), 1, true) : nullptr;
        if (icon != nullptr) {
            // The icon is activated before it is linked, so the maps hold no icon that has not
            // been through activation.
            world->activateObject(icon, editor_icons::kIconActivation, false, true);
            linkEditorIcon(object, icon);
        }
    }
    updateEditorIcon(object);
}

void Editor::placeIconOf(Track& world, kz::BaseObject* object)
{
    kz::BaseObject* icon = m_objectIcons.findValue(object);
    if (icon != nullptr)
        world.applyObjectTransform(icon, editor_icons::iconSpotOf(object), icon->getRotation(), icon->getScale());
}

// Brings along whatever depends on the object's position: its icon, the icons of glued members
// and, for the snapping marker, the snapping frame.
void Editor::updateEditorIcon(kz::BaseObject* object)
{
    Track* world = track();
    if (object == nullptr || world == nullptr)
        return;
    // 1-2.
    placeIconOf(*world, object);
    // Members hang under the glue object and move with it, so their icons need a new place
    // although the members themselves were not changed.
    if (object_group::typeOf(object) == librarytypes::kGlueObject)
        for (int32_t i = 0; i < object->getChildrenCount(); ++i)
            placeIconOf(*world, object->getChild(i));
    // 3.
    if (object == m_snapMarker)
        takeSnapFrameFrom(object);
}

// The origin at the object, the orientation the conjugate of its normalised rotation.
void Editor::takeSnapFrameFrom(kz::BaseObject* object)
{
    kz::Quaternion<float> rotation = object->getRotation();
    const float length = std::sqrt(rotation.x * rotation.x + rotation.y * rotation.y + rotation.z * rotation.z +
                                   rotation.w * rotation.w);
    // For a unit quaternion the conjugate is the inverse, so the frame undoes the object's
    // rotation. A rotation of (0, 2, 0, 0) has length 2 and becomes (0, -1, 0, 0).
    if (length > editor_icons::kMinRotationLength)
        rotation = kz::Quaternion<float>(-rotation.x / length, -rotation.y / length, -rotation.z / length, rotation.w / length);
    setSnapFrame(getObjectWorldPosition(object, false), rotation);
}

void Editor::applyIconVisibility(int32_t modeMask)
{
    Track* world = track();
    if (world == nullptr)
        return;
    for (auto it = m_iconObjects.begin(); it.isValid(); it.next())
        world->applyObjectVisibility(it.getKey(), modeMask);
}

// Moves the snapping frame to an object and shows the marker there. The marker itself is refused
// as a source; when it is moved, updateEditorIcon takes the frame from it.
void Editor::setSnapOrigin(kz::BaseObject* object)
{
    Track* world = track();
    // 1.
    if (object == nullptr || world == nullptr || object == m_snapMarker)
        return;
    // 2.
    if (m_snapMarker == nullptr) {
        // Made on first use and kept for later calls. If creation fails, the frame is still taken
        // from the object, just without a visible marker.
        m_snapMarker = world->createObject(librarytypes::kSnapMarker, 1, true);
        if (m_snapMarker != nullptr)
            world->activateObject(m_snapMarker, editor_icons::kIconActivation, false, true);
    }
    // 3-4.
    takeSnapFrameFrom(object);
    if (m_snapMarker == nullptr)
        return;
    // The marker gets the object's rotation as it is, while the snapping frame holds the
    // conjugate.
    world->applyObjectTransform(m_snapMarker, m_snapOrigin, object->getRotation(), m_snapMarker->getScale());
    // 5.
    if (m_selection.contains(m_snapMarker)) {
        // A selected marker has just moved under the selection, so the selection and its gizmo
        // have to catch up.
        m_selection.refresh();
        m_selection.resetGizmoToGroup();
    }
    // 6.
    updateSnapMarkerScale();
}

// ---- The driving-line cursor ----

void Editor::updateDrivingLineCursor(const kz::Vector3<float>& direction, const kz::Vector3<float>& hitPoint,
                                     kz::BaseObject* hitObject)
{
    Track* world = track();
    if (world == nullptr || m_camera == nullptr)
        return;
    using Vec3 = kz::Vector3<float>;
    const Vec3 eye = m_camera->getPosition();
    // 1. Every physics object along the ray up to the hit point exists.
    Vec3 probe = eye;
    // The product is negative while the probe is still short of the hit point. For a hit 12 units
    // ahead and a unit direction, the probes stand at 0, 5 and 10; the one at 15 ends the loop,
    // and the sphere at 10 already reaches 13.
    for (int32_t step = 0; step < editor_icons::kMaxActivationSteps && (probe - hitPoint).dotProduct(direction) <= 0.0f; ++step) {
        world->activateObjectsInSphere(false, probe, editor_icons::kCursorActivationRadius, 0.0f,
                                       editor_icons::kCursorActivationRadius, false, 0.0f, false, 0, true);
        probe = probe + direction * editor_icons::kCursorActivationStep;
    }
    // 2-3.
    Vec3 rayHit;
    Vec3 normal;
    kz::BaseObject* part = nullptr;
    // Must follow the activation loop, so that the ray also finds objects which that loop has just
    // activated.
    const kz::BaseObject* hit =
        world->rayTest(eye, eye + direction * editor_icons::kCursorRayLength, rayHit, normal, part, true, false, false, false, false);
    Vec3 cursor;
    const bool terrainHit = hitObject != nullptr && hitObject == world->getTerrain();
    // The picked point wins if the ray meets nothing, or if the pick was terrain and the ray's hit
    // lies beyond it. Otherwise the cursor stands on what the ray hit.
    if (hit == nullptr || (terrainHit && (rayHit - hitPoint).dotProduct(direction) > 0.0f)) {
        cursor = Vec3(hitPoint.x, world->getTerrainHeight(hitPoint, false), hitPoint.z);
    } else {
        const float ground = world->getTerrainHeight(rayHit, false);
        // Never below the terrain: a hit at 8 over ground at 10 gives 10, and the lift makes it
        // 15. A hit at 12 gives 17.
        cursor = Vec3(rayHit.x, rayHit.y > ground ? rayHit.y : ground, rayHit.z);
    }
    cursor.y += editor_icons::kCursorLift;
    // 4-5.
    DrivingLine& line = world->getDrivingLines().getMasterLine();
    const int32_t points = line.getControlPoints().getCount();
    // A line of fewer than four points is accepted as it stands; from four on its end must be
    // smooth and its status 0.
    bool valid = points < editor_icons::kLinePointsFollowing || (line.isEndSmooth() && line.getStatus() == 0);
    if (world->clampToWorldLimits(cursor, false, 0.0f, 0.0f))
        valid = false;
    // Stored even when invalid, so the cursor has a position and the flag tells whether a point
    // may go there.
    m_drivingLineCursor = cursor;
    m_drivingLineCursorValid = valid;
    // 6. The line's last user point follows.
    if (points < editor_icons::kLinePointsFollowing)
        return;
    kz::BaseObject* last = editor_icons::lastUserPoint(line);
    if (last == nullptr)
        return;
    GameBase* game = GameBase::getInstance();
    if (game != nullptr && game->m_pDelayedOperationQueue != nullptr)
        game->m_pDelayedOperationQueue->queueOperation(
            new DOObjectModify(ObjectModification(last, cursor, last->getRotation())), 0, 0);
    // Needs just x and z and is set at once, while the point's object moves when its queued
    // operation runs. Without a queue only the line is changed.
    world->getDrivingLines().setControlPointPosition(last, kz::Vector2<float>(cursor.x, cursor.z));
    addPendingFlags(PendingDrivingLine);
}
