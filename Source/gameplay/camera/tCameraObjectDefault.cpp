/*
 * Drives a camera that places itself relative to something it follows: the rider's frame, a
 * character object or a chosen track object. The constructor creates a camera object and a target
 * object in the track, and the destructor removes both. For each view, computeView asks
 * findReference for a position, rotation and direction, turns the stored offsets into a camera
 * place and a look-at point, moves the two objects there and ends in updateView. recordOffsets
 * works the other way, deriving the offsets from where the objects stand now, so offsets and
 * recorded reference must always change together.
 */
#include "Source/gameplay/camera/tCameraObjectDefault.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/camera/tCameraObjectManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/base/kzMatrix.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"

#include <cmath>
#include <numbers>

using kz::BaseObject;
using Vec2 = CameraObjectDefault::Vec2;
using Vec3 = CameraObject::Vec3;
using Quat = CameraObject::Quat;

namespace cam_default {
constexpr int32_t kEditorModeIdle = 3;
constexpr int32_t kTestDriveRecording = 2;
const kz::Color kFollowLineColour(0.0f, 0.0f, 1.0f, 1.0f);
constexpr float kLineWidth = 0.09f;

// A new, activated object of the default camera; null without an object library.
BaseObject* createActivated(Track& track, uint32_t typeId)
{
    BaseObject* object = track.createObject(typeId, 1, false);
    if (object != nullptr)
        track.activateObject(object, Track::KindUnfiled, false, true);
    return object;
}

// An object without track data or a scene group is skipped, so the result of a failed
// createActivated can be passed in as well.
void setHidden(BaseObject* object, bool hidden)
{
    const TrackObjectData* data = TrackObjectData::of(object);
    if (data == nullptr || data->sceneGroup == nullptr)
        return;
    if (hidden)
        data->sceneGroup->addFlag(kz::OCTREE_ITEM_FLAG_HIDDEN);
    else
        data->sceneGroup->removeFlag(kz::OCTREE_ITEM_FLAG_HIDDEN);
}

// A null object gives a default-constructed point, which spares the callers a check of their own.
Vec3 worldPosition(BaseObject* object)
{
    return object != nullptr ? object->getTransformedPosition() : Vec3();
}

} // namespace cam_default

// The camera object is created and activated while the base class's argument is evaluated, so the
// base receives it ready. Either object may be null, hence the checks below.
CameraObjectDefault::CameraObjectDefault(CameraObjectManager& manager, bool global)
    : CameraObject(manager, cam_default::createActivated(manager.getTrack(), librarytypes::kDefaultCamera)),
      m_global(global)
{
    Track& track = manager.getTrack();
    m_targetObject = cam_default::createActivated(track, librarytypes::kDefaultCameraTarget);
    if (m_sceneObject != nullptr) {
        track.applyObjectTransform(m_sceneObject, Vec3(0.0f, 0.0f, 0.0f), m_sceneObject->getRotation(),
                                   m_sceneObject->getScale());
        // Colour tells the pairs apart: blue camera and white target for the global camera, red
        // for both objects of the local one.
        GameUtils::blendObjectColor(m_sceneObject,
                                    global ? kz::Color(0.0f, 0.0f, 1.0f, 1.0f) : kz::Color(1.0f, 0.0f, 0.0f, 1.0f),
                                    1.0f);
    }
    if (m_targetObject != nullptr) {
        track.applyObjectTransform(m_targetObject, Vec3(1.0f, 1.0f, 1.0f), m_targetObject->getRotation(),
                                   m_targetObject->getScale());
        GameUtils::blendObjectColor(m_targetObject,
                                    global ? kz::Color(1.0f, 1.0f, 1.0f, 1.0f) : kz::Color(1.0f, 0.0f, 0.0f, 1.0f),
                                    1.0f);
    }
    // Set here as well because the reset below returns early for a local camera outside supercross
    // and would leave it untouched.
    m_relativeObjectType = RelativeCharacter;
    // The local camera's reset leaves its lens alone outside supercross; it starts with the
    // default lens so that a track switched to supercross later saves a record it can read back.
    m_camera->setFieldOfView(kDefaultFov);
    m_camera->setMaxViewDistance(kDefaultRange);
    // Called during construction, so this class's version runs even if a further derived class
    // overrides it. It needs both objects and the engine camera in place.
    resetToDefaults();
}

CameraObjectDefault::~CameraObjectDefault()
{
    Track& track = m_manager.getTrack();
    BaseObject* cameraObject = m_sceneObject;
    BaseObject* targetObject = m_targetObject;
    // The members are cleared before the removal, so neither code that reaches this camera
    // meanwhile nor the base destructor afterwards sees pointers to removed objects.
    m_sceneObject = m_viewObject = m_targetObject = nullptr;
    track.removeObject(cameraObject, true, false);
    track.removeObject(targetObject, true, false);
}

void CameraObjectDefault::setObjectsHidden(bool hidden)
{
    cam_default::setHidden(m_sceneObject, hidden);
    cam_default::setHidden(m_targetObject, hidden);
}

void CameraObjectDefault::resetToDefaults()
{
    Track& track = m_manager.getTrack();
    const int32_t gameMode = track.getGameMode();
    // The local camera is used in supercross only. Elsewhere its objects are hidden and its
    // behaviours, offsets and look stay as they were.
    if (gameMode != Track::kGameModeSupercross && !m_global) {
        setObjectsHidden(true);
        return;
    }
    m_relativeObjectType = RelativeCharacter;
    m_relativeObject = nullptr;
    setObjectsHidden(false);
    // These places matter when computeView finds no reference, as it then takes the view from the
    // objects themselves. They differ so that the camera has a direction to look in.
    if (m_sceneObject != nullptr)
        track.applyObjectTransform(m_sceneObject, Vec3(1.0f, 0.0f, 0.0f), Quat(), m_sceneObject->getScale());
    if (m_targetObject != nullptr)
        track.applyObjectTransform(m_targetObject, Vec3(0.0f, 0.0f, 0.0f), Quat(), m_targetObject->getScale());

    m_positionInterpolation = 0.05f;
    m_targetInterpolation = 0.09f;
    m_targetType = TargetObject;
    m_assisted = true;
    m_interpolationFactor = 1.0f;
    m_interpolationFactor2 = 1.0f;
    m_dofEnabled = false;
    m_dofFarBlur = 2.0f;
    m_dofNearBlur = 0.5f;
    m_dofFocusDistance = 20.0f;
    m_dofFocusTargetType = FocusCharacter;
    m_dofFocusObject = nullptr;
    m_postEffect = 0;
    m_angle = 0.0f;
    m_targetBehaviour = BehaviourDrivingLine;
    m_positionBehaviour = BehaviourDrivingLine;
    m_camera->setFieldOfView(kDefaultFov);
    m_camera->setMaxViewDistance(kDefaultRange);
    m_exposure = 1.0f;
    m_colorTint = kz::Color(1.0f, 1.0f, 1.0f, 1.0f);
    copyEnginePlanesFromRenderer();

    // The distances grow with the gap between driving lines. With a gap of 4 the global camera
    // gets m = 1.6 and h = 2, so its position offset is (0.44, 3.44, -9.6) and its target offset
    // (3.96, 0, 0); the local one gets m = h = 2 and the offset (4, 9, -16). Outside supercross
    // only the global camera gets this far, with 0.85 for both.
    float m = 0.85f;
    float h = 0.85f;
    if (gameMode == Track::kGameModeSupercross) {
        const float gap = track.getDrivingLines().getLineGap();
        m = m_global ? 1.0f + 0.15f * gap : 1.0f + 0.25f * gap;
        h = 1.0f + 0.25f * gap;
    }
    // The default offsets below are laid out for a reference heading along +x; the driving-line
    // behaviour turns them from this direction to the current one.
    m_referenceDirection = Vec2(1.0f, 0.0f);
    if (m_global) {
        m_positionOffset = Vec3(0.4f * m - 0.2f, 0.9f * m + h, -6.0f * m);
        m_targetOffset = Vec3(1.6f * (m + 1.0f) - 0.2f, 0.0f, 0.0f);
    } else {
        m_positionOffset = Vec3(4.0f, h + 7.0f, -8.0f * m);
        m_targetOffset = Vec3(5.74f, 0.0f, 0.0f);
    }
    if (m_manager.editorKind() == 0)
        setObjectsHidden(true);
    // Unqueued, so the objects stand at their computed places when the reset returns.
    Reference reference;
    computeView(reference, false, false);
}

// ---- Placement ----

bool CameraObjectDefault::findReference(Reference& reference, bool useHeading) const
{
    const int32_t character = m_manager.gameCharacter();
    BaseObject* characterObject = m_manager.gameCharacterObject();
    // The manager's follow frame serves the character case unless a separate character object
    // exists, that is, a character value above 1 with a non-null object. It needs no driving
    // lines, unlike the path further down.
    if (m_relativeObjectType == RelativeCharacter && (character <= 1 || characterObject == nullptr)) {
        if (!m_manager.followCameraFrame(m_global ? 2 : 1, reference.position, reference.rotation,
                                         reference.direction, reference.further, reference.values))
            return false;
        // Replaces the frame's rotation by one built from the direction alone, with the heading
        // brought into 0 to 2 pi. A direction of (1, -1) gives -pi/4 and becomes 7 pi/4; (0, -1)
        // takes the first branch and gives 3 pi/2.
        if (useHeading) {
            float heading;
            if (std::fabs(reference.direction.x) < 1e-6f)
                heading = reference.direction.y >= 0.0f ? std::numbers::pi_v<float> * 0.5f
                                                        : std::numbers::pi_v<float> * 1.5f;
            else
                heading = std::atan2(reference.direction.y, reference.direction.x);
            if (heading < 0.0f)
                heading += 2.0f * std::numbers::pi_v<float>;
            reference.rotation = Quat(-heading, 0.0f, 0.0f);
            reference.position = reference.further[0];
        }
        return true;
    }
    const Track& track = m_manager.getTrack();
    if (track.getDrivingLines().getLineCount() <= 0)
        return false;
    // A chosen object wins over the character object. If the type asks for an object but none is
    // set, the character object still serves when the character value is 2.
    BaseObject* followed = nullptr;
    if (m_relativeObjectType == RelativeObject && m_relativeObject != nullptr)
        followed = m_relativeObject;
    else if (character == 2 && characterObject != nullptr)
        followed = characterObject;
    if (followed == nullptr)
        return false;
    reference.position = followed->getTransformedPosition();
    reference.rotation = GameUtils::getObjectOrientation(followed);
    int32_t hint = 0;
    kz::Vector2<float> nearest;
    // Only the direction of the nearest line is kept; the projected point is discarded, since the
    // reference stays at the followed object.
    track.projectOnNearestDrivingLine(nearest, hint, reference.position, reference.direction);
    reference.values[0] = reference.values[1] = 0.0f;
    return true;
}

// Without a reference the view stays where the two objects are. The members are set before
// anything moves, because both the placement and the closing updateView work from them.
void CameraObjectDefault::computeView(Reference& reference, bool queue, bool useHeading)
{
    if (findReference(reference, useHeading)) {
        m_targetPoint = applyTargetBehaviour(reference.position, reference.rotation, reference.direction);
        m_position = applyPositionBehaviour(reference.position, reference.rotation, reference.direction);
    } else {
        m_targetPoint = cam_default::worldPosition(m_targetObject);
        m_position = cam_default::worldPosition(m_sceneObject);
    }
    if (queue) {
        // Each object has its own queue site because a site refills one reusable operation;
        // sharing one would overwrite the first move with the second. The rotation is left out, so
        // only the position is changed.
        if (m_sceneObject != nullptr)
            queueTransform(SiteCameraObject, m_sceneObject, &m_position, nullptr);
        if (m_targetObject != nullptr)
            queueTransform(SiteTargetObject, m_targetObject, &m_targetPoint, nullptr);
    } else {
        placeObject(m_sceneObject, m_position);
        placeObject(m_targetObject, m_targetPoint);
    }
    updateView(nullptr, false, queue);
}

// Moves the object keeping its rotation and scale.
void CameraObjectDefault::placeObject(BaseObject* object, const Vec3& position)
{
    if (object != nullptr)
        m_manager.getTrack().applyObjectTransform(object, position, object->getRotation(), object->getScale());
}

// Turns a stored offset into a world point around the reference, whose position, rotation and
// direction are p, q and d. The static behaviour ignores the reference and returns the place of
// the own object; an unknown value returns the reference position itself.
Vec3 CameraObjectDefault::applyBehaviour(uint32_t behaviour, const Vec3& offset, BaseObject* own, const Vec3& p,
                                         const Quat& q, const Vec2& d) const
{
    switch (behaviour) {
    case BehaviourDrivingLine:
        return p + GameUtils::turnOffsetByHeading(offset, m_referenceDirection, d);
    case BehaviourGlueToTarget: {
        // q * inverse is the rotation gained since the offsets were recorded, so an unchanged
        // reference leaves the offset as it is. The copy is needed because invert works in place.
        Quat inverse = m_referenceRotation;
        inverse.invert();
        kz::Matrix<float> turn;
        turn.setRotation(q * inverse);
        return p + turn.transformVector3x3(offset);
    }
    case BehaviourKeepPosition:
        return p + offset;
    case BehaviourStatic:
        return cam_default::worldPosition(own);
    default:
        return p;
    }
}

Vec3 CameraObjectDefault::applyPositionBehaviour(const Vec3& position, const Quat& rotation, const Vec2& direction) const
{
    return applyBehaviour(m_positionBehaviour, m_positionOffset, m_sceneObject, position, rotation, direction);
}

Vec3 CameraObjectDefault::applyTargetBehaviour(const Vec3& position, const Quat& rotation, const Vec2& direction) const
{
    return applyBehaviour(m_targetBehaviour, m_targetOffset, m_targetObject, position, rotation, direction);
}

// Offsets are plain world differences: a camera at (3, 5, 0) and a reference at (1, 0, 0) give (2,
// 5, 0), and under BehaviourKeepPosition a reference moved to (11, 0, 0) puts the camera at (13,
// 5, 0). Rotation and direction are stored with them as the base for later turns. Without a
// reference the old values all stay.
void CameraObjectDefault::recordOffsets()
{
    Reference reference;
    if (!findReference(reference, false))
        return;
    m_targetOffset = cam_default::worldPosition(m_targetObject) - reference.position;
    m_positionOffset = cam_default::worldPosition(m_sceneObject) - reference.position;
    m_referenceRotation = reference.rotation;
    m_referenceDirection = reference.direction;
}

// The offsets are measured against whatever findReference picks, so m_relativeObjectType must
// already be RelativeObject for the new object to count.
void CameraObjectDefault::setRelativeObject(BaseObject* object)
{
    m_relativeObject = object;
    recordOffsets();
}

// True while a test drive is recording, or with no test drive and the editor idle. In other states
// a behaviour change keeps the recorded offsets.
bool CameraObjectDefault::reRecordsOnBehaviourChange() const
{
    const int32_t testDrive = m_manager.editorTestDriveState();
    return testDrive == cam_default::kTestDriveRecording || (testDrive == 0 && m_manager.editorMode() == cam_default::kEditorModeIdle);
}

// Recording again makes the new behaviour start from the objects' present places instead of
// offsets taken at an earlier reference. Both offsets are renewed, not just the one for the
// position.
void CameraObjectDefault::setPositionBehaviour(uint32_t behaviour)
{
    m_positionBehaviour = behaviour;
    if (reRecordsOnBehaviourChange())
        recordOffsets();
}

void CameraObjectDefault::setTargetBehaviour(uint32_t behaviour)
{
    m_targetBehaviour = behaviour;
    if (reRecordsOnBehaviourChange())
        recordOffsets();
}

// ---- Queries ----

void CameraObjectDefault::getPosition(Vec3& out, bool) const
{
    // The pending flag makes no difference here: the computed place is already the one that queued
    // moves will give the object.
    out = m_position;
}

void CameraObjectDefault::getTarget(Vec3& out, bool) const
{
    out = m_targetPoint;
}

void CameraObjectDefault::getReferencePoint(Vec3& out) const
{
    if (m_relativeObjectType != RelativeCharacter && m_relativeObject != nullptr) {
        out = m_relativeObject->getTransformedPosition();
        return;
    }
    if (m_manager.followedBikeHeadPosition(out))
        return;
    // With neither an object nor a bike to refer to, the result is a point far below the origin,
    // so callers always get a value.
    out = Vec3(0.0f, -10000.0f, 0.0f);
}

bool CameraObjectDefault::followedPoint(Vec3& out) const
{
    if (m_relativeObject != nullptr) {
        out = m_relativeObject->getTransformedPosition();
        return true;
    }
    if (m_manager.gameCharacter() == 2 && m_manager.gameCharacterObject() != nullptr) {
        out = m_manager.gameCharacterObject()->getTransformedPosition();
        return true;
    }
    // bikeBodyPosition also reports whether the rider has come off; then the head is followed
    // instead of the bike, except for character 1. A false result leaves the follow line undrawn.
    bool riderOff = false;
    if (!m_manager.bikeBodyPosition(out, riderOff))
        return false;
    if (m_manager.gameCharacter() != 1 && riderOff)
        return m_manager.riderHeadPosition(out);
    return true;
}

void CameraObjectDefault::drawVisualization()
{
    if (m_manager.editorMoverActive() || m_sceneObject == nullptr)
        return;
    CameraObject::drawVisualization();
    Vec3 followed;
    if (followedPoint(followed))
        m_manager.addEditorLine(followed, m_sceneObject->getTransformedPosition(), cam_default::kFollowLineColour, cam_default::kLineWidth);
}
