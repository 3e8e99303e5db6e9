/*
 * Keeps the placed cameras and the two default cameras of a track in step with its objects, and
 * works out what the cameras contribute to the race view. Placed cameras live in a list that owns
 * them, and a hash map from scene object to list node makes lookup and removal direct. The track's
 * add, move and remove events change these two together, and the active, user default and fallback
 * pointers are redirected before a camera they name is deleted. getActiveView either copies one
 * camera outright or lets the cameras that reach the rider overwrite or blend into the caller's
 * view in list order.
 */
#include "Source/gameplay/camera/tCameraObjectManager.h"

#include "Source/DelayedOperation/tDOObjectModify.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/DelayedOperation/tObjectModification.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/camera/tCameraObject.h"
#include "Source/gameplay/camera/tCameraObjectDefault.h"
#include "Source/gameplay/camera/tGameCameraController.h"
#include "Source/gameplay/render/tTrackRenderer.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/tGameBase.h"
#include "kz/base/kzMatrix.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzCamera.h"

#include <cmath>

using kz::BaseObject;
using Vec3 = kz::Vector3<float>;
using CameraList = kz::List<CameraObject*>;

namespace cam_manager {
// Compared with editorTestDriveState, which returns the type of the editor's current state.
constexpr int32_t kTestDriveRunning = 4;

// Decides by the library entry's id, so an object without track data or without a library entry
// counts as no camera.
bool isPlacedCamera(const BaseObject* object)
{
    const TrackObjectData* data = TrackObjectData::of(object);
    return data != nullptr && data->entry != nullptr && data->entry->m_id == librarytypes::kPlacedCamera;
}

// The camera's look: tint times exposure, all four components.
kz::Color lookColour(const CameraObject& camera)
{
    // A tint component of 0.5 with exposure 2 gives 1.0; nothing is clamped, so bright exposures
    // can exceed 1.
    const kz::Color& tint = camera.getColorTint();
    const float e = camera.getExposure();
    return kz::Color(tint.r * e, tint.g * e, tint.b * e, tint.a * e);
}

// v is the share of the current value that survives: 0 gives own, 1 leaves current unchanged, and
// own 10, current 20, v 0.25 gives 12.5.
float mix(float own, float current, float v)
{
    return own + (current - own) * v;
}

// Same weighting as the scalar mix, so position, target and up move in step with the scalars when
// they share one v.
Vec3 mix(const Vec3& own, const Vec3& current, float v)
{
    return own + (current - own) * v;
}

} // namespace cam_manager

// Creates no cameras: the default slots stay null until createDefaultCameras runs, which is why
// the loops over them test for null.
CameraObjectManager::CameraObjectManager(Track& track) : m_track(track) {}

// Deletes the placed cameras first and the default ones last, because deleting a default camera
// calls back into this manager through the track.
CameraObjectManager::~CameraObjectManager()
{
    CameraObject::releaseQueueSites();
    while (CameraList::Node* node = m_cameras.getHead()) {
        CameraObject* camera = node->m_value;
        // The node goes before its camera, so the list never holds a deleted camera. The camera
        // pointer is read beforehand because the node is gone after this call.
        m_cameras.remove(node);
        delete camera;
    }
    // With the index and the list empty, a removal reported by a dying default camera finds no
    // entry in onObjectRemoved and ends in forgetReferencesTo, which skips null slots.
    m_cameraIndex.clear();
    m_activeCamera = m_fallbackCamera = m_userDefaultCamera = nullptr;
    for (CameraObjectDefault*& slot : m_defaultCameras) {
        CameraObjectDefault* camera = slot;
        // Out of the table first: removing its objects tells this manager.
        slot = nullptr;
        delete camera;
    }
}

void CameraObjectManager::createDefaultCameras()
{
    // Slots that are already filled keep their camera, so a repeated call only resets them. Index
    // 0 is the global camera and index 1 the local one.
    for (int32_t i = 0; i < 2; ++i) {
        if (m_defaultCameras[i] == nullptr)
            m_defaultCameras[i] = new CameraObjectDefault(*this, i == 0);
    }
    for (CameraObjectDefault* camera : m_defaultCameras)
        camera->resetToDefaults();
    // The user default camera is left as it was; only the active and fallback pointers return to
    // the global camera.
    m_activeCamera = m_defaultCameras[0];
    m_fallbackCamera = m_defaultCameras[0];
}

CameraObjectDefault* CameraObjectManager::getDefaultCamera(int32_t index) const
{
    // Also null for a valid index while createDefaultCameras has not run, so callers test the
    // result rather than the index.
    return index == 0 || index == 1 ? m_defaultCameras[index] : nullptr;
}

void CameraObjectManager::selectFallbackCamera(int32_t index)
{
    // The fallback only ever points at a default camera, which is why the removal and replacement
    // of placed cameras need not check it. The active camera is not changed here, yet
    // getActiveView already takes its base look from the new fallback when no user default is set.
    if (CameraObjectDefault* camera = getDefaultCamera(index))
        m_fallbackCamera = camera;
}

void CameraObjectManager::setActiveDefaultCamera(int32_t index)
{
    if (CameraObjectDefault* camera = getDefaultCamera(index)) {
        m_fallbackCamera = camera;
        m_activeCamera = camera;
    }
}

CameraObject* CameraObjectManager::setUserDefaultCameraByObject(BaseObject* object)
{
    // The index holds placed cameras only, so passing a default camera's object, or any object
    // without a camera, clears the user default.
    CameraList::Node* const* node = m_cameraIndex.find(object);
    m_userDefaultCamera = node != nullptr ? (*node)->m_value : nullptr;
    return m_userDefaultCamera;
}

// ---- Objects entering, leaving and moving ----

CameraObject* CameraObjectManager::onObjectAdded(BaseObject* object, BaseObject* source)
{
    if (!cam_manager::isPlacedCamera(object))
        return nullptr;
    // findCamera also knows the default cameras, so a source that is a default camera's camera
    // object passes on its settings too.
    CameraObject* original = source != nullptr ? findCamera(source) : nullptr;
    CameraObject* camera = nullptr;
    if (original != nullptr) {
        camera = new CameraObject(*this, object, *original);
    } else {
        camera = new CameraObject(*this, object);
        // Only a camera without an original is reset; resetting a copy would throw away the
        // settings just taken over.
        camera->resetToDefaults();
    }
    // The object already has a camera: the new one takes over the existing node, which keeps its
    // place in list order and so its turn in getActiveView and in the track file.
    if (CameraList::Node** node = m_cameraIndex.find(object)) {
        CameraObject* replaced = (*node)->m_value;
        (*node)->m_value = camera;
        // The pointers move to the new camera before the old one is deleted, otherwise they would
        // dangle.
        if (m_activeCamera == replaced)
            m_activeCamera = camera;
        if (m_userDefaultCamera == replaced)
            m_userDefaultCamera = camera;
        delete replaced;
        return camera;
    }
    // The index stores the list node rather than the camera, so removeCamera can unlink it without
    // searching the list.
    m_cameraIndex.insert(object, m_cameras.pushBack(camera));
    return camera;
}

// Runs for an object that has no placed camera of its own but may still be the target, focus or
// followed object of others. Without it those cameras would keep a pointer to an object that has
// left the track.
void CameraObjectManager::forgetReferencesTo(BaseObject* object)
{
    for (CameraObject* camera : m_cameras) {
        if (camera->getTargetObject() == object)
            camera->setTargetObject(nullptr, true);
        if (camera->getDofFocusObject() == object)
            camera->setDofFocusObject(nullptr);
    }
    for (CameraObjectDefault* camera : m_defaultCameras) {
        if (camera == nullptr)
            continue;
        // setRelativeObject also records the offsets again, so a default camera that loses its
        // followed object gets offsets for its new reference.
        if (camera->getRelativeObject() == object)
            camera->setRelativeObject(nullptr);
        if (camera->getDofFocusObject() == object)
            camera->setDofFocusObject(nullptr);
    }
}

void CameraObjectManager::onObjectRemoved(BaseObject* object)
{
    // A null object would match every camera that has no target or focus object, since those
    // pointers are null as well.
    if (object == nullptr)
        return;
    CameraList::Node** node = m_cameraIndex.find(object);
    if (node == nullptr) {
        forgetReferencesTo(object);
        return;
    }
    removeCamera(*node, object);
}

void CameraObjectManager::removeCamera(CameraList::Node* node, BaseObject* object)
{
    // The camera is read from the node up front, and the node itself is unlinked last because it
    // is still needed until then.
    CameraObject* camera = node->m_value;
    // Falls back to the global default camera, not to m_fallbackCamera, which may be the local
    // one.
    if (m_activeCamera == camera)
        m_activeCamera = m_defaultCameras[0];
    if (m_userDefaultCamera == camera)
        m_userDefaultCamera = nullptr;
    delete camera;
    m_cameraIndex.erase(object);
    m_cameras.remove(node);
}

// Passes a move to the first group that matches: the object's own placed camera, then a default
// camera that owns the object, then the placed cameras aimed at it. These updates are applied
// directly, not queued.
void CameraObjectManager::onObjectMoved(BaseObject* object)
{
    if (CameraList::Node* const* node = m_cameraIndex.find(object)) {
        (*node)->m_value->updateView(nullptr, false, false);
        return;
    }
    for (CameraObjectDefault* camera : m_defaultCameras) {
        // Either of the default camera's two objects counts here, whereas findDefaultCamera
        // matches the camera object only.
        if (camera != nullptr && object != nullptr &&
            (camera->getSceneObject() == object || camera->getTargetObject() == object)) {
            camera->updateView(object, false, false);
            // Stores the author's move as the new offsets. Without it the next computeView would
            // place the objects from the old offsets and undo the move.
            camera->recordOffsets();
            return;
        }
    }
    for (CameraObject* camera : m_cameras)
        if (camera->getTargetType() == CameraObject::TargetObject && camera->getTargetObject() == object)
            camera->updateView(nullptr, false, false);
}

void CameraObjectManager::clearTargetsOf(BaseObject* object)
{
    // Narrower than forgetReferencesTo: focus objects and the default cameras keep their
    // references, because the object stays in the track.
    for (CameraObject* camera : m_cameras)
        if (object != nullptr && camera->getTargetObject() == object)
            camera->setTargetObject(nullptr, true);
}

CameraObject* CameraObjectManager::findCamera(BaseObject* object) const
{
    // Placed cameras are looked up by hash first; the two default cameras are not in the index and
    // are compared one by one.
    if (CameraList::Node* const* node = m_cameraIndex.find(object))
        return (*node)->m_value;
    return findDefaultCamera(object);
}

CameraObjectDefault* CameraObjectManager::findDefaultCamera(BaseObject* object) const
{
    for (CameraObjectDefault* camera : m_defaultCameras)
        if (camera != nullptr && object != nullptr && camera->getSceneObject() == object)
            return camera;
    return nullptr;
}

// ---- Per tick, editor and visibility ----

void CameraObjectManager::updateAll(bool all)
{
    for (CameraObjectDefault* camera : m_defaultCameras) {
        if (camera == nullptr)
            continue;
        // A new reference for each camera, so nothing found for the global camera carries over to
        // the local one. The parameter all has no effect on the default cameras.
        CameraObjectDefault::Reference reference;
        camera->computeView(reference, true, false);
    }
    for (CameraObject* camera : m_cameras)
        camera->updateView(nullptr, !all, true);
}

void CameraObjectManager::drawVisualizations()
{
    for (CameraObject* camera : m_cameras)
        camera->drawVisualization();
    // The default cameras draw only in the editor's game state, with an editor kind above 0 and no
    // test drive running; the placed cameras above are asked to draw regardless.
    if (!isEditorGameState() || editorTestDriveState() == cam_manager::kTestDriveRunning || editorKind() <= 0)
        return;
    // The local camera, at index 1, takes part in supercross only, so other modes stop after the
    // global one.
    const int32_t count = m_track.getGameMode() == Track::kGameModeSupercross ? 2 : 1;
    for (int32_t i = 0; i < count; ++i)
        if (m_defaultCameras[i] != nullptr)
            m_defaultCameras[i]->drawVisualization();
}

void CameraObjectManager::setDefaultCamerasHidden(int32_t mode)
{
    for (CameraObjectDefault* camera : m_defaultCameras) {
        if (camera == nullptr)
            continue;
        // This test comes first so that no mode can show the local camera outside supercross.
        // Otherwise mode 2 with editor kind 1 or higher shows the objects, and any other
        // combination hides them.
        if (!camera->isGlobal() && m_track.getGameMode() != Track::kGameModeSupercross)
            camera->setObjectsHidden(true);
        else
            camera->setObjectsHidden(!(mode == 2 && editorKind() >= 1));
    }
}

// ---- The race view ----

void CameraObjectManager::copyFullView(const CameraObject& camera, View& view, bool blurAsStored)
{
    camera.getPosition(view.position, false);
    camera.getTarget(view.target, false);
    view.up = camera.getUpVector();
    view.fov = camera.getFov();
    view.postEffect = CameraObject::getPostEffectMaterial(camera.getPostEffect());
    view.colour = cam_manager::lookColour(camera);
    view.type = camera.getType();
    // Depth of field is only ever switched on here, so a caller that reuses a View has to clear
    // the flag itself.
    view.dofEnabled = view.dofEnabled || camera.isDofEnabled();
    view.focusDistance = camera.getTargetDistance();
    // With a stored near blur of 0.5 and depth of field off, an active camera gives 0, while a cut
    // camera, copied with blurAsStored, gives 0.5.
    const bool blur = blurAsStored || camera.isDofEnabled();
    view.nearBlur = blur ? camera.getDofNearBlur() : 0.0f;
    view.farBlur = blur ? camera.getDofFarBlur() : 0.0f;
}

bool CameraObjectManager::seesPoint(const CameraObject& camera, const Vec3& point)
{
    // Tests the view volume only, edges included: a rider hidden behind scenery still counts as
    // seen.
    const Vec3 p = camera.getCamera()->getViewProjection().transformProjectVector(point);
    return p.z >= 0.0f && p.z <= 1.0f && p.x >= -1.0f && p.x <= 1.0f && p.y >= -1.0f && p.y <= 1.0f;
}

// Pulls the view towards an interpolating camera, more strongly the nearer the rider is to it and
// to its line of sight. A rider out of range or behind the camera leaves the view untouched.
void CameraObjectManager::blendTowards(const CameraObject& camera, const Vec3& rider, View& view)
{
    Vec3 c;
    Vec3 t;
    camera.getPosition(c, false);
    camera.getTarget(t, false);
    const float r = camera.getRange();
    const Vec3 toRider = rider - c;
    const float d2 = toRider.getLengthSQ();
    // The distance must be strictly below the range, and a zero distance is refused because
    // toRider is normalised further down.
    if (!(r * r > d2) || d2 <= 0.0f)
        return;
    const Vec3 axis = t - c;
    // A positive dot product means the rider is in front; it also keeps the base of the power
    // below positive, as a negative base with a fractional exponent gives no real number.
    if (axis.getLengthSQ() <= 0.0f || toRider.dotProduct(axis) <= 0.0f)
        return;
    // The cosine of the angle off the axis, raised to 4 / fov, so a narrow camera loses influence
    // faster. At 60 degrees off the axis the cosine is 0.5: a fov of 2 gives 0.25, a fov of 1 only
    // 0.0625.
    const float k = std::pow(axis.getNormalized().dotProduct(toRider.getNormalized()), 4.0f / camera.getFov());
    if (!(k > 0.0f))
        return;
    // The fourth power of distance over range, which keeps the pull strong until close to the
    // edge: distance 5 of range 10 gives 0.0625, distance 9 about 0.656.
    const float u = (d2 / (r * r)) * (d2 / (r * r));
    // v is the share of the old view that stays. With both factors 1 and the rider on the axis at
    // half the range, v is 0.0625, so the camera supplies about 94 percent. A second factor of
    // 0.25 would halve v.
    const float v = std::sqrt(camera.getInterpolationFactor2()) * (1.0f - (1.0f - u) * camera.getInterpolationFactor() * k);
    view.position = cam_manager::mix(c, view.position, v);
    view.target = cam_manager::mix(t, view.target, v);
    view.up = cam_manager::mix(camera.getUpVector(), view.up, v);
    view.fov = cam_manager::mix(camera.getFov(), view.fov, v);
    const kz::Color own = cam_manager::lookColour(camera);
    view.colour = kz::Color(cam_manager::mix(own.r, view.colour.r, v), cam_manager::mix(own.g, view.colour.g, v), cam_manager::mix(own.b, view.colour.b, v),
                            cam_manager::mix(own.a, view.colour.a, v));
    view.focusDistance = cam_manager::mix(camera.getTargetDistance(), view.focusDistance, v);
    view.nearBlur = cam_manager::mix(camera.getDofNearBlur(), view.nearBlur, v);
    view.farBlur = cam_manager::mix(camera.getDofFarBlur(), view.farBlur, v);
    // Keeps the type at interpolate so that further cameras in the list can blend on top of this
    // result. The post effect is not blended and stays that of the base.
    view.type = CameraObject::TypeInterpolate;
    view.dofEnabled = view.dofEnabled || camera.isDofEnabled();
}

void CameraObjectManager::getActiveView(const Vec3& rider, View& view) const
{
    CameraObject* active = m_activeCamera;
    // An active default camera does not take over the view; like a null or user default active
    // camera it leads to the base look and the blending below.
    const bool activeIsDefault = active == m_defaultCameras[0] || active == m_defaultCameras[1];
    if (active != nullptr && !activeIsDefault && active != m_userDefaultCamera) {
        copyFullView(*active, view, false);
        return;
    }
    // Only the look is taken from the base. Position, target, up and fov stay as the caller filled
    // them, so view must hold a complete view on entry.
    const CameraObject* base = m_userDefaultCamera != nullptr ? m_userDefaultCamera : m_fallbackCamera;
    // Set before the loop because blending is allowed only while the type is interpolate.
    view.type = CameraObject::TypeInterpolate;
    if (base != nullptr) {
        view.postEffect = CameraObject::getPostEffectMaterial(base->getPostEffect());
        view.colour = cam_manager::lookColour(*base);
        view.dofEnabled = view.dofEnabled || base->isDofEnabled();
        view.focusDistance = base->getTargetDistance();
        view.nearBlur = base->isDofEnabled() ? base->getDofNearBlur() : 0.0f;
        view.farBlur = base->isDofEnabled() ? base->getDofFarBlur() : 0.0f;
    }
    for (const CameraObject* camera : m_cameras) {
        // The user default camera already supplied the base look, so it must not cut or blend over
        // itself.
        if (!camera->isEnabled() || camera == m_userDefaultCamera)
            continue;
        // A cut overwrites the view and its type, which stops later cameras from blending; a later
        // cut that also sees the rider still replaces it. The last matching cut in list order
        // therefore wins.
        if (camera->getType() == CameraObject::TypeCut || camera->getType() == CameraObject::TypeCutAndInterpolate) {
            if (seesPoint(*camera, rider))
                copyFullView(*camera, view, true);
        } else if (camera->getType() == CameraObject::TypeInterpolate && view.type == CameraObject::TypeInterpolate) {
            blendTowards(*camera, rider, view);
        }
    }
}

namespace camera_game {

// The game's camera controller when the game runs this track.
GameCameraController* gameCameraController(const Track& track)
{
    GameBase* game = GameBase::getInstance();
    // Another track than the game's own gets no controller, so it cannot pick up the follow frame
    // of a race it does not run.
    if (game == nullptr || game->m_pTrack != &track)
        return nullptr;
    return game->m_pCameraController;
}

} // namespace camera_game

// Editor::getEditorKind; 0 (play) without an editor.
int32_t CameraObjectManager::editorKind() const
{
    const Editor* editor = Editor::current();
    return editor != nullptr ? editor->getEditorKind() : 0;
}

// The editor's current mode (3 idle, 6 screenshot); 0 without an editor.
int32_t CameraObjectManager::editorMode() const
{
    const Editor* editor = Editor::current();
    return editor != nullptr ? editor->getMode() : 0;
}

// The type of the editor's current state (2 the object properties, 4 the test drive); 0 without
// an editor.
int32_t CameraObjectManager::editorTestDriveState() const
{
    const Editor* editor = Editor::current();
    return editor != nullptr && editor->getState() != nullptr ? editor->getStateType() : 0;
}

// While the property sheet's object mover runs, every camera line is hidden.
bool CameraObjectManager::editorMoverActive() const
{
    const Editor* editor = Editor::current();
    return editor != nullptr && editor->isObjectMoverActive();
}

// Whether the current game state is the editor's (state kind 4).
bool CameraObjectManager::isEditorGameState() const
{
    const GameBase* game = GameBase::getInstance();
    return game != nullptr && game->isEditorState();
}

bool CameraObjectManager::isEditorSelected(kz::BaseObject* object) const
{
    Editor* editor = Editor::current();
    return editor != nullptr && editor->getSelection().contains(object);
}

// The near and far planes of the renderer's main camera; without a renderer the engine cameras
// keep their own.
bool CameraObjectManager::rendererMainCameraPlanes(float& nearPlane, float& farPlane) const
{
    const TrackRenderer* renderer = m_track.getRenderer();
    const kz::graphics::engine::Camera* camera = renderer != nullptr ? renderer->getMainCamera() : nullptr;
    // On failure the two outputs keep the caller's values.
    if (camera == nullptr)
        return false;
    nearPlane = camera->getNear();
    farPlane = camera->getFar();
    return true;
}

// The position of the renderer's main camera; none without a renderer.
bool CameraObjectManager::rendererCameraPosition(kz::Vector3<float>& out) const
{
    const TrackRenderer* renderer = m_track.getRenderer();
    const kz::graphics::engine::Camera* camera = renderer != nullptr ? renderer->getMainCamera() : nullptr;
    if (camera == nullptr)
        return false;
    out = camera->getPosition();
    return true;
}

// One record of the track renderer's batch of the editor's guide lines; no lines without a
// renderer.
void CameraObjectManager::addEditorLine(const kz::Vector3<float>& from, const kz::Vector3<float>& to,
                                        const kz::Color& colour, float width) const
{
    constexpr int32_t kCameraBatch = 10;
    const float rgba[4] = {colour.r, colour.g, colour.b, colour.a};
    if (TrackRenderer* renderer = m_track.getRenderer())
        renderer->addLine(kCameraBatch, from, to, rgba, width);
}

// The track's game character: 0 the rider, 1 the bike, 2 a custom object.
int32_t CameraObjectManager::gameCharacter() const
{
    return m_track.getGameCharacterType();
}

// The custom object of game character 2.
kz::BaseObject* CameraObjectManager::gameCharacterObject() const
{
    return m_track.getGameCharacterObject();
}

// The race's follow frame, through the game's camera controller (which knows the followed bike);
// false without a game on this track or without a followed bike.
bool CameraObjectManager::followCameraFrame(int32_t which, kz::Vector3<float>& position,
                                            kz::Quaternion<float>& rotation, kz::Vector2<float>& direction,
                                            kz::Vector3<float>* further, float* values) const
{
    GameCameraController* controller = camera_game::gameCameraController(m_track);
    if (controller == nullptr)
        return false;
    // The controller needs somewhere to write these, while the caller may pass null for further
    // and values; locals serve both cases.
    kz::Vector3<float> look;
    float first = 0.0f;
    float second = 0.0f;
    if (!controller->getFollowCameraFrame(m_track, m_track.getGameMode(), which, position, rotation, look, direction,
                                          first, second))
        return false;
    // Only the first element is written; a second one in the caller's array keeps its value.
    if (further != nullptr)
        further[0] = look;
    if (values != nullptr) {
        values[0] = first;
        values[1] = second;
    }
    return true;
}

// The head of the track's player bike (its first local bike).
bool CameraObjectManager::riderHeadPosition(kz::Vector3<float>& out) const
{
    Bike* bike = m_track.getLocalBike(0);
    if (bike == nullptr)
        return false;
    out = bike->getHeadPosition();
    return true;
}

// The head of the bike that the race follows.
bool CameraObjectManager::followedBikeHeadPosition(kz::Vector3<float>& out) const
{
    GameCameraController* controller = camera_game::gameCameraController(m_track);
    Bike* bike = controller != nullptr ? controller->getFollowedBike() : nullptr;
    if (bike == nullptr)
        return false;
    out = bike->getHeadPosition();
    return true;
}

// The body of the track's player bike, and whether its rider is off it: crashed, the body joint
// broken or its race over.
bool CameraObjectManager::bikeBodyPosition(kz::Vector3<float>& out, bool& riderOff) const
{
    // Set before the early return, so the flag is defined even when there is no bike.
    riderOff = false;
    Bike* bike = m_track.getLocalBike(0);
    if (bike == nullptr)
        return false;
    out = bike->getBikeBodyPosition();
    riderOff = bike->hasFlag(Bike::FlagCrashProcessed) || !bike->isBodyJointIntact() || bike->hasFlag(Bike::FlagRaceOver);
    return true;
}

// The change queued for the object this frame by an object modification on row 0 (the latest
// when there are several), or null.
const ObjectModification* CameraObjectManager::findPendingModification(kz::BaseObject* object) const
{
    GameBase* game = GameBase::getInstance();
    if (game == nullptr || game->m_pDelayedOperationQueue == nullptr || object == nullptr)
        return nullptr;
    const DelayedOperationQueue& queue = *game->m_pDelayedOperationQueue;
    const ObjectModification* found = nullptr;
    // The scan does not stop at a match, so with matches at 2 and 5 the one at 5 is returned. The
    // cast skips other kinds of operation in the row, and hasSingle guards getSingle.
    for (uint32_t i = 0; i < queue.getCount(0); ++i) {
        const auto* operation = dynamic_cast<const DOObjectModify*>(queue.getOperation(0, i));
        if (operation != nullptr && operation->hasSingle() && operation->getSingle().getTarget() == object)
            found = &operation->getSingle();
    }
    return found;
}

void CameraObjectManager::queueModification(DOObjectModify& operation) const
{
    GameBase* game = GameBase::getInstance();
    // The game's queue serves only the track the game runs; a change for any other track is
    // applied directly below.
    if (game != nullptr && game->m_pDelayedOperationQueue != nullptr && game->m_pTrack == &m_track) {
        game->m_pDelayedOperationQueue->queueOperation(&operation, 0, 0);
        return;
    }
    ObjectModification& single = operation.getSingle();
    m_track.modifyObject(single.getTarget(), &single, false, true);
    // The call site reuses this operation, so the applied change is cleared rather than left in it
    // for the next use.
    operation.clear();
}
