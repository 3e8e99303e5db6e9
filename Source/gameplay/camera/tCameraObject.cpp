/*
 * Holds a placed camera's lens, look and focus settings and turns the placement of its scene
 * object into the view of an engine camera. Setting changes and object moves lead to updateView,
 * which reads the view object's place, turns the scene object towards a target if one is set, and
 * writes the result into m_camera. Starting values come from the manager's default camera. The
 * position and target queries can also look ahead to transforms that are queued but not yet run.
 * Those queued by the cameras go through operations shared by the whole process, which
 * releaseQueueSites has to empty. The last part draws the editor's lines.
 */
#include "Source/gameplay/camera/tCameraObject.h"

#include "Source/DelayedOperation/tDOObjectModify.h"
#include "Source/DelayedOperation/tObjectModification.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/camera/tCameraObjectDefault.h"
#include "Source/gameplay/camera/tCameraObjectManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzMatrix.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/physics/kzBulletObject.h"

#include <cmath>

using kz::BaseObject;
using Vec3 = CameraObject::Vec3;
using Quat = CameraObject::Quat;

namespace cam_object {

const kz::Color kTargetLineColour(1.0f, 0.0f, 0.0f, 1.0f);
const kz::Color kFocusLineColour(0.0f, 1.0f, 1.0f, 1.0f);
constexpr float kLineWidth = 0.09f;
constexpr int32_t kEditorModeScreenshot = 6;

// The physics body of an object (class 3, kind 1), when it has a live one.
kz::BulletObject* liveBody(BaseObject* object)
{
    // The type checks must come before the cast below, which does no checking of its own.
    if (object == nullptr || object->getType() != kz::OBJECT_TYPE_PHYSICS ||
        object->getSubTypeByte() != kz::OBJECT_TYPE_BULLET)
        return nullptr;
    auto* body = static_cast<kz::BulletObject*>(object);
    return body->getRigidBody() != nullptr ? body : nullptr;
}

// The rotation matrix (rows: the turned x, y and z axes) of a rotation.
kz::Matrix<float> rotationMatrix(const Quat& rotation, const Vec3& translation)
{
    kz::Matrix<float> m;
    m.setRotationTranslate(rotation, translation);
    return m;
}

} // namespace cam_object

// Leaves the engine camera unplaced; the first updateView, for instance through resetToDefaults,
// gives it a view.
CameraObject::CameraObject(CameraObjectManager& manager, BaseObject* sceneObject)
    : m_manager(manager), m_sceneObject(sceneObject), m_viewObject(findViewObject(sceneObject)),
      m_camera(kz::makeRef<kz::graphics::engine::Camera>())
{
}

// Copies the settings of another camera onto a new scene object. The view object is looked up
// afresh from that object, while the target and focus objects are shared with the source. The
// engine camera is a clone of its own, so later lens changes do not reach the source.
CameraObject::CameraObject(CameraObjectManager& manager, BaseObject* sceneObject, const CameraObject& source)
    : m_manager(manager), m_sceneObject(sceneObject), m_viewObject(findViewObject(sceneObject)),
      m_camera(kz::Ref<kz::graphics::engine::Camera>::adopt(
          static_cast<kz::graphics::engine::Camera*>(source.m_camera->clone(false, 0)))),
      m_type(source.m_type), m_enabled(source.m_enabled), m_targetType(source.m_targetType),
      m_postEffect(source.m_postEffect), m_targetObject(source.m_targetObject), m_exposure(source.m_exposure),
      m_interpolationFactor(source.m_interpolationFactor), m_interpolationFactor2(source.m_interpolationFactor2),
      m_colorTint(source.m_colorTint), m_dofEnabled(source.m_dofEnabled),
      m_dofFocusTargetType(source.m_dofFocusTargetType), m_dofFocusDistance(source.m_dofFocusDistance),
      m_dofFocusObject(source.m_dofFocusObject), m_dofNearBlur(source.m_dofNearBlur), m_dofFarBlur(source.m_dofFarBlur),
      m_showVisualizationAlways(source.m_showVisualizationAlways)
{
    // The range is a lens setting of the camera that a clone starts afresh.
    m_camera->setMaxViewDistance(source.m_camera->getMaxViewDistance());
    // Comes after the range is set, because updateView places the look-at point that far ahead.
    updateView(nullptr, false, false);
}

CameraObject::~CameraObject() = default;

// Picks the object whose placement the view follows: the first physics body found from the scene
// object, or else the scene object itself. Null gives null, which updateView and the position
// queries check for.
BaseObject* CameraObject::findViewObject(BaseObject* sceneObject)
{
    if (sceneObject == nullptr)
        return nullptr;
    // One slot is enough, since only the first match is used.
    BaseObject* found[1] = {nullptr};
    if (sceneObject->collectObjectsOfKind(found, 1, kz::OBJECT_TYPE_PHYSICS, kz::OBJECT_TYPE_BULLET, false, 0) > 0)
        return found[0];
    // A camera object without a body is viewed from its own place.
    return sceneObject;
}

// ---- Defaults: a placed camera takes the global default camera's look ----

float CameraObject::getDefaultFov() const
{
    // The default camera may be missing, in which case a built-in value answers. The other
    // getDefault methods work the same way, each with its own fallback.
    const CameraObjectDefault* global = m_manager.getDefaultCamera(0);
    return global != nullptr ? global->getFov() : CameraObjectDefault::kDefaultFov;
}

float CameraObject::getDefaultExposure() const
{
    const CameraObjectDefault* global = m_manager.getDefaultCamera(0);
    return global != nullptr ? global->getExposure() : 1.0f;
}

void CameraObject::getDefaultColorTint(kz::Color& out) const
{
    const CameraObjectDefault* global = m_manager.getDefaultCamera(0);
    out = global != nullptr ? global->getColorTint() : kz::Color(1.0f, 1.0f, 1.0f, 1.0f);
}

uint32_t CameraObject::getDefaultPostEffect() const
{
    const CameraObjectDefault* global = m_manager.getDefaultCamera(0);
    return global != nullptr ? global->getPostEffect() : 0;
}

float CameraObject::getDefaultFocusDistance() const
{
    const CameraObjectDefault* global = m_manager.getDefaultCamera(0);
    return global != nullptr ? global->getDofFocusDistance() : 20.0f;
}

uint32_t CameraObject::getDefaultFocusTargetType() const
{
    const CameraObjectDefault* global = m_manager.getDefaultCamera(0);
    // Without a default camera, focus follows the rider's head, as getTargetDistance resolves this
    // type.
    return global != nullptr ? global->getDofFocusTargetType() : FocusCharacter;
}

float CameraObject::getDefaultNearBlur() const
{
    const CameraObjectDefault* global = m_manager.getDefaultCamera(0);
    return global != nullptr ? global->getDofNearBlur() : 0.5f;
}

float CameraObject::getDefaultFarBlur() const
{
    const CameraObjectDefault* global = m_manager.getDefaultCamera(0);
    return global != nullptr ? global->getDofFarBlur() : 2.0f;
}

bool CameraObject::getDefaultDofEnabled() const
{
    const CameraObjectDefault* global = m_manager.getDefaultCamera(0);
    // Without a default camera, depth of field is off.
    return global != nullptr && global->isDofEnabled();
}

// Restores the settings to the global defaults and rebuilds the view. The target object itself is
// kept, but with TargetNone updateView no longer turns the camera towards it.
void CameraObject::resetToDefaults()
{
    m_type = TypeInterpolate;
    m_targetType = TargetNone;
    m_enabled = true;
    m_camera->setFieldOfView(getDefaultFov());
    m_camera->setMaxViewDistance(kDefaultRange);
    m_interpolationFactor = 1.0f;
    m_interpolationFactor2 = 1.0f;
    m_showVisualizationAlways = false;
    copyEnginePlanesFromRenderer();
    m_postEffect = getDefaultPostEffect();
    m_exposure = getDefaultExposure();
    getDefaultColorTint(m_colorTint);
    m_dofEnabled = getDefaultDofEnabled();
    m_dofFarBlur = getDefaultFarBlur();
    m_dofNearBlur = getDefaultNearBlur();
    m_dofFocusDistance = getDefaultFocusDistance();
    m_dofFocusObject = nullptr;
    m_dofFocusTargetType = getDefaultFocusTargetType();
    m_angle = 0.0f;
    // Last, so that the view is built from the range and target type set above.
    updateView(nullptr, false, false);
}

void CameraObject::copyEnginePlanesFromRenderer()
{
    float nearPlane = 0.0f;
    float farPlane = 0.0f;
    // The near and far planes stay as they were when the renderer has no main camera to report
    // them.
    if (m_manager.rendererMainCameraPlanes(nearPlane, farPlane)) {
        m_camera->setNear(nearPlane);
        m_camera->setFar(farPlane);
    }
}

// ---- Settings ----

void CameraObject::setTargetType(uint32_t type)
{
    // Only the low byte is kept: 0x101 becomes 1.
    m_targetType = type & 0xffu;
    updateView(nullptr, false, false);
}

// Passing false for update lets a caller change several settings and rebuild the view once at the
// end; setFov and setRange offer the same.
void CameraObject::setTargetObject(BaseObject* object, bool update)
{
    m_targetObject = object;
    if (update)
        updateView(nullptr, false, false);
}

float CameraObject::getFov() const
{
    return m_camera->getFieldOfView();
}

void CameraObject::setFov(float radians, bool update)
{
    m_camera->setFieldOfView(radians);
    if (update)
        updateView(nullptr, false, false);
}

float CameraObject::getRange() const
{
    return m_camera->getMaxViewDistance();
}

// The range is also the distance of the look-at point, so a change without an update leaves the
// old target in the engine camera.
void CameraObject::setRange(float range, bool update)
{
    m_camera->setMaxViewDistance(range);
    if (update)
        updateView(nullptr, false, false);
}

void CameraObject::setPostEffect(uint32_t index)
{
    // Clamped before it is narrowed to a byte: 300 becomes 255, where a plain cast would wrap to
    // 44 and could pass for a different effect.
    m_postEffect = checkedPostEffect(static_cast<uint8_t>(index > 0xffu ? 0xffu : index));
}

// Valid indices run from 0 to kPostEffectCount - 1; anything higher is logged and replaced by 0,
// so the stored index always fits the table.
uint32_t CameraObject::checkedPostEffect(uint8_t stored)
{
    if (stored < kPostEffectCount)
        return stored;
    KZ_LOG_WARNING("Camera post effect %u is not in the table of %d; the default is used\n", stored,
                   kPostEffectCount);
    return 0;
}

// Disabling the active camera hands the view to the manager's fallback. Enabling a camera does not
// activate it.
void CameraObject::setEnabled(bool enabled)
{
    m_enabled = enabled;
    if (!enabled && m_manager.getActiveCamera() == this)
        m_manager.activateFallbackCamera();
}

Vec3 CameraObject::getUpVector() const
{
    return m_camera->getUpVector();
}

// ---- View ----

void CameraObject::refreshAngle()
{
    if (m_viewObject == nullptr)
        return;
    Quat rotation = m_viewObject->getTransformedRotation();
    // A rotation of almost no length is left alone, as normalizing it would divide by nearly zero.
    if (rotation.getLength() > 1e-6f)
        rotation.normalize();
    rotation.conjugate();
    // The z angle of the inverse rotation, kept because targetFacingRotation passes it on when it
    // builds a new facing from scratch.
    m_angle = rotation.toEuler().z;
}

Quat CameraObject::targetFacingRotation() const
{
    // The default camera looks between two stored points, which updateView keeps current; a placed
    // camera looks from its scene object to its target object.
    if (isDefaultCamera())
        return GameUtils::lookAt(m_position, m_targetPoint, m_angle);
    return GameUtils::lookAtObject(m_sceneObject, m_targetObject, m_angle);
}

// Rebuilds the engine camera's view. moved names an object that has just moved, or is null for a
// general refresh; queue defers the turn of the scene object instead of applying it at once. The
// engine camera itself is updated immediately either way.
void CameraObject::updateView(BaseObject* moved, bool onlyIfEnabled, bool queue)
{
    // The active camera is still updated when disabled, since its view is the one in use.
    if (onlyIfEnabled && !m_enabled && m_manager.getActiveCamera() != this)
        return;
    if (m_viewObject == nullptr)
        return;
    Vec3 viewPosition = m_viewObject->getTransformedPosition();
    Quat viewRotation = m_viewObject->getTransformedRotation();
    // A live body's own rotation takes precedence over the one stored in the scene.
    if (kz::BulletObject* body = cam_object::liveBody(m_viewObject))
        viewRotation = body->getRotation();
    if (isDefaultCamera()) {
        const auto* self = static_cast<const CameraObjectDefault*>(this);
        // The default camera works from its own copies of the points, so they are renewed only
        // when the object behind them is the one that moved.
        if (moved != nullptr && moved == m_targetObject)
            m_targetPoint = moved->getTransformedPosition();
        if (moved != nullptr && moved == self->getSceneObject())
            m_position = moved->getTransformedPosition();
        getPosition(viewPosition, false);
    }
    // Has to come before the target branch, which uses the angle to build the facing rotation.
    if (moved != nullptr && moved == m_sceneObject)
        refreshAngle();
    // With an object target the rotation read above is replaced, and the scene object is turned to
    // match, so object and view agree.
    if (m_targetType == TargetObject && m_targetObject != nullptr) {
        viewRotation = targetFacingRotation();
        if (queue)
            queueTransform(SiteView, m_sceneObject, &viewPosition, &viewRotation);
        else
            m_manager.getTrack().applyObjectTransform(m_sceneObject, viewPosition, viewRotation,
                                                      m_sceneObject->getScale());
    }
    const kz::Matrix<float> view = cam_object::rotationMatrix(viewRotation, viewPosition);
    // The up vector is a direction, so only the rotation part is applied; the full transform would
    // add the camera's position to it.
    m_camera->setUpVector(view.transformVector3x3(Vec3(0.0f, 1.0f, 0.0f)));
    m_camera->setPosition(viewPosition);
    m_camera->updateTransformMatrix();
    // A point straight ahead on the local z axis, at the range. Unrotated at (0, 5, 0) with a
    // range of 100, the camera looks at (0, 5, 100).
    m_camera->lookAt(view.transformVector(Vec3(0.0f, 0.0f, getRange())));
    m_camera->updateMatrices();
}

namespace cam_object {

// One operation per call site for the whole process, kept by it and filled anew before each
// queueing; queued again before its run, it runs the latest values twice.
DOObjectModify* queueSites()
{
    static DOObjectModify sites[CameraObject::kQueueSiteCount];
    return sites;
}

} // namespace cam_object

void CameraObject::releaseQueueSites()
{
    // The operations hold counted references to the last objects they moved: dropped here, with
    // the cameras, so that no scene object outlives its track (and the graphics device) in them.
    DOObjectModify* sites = cam_object::queueSites();
    for (int32_t site = 0; site < kQueueSiteCount; ++site)
        sites[site].clear();
}

// Fills the operation of the given site and hands it to the manager. A null position or rotation
// leaves that part of the object untouched.
void CameraObject::queueTransform(QueueSite site, BaseObject* object, const Vec3* position, const Quat* rotation) const
{
    DOObjectModify& operation = cam_object::queueSites()[site];
    // The operation lives in static storage, so it must never be deleted after it has run.
    operation.m_deleteAfterRun = false;
    // Drops what the site held from its previous use, including its reference to that object.
    operation.clear();
    ObjectModification modification(object);
    if (position != nullptr)
        modification.setPosition(*position);
    if (rotation != nullptr)
        modification.setRotation(*rotation);
    modification.addFlags(ObjectModification::QuietTransform);
    operation.setSingle(modification);
    m_manager.queueModification(operation);
}

// Answers where the camera is or, with includePending, where it is about to be. The first source
// that applies wins: a position queued for the scene object, the live body, then a position queued
// for the parent or the parent's body, and failing all these the current place.
void CameraObject::getPosition(Vec3& out, bool includePending) const
{
    out = m_viewObject != nullptr ? m_viewObject->getTransformedPosition() : Vec3();
    if (!includePending || m_viewObject == nullptr)
        return;
    if (const ObjectModification* pending = m_manager.findPendingModification(m_sceneObject)) {
        // A queued change may carry only a rotation; its position is then not filled in and the
        // search goes on.
        if (pending->getFlags() & ObjectModification::Position) {
            out = pending->getPosition();
            return;
        }
    }
    if (kz::BulletObject* body = cam_object::liveBody(m_viewObject)) {
        out = body->getPosition();
        return;
    }
    BaseObject* parent = m_sceneObject != nullptr ? m_sceneObject->getParent() : nullptr;
    if (parent == nullptr)
        return;
    // Carries the camera along with its parent. With the camera at (12, 3, 0) and the parent at
    // (10, 0, 0), the offset is (2, 3, 0); a parent queued to go to (20, 0, 0) gives (22, 3, 0).
    const Vec3 offset = out - parent->getTransformedPosition();
    if (const ObjectModification* pending = m_manager.findPendingModification(parent)) {
        if (pending->getFlags() & ObjectModification::Position) {
            out = pending->getPosition() + offset;
            return;
        }
    }
    if (kz::BulletObject* body = cam_object::liveBody(parent))
        out = body->getPosition() + offset;
}

// Without includePending this is the point the engine camera last looked at. Otherwise it is
// worked out anew from the upcoming position and rotation, with the sources tried in much the same
// order as in getPosition.
void CameraObject::getTarget(Vec3& out, bool includePending) const
{
    if (!includePending || m_viewObject == nullptr) {
        out = m_camera->getTarget();
        return;
    }
    Vec3 position;
    getPosition(position, true);
    Quat rotation = m_viewObject->getTransformedRotation();
    const ObjectModification* pending = m_manager.findPendingModification(m_sceneObject);
    BaseObject* parent = m_sceneObject != nullptr ? m_sceneObject->getParent() : nullptr;
    if (pending != nullptr && (pending->getFlags() & ObjectModification::Rotation)) {
        rotation = pending->getRotation();
    } else if (kz::BulletObject* body = cam_object::liveBody(m_viewObject)) {
        rotation = body->getRotation();
    } else if (parent != nullptr) {
        // Takes the parent's current rotation out of the view's and puts its upcoming one in. If
        // the parent has not turned, the two cancel out and the view's rotation is unchanged.
        Quat relative = parent->getTransformedRotation();
        relative.conjugate();
        relative = m_viewObject->getTransformedRotation() * relative;
        const ObjectModification* parentPending = m_manager.findPendingModification(parent);
        if (parentPending != nullptr && (parentPending->getFlags() & ObjectModification::Rotation))
            rotation = relative * parentPending->getRotation();
        else if (kz::BulletObject* body = cam_object::liveBody(parent))
            rotation = relative * body->getRotation();
    }
    out = cam_object::rotationMatrix(rotation, position).transformVector(Vec3(0.0f, 0.0f, getRange()));
}

void CameraObject::getReferencePoint(Vec3& out) const
{
    // The scene object's own place, which can differ from that of the body the view follows.
    out = m_sceneObject != nullptr ? m_sceneObject->getTransformedPosition() : Vec3();
}

// The distance for depth of field, measured from the renderer's camera and not from this one. When
// the focus target or the renderer's position is not available, the fixed focus distance is used.
float CameraObject::getTargetDistance() const
{
    Vec3 eye;
    switch (m_dofFocusTargetType) {
    case FocusCharacter: {
        Vec3 head;
        // Both positions must be known, or the difference below would use an unset point.
        if (m_manager.rendererCameraPosition(eye) && m_manager.riderHeadPosition(head))
            return (head - eye).getLength();
        return m_dofFocusDistance;
    }
    case FocusObject:
        if (m_dofFocusObject != nullptr && m_manager.rendererCameraPosition(eye))
            return (m_dofFocusObject->getTransformedPosition() - eye).getLength();
        return m_dofFocusDistance;
    default:
        return m_dofFocusDistance;
    }
}

// ---- Editor lines ----

bool CameraObject::editorShowsVolume() const
{
    // Selecting either the camera or its target shows the volume. Screenshot mode hides it even
    // when it is set to show always.
    const bool selected = m_manager.isEditorSelected(m_sceneObject) || m_manager.isEditorSelected(m_targetObject);
    return (selected || m_showVisualizationAlways) && m_manager.editorMode() != cam_object::kEditorModeScreenshot;
}

void CameraObject::drawTargetLines(const Vec3& from)
{
    Vec3 target;
    // Without an object target the line runs to the point the engine camera looks at.
    if (m_targetType == TargetObject && m_targetObject != nullptr)
        target = m_targetObject->getTransformedPosition();
    else
        getTarget(target, false);
    m_manager.addEditorLine(from, target, cam_object::kTargetLineColour, cam_object::kLineWidth);
    if (m_dofFocusObject != nullptr)
        m_manager.addEditorLine(from, m_dofFocusObject->getTransformedPosition(), cam_object::kFocusLineColour, cam_object::kLineWidth);
}

void CameraObject::drawViewVolume(const Vec3& apex)
{
    if (!editorShowsVolume() || m_viewObject == nullptr)
        return;
    const float range = getRange();
    // With a field of view of 90 degrees and a range of 10, the half height is tan(45°) * 10 = 10.
    // The aspect factor is height over width, hence the division: 0.5625 gives a half width of
    // about 17.8. A factor of zero or less falls back to a square.
    const float halfHeight = std::tan(getFov() * 0.5f) * range;
    const float aspect = m_camera->getAspectFactor();
    const float halfWidth = aspect > 0.0f ? halfHeight / aspect : halfHeight;
    const kz::Matrix<float> view = cam_object::rotationMatrix(m_viewObject->getTransformedRotation(), apex);
    Vec3 corners[4];
    // The corners go round the rectangle, so that each one and the next form an edge; another
    // order would draw diagonals.
    const float signs[4][2] = {{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}};
    for (int i = 0; i < 4; ++i)
        corners[i] = view.transformVector(Vec3(signs[i][0] * halfWidth, signs[i][1] * halfHeight, range));
    for (int i = 0; i < 4; ++i) {
        m_manager.addEditorLine(apex, corners[i], cam_object::kTargetLineColour, cam_object::kLineWidth);
        // The modulo joins the last corner back to the first and closes the far rectangle.
        m_manager.addEditorLine(corners[i], corners[(i + 1) % 4], cam_object::kTargetLineColour, cam_object::kLineWidth);
    }
}

// Draws nothing while the editor's mover is active. The target lines do not depend on the
// selection; the volume makes its own check.
void CameraObject::drawVisualization()
{
    if (m_manager.editorMoverActive() || m_sceneObject == nullptr)
        return;
    const Vec3 from = m_sceneObject->getTransformedPosition();
    drawTargetLines(from);
    drawViewVolume(from);
}
