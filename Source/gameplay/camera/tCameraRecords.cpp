/*
 * Converts camera settings to and from versioned byte records. Both writers emit just the newest
 * layout, which the readers know as version 9 for placed cameras and version 8 for the default
 * camera, while the readers also branch on older versions. No record carries its own version,
 * length or camera index, so every branch has to consume exactly the bytes its version holds, in
 * order. Placed cameras are matched to records purely by their order in the manager's list. The
 * default camera's reader can also make a dry run, and its result code tells the caller whether
 * the record was accepted.
 */
#include "Source/gameplay/camera/tCameraObject.h"
#include "Source/gameplay/camera/tCameraObjectDefault.h"
#include "Source/gameplay/camera/tCameraObjectManager.h"
#include "Source/gameplay/camera/tCameraRecordObjects.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzMatrix.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzCamera.h"

// The camera chunk's records (one per placed camera) and the default camera record that the
// track settings chunk embeds. Numbers are in the file's byte order (the reader's and writer's).

using kz::BaseObject;
using Vec3 = CameraObject::Vec3;
using Quat = CameraObject::Quat;

namespace cam_record {

constexpr int32_t kResultOk = 0;
// The default camera's readers return this for a version outside 0 to 8, a checked value out of
// range, or a reader that is no longer ok.
constexpr int32_t kResultFormat = 1025;
// In placed records of versions 0 and 1, this code is followed by a 32-bit name hash instead of
// being an object index.
constexpr int16_t kCodeBikePart = -2;
// Slightly more than 1/255, so the truncation in writeTint gives back the byte that was read: 255
// becomes about 1.0 and is written as 255 again.
constexpr float kColourByteScale = 0.003921569f;

Vec3 readVec3(kz::ByteReader& in)
{
    Vec3 value;
    in.readVector(value);
    return value;
}

// The turn of an object about its viewing direction, as the records store it.
float storedAngle(const BaseObject* object)
{
    // A missing object still yields a number, so the writer can store the angle field
    // unconditionally.
    if (object == nullptr)
        return 0.0f;
    Quat rotation = object->getTransformedRotation();
    if (rotation.getLength() > 1e-6f)
        rotation.normalize();
    // For a unit quaternion the conjugate is the inverse, so the angle is taken from the inverse
    // rotation. That is why the normalisation comes first; a near-zero length skips it to avoid
    // dividing by almost nothing.
    rotation.conjugate();
    return rotation.toEuler().z;
}

// The rotation of a stored angle: the Euler angles (0, angle, 0).
Quat angleRotation(float angle)
{
    kz::Matrix<float> turn;
    turn.setRotation(Vec3(0.0f, angle, 0.0f));
    return Quat::fromMatrix(turn);
}

// Both ends are accepted. A NaN fails both comparisons and so counts as out of range.
bool inRange(float value, float low, float high)
{
    return value >= low && value <= high;
}

} // namespace cam_record

kz::Color CameraObject::readTint(kz::ByteReader& in)
{
    kz::Color tint;
    // One statement per component fixes the order of the reads as red, green, blue. Alpha has no
    // byte in the record and becomes 1.
    tint.r = static_cast<float>(in.u8()) * cam_record::kColourByteScale;
    tint.g = static_cast<float>(in.u8()) * cam_record::kColourByteScale;
    tint.b = static_cast<float>(in.u8()) * cam_record::kColourByteScale;
    tint.a = 1.0f;
    return tint;
}

void CameraObject::writeTint(kz::ByteWriter& out, const kz::Color& tint)
{
    // Components are expected in 0 to 1. The cast truncates rather than rounds, so 0.5 gives 127.5
    // and is stored as 127.
    const float components[3] = {tint.r, tint.g, tint.b};
    for (float component : components)
        out.u8(static_cast<uint8_t>(static_cast<int32_t>(component * 255.0f) & 0xff));
}

// ---- Camera chunk records ----

void CameraObject::write(kz::ByteWriter& out, const CameraRecordObjects& objects) const
{
    // The field order here must stay in step with what read does for version 9. A new field needs
    // a higher version and a matching branch there.
    out.boolean(m_showVisualizationAlways).boolean(m_enabled).u8(static_cast<uint8_t>(m_type));
    out.f32(getFov()).f32(getRange()).u8(static_cast<uint8_t>(m_postEffect)).f32(m_exposure);
    writeTint(out, m_colorTint);
    out.f32(m_interpolationFactor).f32(m_interpolationFactor2).u8(static_cast<uint8_t>(m_targetType));
    // Written whatever the target type is, which is why read expects a reference unconditionally
    // from version 8 on.
    objects.writeReference(out, m_targetObject);
    out.boolean(m_dofEnabled).f32(m_dofFocusDistance);
    objects.writeReference(out, m_dofFocusObject);
    out.u8(static_cast<uint8_t>(m_dofFocusTargetType)).f32(m_dofNearBlur).f32(m_dofFarBlur);
}

void CameraObject::read(kz::ByteReader& in, const CameraRecordObjects& objects, int32_t version)
{
    // Nothing is reset beforehand: a field that the record's version lacks generally keeps the
    // value the camera already had. Exposure is the exception, being set to 1 for versions 4 to 6.
    if (version >= 6)
        m_showVisualizationAlways = in.boolean();
    m_enabled = in.boolean();
    m_type = in.u8();
    m_camera->setFieldOfView(in.f32());
    m_camera->setMaxViewDistance(in.f32());
    if (version >= 3)
        m_postEffect = checkedPostEffect(in.u8());
    if (version >= 7) {
        m_exposure = in.f32();
        m_colorTint = readTint(in);
    } else if (version >= 4) {
        // Versions 4 to 6 hold a single byte at this place. It has to be passed over or each later
        // field would be read one byte early.
        in.skip(1);
        m_exposure = 1.0f;
    }
    if (version >= 5) {
        m_interpolationFactor = in.f32();
        m_interpolationFactor2 = in.f32();
    }
    m_targetType = in.u8();
    // The two oldest versions name the target by a 16-bit code, present only for an object target.
    // Code 5 takes entry 5 of the loaded objects, -2 reads four more bytes for the bike part's
    // hash, and other negative codes leave the target unchanged. The record ends here.
    if (version <= 1) {
        if (m_targetType == TargetObject) {
            const int16_t code = in.i16();
            if (code >= 0)
                m_targetObject = objects.loadedObject(code);
            else if (code == cam_record::kCodeBikePart)
                m_targetObject = objects.playerBikePart(in.u32());
        }
        return;
    }
    // Versions 2 to 7 store the reference only for an object target. From 8 on it is always there
    // and must be consumed for the other target types too.
    if (version >= 8 || m_targetType == TargetObject)
        m_targetObject = objects.readReference(in, false);
    if (version >= 9) {
        m_dofEnabled = in.boolean();
        m_dofFocusDistance = in.f32();
        m_dofFocusObject = objects.readReference(in, false);
        m_dofFocusTargetType = in.u8();
        m_dofNearBlur = in.f32();
        m_dofFarBlur = in.f32();
    }
}

void CameraObjectManager::writeCameras(kz::ByteWriter& out, const CameraRecordObjects& objects) const
{
    // The records go out without a count or an index, so the cameras passed over here must be the
    // ones readCameras skips, and the list order must match at load.
    for (const CameraObject* camera : m_cameras)
        if (objects.isSaved(camera->getSceneObject()))
            camera->write(out, objects);
}

void CameraObjectManager::readCameras(kz::ByteReader& in, const CameraRecordObjects& objects, int32_t version)
{
    for (CameraObject* camera : m_cameras) {
        // Tested before each camera, so the one whose record broke off has already been changed
        // and updated when the loop stops.
        if (!in.ok())
            return;
        // A camera that did not come from this file has no record; reading one for it would shift
        // the records of all cameras after it.
        if (!objects.isLoaded(camera->getSceneObject()))
            continue;
        camera->read(in, objects, version);
        camera->refreshAngle();
        camera->updateView(nullptr, false, false);
    }
}

// ---- Default camera record ----

void CameraObjectDefault::write(kz::ByteWriter& out, const CameraRecordObjects& objects) const
{
    writeDefaultRecord(out, objects);
}

void CameraObjectDefault::writeDefaultRecord(kz::ByteWriter& out, const CameraRecordObjects& objects) const
{
    // This is the version 8 layout of readRecordBody followed by readPlacement. Unlike a placed
    // camera's record, the depth of field fields come before the tint.
    out.boolean(m_showVisualizationAlways).boolean(m_assisted).f32(getFov()).f32(getRange());
    out.u8(static_cast<uint8_t>(m_postEffect)).f32(m_exposure).boolean(m_dofEnabled).f32(m_dofFocusDistance);
    objects.writeReference(out, m_dofFocusObject);
    out.u8(static_cast<uint8_t>(m_dofFocusTargetType)).f32(m_dofNearBlur).f32(m_dofFarBlur);
    writeTint(out, m_colorTint);
    out.f32(m_positionInterpolation).f32(m_targetInterpolation);
    out.u8(static_cast<uint8_t>(m_positionBehaviour)).u8(static_cast<uint8_t>(m_targetBehaviour));
    out.u8(static_cast<uint8_t>(m_relativeObjectType));
    objects.writeReference(out, m_relativeObject);
    out.vector(m_positionOffset);
    // Without a scene object a default vector fills the place, so the fields behind it keep their
    // positions. The target object below is handled the same way.
    out.vector(m_sceneObject != nullptr ? m_sceneObject->getPosition() : Vec3());
    out.f32(cam_record::storedAngle(m_sceneObject));
    out.vector(m_targetOffset);
    out.vector(m_targetObject != nullptr ? m_targetObject->getPosition() : Vec3());
    out.quaternion(m_referenceRotation);
    out.f32(m_referenceDirection.x).f32(m_referenceDirection.y);
}

// Fields 20 to 26: the offsets, the two objects' places, the reference rotation and direction.
void CameraObjectDefault::readPlacement(kz::ByteReader& in, int32_t version, bool dryRun, bool placeObjects)
{
    // A dry run leaves the members alone only for version 8; older versions reaching this method
    // store them even then.
    const bool store = version < 8 || !dryRun;
    // Everything is read into locals first, so input that ends early changes neither the placement
    // members nor the objects.
    const Vec3 positionOffset = cam_record::readVec3(in);
    const Vec3 cameraPosition = cam_record::readVec3(in);
    const float angle = in.f32();
    const Vec3 targetOffset = cam_record::readVec3(in);
    const Vec3 targetPosition = cam_record::readVec3(in);
    Quat referenceRotation;
    in.readQuaternion(referenceRotation);
    Vec2 referenceDirection;
    referenceDirection.x = in.f32();
    referenceDirection.y = in.f32();
    if (!in.ok())
        return;
    if (store) {
        m_positionOffset = positionOffset;
        m_targetOffset = targetOffset;
        m_referenceRotation = referenceRotation;
        m_referenceDirection = referenceDirection;
        // Only version 8 also restores the camera's own position and target point; for versions 3
        // to 7 the stored places serve just to move the objects.
        if (version == 8) {
            m_position = cameraPosition;
            m_targetPoint = targetPosition;
        }
    }
    if (!placeObjects)
        return;
    Track& track = m_manager.getTrack();
    // The record holds no scale, so the object's current one is passed back in. The target object
    // below keeps its rotation as well, since only its position is stored.
    if (m_sceneObject != nullptr)
        track.applyObjectTransform(m_sceneObject, cameraPosition, cam_record::angleRotation(angle), m_sceneObject->getScale());
    if (m_targetObject != nullptr)
        track.applyObjectTransform(m_targetObject, targetPosition, m_targetObject->getRotation(),
                                   m_targetObject->getScale());
}

int32_t CameraObjectDefault::readDefaultRecord(kz::ByteReader& in, const CameraRecordObjects& objects,
                                               int32_t version, bool dryRun)
{
    // Rejected before the reset and before any byte is read, so an unknown version leaves the
    // camera as it was.
    if (version < 0 || version > 8)
        return cam_record::kResultFormat;
    // Resetting first gives defaults to the fields an older version lacks. If the record then
    // fails, the camera is left with defaults plus whatever was stored up to that point.
    if (!dryRun)
        resetToDefaults();
    // Versions 0 to 2 place the objects in a dry run too.
    const bool placeObjects = version <= 2 || !dryRun;
    const int32_t result = version <= 2 ? readOldRecord(in, version)
                                        : readRecordBody(in, objects, version, dryRun, placeObjects);
    if (result != cam_record::kResultOk)
        return result;
    // Done in a dry run too, because versions before 8 change members even then. A failed record
    // returns above without it.
    refreshAngle();
    if (!dryRun)
        updateView(nullptr, false, false);
    return cam_record::kResultOk;
}

// Versions 3 to 8. Values are kept as they arrive, so a value out of range leaves those before it.
int32_t CameraObjectDefault::readRecordBody(kz::ByteReader& in, const CameraRecordObjects& objects, int32_t version,
                                            bool dryRun, bool placeObjects)
{
    const bool store = version < 8 || !dryRun;
    const bool checked = version >= 7;
    // The value is an argument, so its bytes are consumed before the call even when nothing is
    // stored. This keeps a version 8 dry run in step with the record.
    const auto keep = [store](auto& member, auto value) {
        if (store)
            member = value;
    };
    if (version >= 5)
        keep(m_showVisualizationAlways, in.boolean());
    keep(m_assisted, in.boolean());
    const float fov = in.f32();
    // Checked before storing, so a bad field of view leaves the old one in place, although the
    // flags read above may already have changed.
    if (checked && !cam_record::inRange(fov, kMinFov, kMaxFov))
        return cam_record::kResultFormat;
    if (store)
        m_camera->setFieldOfView(fov);
    const float range = in.f32();
    if (checked && !cam_record::inRange(range, kMinRange, kMaxRange))
        return cam_record::kResultFormat;
    if (store)
        m_camera->setMaxViewDistance(range);
    const uint8_t postEffect = in.u8();
    if (checked && postEffect >= kPostEffectCount)
        return cam_record::kResultFormat;
    keep(m_postEffect, checkedPostEffect(postEffect));
    if (version <= 5) {
        in.skip(1);
        keep(m_exposure, 1.0f);
    } else {
        keep(m_exposure, in.f32());
    }
    if (version == 8) {
        keep(m_dofEnabled, in.boolean());
        keep(m_dofFocusDistance, in.f32());
        // When nothing is stored the reference is skipped: its bytes are consumed, and the null it
        // returns is not kept.
        keep(m_dofFocusObject, objects.readReference(in, !store));
        keep(m_dofFocusTargetType, static_cast<uint32_t>(in.u8()));
        keep(m_dofNearBlur, in.f32());
        keep(m_dofFarBlur, in.f32());
    }
    if (version >= 6)
        keep(m_colorTint, readTint(in));
    if (version >= 4) {
        keep(m_positionInterpolation, in.f32());
        keep(m_targetInterpolation, in.f32());
    }
    const uint8_t positionBehaviour = in.u8();
    if (checked && positionBehaviour > BehaviourStatic)
        return cam_record::kResultFormat;
    keep(m_positionBehaviour, static_cast<uint32_t>(positionBehaviour));
    const uint8_t targetBehaviour = in.u8();
    if (checked && targetBehaviour > BehaviourStatic)
        return cam_record::kResultFormat;
    keep(m_targetBehaviour, static_cast<uint32_t>(targetBehaviour));
    const uint8_t relativeType = in.u8();
    if (checked && relativeType > RelativeObject)
        return cam_record::kResultFormat;
    keep(m_relativeObjectType, static_cast<uint32_t>(relativeType));
    // Versions 3 to 6 store the reference only for a relative object.
    if (checked || relativeType == RelativeObject)
        keep(m_relativeObject, objects.readReference(in, !store));
    readPlacement(in, version, dryRun, placeObjects);
    // readPlacement returns no result, so input that ends early, there or in the fields above, is
    // reported by this test.
    return in.ok() ? cam_record::kResultOk : cam_record::kResultFormat;
}

// Versions 0 to 2, which place the camera object whether or not the load is a dry run.
int32_t CameraObjectDefault::readOldRecord(kz::ByteReader& in, int32_t version)
{
    Track& track = m_manager.getTrack();
    const bool assisted = in.boolean();
    const float fov = in.f32();
    const float range = in.f32();
    if (version == 2) {
        m_postEffect = checkedPostEffect(in.u8());
        in.skip(1);
        m_exposure = 1.0f;
    }
    // Held in locals because version 0 drops them and versions 1 and 2 translate them before
    // storing.
    uint32_t positionBehaviour = in.u8();
    uint32_t targetBehaviour = in.u8();
    if (version == 0) {
        const Vec3 cameraPosition = cam_record::readVec3(in);
        const float angle = in.f32();
        // Read only to move past the vector; its value is not used.
        cam_record::readVec3(in);
        if (!in.ok())
            return cam_record::kResultFormat;
        if (m_sceneObject != nullptr)
            track.applyObjectTransform(m_sceneObject, cameraPosition, cam_record::angleRotation(angle),
                                       m_sceneObject->getScale());
        // Nothing of the oldest record outlives the reset.
        resetToDefaults();
        refreshAngle();
        return cam_record::kResultOk;
    }
    // Stored behaviour 2 meant what 3 means now.
    positionBehaviour = positionBehaviour == BehaviourKeepPosition ? BehaviourStatic : positionBehaviour;
    targetBehaviour = targetBehaviour == BehaviourKeepPosition ? BehaviourStatic : targetBehaviour;
    m_assisted = assisted;
    m_camera->setFieldOfView(fov);
    m_camera->setMaxViewDistance(range);
    m_positionBehaviour = positionBehaviour;
    m_targetBehaviour = targetBehaviour;
    // The angle sits between the two offsets here, and there are no stored positions, unlike the
    // layout that readPlacement reads.
    m_positionOffset = cam_record::readVec3(in);
    const float angle = in.f32();
    m_targetOffset = cam_record::readVec3(in);
    in.readQuaternion(m_referenceRotation);
    m_referenceDirection.x = in.f32();
    m_referenceDirection.y = in.f32();
    if (!in.ok())
        return cam_record::kResultFormat;
    // These versions store an angle but no place, so the object is turned where it stands.
    if (m_sceneObject != nullptr)
        track.applyObjectTransform(m_sceneObject, m_sceneObject->getPosition(), cam_record::angleRotation(angle),
                                   m_sceneObject->getScale());
    return cam_record::kResultOk;
}
