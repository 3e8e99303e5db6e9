/*
 * Shows the rider and the bikes in a garage scene with a camera and a highlight spot that follow
 * the current selection. init builds everything in a fixed order, since the later steps look up
 * places in the scene loaded before them. The scene group owns the scene, the rider and the bikes;
 * the other pointers to them only borrow and end with releaseScene. Selection and focus methods do
 * not move the camera along a path themselves: they set the mode, the target, the position and the
 * spot's goal. A close view saves one camera state and gives it back on leaving.
 */
#include "Source/GameStates/tGameStateGarage.h"

#include "Source/ContentSupport/tBikeInfoManager.h"
#include "Source/GameStates/tStateMusic.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/content/tGearInfoManager.h"
#include "Source/content/tTrackInfo.h"
#include "Source/content/tTrackInfoManager.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/camera/tCameraObject.h"
#include "Source/gameplay/race/tGameProcessor.h"
#include "Source/gameplay/render/tTrackRenderer.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "Source/tGameBase.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzMathDefs.h"
#include "kz/base/kzRef.h"
#include "kz/base/kzOctree.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/kzLightObject.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/graphics/engine/kzSerializedObject.h"
#include "kz/graphics/kzTextureManager.h"
#include "kz/soundsystem/kzSoundSystem.h"
#include "kz/system/kzServiceRegistry.h"

#include <algorithm>
#include <cmath>

using kz::BaseObject;
using kz::graphics::engine::Camera;
using kz::graphics::engine::SerializedObject;

namespace {

constexpr float kScenePi = 3.14159265358979f;
constexpr float kGarageNear = 0.35f;
constexpr float kGarageFar = 6000.0f;
constexpr float kSceneTableHalfSize = 256.0f;
constexpr float kSceneTableCell = 16.0f;
constexpr float kSpotHeight = 15.0f;
// Lights farther from the garage's centre than this (plus their reach) stay dark.
constexpr float kLightAreaRadius = 40.0f;
// setHighlightGoal compares its offset with this: passing it changes only the goal and leaves the
// spot object where it stands.
const GameStateGarage::Vec3 kNoOffset;

GameBase* garageGame()
{
    return GameBase::getInstance();
}

Track* garageTrack()
{
    GameBase* base = garageGame();
    return base != nullptr ? base->m_pTrack : nullptr;
}

TrackRenderer* garageRenderer()
{
    GameBase* base = garageGame();
    return base != nullptr ? base->m_pTrackRenderer : nullptr;
}

// A colour (0..1) as the garageTrack settings' hue, saturation and value bytes.
void toGarageHsvBytes(const kz::Color& color, uint8_t (&hsv)[3])
{
    const GameUtils::Hsv converted = GameUtils::rgbToHsv(color);
    // The cast truncates: a component of 0.82 gives 0.82 x 255 = 209.1 and is stored as 209.
    hsv[0] = static_cast<uint8_t>(converted.h * 255.0f);
    hsv[1] = static_cast<uint8_t>(converted.s * 255.0f);
    hsv[2] = static_cast<uint8_t>(converted.v * 255.0f);
}

} // namespace

// Only stores the choices; camera and scene are made in init. The track id matters in the line-up,
// where it opens locked bikes that the track lists. The starting yaw and pitch are the ones
// leaveCloseUp goes back to.
GameStateGarage::GameStateGarage(uint8_t constructionFlag, uint16_t trackId, bool lineUp)
    : GameState(TypeGarage), m_garageType(lineUp ? kTypeLineUp : kTypeRider), m_yaw(kScenePi), m_pitch(kScenePi / 4.0f),
      m_constructionFlag(constructionFlag), m_trackId(trackId)
{
}

GameStateGarage::~GameStateGarage()
{
    // Covers a state destroyed without uninit. After an uninit the pointers are already null and
    // nothing is left to release.
    releaseScene();
}

BaseObject* GameStateGarage::getBikeObject(uint8_t index) const
{
    return index < m_bikeObjects.getCount() ? m_bikeObjects[index] : nullptr;
}

uint16_t GameStateGarage::getShownBikeId() const
{
    // Without an entry for the selected bike, the index itself serves as the id.
    return m_selectedBike < m_bikeIds.getCount() ? m_bikeIds[m_selectedBike] : m_selectedBike;
}

// ---- Init and uninit ----

bool GameStateGarage::init()
{
    m_sceneChanged = true;
    KZ_LOG_INFO("Garage init...\r\n");
    // The order matters from here on: the track settings are written before the renderer is asked
    // to refresh its environment, the scene is loaded before rider and bikes look up their places
    // in it, and the rider exists before gear and colours are put on it.
    createCamera();
    if (Track* world = garageTrack()) {
        if (Bike* bike = world->getPlayerBike())
            bike->stopSounds();
    }
    setGarageEnvironment();
    prepareRenderer();
    createScene();
    loadRiderGear();
    loadRiderColors();
    createBikes();
    // createBikes leaves the index of the last bike it dressed in m_selectedBike, so the selection
    // starts over at the first bike.
    m_selectedBike = 0;
    m_shownBike = getBikeObject(0);
    // The attached objects and then the group's bounds are brought up to date before the group
    // enters the table, so that the table gets it with its final position and radius.
    m_sceneGroup->updateAllAttachedObjects();
    m_sceneGroup->calculatePositionAndRadius(false);
    m_sceneTable->addObject(m_sceneGroup);
    if (BaseObject* spot = findInScene("HIGHLIGHT_SPOT"))
        m_spotGoalPosition = worldPositionOf(spot);
    m_camera->setPosition(m_cameraPosition);
    // Sent only when the scene, the bikes and the selection are in place, as the menus may start
    // using the garage from then on.
    sendGarageReady();
    if (GameBase* base = garageGame()) {
        base->registerPadControls();
        base->registerGarageControls();
    }
    return true;
}

void GameStateGarage::createCamera()
{
    m_camera = kz::makeRef<Camera>();
    m_camera->setFieldOfView(kFieldOfView);
    float width = 0.0f;
    float height = 0.0f;
    displaySize(width, height);
    // The factor is height over width: a display of 1920 x 1080 gives 0.5625.
    m_camera->setAspectFactor(height / width);
    m_camera->setNear(kGarageNear);
    m_camera->setFar(kGarageFar);
    m_camera->setUpVector(Vec3(0.0f, 1.0f, 0.0f));
    m_camera->setPosition(m_cameraPosition);
    m_camera->lookAt(m_cameraTarget);
    // Runs after all placement and lens values are set; the frustum comes last because it depends
    // on the matrices.
    m_camera->updateTransformMatrix();
    m_camera->updateMatrices();
    m_camera->updateFrustum();
    m_snapCamera = true;
}

// Writes a fixed daylight look straight into the current track's settings, and uninit leaves these
// values there. Without a track nothing is set.
void GameStateGarage::setGarageEnvironment()
{
    Track* world = garageTrack();
    if (world == nullptr)
        return;
    TrackSettings& settings = world->getSettings();
    // An array cannot be returned by value, so the three bytes travel in a struct. The temporary
    // lives until the end of the full statement, which is long enough for the setter to read it.
    const auto hsv = [](uint8_t h, uint8_t s, uint8_t v) {
        struct Triple {
            uint8_t values[3];
        };
        return Triple{{h, s, v}};
    };
    settings.setSunAngle(25);
    settings.setSunSize(55);
    settings.setSunColor(hsv(45, 15, 255).values);
    settings.setSunIntensity(255);
    settings.setSunLightColor(hsv(55, 8, 255).values);
    settings.setLongitude(0);
    settings.setAmbientColor(hsv(45, 20, 60).values);
    settings.setAmbientSkyColor(hsv(45, 20, 55).values);
    settings.setSkyHorizonColor(hsv(0, 0, 192).values);
    settings.setSkyMidColor(hsv(0, 0, 255).values);
    settings.setSkyZenithColor(hsv(200, 13, 255).values);
    settings.setSkyGroundColor(hsv(0, 0, 192).values);
    settings.setSkyHorizonRamp(3);
    settings.setSkyHorizonLevel(15);
    settings.setSkyHorizonHeight(61);
    settings.setStarBrightness(0);
    uint8_t fog[3] = {};
    toGarageHsvBytes(kz::Color(0.8f, 0.82f, 0.76f, 1.0f), fog);
    settings.setFogColor(fog);
    settings.setMaxViewDistance(6000.0f);
    settings.setMaxObjectViewDistance(1000.0f);
    settings.setFogFarDensity(100);
    settings.setFogExp(1);
    settings.setFogSkyDensity(25);
    settings.setWindDirection(45);
    settings.setWindMagnitude(25);
    settings.setLowCloudSize(35);
    settings.setHighCloudSize(65);
    settings.setCloudAlpha(50);
    settings.setCloudBrightness(50);
}

void GameStateGarage::prepareRenderer()
{
    TrackRenderer* view = garageRenderer();
    if (view == nullptr)
        return;
    const float white[3] = {1.0f, 1.0f, 1.0f};
    view->setPostEffect(CameraObject::getDefaultPostEffectMaterial(), white, false);
    // The area is centred on the default position, not on the camera, so lights do not switch as
    // the view moves.
    view->setLightActivationArea(Vec3(), kLightAreaRadius);
    view->resetEnvironment();
    view->requestEnvironmentRefresh();
    // The garage flag also puts the frame above water; uninit clears it.
    view->setGarageMode(true);
}

// Loads the garage and the rider, puts the rider on its marked place and makes the table and the
// group that hold them. The table and the group are created even when the garage object is
// missing, because init uses both without a check.
void GameStateGarage::createScene()
{
    // Held here until the scene group below takes the creator's references.
    auto scene = kz::Ref<BaseObject>::adopt(createLibraryObject(kGarageSceneId, 1));
    auto rider = kz::Ref<SerializedObject>::adopt(createRider());
    // The plain pointers must be set before the references are detached below. findInScene also
    // needs m_garageScene for the rider's place.
    m_garageScene = scene.get();
    m_rider = rider.get();
    if (m_garageScene != nullptr)
        m_garageScene->updateTransformMatrix();
    BaseObject* place = findInScene("CHAR_0_POS");
    // Without the marker the rider keeps the place it was created with.
    if (m_rider != nullptr && place != nullptr) {
        m_rider->setPosition(worldPositionOf(place));
        m_rider->setRotation(place->getTransformedRotation());
    }
    if (m_rider != nullptr)
        m_rider->updateTransformMatrix();
    markRiderActive(m_rider);
    m_sceneTable = new kz::Octree<kz::OctreeItem>(kSceneTableHalfSize, kSceneTableCell);
    m_sceneGroup = new kz::OctreeItem();
    // detach passes the creator's reference on to the group, which gives it up in releaseScene
    // through deleteAttachedObjects.
    if (scene)
        m_sceneGroup->attachObject(scene.detach());
    if (rider)
        m_sceneGroup->attachObject(rider.detach());
    acquireTextures(m_garageScene);
    acquireTextures(m_rider);
}

// Creates one object per bike in sorted order. m_bikeIds and m_bikeObjects grow together, so one
// index names the same bike in both and also its place in the scene.
void GameStateGarage::createBikes()
{
    kz::DynamicArray<BikeInfo*> sorted;
    getSortedBikes(sorted);
    // The count and the selected index are bytes: with 300 bikes only the first 255 are shown.
    m_bikeCount = static_cast<uint8_t>(std::min<int32_t>(sorted.getCount(), 255));
    for (int32_t i = 0; i < m_bikeCount; ++i) {
        // The id is stored before the object is created, because createBikeObject selects this
        // index and dresses the bike by its id. Afterwards getShownBikeId would still fall back to
        // the bare index.
        m_bikeIds.pushBack(sorted[i] != nullptr ? sorted[i]->m_id : static_cast<uint16_t>(i));
        BaseObject* bike = createBikeObject(i, sorted[i]);
        // A failed creation stores null to keep the two lists in step; getBikeObject then returns
        // null for that index.
        m_bikeObjects.pushBack(bike);
        if (bike == nullptr)
            continue;
        acquireTextures(bike);
        m_sceneGroup->attachObject(bike);
    }
}

// Makes the bike for one place in the scene, or the locked placeholder in its stead. A bike is
// real when its lock state is 0 or, in the line-up, when the track's list contains it; a null info
// gives the placeholder. Only real bikes get parts and colours.
BaseObject* GameStateGarage::createBikeObject(int32_t index, const BikeInfo* info)
{
    kz::String dummyName;
    // The places are counted from 0, so the third bike in sorted order stands at BIKE_2_POS.
    dummyName.format("BIKE_%d_POS", static_cast<int>(index));
    BaseObject* dummy = findInScene(dummyName.getData());
    Vec3 position;
    Quat rotation(0.0f, 0.0f, 0.0f, 0.0f);
    if (dummy != nullptr) {
        position = worldPositionOf(dummy);
        rotation = dummy->getTransformedRotation();
    } else {
        KZ_LOG_INFO("Can't find BIKE_POS_%d From Garage\r\n", index);
    }
    bool real = false;
    uint32_t objectId = kLockedBikeId;
    if (info != nullptr) {
        const bool open = bikeLockState(info->m_id) == 0;
        bool allowed = false;
        // The track's list is consulted only for a locked bike in the line-up; in the other garage
        // types a locked bike stays a placeholder.
        if (!open && m_garageType == kTypeLineUp) {
            GameBase* base = garageGame();
            const TrackInfo* trackInfo = base != nullptr && base->m_pTrackInfoManager != nullptr
                                             ? base->m_pTrackInfoManager->getTrackInfo(m_trackId)
                                             : nullptr;
            allowed = trackInfo != nullptr && std::find(trackInfo->bikes.begin(), trackInfo->bikes.end(),
                                                        static_cast<uint8_t>(info->m_id)) != trackInfo->bikes.end();
        }
        if (open || allowed) {
            const GearInfoManager* gear = gearInfo();
            const uint32_t gfx = gear != nullptr ? gear->getBikeGfx(info->m_id) : 0u;
            // The gear data's graphics come first; 0 there means none, and the bike's own graphics
            // id is used.
            objectId = gfx != 0 ? gfx : info->m_graphics;
            real = true;
        }
    }
    BaseObject* bike = createLibraryObject(objectId, 1);
    if (bike == nullptr)
        return nullptr;
    // The placeholder stands a quarter turn further about its own vertical axis.
    if (!real)
        rotation = rotation * Quat(0.0f, std::sin(-kScenePi / 4.0f), 0.0f, std::cos(-kScenePi / 4.0f));
    bike->setPosition(position);
    bike->setRotation(rotation);
    bike->updateTransformMatrix();
    if (real) {
        // The gear and colour operations dress the shown bike, the selected one's id.
        m_selectedBike = static_cast<uint8_t>(index);
        // m_shownBike is borrowed for the two loading calls and then put back. m_selectedBike is
        // not, so whoever creates bikes has to set the selection afterwards, as init does.
        BaseObject* previous = m_shownBike;
        m_shownBike = bike;
        loadBikeParts();
        loadBikeColors();
        m_shownBike = previous;
        // Bikes start with the front light off; selectBike lights the one it changes to.
        setFrontLight(bike, 0.0f);
    }
    return bike;
}

// The controls go first, so that no garage input arrives while the scene is being taken down.
void GameStateGarage::uninit()
{
    if (GameBase* base = garageGame()) {
        base->unregisterGarageControls();
        base->unregisterPadControls();
    }
    // Without a table there is no scene to release, and the sound settings are left alone.
    if (m_sceneTable == nullptr)
        return;
    StateMusic::resetReverb();
    StateMusic::setMusicParameter("phase", 0.0f);
    releaseScene();
}

void GameStateGarage::leaveRenderer()
{
    if (TrackRenderer* view = garageRenderer())
        view->setGarageMode(false);
}

void GameStateGarage::releaseScene()
{
    // The garage flag is cleared first: the renderer must not keep the camera or the table that go
    // here.
    if (m_sceneTable != nullptr || m_camera != nullptr)
        leaveRenderer();
    if (m_sceneGroup != nullptr) {
        // Taken out of the table before it is deleted; otherwise the table would hold a dangling
        // pointer.
        if (m_sceneTable != nullptr && m_sceneTable->hasObject(m_sceneGroup))
            m_sceneTable->removeObject(m_sceneGroup);
        // This gives up the garage, the rider and the bikes, so the borrowed pointers to them are
        // cleared below.
        m_sceneGroup->deleteAttachedObjects();
        delete m_sceneGroup;
        m_sceneGroup = nullptr;
    }
    delete m_sceneTable;
    m_sceneTable = nullptr;
    m_garageScene = nullptr;
    m_rider = nullptr;
    m_shownBike = nullptr;
    m_bikeObjects.clear();
    m_bikeIds.clear();
    m_camera.reset();
}

// ---- Garage type, bikes and focus ----

void GameStateGarage::setGarageType(int32_t type)
{
    // -1 only puts the sound back to normal; the garage type, the camera and the selection stay as
    // they are.
    if (type == -1) {
        StateMusic::resetReverb();
        StateMusic::setMusicParameter("phase", 0.0f);
        return;
    }
    if (kz::soundsystem::SoundSystem* sound = kz::soundsystem::getActiveSoundSystem())
        sound->setReverbPreset("UI_Garage");
    StateMusic::setMusicParameter("phase", 1.0f);
    // Cleared before selectBike is called, which would otherwise take its close view branch and
    // overwrite the saved camera state.
    m_closeViewActive = false;
    Vec3 point;
    if (type == kTypeRider) {
        point = riderPosition();
    } else if (type == kTypeBike || type == kTypeLineUp) {
        // Selecting the current index again changes no bike but renews the target and marks the
        // scene as changed.
        selectBike(m_selectedBike);
        point = shownBikePosition();
    } else {
        KZ_LOG_INFO("Can't find camera target for garage Type: %d \r\n", type);
    }
    m_garageType = type;
    m_cameraMode = kModeCircling;
    m_snapCamera = true;
    if (m_camera != nullptr) {
        m_camera->setPosition(point + Vec3(0.0f, 3.0f, 1.0f));
        m_camera->setUpVector(Vec3(0.0f, 1.0f, 0.0f));
        m_camera->lookAt(point);
        m_camera->updateTransformMatrix();
        m_camera->updateMatrices();
    }
    m_cameraTarget = point;
    // For a point at (2, 1, 4) the goal is (2, 15, 4) and the offset puts the spot at (17, 5, 19)
    // to start from. The height is fixed at 15 whatever the point's own height.
    setHighlightGoal(Vec3(point.x, kSpotHeight, point.z), point, Vec3(15.0f, -10.0f, 15.0f));
}

// Turns camera, highlight and front light to a bike. An index without an object gives the default
// position and a null shown bike, which the helpers accept.
void GameStateGarage::selectBike(uint8_t index)
{
    const Vec3 p = worldPositionOf(getBikeObject(index));
    m_cameraTarget = p;
    // Coming back from another camera mode renews the highlight even for the same bike. While
    // already circling, only a change of bike does.
    if (m_cameraMode != kModeCircling) {
        m_cameraMode = kModeCircling;
        setHighlightGoal(Vec3(p.x, kSpotHeight, p.z), p, kNoOffset);
    }
    if (index != m_selectedBike) {
        // The old bike's light goes out before m_shownBike is replaced, since that pointer is the
        // only way it is reached here.
        setFrontLight(m_shownBike, 0.0f);
        m_selectedBike = index;
        m_shownBike = getBikeObject(index);
        setFrontLight(m_shownBike, 1.0f);
        setHighlightGoal(Vec3(p.x, kSpotHeight, p.z), p, kNoOffset);
    }
    // Ends a close view without leaveCloseUp. The saved state is overwritten with the new bike's,
    // so the camera does not return to the previous bike.
    if (m_closeViewActive) {
        m_cameraPosition = p;
        saveCameraState();
        m_snapCamera = true;
        m_closeViewActive = false;
    }
    m_sceneChanged = true;
}

void GameStateGarage::focusCameraOnRider()
{
    const Vec3 r = riderPosition();
    // When the target is already the rider, nothing changes, the camera mode included.
    if (r == m_cameraTarget)
        return;
    m_cameraTarget = r;
    m_cameraMode = kModeCircling;
    setHighlightGoal(Vec3(r.x, kSpotHeight, r.z), r, Vec3(15.0f, -10.0f, -15.0f));
}

// Looks for two markers on the rider, the slot's bind name with _TARGET and with _POS. Each is
// searched on its own: a missing one is logged and leaves the earlier target or position in force.
void GameStateGarage::focusCameraToRiderGearSlotId(uint8_t slot)
{
    m_closeViewActive = false;
    m_cameraMode = kModeSlotFocus;
    const GearInfoManager* gear = gearInfo();
    const RiderGearSlot* record = gear != nullptr ? gear->getRiderGearSlot(slot) : nullptr;
    const kz::String name = record != nullptr ? record->bindname : kz::String();
    bool changed = false;
    if (BaseObject* target = findNamed(m_rider, name + "_TARGET")) {
        const Vec3 rider = riderPosition();
        // Only the height comes from the marker. With the rider at (2, 0, 5) and the marker at
        // (2.3, 1.6, 5.1) the camera looks at (2, 1.6, 5), so it stays centred on the rider.
        const Vec3 point(rider.x, worldPositionOf(target).y, rider.z);
        if (!(point == m_cameraTarget)) {
            m_cameraTarget = point;
            m_justFocused = true;
            changed = true;
        }
    } else {
        KZ_LOG_INFO("Can't find camera target for rider slot:%s\r\n", name.getData());
    }
    if (BaseObject* position = findNamed(m_rider, name + "_POS")) {
        const Vec3 point = worldPositionOf(position);
        changed = changed || !(point == m_cameraPosition);
        m_cameraPosition = point;
    } else {
        KZ_LOG_INFO("Can't find camera position for rider slot:%s\r\n", name.getData());
    }
    // Choosing the same slot again moves nothing and so does not restart the spot's movement.
    if (changed)
        setHighlightGoal(m_cameraPosition, m_cameraTarget, kNoOffset);
}

// Works like the rider's slot focus but takes the target marker's whole position, not just its
// height. m_closeViewActive is left as it is, so a camera state saved by enterCloseUp can still be
// restored.
void GameStateGarage::focusCameraToBikePartSlotId(uint8_t slot)
{
    m_cameraMode = kModeCloseView;
    const kz::String name = bikePartBindName(slot);
    bool changed = false;
    if (BaseObject* target = findNamed(m_shownBike, name + "_TARGET")) {
        const Vec3 point = worldPositionOf(target);
        changed = !(point == m_cameraTarget);
        m_cameraTarget = point;
    } else {
        KZ_LOG_INFO("Can't find camera target for bike part slot:%s\r\n", name.getData());
    }
    if (BaseObject* position = findNamed(m_shownBike, name + "_POS")) {
        const Vec3 point = worldPositionOf(position);
        // An already changed target must stay noted even when the position is the same.
        changed = changed || !(point == m_cameraPosition);
        m_cameraPosition = point;
    } else {
        KZ_LOG_INFO("Can't find camera position for bike part slot:%s\r\n", name.getData());
    }
    if (changed)
        setHighlightGoal(m_cameraPosition, m_cameraTarget, kNoOffset);
}

// Goes through the part categories of the shown bike and returns the bind name of the first slot
// with this id; empty without gear data or a match.
kz::String GameStateGarage::bikePartBindName(uint8_t slot) const
{
    const GearInfoManager* gear = gearInfo();
    if (gear == nullptr)
        return kz::String();
    kz::DynamicArray<uint8_t> categories;
    gear->getBikePartCategoriesForBike(getShownBikeId(), categories);
    for (const uint8_t key : categories) {
        for (const BikePartSlot* listed : gear->getBikePartSlotsForCategory(key)) {
            if (listed != nullptr && listed->id == slot)
                return listed->bindname;
        }
    }
    return kz::String();
}

void GameStateGarage::setHighlightGoal(const Vec3& position, const Vec3& target, const Vec3& offset)
{
    m_spotGoalPosition = position;
    m_spotGoalTarget = target;
    // Starts the movement towards the new goal from the beginning.
    m_spotPhase = 0.0f;
    if (offset == kNoOffset)
        return;
    if (BaseObject* spot = findInScene("HIGHLIGHT_SPOT")) {
        // The spot is a direct child of the scene: its local place is the scene's.
        spot->setPosition(position + offset);
        // Setting the position alone does not renew the transform that world positions are read
        // from.
        spot->updateTransformMatrix();
    }
}

// There is room for one state only, which is why enterCloseUp refuses to run twice in a row.
void GameStateGarage::saveCameraState()
{
    m_savedCameraMode = m_cameraMode;
    m_savedCameraPosition = m_cameraPosition;
    m_savedCameraTarget = m_cameraTarget;
}

void GameStateGarage::enterCloseUp()
{
    // A second call would save the close view itself and lose the camera to return to.
    if (m_closeViewActive)
        return;
    m_closeViewActive = true;
    saveCameraState();
    const Vec3 s = m_garageType == kTypeRider ? riderPosition() : shownBikePosition();
    // For a bike at (10, 0, 4) the target is (9.4, 0.8, 4) and the camera stands at (10, 1, -3.5).
    m_cameraTarget = s + Vec3(-0.6f, 0.8f, 0.0f);
    m_cameraPosition = s + Vec3(0.0f, 1.0f, -7.5f);
    m_cameraMode = kModeCloseView;
    setHighlightGoal(m_cameraPosition, m_cameraTarget, kNoOffset);
}

void GameStateGarage::leaveCloseUp()
{
    if (!m_closeViewActive)
        return;
    // The mode is restored first because the highlight below depends on it: when circling the spot
    // hangs above the target, otherwise it goes to the camera's position.
    m_cameraMode = m_savedCameraMode;
    m_cameraTarget = m_savedCameraTarget;
    m_cameraPosition = m_savedCameraPosition;
    m_closeViewActive = false;
    m_yaw = kScenePi;
    m_pitch = kScenePi / 4.0f;
    const Vec3 t = m_cameraTarget;
    if (m_cameraMode == kModeCircling)
        setHighlightGoal(Vec3(t.x, kSpotHeight, t.z), t, kNoOffset);
    else
        setHighlightGoal(m_cameraPosition, m_cameraTarget, kNoOffset);
}

// ---- Worker ticks ----

void GameStateGarage::tickParticles()
{
    if (GameBase* base = garageGame(); base != nullptr && base->m_pGameProcessor != nullptr)
        base->m_pGameProcessor->tickParticles();
}

void GameStateGarage::tickCuller()
{
    if (GameBase* base = garageGame(); base != nullptr && base->m_pGameProcessor != nullptr)
        base->m_pGameProcessor->tickCuller();
}

// ---- Helpers ----

BaseObject* GameStateGarage::findInScene(const char* name) const
{
    // Searches the garage object only. The rider and the bikes are attached beside it in the scene
    // group and are not found here.
    return m_garageScene != nullptr ? m_garageScene->findObject(kz::HashKey(name)) : nullptr;
}

BaseObject* GameStateGarage::findNamed(BaseObject* root, const kz::String& name)
{
    return root != nullptr && !name.isEmpty() ? root->findObject(kz::HashKey(name.getData())) : nullptr;
}

GameStateGarage::Vec3 GameStateGarage::worldPositionOf(const BaseObject* object)
{
    // A missing object gives the default position, so callers can pass the result of a failed
    // search.
    return object != nullptr ? object->getTransformedPosition() : Vec3();
}

void GameStateGarage::setFrontLight(BaseObject* bike, float factor)
{
    static const kz::HashKey frontLight("frontlight_spot");
    BaseObject* found = bike != nullptr ? bike->findObject(frontLight) : nullptr;
    // The cast gives null for a null bike, a bike without this object or an object of another
    // kind; the call then does nothing.
    if (auto* light = dynamic_cast<kz::graphics::engine::LightObject*>(found))
        light->m_intensityScale = factor;
}

GameStateGarage::Vec3 GameStateGarage::riderPosition() const
{
    return worldPositionOf(m_rider);
}

GameStateGarage::Vec3 GameStateGarage::shownBikePosition() const
{
    return worldPositionOf(m_shownBike);
}

void GameStateGarage::acquireTextures(BaseObject* object)
{
    auto* textures = kz::getService<kz::graphics::TextureManager>();
    kz::graphics::TextureCache* cache = textures != nullptr ? textures->getCache() : nullptr;
    // Without the texture service or its cache the object is left as it is.
    if (object != nullptr && cache != nullptr)
        BikeInfoManager::acquireTextures(object, *cache);
}

// ---- Neighbours ----

// The object library (service) makes the garage's objects.
BaseObject* GameStateGarage::createLibraryObject(uint32_t id, uint32_t variation)
{
    using kz::graphics::engine::ObjectCollection;
    auto* library = kz::getService<ObjectCollection>();
    // The caller has to take over the new object's reference, by adopting it or by attaching the
    // object to the scene group.
    return library != nullptr ? library->createObject(id, variation, true) : nullptr;
}

// The rider: a serialized object whose content is the library's garage rider.
// A rider that carries a record in its game-data slot shows as active with its animation running:
// bit 0x10 in both flag words. A rider without a record is left as it is.
void GameStateGarage::markRiderActive(BaseObject* rider)
{
    if (TrackObjectData* record = TrackObjectData::of(rider)) {
        // The bits are added to the record's flags, so those already set are kept.
        record->flags |= TrackObjectData::FlagActive;
        record->animationFlags |= TrackObjectData::AnimationPlaying;
    }
}

SerializedObject* GameStateGarage::createRider()
{
    auto* rider = new SerializedObject();
    rider->setObjectById(kRiderId, 1, true);
    return rider;
}

GearInfoManager* GameStateGarage::gearInfo() const
{
    return GearInfoManager::game();
}

UserGearHandler* GameStateGarage::userGear() const
{
    return PlayerProfileData::gameGear();
}

void GameStateGarage::getSortedBikes(kz::DynamicArray<BikeInfo*>& bikes) const
{
    GameBase* base = garageGame();
    // Without a bike manager the list stays empty, and createBikes then makes no bikes.
    if (base != nullptr && base->m_pBikeInfoManager != nullptr)
        base->m_pBikeInfoManager->getSortedBikeInfos(bikes);
}

int32_t GameStateGarage::bikeLockState(uint16_t id) const
{
    GameBase* base = garageGame();
    // The fallback is nonzero, so createBikeObject does not count a bike as open when there is no
    // bike manager.
    return base != nullptr && base->m_pBikeInfoManager != nullptr ? base->m_pBikeInfoManager->getBikeLockState(id) : 3;
}

void GameStateGarage::applyItemColors(BaseObject* bindPlace, const ObjectColorList& list)
{
    GameUtils::applyObjectColors(bindPlace, list, 1.0f);
}

// The menus hear that the garage is ready.
void GameStateGarage::sendGarageReady()
{
    FlashCallBacks::sendGarageReady(true);
}

// The menus select the bike picked in the line-up.
void GameStateGarage::sendSelectedBike(int32_t index)
{
    FlashCallBacks::setSelectedBikeFromEngine(index);
}
