#pragma once

#include "kz/base/kzColor.h"
#include "kz/base/kzHashMap.h"
#include "kz/base/kzList.h"
#include "kz/base/kzQuaternion.h"
#include "kz/base/kzVector2.h"
#include "kz/base/kzVector3.h"

#include <cstdint>

class CameraObject;
class CameraObjectDefault;
class CameraRecordObjects;
class DOObjectModify;
class ObjectModification;
class Track;

namespace kz {
class BaseObject;
class ByteReader;
class ByteWriter;
namespace graphics {
class Material;
}
} // namespace kz

// The track's manager of everything camera-like: a CameraObject for every camera object of the
// track, the two default cameras, the active, fallback and user default cameras, the forwarding
// of object moves and removals to the cameras concerned, the cameras' share of the race view, and
// the camera chunk of the track file. One lives with the track and is cleared with it.
class CameraObjectManager {
public:
    // The race view that getActiveView changes.
    struct View {
        kz::Vector3<float> position;
        kz::Vector3<float> target;
        kz::Vector3<float> up{0.0f, 1.0f, 0.0f};
        float fov = 0.0f;
        float focusDistance = 0.0f;
        float nearBlur = 0.0f;
        float farBlur = 0.0f;
        // Out only.
        kz::graphics::Material* postEffect = nullptr;
        kz::Color colour{1.0f, 1.0f, 1.0f, 1.0f};
        uint32_t type = 0;
        bool dofEnabled = false;
    };

    explicit CameraObjectManager(Track& track);
    ~CameraObjectManager();

    CameraObjectManager(const CameraObjectManager&) = delete;
    CameraObjectManager& operator=(const CameraObjectManager&) = delete;

    Track& getTrack() const { return m_track; }

    // Makes the missing default cameras, resets both and makes the global one active and the
    // fallback.
    void createDefaultCameras();
    // The camera of a new camera object (a copy of the source's camera when it has one), or null
    // for any other object.
    CameraObject* onObjectAdded(kz::BaseObject* object, kz::BaseObject* source);
    void onObjectRemoved(kz::BaseObject* object);
    void onObjectMoved(kz::BaseObject* object);
    // The placed camera of the scene object, else the default camera whose camera object it is.
    CameraObject* findCamera(kz::BaseObject* object) const;
    CameraObjectDefault* findDefaultCamera(kz::BaseObject* object) const;
    // Every placed camera that targets the object loses its target (the object joins a glue group).
    void clearTargetsOf(kz::BaseObject* object);
    // 0 the global, 1 the local default camera; null for another index.
    CameraObjectDefault* getDefaultCamera(int32_t index) const;

    CameraObject* getActiveCamera() const { return m_activeCamera; }
    void setActiveCamera(CameraObject* camera) { m_activeCamera = camera; }
    CameraObject* getFallbackCamera() const { return m_fallbackCamera; }
    void selectFallbackCamera(int32_t index);
    CameraObject* getUserDefaultCamera() const { return m_userDefaultCamera; }
    void setUserDefaultCamera(CameraObject* camera) { m_userDefaultCamera = camera; }
    // The placed camera of the scene object becomes the user default camera (null: none).
    CameraObject* setUserDefaultCameraByObject(kz::BaseObject* object);
    // The track's reset: the fallback camera becomes active.
    void activateFallbackCamera() { m_activeCamera = m_fallbackCamera; }
    // Default camera 0 or 1 becomes the active one and stays so through the track's resets (it
    // becomes the fallback too); nothing for another index.
    void setActiveDefaultCamera(int32_t index);

    // The default cameras place themselves; every placed camera updates its view (without all,
    // only the enabled ones and the active one). Changes are queued.
    void updateAll(bool all);
    void drawVisualizations();
    // Hides the local default camera outside supercross; in the pro editor's supercross both show.
    void setDefaultCamerasHidden(int32_t mode);

    // The camera chunk's body: the record of every camera whose object the save stores.
    void writeCameras(kz::ByteWriter& out, const CameraRecordObjects& objects) const;
    // One record of the version for every camera whose object came from the file, in list order.
    void readCameras(kz::ByteReader& in, const CameraRecordObjects& objects, int32_t version);

    // The cameras' share of the race view: the active placed camera's view, or the base camera's
    // look with the cut and interpolating cameras that see the rider at `rider`.
    void getActiveView(const kz::Vector3<float>& rider, View& view) const;

    const kz::List<CameraObject*>& getCameras() const { return m_cameras; }
    int32_t getCameraCount() const { return m_cameras.getCount(); }

    // ---- Neighbours (each beside its caller) ----
    // The answers each gives while its subsystem is not part of the game are in their comments.
    int32_t editorKind() const;
    int32_t editorMode() const;
    int32_t editorTestDriveState() const;
    bool editorMoverActive() const;
    bool isEditorGameState() const;
    bool isEditorSelected(kz::BaseObject* object) const;
    bool rendererMainCameraPlanes(float& nearPlane, float& farPlane) const;
    bool rendererCameraPosition(kz::Vector3<float>& out) const;
    void addEditorLine(const kz::Vector3<float>& from, const kz::Vector3<float>& to, const kz::Color& colour,
                       float width) const;
    int32_t gameCharacter() const;
    kz::BaseObject* gameCharacterObject() const;
    // The race's follow frame for a default camera (2 global, 1 local); false without a race.
    bool followCameraFrame(int32_t which, kz::Vector3<float>& position, kz::Quaternion<float>& rotation,
                           kz::Vector2<float>& direction, kz::Vector3<float>* further, float* values) const;
    bool riderHeadPosition(kz::Vector3<float>& out) const;
    bool followedBikeHeadPosition(kz::Vector3<float>& out) const;
    bool bikeBodyPosition(kz::Vector3<float>& out, bool& riderOff) const;
    // The object modification queued for the object this frame, or null.
    const ObjectModification* findPendingModification(kz::BaseObject* object) const;
    // Queues a call site's reusable operation on row 0 of the game's delayed operations; without
    // the game's queue (the track alone) its change is applied at once.
    void queueModification(DOObjectModify& operation) const;

private:
    void forgetReferencesTo(kz::BaseObject* object);
    void removeCamera(kz::List<CameraObject*>::Node* node, kz::BaseObject* object);
    static void copyFullView(const CameraObject& camera, View& view, bool blurAsStored);
    static bool seesPoint(const CameraObject& camera, const kz::Vector3<float>& point);
    static void blendTowards(const CameraObject& camera, const kz::Vector3<float>& rider, View& view);

    Track& m_track;
    // Members in declaration order.
    kz::HashMap<kz::BaseObject*, kz::List<CameraObject*>::Node*> m_cameraIndex;
    kz::List<CameraObject*> m_cameras;
    CameraObjectDefault* m_defaultCameras[2] = {nullptr, nullptr};
    CameraObject* m_activeCamera = nullptr;
    CameraObject* m_fallbackCamera = nullptr;
    CameraObject* m_userDefaultCamera = nullptr;
};
