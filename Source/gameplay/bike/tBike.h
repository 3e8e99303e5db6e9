#pragma once

#include "Source/ContentSupport/tBikeInfoManager.h"
#include "Source/GameUtils/tObjectColors.h"
#include "Source/gameplay/bike/tBikeControls.h"
#include "Source/gameplay/bike/tBikeGear.h"
#include "kz/base/kzColor.h"
#include "kz/base/kzHashMap.h"
#include "kz/base/kzList.h"
#include "kz/base/kzQuaternion.h"
#include "kz/base/kzRef.h"
#include "kz/base/kzString.h"
#include "kz/base/kzVector2.h"
#include "kz/base/kzVector3.h"
#include "kz/mp/kzNetworkedSceneObject.h"
#include "kz/physics/kzBulletObject.h"

#include <atomic>
#include <cstdint>

class Checkpoint;
class DelayedOperationQueue;
class DrivingLine;
class Track;

namespace kz {
class BaseObject;
class BulletConstraint;
class BulletGenericConstraint;
class BulletSpring;
class MemoryStream;
class OctreeItem;
namespace mp {
class StateReader;
class StateSynchronizer;
class StateWriter;
} // namespace mp
namespace soundsystem {
class Source;
}
} // namespace kz

// One player's motorcycle and rider in a running track: the object tree of the bike model with
// its rigid bodies, the bike type's physics values, the per-track settings, the driving line and
// checkpoint it rides on, its sounds and effects, and its race flags.
//
// The track keeps its bikes in place and runs the constructor again when it sets one up anew.
// Everything runs on the Logic thread or between frames; nothing here takes a lock.
class Bike : public kz::BulletObject::CollisionCallback {
public:
    // The bike type's values, named by their configuration keys, as the bike catalogue keeps
    // them. The bike keeps seven of them multiplied by its setting factors; the configuration's
    // wheel frictions are not the bike's.
    using RiderParameters = BikeInfo::RiderConfig;
    using BikeParameters = BikeInfo::BikeConfig;

    // m_flags.
    static constexpr uint32_t FlagCrashProcessed = 0x001;
    static constexpr uint32_t FlagBailedOut = 0x002;
    static constexpr uint32_t FlagRiderDetached = 0x004;
    static constexpr uint32_t FlagBailHeld = 0x008;
    static constexpr uint32_t FlagUnconscious = 0x010;
    static constexpr uint32_t FlagUnconsciousPose = 0x020;
    static constexpr uint32_t FlagResetPending = 0x040;
    static constexpr uint32_t FlagRaceOver = 0x080;
    static constexpr uint32_t FlagFinishQueued = 0x100;
    static constexpr uint32_t FlagFinishReached = 0x200;
    static constexpr uint32_t FlagDestroyed = 0x400;
    static constexpr uint32_t FlagOutOfRace = 0x800;
    static constexpr uint32_t FlagForcedBailout = 0x1000;

    // The library id of the model before a bike type is loaded.
    static constexpr uint32_t kDefaultModelId = 0x813495C6u;
    // Library ids of the four effects that ride on the bike; the fourth is the afterburner.
    static constexpr uint32_t kAttachedEffectIds[4] = {0x0DC3C828u, 0x98C1541Au, 0xEAE506A3u, 0x2E509357u};
    static constexpr int kContactSlots = 6;
    static constexpr int kPlayerColors = 8;
    // Faults that end a race.
    static constexpr uint32_t kMaxFaults = 500;
    // How long a bike that bailed out beside the finish of an online race still counts as racing.
    static constexpr uint32_t kBailoutGraceMs = 2000;

    // Part-name hashes of the parts the bike looks up.
    static constexpr uint32_t kPartBikeBody = 0x1329AAD5u;
    static constexpr uint32_t kPartHead = 0x5BD7085Du;
    static constexpr uint32_t kPartSpine1 = 0x330B811Du;
    static constexpr uint32_t kPartSpine2 = 0x41CD8496u;
    static constexpr uint32_t kPartFrontWheel = 0xF84642F0u;
    static constexpr uint32_t kPartBackWheel = 0x8D32199Bu;
    static constexpr uint32_t kPartBackSuspension = 0x455E5241u;
    static constexpr uint32_t kPartBikeDummy = 0x4FF08F15u;
    static constexpr uint32_t kPartRiderDummy = 0x3A05DCCCu;
    static constexpr uint32_t kPartSceneObject = 0x73D39136u;
    static constexpr uint32_t kPartRightHand = 0x5BEE113Bu;
    static constexpr uint32_t kPartLeftHand = 0xD63242FCu;
    static constexpr uint32_t kPartRightUpperArm = 0xDD700BB8u;
    static constexpr uint32_t kPartLeftUpperArm = 0xC62E3D47u;
    static constexpr uint32_t kPartFrontlightSpot = 0xC6B53764u;

    // One of the six contact effects: 0 back wheel riding, 1 front wheel riding, 2 back wheel
    // tyre, 3 front wheel tyre, 4 bike hit, 5 rider hit. The slot holds its effect objects.
    struct ContactSlot {
        int32_t ticksSinceContact = 0;
        kz::BaseObject* lastContactObject = nullptr; // view
        kz::Vector3<float> contactPoint;
        kz::String material;
        kz::String wantedMaterial;
        bool hollow = false;
        kz::Ref<kz::BaseObject> wantedEffect;
        kz::Ref<kz::BaseObject> activeEffect;
    };

    // The bike's network image on its owner's machine: sends the bike's state each network tick,
    // the image head (tBikeNetworkState.cpp) before the replicated tree.
    class NetworkedImage : public kz::mp::NetworkedSceneObject {
    public:
        explicit NetworkedImage(Bike& owner) : m_owner(&owner) {}
        ~NetworkedImage() override;

        // The head, then the composite state of the tree.
        void saveState(kz::mp::StateWriter& writer) override;
        // Registers the image under the owner's bike number, replicating its "SceneObject" part.
        void setupSynchronization(kz::mp::StateSynchronizer& synchronizer);
        // Out of the synchroniser it was registered with; nothing when it is not registered.
        void leaveSynchronization();
        // The image reset, pointed at the "SceneObject" part, started at the track's tick and that
        // reset sent to the peers.
        void sendReset();

        Bike& getOwner() const { return *m_owner; }
        kz::mp::StateSynchronizer* getSynchronizer() const { return m_synchronizer; }

    private:
        Bike* m_owner;
        kz::mp::StateSynchronizer* m_synchronizer = nullptr;
    };
    // The image that drives an image bike on the other machines (tBikeRemoteImage.h).
    class RemoteImage;

    Bike(Track& track, int32_t drivingLine);
    ~Bike() override;
    Bike(const Bike&) = delete;
    Bike& operator=(const Bike&) = delete;

    // Told of a contact of one of the bike's bodies by the physics world; onCollision takes it
    // (tBikeCollision.cpp).
    void onContact(btManifoldPoint& point, kz::BulletObject* self, kz::BaseObject* other, const btVector3& selfPoint,
                   const btVector3& otherPoint, const btVector3& normal, float distance,
                   const btCollisionObject* selfObject, int selfPart, int selfIndex,
                   const btCollisionObject* otherObject, int otherPart, int otherIndex) override;

    // ---- Construction and teardown (tBike.cpp) ----

    // Copies the bike type's values for m_bikeId and puts the settings back to their defaults;
    // nothing while the id is negative or the type is unknown (tBikeConfig.cpp).
    void loadBikeConfig();
    void destroyObjects(bool full);
    void releaseContactEffects();
    void stopSounds();
    // The snapshot of the model's objects that every reset returns to (tBikeSnapshot.cpp).
    void storeInitialState();
    void restoreInitialState();

    // ---- Parts ----

    // The part whose name hashes to the value, or null; hits are kept until the tree changes.
    kz::BaseObject* findPart(uint32_t hash);
    kz::BaseObject* findPart(const char* name);
    // Whether the tree holds an object with the name hash of the given object.
    bool hasPart(kz::BaseObject* object);
    static bool hasActiveConstraint(kz::BaseObject* object);
    // Empties the part cache, letting go of its references.
    void clearPartCache();

    // ---- Accessors ----

    kz::Vector3<float> getBikeBodyPosition();
    kz::Quaternion<float> getBodyRotation();
    kz::Vector3<float> getHeadPosition();
    kz::Vector3<float> getVelocity();
    kz::Vector3<float> getHeadVelocity();
    void setDrivingLine(int32_t line);
    int32_t getDrivingLine() const { return m_drivingLine; }
    // Distance along the bike's driving line from the start checkpoint.
    float getLineDistance() const { return m_lineDistance; }
    DrivingLine* getDrivingLineRecord() const { return m_drivingLineRecord; }
    int32_t getCheckpointIndex() const;
    bool hasCheckpoint() const;
    uint32_t getCheckpointTime() const;
    void stepBackFromFinishCheckpoint();
    void notifyCheckpointTrigger(int32_t value);
    void notifyCurrentCheckpoint();
    bool isBikeOnFire() const { return m_bikeFire > 0.001f; }
    bool isRiderOnFire() const { return m_riderFire > 0.001f; }
    float getBikeFire() const { return m_bikeFire; }
    float getRiderFire() const { return m_riderFire; }
    bool isBodyJointIntact();
    bool bailedOutAtFinish() const;
    // Crashed while the session's bail-out rule is on, with no checkpoint left before the finish.
    bool isOutUnderBailout() const;
    void setRaceOver(bool over);
    // The race-over bit (0x080): the bike's race has ended. A crash is not the end of a race: the
    // rider respawns and rides on.
    bool isRaceOver() const { return (m_flags & FlagRaceOver) != 0; }
    void killRider();
    bool isRacing() const;
    void setFaults(uint32_t count);
    uint32_t getFaults() const { return m_faults; }
    void checkFaultAchievement();
    // Whether a fault count shows the faults-left warning, and how: the faults left and the
    // urgent flag.
    static bool faultWarningFor(uint32_t faults, uint32_t& faultsLeft, bool& urgent);
    void setModelOpacity(float opacity);
    void pulseModelOpacity();
    // The opacity last given to the model (1 until one is set).
    float getModelOpacity() const { return m_modelOpacity; }

    uint32_t getFlags() const { return m_flags; }
    bool hasFlag(uint32_t bits) const { return (m_flags & bits) != 0; }
    void addFlags(uint32_t bits) { m_flags |= bits; }
    void clearFlags(uint32_t bits) { m_flags &= ~bits; }

    Track& getTrack() const { return *m_track; }
    int32_t getBikeId() const { return m_bikeId; }
    uint32_t getModelId() const { return m_modelId; }
    kz::OctreeItem* getRoot() const { return m_root; }
    kz::BaseObject* getModel() const { return m_model; }
    bool isSimulated() const { return m_simulated; }
    void setSimulated(bool simulated) { m_simulated = simulated; }
    bool isAddedToTrack() const { return m_addedToTrack; }
    uint32_t getBikeNumber() const { return m_bikeNumber; }
    void setBikeNumber(uint32_t number) { m_bikeNumber = number; }
    int32_t getControllerIndex() const { return m_controllerIndex; }
    void setControllerIndex(int32_t index) { m_controllerIndex = index; }
    kz::List<Checkpoint*>::Node* getCheckpoint() const { return m_checkpoint; }
    void setCheckpoint(kz::List<Checkpoint*>::Node* checkpoint) { m_checkpoint = checkpoint; }
    uint32_t getRaceOverTick() const { return m_raceOverTick; }
    void setLastActiveMs(uint32_t milliseconds) { m_lastActiveMs = milliseconds; }
    const RiderParameters& getRiderParameters() const { return m_rider; }
    const BikeParameters& getBikeParameters() const { return m_bike; }

    // ---- Settings (tBikeSettings.cpp) ----
    // Setters reached from track files, triggers and the editor refuse a value that is not
    // finite: the stored value stays and a warning names the setter and the bike.

    void setRiderInvulnerability(bool on) { m_riderInvulnerable = on; }
    void setBikeInvulnerability(bool on) { m_bikeInvulnerable = on; }
    bool getRiderInvulnerability() const { return m_riderInvulnerable; }
    bool getBikeInvulnerability() const { return m_bikeInvulnerable; }
    void setRiderToughness(float toughness);
    void setBikeDurability(float durability);
    float getRiderToughness() const { return m_riderToughness; }
    float getBikeDurability() const { return m_bikeDurability; }
    void setPower(float factor);
    void setEngineBrake(float factor);
    void setFrontBrakePower(float factor);
    void setRearBrakePower(float factor);
    void setReversePower(float factor);
    void setRiderEjectionForceMax(float factor);
    void setRiderEjectionForceMin(float factor);
    float getRiderEjectionForceMax() const { return m_ejectionForceFactor; }
    float getRiderEjectionForceMin() const { return m_ejectionForceMinFactor; }
    void setHeadlightColor(const kz::Color& color);
    void setHeadlightIntensity(float intensity);
    void setBikeDisableWorldGravity(bool disable);
    void setRiderDisableWorldGravity(bool disable);
    void setBikeObjectGravity(float gravity);
    void setRiderObjectGravity(float gravity);
    void setBikeDisableGlobalDamping(bool disable);
    void setRiderDisableGlobalDamping(bool disable);
    // The dampings of the first bodies of the model's bike and rider: the settings' defaults.
    float getDefaultBikeLinearDamping() const;
    float getDefaultRiderLinearDamping() const;
    float getDefaultBikeAngularDamping() const;
    float getDefaultRiderAngularDamping() const;
    void setBikeLinearDampingFactor(float damping);
    void setRiderLinearDampingFactor(float damping);
    void setBikeAngularDampingFactor(float damping);
    void setRiderAngularDampingFactor(float damping);
    void setBikeMassFactor(float factor);
    void setRiderMassFactor(float factor);
    void setRiderFrictionFactor(float factor);
    void setBikeFrictionFactor(float factor);
    void setBikeBuoyancyFactor(float factor);
    void setRiderBuoyancyFactor(float factor);
    void setBikeFreezed(bool freezed);
    void setRiderFreezed(bool freezed);
    void freezeAll();
    // The freeze of one dummy's bodies (Bike or Rider): frozen while its flag or `freeze` is set,
    // thawed otherwise.
    void applyBikeFreeze(bool freeze);
    void applyRiderFreeze(bool freeze);
    void setThrottleOffset(uint8_t offset) { m_throttleOffset = offset; }
    void setBrakeOffset(uint8_t offset) { m_brakeOffset = offset; }
    void setLeanOffset(int8_t offset) { m_leanOffset = offset; }
    uint8_t getThrottleOffset() const { return m_throttleOffset; }
    uint8_t getBrakeOffset() const { return m_brakeOffset; }
    int8_t getLeanOffset() const { return m_leanOffset; }
    // The afterburner's ticks left and the force and damping it pushes with while they last.
    float getAfterburnerTime() const { return m_afterburnerTicks; }
    float getAfterburnerForce() const { return m_afterburnerForce; }
    float getAfterburnerDamping() const { return m_afterburnerDrag; }
    void setAfterburnerTime(float ticks);
    void setAfterburnerForce(float force);
    void setAfterburnerDamping(float damping);
    // The fire levels as they are, without the on/off rules of setBikeOnFire and setRiderOnFire.
    void setBikeFireLevel(float level);
    void setRiderFireLevel(float level);

    // ---- Appearance (tBikeAppearance.cpp) ----

    void setBikeHidden(bool hidden, int32_t mode);
    void setRiderHidden(bool hidden, int32_t mode);
    bool isBikeHidden() const { return m_bikeHidden; }
    bool isRiderHidden() const { return m_riderHidden; }
    void applyVisibility(int32_t mode);
    void attachEffects();
    static void flattenEffect(kz::BaseObject* effect);
    void updateContactEffects();
    static void setEffectStrength(kz::BaseObject* effect, float strength);
    // The strength an effect is given: at most 0.99, at least 0 (not-a-number gives 0).
    static float clampEffectStrength(float strength);
    void detachContactEffects();
    // Player colour of a bike number (the numbers repeat every kPlayerColors).
    static const kz::Color& getPlayerColor(uint32_t bikeNumber);
    ContactSlot& getContactSlot(int32_t slot) { return m_contacts[slot]; }
    kz::BaseObject* getAttachedEffect(int32_t index) const { return m_attachedEffects[index].get(); }
    kz::soundsystem::Source* getBackWheelSound() const { return m_backWheelSound; }
    kz::soundsystem::Source* getFrontWheelSound() const { return m_frontWheelSound; }

    // ---- Model building (tBikeModel.cpp) ----

    void setBikeSettings(int32_t bikeId, const BikeGear& gear);
    void rebuild();
    void createItem();
    void applyGear();
    void applyRiderGearItem(int32_t slot, uint16_t itemId);
    void applyBikePartItem(int32_t slot, uint16_t partId);
    // Switches the attach point's object when both ids are set and applies the colours to it.
    void applyItem(uint32_t objectId, uint32_t variationId, const char* attachPoint, const ObjectColorList& colors);
    void colorizePart(const char* partName);
    const BikeGear& getBikeGear() const { return m_bikeGear; }

    // ---- Network images (tBikeNetworkImage.cpp, tBikeNetworkState.cpp) ----

    // Registers the bike's image with the process's state synchroniser (the simulated bike's
    // networked image, an image bike's remote image), or with the given one.
    void setupSynchronization();
    void setupSynchronization(kz::mp::StateSynchronizer& synchronizer);
    // Takes the bike's images out of their synchronisers.
    void leaveSynchronization();
    NetworkedImage& getNetworkedImage() { return m_networkedImage; }
    RemoteImage* getRemoteImage() const { return m_networkState.get(); }
    // The eleven values of the image head, in their order.
    void writeImageHead(kz::mp::StateWriter& writer) const;
    // The flag bits an image bike takes from its owner: every bit the bike defines.
    static constexpr uint32_t kImageFlagMask = 0x1FFFu;
    static constexpr int kImageHeadBytes = 44;

    // ---- Body control: line hold, suspension, collision groups, placement (tBikeBodyControl.cpp) ----

    void holdOnDrivingLine();
    void setupSuspension();
    void collectLineBodies(kz::BaseObject* object);
    void bindBodiesToLine(int32_t pointIndex);
    void restoreConstraints(bool enable);
    void setBodyCollisions(float ccdFactor, bool riderHitsBike);
    void placeModelOnBody();
    void notifyBodiesMoved(kz::BaseObject* object);
    void applyForceToBodies(kz::BaseObject* object, const kz::Vector3<float>& force, bool limbMode);
    void applyDragToBodies(kz::BaseObject* object, float factor);
    void detachPart(kz::BaseObject* object);
    kz::Quaternion<float> computeGroundRotation(const kz::Vector3<float>& position,
                                                const kz::Vector3<float>& direction);
    // A constraint of the model part "SceneObject" by name hash, or null.
    kz::BulletConstraint* findConstraint(uint32_t hash);
    kz::BulletConstraint* findConstraint(const char* name);

    // ---- Riding: controls, the per-tick update, engine and gearbox (tBikeRiding.cpp, tBikeEngine.cpp) ----

    void applyControls(const BikeControls& controls);
    void update();
    void updateEngine();
    void updateRiderLean();
    void commitAttachments();
    kz::BaseObject* findSimulatedPart(uint32_t hash);
    // Whether the race runs: not in StateNone, StateInited or StateRaceFinished.
    bool isRaceRunning() const;

    // ---- Collisions and sounds (tBikeCollision.cpp, tBikeSounds.cpp) ----

    // A contact of one of the bike's parts (self) with another object, reported inside the
    // physics step: the points in each object's own frame, the signed distance (negative when they
    // overlap) and the shape index of each side (a compound's child). It only writes the bike's
    // records and may add a hand's grab spring to the world; whatever must remove or refilter
    // something waits for the next update.
    void onCollision(btManifoldPoint& point, kz::BulletObject* self, kz::BaseObject* other,
                     const btVector3& selfPoint, const btVector3& otherPoint, float distance, int selfIndex,
                     int otherIndex);
    void updateEngineSounds();
    void updateBigAir();
    // The per-tick start of the collision records: water and pair memory cleared (update step 1).
    void clearCollisionMemory();
    // The sound cooldowns and the hand and foot contact timers count down by one (update step 7).
    void countDownSoundTimers();
    // The idle voice (update step 20) and the free-fall voice (update step 22).
    void playIdleVoice();
    void checkFreeFallVoice();

    // ---- Damage and feedback (tBikeDamage.cpp) ----

    void updateDamage();
    void setBikeOnFire(bool on);
    void healParts(float amount);
    void grabWithHands();
    void releaseGrabSprings();
    void updateAfterburner();
    void checkFlip();
    void updateVibration(int32_t controllerIndex);
    kz::Vector3<float> getEjectionImpulse();

    // ---- Rider ragdoll, crash and bail-out (tBikeCrash.cpp) and the physics fault guard
    // (tBikeFaultGuard.cpp) ----

    // The bail-out step of applyControls (its step 7).
    void updateBailOut(const BikeControls& controls);
    void updateDetachedRider(uint32_t held, uint8_t throttle, uint8_t brake, int32_t leanX, int32_t leanY,
                             int32_t look);
    void updateRiderDamage();
    void processRiderDetach();
    void countAttachedLimbs();
    void setLegContacts(bool on, bool force);
    void setRiderOnFire(bool on);
    void doRiderDetach();
    void doRiderBailout(float charge);
    // The eight attachment springs disabled and the legs given contacts again (update step 19).
    void releaseRiderAtRest();
    // Checks the simulated bike's physics objects; a fault takes the objects out and asks for a reset.
    void checkBodies();
    bool hasPhysicsFault() const { return m_physicsFault; }

    // ---- Checkpoints, respawn and reset (tBikeCheckpoints.cpp, tBikeReset.cpp) ----

    void startReset(bool onlineRespawn, uint32_t resetFlags, kz::List<Checkpoint*>::Node* checkpoint, bool force);
    void requestReset(bool onlineRespawn, uint32_t resetFlags, bool force);
    void checkCheckpoints();
    bool checkpointFinished(kz::List<Checkpoint*>::Node* checkpoint, float offsetSeconds);
    void reset(kz::List<Checkpoint*>::Node* checkpoint, bool keepLinePosition);
    void resetToCheckpoint(bool keepLinePosition);
    void respawn(bool atRest, const kz::Vector3<float>* velocity);
    void setRespawnSpeed(kz::Vector3<float> velocity);
    void setVelocity(const kz::Vector3<float>& velocity);
    void rotateDrivingLine(uint32_t lineCount);
    void applyCheckpoint();
    void placeAtCheckpoint(const Checkpoint& checkpoint);
    void placeAtLinePosition(int32_t line);
    void placeAtLinePoint(int32_t pointIndex);
    void finish(int32_t kind);
    void finishRace();
    void eliminate();
    // Out of the race until the shared respawn: into the track's respawn queue, vanished between
    // frames (frozen and see-through) and marked out of the race.
    void removeFromRace();
    void remove();
    void puffSmoke();
    void syncForReset();
    kz::BaseObject* findLight();
    // The engine, wheel and wind sounds start afresh at the body (the engine's "_Simple" event in
    // a multiplayer race).
    void restartSounds();
    // Where the body stands along its driving line (sample index plus fraction): the race progress.
    float getLinePosition() const { return m_linePosition; }
    int32_t getLineSegment() const { return m_lineSegment; }
    float getHeadLinePosition() const { return m_headLinePosition; }
    // The bike's driving heading: the line's horizontal direction (x, z) at the body.
    kz::Vector2<float> getLineHeading() const { return kz::Vector2<float>(m_lineDirX, m_lineDirZ); }

    // ---- Per-track settings: fields that the track file, the triggers and the editor's
    // property handlers read and write directly ----
    bool m_riderInvulnerable = false;
    bool m_bikeInvulnerable = false;
    float m_riderToughness = 1.0f;
    float m_bikeDurability = 1.0f;
    float m_powerFactor = 1.0f;
    float m_engineBrakeFactor = 1.0f;
    float m_frontBrakePowerFactor = 1.0f;
    float m_rearBrakePowerFactor = 1.0f;
    float m_reversePowerFactor = 1.0f;
    float m_ejectionForceFactor = 1.0f;
    float m_ejectionForceMinFactor = 1.0f;
    kz::Color m_headlightColor{1.0f, 1.0f, 1.0f, 1.0f};
    float m_headlightIntensity = 1.0f;
    bool m_bikeDisableWorldGravity = false;
    bool m_riderDisableWorldGravity = false;
    float m_bikeObjectGravity = 0.0f;
    float m_riderObjectGravity = 0.0f;
    bool m_bikeDisableGlobalDamping = false;
    bool m_riderDisableGlobalDamping = false;
    float m_bikeLinearDamping = 0.0f;
    float m_riderLinearDamping = 0.0f;
    float m_bikeAngularDamping = 0.0f;
    float m_riderAngularDamping = 0.0f;
    float m_bikeMassFactor = 1.0f;
    float m_riderMassFactor = 1.0f;
    float m_bikeFrictionFactor = 1.0f;
    float m_riderFrictionFactor = 1.0f;
    float m_frontWheelFriction = 10.0f;
    float m_backWheelFriction = 10.0f;
    float m_bikeBuoyancyFactor = 1.0f;
    float m_riderBuoyancyFactor = 1.0f;
    float m_bikeBuoyancy = 0.8f;
    float m_riderBuoyancy = 0.35f;
    bool m_bikeFreezed = false;
    bool m_riderFreezed = false;
    bool m_bikeFreezeKeepMotion = false;
    bool m_riderFreezeKeepMotion = false;
    bool m_bikeLockToDrivingLine = false;
    bool m_riderLockToDrivingLine = false;
    bool m_bikeHidden = false;
    bool m_riderHidden = false;
    uint8_t m_throttleOffset = 0;
    uint8_t m_brakeOffset = 0;
    int8_t m_leanOffset = 0;
    bool m_riderVibration = true;
    bool m_bikeVibration = true;
    bool m_riderSounds = true;
    bool m_bikeSounds = true;

    // ---- Per-tick values of the damage and feedback handling ----
    float m_bikeFire = 0.0f;
    float m_riderFire = 0.0f;
    int32_t m_flipSide = 0;
    bool m_upright = false;
    float m_afterburnerTicks = 0.0f;
    float m_afterburnerForce = 1700.0f;
    float m_afterburnerDrag = 500.0f;
    float m_afterburnerEffectLevel = 0.0f;
    float m_vibrationLow = 0.0f;
    float m_vibrationHigh = 0.0f;

    // ---- Riding state shared by the per-tick steps; every value is 0 after a reset unless noted ----
    // Riding (controls, update, engine and gearbox).
    float m_leanBlend = 0.5f;
    float m_controlTicks = 0.0f;
    int32_t m_tickCount = 0;
    int32_t m_idleTicks = 0;
    float m_impactMeters[kContactSlots] = {};
    float m_engineCurrent = 0.0f;
    float m_engineTarget = 0.0f;
    float m_gear = 0.0f;
    int32_t m_shiftTimer = 0;
    float m_shiftLoad = 0.0f;
    int32_t m_shiftDirection = 0;
    float m_clutch = 0.0f;
    float m_lastEngineSpeed = 0.0f;
    float m_throttleAmount = 0.0f;
    float m_throttleAmountPrevious = 0.0f;
    float m_throttleSmooth = 0.0f;
    float m_rpm = 0.0f;
    float m_rpmSeekSpeed = 0.0f;
    float m_traction = 0.0f;
    float m_engineLoad = 0.0f;
    float m_underwater = 0.0f;
    float m_underwaterDepth = 0.0f;
    int32_t m_prevLineSegment = 0;
    int32_t m_prevHeadLineSegment = 0;
    float m_prevHeadLinePosition = 0.0f;
    // Rider damage, crash and bail-out. m_partDamage: the 17 rider parts and the handle-bar slot.
    static constexpr int kDamageSlots = 18;
    static constexpr int kHandleBarSlot = 17;
    float m_partDamage[kDamageSlots] = {};
    float m_totalHurt = 0.0f;
    int32_t m_hurtVoiceCooldown = 0;
    float m_bailOutCharge = 0.0f;
    int32_t m_bailOutTick = 0;
    int32_t m_crashTick = 0;
    int32_t m_attachedArms = 0;
    int32_t m_attachedLegs = 0;
    float m_flailPose = 0.0f;
    // Collisions and sounds: suspension and impact cooldowns, hand and foot contact timers (right, left).
    kz::BaseObject* m_lastCollisionPair[2] = {};
    bool m_inWater = false;
    float m_waterDepth = 0.0f;
    int32_t m_soundCooldowns[2] = {};
    int32_t m_handContactTimers[2] = {};
    int32_t m_footContactTimers[2] = {};
    int32_t m_freeFallTicks = 0;
    int32_t m_bigAirState = 0;
    kz::Vector3<float> m_bigAirPosition;
    kz::Vector3<float> m_bigAirVelocity;
    float m_bigAirDistance = 0.0f;
    int32_t m_bigAirCooldown = 0;
    // Set by the physics fault guard until the next reset; not a flag bit (those reach peers).
    bool m_physicsFault = false;

private:
    friend struct BikeTestAccess;

    // The dummies that receive the physics settings.
    enum Dummy : int32_t { BikeDummy = 0, RiderDummy = 1 };

    // Construction steps.
    void createSounds();
    void createAttachedEffects();
    void deleteSounds();
    void releaseAttachedEffects();
    void deleteGrabSprings();
    // Drops one effect of a contact slot: out of the track and the tree, reference released.
    void dropActiveEffect(ContactSlot& slot);
    static void dropWantedEffect(ContactSlot& slot);
    // Takes the bike off every body of its tree as collision listener.
    void releaseCollisionListener();
    // Empties the part cache and deletes the scene group with its objects.
    void deleteRoot();
    void setControllersVibrationOff();
    // Settings back to their defaults (the last step of loadBikeConfig).
    void resetSettings();
    // The position of a part as the accessors answer it; false when the part is missing.
    bool partPosition(uint32_t hash, kz::Vector3<float>& position);

    // Settings helpers (tBikeSettings.cpp).
    bool acceptSetting(float value, const char* setter) const;
    // Stores an accepted value in the field; false (the field unchanged) for a refused one.
    bool storeSetting(float& field, float value, const char* setter) const;
    void applyFactor(float BikeParameters::*parameter, float factor);
    void applyRiderFactor(float RiderParameters::*parameter, float factor);
    void applyGravity(Dummy dummy);
    void applyGlobalDamping(Dummy dummy);
    void applyDamping(Dummy dummy, bool linear);
    void applyMass(Dummy dummy);
    void applyRiderFriction();
    void applyWheelFriction();
    void applyFreeze(Dummy dummy, bool freeze);
    // The template object of the model's dummy in the object library, or null.
    kz::BaseObject* templateDummy(Dummy dummy) const;
    kz::BaseObject* dummyPart(Dummy dummy);
    bool isMultiplayerRace() const;
    // Headlight and damping defaults from the model's template.
    void readTemplateDefaults();
    float templateDamping(Dummy dummy, bool linear) const;

    // Appearance helpers (tBikeAppearance.cpp).
    void applyHidden(Dummy dummy, bool hidden, int32_t mode);
    bool editorDisplayApplies(int32_t mode) const;
    void updateSlotMaterial(ContactSlot& slot);
    void requestSlotEffect(int32_t index, ContactSlot& slot);

    // ---- Body control: private helpers and fields ----
    // Each physics object of the bike keeps its driving-line segment hint in its body's user value
    // (BulletObject::getBulletUserValue) and its accumulated damage in its object user value
    // (BaseObject::getUserValue).


    // A joint whose frames the bike turns: the frames the model gave it, kept while it is the
    // same joint. A frame "vector" is a turn by Euler angles from the model's frame.
    struct JointFrames {
        kz::BulletConstraint* joint = nullptr;
        kz::Quaternion<float> base[2];
    };
    enum TurnedJoint : int32_t { JointSteering = 0, JointLeftShoulder = 1, JointRightShoulder = 2, kTurnedJoints = 3 };
    // Frame `index` of the joint becomes its model frame turned by the angles; the joint is
    // rebuilt only when the frame changes. Nothing when the model lacks the joint.
    void turnJointFrame(TurnedJoint which, int index, const kz::Vector3<float>& angles);
    // The joint of the slot in the current model, its model frames taken when it is new.
    kz::BulletConstraint* turnedJoint(TurnedJoint which);
    void holdLineBody(kz::BulletObject* body, bool crashed);
    void holdUpright(kz::BulletObject* body, const kz::Vector3<float>& onLine, float dx, float dz);
    void updateLineDistance();
    JointFrames m_turnedJoints[kTurnedJoints];

    // ---- Riding: private helpers and fields ----
    // applyControls steps: the race buttons, the lean and the drive with the brakes.
    void handleRaceButtons(uint32_t pressed);
    void applyLean(int32_t leanX);
    void applyDriveAndBrakes(uint8_t throttle, uint8_t brake);
    // update steps: the wrists' grab release, the impact meters, the attached and contact effects,
    // the race-state hold and the neck.
    void releaseStrainedGrabs();
    void updateImpactMeters();
    void animateAttachedEffects();
    void placeContactEffects();
    void holdAtRaceStandstill();
    // Takes a share of every body's velocity along the ground off (a finished bike).
    void stopRolling();
    void turnHead();
    // The divisor of a gear (the index clamped into the list); 1 for an empty list.
    float gearDivisor(float gear) const;
    // The restart checkpoint index that a step from the current one reaches: clamped to
    // 0 .. count - 2, so that the finish is never a target; -1 with fewer than two checkpoints.
    static int32_t checkpointStepTarget(int32_t current, int32_t step, int32_t count);
    // A hinge's motor values, written (and the hinge rebuilt) only when they differ.
    static void setHingeMotor(kz::BulletConstraint* constraint, bool enabled, float targetVelocity, float maxImpulse);
    // Every clip of a scene object played to the fraction (clamped to 0..0.99) of its length.
    static void animateToFraction(kz::BaseObject* object, float fraction);
    // Named steps of neighbours that are not part of the game yet (tBikeRiding.cpp).
    void notifyTriggerPlayerInput(int32_t code);
    bool checkpointSteppingAllowed() const;
    void followRaceLeader();
    void reportOnlineProgress(int64_t progress);

    // ---- Collisions and sounds: private helpers and fields ----

    // The contact steps of onCollision: the water box, wheels, other parts, the contact records
    // and the hands' grab.
    void handleWaterContact(kz::BulletObject* part, kz::BaseObject* other, const kz::Vector3<float>& point,
                            float distance);
    // Depth, fire and drowning of a water contact; true when the head drowned.
    bool applyWaterEffects(kz::BulletObject* part, float distance);
    void handleWheelContact(kz::BulletObject* wheel, int32_t slot);
    void handlePartImpact(kz::BulletObject* part, kz::BaseObject* other, const kz::Vector3<float>& point);
    void recordPartContact(kz::BulletObject* part, kz::BaseObject* other, const kz::Vector3<float>& point,
                           const btVector3& otherPoint);
    void grabWithHand(int32_t hand, kz::BulletObject* part, kz::BaseObject* other, const btVector3& otherPoint);
    // Starts an event of the sound project at the part's position with the volume; null when it
    // did not start.
    kz::soundsystem::Source* playPartSound(const char* event, kz::BaseObject* part, float volume);
    // A rider voice on "Head"; null when it did not start (no head, blocked, switched off).
    kz::soundsystem::Source* playHeadVoice(const char* event, float volume, int32_t flag, int32_t blockTicks);
    // Continuous collision off on every physics object of the model.
    void clearContinuousCollision();
    // Named steps of the track and the trigger system (tBikeCollision.cpp).
    bool collisionsSuppressed() const;
    void setCollisionsSuppressed(bool suppressed);
    void notifyTriggerContact(kz::BaseObject* first, kz::BaseObject* second);

    // ---- Damage and feedback: private helpers and fields ----

    // One part's step of updateDamage: water (a height at or below every part means none), damage
    // and fire, crash damage.
    void damagePart(int32_t index, kz::BulletObject& body, float waterHeight);
    void destroyPart(int32_t index, kz::BulletObject& body);
    // Sounds stopped, FlagDestroyed set, the explosion shown; counted when the rider was out cold.
    void explode();
    // The nearest grabbable object of the track for a hand, with the squared distance and the
    // point to pull towards; null when none is in reach.
    kz::BulletObject* findGrabTarget(kz::BulletObject& hand, int32_t side, float& distanceSquared,
                                     kz::Vector3<float>& point);
    void fastenHand(int32_t side, kz::BulletObject& hand, kz::BulletObject& target, const kz::Vector3<float>& point);
    // The part's normal impulse of the last physics step; 0 without a rigid body.
    float impulseOf(uint32_t part);
    // A direction of the body's frame in the world.
    kz::Vector3<float> turnedByBody(const kz::Vector3<float>& direction);
    // The water height at an x-z position for the drowning test, the flip notice and the vibration
    // option (tBikeDamage.cpp).
    float waterHeightAt(float x, float z) const;
    void notifyTriggerFlip();
    bool profileVibrationOn() const;

    // ---- Crash, bail-out and fault guard: private helpers and fields ----

    // The highest linear speed of a bike body that the fault guard accepts, in units a second.
    static constexpr float kMaxBodySpeed = 1000.0f;
    // The bail-out proper: sounds, voice and effect once, then the rider counts as detached.
    void startBailOut();
    // Wheel motors off, the hands' grab and the control of the flailing rider.
    void runCrashMode(const BikeControls& controls);
    // The eight springs that tie the rider to the bike.
    void disableAttachSprings();
    void replaceWheelShape(uint32_t partHash);
    // The rider's joints whose names contain a hyphen, the knees among them unless left out.
    template <typename Visit>
    void forEachRiderJoint(bool withKnees, Visit visit);
    kz::BulletGenericConstraint* riderJoint(uint32_t hash);
    void setJointLimits(uint32_t hash, const kz::Vector3<float>& lower, const kz::Vector3<float>& upper);
    void shiftJointLimits(uint32_t hash, const kz::Vector3<float>& lower, const kz::Vector3<float>& upper);
    void relaxJointsOnce();
    void pushHands(int32_t leanX, int32_t leanY);
    void swingLimbs(float phase, float legs, float arms);
    void spreadPose(float phase);
    void tuckPose(float phase, bool bailHeld);
    void hurtPart(int32_t index, kz::BulletObject& part, float toughness, bool invulnerable);
    kz::soundsystem::Source* startRiderVoice(const char* event, kz::BaseObject* part);
    void playBoneBreak(const kz::Vector3<float>& position);
    // Named step: the profile statistics' count of knocked-out riders.
    void countUnconsciousInProfile();
    // Takes the bike's bodies out after a fault and asks for a reset where the race allows one.
    void takeOutAfterFault(kz::BaseObject* part);

    // ---- Network images: private helpers and fields ----
    // The image of an image bike takes the model over; the previous image leaves its synchroniser.
    void releaseRemoteImage();
    // The velocity of an image bike: the replicated root's, plus the head's own for the head.
    kz::Vector3<float> imageVelocity(bool head);
    // The process's state synchroniser; null without the multiplayer subsystem.
    static kz::mp::StateSynchronizer* processSynchronizer();
    NetworkedImage m_networkedImage{*this};
    // Image bikes: a counted reference beside the tree's (the class is complete where the bike is
    // made and destroyed, tBike.cpp and tBikeNetworkImage.cpp).
    kz::Ref<RemoteImage> m_networkState;

    // ---- Checkpoints, respawn and reset: private helpers and fields ----
    // The placement shared by the line operations: the model at the ground point facing along
    // the heading, its group and stored transforms refreshed.
    void placeOnLine(int32_t segment, const kz::Vector3<float>& ground, const kz::Vector3<float>& heading,
                     float activationRadius);
    // The model at a pose; the group updated (centre from its members, radius 10).
    void moveModelTo(const kz::Vector3<float>& position, const kz::Quaternion<float>& rotation);
    void refreshRoot();
    // Stored body, head (and spine when asked) transforms from the parts' rigid bodies.
    void storePartTransforms(bool withSpine);
    // The velocity on every physics object of the model, with the log line of both setters.
    void applyVelocityToBodies(const kz::Vector3<float>& velocity);
    // The line's horizontal heading at segment s with fraction f: d1 (1 - f) + d2 f; d2 only where
    // the segment after s exists. False for a line of fewer than two points.
    bool lineHeading(int32_t segment, float fraction, kz::Vector3<float>& heading) const;
    bool isLastCheckpoint(const kz::List<Checkpoint*>::Node* node) const;
    // The game's delayed operations, or null without a game.
    static DelayedOperationQueue* operationQueue();
    void resetRideState();
    void reapplyPhysicsSettings();
    void applyHeadlight();
    // Named steps of neighbours that are not part of the game yet (tBikeReset.cpp); the answer
    // each gives while absent is in its comment.
    void tellGhostRecorderOfPass(int32_t line, int32_t checkpointIndex);
    uint32_t referenceSplit(int32_t checkpointIndex) const;
    bool enduranceCurrentTime(int32_t checkpointIndex, uint32_t& time) const;
    void stopTriggerProcessing();
    void showRespawningInfo();
    void notifyMenusOfBikeReset();
    void applyCheckpointCameraOverride(const Checkpoint& checkpoint);
    void showPartyFault();
    void sendResetImage();

    // Named steps of neighbours that are not part of the game yet, each beside its caller:
    // answers as the neighbour does when it is absent.
    // The catalogue's description of the bike's type; null for an unknown type, without a
    // catalogue, or when the catalogue marked the type's configuration unusable.
    const BikeInfo* lookUpBikeType() const;
    // The values a bike has before a type is applied.
    void setTypeDefaults();
    void createRemoteImage(kz::BaseObject*& model);
    void addGroupToTrackAsRemoteImage(kz::OctreeItem* group);
    void notifyTriggerCheckpoint(kz::BaseObject* checkpointObject, int32_t value);
    bool isEditorRunning() const;
    bool isEditorSimulationOff() const;
    bool isEditorScreenshotMode() const;
    bool isEditorTestDriving() const;
    bool isEditorDebugIconVisible() const;
    bool onlineSessionState(int32_t& state) const;
    bool bailoutRuleOn() const;
    bool nextCheckpointIsFinish() const;
    void markPlayerFaultedInSession();
    void showFaultsLeftWarning(uint32_t faultsLeft, bool urgent);
    int32_t currentGameStateKind() const;
    bool eventAllowsFaultAchievement() const;
    void unlockAchievement(int32_t index);
    // The emitter's rate: its base rate times the scale.
    static void setEmitterRateScale(kz::BaseObject* emitter, float scale);
    bool controllerConnected(int32_t controller) const;
    void setControllerVibration(int32_t controller, float low, float high);

    // ---- World links and identity ----
    Track* m_track;
    int32_t m_drivingLine = 0;
    DrivingLine* m_drivingLineRecord = nullptr;
    int32_t m_bikeId = -1;
    uint32_t m_modelId = kDefaultModelId;
    kz::OctreeItem* m_root = nullptr;
    kz::BaseObject* m_model = nullptr;
    bool m_simulated = true;
    bool m_addedToTrack = false;
    uint32_t m_bikeNumber = 0;
    int32_t m_controllerIndex = -1;

    // ---- Part look-up ----
    kz::HashMap<uint32_t, kz::Ref<kz::BaseObject>> m_partCache;
    kz::List<kz::BaseObject*> m_lineBodies;

    // ---- Race state ----
    // Changed by the Logic row while the Menu row's race counters read them: each read whole.
    std::atomic<uint32_t> m_flags{0};
    kz::List<Checkpoint*>::Node* m_checkpoint = nullptr;
    int32_t m_lineSegment = 0;
    float m_linePosition = 0.0f;
    int32_t m_headLineSegment = 0;
    float m_headLinePosition = 0.0f;
    float m_lineDistance = 0.0f;
    float m_lineDirX = 1.0f;
    float m_lineDirZ = 0.0f;
    kz::Vector3<float> m_lineDirection{1.0f, 0.0f, 0.0f};
    kz::Vector3<float> m_lastBodyPosition;
    kz::Quaternion<float> m_lastBodyRotation;
    kz::Vector3<float> m_lastHeadPosition;
    kz::Vector3<float> m_lastSpinePosition;
    kz::Vector3<float> m_graphicsOffset;
    uint32_t m_raceOverTick = 0;
    uint32_t m_lastActiveMs = 0;
    uint32_t m_faults = 0;
    float m_bailoutLeanBlend = 0.5f;
    float m_collisionBookkeeping = 1000000.0f;
    float m_opacityPhase = 0.0f;
    float m_modelOpacity = 1.0f;

    // ---- Bike type values ----
    RiderParameters m_rider;
    BikeParameters m_bike;

    // ---- Appearance, effects and items ----
    BikeGear m_bikeGear;
    kz::Ref<kz::BaseObject> m_attachedEffects[4];
    ContactSlot m_contacts[kContactSlots];
    kz::List<kz::BaseObject*> m_items;
    kz::soundsystem::Source* m_engineSound = nullptr;
    kz::soundsystem::Source* m_backWheelSound = nullptr;
    kz::soundsystem::Source* m_frontWheelSound = nullptr;
    kz::soundsystem::Source* m_windSound = nullptr;
    kz::BaseObject* m_light = nullptr;
    // Right hand, left hand; owned.
    kz::BulletSpring* m_grabSprings[2] = {};

    // ---- Snapshots ----
    kz::MemoryStream* m_constraintState = nullptr;
    kz::MemoryStream* m_initialState = nullptr;
};
