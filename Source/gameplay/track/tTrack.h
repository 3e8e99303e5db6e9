#pragma once

#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/Editor/tObjectGroupEntry.h"
#include "Source/gameplay/bike/tBikeGear.h"
#include "Source/gameplay/bike/tBikeSettingsRecord.h"
#include "Source/gameplay/drivingline/tDrivingLineSet.h"
#include "Source/gameplay/render/tFrameHandOver.h"
#include "Source/gameplay/settings/tTrackSettings.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/tObjectHandleTable.h"
#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzHashMap.h"
#include "kz/base/kzList.h"
#include "kz/base/kzMatrix.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/base/kzOctree.h"
#include "kz/base/kzOrderedMap.h"
#include "kz/base/kzQuaternion.h"
#include "kz/base/kzRef.h"
#include "kz/base/kzVector2.h"
#include "kz/base/kzVector3.h"
#include "kz/event/kzEventListener.h"
#include "kz/physics/kzBulletObject.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

class btCollisionObject;
class btRigidBody;
class DelayedOperationQueue;
class GuideLineSink;
class WorldContext;
struct TrackReference;

namespace kz {
class BaseObject;
class DBNode;
class DBValue;
class PhysicsDynamicsWorld;
class HashKey;
class InputStream;
class OctreeItem;
}
namespace kz::graphics::engine {
class Camera;
class FoliageMap;
struct FoliageGrassType;
class LightObject;
class TerrainModificationRegistry;
class TerrainObject;
}
namespace kz::soundsystem {
class Source;
}

class AreaClearManager;
class AreaConditionManager;
class AreaForceManager;
class Bike;
struct BikeControls;
class BikeMovementRecord;
class BikeMovementRecorder;
class BuildingSeedManager;
class CameraObjectManager;
class Checkpoint;
class EffectManager;
class ForceObjectManager;
class GhostOpponentDirectory;
class GlueGroup;
class GlueGroupManager;
class IGamePlayListener;
class ITrackLoadListener;
class ObjectGroupTable;
struct UserObjectGroupInfo;
class ObjectModification;
class ParticleEffectManager;
class ParticleEffectRecord;
class PhysicsActivationObject;
class PhysicsConnectionManager;
class SoundObjectManager;
class TerrainModificationManager;
class TrackLoader;
class TrackRenderer;
class UserInputRecorder;
class VibrationObjectManager;
class WorldEdgeContactResultCallback;
struct ImpactRecord;
struct ObjectSoundEvent;
struct TrackObjectCategory;

// The running track world: every object of the loaded track, the bikes that ride it, its
// checkpoints and driving lines, the race state and the managers of its special objects. One
// instance lives for the whole process; each track is loaded into it after a clear.
//
// The main thread (loads, resets, deferred operations) and the Logic thread (the tick) write the
// members, never at the same time. The Render thread reads the race state and the pause flag
// without a lock, which is why those two are atomics.
class Track : public kz::BulletObject::CollisionCallback, public kz::event::EventListener {
    // The glue groups re-file, activate and register objects through the track's own steps.
    friend class GlueGroup;
    friend class GlueGroupManager;
    friend class PhysicsActivationObject;
    // The track file's checkpoint chunks create and replace respawn markers.
    friend class TrackLoader;
    // The trigger system's refused deliveries show the track's editor warning.
    friend class TriggerSystemManager;
    // Vibration objects drive the controllers of the active user and the local players.
    friend class VibrationObjectManager;
    // Old sound objects change type to their sound's kind; previews follow the editor's selection.
    friend class SoundObjectManager;
    // Environment zones test the editor's state and test drive.
    friend class AreaConditionManager;

public:
    enum State : int32_t {
        StateNone = 0,
        StateInited = 1,
        StateLoading = 2,
        StateLoadingGraphics = 3,
        StateLoaded = 4,
        StateStarting = 5,
        StateStarted = 6,
        StateLocallyFinished = 7,
        StateRaceFinished = 8,
    };

    enum GameType : int32_t {
        GameTypeSinglePlayer = 0,
        GameTypeLocalMultiplayer = 1,  // several players on one machine
        GameTypeGlobalMultiplayer = 2, // a network session, LAN or online
    };

    static constexpr int kMaxBikes = 4;
    static constexpr int kManagerCount = 14;
    static constexpr int kActivationScratchSize = 8000;
    static constexpr int32_t kDefaultActivationMargin = 20;
    static constexpr uint16_t kNoTrackId = 65535;
    static constexpr int32_t kNoTick = 2147483647;

    // A local bike taken out of the race and kept for restoring.
    struct RemovedBike {
        int32_t controllerIndex = -1;
        Bike* bike = nullptr;
    };

    // A body touching water in this tick.
    struct WaterContact {
        kz::Vector3<float> point;
        float distance = 0.0f;
    };

    // A bike with the race progress it is ranked by.
    struct BikeProgress {
        Bike* bike = nullptr;
        float progress = 0.0f;
    };

    // A scene object (kind 13) with the game data of the track object that owns it.
    struct SceneObjectEntry {
        kz::BaseObject* object = nullptr;
        TrackObjectData* data = nullptr;
    };

    // Scene-group flag of the track's own: a body of the group moved.
    static constexpr uint32_t kSceneGroupMoved = 0x40;
    using GroupMap = kz::OrderedMap<kz::OctreeItem*, kz::OctreeItem*>;
    using ObjectMap = kz::OrderedMap<kz::BaseObject*, kz::BaseObject*>;
    using ObjectSet = kz::HashMap<kz::BaseObject*, kz::BaseObject*>;
    using ObjectsById = kz::HashMap<uint32_t, kz::BaseObject*>;
    // Library entries (the object library's entry records) by address.
    using LibraryEntry = const TrackObjectData::Entry*;
    using LibraryEntryArray = kz::DynamicArray<LibraryEntry>;
    using CategoryMap = kz::OrderedMap<uint32_t, TrackObjectCategory*>;
    using ObjectGroupArray = kz::DynamicArray<ObjectGroupEntry>;

    // A track without a game around it: the absent context.
    Track();
    // The context is the game's around the track; it outlives the track.
    explicit Track(WorldContext& context);
    ~Track() override;
    Track(const Track&) = delete;
    Track& operator=(const Track&) = delete;

    // The race state; read without a lock by the Render thread.
    State getState() const { return m_state.load(std::memory_order_relaxed); }
    // What the track and everything it holds ask of the game around it.
    WorldContext& worldContext() const { return m_worldContext; }
    bool isPaused() const { return m_paused.load(std::memory_order_relaxed) != 0; }

    GameType getGameType() const { return m_gameType; }
    // The game mode of a supercross track (the track settings' mode 2).
    static constexpr int32_t kGameModeSupercross = 2;
    int32_t getGameMode() const { return m_gameMode; }
    // The game mode as the track settings store it, copied here.
    void setGameMode(int32_t mode) { m_gameMode = mode; }
    uint16_t getTrackId() const { return m_trackId; }
    // Whether the loaded track is a player's own track rather than a built-in one.
    bool isUserTrack() const { return m_isUserTrack != 0; }
    // The track a game state is about to load: a player's own track or a built-in one, by id.
    void setTrackReference(bool userTrack, uint16_t trackId)
    {
        m_isUserTrack = userTrack ? 1 : 0;
        m_trackId = trackId;
    }
    // The id the editor last loaded the track by (its user tracks, example tracks and special
    // files), and whether the editor holds the track at all.
    static constexpr uint16_t kEditorSeedTrackId = 65000;
    void setEditorTrack(uint16_t id)
    {
        m_editorTrackId = id;
        m_hasEditorTrack = 1;
    }
    uint16_t getEditorTrackId() const { return m_editorTrackId; }
    bool hasEditorTrack() const { return m_hasEditorTrack != 0; }
    // Whether the last reset started the playback of a recorded run.
    bool isPlaybackActive() const { return m_playbackActive != 0; }
    int32_t getActivationMargin() const { return m_activationMargin; }
    uint32_t getRaceTicks() const { return m_raceTicks; }

    uint32_t getLocalBikeCount() const { return m_localBikeCount; }
    // The local bike of the index, or null.
    Bike* getLocalBike(uint32_t index) const { return index < m_localBikeCount ? m_localBikes[index] : nullptr; }
    // The first local bike: the one the editor's bike and rider placeholders stand for; null when none.
    Bike* getPlayerBike() const { return getLocalBike(0); }
    uint32_t getRemovedBikeCount() const { return m_removedBikeCount; }
    uint32_t getRespawnCount() const { return m_respawnCount; }
    uint32_t getRemoteBikeCount() const { return m_remoteBikeCount; }
    int32_t getControllerSlot(int controller) const
    {
        return controller >= 0 && controller < kMaxBikes ? m_controllerToLocalBike[controller] : -1;
    }

    TrackSettings& getSettings() { return m_settings; }
    DrivingLineSet& getDrivingLines() { return m_drivingLines; }
    const DrivingLineSet& getDrivingLines() const { return m_drivingLines; }
    kz::Octree<kz::OctreeItem>* getSceneObjectTable() { return m_sceneObjectTable.get(); }
    TrackRenderer* getRenderer() const { return m_renderer; }
    // Where the world draws its guide lines: the renderer's batches; none without a renderer.
    GuideLineSink* getGuideLines() const;
    // What the Logic row hands the render side between frames (the dynamic bodies' poses); the
    // track renderer's prepare applies it.
    FrameHandOver& getFrameHandOver() { return m_frameHandOver; }
    const ObjectMap& getObjects() const { return m_objects; }
    // Base-world objects filed as water planes; the water settings are written to them.
    const ObjectSet& getFlaggedWorldObjects() const { return m_flaggedWorldObjects; }
    // Files a base-world object by its id; an object of the water-plane group (gameGroupFlags
    // bit 0x8000) is also filed as a water plane.
    void fileWorldObject(uint32_t id, kz::BaseObject* object, uint32_t gameGroupFlags);
    static constexpr uint32_t kWaterPlaneGroup = 0x8000;

    // ---- Driving-line projection ----
    // Where a world position lies along a driving line, seen from above (x, z): the nearest point
    // on the line, the line's direction there and, when asked, the position as a fractional
    // sample index. hint is the caller's sample index from the previous call; the search looks
    // around it, and it comes back as the segment found.

    // A line of fewer than three samples gives the position's (x, z) and writes nothing else.
    // At the two ends of the searched window the point may lie beyond the samples.
    kz::Vector2<float>& projectOnDrivingLine(kz::Vector2<float>& out, const DrivingLine& line, int32_t& hint,
                                             const kz::Vector3<float>& position, kz::Vector2<float>& direction,
                                             float* fraction = nullptr) const;
    // Bounded by the line's control points (the window ends at endIndex when it is not 0); the
    // point never leaves the samples.
    kz::Vector2<float>& projectOnDrivingLineWindow(kz::Vector2<float>& out, const DrivingLine& line, int32_t& hint,
                                                   const kz::Vector3<float>& position, kz::Vector2<float>& direction,
                                                   float* fraction, int32_t endIndex) const;
    // Onto every line in use with one hint carried from line to line, keeping the nearest result
    // (the first of equal ones). Without lines the point is (0, 0) and nothing else is written.
    kz::Vector2<float>& projectOnNearestDrivingLine(kz::Vector2<float>& out, int32_t& hint,
                                                    const kz::Vector3<float>& position, kz::Vector2<float>& direction,
                                                    float* fraction = nullptr) const;
    kz::Vector2<float>& projectOnNearestDrivingLineWindow(kz::Vector2<float>& out, int32_t& hint,
                                                          const kz::Vector3<float>& position,
                                                          kz::Vector2<float>& direction, float* fraction,
                                                          int32_t endIndex) const;
    // The point of the driving lines in use nearest the position, seen from above, searched over
    // the samples [first, last] of each line (every sample when last < 0): its fractional sample
    // index along its line (samples 0.4 apart) and the line. False without a line of two samples.
    bool findNearestDrivingLinePoint(const kz::Vector3<float>& position, int32_t first, int32_t last, float& index,
                                     int32_t& line) const;

    // ---- Objects from the object library ----
    // Entry gameGroupFlags bit of effect objects.
    static constexpr uint32_t kEffectGroup = 0x2000;

    // A new object of the library entry (one reference for the caller) with its game data, not
    // yet part of the track; null, with a log line, when the library lacks the id or the
    // variation.
    kz::BaseObject* createObject(uint32_t typeId, uint32_t variation, bool applyDefaultColours);
    // A copy of a track object at its place with its game values, colours, body and light
    // settings, not yet part of the track; null when the source has no game data.
    kz::BaseObject* duplicateObject(kz::BaseObject* source);
    // Sets gameGroupFlags and displayName of every object entry under the library category, and
    // files those whose definition names a category and subcategory of the track.
    void loadObjectsFromObjectCollectionCategory(kz::graphics::engine::ObjectCollection::Category* category);
    // The entries filed under a subcategory key, in filing order; null (logged) when none.
    const LibraryEntryArray* getObjectsInCategory(uint32_t key);
    // The subcategory an entry is filed under, or null.
    TrackObjectCategory* getObjectSubcategory(LibraryEntry entry) const;
    // The categories by key; the track owns the records.
    CategoryMap& getObjectCategories() { return m_objectCategories; }
    // Empties the categories, the filed entries and the object-group entries.
    void clearObjectLookups();
    // The gameGroupFlags bit of a "gameGroupID" text; 0 for an unknown text.
    static uint32_t gameGroupFlagOf(const char* groupId);

    // ---- Initialisation, the base world, categories and object groups ----
    // Blocks per axis a world descriptor may ask for; a larger grid is cut to this (logged).
    static constexpr int32_t kMaxWorldBlocksPerAxis = 256;
    // Ids drawn for one base-world object whose id is taken before it is dropped (logged).
    static constexpr int32_t kMaxWorldIdDraws = 1000;

    // Once at start-up: the pre-solve hook, the scene-object table, the base game's world, the
    // event listener and the probe object; the state becomes StateInited. Returns true.
    bool initWorld(TrackRenderer* renderer);
    // Switches the base world to the package's world (0: the base game's).
    bool loadDlcWorld(int32_t package);
    // Replaces the base world: the previous world's objects are removed, the categories and
    // object groups of every package read again, and the blocks of path + ".world" loaded.
    void loadBaseWorld(const char* path, int32_t package);
    // Reads "objectcategory[N].xml" of one package into the categories.
    void loadObjectCategories(int32_t package);
    // Reads "packN/objectgroups.xml" of one package into the object-group entries.
    void loadObjectGroups(int32_t package);
    // Copies the entries filed under the key into out; out is left untouched when there are none.
    void getObjectGroupsInCategory(uint32_t key, ObjectGroupArray& out) const;
    // Pre-solve hook of the physics world: the impact sums of every body start each step at 0.
    static void clearImpactAccumulators(kz::PhysicsDynamicsWorld* world, float timeStep, void* context);
    const ObjectsById& getWorldObjectsById() const { return m_worldObjectsById; }
    int32_t getWorldPackage() const { return m_worldPackage; }
    const float* getWorldBoundsMin() const { return m_worldBoundsMin; }
    const float* getWorldBoundsMax() const { return m_worldBoundsMax; }
    int32_t getFirstTrackGroupSerial() const { return m_firstTrackGroupSerial; }
    btCollisionObject* getProbeObject() const { return m_probeObject; }
    // The packages whose categories, object groups and music a world load reads, in order.
    static kz::DynamicArray<int32_t> contentPackages();
    // The base-world path of a package: "world/main" or "world-dlcN/main".
    static kz::String baseWorldPath(int32_t package);


    // ---- Placement ----
    // Sets the object's local position, rotation and scale, updates its transform and re-files
    // its scene group.
    void applyObjectTransform(kz::BaseObject* object, const kz::Vector3<float>& position,
                              const kz::Quaternion<float>& rotation, const kz::Vector3<float>& scale);
    // The same without new values.
    void refreshObjectPhysics(kz::BaseObject* object);
    // Switches the rigid bodies of the object dynamic (as far as each allows it) or static, and
    // files them and the object's scene group accordingly.
    void updateObjectPhysicsState(kz::BaseObject* object, bool enable, bool unused, bool force);

    // ---- Visibility and memory cost ----
    // Shows, makes see-through or hides the object for the mode mask.
    void applyObjectVisibility(kz::BaseObject* object, int32_t modeMask);
    // The object's cost with its descendants; a top-level glued object costs only itself.
    int32_t getObjectTreeMemoryCost(kz::BaseObject* object);
    // Adds or subtracts multiplier x the tree cost to or from the track's memory total.
    void accountObjectMemory(kz::BaseObject* object, bool add, int32_t multiplier);
    // The cost of the objects an instance of the entry is made of; 0 for no entry.
    static int32_t getObjectTypeMemoryCost(LibraryEntry entry, uint32_t variation);
    int32_t getComplexity() const { return m_complexity; }

    // ---- Registration by kind ----
    // Files the object and its descendants in the tables of their kinds; true when one of them
    // is a dynamic rigid body.
    bool registerObject(kz::BaseObject* object, bool skipPhysics, bool storeResetPose);
    void registerGroupObjects(kz::OctreeItem* group, bool skipPhysics, bool storeResetPose);
    // Files only the rigid bodies of the subtree.
    void registerPhysicsObject(kz::BaseObject* object);
    // Takes the object and its subtree out of every table; true when one was a dynamic body.
    bool unregisterObject(kz::BaseObject* object);
    // The same for the kind tables only; true when something was removed.
    bool unregisterObjectKinds(kz::BaseObject* object);
    // Takes the subtree's rigid bodies out of the physics tables.
    void unregisterPhysicsObject(kz::BaseObject* object);

    const ObjectMap& getRootObjects() const { return m_rootObjects; }
    const ObjectMap& getPhysicsObjects() const { return m_physicsObjects; }
    const ObjectMap& getDynamicObjects() const { return m_dynamicObjects; }
    const ObjectMap& getForceObjects() const { return m_forceObjects; }
    const ObjectMap& getSoundObjects() const { return m_soundObjects; }
    const ObjectMap& getEffectorObjects() const { return m_effectorObjects; }
    const ObjectMap& getScriptObjects() const { return m_scriptObjects; }
    // Terrain objects; the first is the track's terrain.
    const ObjectMap& getWorldObjects() const { return m_worldObjects; }
    kz::BaseObject* getTerrain() const;
    const GroupMap& getActiveRoots() const { return m_activeRoots; }

    // ---- Bikes of the track (tTrackBikes.cpp, tTrackBikesInit.cpp) ----
    // The track owns every bike of its tables: local, removed and remote bikes are deleted by
    // deleteAllBikes (the teardown and the destructor run it).

    // A new local bike driven by the controller (0..3), in the next free slot; null (logged) for
    // another controller or when four local bikes ride.
    Bike* addLocalBike(int32_t controller);
    // The controller no longer drives a bike; the bike stays in its slot.
    void clearControllerSlot(int32_t controller);
    // Takes a local bike out of the race into the removed bikes; the last local bike only with force.
    void removeLocalBike(Bike* bike, bool force);
    void clearRemovedBikes();
    // The removed bikes come back, in removal order, each under its controller, reset.
    void restoreBikes();
    // Every queued bike respawns; at rest when every local bike is queued, otherwise along the
    // line with the asking bike's velocity.
    void respawnBikes(const kz::Vector3<float>& velocity);
    // False when the bike is queued already or the queue is full.
    bool queueForRespawn(Bike* bike);
    void removeFromRespawnQueue(Bike* bike);
    Bike* getRespawnQueueBike(uint32_t index) const { return index < m_respawnCount ? m_respawnQueue[index] : nullptr; }
    Bike* getRemoteBike(uint32_t index) const { return index < m_remoteBikeCount ? m_remoteBikes[index] : nullptr; }
    // The remote bike of the player (its bike number), or null (tTrackBikesNetwork.cpp).
    Bike* findRemoteBike(uint32_t playerId) const;
    // The player's remote bike leaves the race: out of the state synchroniser and the remote
    // bikes (the others keep their order), marked done at the current tick, its objects out of
    // the track, the race processor told; then the bike is deleted. Nothing for an unknown player.
    void removeRemoteBike(uint32_t playerId);
    // ---- The session's bikes as the multiplayer race flow reads them (tTrackSessionBikes.cpp) ----
    // The bikes still racing, local and remote.
    uint32_t countRacingBikes() const;
    // Every bike (at least one) is out of the race under the bail-out rule.
    bool allBikesOutUnderBailout() const;
    // The lane count becomes the larger of members and the highest driving line in use plus one;
    // every bike moves on to its next driving line modulo that count.
    void rotateDrivingLines(uint32_t members);
    // The networked start's once-per-race marks (its menu request sent, the heat plate hidden)
    // are cleared: the next round's start shows them again.
    void clearRaceFlags();
    // The sound mix goes back to "Default" and every bike's sounds start afresh from its state.
    void restoreDefaultMix();
    // How far (milliseconds) the round's start lies ahead of now: the logic clock is set by it.
    void setRoundTimeOffset(int32_t milliseconds) { m_roundTimeOffset = milliseconds; }
    const RemovedBike* getRemovedBike(uint32_t index) const
    {
        return index < m_removedBikeCount ? &m_removedBikes[index] : nullptr;
    }
    // The bike type each controller chose, stored when a game starts.
    void setControllerBikeIds(const int32_t ids[kMaxBikes]);
    int32_t getControllerBikeId(int32_t controller) const
    {
        return controller >= 0 && controller < kMaxBikes ? m_controllerBikeIds[controller] : -1;
    }
    // A game starts: each controller's bike id (one byte per controller index) is stored, and a
    // new play state of the track, the play value (its game type) and the reset flags is handed
    // to the game in a state switch on row 0, which runs later in the same pass
    // (tTrackStartGame.cpp).
    void startGame(const TrackReference& track, int32_t playValue, const uint8_t bikeIds[kMaxBikes],
                   uint32_t resetFlags);
    // The same with one bike id for all four controllers.
    void startGameOneController(const TrackReference& track, int32_t playValue, uint8_t bikeId, uint32_t resetFlags);
    // The controller whose local bike has the player id, or -1.
    int32_t findControllerOfPlayer(uint32_t playerId) const;
    // Every local, then every remote bike still racing, furthest along first.
    void collectActiveBikes(kz::DynamicArray<Bike*>& out) const;
    // The player's place in the race (1-based); -1 when the player's bike is not ranked.
    int32_t getLocalRacePosition() const;
    void addRankingDataForBike(Bike* bike);
    void addRankingDataForAll();
    // Whether the bike is one of the track's local or remote bikes now.
    bool isTrackBike(const Bike* bike) const;
    // Whether the node is one of the checkpoint list's nodes now.
    bool isCheckpointNode(const kz::List<Checkpoint*>::Node* node) const;
    // Local bike i's split at its current checkpoint (0 without one), and that checkpoint's index
    // (0 without a bike or a checkpoint).
    int32_t getLocalBikeCheckpointTime(uint32_t index) const;
    int32_t getLocalBikeCheckpointIndex(uint32_t index) const;
    // The node of the start checkpoint (the first of the race order), or null.
    kz::List<Checkpoint*>::Node* getStartCheckpointNode() { return m_checkpoints.getHead(); }
    // A bike asking for a reset stops the controllers' input until the track's reset lets it
    // through again.
    void disableBikeInput() { m_firstTickAfterReset = 0; }
    // One tick of a controller's input: the triggers may change it, then the controller's local
    // bike takes it while the race is neither paused nor waiting for a reset.
    void feedControllerInput(int32_t controller, const BikeControls& input);
    // The bike settings the track file gave reach every local bike in slot order
    // (tTrackBikeSettings.cpp).
    void applyBikeSettingsRecord();
    // The first local bike's settings as a record to save; false without a local bike.
    bool captureBikeSettings(BikeSettingsRecord& record) const;
    // The game-type initialisers of a race start and their steps.
    void initSinglePlayer();
    void initEditorBike();
    void initLocalMultiplayer();
    void initGlobalMultiplayer();
    void initGameMode();
    void initBikeIds();
    void initLocalBikesGear();

    // ---- Race state ----
    // Logs the change with both names and stores the state; any state may follow any state.
    void setState(State state);
    // The log name of a state; "<invalid>" outside 0..8.
    static const char* getStateName(int32_t state);

    // ---- Adding, activating, moving and modifying objects ----
    // Entry gameGroupFlags bit of checkpoints.
    static constexpr uint32_t kCheckpointGroup = 0x400;
    static constexpr int kMaxCheckpoints = 22;
    // Activation kinds of a scene group: the table that holds it (4: none).
    enum ActivationKind : int32_t {
        KindTrack = 0,
        KindBaseWorld = 1,
        KindDebris = 2,
        KindSecondary = 3,
        KindUnfiled = 4,
    };

    // Files the object in the main table (secondary table when secondary is set), right behind
    // `after` when that is filed there, and tells the managers. False, with the track unchanged,
    // when the driving lines refuse a control point or a run-time checkpoint would be one too many.
    bool addObject(kz::BaseObject* object, kz::BaseObject* after, kz::BaseObject* source, bool fromFileOrEditor,
                   bool secondary, bool glue);
    // addObject with glue, then activation (kind 3 for secondary objects, 0 otherwise) with the
    // group registered but not its members.
    bool addAndActivateObject(kz::BaseObject* object, kz::BaseObject* after, kz::BaseObject* source,
                              bool fromFileOrEditor, bool secondary);
    // Puts the object's root into its scene group (made when missing) and, with registerGroup,
    // files the group by kind.
    void activateObject(kz::BaseObject* object, int32_t kind, bool groupOnly, bool registerGroup);
    void registerGroup(kz::OctreeItem* group, int32_t kind, bool skipMembers);
    void registerGroupId(kz::OctreeItem* group);
    void touchObject(kz::OctreeItem* group, int32_t kind);
    void unregisterObjectGroups(kz::OctreeItem* group, bool withMembers);
    void unregisterObjectGroupsDeep(kz::OctreeItem* group);
    void updateAllObjectPhysics(bool supercross);
    // Objects of the main table outside `keep` whose game data wants them dynamic are switched
    // static and filed in `switched`.
    void updateObjectPhysicsIfNew(ObjectSet& switched, const ObjectSet& keep);
    void updateObjectsPhysicsFromSet(bool enable, const ObjectSet& objects);
    void notifyObjectMoved(kz::BaseObject* object, bool notifyConnections, bool notifyGlue);
    void setObjectTransformAndNotify(kz::BaseObject* object, const kz::Vector3<float>& position,
                                     const kz::Quaternion<float>& rotation, const kz::Vector3<float>& scale);
    void setObjectTransformKeepScale(kz::BaseObject* object, const kz::Vector3<float>& position,
                                     const kz::Quaternion<float>& rotation);
    // Applies the record's requests to the object; with deleteRecord the record is deleted.
    void modifyObject(kz::BaseObject* object, ObjectModification* modification, bool deleteRecord, bool rebuildGlue);
    // Each record to its own target, glue groups rebuilt.
    void modifyObjects(kz::DynamicArray<ObjectModification*>& modifications, bool deleteRecords);
    // The editor's replacement of the object, added and activated in its place; null without one.
    kz::BaseObject* replaceObject(kz::BaseObject* object);
    void refreshAfterDrivingLineChange();
    // After the driving lines' count or gap changed: the lines rebuilt as above, then the editor's
    // test bike back on the first checkpoint.
    void applyDrivingLineSettings();
    // Empties the track before a load; the base world, the categories and the bikes stay.
    void clearTrack();
    const ObjectMap& getSecondaryObjects() const { return m_secondaryObjects; }
    // The number of the built-in base track loaded last; -1 before the first.
    int32_t getBaseTrackNumber() const { return m_baseTrackNumber; }
    void setBaseTrackNumber(int32_t number) { m_baseTrackNumber = number; }
    // The group table of an activation kind; null for KindUnfiled.
    const GroupMap* getGroups(int32_t kind) const;
    int32_t getGroupSerial() const { return m_groupSerial; }
    // Scene-group word in which the track keeps a group's creation serial.
    static constexpr int kGroupSerialWord = 2;

    // ---- Glue groups ----
    GlueGroupManager* getGlueGroupManager() const { return m_glueGroups; }
    // ---- Camera objects ----
    CameraObjectManager* getCameraObjectManager() const { return m_cameraObjects; }
    ObjectGroupTable* getObjectGroupTable() const { return m_objectGroups; }
    // The names by which the menus refer to the track's objects.
    ObjectHandleTable& getObjectHandles() { return m_objectHandles; }
    // Appends copies of the player's stored object groups (favourites) of the category id:
    // 11000 + the group's category byte. Ids outside 11000..11999 match nothing
    // (tTrackFavourites.cpp).
    void collectFavouriteGroups(uint32_t categoryId, std::vector<UserObjectGroupInfo>& groups) const;
    // The group the object is a member of, or null.
    GlueGroup* glueGroupOfMember(kz::BaseObject* object) const;

    // ---- Vibration objects ----
    VibrationObjectManager* getVibrationObjectManager() const { return m_vibrationObjects; }
    SoundObjectManager* getSoundObjectManager() const { return m_soundObjectManager; }
    PhysicsConnectionManager* getPhysicsConnectionManager() const { return m_physicsConnections; }
    AreaConditionManager* getAreaConditionManager() const { return m_areaConditions; }
    AreaClearManager* getAreaClearManager() const { return m_areaClear; }
    // The foliage instance filter of the base world's terrains (tTrackFoliageFilter.cpp): on a
    // foliage builder's worker, the area clears' grid, then the stamps' clear-foliage decals, hide
    // and remove the cell's instances. It acts for the track that installed it last.
    void installFoliageFilter();
    void uninstallFoliageFilter();
    static void filterFoliageInstances(const kz::Vector3<float>& reference, int32_t cellX, int32_t cellZ,
                                       kz::graphics::engine::FoliageMap& map, const std::vector<uint32_t>& objectTypes,
                                       const std::vector<kz::graphics::engine::FoliageGrassType>& grassTypes,
                                       uint32_t* hideMask);
    TerrainModificationManager* getTerrainModificationManager() const { return m_terrainModification; }
    BuildingSeedManager* getBuildingSeedManager() const { return m_buildingSeeds; }
    ForceObjectManager* getForceObjectManager() const { return m_forceObjectManager; }
    AreaForceManager* getAreaForceManager() const { return m_areaForces; }
    ParticleEffectManager* getParticleEffectManager() const { return m_particleEffects; }

    // ---- Physics activation volume and the game character ----
    PhysicsActivationObject* getPhysicsActivation() const { return m_physicsActivation; }
    // Service 47, made with the track and deleted with it.
    kz::graphics::engine::TerrainModificationRegistry* getTerrainModifications() const { return m_terrainModifications; }
    // What the race follows: 0 the rider, 1 the bike, 2 the game-character object.
    int32_t getGameCharacterType() const { return m_gameCharacterType; }
    void setGameCharacterType(int32_t type) { m_gameCharacterType = type; }
    kz::BaseObject* getGameCharacterObject() const { return m_gameCharacterObject; }
    void setGameCharacterObject(kz::BaseObject* object) { m_gameCharacterObject = object; }
    // The direction (x, z) of the driving line at its point nearest the position; (0, 0) without
    // driving lines.
    kz::Vector2<float> getDrivingHeadingAt(const kz::Vector3<float>& position) const;

    // ---- The bike settings the track file gave (empty after a clear) ----
    BikeSettingsRecord& getBikeSettingsRecord() { return m_bikeSettingsRecord; }
    const BikeSettingsRecord& getBikeSettingsRecord() const { return m_bikeSettingsRecord; }

    // ---- Changing an object's type or variation (tTrackChangeType.cpp) ----
    // Rebuilds the object's content as the library type and variation in place; the object keeps
    // its place, tables, groups, game flags and what the user set on its lights, bodies, colours
    // and materials (with keepMotion also its bodies' motion). The entry after the call; at once
    // and unchanged when neither id nor variation changes.
    LibraryEntry changeObjectType(kz::BaseObject* object, uint32_t typeId, uint32_t variation, bool keepMotion);

    // ---- Removing objects and hiding groups ----
    // Every owner of a record of the object is told; then the object is deleted, or hidden when
    // it belongs to the base world (unless reallyDelete) or to the secondary table.
    void removeObject(kz::BaseObject* object, bool deleteGroup, bool reallyDelete);
    // The object leaves the main object table but stays in the scene (a building block that is no
    // longer a track object of its own); false when the table did not hold it.
    bool releaseFromObjectTable(kz::BaseObject* object);
    void removeMainObjects();
    void removeSecondaryObjects();
    void detachObjectFromGroup(kz::BaseObject* object, bool unregisterMembers, bool deleteIfLast);
    // The object's scene group: from its game data, or for an object without game data from the
    // track's own table of them.
    kz::OctreeItem* sceneGroupOf(const kz::BaseObject* object) const;
    void deleteGroup(kz::OctreeItem* group, bool unregisterMembers);
    void deleteKind2Groups();
    void unregisterGroupFromScene(kz::OctreeItem* group);
    void hideGroupOfObject(kz::BaseObject* object);
    void hideGroup(kz::OctreeItem* group);
    void setWorldObjectRemoved(kz::BaseObject* object, bool show, bool keepRecord);
    const GroupMap& getHiddenGroups() const { return m_hiddenGroups; }
    const ObjectsById& getRemovedWorldObjects() const { return m_removedWorldObjects; }
    void deleteAllBikes();
    // Children first: bodies back at their stored pose with their contact records cleared, game
    // data back at full hit points and its stored physics state.
    void resetObjectPhysics(kz::BaseObject* object);
    // Once, when the game shuts down.
    void teardown();

    // ---- Physics settings, damage, pushes and physics activation ----
    // Fixed for every track; the tick hands them to the world before each step.
    static constexpr int32_t kPhysicsSubSteps = 1;
    static constexpr int32_t kSolverIterations = 16;
    // Activation stops adding objects at this many activated physics objects.
    static constexpr int32_t kMaxActivatedObjects = 1024;
    // Physics objects one push reaches at most.
    static constexpr int32_t kMaxPushedBodies = 4092;
    // Scene groups one activation pass looks at at most.
    static constexpr int32_t kMaxSphereGroups = 4096;
    // Radius with which joined objects are switched on wherever they are.
    static constexpr float kJoinedRadius = 1e38f;

    // The "physics" and "gravity" nodes of the configuration tree, applied to the physics world.
    // A missing node leaves its values alone; so does a missing value inside a present node.
    void applyPhysicsSettings(const kz::DBNode* config);
    int32_t getPhysicsSubSteps() const { return m_subSteps; }
    int32_t getSolverIterations() const { return m_solverIterations; }
    // Takes hit points from the breakable object the body belongs to; at 0 its break is queued,
    // otherwise it regains one tick's regeneration.
    void damageObject(kz::BaseObject* body, float damage);
    // Adds the force (scaled by each body's mass) and the torque to every movable body under the
    // object, which from then on floats free of gravity, never sleeps and is strongly damped.
    void applyForceToObject(kz::BaseObject* object, const kz::Vector3<float>& force,
                            const kz::Vector3<float>& torque);
    // Velocities, forces and the solver's push and turn velocities to zero.
    static void stopBodyMotion(btRigidBody* body);
    // Both velocities on every physics body under the object, children first; a body that is not
    // simulated yet takes them when it is created.
    static void setBodyVelocitiesRecursive(kz::BaseObject* object, const kz::Vector3<float>& linear,
                                           const kz::Vector3<float>& angular);
    // Switches on the object's physics bodies that reach into the sphere (the second radius for
    // bodies that ask for it) and, when following connections, everything joined to them.
    void activateObjectPhysics(const kz::Vector3<float>& centre, float radius, float secondRadius,
                               kz::BaseObject* object, bool followConnections);
    // The activation pass around a centre: what left the sphere goes off, what reaches into it
    // comes on. `unused` is accepted for the callers that pass it.
    void activateObjectsInSphere(bool resetTerrain, const kz::Vector3<float>& centre, float radius, float unused,
                                 float secondRadius, bool followConnections, float bikeRadius, bool checkBikes,
                                 int32_t terrainValue, bool skipSwitchOff);
    const ObjectMap& getActivatedObjects() const { return m_activatedObjects; }
    const ObjectMap& getPendingActivation() const { return m_pendingActivation; }

    // ---- Track-wide helpers ----
    void applyVisibilityMode(int32_t mode);
    void recomputeComplexity();
    bool isMultiControllerTrack() const;
    bool removeLoadListener(ITrackLoadListener* listener);
    bool removeCrashListener(IGamePlayListener* listener);
    // The fifth notice with the value, to every listener on a copy of the list.
    void notifyLoadListeners(int32_t value);
    // The physics objects under the object leave the activation tables.
    void resetObjectActivation(kz::BaseObject* object);
    // The lowest float without a terrain object: nothing counts as under the terrain.
    float getTerrainHeight(const kz::Vector3<float>& point, bool flag) const;
    // The terrain objects filed in the base world; a track normally holds one.
    kz::DynamicArray<kz::graphics::engine::TerrainObject*> getTerrains() const;
    void releaseWorldForMenus();
    void releaseSoundSources();
    void releaseTerrainData();
    void updateTerrainView(kz::BaseObject* camera);
    void updateTerrainFrame();
    // The visibility mode of the current game state: 4 in test drive with the editor's play
    // visibility, 2 in the editor, 1 otherwise.
    int32_t currentVisibilityMode() const;

    // ---- Ray test, world limits, screen picking and the reverb probe ----
    // The first object along the segment that the filters accept (AllRayResultCallback), or null.
    // hitPoint and hitNormal are written only on a hit; hitPart receives the physics part that
    // owns the hit triangle or compound child, else the hit object. A hit on an instanced part
    // (object flag 0x100) answers for its nearest parent that is not one.
    kz::BaseObject* rayTest(const kz::Vector3<float>& from, const kz::Vector3<float>& to, kz::Vector3<float>& hitPoint,
                            kz::Vector3<float>& hitNormal, kz::BaseObject*& hitPart, bool includeTerrain,
                            bool bikesOnly, bool includeBikes, bool includeAll, bool terrainOnly);
    // Whether the root object is one of the effect player's objects, which rays pass through.
    bool isEffectObject(const kz::BaseObject* root) const;

    // ---- Effects (tTrackEffects.cpp) ----
    // The effect manager that initWorld makes; null before it and after teardown.
    EffectManager* getEffectManager() const { return m_effects; }
    // An effect's scene group joins the scene and its objects the track's tables; removal takes
    // them out again and deletes the group with its references.
    void addEffectGroup(kz::OctreeItem* group);
    void removeEffectGroup(kz::OctreeItem* group);
    // Whether a physics connection holds the object, which rays pass through.
    bool hasPhysicsConnection(const kz::BaseObject* root) const;
    // Places the probe sphere at the point (no rotation) and collects what it touches into the
    // callback, which starts afresh. False, with the callback empty, without probe or world.
    bool testWorldEdge(const kz::Vector3<float>& point, WorldEdgeContactResultCallback& result);
    // Keeps a position inside the playable world: outside the save box shrunk by the margin it
    // is clamped to the bounds and moved off a hard world edge (and off a soft edge or water when
    // asked); then it is lifted to minimumHeight above the terrain. True when it changed.
    bool clampToWorldLimits(kz::Vector3<float>& position, bool useSoftLimits, float minimumHeight, float margin);
    // Bottom bound, top bound, bottom save bound and top save bound, three floats each, as the
    // editor's area-volume file gives them. Until one is loaded the bounds are +-100000 and the
    // save box is empty.
    void setWorldLimits(const float limits[12]);
    const float* getWorldLimits() const { return m_worldLimits; }
    // The object under a pixel of a viewport of the camera: the topmost ancestor of the first
    // object within reach (includeTerrain = terrainTest, includeAll = filter), or, with
    // terrainTest, the terrain when its surface lies nearer. firstHit, when null, receives the
    // object the ray hit; hitPoint the point hit; direction the ray's unit direction.
    kz::BaseObject* pickObjectAtScreenPoint(const kz::graphics::engine::Camera& camera,
                                            const kz::Vector2<float>& screenPoint, const kz::Vector2<float>& viewport,
                                            float reach, kz::BaseObject*& firstHit, kz::Vector3<float>& hitPoint,
                                            kz::Vector3<float>& direction, bool terrainTest, bool filter);
    // Once per tick: one of thirty rays around the renderer's camera measures how enclosed it is,
    // and once every 64 ticks the sound system's reverb follows. Nothing without a camera.
    void updateReverbProbe();
    // The same step for a camera at the position with the orientation.
    void updateReverbProbeAt(const kz::Vector3<float>& position, const kz::Quaternion<float>& orientation,
                             bool underWater);
    static constexpr int kReverbSlots = 64;
    static constexpr int kReverbDirections = 30;
    static constexpr float kReverbReach = 32.0f;
    // Mean openness (0 closed .. 1 open) and mean free distance over the 64 slots of the rings.
    void getReverbAverages(float& openness, float& distance) const;
    int32_t getReverbProbeTick() const { return m_reverbProbeTick; }

    // ---- Sound events, in-game music, pad vibration and crash listeners ----
    // Sources come from the sound service (service 36); without it nothing starts and every
    // start answers null. The event group is not used to find an event: names are unique.

    // Starts the event at the position with the volume; the source releases itself when the
    // event ends. Null for event id -1. The unused value and flag are accepted for the callers
    // that pass them; the sound service has no setting for them.
    kz::soundsystem::Source* startSoundEvent(int32_t eventId, const kz::Vector3<float>& position, float unusedValue,
                                             float volume, int32_t unusedFlag);
    // The same with the event found by its name; the key must keep its name.
    kz::soundsystem::Source* playSoundAt(const char* group, const kz::HashKey& name,
                                         const kz::Vector3<float>& position, float unusedValue, float volume,
                                         int32_t unusedFlag);
    // Starts the event at the object's world position and keeps it following the object; the
    // track owns the source from then on. Null for a null object.
    kz::soundsystem::Source* playObjectSound(const char* group, const kz::HashKey& name, kz::BaseObject* object,
                                             float unusedValue, float volume, int32_t unusedFlag);
    bool hasAttachedSound(const kz::BaseObject* object) const;
    int32_t getAttachedSoundCount() const { return m_soundEvents.getCount(); }
    // An object sound of the bike sound set the player chose: every digit of the name is replaced
    // by the set's digit ('2' for the first set, '3' for the second). Stops the attached sounds
    // first. Null while object sounds are muted, when the player switched them off, or when
    // nothing started; a started sound mutes further object sounds for muteFrames frames.
    kz::soundsystem::Source* playObjectSoundEvent(const char* group, const char* name, kz::BaseObject* object,
                                                  float value, float volume, int32_t flag, int32_t muteFrames);
    // Start of every world step: attached sounds follow their objects; those whose source no
    // longer plays are dropped with their object reference and their source.
    void updateAttachedSounds();
    void stopAttachedSounds();
    // A multiplayer session changed state: every sound of the track starts afresh.
    void resetSoundsForSession();
    void unmuteObjectSounds() { m_objectSoundsMuted = 0; }
    // Between frames: one frame of the object-sound mute has passed.
    void countDownObjectSoundMute();
    int32_t getObjectSoundsMuted() const { return m_objectSoundsMuted; }

    // Crash and load listeners are not owned; each is kept once. True when it was added.
    bool addCrashListener(IGamePlayListener* listener);
    bool addLoadListener(ITrackLoadListener* listener);
    // A crash the bike reports quietly, and any other crash with the rider's head position.
    void notifyCrash();
    void notifyCrashAt(Bike* bike);
    bool isCrashReported() const { return m_crashReported != 0; }

    // Pad vibration of controllers 0 to 3 (other indices are ignored): requests add up during a
    // tick and are sent once per tick to the connected pads.
    void addVibration(int32_t controller, float left, float right);
    void updateVibration();
    // Stops every connected pad; while suspended nothing is sent.
    void stopVibration(bool suspend);
    bool isVibrationSuspended() const { return m_vibrationSuspended != 0; }
    // Sets a connected pad's two motors at once (0-65535; a bike letting go of its pads sends
    // zeroes); the tick's requests for the pad are dropped. Without the vibration option, or while
    // suspended, the motors are stopped instead.
    void setPadVibration(int32_t controller, float left, float right);

    // While set, the bikes' contact handling ignores every contact report: checks that must not
    // record contacts (the rider's free-fall voice test) set it around themselves.
    void setCollisionsSuppressed(bool suppressed) { m_collisionsSuppressed = suppressed; }
    bool areCollisionsSuppressed() const { return m_collisionsSuppressed; }

    // Once per tick: when the music has ended, the next piece of the track's music starts.
    void updateMusic();
    // The next playlist entry, in playlist order or shuffled without repeating the last entry;
    // null for an empty playlist. Advances the music index and the pass through the playlist.
    const TrackSettings::MusicEntry* chooseNextPlaylistEntry();
    int32_t getMusicIndex() const { return m_musicIndex; }
    // A track load and an editor test drive start a new pass through the playlist.
    void restartMusicPlaylist();
    // Where the shuffle's seed comes from; by default the millisecond clock.
    void setMusicSeedSource(std::function<uint32_t()> source);

    // Once per tick for the local bike: the distance it covered goes to the player's statistics.
    void addDistanceToStatistics(Bike* bike);

    // Orders bikes by race progress, furthest first.
    static void sortByProgress(BikeProgress* bikes, int count);

    // The collision report of the physics world.
    void onContact(btManifoldPoint& point, kz::BulletObject* self, kz::BaseObject* other, const btVector3& selfPoint,
                   const btVector3& otherPoint, const btVector3& normal, float distance,
                   const btCollisionObject* selfObject, int selfPart, int selfIndex,
                   const btCollisionObject* otherObject, int otherPart, int otherIndex) override;
    // Every event is ignored.
    bool onEvent(const kz::event::Event& event) override;

    // ---- Checkpoints (tTrackCheckpoints.cpp) ----
    // Editor change bits of the checkpoint list.
    static constexpr uint32_t kEditorCheckpointsAdded = 1;
    static constexpr uint32_t kEditorCheckpointsRemoved = 128;
    // Editor change bit: the memory or complexity total changed.
    static constexpr uint32_t kEditorComplexityChanged = 1024;
    // Removal never leaves fewer checkpoints than this.
    static constexpr int kMinCheckpoints = 2;
    // A zeroed record for the object at the end of the race order; the editor hears of it unless
    // quiet.
    Checkpoint* addCheckpoint(kz::BaseObject* object, bool quiet);
    // The record of a checkpoint object, or null.
    Checkpoint* findCheckpoint(const kz::BaseObject* object) const;
    // The first record one of whose line markers is the object, or null.
    Checkpoint* findCheckpointOfMarker(const kz::BaseObject* object) const;
    // Deletes the object's record with its line markers; false, changing nothing, when the object
    // has none or the track holds two checkpoints or fewer.
    bool removeCheckpoint(kz::BaseObject* object);
    // Moves the checkpoint's line markers onto their lanes (deferred: through the delayed
    // operations); the number of lanes.
    int32_t placeCheckpointMarkers(Checkpoint& checkpoint, bool deferred);
    // Deletes every record with its line markers.
    void clearCheckpoints();
    // Orders the records by their position along lane 0 (stable) and numbers them in list order.
    void sortCheckpoints();
    // The records in race order.
    const kz::List<Checkpoint*>& getCheckpoints() const { return m_checkpoints; }
    // Where the record stands in the race order; -1 for null or a record not in the list.
    int32_t findCheckpointPosition(const Checkpoint* checkpoint) const;
    // The list's node at the place of the race order; null outside the list.
    kz::List<Checkpoint*>::Node* getCheckpointNodeAt(int32_t position);
    // Where the first local bike's current checkpoint stands in the race order; -1 without a bike
    // or when its checkpoint is not in the list.
    int32_t firstBikeCheckpointPosition() const;
    // How a bike of the lane stands at the position facing along the direction (x, z).
    kz::Quaternion<float> bikePlacementOrientation(int line, const kz::Vector3<float>& position,
                                                   const kz::Vector2<float>& direction) const;

    // ---- Checkpoint placement on the driving lines (tTrackCheckpointPlacement.cpp) ----
    // Placement flag: find the floor and ceiling heights on every lane.
    static constexpr uint32_t kPlaceHeights = 0x1;
    static constexpr uint32_t kPlaceAll = 0xFFFFFFFFu;
    // Library types of the checkpoint objects by their place in the race order.
    static constexpr uint32_t kTypeCheckpointStart = 20;
    static constexpr uint32_t kTypeCheckpointMiddle = 21;
    static constexpr uint32_t kTypeCheckpointFinish = 22;
    // Where the checkpoint lies on each lane, seen from the point (its object's position when
    // null), with the heights when asked; then its line markers follow (deferred: through the
    // delayed operations).
    void placeCheckpoint(Checkpoint& checkpoint, const kz::Vector3<float>* point, uint32_t flags, bool deferred);
    // The same for the checkpoint of an object; false when the object has no checkpoint.
    bool placeCheckpointAt(kz::BaseObject* object, const kz::Vector3<float>& point, uint32_t flags, bool deferred);
    bool placeCheckpointByObject(kz::BaseObject* object, uint32_t flags, bool deferred);
    // Places every checkpoint with its heights, sorts them along lane 0 and types them.
    void refreshCheckpoints(bool deferred);
    // The type a checkpoint must have at a place of the race order of the given length.
    static uint32_t checkpointTypeAt(int32_t index, int32_t count);
    // Gives every checkpoint object the type of its place (deferred: through the delayed
    // operations, else at once).
    void updateCheckpointTypes(bool deferred);
    // Every checkpoint with line markers gets one per lane in use, and none beyond.
    void syncCheckpointLineMarkers();

    // ---- Collision handling (tTrackCollision.cpp) and water buoyancy (tTrackBuoyancy.cpp) ----
    // The object and its whole subtree join the broken pieces; those already there keep their place.
    void addBrokenPieces(kz::BaseObject* object);
    bool isBrokenPiece(kz::BaseObject* object) const { return object != nullptr && m_brokenPieces.contains(object); }
    // Once per tick: each dynamic body's impact sum above 1 becomes damage (impact - 1); nothing
    // while the editor simulates in selection mode or in supercross, none to local bikes.
    void applyImpactDamage();
    // Once per tick after the physics step: lifts every body of this step's water contacts by its
    // immersion (static bodies are skipped) and empties the contacts.
    void applyWaterBuoyancy();
    // Impact records kept at most; a hit of a body without one is not recorded beyond this.
    static constexpr int kMaxImpactRecords = 64;
    // Once per race step after the physics step (tTrackContactSounds.cpp): the two strongest hits
    // of the step sound, moving bodies' movement sounds follow them, and records not hit for 32
    // steps go.
    void updateContactSounds();

private:
    // Steps of the collision handling (tTrackCollision.cpp, tTrackContactSounds.cpp).
    struct ContactSide;
    void keepDeepestWaterContact(kz::BaseObject* body, const btVector3& point, float distance);
    bool isContactSilenced(kz::BaseObject* object, kz::BaseObject* root) const;
    void recordImpact(const ContactSide& side, float impact, bool silenced);
    void splashInto(const ContactSide& side, float impact);
    ImpactRecord* findImpactRecord(const kz::BaseObject* body) const;
    bool startImpactSound(ImpactRecord& record);
    void followWithMovementSound(ImpactRecord& record);
    void dropOldImpactRecords();
    void releaseCollisionRecords();
    // Neighbours of the collision handling that are not part of the game yet.
    bool bikePartSoundOn(int32_t partKind) const;
    void createSplashEffect(const kz::Vector3<float>& position, const kz::Vector3<float>& scale);
    void tellTriggersOfContact(kz::BaseObject* first, kz::BaseObject* second);

public:
    // ---- World step, scene animations and the per-tick force passes (tTrackWorldStep.cpp,
    // tTrackSceneAnimations.cpp, tTrackForcePasses.cpp, tTrackPhysicsReset.cpp) ----
    // Squared distance from the animation centre beyond which scene objects are not animated.
    static constexpr float kAnimationReachSquared = 262144.0f;
    // Ticks between the animation steps of a scene object the camera does not see.
    static constexpr uint32_t kOffScreenAnimationSlices = 16;
    // Once per tick after the track's tick: managers, triggers, animations, the damage pass, the
    // bikes and the bounds of moved scene groups, each in the race states that run it.
    void updateWorld();
    // The frame's steps on the main thread: the game's preparation, the race tick's preparation
    // with its argument, and the second step. Ghost placement, the game speed and the effects run
    // in the tick alone; what is left is the renderer's share (tTrackFrame.cpp).
    void prepareFrame();
    void prepareRaceFrame(int32_t frameArgument);
    void finishFrame();
    // Advances the animations of the scene objects around the riders. forced plays every scene
    // object at its current time without advancing it; checkpointsOnly animates only checkpoints.
    void stepSceneAnimations(bool forced, bool checkpointsOnly);
    uint32_t getAnimationTicks() const { return m_animationTicks; }
    // Before the physics step: dynamic bodies of objects that follow the driving line are pulled
    // onto the nearest lane in use.
    void pullObjectsToDrivingLines();
    // After the physics step: every effector pushes and damps the dynamic bodies in its reach.
    void applyEffectorForces(float step);
    // Once per tick: the sound objects' own update.
    void updateAnimatedObjects();
    // The bounds of the scene groups whose bodies moved, every eighth tick per group (staggered)
    // unless the group asks for every tick; all refreshes every moved group now.
    void updateSceneGroupBounds(bool all) { updateSceneGroupBounds(all, m_raceTicks); }
    void updateSceneGroupBounds(bool all, uint32_t tick);
    // The tick's dynamic-body poses reach the scene: the objects take their bodies' poses and the
    // moved groups their bounds, staggered by the tick that posted them.
    void applyDynamicPoses(uint32_t tick);
    // Every reset: the activated bodies take their objects' poses, the activation tables empty.
    // keepVelocities keeps the motion of objects flagged to keep it.
    void resetActivatedPhysics(bool keepVelocities);
    // The activated free bodies (not the bikes') take their objects' poses; with
    // restoreVelocities the objects flagged to keep their motion keep it. The activation tables
    // stay as they are.
    void resetDynamicObjects(bool restoreVelocities);
    // A restart at the start: the physics world restarts as a fresh load leaves it, its bodies
    // entering again in the track's order (the world objects, then the track objects in list
    // order, each tree in tree order), so that the race runs as it would after a fresh load.
    void restartWorldInTrackOrder();

    // ---- Reset, restart from a checkpoint and object restore (tTrackReset.cpp,
    // tTrackRestore.cpp) ----
    enum ResetFlags : uint32_t {
        ResetFast = 0x1,               // with ResetKeepCheckpoint and ResetNeverAtStart: ResetFastMask
        ResetStartRecording = 0x2,     // after a full reset: input recording and ghost sampling
        ResetReplay = 0x4,             // input playback; statistics in replay mode
        ResetCheckpoint = 0x8,         // one more fault (unless ResetNoFault); single play skips the countdown
        ResetKeepCheckpoint = 0x10,    // local bikes keep their checkpoint (one back from the finish)
        ResetPaused = 0x20,            // paused afterwards, no countdown; accepted in the editor
        ResetSkipCountdown = 0x40,     // no countdown; accepted in the editor
        ResetPauseOnly = 0x80,         // a pause request: nothing is reset
        ResetFireTrigger = 0x200,      // the first bike's checkpoint trigger fires with 1
        ResetNoFault = 0x400,          // a checkpoint reset without the fault
        ResetKeepTriggerStart = 0x800, // the trigger system is not told where the race restarts
        ResetNeverAtStart = 0x1000,    // never counts as a restart at the start
        ResetEvenWhenFinished = 0x2000,
        ResetFastMask = 0x1011,
    };
    // A first-tick timer value of the first checkpoint after a checkpoint reset, and of passed
    // checkpoints after a restart at a later one.
    static constexpr float kFirstCheckpointTimer = 2.75f;
    static constexpr float kPassedCheckpointTimer = 10.0f;
    // Step of the running timer value that the restore gives looping active objects.
    static constexpr float kTimerValueStep = 0.673f;
    // Checkpoint object flag words: passed (and the first checkpoint at a start).
    static constexpr uint16_t kCheckpointPassed = 0x10;
    // The one entry of every reset: refusal, the editor gate, a fast reset, a pause request or a
    // full reset. A fast or checkpoint reset of a finished track is refused unless
    // ResetEvenWhenFinished is set.
    void reset(uint32_t flags, Checkpoint* checkpoint);
    // reset with the first checkpoint of the list (none without checkpoints).
    void resetToStart(uint32_t flags);
    // The body of a reset: bikes, objects, managers, race state and the logic clock back to what
    // the flags ask for.
    void resetInternal(uint32_t flags, Checkpoint* checkpoint);
    // Every track object back at its stored transform and physics state. resetFlags is -1 when
    // no reset asks for it. Objects that keep their state (FlagKeepVelocities) keep it unless
    // fullRestore is set.
    void restoreObjects(bool physicsRestore, bool fullRestore, int64_t resetFlags);
    bool isResetting() const { return m_resetting != 0; }
    bool isRestoring() const { return m_restoring != 0; }
    uint32_t getResetFlags() const { return m_resetFlags; }
    bool isPauseRequested() const { return m_pauseRequested != 0; }
    bool isStartRequested() const { return m_startRequested != 0; }
    int32_t getAllFinishedTick() const { return m_allFinishedTick; }
    int32_t getResetTick() const { return m_resetTick; }
    int64_t getBestScore() const { return m_bestScore; }
    uint32_t getRestoreCount() const { return m_restoreCount; }
    bool isShortCountdown() const { return m_shortCountdown != 0; }
    bool isCountdownShownAtOnce() const { return m_showCountdownAtOnce != 0; }
    bool isFirstTickAfterReset() const { return m_firstTickAfterReset != 0; }

    // ---- Race state machine, load completion, the tick, the countdown, the race step and the
    // finish (tTrackRaceState.cpp, tTrackLoadFile.cpp, tTrackTick.cpp, tTrackRaceStep.cpp,
    // tTrackFinish.cpp, tTrackQueries.cpp) ----
    // The race time base: 60 steps a second, capped at 30 minutes.
    static constexpr uint32_t kRaceTickLimit = 108000;
    // A bike with this many faults is finished.
    static constexpr int32_t kFaultLimit = 500;
    // Countdown polls of a start, and of a restart after the first checkpoint.
    static constexpr int32_t kCountdownPolls = 240;
    static constexpr int32_t kShortCountdownPolls = 60;
    // Leaving StateLoadingGraphics: the earliest, the quiet time of the virtual texture's page
    // work and the latest, in milliseconds since the loader started the load.
    static constexpr uint64_t kLoadMinimumMs = 3000;
    static constexpr uint64_t kLoadQuietMs = 500;
    static constexpr uint64_t kLoadLongestMs = 20000;
    // Editor warnings: above this many live contact manifolds; at this many activated objects.
    static constexpr int32_t kContactWarningLimit = 1024;
    static constexpr int32_t kActivatedWarningLimit = 1024;
    static constexpr float kEditorWarningSeconds = 3.0f;
    // The lanes a random lane draw hands out at most: the lanes that exist.
    static constexpr uint32_t kMaxDrawnLanes = 4;
    // Catalogue numbers of the player's own tracks: local number + 11000.
    static constexpr uint32_t kUserTrackNumberBase = 11000;
    static constexpr uint32_t kUserTrackNumberEnd = 11999;

    // The loader that reads the track files; GameBase's unless one is set.
    void setTrackLoader(TrackLoader* loader) { m_trackLoader = loader; }
    TrackLoader* getTrackLoader() const;
    // Clears the track and builds it again from the loader's buffer (the last file read).
    int reloadFromBuffer();
    // Reads the file into the loader's buffer and builds the track from it; with check, the
    // buffer first passes the loader's dry run. A failure reaches the listeners through
    // loadFailed. Paths stay inside the file manager's mounts unless ownPath says the game built
    // the path itself.
    int loadFile(const kz::String& path, bool check, bool ownPath = false);
    int reloadFromStream(kz::InputStream& in);
    // Completes a load; result 0 is a success. Returns the result.
    int postLoadTrack(int result);
    // The start: at once once the track is loaded, otherwise remembered for the first tick in
    // StateLoaded.
    void requestStart();
    // One logic tick; false only in StateStarting (the countdown ran instead of the race step).
    bool runTickLogic();
    void checkFinishConditions();
    // One countdown poll, while StateStarting.
    void pollTrackStart();
    // The networked countdown's display for a start timer with remainingMs left.
    void showNetworkCountdown(int32_t remainingMs);
    // One 1/60 s step of a running race.
    void stepRace();
    // Whether the race step at this race time shows the time-left warning, and whether urgently:
    // at 15, 10, 5 and 1 minute left, then every second of the last 30 seconds.
    static bool timeLeftWarningAt(uint32_t raceTicks, bool& urgent);
    // The player's pause (outside the editor) holds every reset asked while it lasts: the last one
    // asked runs when the pause ends, so that the world, its clock and its bikes stay as they were
    // behind the pause menu.
    void setPauseMode(bool on);
    bool isResetHeldByPause() const { return m_heldReset.held; }
    // kind 0: one local bike finished; kind 1: the race is over. Dropped outside StateStarted and
    // StateLocallyFinished.
    void trackFinishedInternal(int32_t kind, bool didNotFinish, Bike* bike);
    // The failure path of a load: StateNone and the result (flag 0) to every listener.
    void loadFailed(int32_t result);
    // 1 at the time limit, 2 when a local bike reached the fault limit, else current.
    int32_t getFinishReason(int32_t current) const;
    // Over the bikes' flag words (0x80, 0x100 done; 0x200 crossed the finish).
    bool allLocalBikesDone() const;
    bool anyLocalBikeFinished() const;
    uint32_t countBikesNotFinished() const;
    // Every local and remote bike's race is over; true without bikes.
    bool isRaceOverForAllBikes() const;

    // One bike's result as the session's ranking keeps it.
    struct RankingEntry {
        uint32_t faults = 0;
        int64_t checkpointValue = 0;
        uint32_t flags = 0; // bit 1: the bike did not complete the race
        int64_t distance = 0;
        bool filled = false;
    };
    // The record of a bike at the session index (logged): the distance is the position along its
    // driving line x 10000, truncated.
    static RankingEntry makeRankingEntry(uint32_t index, float linePosition, bool completed, uint32_t faults,
                                         int64_t checkpointValue);

    // A player and the lane the random draw gave it.
    struct LaneAssignment {
        uint32_t playerId = 0;
        uint32_t lane = 0;
    };
    // Draws a lane for each connected member (ids in group order) from the lanes of a group of
    // memberCount members, with the engine's shared random numbers. At most four lanes are handed
    // out: members beyond the lanes get none. Returns the number of pairs written to out (room
    // for connectedCount).
    int32_t randomizeDrivingLines(uint32_t memberCount, const uint32_t* connectedIds, int32_t connectedCount,
                                  LaneAssignment* out);

    // An on-screen marker of another player's bike, on a 1280 x 720 screen.
    struct BikeMarker {
        int32_t index = 0;
        float x = 0.0f;
        float y = 0.0f;
        float depth = 0.0f;
    };
    // Projects position + (0, 2, 0) with the view-projection into marker slot index (0..3).
    void updateBikeMarker(int32_t index, const kz::Vector3<float>& position, const kz::Matrix<float>& viewProjection);
    // The track camera's view-projection the markers are placed with; the identity without a
    // camera lens (the markers are then the positions themselves).
    kz::Matrix<float> markerViewProjection() const;
    // The player's bike body projected as the markers are (without their lift); none without a
    // bike or where it does not project.
    std::optional<kz::Vector2<float>> playerBikeOnScreen() const;
    // The Logic row's markers of its last tick.
    const BikeMarker* getBikeMarkers() const { return m_bikeMarkers; }
    int32_t getBikeMarkerCount() const { return m_bikeMarkerCount; }
    // The markers the Menu row sends: the Logic row's as the last hand-over between frames left them.
    const BikeMarker* getShownBikeMarkers() const { return m_shownBikeMarkers; }
    int32_t getShownBikeMarkerCount() const { return m_shownBikeMarkerCount; }
    // The player's bike body in the markers' screen space, as the last hand-over found it; none
    // without a bike (or off any screen).
    const std::optional<kz::Vector2<float>>& getShownPlayerBikePoint() const { return m_shownPlayerBikePoint; }
    void sendBikeMarkers();
    // A player's own track as the user-track store lists it.
    struct UserTrackEntry {
        int32_t localNumber = 0;
        const void* record = nullptr;
    };
    // Appends every entry whose local number + 11000 is id; ids 11000..11999 only.
    static void findUserTracksByNumber(uint32_t id, const kz::DynamicArray<UserTrackEntry>& records,
                                       kz::DynamicArray<UserTrackEntry>& out);
    void setWorldNumber(int32_t number) { m_worldNumber = number; }
    int32_t getWorldNumber() const { return m_worldNumber; }
    // The part of the loaded world the menus show (the built-in world has two).
    void setActivePart(int32_t part) { m_activePart = part; }
    int32_t getActivePart() const { return m_activePart; }
    bool isObjectRegistered(kz::BaseObject* object) const;
    void clearPauseRequests();
    void clearParticles();
    // Static effects are simulated again with their current settings (the particle world's pools
    // dropped). Only while the editor edits: not in another game state, not in its test drive.
    void resetStaticParticles();
    void releaseRenderCaches();
    // 0 unless the game type is GameTypeGlobalMultiplayer; then the largest delay the messaging
    // group reports for its peers / 16 + 3 ticks.
    int32_t getNetworkInputDelay(GameType type) const;
    // By the camera focus mode: 0 the camera bike's head, 1 its body, 2 the focus object (the
    // head without one); the origin otherwise.
    kz::Vector3<float> getFocusPosition() const;
    void setCameraFocus(int32_t mode, kz::BaseObject* focusObject);
    int32_t getCameraFocusMode() const { return m_cameraFocusMode; }
    kz::BaseObject* getFocusObject() const { return m_focusObject; }
    // The race follows no bike chosen before: its next camera reset chooses again by the follow
    // rule.
    void clearFollowTarget();
    void registerCollisionParts(kz::BaseObject* object);
    int32_t getRandomSoundSet() const { return m_randomSoundSet; }
    // Where the bike sound set's draw comes from; by default the C library's rand().
    void setRandomSource(std::function<int()> source);
    bool isCountdownVisible() const { return m_countdownVisible != 0; }
    int32_t getCountdownTicks() const { return m_countdownTicks; }
    bool isMenuRequestSent() const { return m_menuRequestSent != 0; }
    bool didNotFinish() const { return m_didNotFinish != 0; }

    // ---- Ghost opponents (tTrackGhosts.cpp) ----
    // The race's ghosts: count records owned by the caller (the statistics handler), which stay
    // alive until the next call or disableGhost. The menus get each ghost's name, kind and icon,
    // from the sharing manager's entries of a shared track or from the statistics handler's
    // opponent list.
    void setGhostOpponents(const BikeMovementRecord* records, int32_t count, bool fromSharing);
    void disableGhost();
    int32_t getActiveGhostCount() const { return m_activeGhosts; }
    const BikeMovementRecord* getGhostRecords() const { return m_ghostRecords; }
    // Who answers for the players behind the ghosts; null: the answers of absent neighbours. Not
    // owned.
    void setGhostOpponentDirectory(GhostOpponentDirectory* directory) { m_ghostDirectory = directory; }
    // The renderer's light overflow of the last frame: too many lights, or a crowded lighting
    // tile; the editor's limit warnings and the track's own read it.
    bool lightListFull() const;

private:
    // Ghost i placed at the race time and stored as marker i (single play with ghosts).
    void placeGhosts();
    // The game's ghost recorder; null without a game object.
    static BikeMovementRecorder* ghostRecorder();
    void startGhostSampling();
    void stopGhostSampling();
    // While sampling: back to the samples of the last checkpoint passed.
    void rewindGhostSampler();
    GhostOpponentDirectory& ghostDirectory() const;
    GhostOpponentDirectory* m_ghostDirectory = nullptr;

    void startOnRequest();
    void removeSurplusCheckpoints();
    void refreshTerrainAfterLoad();
    void updateSoundListener();
    void computeActivationSphere(kz::Vector3<float>& centre, float& radius) const;
    void showEditorLimitWarnings();
    void updateLoadingGraphics();
    void finishLocalBike(Bike* bike, bool didNotFinish);
    void finishRace(bool didNotFinish);
    void showTimeLeftWarning();
    void trackBestScore();
    uint64_t loadElapsedMs() const;
    // Neighbours of the race flow that are not part of the game yet, each beside its caller;
    // the answer each gives while absent is in its comment.
    bool virtualTextureIdle() const;
    bool virtualTexturePageStampQuiet(uint64_t nowMs) const;
    void showEditorWarning(const char* localisationId);
    bool particleSystemFull() const;
    void clearBikeTickFlags();
    void tellRendererLoadCompleted();
    void setProcessorCameraBike();
    void putFirstBikeOnDrivingLine();
    void giveBikesFirstCheckpoint();
    void tellTriggersTrackLoaded();
    void setDefaultCameraForGameType();
    void endSessionGameLoading();
    void tellAreaClearLoaded();
    bool isReplayGameState() const;
    void stopRecordingAndSampling();
    void clearTriggerRaceFlag();
    void runSkillGameTick();
    bool sessionHasRaceStartTimer() const;
    void requestSessionRaceOver();
    int32_t finishFrameDelay() const;
    void queueTrackFinished(int32_t kind, int32_t reason, int32_t frames);
    void tickLocalBikesForFinish();
    bool stepLocalBikes();
    void stepRemoteBikes();
    void tellTriggersRaceStep();
    void unlockTestDriveAchievement();
    void stepMultiplayerSynchroniser();
    bool networkCountdown();
    // Where the session's countdown stands: no session or no active race round, the race state
    // reached, a start timer running (remainingMs), or no start timer yet.
    enum class SessionCountdown { None, RaceReached, StartTimer, AwaitingTimer };
    SessionCountdown sessionCountdownStage(int32_t& remainingMs) const;
    bool sessionEnteredState14() const;
    void rebaseLogicClockForRound();
    void switchStateSynchroniserOn();
    void showCountdownValue(int32_t second);
    void hideHeatInfo();
    void queueMenuRequest(int32_t kind);
    void showTimeLeft(uint32_t ticksLeft, bool urgent);
    bool bestScoreOfRun(int64_t& packed) const;
    void showFinishDialog(bool didNotFinish, const char* text);
    void stopFrameCapture();
    void processStatisticsEndOfRun(bool didNotFinish);
    void trackGameEnded();
    void setLocalBikesFinished();
    bool finishLocalBikeInSession(Bike* bike, bool didNotFinish);
    bool bikeRaceOver(Bike* bike) const;
    uint32_t bikePlayerIndex(Bike* bike) const;
    void setBikeFinished(Bike* bike);
    kz::Vector3<float> bikeBodyPosition(Bike* bike) const;
    bool raceOverForEverybody() const;
    void sendMarkersToMenus();
    int32_t largestPeerDelay() const;
    int32_t localBikeFaults(Bike* bike) const;

    // Steps of the bike tables and their neighbours (tTrackBikes.cpp, tTrackBikesInit.cpp); the
    // answer each neighbour gives while absent is in its comment.
    struct SessionPlayer {
        uint32_t playerId = 0;
        int32_t controller = 0;
        int32_t bikeId = 0;
        BikeGear gear;
        const char* name = "";
    };
    static constexpr int kMaxSessionPlayers = 16;
    int32_t sessionLocalPlayers(SessionPlayer* out, int32_t capacity) const;
    int32_t sessionRemotePlayers(SessionPlayer* out, int32_t capacity) const;
    uint32_t sessionMemberCount() const;
    uint32_t sessionLocalPlayerId() const;
    void copySessionLineAssignment(uint8_t (&assignment)[32]) const;
    static int32_t lineOfPlayer(const uint8_t (&assignment)[32], uint32_t playerId);
    int32_t systemActiveController() const;
    void tellInputRecorderPlayer(uint32_t playerId);
    void reportSinglePlayerStart(int32_t bikeId);
    bool catalogueGameMode(uint16_t trackId, int32_t& mode) const;
    bool userTrackGameMode(uint16_t trackId, int32_t& mode) const;
    void setSupercrossFlag(bool on);
    void profileGear(int32_t bikeId, BikeGear& gear) const;
    void localPlayerGear(uint32_t playerId, int32_t bikeId, BikeGear& gear) const;
    bool isGlobalSession() const;
    void countGearForAchievement(int32_t bikeId, const BikeGear& gear);
    void applyDefaultColourRule(uint32_t playerId, BikeGear& gear) const;
    void writeSessionRanking(Bike* bike);
    void deleteBikeTables();
    // The race processor stops following a bike that is about to be deleted.
    void forgetFollowedBike(const Bike* bike);
    // Bikes and queued resets on a node about to be freed move to the replacement (or to none).
    void moveBikesOffCheckpoint(const kz::List<Checkpoint*>::Node* freed, kz::List<Checkpoint*>::Node* replacement);
    void pointBikesAtFirstCheckpoint();
    void giveBikeSettings(Bike* bike, int32_t bikeId, const BikeGear& gear);

    TrackLoader* m_trackLoader = nullptr;
    std::function<int()> m_randomSource;
    int32_t m_cameraFocusMode = 0;
    kz::BaseObject* m_focusObject = nullptr; // not counted
    int32_t m_worldNumber = 0;
    int32_t m_activePart = 0;
    BikeMarker m_bikeMarkers[kMaxBikes] = {};
    int32_t m_bikeMarkerCount = 0;
    BikeMarker m_shownBikeMarkers[kMaxBikes] = {};
    int32_t m_shownBikeMarkerCount = 0;
    std::optional<kz::Vector2<float>> m_shownPlayerBikePoint;

public:

private:
    // Game data of a new object of the entry; flags 0.
    static TrackObjectData* newObjectData(LibraryEntry entry, uint32_t variation, bool withCosts);
    // Gives the serialized descendants of a new object the game data of their own entries.
    static void attachPartData(kz::BaseObject* object);
    static void copyBodySettings(kz::BaseObject* source, kz::BaseObject* copy);
    static void copyLightSettings(kz::BaseObject* source, kz::BaseObject* copy);
    static void copySubstanceValues(kz::BaseObject* source, kz::BaseObject* copy);
    // The water-substance values of the four water types ("refraction" is kept only on a change
    // of type); each only where the object has it.
    static constexpr int32_t kSubstanceValueCount = 5;
    struct SubstanceValues {
        bool present[kSubstanceValueCount] = {};
        float values[kSubstanceValueCount][4] = {};
    };
    static SubstanceValues readSubstanceValues(kz::BaseObject* object);
    static void writeSubstanceValues(kz::BaseObject* object, const SubstanceValues& values, bool withRefraction);
    static bool isSubstanceType(uint32_t typeId);
    void fileEntry(LibraryEntry entry, const kz::graphics::engine::ObjectCollection::Category* category);
    // Re-files the scene group after a transform change; the object's own item when it has no
    // game data and fallBackToOwn is set.
    void refileSceneGroup(kz::BaseObject* object, bool fallBackToOwn);
    void hideImpostorMeshes(kz::BaseObject* object);
    void registerBody(kz::BaseObject* body, bool storeResetPose);
    bool unregisterBody(kz::BaseObject* body);

    // Neighbours that are not part of the game yet. Each keeps the answer the game gives while
    // the neighbour is absent.
    bool editorExists() const;
    int32_t editorTestDriveState() const;
    bool isEditorGameState() const;
    void createEditorIcons(kz::BaseObject* object);
    void moveEditorIcon(kz::BaseObject* object);
    void editorForgetObject(kz::BaseObject* object);
    void notifyEditorChanged(uint32_t changeBits);
    void addRendererEmitter(kz::BaseObject* emitter);
    void removeRendererEmitter(kz::BaseObject* emitter);
    const void* findBuildingSeedOf(kz::BaseObject* object) const;
    bool isGlueGroupMember(kz::BaseObject* object) const;

    // Steps of the base-world load (tTrackBaseWorld.cpp).
    void removeBaseWorldObjects();
    void computeWorldBounds();
    void loadWorldBlocks(const char* path);
    void loadWorldBlock(const kz::String& name);
    void fileBlockObject(kz::BaseObject* object);
    bool makeWorldIdUnique(kz::BaseObject* object);
    void stopListeningForEvents();
    // Steps of the operations above (tTrackAdd.cpp, tTrackModify.cpp, tTrackRemove.cpp).
    GroupMap* groupsOfKind(int32_t kind);
    bool addDrivingLinePoint(kz::BaseObject* object, kz::BaseObject* source);
    bool addCheckpointObject(kz::BaseObject* object, kz::BaseObject* source, bool fromFileOrEditor);
    // Steps of the checkpoints (tTrackCheckpoints.cpp).
    void removeLineMarkers(Checkpoint& checkpoint);
    void removeLineMarker(Checkpoint& checkpoint, int line);
    // Steps of the placement (tTrackCheckpointPlacement.cpp).
    void placeCheckpointHeights(Checkpoint& checkpoint, int line, const kz::Vector2<float>& at);
    // The height where a ray from the point straight up or down (dy) first meets an object that
    // is not the terrain; nothing when it meets none or the terrain first.
    std::optional<float> castCheckpointRay(const kz::Vector3<float>& from, float dy);
    void changeCheckpointType(kz::BaseObject* object, uint32_t typeId, bool deferred);
    // The game's delayed operations, or null without a game.
    static DelayedOperationQueue* gameOperationQueue();
    void moveLineMarker(kz::BaseObject* marker, const kz::Vector3<float>& position,
                        const kz::Quaternion<float>& rotation, bool deferred);
    kz::BaseObject* createLineMarker();
    void forgetCheckpointObject(kz::BaseObject* object);
    void followLineMarker(kz::BaseObject* marker);
    void applyGameFlags(kz::BaseObject* object, const ObjectModification& modification, bool rebuildGlue);
    void applyTransformRequest(kz::BaseObject* object, const ObjectModification& modification);
    void hideBaseWorldObject(kz::BaseObject* object);
    void removeFromMainTable(kz::BaseObject* object);
    void removeTableObjects(ObjectMap& table, GroupMap& groups);
    void destroyGroup(kz::OctreeItem* group);
    void showAndRegisterHiddenGroups();
    bool isClearOrResetRunning() const { return m_resetting != 0 || m_restoring != 0; }
    int32_t buildingSeedMultiplier(kz::BaseObject* object) const;

    // Neighbours told of objects that enter, move and leave.
    void notifyManagersAdded(kz::BaseObject* object, kz::BaseObject* source, bool fromFile, bool glue);
    void notifyManagersMoved(kz::BaseObject* object, bool notifyConnections, bool notifyGlue);
    void notifyManagersRemoved(kz::BaseObject* object);
    void notifyManagersVisibility(int32_t mode);
    void clearManagers();
    void removeCheckpointOf(kz::BaseObject* object);
    void rebuildGlueGroupOf(kz::BaseObject* object);
    bool editorAllowsSupercrossPhysics() const;
    bool editorPlayVisibility() const;
    kz::BaseObject* editorCloneObject(kz::BaseObject* object);
    void waitForWorkers();
    bool isPlayerTrackForSeeds() const;
    void notifyEditorLinesChanged();
    void notifyGlueRemoved(kz::BaseObject* object);
    // Sound events, music, vibration and crash listeners: shared steps and the neighbours that
    // are not part of the game yet (the answer each gives while absent is in its comment).
    void dropAttachedSound(kz::List<ObjectSoundEvent*>::Node* node);
    void releaseAttachedSounds();
    int32_t bikeSoundOption() const;
    bool vibrationEnabled() const;
    void sendPadVibration(uint32_t pad, float left, float right);
    bool musicPlayerIdle() const;
    void startMusicCue(const char* name);
    void setMusicParameter(const char* name, float value);
    void queueCrashInfoMenuCall();
    kz::Vector3<float> bikeHeadPosition(Bike* bike) const;
    float bikeBodySpeed(Bike* bike) const;
    void addDistanceStatistic(uint64_t thousandths);
    void restartBikeSounds();
    friend struct TrackTestAccess;
    // Steps and neighbours of a reset (tTrackReset.cpp, tTrackRestore.cpp);
    // the answer each neighbour gives while absent is in its comment.
    bool refusesFinishedReset(uint32_t flags) const;
    void fastReset(uint32_t flags, Checkpoint* checkpoint);
    void requestPause();
    void fullReset(uint32_t flags, Checkpoint* checkpoint);
    bool restartsAtStart(uint32_t flags) const;
    void restartAtStart(uint32_t flags, bool& fireTrigger);
    void restartAtCheckpoint(bool& fireTrigger);
    void resetCheckpointObjects(bool checkpointReset);
    void resetLocalBikesInWorld(uint32_t flags);
    void adjustLogicClock(uint32_t flags, Checkpoint* checkpoint);
    void adjustTicks(int32_t ticks);
    void resetTrackManagers(uint32_t flags);
    void placeSoundListener(const Checkpoint* checkpoint);
    void restoreHiddenGroups(bool fullRestore);
    void restorePhysicsObjects(bool fullRestore);
    void restoreMainObjectValues();
    void fileSceneObjects(kz::BaseObject* object, TrackObjectData* data);
    static bool isCheckpointDefinition(const kz::BaseObject* object, const TrackObjectData& data);
    void refileTrackGroups();
    bool keepsState(const kz::BaseObject* object, bool fullRestore) const;
    bool restartsFromStartForTriggers(uint32_t flags, uint32_t countdownBits) const;
    Checkpoint* firstCheckpoint() const;
    Checkpoint* lastCheckpoint() const;
    Checkpoint* firstBikeCheckpoint() const;
    bool firstBikeAtFirstCheckpoint() const;
    bool isMenuGameState() const;
    bool inputPlaybackRunning() const;
    // The game's input recorder, or null.
    UserInputRecorder* inputRecorder() const;
    void signalVirtualTexturePasses();
    void awaitVirtualTexturePasses();
    void notifyCheckpointResetRefused();
    void clearFirstBikeResetPending();
    void queueHideCrashInfoMenuCall();
    void addRestartStatistic(bool checkpointRestart);
    void startInputRecording(bool withGhostSampling);
    void startInputPlayback();
    void stopInputRecorder();
    void reportRestartTelemetry(int32_t kind);
    void switchPlayStateMode(bool replay);
    void setRendererRefresh();
    void clearRendererLightFlag();
    void clearGameBrokenObjects();
    void addFaultToLocalBikes();
    void setLocalBikeRestartCheckpoints(uint32_t flags, Checkpoint* checkpoint);
    void notifyTriggersResetRunning();
    bool tutorialShowsHelp() const;
    void activateDefaultCamera();
    void restartFrameTiming();
    void startRunStatistics(uint32_t flags);
    void startTrackedRun(uint32_t flags);
    bool enduranceRunActive() const;
    void addRaceTicksToPlaytime();
    void clearLocalBikeFaults();
    int32_t highestLocalBikeCheckpointIndex() const;
    void takeLocalBikesOutOfWorld();
    void resetLocalBike(uint32_t flags);
    int32_t recordingTicksAhead() const;
    void setLogicMode(uint32_t mode);
    void resetNetworkBikes(uint32_t flags, Checkpoint* checkpoint);
    void resyncSessionForReset();
    void setUpNetworkImage(Bike* bike);
    void restartStateSynchroniser();
    // The checkpoint list's node of the record, or null when the record is not in the list.
    kz::List<Checkpoint*>::Node* checkpointNodeOf(const Checkpoint* checkpoint);
    void resetRaceProcessor(uint32_t flags);
    void tellRaceProcessorBikeRemoved(Bike* bike);
    void notifyCrashListenersOfReset(uint32_t flags);
    void tellTriggersRestartPoint(int32_t restartPoint);
    void fireFirstBikeCheckpointTrigger(int32_t value);
    void pointRendererCameraAtFirstBike();
    void runSkillGameReset();
    void applyRendererEnvironment();
    int32_t catchUpTicks() const;
    void resetParticleSystem();
    void stopSoundSystemSounds();
    void resetEffectPlayer();
    void deleteEffectPlayer();
    void rebuildGlueGroupBodies();
    void passFirstBikeRestartCheckpoint();
    // Steps and neighbours of a change of type (tTrackChangeType.cpp).
    bool editingPausedTrack() const;
    void refreshEditorLimits();
    void forgetActivatedObject(kz::BaseObject* object);
    // The object's effect record (null when it has none) and whether its sounds play.
    ParticleEffectRecord* takeParticleState(kz::BaseObject* object, bool& soundEnabled);
    void restoreParticleState(ParticleEffectRecord* record, bool soundEnabled);
    bool takeEditorHighlight(kz::BaseObject* object);
    void restoreEditorHighlight(kz::BaseObject* object);
    void* detachPhysicsConnections(kz::BaseObject* object, bool editMode);
    void reattachPhysicsConnections(kz::BaseObject* object, void* connections, bool editMode);
    void refileInBuildingSeed(kz::BaseObject* object);
    // Neighbours of the glue groups (tTrackGlue.cpp).
    bool editorOutsideTestDrive() const;
    bool editorSimulatingSelectionMove() const;
    int32_t editorToolMode() const;
    // Whether the editor's simulation is running (collision handling).
    bool editorSimulationRunning() const;
    // The buoyancy values the player bike derives for its rider and itself; 1 without a bike.
    float playerRiderBuoyancy() const;
    float playerBikeBuoyancy() const;
    bool editorSelectsLaterMember(kz::BaseObject* object, kz::BaseObject* body) const;
    bool editorHasRoom() const;
    void raiseEditorLimitWarning();
    void addGlueLine(const kz::Vector3<float>& start, const kz::Vector3<float>& end, kz::BaseObject* body,
                     kz::BaseObject* member);
    // Steps of the world step and its neighbours (tTrackWorldStep.cpp, tTrackSceneAnimations.cpp,
    // tTrackForcePasses.cpp, tTrackPhysicsReset.cpp).
    void stepRaceWorld();
    void stepMultiplayer();
    void stepTriggerSystem();
    void stepBuildingSeeds();
    void moveActivationObject();
    // The force objects push once a tick; they are aimed in the world step.
    void applyForceObjects();
    void aimForceObjects();
    void stepCameraObjects();
    void runTriggerTickPass();
    void runTriggerStartPass();
    void stepVibrationObjects();
    void setGameSpeed(float speed);
    void prepareEffects();
    void stepEffects(float seconds);
    void finishEffects();
    // Between frames: the effects advanced since the last hand-over take their poses.
    void applyEffectPoses();
    // Between frames: every local bike's attached parts follow their bodies, then its model does.
    void placeLocalBikes();
    // Between frames: every remote bike shows the pose its image took in the synchroniser's last
    // step, then, when the tick asked for them, the remote bikes' markers are placed on those poses.
    void placeRemoteBikes(bool markers);
    Bike* controlledBike() const;
    void updateBikeMarkers();
    void sendMultiplayerGameState();
    void stepMultiplayerNetwork();
    void stepMultiplayerLocal();
    void notifyMultiplayerStart(bool late);
    void runMultiplayerPeriodicCheck();
    void syncDynamicBodies();
    // The bodies switched off since the last hand-over take their last poses.
    void syncSwitchedOffBodies();
    void refreshLocalBikes();
    uint32_t localBikeBodyPositions(kz::Vector3<float> (&positions)[kMaxBikes]) const;
    void tellRendererBikePositions(const kz::Vector3<float>* positions, uint32_t count);
    kz::Vector3<float> animationCentre() const;
    kz::Vector3<float> activationObjectPosition() const;
    uint32_t bikeFlagWord(Bike* bike) const;
    kz::graphics::engine::Camera* defaultCamera() const;
    void animateSceneObject(kz::BaseObject* object, TrackObjectData& data, bool forced, float advance);
    bool excludedByAreaForce(kz::BaseObject* effector, kz::BaseObject* body) const;
    bool areaForceDisabled(kz::BaseObject* effector) const;
    void collectLocalBikeGroups(GroupMap& groups) const;
    void resetConnectionsToRest();
    void resetLocalBikePhysics();

    void readPhysicsSettings();
    // Steps and neighbours of damage and activation (tTrackDamage.cpp, tTrackActivation.cpp).
    void queueObjectBreak(kz::BaseObject* object, kz::BulletObject* body);
    bool isActivationHeldByEditor() const;
    bool activatePhysicsObject(const kz::Vector3<float>& centre, float radius, float secondRadius,
                               kz::BulletObject* physics, bool followConnections, bool continuous);
    void activateJoinedObjects(const kz::Vector3<float>& centre, kz::BaseObject* physics);
    void switchOffLeavingBodies(const kz::Vector3<float>& centre, float radius, float secondRadius);
    bool clusterStaysOn(kz::BaseObject* body, const ObjectSet& leaving);
    void switchOffBody(kz::BaseObject* body);
    void switchOnSphere(const kz::Vector3<float>& centre, float radius, float secondRadius, bool followConnections);
    void resetTerrainActivation();
    void activateTerrainBlocks(const kz::Vector3<float>& centre, float radius, int32_t terrainValue);
    void tellRendererActivationSphere(const kz::Vector3<float>& centre, float radius);
    void switchBikesByDistance(const kz::Vector3<float>& centre, float radius, bool on);
    void adjustInputByTriggers(int32_t controller, BikeControls& controls);
    bool isLocalBikeBody(kz::BaseObject* body) const;
    void appendConnectionTargets(kz::BaseObject* physics, kz::DynamicArray<kz::BaseObject*>& targets);
    void enableConnectionsOf(kz::BaseObject* physics);
    void createManagers();
    void deleteManagers();
    void releaseOwnedObjects();
    // Empties GameBase's debris removal list without removing anything; nothing without a game
    // (tTrackDebris.cpp).
    void clearDebrisRemovalList();

    template <bool Window>
    kz::Vector2<float>& projectOnNearest(kz::Vector2<float>& out, int32_t& hint, const kz::Vector3<float>& position,
                                         kz::Vector2<float>& direction, float* fraction, int32_t endIndex) const;

    // Members in declaration order; their order is the order of construction.
    WorldContext& m_worldContext;
    std::atomic<State> m_state{StateNone};                                    // 1
    GameType m_gameType = GameTypeSinglePlayer;                               // 2
    int32_t m_gameMode = -1;                                                  // 3
    // Stepped by the Logic row while the Menu row's race counters read them: each read whole.
    std::atomic<uint32_t> m_raceTicks{0};                                     // 4
    std::atomic<int32_t> m_allFinishedTick{kNoTick};                          // 5
    int32_t m_resetTick = 0;                                                  // 6
    std::unique_ptr<kz::Octree<kz::OctreeItem>> m_sceneObjectTable;          // 7
    GroupMap m_groupsKind0;                                                   // 8
    GroupMap m_groupsKind3;                                                   // 9
    GroupMap m_groupsKind1;                                                   // 10
    ObjectMap m_objects;                                                      // 11
    ObjectMap m_secondaryObjects;                                             // 12
    ObjectMap m_rootObjects;                                                  // 13
    ObjectMap m_effectorObjects;                                              // 14
    ObjectsById m_worldObjectsById;                                           // 15
    ObjectSet m_flaggedWorldObjects;                                          // 16
    ObjectsById m_removedWorldObjects;                                        // 17
    kz::OrderedMap<kz::BaseObject*, Checkpoint*> m_checkpointsById;           // 18
    int32_t m_activeGhosts = 0;                                               // 19
    const BikeMovementRecord* m_ghostRecords = nullptr;
    int32_t m_controllerToLocalBike[kMaxBikes] = {-1, -1, -1, -1};            // 20
    Bike* m_localBikes[kMaxBikes] = {};                                       // 21
    uint32_t m_localBikeCount = 0;
    RemovedBike m_removedBikes[kMaxBikes] = {};                               // 22
    uint32_t m_removedBikeCount = 0;
    Bike* m_respawnQueue[kMaxBikes] = {};                                     // 23
    uint32_t m_respawnCount = 0;
    Bike* m_remoteBikes[kMaxBikes] = {};                                      // 24
    uint32_t m_remoteBikeCount = 0;
    int32_t m_controllerBikeIds[kMaxBikes] = {};                              // 25
    kz::List<Checkpoint*> m_checkpoints;                                      // 26
    uint8_t m_startRequested = 0;                                             // 27
    std::atomic<uint8_t> m_paused{0};                                         // 28
    // The player's pause and the reset it holds (setPauseMode).
    struct HeldReset {
        bool pausedByPlayer = false;
        bool held = false;
        uint32_t flags = 0;
        Checkpoint* checkpoint = nullptr;
    };
    HeldReset m_heldReset;
    uint8_t m_firstTickAfterReset = 1;                                        // 29
    uint8_t m_pauseRequested = 0;                                             // 30
    uint8_t m_countdownVisible = 0;                                           // 31
    uint8_t m_menuRequestSent = 0;
    uint8_t m_heatInfoHidden = 0;
    int32_t m_countdownTicks = 0;                                             // 32
    int32_t m_raceEndValue = 0;                                               // 33
    int32_t m_roundTimeOffset = 0;                                            // 34
    int32_t m_activationMargin = kDefaultActivationMargin;                    // 35
    ObjectMap m_dynamicObjects;                                               // 36
    ObjectMap m_physicsObjects;                                               // 37
    ObjectMap m_activatedObjects;                                             // 38
    // Bodies switched off during the tick: their objects take the bodies' last poses at the
    // dynamic-pose hand-over, not under the Culler and Render rows.
    ObjectMap m_switchedOffBodies;
    ObjectMap m_pendingActivation;                                            // 39
    ObjectMap m_forceObjects;                                                 // 40
    kz::OrderedMap<kz::BaseObject*, SceneObjectEntry> m_sceneObjects;        // 41
    ObjectMap m_soundObjects;                                                 // 42
    ObjectMap m_worldObjects;                                                 // 43
    ObjectMap m_scriptObjects;                                                // 44
    GroupMap m_activeRoots;                                                   // 45
    GroupMap m_hiddenGroups;                                                  // 46
    GroupMap m_groupsKind2;                                                   // 47
    ObjectMap m_brokenPieces;                                                 // 48
    kz::HashMap<uint32_t, LibraryEntryArray> m_categoryObjects;               // 49
    kz::HashMap<LibraryEntry, TrackObjectCategory*> m_objectSubcategory;      // 50
    CategoryMap m_objectCategories;                                           // 51
    kz::HashMap<uint32_t, ObjectGroupArray> m_objectGroupEntries;             // 52
    DrivingLineSet m_drivingLines;                                            // 53
    kz::Ref<kz::BaseObject> m_environmentObject;                              // 54
    kz::List<ITrackLoadListener*> m_loadListeners;                            // 55
    kz::List<IGamePlayListener*> m_crashListeners;                            // 56
    TrackSettings m_settings;                                                 // 57
    uint8_t m_isUserTrack = 0;                                                // 58
    uint16_t m_trackId = kNoTrackId;                                          // 59
    uint16_t m_editorTrackId = kNoTrackId;
    uint8_t m_hasEditorTrack = 0;
    EffectManager* m_effects = nullptr;                                       // 60 owned
    int32_t m_solverIterations = kSolverIterations;                           // 61
    int32_t m_subSteps = kPhysicsSubSteps;
    kz::DynamicArray<ImpactRecord*> m_collisionRecords{2};                    // 62
    uint8_t m_shortCountdown = 0;                                             // 63
    uint8_t m_showCountdownAtOnce = 0;
    int32_t m_objectSoundsMuted = 0;                                          // 64
    int32_t m_randomSoundSet = 0;                                             // 65
    int64_t m_bestScore = INT64_MIN;                                          // 66
    float m_bestScorePosition[3] = {};                                        // 67
    uint8_t m_crashReported = 0;                                              // 68
    int32_t m_lastCountdownSecond = -1;                                       // 69
    TrackRenderer* m_renderer = nullptr;                                      // 70 not owned
    float m_worldBoundsMin[3] = {};                                           // 71
    float m_worldBoundsMax[3] = {};
    float m_worldLimits[12] = {-100000.0f, -100000.0f, -100000.0f, 100000.0f, 100000.0f, 100000.0f}; // 72
    int32_t m_groupSerial = 0;                                                // 73
    int32_t m_firstTrackGroupSerial = 0;                                      // 74
    // 75: the managers, created in this order and deleted in the same order.
    GlueGroupManager* m_glueGroups = nullptr;
    AreaClearManager* m_areaClear = nullptr;
    AreaConditionManager* m_areaConditions = nullptr;
    BuildingSeedManager* m_buildingSeeds = nullptr;
    PhysicsConnectionManager* m_physicsConnections = nullptr;
    ForceObjectManager* m_forceObjectManager = nullptr;
    AreaForceManager* m_areaForces = nullptr;
    TerrainModificationManager* m_terrainModification = nullptr;
    SoundObjectManager* m_soundObjectManager = nullptr;
    ObjectGroupTable* m_objectGroups = nullptr;
    ObjectHandleTable m_objectHandles;
    CameraObjectManager* m_cameraObjects = nullptr;
    PhysicsActivationObject* m_physicsActivation = nullptr;
    kz::graphics::engine::TerrainModificationRegistry* m_terrainModifications = nullptr;
    VibrationObjectManager* m_vibrationObjects = nullptr;
    ParticleEffectManager* m_particleEffects = nullptr;
    int32_t m_gameCharacterType = 0;                                          // 76 the game character: 0 rider, 1 bike, 2 object
    kz::BaseObject* m_gameCharacterObject = nullptr;
    BikeSettingsRecord m_bikeSettingsRecord;
    btCollisionObject* m_probeObject = nullptr;                               // 77 owned, with its shape
    int32_t m_musicIndex = -1;                                                // 78
    uint32_t m_restoreCount = 0;                                              // 79
    kz::DynamicArray<int32_t> m_musicOrder{2};                                // 80
    int32_t m_worldPackage = -1;                                              // 81
    struct Vibration {                                                        // 82
        float left = 0.0f;
        float right = 0.0f;
    } m_vibration[kMaxBikes];
    uint8_t m_vibrationSuspended = 0;                                         // 83
    bool m_collisionsSuppressed = false;
    kz::List<ObjectSoundEvent*> m_soundEvents;                                // 84
    kz::HashMap<kz::BaseObject*, WaterContact> m_waterContacts;               // 85
    kz::BaseObject* m_worldMarkerObject = nullptr;                            // 86
    int32_t m_complexity = 0;                                                 // 87
    std::unique_ptr<kz::BaseObject*[]> m_activationScratch;                   // 88
    int32_t m_activationScratchCount = 0;
    bool m_scratchFullLogged = false; // the full activation list was logged in this pass
    uint8_t m_didNotFinish = 0;                                               // 89
    float m_reverbOpenness[kReverbSlots] = {};                                // 90
    float m_reverbDistance[kReverbSlots] = {};
    int32_t m_reverbProbeTick = 0;
    kz::MemoryStream m_recordStream;                                          // 91
    uint8_t m_playbackActive = 0;                                             // 92
    uint8_t m_resetting = 0;                                                  // 93
    uint32_t m_resetFlags = 0;                                                // 94
    uint8_t m_restoring = 0;                                                  // 95
    kz::DynamicArray<kz::OctreeItem*> m_nearObjects{2};                       // 96
    kz::BaseObject* m_lastContactPair[2] = {};                                // 97
    kz::BaseObject* m_inWaterObject = nullptr;
    int32_t m_lastContactShapes[2] = {-1, -1};
    float m_waterDepth = 1000000.0f;
    // The shuffle's seed; the millisecond clock unless a test sets its own.
    std::function<uint32_t()> m_musicSeed;
    // Whether initWorld registered the track with the event manager.
    bool m_listeningForEvents = false;
    // Scene groups of objects that carry no game data (base-world objects without a library
    // entry), so that removing such an object also frees its group.
    kz::HashMap<const kz::BaseObject*, kz::OctreeItem*> m_bareObjectGroups;
    // Animation passes run so far; with the entry's place it picks the off-screen slices.
    uint32_t m_animationTicks = 0;
    // Each line-following body's sample hint for the next projection onto the driving lines.
    kz::HashMap<kz::BaseObject*, int32_t> m_lineHints;
    // The base track whose objects fill the secondary table.
    int32_t m_baseTrackNumber = -1;
    // The dynamic bodies' poses of the last tick, posted by the Logic row and applied between
    // frames, so that the Culler and Render rows never see a scene object move under them.
    struct DynamicPoseHandOver final : FrameHandOver::Entry {
        explicit DynamicPoseHandOver(Track& track) : m_track(track) {}
        void applyHandOver() override { m_track.applyDynamicPoses(m_tick); }
        Track& m_track;
        uint32_t m_tick = 0;
    };
    // The effects' animations and object updates of the last ticks, played between frames.
    struct EffectPosesHandOver final : FrameHandOver::Entry {
        explicit EffectPosesHandOver(Track& track) : m_track(track) {}
        void applyHandOver() override { m_track.applyEffectPoses(); }
        Track& m_track;
    };
    // The local bikes' models and contact effects, placed on their bodies between frames after the
    // dynamic poses, so that the Culler never reads a bike's scene objects as the Logic row moves them.
    struct LocalBikesHandOver final : FrameHandOver::Entry {
        explicit LocalBikesHandOver(Track& track) : m_track(track) {}
        void applyHandOver() override { m_track.placeLocalBikes(); }
        Track& m_track;
    };
    // The remote bikes' poses of the synchroniser's last step, shown between frames after the local
    // bikes', and the markers over them placed on those poses (the Logic row reads the remote bikes'
    // scene objects as the last hand-over left them, one tick behind their images).
    struct RemoteBikesHandOver final : FrameHandOver::Entry {
        explicit RemoteBikesHandOver(Track& track) : m_track(track) {}
        void applyHandOver() override
        {
            const bool markers = m_markers;
            m_markers = false;
            m_track.placeRemoteBikes(markers);
        }
        Track& m_track;
        // Set by the Logic row before it posts: the tick placed the remote bikes' markers.
        bool m_markers = false;
    };
    // The other riders' markers (the ghosts' placed by the Logic row, the remote bikes' by their
    // hand-over just before), copied between frames for the Menu row, so that it never reads them
    // as the next tick writes them.
    struct BikeMarkersHandOver final : FrameHandOver::Entry {
        explicit BikeMarkersHandOver(Track& track) : m_track(track) {}
        void applyHandOver() override
        {
            std::copy(std::begin(m_track.m_bikeMarkers), std::end(m_track.m_bikeMarkers), m_track.m_shownBikeMarkers);
            m_track.m_shownBikeMarkerCount = m_track.m_bikeMarkerCount;
            // The bike body is read here, while no row steps it.
            m_track.m_shownPlayerBikePoint = m_track.playerBikeOnScreen();
        }
        Track& m_track;
    };
    FrameHandOver m_frameHandOver;
    DynamicPoseHandOver m_dynamicPoses{*this};
    EffectPosesHandOver m_effectPoses{*this};
    LocalBikesHandOver m_localBikePlacement{*this};
    RemoteBikesHandOver m_remoteBikePlacement{*this};
    BikeMarkersHandOver m_bikeMarkerHandOver{*this};
};
