#pragma once

#include "Source/GameStates/tGameState.h"
#include "Source/GameUtils/tObjectColors.h"
#include "Source/gameplay/track/tTrackLoadListener.h"
#include "kz/base/kzColor.h"
#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzQuaternion.h"
#include "kz/base/kzRef.h"
#include "kz/base/kzString.h"
#include "kz/base/kzVector3.h"

#include <cstdint>

class BikeInfo;
class BikeInfoManager;
class GearInfoManager;
class UserGearHandler;
struct BikePartInfo;
struct RiderGearInfo;

namespace kz {
class BaseObject;
class HashKey;
class OctreeItem;
template <typename T>
class Octree;
namespace graphics::engine {
class Camera;
class SerializedObject;
} // namespace graphics::engine
} // namespace kz

// The garage: the player's rider and bikes in a scene of their own, looked at by a camera that
// circles the subject, focuses on single pieces of gear and moves in close, with a spot light that
// follows the subject and, in the bike line-up, bikes picked with the mouse. The garage menus call
// the operations below on the main thread; the previews of gear, parts and colours change only the
// models, never the profile.
class GameStateGarage : public GameState, public ITrackLoadListener {
public:
    using Vec3 = kz::Vector3<float>;
    using Quat = kz::Quaternion<float>;

    // Garage types.
    static constexpr int32_t kTypeRider = 0;
    static constexpr int32_t kTypeBike = 1;
    static constexpr int32_t kTypeLineUp = 2;
    // Camera modes.
    static constexpr int32_t kModeCircling = 0;
    static constexpr int32_t kModeSlotFocus = 1;
    static constexpr int32_t kModeCloseView = 2;
    // The library objects of the garage.
    static constexpr uint32_t kGarageSceneId = 0x9f3da429u;
    static constexpr uint32_t kRiderId = 0xa039d0c8u;
    static constexpr uint32_t kLockedBikeId = 0x1d64edb3u;
    // Controls: the pad's close-up button and stick, the mouse's buttons and wheel.
    static constexpr uint32_t kPadCloseUpControl = 4;
    static constexpr uint32_t kPadYawControl = 18;
    static constexpr uint32_t kPadPitchControl = 19;
    static constexpr uint32_t kMousePickControl = 27;
    static constexpr uint32_t kMouseLookControl = 29;
    static constexpr uint32_t kMouseCloseUpControl = 30;
    static constexpr uint32_t kMouseLeaveCloseUpControl = 31;
    static constexpr int32_t kStickDeadZone = 8690;
    static constexpr float kFieldOfView = 0.9948377f;
    // Half the size of the box a bike is picked by.
    static constexpr float kPickHalfSize = 0.65f;

    // A colour preview of one rider item from the menus: the parts of each entry take the entry's
    // colour.
    struct ColorPreview {
        int32_t slot = 0;
        kz::DynamicArray<kz::DynamicArray<int32_t>> entries;
        kz::DynamicArray<kz::Color> colors;
    };

    // constructionFlag is kept and not read; lineUp opens the bike line-up (garage type 2) for the
    // bikes the track allows.
    GameStateGarage(uint8_t constructionFlag, uint16_t trackId, bool lineUp);
    ~GameStateGarage() override;

    bool init() override;
    void uninit() override;
    void prepareTick(bool skipVisuals) override;
    void tickLogic() override {}
    void tickParticles() override;
    void tickCuller() override;
    void tickMenu() override {}
    void tickRender() override;

    void notifyPreTrackLoad() override {}
    void notifyPostTrackLoad() override { m_sceneChanged = true; }
    void notifyTrackLoadResult(int32_t, bool) override {}
    void notifyTrackSaveResult(int32_t) override {}

    // ---- Scene and camera ----
    void setGarageType(int32_t type);
    void setCameraControlEnabled(bool enabled) { m_cameraControlEnabled = enabled; }
    void selectBike(uint8_t index);
    void focusCameraOnRider();
    void focusCameraToRiderGearSlotId(uint8_t slot);
    void focusCameraOnBike() { selectBike(m_selectedBike); }
    void focusCameraToBikePartSlotId(uint8_t slot);
    void setHighlightGoal(const Vec3& position, const Vec3& target, const Vec3& offset);
    void enterCloseUp();
    void leaveCloseUp();
    // Asks the texture cache for every texture of the tree's meshes.
    static void acquireTextures(kz::BaseObject* object);
    // Sets the active and animation-playing bit in the rider's game record, when it has one.
    static void markRiderActive(kz::BaseObject* rider);

    // ---- Rider gear and bike parts ----
    bool setRiderGear(uint32_t slotValue, uint16_t itemId);
    bool setBikePart(uint8_t slot, uint16_t partId);
    void applyRiderGearSet(uint16_t setId);
    void applyBikePartSet(uint16_t setId);
    void loadRiderGear();
    void restoreRiderGear();
    void loadBikeParts();
    void restoreBikeParts();
    void restoreBikePart(uint8_t slot);
    bool isPartInActiveSet(uint8_t slot);

    // ---- Colours ----
    void loadRiderColors();
    void loadBikeColors();
    void setRiderGearColor(const ColorPreview& preview);
    // kind 0: every part of the bike; 1: one channel of the parts of colour group `group`; 2: the
    // slot `slot` of the group; 3: the part `partId` in the slot.
    void setBikePartColor(int32_t kind, uint8_t group, uint8_t slot, uint16_t partId, const kz::Color& color,
                          int32_t channel);

    // ---- Read by the game and the tests ----
    int32_t getGarageType() const { return m_garageType; }
    int32_t getCameraMode() const { return m_cameraMode; }
    uint8_t getSelectedBike() const { return m_selectedBike; }
    // The bike id of the selected bike, which the gear and colour operations dress.
    uint16_t getShownBikeId() const;
    uint8_t getBikeCount() const { return m_bikeCount; }
    bool isCameraControlEnabled() const { return m_cameraControlEnabled; }
    bool isCloseViewActive() const { return m_closeViewActive; }
    bool isSnapPending() const { return m_snapCamera; }
    bool isSceneChanged() const { return m_sceneChanged; }
    bool isJustFocused() const { return m_justFocused; }
    float getYaw() const { return m_yaw; }
    float getPitch() const { return m_pitch; }
    float getYawStick() const { return m_yawStick; }
    float getPitchStick() const { return m_pitchStick; }
    float getSpotPhase() const { return m_spotPhase; }
    const Vec3& getCameraTarget() const { return m_cameraTarget; }
    const Vec3& getCameraPosition() const { return m_cameraPosition; }
    const Vec3& getSpotGoalPosition() const { return m_spotGoalPosition; }
    const Vec3& getSpotGoalTarget() const { return m_spotGoalTarget; }
    // Where the last prepared frame wanted the camera.
    const Vec3& getGoalPosition() const { return m_goalPosition; }
    void setCameraAngles(float yaw, float pitch)
    {
        m_yaw = yaw;
        m_pitch = pitch;
    }
    uint16_t getTrackId() const { return m_trackId; }
    uint8_t getConstructionFlag() const { return m_constructionFlag; }
    kz::graphics::engine::Camera* getCamera() const { return m_camera.get(); }
    kz::BaseObject* getGarageScene() const { return m_garageScene; }
    kz::graphics::engine::SerializedObject* getRider() const { return m_rider; }
    kz::BaseObject* getShownBike() const { return m_shownBike; }
    kz::BaseObject* getBikeObject(uint8_t index) const;
    kz::Octree<kz::OctreeItem>* getSceneTable() const { return m_sceneTable; }

    // The index of the nearest bike whose pick box the ray meets in front of its origin; -1 for
    // none.
    int32_t pickBike(const Vec3& origin, const Vec3& direction) const;
    // The world ray through a point of the display (pixels from the top left).
    static void screenRay(const kz::graphics::engine::Camera& camera, float x, float y, float width, float height,
                          Vec3& origin, Vec3& direction);

protected:
    // Neighbours; each comment in the source says what it does.
    virtual kz::BaseObject* createLibraryObject(uint32_t id, uint32_t variation);
    virtual kz::graphics::engine::SerializedObject* createRider();
    virtual GearInfoManager* gearInfo() const;
    virtual UserGearHandler* userGear() const;
    // The bikes by id (BikeInfoManager::getSortedBikeInfos) and their lock state (0 open).
    virtual void getSortedBikes(kz::DynamicArray<BikeInfo*>& bikes) const;
    virtual int32_t bikeLockState(uint16_t id) const;
    virtual void applyItemColors(kz::BaseObject* bindPlace, const ObjectColorList& list);
    virtual void sendGarageReady();
    virtual void sendSelectedBike(int32_t index);
    // Width and height of the display, in pixels.
    virtual void displaySize(float& width, float& height) const;
    // The mouse position on the display, in pixels.
    virtual void mousePosition(float& x, float& y) const;

private:
    // Init steps.
    void createCamera();
    void setGarageEnvironment();
    void prepareRenderer();
    void createScene();
    void createBikes();
    kz::BaseObject* createBikeObject(int32_t index, const BikeInfo* info);
    void releaseScene();
    // The track renderer draws the track again.
    void leaveRenderer();

    // Camera steps of prepareTick.
    void applyPadInput();
    void applyMouseInput();
    void updateSpot(float framingOffset, float framingLift);
    void moveCamera(const Vec3& goalPosition, const Vec3& goalTarget, const Vec3& goalUp, float fieldOfView);
    void updateFocusDistance();
    void pickWithMouse();

    // Helpers.
    kz::BaseObject* findInScene(const char* name) const;
    static kz::BaseObject* findNamed(kz::BaseObject* root, const kz::String& name);
    // The bind-place name of a part slot of the shown bike; empty when the bike does not list it.
    kz::String bikePartBindName(uint8_t slot) const;
    static Vec3 worldPositionOf(const kz::BaseObject* object);
    void setFrontLight(kz::BaseObject* bike, float factor);
    Vec3 riderPosition() const;
    Vec3 shownBikePosition() const;
    void saveCameraState();

    // Gear helpers.
    const BikePartInfo* bikePartAt(int32_t position, uint16_t partId) const;
    void colorBikePart(int32_t position, const BikePartInfo& part, kz::BaseObject* bindPlace, const kz::Color* given,
                       int32_t givenChannel);
    ObjectColorList riderColorList(const RiderGearInfo& item) const;
    // The profile's items of rider slots 0 to 10 and parts of positions 0 to 19, put on.
    void restoreRiderItems();
    void restoreBikeItems();
    // Every part of the shown bike in its stored colours, or in the given colour alone.
    void colorAllBikeParts(const kz::Color* given);
    uint16_t activeBikeSet();

    uint8_t m_selectedBike = 0;
    bool m_cameraControlEnabled = true;
    int32_t m_cameraMode = kModeCircling;
    float m_spotPhase = 0.0f;
    float m_spotSmoothing = 0.0f;
    int32_t m_garageType;
    float m_yawStick = 0.0f;
    float m_pitchStick = 0.0f;
    float m_yaw;
    float m_pitch;
    float m_inputSensitivity = 0.1f;
    float m_zoom = 0.0f;
    float m_cameraBlend = 1.0f;
    Vec3 m_cameraTarget{-10.0f, -2.0f, -30.0f};
    Vec3 m_cameraPosition{1.0f, 8.0f, 3.0f};
    Vec3 m_spotGoalPosition;
    Vec3 m_spotGoalTarget;
    kz::Ref<kz::graphics::engine::Camera> m_camera;
    kz::Octree<kz::OctreeItem>* m_sceneTable = nullptr;
    kz::OctreeItem* m_sceneGroup = nullptr;
    // The scene and the rider: views, the scene group holding the creator's references.
    kz::BaseObject* m_garageScene = nullptr;
    kz::BaseObject* m_shownBike = nullptr; // view
    kz::DynamicArray<kz::BaseObject*> m_bikeObjects;
    // The bike id of each bike object (its entry's position when the entry has no bike).
    kz::DynamicArray<uint16_t> m_bikeIds;
    uint8_t m_bikeCount = 0;
    kz::graphics::engine::SerializedObject* m_rider = nullptr; // view
    bool m_sceneChanged = false;
    bool m_snapCamera = false;
    bool m_justFocused = true;
    uint8_t m_constructionFlag;
    uint16_t m_trackId;
    bool m_closeViewActive = false;
    Vec3 m_savedCameraTarget;
    Vec3 m_savedCameraPosition;
    int32_t m_savedCameraMode = kModeCircling;
    bool m_mouseCloseUp = false;
    // Whether the look control (29) was held this frame: prepareTick's camera goal reads it.
    bool m_looking = false;
    // The spot light's values (intensity and two parameters), blended by the spot smoothing.
    float m_spotValues[3] = {};
    Vec3 m_goalPosition;
};
