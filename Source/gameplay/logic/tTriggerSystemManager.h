#pragma once

#include "Source/gameplay/logic/tControllerButtonStates.h"
#include "Source/gameplay/logic/tPendingObjectModifications.h"
#include "Source/gameplay/logic/tTriggerObjectFilter.h"
#include "Source/gameplay/track/tGamePlayListener.h"
#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzHashMap.h"
#include "kz/base/kzOrderedMap.h"

#include <cstdint>
#include <utility>

class ObjectGroup;
class Track;
class WorldContext;

namespace kz {
class BaseObject;
class ByteReader;
class ByteWriter;
} // namespace kz

namespace TriggerSystem {
class ChunkReferences;
class DataSource;
class Event;
class Filter;
class ImpulseListener;
class ImpulseSender;
class Trigger;
struct ControllerInputRecord;
enum class NodeFamily : uint8_t;

// Which data source drives one property of one object.
struct BindingKey {
    int32_t propertyId = 0;
    kz::BaseObject* object = nullptr;
    bool operator==(const BindingKey& other) const { return propertyId == other.propertyId && object == other.object; }
};

// A contact between two objects, the same whichever of the two is reported first.
struct CollisionPair {
    kz::BaseObject* low = nullptr;
    kz::BaseObject* high = nullptr;
    static CollisionPair of(kz::BaseObject* a, kz::BaseObject* b);
    bool operator==(const CollisionPair& other) const { return low == other.low && high == other.high; }
};

// What the contact intake works out once per tick for an object met in a contact.
struct CollisionObjectInfo {
    kz::BaseObject* root = nullptr;
    // The object itself for a part of a bike model, else the placed track object above it.
    kz::BaseObject* contactObject = nullptr;
    ObjectKindKey key = 0;
    uint8_t classes = 0;
    uint8_t hitCandidate = 0;
};

} // namespace TriggerSystem

template <>
struct kz::HashMapKey<TriggerSystem::BindingKey> {
    static constexpr bool kMixed = true;
    static uint32_t bits(const TriggerSystem::BindingKey& key);
};

template <>
struct kz::HashMapKey<TriggerSystem::CollisionPair> {
    static constexpr bool kMixed = true;
    static uint32_t bits(const TriggerSystem::CollisionPair& key);
};

// Owns one trigger-system node per logic object of the running track: the factory, the lookups,
// the per-tick passes, the gameplay notifications, restart and start-of-race snapshots, the
// complexity budget, the data-source bindings, removal with every link, re-linking after a paste.
// Everything runs on the thread of the track's logic tick or between frames on the main thread;
// nothing takes a lock.
class TriggerSystemManager : public IGamePlayListener {
public:
    template <typename Node>
    using Table = kz::OrderedMap<kz::BaseObject*, Node*>;
    using ObjectList = kz::DynamicArray<kz::BaseObject*>;

    // Impulse deliveries one tick allows, counted from the data-source pass.
    static constexpr uint32_t kComplexityLimit = 10000;

    // Registers with the track for its gameplay notices.
    explicit TriggerSystemManager(Track& track);
    // Unregisters from the track; every node is deleted.
    ~TriggerSystemManager() override;
    TriggerSystemManager(const TriggerSystemManager&) = delete;
    TriggerSystemManager& operator=(const TriggerSystemManager&) = delete;

    // The game's manager, or null.
    static TriggerSystemManager* current();
    // The track of the game's manager, or null.
    static Track* currentTrack();
    // What the game's track asks of the game around it: the absent context without a manager.
    static WorldContext& currentWorldContext();

    // ---- Gameplay notices ----
    void onTrackReset(uint32_t resetFlags, bool flag) override;
    void onBailoutCrash() override;
    void onCrashNoPosition() override;
    void onRaceEvent(int32_t value) override;
    void notifyBikeFlip();
    void notifyRiderLean();
    void notifyCheckpoint(kz::BaseObject* object, bool reached);
    // One controller's input of this update, before the bike reads it: stored for the data
    // sources of its player slot, then seen and perhaps changed by every button trigger.
    void notifyControllerInput(int32_t controller, TriggerSystem::ControllerInputRecord& input);
    // 0 for the active player's controller; the other controllers the input recorder knows get
    // 1, 2, 3 by ascending id; a controller it does not know gets 0.
    static uint32_t playerSlotOf(int32_t controller, int32_t activeController, const kz::DynamicArray<int32_t>& known);
    // Whether the track's logic watches a controller other than the main one.
    bool usesOtherControllers() const;
    // The override states of the button triggers, kept for the whole program.
    TriggerSystem::ControllerButtonStates& getButtonStates() { return m_buttonStates; }

    // ---- Nodes ----
    void clear();
    // Always true. An object that already has a node gets a new one in its place.
    bool addObject(kz::BaseObject* object, kz::BaseObject* source);
    // True when anything changed; logs the removal of an object that had a node or links.
    bool removeObject(kz::BaseObject* object);
    bool unlinkObject(kz::BaseObject* object);
    void forgetDataSource(TriggerSystem::DataSource* dataSource);
    void notifyObjectMoved(kz::BaseObject* object);
    // copies[i] is the pasted copy of sources[i].
    void relinkPastedObjects(const ObjectList& copies, const ObjectList& sources);

    TriggerSystem::Trigger* findTrigger(kz::BaseObject* object) const { return m_triggers.findValue(object); }
    TriggerSystem::Event* findEvent(kz::BaseObject* object) const { return m_events.findValue(object); }
    TriggerSystem::Filter* findFilter(kz::BaseObject* object) const { return m_filters.findValue(object); }
    TriggerSystem::DataSource* findDataSource(kz::BaseObject* object) const { return m_dataSources.findValue(object); }
    TriggerSystem::ImpulseListener* findListener(kz::BaseObject* object) const;
    TriggerSystem::ImpulseSender* findSender(kz::BaseObject* object) const;
    bool hasTrigger(kz::BaseObject* object) const { return m_triggers.contains(object); }
    bool hasEvent(kz::BaseObject* object) const { return m_events.contains(object); }
    bool hasFilter(kz::BaseObject* object) const { return m_filters.contains(object); }
    bool hasDataSource(kz::BaseObject* object) const { return m_dataSources.contains(object); }
    bool hasListener(kz::BaseObject* object) const { return m_listenersByObject.contains(object); }
    bool hasSender(kz::BaseObject* object) const { return m_sendersByObject.contains(object); }
    bool hasNode(kz::BaseObject* object) const;
    bool isVariableDataSource(kz::BaseObject* object) const;

    const Table<TriggerSystem::Trigger>& getTriggers() const { return m_triggers; }
    const Table<TriggerSystem::Trigger>& getHitTriggers() const { return m_hitTriggers; }
    const Table<TriggerSystem::Event>& getEvents() const { return m_events; }
    const Table<TriggerSystem::Filter>& getFilters() const { return m_filters; }
    const Table<TriggerSystem::DataSource>& getDataSources() const { return m_dataSources; }
    const kz::HashMap<kz::BaseObject*, TriggerSystem::ImpulseListener*>& getListeners() const
    {
        return m_listenersByObject;
    }
    const kz::HashMap<kz::BaseObject*, TriggerSystem::ImpulseSender*>& getSenders() const { return m_sendersByObject; }

    // ---- Data-source bindings ----
    void invalidateDataSources();
    void setBinding(TriggerSystem::DataSource* dataSource, kz::BaseObject* object, int32_t propertyId);
    void removeBinding(kz::BaseObject* object, int32_t propertyId);
    TriggerSystem::DataSource* findBinding(kz::BaseObject* object, int32_t propertyId) const;
    // Whether the data source of the object may feed the property of every member of the group
    // that it does not feed yet: 0, or 1 for a loop and 2 for a chain too long (see
    // DataSource::addBinding). The bindings in place are left as they were.
    int32_t canBindDataSource(ObjectGroup& group, kz::BaseObject* dataSourceObject, int32_t propertyId);
    // The data-source layer's pass flags (DataSource::flags).
    bool isUseCachedValues() const;
    bool isManagerUpdateActive() const;
    bool isDryRun() const;

    // ---- Complexity and the editor warnings ----
    void addComplexity(uint32_t cost) { m_complexity += cost; }
    // False, with the editor warning, once the tick's budget is used up.
    bool checkComplexity();
    uint32_t getComplexity() const { return m_complexity; }
    // A delivery deeper than the recursion limit was refused.
    void refuseRecursion();
    // A data-source chain reached the length limit while it was measured.
    void warnDataSourceChainTooLong() { showWarning("EDITOR_UI_WARNING_TRIGGER_SYSTEM_TOO_LONG_DATASOURCE_CHAIN"); }
    uint32_t getRecursionRefusals() const { return m_recursionRefusals; }
    uint32_t getComplexityRefusals() const { return m_complexityRefusals; }

    // ---- Per tick ----
    // The track supercross (mode 2), a cleared active flag or the editor simulating a selection
    // move switch the trigger system off.
    bool isActive() const;
    bool isActiveFlagSet() const { return m_active != 0; }
    void setActive(bool active) { m_active = active ? 1 : 0; }
    void beginTick();
    void updateDataSources();
    void tick(bool applyImmediately);
    // A contact between two objects, from the physics step's callbacks: each pair is handled
    // once per tick, in whichever order it comes; parts of the local bike count against each
    // other only after its crash, and only bike against rider.
    void notifyCollision(kz::BaseObject* a, kz::BaseObject* b);
    static TriggerSystem::CollisionObjectInfo describeCollisionObject(kz::BaseObject* object);
    bool isApplyImmediately() const { return m_applyImmediately != 0; }
    void clearApplyImmediately() { m_applyImmediately = 0; }
    int32_t getCurrentTick() const;
    Track& getTrack() const { return m_track; }

    // ---- Race start and reset ----
    void captureInitialState();
    void restart(bool fromCheckpoint);
    void clearRestoreFlags();
    void drawEditorLinks();

    // ---- The trigger-system chunk ----
    // The records of every trigger, then every event, then every filter, in the save table's
    // order, of the nodes whose object is saved; nothing for the others.
    void writeChunk(kz::ByteWriter& out, const TriggerSystem::ChunkReferences& references) const;
    // The records of the nodes whose object the load created, in the same order; the older nodes
    // read nothing. 0, or the first node's 1025.
    int32_t readChunk(kz::ByteReader& in, TriggerSystem::ChunkReferences& references, int32_t version);

    // ---- Changes of objects made by events ----
    PendingObjectModifications& getPendingModifications() { return m_pending; }
    // The helper every event changes an object through (see PendingObjectModifications::modify).
    template <typename Fill>
    void modifyObject(kz::BaseObject* object, Fill&& fill, bool rebuildGlue = true)
    {
        m_pending.modify(object, m_applyImmediately != 0, std::forward<Fill>(fill), rebuildGlue);
    }

protected:
    // The family's factory: the node of the kind for the object, or null while the kind's class
    // is not part of the game.
    virtual TriggerSystem::Trigger* createTrigger(int32_t kind, kz::BaseObject* object);
    virtual TriggerSystem::Event* createEvent(int32_t kind, kz::BaseObject* object);
    virtual TriggerSystem::DataSource* createDataSource(int32_t kind, kz::BaseObject* object);
    virtual TriggerSystem::Filter* createFilter(int32_t kind, kz::BaseObject* object);

private:
    void showWarning(const char* localisationId);
    // The object's node of the family leaves its tables and is deleted; false when it had none.
    bool deleteNode(kz::BaseObject* object, TriggerSystem::NodeFamily family);
    void notifyPlayerState(int32_t code);
    void tickTrigger(TriggerSystem::Trigger& trigger);
    void tickFilter(TriggerSystem::Filter& filter);
    void notifyTriggerOfPlayerState(TriggerSystem::Trigger& trigger, int32_t code);
    void notifyTriggerOfCheckpoint(TriggerSystem::Trigger& trigger, bool reached);
    void clearControllerInput();
    void storeControllerInput(uint32_t slot, const TriggerSystem::ControllerInputRecord& input);
    uint32_t playerSlotOf(int32_t controller) const;
    bool usesOtherControllerVariables() const;
    bool unlinkFromTriggerFilters(TriggerSystem::Trigger& trigger, kz::BaseObject* object);
    bool unlinkFromDataSource(TriggerSystem::DataSource& dataSource, kz::BaseObject* object);
    void restoreVariationWithoutTargets(TriggerSystem::Event& event);
    void invalidateMovedReferences(TriggerSystem::DataSource& dataSource, kz::BaseObject* object);
    void copyBindingsToCopy(kz::BaseObject* source, kz::BaseObject* copy);
    void relinkTriggerFilters(TriggerSystem::Trigger& trigger, const ObjectList& copies, const ObjectList& sources);
    void relinkDataSource(TriggerSystem::DataSource& dataSource, kz::BaseObject* sourceObject, const ObjectList& copies,
                          const ObjectList& sources);
    void forgetScoreDataSource(TriggerSystem::DataSource* dataSource);
    int32_t objectTableIndex(kz::BaseObject* object) const;
    // The cache slots of both objects of a contact, described now when they are not cached.
    void resolveCollisionObjects(kz::BaseObject* a, kz::BaseObject* b, uint32_t& slotA, uint32_t& slotB);
    int32_t findCachedCollisionObject(kz::BaseObject* object) const;
    // The slot at the cursor, or the one after it when that holds the other object of the contact.
    uint32_t cacheCollisionObject(kz::BaseObject* object, int32_t otherSlot);
    void clearCollisionCache();

    Track& m_track;
    Table<TriggerSystem::Trigger> m_triggers;
    Table<TriggerSystem::Trigger> m_hitTriggers; // not owned twice
    Table<TriggerSystem::Event> m_events;
    Table<TriggerSystem::Filter> m_filters;
    Table<TriggerSystem::DataSource> m_dataSources;
    kz::HashMap<kz::BaseObject*, TriggerSystem::ImpulseListener*> m_listenersByObject;
    kz::HashMap<kz::BaseObject*, TriggerSystem::ImpulseSender*> m_sendersByObject;
    kz::HashMap<TriggerSystem::CollisionPair, uint8_t> m_collisionPairs;
    static constexpr uint32_t kCollisionCacheSize = 4;
    kz::BaseObject* m_cachedCollisionObjects[kCollisionCacheSize] = {};
    TriggerSystem::CollisionObjectInfo m_cachedCollisionInfos[kCollisionCacheSize];
    uint32_t m_collisionCacheCursor = 0;
    kz::HashMap<TriggerSystem::BindingKey, TriggerSystem::DataSource*> m_bindings;
    PendingObjectModifications m_pending;
    TriggerSystem::ControllerButtonStates m_buttonStates;
    uint32_t m_complexity = 0;
    uint32_t m_recursionRefusals = 0;
    uint32_t m_complexityRefusals = 0;
    uint8_t m_applyImmediately = 0;
    uint8_t m_active = 1;
};
