#pragma once

#include "Source/GameUtils/tLibraryTypes.h"
#include "kz/base/kzColor.h"
#include "kz/base/kzQuaternion.h"
#include "kz/base/kzRef.h"
#include "kz/base/kzVector3.h"

#include <cstdint>
#include <memory>

class CameraObjectManager;
class CameraRecordObjects;

namespace kz {
class BaseObject;
class ByteReader;
class ByteWriter;
namespace graphics {
class Material;
}
namespace graphics::engine {
class Camera;
}
} // namespace kz

// A camera placed in the track: a track object whose view takes over or bends the race view when
// the rider comes near it or when the track's logic activates it. It drives an engine camera of
// its own, which the renderer uses while this camera is active. The manager creates one for every
// camera object of the track and destroys it with its object.
//
// Every change of settings or objects ends in updateView, which places the engine camera at the
// camera's body and turns it towards the target.
class CameraObject {
public:
    // The queueing call sites; each keeps one reusable operation for the whole process.
    enum QueueSite : int32_t { SiteView = 0, SiteCameraObject = 1, SiteTargetObject = 2, kQueueSiteCount = 3 };
    // Drops the objects the call sites' operations still hold (their manager's end).
    static void releaseQueueSites();
    using Vec3 = kz::Vector3<float>;
    using Quat = kz::Quaternion<float>;

    // Values of type.
    static constexpr uint32_t TypeInterpolate = 0;
    static constexpr uint32_t TypeCut = 1;
    static constexpr uint32_t TypeCutAndInterpolate = 2;
    // Values of targetType.
    static constexpr uint32_t TargetNone = 0;
    static constexpr uint32_t TargetObject = 1;
    // Values of dofFocusTargetType: the game character, an object; any other value the distance.
    static constexpr uint32_t FocusCharacter = 0;
    static constexpr uint32_t FocusObject = 1;

    static constexpr int32_t kPostEffectCount = 24;
    static constexpr float kDefaultRange = 20.0f;
    // Library type id of the cameras the editor places.

    // A new camera of the scene object with the cleared values; not yet reset.
    CameraObject(CameraObjectManager& manager, kz::BaseObject* sceneObject);
    // A camera of the scene object with every setting of the source and a clone of its engine
    // camera; its angle starts at 0.
    CameraObject(CameraObjectManager& manager, kz::BaseObject* sceneObject, const CameraObject& source);
    virtual ~CameraObject();

    CameraObject(const CameraObject&) = delete;
    CameraObject& operator=(const CameraObject&) = delete;

    // ---- Virtual operations, in slot order ----

    // Type, target, interpolation factors and range fixed; the look (field of view, post effect,
    // exposure, tint, depth of field) from the default getters below.
    virtual void resetToDefaults();
    // The look of a new camera: a placed camera takes the global default camera's.
    virtual float getDefaultFov() const;
    virtual float getDefaultExposure() const;
    virtual void getDefaultColorTint(kz::Color& out) const;
    virtual uint32_t getDefaultPostEffect() const;
    virtual float getDefaultFocusDistance() const;
    virtual uint32_t getDefaultFocusTargetType() const;
    virtual float getDefaultNearBlur() const;
    virtual float getDefaultFarBlur() const;
    virtual bool getDefaultDofEnabled() const;
    // The camera's place and look-at point; with includePending, as they will be once the
    // object modifications queued for this frame have run.
    virtual void getPosition(Vec3& out, bool includePending) const;
    virtual void getTarget(Vec3& out, bool includePending) const;
    virtual void getReferencePoint(Vec3& out) const;
    // The editor's lines of the camera.
    virtual void drawVisualization();
    // The camera record of the newest version.
    virtual void write(kz::ByteWriter& out, const CameraRecordObjects& objects) const;
    // One camera record of the version (0 to 9); the reader's state tells whether it was whole.
    virtual void read(kz::ByteReader& in, const CameraRecordObjects& objects, int32_t version);

    // ---- View ----

    // Places the engine camera at the view object (for a default camera at its computed place),
    // turns the scene object towards the target when the camera has one (queued as an object
    // modification with queue) and rebuilds the engine camera's matrices. With onlyIfEnabled,
    // nothing happens to a camera that is neither enabled nor the active camera. `moved` is the
    // object whose move caused the update, or null.
    void updateView(kz::BaseObject* moved, bool onlyIfEnabled, bool queue);
    // The turn about the viewing direction, taken from the view object's current rotation.
    void refreshAngle();
    // The focus distance of the depth of field.
    float getTargetDistance() const;

    // ---- Settings ----

    uint32_t getType() const { return m_type; }
    void setType(uint32_t type) { m_type = type & 0xffu; }
    uint32_t getTargetType() const { return m_targetType; }
    void setTargetType(uint32_t type);
    kz::BaseObject* getTargetObject() const { return m_targetObject; }
    void setTargetObject(kz::BaseObject* object, bool update);
    kz::BaseObject* getSceneObject() const { return m_sceneObject; }
    kz::BaseObject* getViewObject() const { return m_viewObject; }
    float getFov() const;
    void setFov(float radians, bool update);
    float getRange() const;
    void setRange(float range, bool update);
    float getExposure() const { return m_exposure; }
    void setExposure(float exposure) { m_exposure = exposure; }
    uint32_t getPostEffect() const { return m_postEffect; }
    // Indices past the table are taken as 0 (logged).
    void setPostEffect(uint32_t index);
    bool isEnabled() const { return m_enabled; }
    // A disabled active camera hands the view back to the fallback camera at once.
    void setEnabled(bool enabled);
    kz::graphics::engine::Camera* getCamera() const { return m_camera.get(); }
    Vec3 getUpVector() const;
    const kz::Color& getColorTint() const { return m_colorTint; }
    void setColorTint(const kz::Color& tint) { m_colorTint = tint; }
    float getInterpolationFactor() const { return m_interpolationFactor; }
    void setInterpolationFactor(float factor) { m_interpolationFactor = factor; }
    float getInterpolationFactor2() const { return m_interpolationFactor2; }
    void setInterpolationFactor2(float factor) { m_interpolationFactor2 = factor; }
    bool getShowVisualizationAlways() const { return m_showVisualizationAlways; }
    void setShowVisualizationAlways(bool show) { m_showVisualizationAlways = show; }
    bool isDofEnabled() const { return m_dofEnabled; }
    void setDofEnabled(bool enabled) { m_dofEnabled = enabled; }
    uint32_t getDofFocusTargetType() const { return m_dofFocusTargetType; }
    void setDofFocusTargetType(uint32_t type) { m_dofFocusTargetType = type & 0xffu; }
    float getDofFocusDistance() const { return m_dofFocusDistance; }
    void setDofFocusDistance(float distance) { m_dofFocusDistance = distance; }
    kz::BaseObject* getDofFocusObject() const { return m_dofFocusObject; }
    void setDofFocusObject(kz::BaseObject* object) { m_dofFocusObject = object; }
    float getDofNearBlur() const { return m_dofNearBlur; }
    void setDofNearBlur(float blur) { m_dofNearBlur = blur; }
    float getDofFarBlur() const { return m_dofFarBlur; }
    void setDofFarBlur(float blur) { m_dofFarBlur = blur; }
    float getAngle() const { return m_angle; }
    // The computed place and look-at point of a default camera.
    const Vec3& getComputedPosition() const { return m_position; }
    const Vec3& getComputedTarget() const { return m_targetPoint; }

    // ---- Post effects ----

    // Fills the process-wide table of the 24 post-effect materials once; later calls keep it.
    static void initPostEffectMaterials();
    // Drops the table's references (at shutdown).
    static void releasePostEffectMaterials();
    static kz::graphics::Material* getDefaultPostEffectMaterial();
    // The material of an index, or the default for an index past the table.
    static kz::graphics::Material* getPostEffectMaterial(uint32_t index);
    // The decimal material name of table entry i.
    static uint32_t postEffectMaterialName(int32_t index);

    // ---- Records ----

    // The post-effect byte of a record: indices past the table read as 0, with a warning.
    static uint32_t checkedPostEffect(uint8_t stored);

protected:
    // The default camera's own computed place, or null for a placed camera.
    virtual bool isDefaultCamera() const { return false; }
    // The rotation that faces from the camera towards its target, turned by the angle.
    Quat targetFacingRotation() const;
    // Fills the call site's operation anew (position and rotation when given, flag 0x1000) and
    // queues it for the object.
    void queueTransform(QueueSite site, kz::BaseObject* object, const Vec3* position, const Quat* rotation) const;
    void copyEnginePlanesFromRenderer();
    void drawTargetLines(const Vec3& from);
    void drawViewVolume(const Vec3& apex);
    bool editorShowsVolume() const;
    static kz::BaseObject* findViewObject(kz::BaseObject* sceneObject);
    static kz::Color readTint(kz::ByteReader& in);
    static void writeTint(kz::ByteWriter& out, const kz::Color& tint);

    CameraObjectManager& m_manager;

    // Members in declaration order.
    kz::BaseObject* m_sceneObject = nullptr; // view
    kz::BaseObject* m_viewObject = nullptr;  // view
    kz::Ref<kz::graphics::engine::Camera> m_camera;
    uint32_t m_type = TypeInterpolate;
    bool m_enabled = true;
    uint32_t m_targetType = TargetNone;
    uint32_t m_postEffect = 0;
    kz::BaseObject* m_targetObject = nullptr; // view
    float m_exposure = 1.0f;
    float m_interpolationFactor = 1.0f;
    float m_interpolationFactor2 = 1.0f;
    kz::Color m_colorTint{0.0f, 0.0f, 0.0f, 0.0f};
    bool m_dofEnabled = false;
    uint32_t m_dofFocusTargetType = FocusCharacter;
    float m_dofFocusDistance = 20.0f;
    kz::BaseObject* m_dofFocusObject = nullptr; // view
    float m_dofNearBlur = 0.5f;
    float m_dofFarBlur = 2.0f;
    Vec3 m_position;
    Vec3 m_targetPoint;
    float m_angle = 0.0f;
    bool m_showVisualizationAlways = false;
};
