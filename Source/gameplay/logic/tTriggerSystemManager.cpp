/*
 * Runs the trigger logic of a track as four families of nodes, triggers, events, filters and data
 * sources, keyed by the track object they belong to. Objects enter through addObject and leave
 * through removeObject. Contacts, controller input, checkpoints and player states come in as
 * notices, which are handed to the triggers concerned. Lookup tables for senders, listeners, hit
 * triggers and property bindings share the nodes' pointers, while the family lists are what the
 * nodes are deleted from. In a tick, beginTick must come before the contacts it is to count, since
 * it clears the pairs already reported.
 */
#include "Source/gameplay/logic/tTriggerSystemManager.h"

#include "Source/GameModeSupport/tGameModeSkillGame.h"
#include "Source/GameModeSupport/tGameModeSupport.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/logic/Events/tEventAfterburner.h"
#include "Source/gameplay/logic/Events/tEventBikeControl.h"
#include "Source/gameplay/logic/Events/tEventBreak.h"
#include "Source/gameplay/logic/Events/tEventCamera.h"
#include "Source/gameplay/logic/Events/tEventColor.h"
#include "Source/gameplay/logic/Events/tEventDetachBikePart.h"
#include "Source/gameplay/logic/Events/tEventDeveloper.h"
#include "Source/gameplay/logic/Events/tEventEffect.h"
#include "Source/gameplay/logic/Events/tEventEnd.h"
#include "Source/gameplay/logic/Events/tEventFire.h"
#include "Source/gameplay/logic/Events/tEventGame.h"
#include "Source/gameplay/logic/Events/tEventHitpoint.h"
#include "Source/gameplay/logic/Events/tEventLight.h"
#include "Source/gameplay/logic/Events/tEventObjectTransform.h"
#include "Source/gameplay/logic/Events/tEventPhysics.h"
#include "Source/gameplay/logic/Events/tEventPlayerState.h"
#include "Source/gameplay/logic/Events/tEventSetPermanentVariable.h"
#include "Source/gameplay/logic/Events/tEventSetValue.h"
#include "Source/gameplay/logic/Events/tEventSound.h"
#include "Source/gameplay/logic/Events/tEventState.h"
#include "Source/gameplay/logic/Events/tEventVariation.h"
#include "Source/gameplay/logic/Events/tEventVisibility.h"
#include "Source/gameplay/logic/tChunkReferences.h"
#include "Source/gameplay/logic/tDataSource.h"
#include "Source/gameplay/logic/tDataSourceCurve.h"
#include "Source/gameplay/logic/tDataSourceDistance.h"
#include "Source/gameplay/logic/tDataSourceGameVariable.h"
#include "Source/gameplay/logic/tDataSourceNOperation.h"
#include "Source/gameplay/logic/tDataSourceObjectInfo.h"
#include "Source/gameplay/logic/tDataSourceOperation.h"
#include "Source/gameplay/logic/tDataSourceRandom.h"
#include "Source/gameplay/logic/tDataSourceSingleOperation.h"
#include "Source/gameplay/logic/tDataSourceVariable.h"
#include "Source/gameplay/logic/tEditorSteps.h"
#include "Source/gameplay/logic/tEvent.h"
#include "Source/gameplay/logic/tFilter.h"
#include "Source/gameplay/logic/tFilterGameCondition.h"
#include "Source/gameplay/logic/tFilterGeneric.h"
#include "Source/gameplay/logic/tFilterImpulseCounter.h"
#include "Source/gameplay/logic/tFilterImpulseDelay.h"
#include "Source/gameplay/logic/tFilterImpulseSplitter.h"
#include "Source/gameplay/logic/tFilterPlayerCondition.h"
#include "Source/gameplay/logic/tTrigger.h"
#include "Source/gameplay/logic/tTriggerArea.h"
#include "Source/gameplay/logic/tTriggerCheckpoint.h"
#include "Source/gameplay/logic/tTriggerGameControllerButton.h"
#include "Source/gameplay/logic/tTriggerHit.h"
#include "Source/gameplay/logic/tTriggerInterval.h"
#include "Source/gameplay/logic/tTriggerPlayerState.h"
#include "Source/gameplay/logic/tTriggerSystemFactory.h"
#include "Source/gameplay/managers/tPhysicsConnectionManager.h"
#include "Source/gameplay/replay/tUserInputRecorder.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/physics/tGlueGroup.h"
#include "Source/gameplay/track/physics/tGlueGroupManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/track/tWorldContext.h"
#include "Source/tGameBase.h"
#include "kz/base/kzLogSink.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"

namespace {
// Bit of the track's reset flags. While it is set in the editor game state, notifyCheckpoint drops
// its notices.
constexpr uint32_t kTriggerResetIntoPause = 0x20;
// OBJECT_PROPERTY_ID_GAME_CONTROLLER_TRIGGER_CONTROLLER_INDEX.
constexpr int32_t kControllerIndexProperty = 394;

// Thomas Wang's 64-to-32-bit integer hash.
uint32_t triggerKeyHash(uint64_t key)
{
    // The shifts, xors and the multiplication carry high bits into low ones and back, so that keys
    // differing in a few address bits still spread. The closing cast keeps the low 32 bits, which
    // is why the upper half has to be folded down before it.
    key = (~key) + (key << 18);
    key ^= key >> 31;
    key *= 21;
    key ^= key >> 11;
    key += key << 6;
    key ^= key >> 22;
    return static_cast<uint32_t>(key);
}

// The cast goes through uintptr_t so that an address widens to 64 bits without sign extension,
// whatever the pointer size of the platform. The hashes and the ordering of pairs both rely on
// this unsigned value.
uint64_t triggerObjectBits(const kz::BaseObject* object)
{
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(object));
}

} // namespace

// Puts the object with the lower address first, so a contact reported as (a, b) and again as (b,
// a) gives one key. Objects at 0x2000 and 0x1000 give {0x1000, 0x2000} in either order. Without
// this, notifyCollision would handle the same contact twice in a tick.
TriggerSystem::CollisionPair TriggerSystem::CollisionPair::of(kz::BaseObject* a, kz::BaseObject* b)
{
    return triggerObjectBits(a) < triggerObjectBits(b) ? CollisionPair{a, b} : CollisionPair{b, a};
}

// The property ID fills the upper 32 bits and the address is xored over it. The inner cast to
// uint32_t keeps a negative ID from being sign-extended before the shift. Keys that collide here
// are still different bindings; the hash merely picks where they are looked for.
uint32_t kz::HashMapKey<TriggerSystem::BindingKey>::bits(const TriggerSystem::BindingKey& key)
{
    return triggerKeyHash((static_cast<uint64_t>(static_cast<uint32_t>(key.propertyId)) << 32) ^ triggerObjectBits(key.object));
}

// The higher address has its 32-bit halves swapped before the xor with the lower one. Objects
// allocated near each other share their upper address bits, and a plain xor would cancel those and
// leave little to tell pairs apart. The mix depends on order, so the pair must come from
// CollisionPair::of.
uint32_t kz::HashMapKey<TriggerSystem::CollisionPair>::bits(const TriggerSystem::CollisionPair& key)
{
    return triggerKeyHash((triggerObjectBits(key.high) << 32) ^ (triggerObjectBits(key.high) >> 32) ^ triggerObjectBits(key.low));
}

// Registers for the track's crash notices and then uses clear to reach the empty state, which also
// sets m_active to 1. The destructor undoes the registration.
TriggerSystemManager::TriggerSystemManager(Track& track) : m_track(track), m_pending(track)
{
    m_track.addCrashListener(this);
    clear();
}

// Unregisters before the nodes go, so that no crash notice reaches a manager whose triggers are
// being deleted. The call to clear still reads the GameBase instance through
// forgetScoreDataSource.
TriggerSystemManager::~TriggerSystemManager()
{
    m_track.removeCrashListener(this);
    clear();
}

// Null when there is no game instance, and also when the game has no manager at the moment, so
// callers must test the result.
TriggerSystemManager* TriggerSystemManager::current()
{
    GameBase* game = GameBase::getInstance();
    return game != nullptr ? game->m_pTriggerSystemManager : nullptr;
}

Track* TriggerSystemManager::currentTrack()
{
    TriggerSystemManager* manager = current();
    return manager != nullptr ? &manager->m_track : nullptr;
}

// Hands out a reference in all cases: without a current track, the context from
// WorldContext::absent() stands in, and callers need no null test.
WorldContext& TriggerSystemManager::currentWorldContext()
{
    const Track* track = currentTrack();
    return track != nullptr ? track->worldContext() : WorldContext::absent();
}

// ---- Gameplay notices ----

void TriggerSystemManager::onTrackReset(uint32_t resetFlags, bool flag)
{
    (void)resetFlags;
    (void)flag;
}

void TriggerSystemManager::onBailoutCrash()
{
    notifyPlayerState(TriggerSystem::PlayerStateBailOut);
}

void TriggerSystemManager::onCrashNoPosition()
{
    notifyPlayerState(TriggerSystem::PlayerStateCrash);
}

void TriggerSystemManager::onRaceEvent(int32_t value)
{
    (void)value;
}

void TriggerSystemManager::notifyBikeFlip()
{
    notifyPlayerState(TriggerSystem::PlayerStateFlip);
}

void TriggerSystemManager::notifyRiderLean()
{
    notifyPlayerState(TriggerSystem::PlayerStateLean);
}

// The shared path of the bailout, crash, flip and lean notices. The code is not compared here;
// triggers of the player-state kind all receive it and decide for themselves whether it concerns
// them. An inactive manager drops the notice without storing it, so it is not delivered later.
void TriggerSystemManager::notifyPlayerState(int32_t code)
{
    if (!isActive())
        return;
    for (TriggerSystem::Trigger* trigger : m_triggers)
        if (trigger->getTriggerKind() == TriggerSystem::TriggerKindPlayerState)
            notifyTriggerOfPlayerState(*trigger, code);
}

// Reaches at most one trigger, the one that belongs to the checkpoint object itself. An object
// without a trigger, or with a trigger of another class, is passed over silently. In the editor
// game state the notice is also dropped when the track was reset with the kTriggerResetIntoPause
// bit.
void TriggerSystemManager::notifyCheckpoint(kz::BaseObject* object, bool reached)
{
    if (!isActive())
        return;
    if (TriggerSystem::isEditorGameState() && (m_track.getResetFlags() & kTriggerResetIntoPause) != 0)
        return;
    if (TriggerSystem::Trigger* trigger = findTrigger(object))
        notifyTriggerOfCheckpoint(*trigger, reached);
}

void TriggerSystemManager::notifyControllerInput(int32_t controller, TriggerSystem::ControllerInputRecord& input)
{
    if (!isActive())
        return;
    const uint32_t slot = playerSlotOf(controller);
    // The input is stored before the button triggers hear of it. A trigger may send impulses at
    // once, and a game variable evaluated on the way must already find the new values in its slot.
    storeControllerInput(slot, input);
    for (TriggerSystem::Trigger* trigger : m_triggers)
        if (auto* button = dynamic_cast<TriggerSystem::TriggerGameControllerButton*>(trigger))
            button->onControllerInput(slot, input);
}

// Collects the controllers of the input recorder and leaves the numbering to the static overload.
// Without a recorder the list is empty, so any controller then maps to slot 0.
uint32_t TriggerSystemManager::playerSlotOf(int32_t controller) const
{
    kz::DynamicArray<int32_t> known;
    if (const UserInputRecorder* recorder = m_track.inputRecorder())
        for (int32_t i = 0; i < recorder->getInputUserCount(); ++i)
            known.pushBack(recorder->getInputUserController(i));
    return playerSlotOf(controller, m_track.systemActiveController(), known);
}

// Slot 0 is the active controller; the other known ones get 1 and up by ascending ID, whatever
// their order in the list. With active 2 and known {5, 0, 2, 3}, controller 0 gets slot 1, 3 gets
// 2 and 5 gets 3. An unknown controller, say 7, falls back to slot 0. The list must hold an ID
// once, as a repeated lower ID would be counted again.
uint32_t TriggerSystemManager::playerSlotOf(int32_t controller, int32_t activeController,
                                            const kz::DynamicArray<int32_t>& known)
{
    if (controller == activeController)
        return 0;
    bool found = false;
    uint32_t below = 0;
    for (const int32_t id : known) {
        // The active controller already has slot 0 and must not take part in the ranking, or the
        // slots of the higher IDs would have a gap.
        if (id == activeController)
            continue;
        if (id == controller)
            found = true;
        else if (id < controller)
            ++below;
    }
    return found ? below + 1 : 0;
}

// Tells whether something in the track reads a player slot other than 0. A button trigger counts
// when its index is not 0, but also when a data source is bound to the index property, because the
// index may then change during play even if it is 0 now.
bool TriggerSystemManager::usesOtherControllers() const
{
    for (const TriggerSystem::Trigger* trigger : m_triggers) {
        const auto* button = dynamic_cast<const TriggerSystem::TriggerGameControllerButton*>(trigger);
        if (button != nullptr &&
            (button->getControllerIndex() != 0 || findBinding(button->getObject(), kControllerIndexProperty) != nullptr))
            return true;
    }
    return usesOtherControllerVariables();
}

// ---- Nodes ----

void TriggerSystemManager::clear()
{
    for (TriggerSystem::Trigger* trigger : m_triggers)
        delete trigger;
    m_triggers.clear();
    // This table holds pointers to triggers that the loop above has deleted, so it is emptied
    // without deleting anything.
    m_hitTriggers.clear();
    for (TriggerSystem::Event* event : m_events)
        delete event;
    m_events.clear();
    // The events are gone by now, so forgetDataSource finds no targets to remove and just takes
    // the data sources out of the skill game's score settings. That is done for the whole list
    // before the first one is deleted, so no score setting keeps a pointer to a deleted node.
    for (TriggerSystem::DataSource* dataSource : m_dataSources)
        forgetDataSource(dataSource);
    for (TriggerSystem::DataSource* dataSource : m_dataSources)
        delete dataSource;
    m_dataSources.clear();
    for (TriggerSystem::Filter* filter : m_filters)
        delete filter;
    m_filters.clear();
    // The lookup tables own nothing. They still hold pointers to the deleted nodes here, and must
    // be emptied before anyone looks up an object again.
    m_listenersByObject.reset();
    m_sendersByObject.reset();
    m_bindings.reset();
    m_collisionPairs.reset();
    clearCollisionCache();
    m_active = 1;
}

// Makes the node that the object's definition asks for and, when source is given, takes over its
// settings and bindings. Calling it again for an object replaces the node, so an object has a node
// in at most one family. The result is true in all cases, also for an object without a definition,
// which is left as it was, and for a definition that matches no factory row.
bool TriggerSystemManager::addObject(kz::BaseObject* object, kz::BaseObject* source)
{
    const TrackObjectData* data = TrackObjectData::of(object);
    if (data == nullptr || data->entry == nullptr)
        return true;
    const TriggerSystem::FactoryRow* row = TriggerSystem::findFactoryRow(data->entry->gameGroupFlags, data->entry->m_id);
    const TriggerSystem::NodeFamily family = row != nullptr ? row->family : TriggerSystem::NodeFamily::None;
    // A node already made for the object goes, links and all: one of another family first, one of
    // the same family once the new node has taken its list place.
    for (TriggerSystem::NodeFamily other : {TriggerSystem::NodeFamily::Trigger, TriggerSystem::NodeFamily::Event,
                                            TriggerSystem::NodeFamily::Filter, TriggerSystem::NodeFamily::DataSource})
        if (other != family)
            deleteNode(object, other);
    // After the loop above, at most the lookup of the object's own family can still find a node.
    // Its pointer is kept because the insert below puts the new node in its place in the table,
    // after which the old one could no longer be found and deleted.
    TriggerSystem::Trigger* oldTrigger = findTrigger(object);
    TriggerSystem::Event* oldEvent = findEvent(object);
    TriggerSystem::Filter* oldFilter = findFilter(object);
    TriggerSystem::DataSource* oldDataSource = findDataSource(object);
    switch (family) {
    case TriggerSystem::NodeFamily::Trigger:
        if (TriggerSystem::Trigger* trigger = createTrigger(row->kind, object)) {
            m_triggers.insert(object, trigger);
            m_sendersByObject.insert(object, trigger);
            // The hit table must follow the kind of the new trigger. If the old node was a hit
            // trigger and the new one is not, its entry has to go, or notifyCollision would call
            // the trigger that is deleted just below.
            if (trigger->getTriggerKind() == TriggerSystem::TriggerKindHit)
                m_hitTriggers.insert(object, trigger);
            else
                m_hitTriggers.erase(object);
            delete oldTrigger;
            oldTrigger = nullptr;
            TriggerSystem::Trigger* from = findTrigger(source);
            // Settings are taken over from a node of the same kind and no other, since copyFrom
            // works on the matching class. When source is the object itself, the lookup gives the
            // node just inserted, and the comparison with trigger keeps it from being copied onto
            // itself.
            if (from != nullptr && from != trigger && from->getTriggerKind() == trigger->getTriggerKind())
                trigger->copyFrom(*from);
        }
        break;
    case TriggerSystem::NodeFamily::Event:
        if (TriggerSystem::Event* event = createEvent(row->kind, object)) {
            // An event both receives impulses and sends them on, so it goes into the listener and
            // the sender table as well as its own list. A trigger is entered just as a sender, and
            // a data source in neither.
            m_events.insert(object, event);
            m_listenersByObject.insert(object, event);
            m_sendersByObject.insert(object, event);
            delete oldEvent;
            oldEvent = nullptr;
            TriggerSystem::Event* from = findEvent(source);
            if (from != nullptr && from != event && from->getEventKind() == event->getEventKind())
                event->copyFrom(*from);
        }
        break;
    case TriggerSystem::NodeFamily::DataSource:
        if (TriggerSystem::DataSource* dataSource = createDataSource(row->kind, object)) {
            m_dataSources.insert(object, dataSource);
            if (oldDataSource != nullptr) {
                // The links to the old node are dropped while it still exists, because
                // forgetDataSource asks it for its object. Set-value events that target this
                // object lose the target here, even though a new data source already stands in the
                // list.
                forgetDataSource(oldDataSource);
                delete oldDataSource;
                oldDataSource = nullptr;
            }
            TriggerSystem::DataSource* from = findDataSource(source);
            if (from != nullptr && from != dataSource && from->getKind() == dataSource->getKind())
                dataSource->copySettings(*from);
        }
        break;
    case TriggerSystem::NodeFamily::Filter:
        if (TriggerSystem::Filter* filter = createFilter(row->kind, object)) {
            // The new filter is cleared before it is listed and before copySettings runs, so the
            // settings from the source come last and are the ones that stay.
            filter->clear();
            m_filters.insert(object, filter);
            m_listenersByObject.insert(object, filter);
            m_sendersByObject.insert(object, filter);
            delete oldFilter;
            oldFilter = nullptr;
            TriggerSystem::Filter* from = findFilter(source);
            if (from != nullptr && from != filter && from->getKind() == filter->getKind())
                filter->copySettings(*from);
        }
        break;
    case TriggerSystem::NodeFamily::None:
        break;
    }
    // A kind that made no new node leaves the object without one.
    if (oldTrigger != nullptr || oldEvent != nullptr || oldFilter != nullptr || oldDataSource != nullptr)
        deleteNode(object, family);
    // This happens even when the object got no node: a plain object can have properties fed by a
    // data source too, and its copy must be fed alike.
    if (source != nullptr)
        copyBindingsToCopy(source, object);
    return true;
}

// Deletes the object's node of one family and tells whether there was one. The entries in the
// shared tables are erased with it, as those tables would otherwise keep a pointer to the deleted
// node. References that other nodes hold to the object are the business of unlinkObject.
bool TriggerSystemManager::deleteNode(kz::BaseObject* object, TriggerSystem::NodeFamily family)
{
    switch (family) {
    case TriggerSystem::NodeFamily::Trigger:
        if (TriggerSystem::Trigger* trigger = findTrigger(object)) {
            m_triggers.erase(object);
            m_sendersByObject.erase(object);
            delete trigger;
            // The entry is found by the object, not by the trigger, so it may be erased after the
            // trigger is deleted. For triggers of other kinds there is no entry to erase.
            m_hitTriggers.erase(object);
            return true;
        }
        return false;
    case TriggerSystem::NodeFamily::Filter:
        if (TriggerSystem::Filter* filter = findFilter(object)) {
            m_filters.erase(object);
            m_sendersByObject.erase(object);
            m_listenersByObject.erase(object);
            delete filter;
            return true;
        }
        return false;
    case TriggerSystem::NodeFamily::Event:
        if (TriggerSystem::Event* event = findEvent(object)) {
            m_events.erase(object);
            m_sendersByObject.erase(object);
            m_listenersByObject.erase(object);
            delete event;
            return true;
        }
        return false;
    case TriggerSystem::NodeFamily::DataSource:
        if (TriggerSystem::DataSource* dataSource = findDataSource(object)) {
            // The data source leaves the list first, then its users are told while it can still
            // name its object, and it is deleted last. Deleting it earlier would make
            // forgetDataSource read a destroyed node.
            m_dataSources.erase(object);
            forgetDataSource(dataSource);
            delete dataSource;
            return true;
        }
        return false;
    case TriggerSystem::NodeFamily::None:
        break;
    }
    return false;
}

bool TriggerSystemManager::removeObject(kz::BaseObject* object)
{
    if (object == nullptr)
        return false;
    // References held by other nodes go first, then the object's own node. Either one counts as a
    // change, so an object that has no node but was the target of an event gives true as well.
    bool changed = unlinkObject(object);
    // The chain stops at the first family that had a node. That is enough because addObject
    // removes the nodes of the other families whenever it makes one.
    if (deleteNode(object, TriggerSystem::NodeFamily::Trigger) || deleteNode(object, TriggerSystem::NodeFamily::Filter) ||
        deleteNode(object, TriggerSystem::NodeFamily::Event) || deleteNode(object, TriggerSystem::NodeFamily::DataSource))
        changed = true;
    if (!changed)
        return false;
    const TrackObjectData* data = TrackObjectData::of(object);
    // The name falls back to an empty text when the object has no definition, and the log call
    // guards once more against a null string. The index in the message is -1 for an object that is
    // not in the track's list.
    const char* name = data != nullptr && data->entry != nullptr ? data->entry->m_name.getName().getData() : "";
    KZ_LOG_INFO("Removing %s (%d) from trigger system\n", name != nullptr ? name : "", objectTableIndex(object));
    return changed;
}

// Takes the object out of event targets, trigger filters and data-source targets and references.
// The tables are walked in full because references are stored on the side of the holder, and the
// object does not know who refers to it. The result is true as soon as one node held it.
bool TriggerSystemManager::unlinkObject(kz::BaseObject* object)
{
    bool changed = false;
    for (TriggerSystem::Event* event : m_events) {
        if (!event->hasTarget(object))
            continue;
        event->removeTarget(object);
        changed = true;
        // Checked after the removal, so it applies when the object was the last target of a
        // variation event. An event that had no targets to begin with is skipped above and keeps
        // its variation.
        if (event->getEventKind() == TriggerSystem::EventKindVariation && event->getTargets().isEmpty())
            restoreVariationWithoutTargets(*event);
    }
    for (TriggerSystem::Trigger* trigger : m_triggers)
        if (unlinkFromTriggerFilters(*trigger, object))
            changed = true;
    for (TriggerSystem::DataSource* dataSource : m_dataSources) {
        if (dataSource->hasTarget(object)) {
            dataSource->removeTarget(object);
            changed = true;
        }
        if (unlinkFromDataSource(*dataSource, object))
            changed = true;
    }
    return changed;
}

// Called when the node goes but the object may remain. Set-value events lose the object as a
// target, since what they write to is its data source; events of other kinds act on the object
// itself and keep it. The data source must still be alive and able to name its object.
void TriggerSystemManager::forgetDataSource(TriggerSystem::DataSource* dataSource)
{
    if (dataSource == nullptr)
        return;
    kz::BaseObject* object = dataSource->getObject();
    for (TriggerSystem::Event* event : m_events)
        if (event->getEventKind() == TriggerSystem::EventKindSetValue && event->hasTarget(object))
            event->removeTarget(object);
    forgetScoreDataSource(dataSource);
}

// The score settings of the skill game hold plain pointers to data sources. Each setting that
// points to this one is set to null, as several may share it. Outside a skill game there are no
// such settings and nothing is done.
void TriggerSystemManager::forgetScoreDataSource(TriggerSystem::DataSource* dataSource)
{
    const GameBase* game = GameBase::getInstance();
    GameModeSkillGame* skill =
        game != nullptr && game->m_pGameModeSupport != nullptr ? game->m_pGameModeSupport->getSkillGame() : nullptr;
    if (skill == nullptr)
        return;
    for (int32_t i = 0; i < ScoreValueConfig::kCount; ++i) {
        ScoreValueConfig& config = skill->getScoreConfig(i);
        if (config.dataSource == dataSource)
            config.dataSource = nullptr;
    }
}

// Offers the moved object to the data sources one by one. The matching ones evaluate and pass on
// their values at once, rather than waiting for the next updateDataSources. This runs even while
// the manager is inactive.
void TriggerSystemManager::notifyObjectMoved(kz::BaseObject* object)
{
    for (TriggerSystem::DataSource* dataSource : m_dataSources)
        invalidateMovedReferences(*dataSource, object);
}

// Makes the pasted nodes refer to each other instead of to the originals. The lists are matched by
// index and the longer one is cut to the shorter. If A sends to B and both are pasted, A' starts
// out sending to B as a copy of A, and here its output is turned to B'. Links to objects outside
// the paste stay as they are.
void TriggerSystemManager::relinkPastedObjects(const ObjectList& copies, const ObjectList& sources)
{
    const int32_t count = copies.getCount() < sources.getCount() ? copies.getCount() : sources.getCount();
    for (int32_t c = 0; c < count; ++c) {
        kz::BaseObject* copy = copies[c];
        if (TriggerSystem::ImpulseSender* sender = findSender(copy)) {
            for (int32_t i = 0; i < count; ++i) {
                TriggerSystem::ImpulseListener* sourceListener = findListener(sources[i]);
                const int32_t output = sender->findOutput(sourceListener);
                // The output is replaced under its own number, so a sender whose outputs differ in
                // meaning keeps their order. The search result counts only when the source has a
                // listener.
                if (sourceListener != nullptr && output >= 0)
                    sender->setOutput(static_cast<uint32_t>(output), findListener(copies[i]));
            }
        }
        if (TriggerSystem::Event* event = findEvent(copy)) {
            for (int32_t i = 0; i < count; ++i) {
                if (event->hasTarget(sources[i])) {
                    event->removeTarget(sources[i]);
                    event->addTarget(copies[i]);
                }
                // An event may target single members of a glue group rather than the group.
                // Members are matched by child index, up to the shorter child list, so a target on
                // child 2 of the source group moves to child 2 of the copied group.
                if (GameUtils::definitionTypeOf(sources[i]) != librarytypes::kGlueObject)
                    continue;
                const int32_t children = sources[i]->getChildrenCount();
                for (int32_t k = 0; k < children && k < copies[i]->getChildrenCount(); ++k) {
                    if (!event->hasTarget(sources[i]->getChild(k)))
                        continue;
                    event->removeTarget(sources[i]->getChild(k));
                    event->addTarget(copies[i]->getChild(k));
                }
            }
        }
        if (TriggerSystem::Trigger* trigger = findTrigger(copy))
            relinkTriggerFilters(*trigger, copies, sources);
        if (TriggerSystem::DataSource* dataSource = findDataSource(copy))
            relinkDataSource(*dataSource, sources[c], copies, sources);
    }
}

// Null for a null object or one whose node does not receive impulses, such as a trigger. Callers
// such as relinkPastedObjects pass this null on.
TriggerSystem::ImpulseListener* TriggerSystemManager::findListener(kz::BaseObject* object) const
{
    return object != nullptr ? m_listenersByObject.findValue(object) : nullptr;
}

TriggerSystem::ImpulseSender* TriggerSystemManager::findSender(kz::BaseObject* object) const
{
    return object != nullptr ? m_sendersByObject.findValue(object) : nullptr;
}

bool TriggerSystemManager::hasNode(kz::BaseObject* object) const
{
    return hasEvent(object) || hasTrigger(object) || hasFilter(object) || hasDataSource(object);
}

bool TriggerSystemManager::isVariableDataSource(kz::BaseObject* object) const
{
    const TriggerSystem::DataSource* dataSource = findDataSource(object);
    return dataSource != nullptr && dataSource->getKind() == TriggerSystem::DataSourceKindVariable;
}

// ---- Data-source bindings ----

void TriggerSystemManager::invalidateDataSources()
{
    // Overwrites the tick stamp of the data sources, so that a value computed earlier in the same
    // tick no longer passes as current. The stored values themselves are not touched here.
    for (TriggerSystem::DataSource* dataSource : m_dataSources)
        dataSource->setEvaluatedTick(TriggerSystem::DataSource::kStale);
}

// Records which data source feeds a property of an object. The key is the pair of property and
// object, so a property has one feeder at a time. This touches the lookup table alone and leaves
// the list of bindings kept inside the data source as it is.
void TriggerSystemManager::setBinding(TriggerSystem::DataSource* dataSource, kz::BaseObject* object, int32_t propertyId)
{
    m_bindings.insert(TriggerSystem::BindingKey{propertyId, object}, dataSource);
}

void TriggerSystemManager::removeBinding(kz::BaseObject* object, int32_t propertyId)
{
    m_bindings.erase(TriggerSystem::BindingKey{propertyId, object});
}

TriggerSystem::DataSource* TriggerSystemManager::findBinding(kz::BaseObject* object, int32_t propertyId) const
{
    return m_bindings.findValue(TriggerSystem::BindingKey{propertyId, object});
}

// Each member is tried as the editor would bind it: the node feeding the property now steps
// aside, the new binding is checked without propagation, then everything is put back.
int32_t TriggerSystemManager::canBindDataSource(ObjectGroup& group, kz::BaseObject* dataSourceObject, int32_t propertyId)
{
    TriggerSystem::DataSource* dataSource = findDataSource(dataSourceObject);
    if (dataSource == nullptr)
        return TriggerSystem::DataSource::BindOk;
    TriggerSystem::DataSourceEvaluationFlags& flags = TriggerSystem::DataSource::flags();
    // Marks the process-wide evaluation flags for the length of the trial, so that nodes can tell
    // it from a real binding. The flag must come down again on every way out, which is why a
    // refusal ends the loop through its condition and does not return from inside it.
    flags.dryRun = true;
    int32_t result = TriggerSystem::DataSource::BindOk;
    for (int32_t i = 0; i < group.getCount() && result == TriggerSystem::DataSource::BindOk; ++i) {
        kz::BaseObject* member = group.getMember(i);
        // A member that this data source already feeds is fine as it stands. It must also be
        // skipped, because the removal after the trial would otherwise take away the real binding.
        if (dataSource->hasBinding(member, propertyId))
            continue;
        TriggerSystem::DataSource* previous = findBinding(member, propertyId);
        if (previous != nullptr)
            previous->removeBinding(member, propertyId);
        // The trial binding is removed whether or not it was accepted, and the former feeder is
        // bound again afterwards. The order matters because a property has one entry in
        // m_bindings: removing the trial after restoring the former feeder could erase the entry
        // just restored. The first refusal becomes the result for the whole group.
        result = dataSource->addBinding(member, propertyId, true);
        dataSource->removeBinding(member, propertyId);
        if (previous != nullptr)
            previous->addBinding(member, propertyId, false);
    }
    flags.dryRun = false;
    return result;
}

bool TriggerSystemManager::isUseCachedValues() const
{
    return TriggerSystem::DataSource::flags().useCachedValues;
}

bool TriggerSystemManager::isManagerUpdateActive() const
{
    return TriggerSystem::DataSource::flags().managerUpdateActive;
}

bool TriggerSystemManager::isDryRun() const
{
    return TriggerSystem::DataSource::flags().dryRun;
}

// ---- Complexity and the editor warnings ----

bool TriggerSystemManager::checkComplexity()
{
    // The counter starts from 0 in each updateDataSources. One below kComplexityLimit still
    // passes, while reaching the limit is refused, counted and reported to the editor. The caller
    // has to stop its work on false, as nothing is undone here.
    if (m_complexity < kComplexityLimit)
        return true;
    ++m_complexityRefusals;
    showWarning("EDITOR_UI_WARNING_TRIGGER_COMPLEXITY_REACHED_LIMIT");
    return false;
}

void TriggerSystemManager::refuseRecursion()
{
    ++m_recursionRefusals;
    showWarning("EDITOR_UI_WARNING_TRIGGER_SYSTEM_TOO_MANY_RECURSIVE_IMPULSES");
}

void TriggerSystemManager::showWarning(const char* localisationId)
{
    m_track.showEditorWarning(localisationId);
}

// ---- Per tick ----

bool TriggerSystemManager::isActive() const
{
    // The single gate for notices, contacts and ticks. It is closed in the supercross game mode,
    // when m_active is 0, and while the editor simulates the move of a selection, where nodes
    // reacting to the moved objects would change the track being edited.
    return m_track.getGameMode() != Track::kGameModeSupercross && m_active != 0 &&
           !(TriggerSystem::isEditorGameState() && TriggerSystem::isSimulatingSelectionMove());
}

// Opens a new tick for contacts: a pair may be reported again, and the described objects are
// looked at afresh. Keeping the cache longer could match the address of a deleted object with a
// new one allocated in the same place.
void TriggerSystemManager::beginTick()
{
    m_collisionPairs.reset();
    clearCollisionCache();
}

// Takes a contact from physics to the area and hit triggers. A pair gets through once per tick, in
// whichever order its objects are named. Contacts are ignored while the track is paused, and they
// are not kept for later.
void TriggerSystemManager::notifyCollision(kz::BaseObject* a, kz::BaseObject* b)
{
    if (a == nullptr || b == nullptr || !isActive() || m_track.isPaused())
        return;
    const TriggerSystem::CollisionPair pair = TriggerSystem::CollisionPair::of(a, b);
    if (m_collisionPairs.contains(pair))
        return;
    // The pair is noted before the tests below, so a contact that they reject is not examined
    // again in this tick either. Noting it first also stops a repeat of the same pair that is
    // reported while a trigger handles it.
    m_collisionPairs.insert(pair, 1);
    const int chainA = GameUtils::classifyObjectChain(a);
    const int chainB = GameUtils::classifyObjectChain(b);
    // At least one side normally has to be a track object. Two others count just when local bike 0
    // exists, has its crash processed and the sides belong to different chains; two sides of the
    // same chain are dropped even then.
    if (chainA != GameUtils::ChainTrackObject && chainB != GameUtils::ChainTrackObject) {
        const Bike* bike = m_track.getLocalBike(0);
        if (bike == nullptr || !bike->hasFlag(Bike::FlagCrashProcessed) || chainA == chainB)
            return;
    }
    uint32_t slotA = 0;
    uint32_t slotB = 0;
    resolveCollisionObjects(a, b, slotA, slotB);
    // Copies: a trigger's impulses may report further contacts, which reuse the slots.
    const TriggerSystem::CollisionObjectInfo infoA = m_cachedCollisionInfos[slotA];
    const TriggerSystem::CollisionObjectInfo infoB = m_cachedCollisionInfos[slotB];

    const TriggerSystem::CollisionObjectInfo* entering = &infoA;
    // The second object is tried as the trigger volume first, then the first one, and the other
    // side is what enters. If both carry a trigger, the one of the second object is used. A
    // trigger that is not an area, or no trigger at all, fails the cast below and is left to the
    // hit part.
    TriggerSystem::Trigger* volume = findTrigger(infoB.contactObject);
    if (volume == nullptr) {
        volume = findTrigger(infoA.contactObject);
        entering = &infoB;
    }
    if (auto* area = dynamic_cast<TriggerSystem::TriggerArea*>(volume); area != nullptr && entering->hitCandidate != 0)
        area->onContact(entering->contactObject, entering->root, entering->classes, entering->key);

    // A hit needs two candidates, while the area test above asked for the entering side alone. The
    // hit triggers then all see the contact, because their filters name the objects they wait for
    // and need not include the trigger's own object.
    if (infoA.hitCandidate == 0 || infoB.hitCandidate == 0)
        return;
    const TriggerSystem::TriggerHit::ContactObject first{infoA.contactObject, infoA.root, infoA.classes, infoA.key};
    const TriggerSystem::TriggerHit::ContactObject second{infoB.contactObject, infoB.root, infoB.classes, infoB.key};
    // The table holds only triggers of the hit kind.
    for (TriggerSystem::Trigger* trigger : m_hitTriggers)
        if (trigger->getTriggerKind() == TriggerSystem::TriggerKindHit)
            static_cast<TriggerSystem::TriggerHit*>(trigger)->onContact(first, second);
}

// Collects what the triggers want to know about one side of a contact. A base-world object stands
// for itself; anything else is replaced by its track object root. The class, the key and the
// candidate test all use that replaced object, so parts of one object are judged alike, while root
// comes from the object as reported.
TriggerSystem::CollisionObjectInfo TriggerSystemManager::describeCollisionObject(kz::BaseObject* object)
{
    TriggerSystem::CollisionObjectInfo info;
    info.root = GameUtils::getRootObject(object);
    info.contactObject = GameUtils::isBaseWorldObject(object) ? object : GameUtils::getTrackObjectRoot(object);
    TriggerSystem::classifyContactObject(info.contactObject, info.key, info.classes);
    info.hitCandidate = TriggerSystem::isHitCandidate(info.contactObject) ? 1 : 0;
    return info;
}

void TriggerSystemManager::resolveCollisionObjects(kz::BaseObject* a, kz::BaseObject* b, uint32_t& slotA, uint32_t& slotB)
{
    // Both objects are looked up before either is stored. Storing one may push out an old entry,
    // and the slot of the other is passed along so that it is spared. The two slots therefore
    // differ, and both hold valid descriptions on return.
    int32_t foundA = findCachedCollisionObject(a);
    int32_t foundB = findCachedCollisionObject(b);
    if (foundA < 0)
        foundA = static_cast<int32_t>(cacheCollisionObject(a, foundB));
    if (foundB < 0)
        foundB = static_cast<int32_t>(cacheCollisionObject(b, foundA));
    slotA = static_cast<uint32_t>(foundA);
    slotB = static_cast<uint32_t>(foundB);
}

// A linear search, returning -1 on a miss. Empty slots hold null, so a null object would match one
// of them; notifyCollision turns null objects away before they get here.
int32_t TriggerSystemManager::findCachedCollisionObject(kz::BaseObject* object) const
{
    for (uint32_t slot = 0; slot < kCollisionCacheSize; ++slot)
        if (m_cachedCollisionObjects[slot] == object)
            return static_cast<int32_t>(slot);
    return -1;
}

// Fills the slots in turn, overwriting the oldest, but steps over the slot the other object of the
// pair uses. With the cursor at 1 and the other object in slot 1, the new entry goes to slot 2 and
// the cursor moves past it. An otherSlot of -1 protects nothing. The cache needs at least two
// slots for this to work.
uint32_t TriggerSystemManager::cacheCollisionObject(kz::BaseObject* object, int32_t otherSlot)
{
    uint32_t slot = m_collisionCacheCursor % kCollisionCacheSize;
    if (static_cast<int32_t>(slot) == otherSlot)
        slot = (slot + 1) % kCollisionCacheSize;
    m_cachedCollisionObjects[slot] = object;
    m_cachedCollisionInfos[slot] = describeCollisionObject(object);
    m_collisionCacheCursor = (slot + 1) % kCollisionCacheSize;
    return slot;
}

void TriggerSystemManager::clearCollisionCache()
{
    for (uint32_t slot = 0; slot < kCollisionCacheSize; ++slot) {
        m_cachedCollisionObjects[slot] = nullptr;
        m_cachedCollisionInfos[slot] = TriggerSystem::CollisionObjectInfo{};
    }
    m_collisionCacheCursor = 0;
}

void TriggerSystemManager::updateDataSources()
{
    // The complexity budget is renewed before the activity test, so it starts afresh even in ticks
    // where the data sources are not evaluated.
    m_complexity = 0;
    if (!isActive())
        return;
    TriggerSystem::DataSourceEvaluationFlags& flags = TriggerSystem::DataSource::flags();
    // The two flags are shared by all data sources and tell them that the manager is driving the
    // evaluation. They are up just for this loop; left on, evaluations that come from the editor
    // or from events later would be taken for part of the update.
    flags.useCachedValues = true;
    flags.managerUpdateActive = true;
    TriggerSystem::EvaluationVisitedSet visited;
    ObjectGroup scratch;
    for (TriggerSystem::DataSource* dataSource : m_dataSources)
        dataSource->tick(visited, scratch);
    flags.useCachedValues = false;
    flags.managerUpdateActive = false;
}

void TriggerSystemManager::tick(bool applyImmediately)
{
    if (!isActive())
        return;
    m_applyImmediately = applyImmediately ? 1 : 0;
    // Triggers come before filters, so a delay or counter that received an impulse from a trigger
    // in this tick is updated in the same tick.
    for (TriggerSystem::Trigger* trigger : m_triggers)
        tickTrigger(*trigger);
    for (TriggerSystem::Filter* filter : m_filters)
        tickFilter(*filter);
    // Outside a running race the stored controller input is dropped, so game variables do not go
    // on reading the last stick positions. The comparison relies on the order of Track::State:
    // states before StateStarted and from StateRaceFinished on count as not running.
    const Track::State state = m_track.getState();
    if (state < Track::StateStarted || state >= Track::StateRaceFinished)
        clearControllerInput();
}

int32_t TriggerSystemManager::getCurrentTick() const
{
    return static_cast<int32_t>(m_track.getRaceTicks());
}

// ---- Race start and reset ----

void TriggerSystemManager::captureInitialState()
{
    // Has the nodes of the four families record their state as it is now. It must be called while
    // the track still stands in the state that is to be recorded, before triggers and events begin
    // to change it.
    for (TriggerSystem::Trigger* trigger : m_triggers)
        trigger->captureInitialState();
    for (TriggerSystem::Event* event : m_events)
        event->captureInitialState();
    for (TriggerSystem::DataSource* dataSource : m_dataSources)
        dataSource->captureStartValue();
    for (TriggerSystem::Filter* filter : m_filters)
        filter->captureInitialState();
}

void TriggerSystemManager::restart(bool fromCheckpoint)
{
    TriggerSystem::DataSourceEvaluationFlags& flags = TriggerSystem::DataSource::flags();
    // Raised for the whole restart, since events and filters may also touch data sources while
    // they are put back. The flag for cached values stays down until the old values are marked
    // stale.
    flags.managerUpdateActive = true;
    clearControllerInput();
    for (TriggerSystem::Trigger* trigger : m_triggers)
        trigger->restart(fromCheckpoint);
    for (TriggerSystem::Event* event : m_events)
        event->restart(fromCheckpoint);
    for (TriggerSystem::Filter* filter : m_filters)
        filter->reset(fromCheckpoint);
    // Comes after the other families are restored and before cached values are allowed. In the
    // other order, a data source could take a value computed before the restart as current and
    // hand it to the properties it feeds.
    invalidateDataSources();
    flags.useCachedValues = true;
    for (TriggerSystem::DataSource* dataSource : m_dataSources)
        dataSource->reset(fromCheckpoint);
    flags.managerUpdateActive = false;
    flags.useCachedValues = false;
}

void TriggerSystemManager::clearRestoreFlags()
{
    for (TriggerSystem::Event* event : m_events)
        event->setRestoredThisReset(false);
}

void TriggerSystemManager::drawEditorLinks()
{
    for (TriggerSystem::Trigger* trigger : m_triggers)
        trigger->drawEditorLinks();
    for (TriggerSystem::Event* event : m_events)
        event->drawEditorLinks();
    for (TriggerSystem::Filter* filter : m_filters)
        filter->drawEditorOverlay();
    for (TriggerSystem::DataSource* dataSource : m_dataSources)
        dataSource->drawEditorOverlay();
}

// The reader visits the nodes of a load in the order the load created their objects, which is
// the save table's order; the family lists may differ from it (a copy is listed last but saved
// behind its source), so the writer walks the table.
void TriggerSystemManager::writeChunk(kz::ByteWriter& out, const TriggerSystem::ChunkReferences& references) const
{
    // Writes the families in four full passes: triggers, events, filters, data sources. There is
    // no count or marker between nodes here, so readChunk must go through the same families in the
    // same order, and a change to one function needs the same change in the other.
    const int32_t count = references.getSavedCount();
    for (int32_t i = 0; i < count; ++i)
        if (const TriggerSystem::Trigger* trigger = findTrigger(references.getSavedObject(i)))
            trigger->save(out, references);
    for (int32_t i = 0; i < count; ++i)
        if (const TriggerSystem::Event* event = findEvent(references.getSavedObject(i)))
            event->save(out, references);
    for (int32_t i = 0; i < count; ++i)
        if (const TriggerSystem::Filter* filter = findFilter(references.getSavedObject(i)))
            filter->save(out, references);
    for (int32_t i = 0; i < count; ++i)
        if (const TriggerSystem::DataSource* dataSource = findDataSource(references.getSavedObject(i)))
            dataSource->save(out, references);
}

int32_t TriggerSystemManager::readChunk(kz::ByteReader& in, TriggerSystem::ChunkReferences& references, int32_t version)
{
    // Nodes whose objects are not part of this load, such as those already in the track, have no
    // data in the stream and are skipped without reading. Reading for one of them would shift all
    // the nodes behind it.
    for (TriggerSystem::Trigger* trigger : m_triggers) {
        if (!references.isLoaded(trigger->getObject()))
            continue;
        // The first error ends the load and goes to the caller. Nodes read so far keep what they
        // loaded and the rest keep their former state, as nothing is rolled back.
        if (const int32_t result = trigger->load(in, references, version); result != TriggerSystem::ChunkReferences::kOk)
            return result;
    }
    for (TriggerSystem::Event* event : m_events) {
        if (!references.isLoaded(event->getObject()))
            continue;
        if (const int32_t result = event->load(in, references, version); result != TriggerSystem::ChunkReferences::kOk)
            return result;
    }
    for (TriggerSystem::Filter* filter : m_filters) {
        if (!references.isLoaded(filter->getObject()))
            continue;
        if (const int32_t result = filter->load(in, references, version); result != TriggerSystem::ChunkReferences::kOk)
            return result;
    }
    for (TriggerSystem::DataSource* dataSource : m_dataSources) {
        if (!references.isLoaded(dataSource->getObject()))
            continue;
        if (const int32_t result = dataSource->load(in, references, version); result != TriggerSystem::ChunkReferences::kOk)
            return result;
    }
    return TriggerSystem::ChunkReferences::kOk;
}

// Position in the track's object list, found by walking it, or -1 for an object that is not there.
// The cost grows with the track, which matters little for a log message but would in a per-tick
// path.
int32_t TriggerSystemManager::objectTableIndex(kz::BaseObject* object) const
{
    int32_t index = 0;
    for (const kz::BaseObject* entry : m_track.getObjects()) {
        if (entry == object)
            return index;
        ++index;
    }
    return -1;
}

// ---- The family factories ----

TriggerSystem::Trigger* TriggerSystemManager::createTrigger(int32_t kind, kz::BaseObject* object)
{
    // Makes the trigger class for a kind from the factory table. Null for an unknown kind makes
    // addObject leave the object without a node. The caller takes ownership and must enter the
    // trigger in the tables; until then nothing else refers to it.
    switch (kind) {
    case TriggerSystem::TriggerKindArea:
        return new TriggerSystem::TriggerArea(object);
    case TriggerSystem::TriggerKindInterval:
        return new TriggerSystem::TriggerInterval(object);
    case TriggerSystem::TriggerKindHit:
        return new TriggerSystem::TriggerHit(object);
    case TriggerSystem::TriggerKindCheckpoint:
        return new TriggerSystem::TriggerCheckpoint(object);
    case TriggerSystem::TriggerKindPlayerState:
        return new TriggerSystem::TriggerPlayerState(object);
    case TriggerSystem::TriggerKindGameControllerButton:
        return new TriggerSystem::TriggerGameControllerButton(object);
    default:
        return nullptr;
    }
}

TriggerSystem::Event* TriggerSystemManager::createEvent(int32_t kind, kz::BaseObject* object)
{
    // A new event class needs a case here as well as a row in the factory table. With the row
    // alone, the object falls to the default and gets no event, and an event it had before is
    // deleted by addObject.
    switch (kind) {
    case TriggerSystem::EventKindVisibility:
        return new TriggerSystem::EventVisibility(object);
    case TriggerSystem::EventKindPhysics:
        return new TriggerSystem::EventPhysics(object);
    case TriggerSystem::EventKindBreak:
        return new TriggerSystem::EventBreak(object);
    case TriggerSystem::EventKindHitpoint:
        return new TriggerSystem::EventHitpoint(object);
    case TriggerSystem::EventKindVariation:
        return new TriggerSystem::EventVariation(object);
    case TriggerSystem::EventKindObjectTransform:
        return new TriggerSystem::EventObjectTransform(object);
    case TriggerSystem::EventKindAfterburner:
        return new TriggerSystem::EventAfterburner(object);
    case TriggerSystem::EventKindBikeControl:
        return new TriggerSystem::EventBikeControl(object);
    case TriggerSystem::EventKindFire:
        return new TriggerSystem::EventFire(object);
    case TriggerSystem::EventKindDetachBikePart:
        return new TriggerSystem::EventDetachBikePart(object);
    case TriggerSystem::EventKindCamera:
        return new TriggerSystem::EventCamera(object);
    case TriggerSystem::EventKindEnd:
        return new TriggerSystem::EventEnd(object);
    case TriggerSystem::EventKindGame:
        return new TriggerSystem::EventGame(object);
    case TriggerSystem::EventKindDeveloper:
        return new TriggerSystem::EventDeveloper(object);
    case TriggerSystem::EventKindSetValue:
        return new TriggerSystem::EventSetValue(object);
    case TriggerSystem::EventKindSetPermanentVariable:
        return new TriggerSystem::EventSetPermanentVariable(object);
    case TriggerSystem::EventKindPlayerState:
        return new TriggerSystem::EventPlayerState(object);
    case TriggerSystem::EventKindEffect:
        return new TriggerSystem::EventEffect(object);
    case TriggerSystem::EventKindLight:
        return new TriggerSystem::EventLight(object);
    case TriggerSystem::EventKindColor:
        return new TriggerSystem::EventColor(object);
    case TriggerSystem::EventKindState:
        return new TriggerSystem::EventState(object);
    case TriggerSystem::EventKindSound:
        return new TriggerSystem::EventSound(object);
    default:
        return nullptr;
    }
}

TriggerSystem::DataSource* TriggerSystemManager::createDataSource(int32_t kind, kz::BaseObject* object)
{
    // The kind numbers are read within their family: the same number handed to createFilter or
    // createEvent names something else. The row's family must therefore decide which factory is
    // called, as it does in addObject.
    switch (kind) {
    case TriggerSystem::DataSourceKindOperation:
        return new TriggerSystem::DataSourceOperation(object);
    case TriggerSystem::DataSourceKindDistance:
        return new TriggerSystem::DataSourceDistance(object);
    case TriggerSystem::DataSourceKindSingleOperation:
        return new TriggerSystem::DataSourceSingleOperation(object);
    case TriggerSystem::DataSourceKindCurve:
        return new TriggerSystem::DataSourceCurve(object);
    case TriggerSystem::DataSourceKindObjectInfo:
        return new TriggerSystem::DataSourceObjectInfo(object);
    case TriggerSystem::DataSourceKindNOperation:
        return new TriggerSystem::DataSourceNOperation(object);
    case TriggerSystem::DataSourceKindVariable:
        return new TriggerSystem::DataSourceVariable(object);
    case TriggerSystem::DataSourceKindGameVariable:
        return new TriggerSystem::DataSourceGameVariable(object);
    case TriggerSystem::DataSourceKindRandom:
        return new TriggerSystem::DataSourceRandom(object);
    default:
        return nullptr;
    }
}

TriggerSystem::Filter* TriggerSystemManager::createFilter(int32_t kind, kz::BaseObject* object)
{
    // The filter comes back as its constructor left it. Clearing it and copying the settings of a
    // source are up to addObject.
    switch (kind) {
    case TriggerSystem::FilterKindGeneric:
        return new TriggerSystem::FilterGeneric(object);
    case TriggerSystem::FilterKindGameCondition:
        return new TriggerSystem::FilterGameCondition(object);
    case TriggerSystem::FilterKindImpulseCounter:
        return new TriggerSystem::FilterImpulseCounter(object);
    case TriggerSystem::FilterKindPlayerCondition:
        return new TriggerSystem::FilterPlayerCondition(object);
    case TriggerSystem::FilterKindImpulseDelay:
        return new TriggerSystem::FilterImpulseDelay(object);
    case TriggerSystem::FilterKindImpulseSplitter:
        return new TriggerSystem::FilterImpulseSplitter(object);
    default:
        return nullptr;
    }
}

// ---- What the concrete nodes add ----

// The interval, area and hit triggers tick; the others wait for their notices. The class, not
// the kind, is asked: a factory may make other classes for a kind.
void TriggerSystemManager::tickTrigger(TriggerSystem::Trigger& trigger)
{
    // The interval is asked for first, then the contact base class that area and hit triggers
    // share. The other classes match neither and do nothing here.
    if (auto* interval = dynamic_cast<TriggerSystem::TriggerInterval*>(&trigger))
        interval->tick();
    else if (auto* contact = dynamic_cast<TriggerSystem::ContactTrigger*>(&trigger))
        contact->tick();
}

// The delay and the counter keep time; as for triggers, the class is asked, not the kind.
void TriggerSystemManager::tickFilter(TriggerSystem::Filter& filter)
{
    if (auto* delay = dynamic_cast<TriggerSystem::FilterImpulseDelay*>(&filter))
        delay->update();
    else if (auto* counter = dynamic_cast<TriggerSystem::FilterImpulseCounter*>(&filter))
        counter->update();
}

void TriggerSystemManager::notifyTriggerOfPlayerState(TriggerSystem::Trigger& trigger, int32_t code)
{
    // A trigger can have the player-state kind and still be of another class, so the cast is
    // tested and such a trigger is passed over.
    if (auto* playerState = dynamic_cast<TriggerSystem::TriggerPlayerState*>(&trigger))
        playerState->onPlayerState(static_cast<uint32_t>(code));
}

void TriggerSystemManager::notifyTriggerOfCheckpoint(TriggerSystem::Trigger& trigger, bool reached)
{
    if (auto* checkpoint = dynamic_cast<TriggerSystem::TriggerCheckpoint*>(&trigger))
        checkpoint->onCheckpoint(reached);
}

void TriggerSystemManager::clearControllerInput()
{
    TriggerSystem::DataSourceGameVariable::clearControllerInput();
}

void TriggerSystemManager::storeControllerInput(uint32_t slot, const TriggerSystem::ControllerInputRecord& input)
{
    // The values go to the game-variable class and not to a node, so all game variables reading
    // this slot see the same input, including nodes that are created later.
    TriggerSystem::DataSourceGameVariable::storeControllerInput(slot, input.analogA, input.analogB, input.stick1,
                                                                input.stick2);
}

// A game variable of another slot than the main one, or one whose slot a data source drives.
bool TriggerSystemManager::usesOtherControllerVariables() const
{
    // Follows the same rule as the button triggers in usesOtherControllers: a fixed slot other
    // than 0 counts, and so does a slot property fed by a data source, whose value may change
    // during play.
    for (const TriggerSystem::DataSource* dataSource : m_dataSources) {
        const auto* variable = dynamic_cast<const TriggerSystem::DataSourceGameVariable*>(dataSource);
        if (variable != nullptr &&
            (variable->getControllerSlot() != 0 ||
             findBinding(variable->getObject(), OBJECT_PROPERTY_ID_GAME_VARIABLE_CONTROLLER_INDEX) != nullptr))
            return true;
    }
    return false;
}

// Area and hit triggers drop the object from the instance lists and type entries of every side.
bool TriggerSystemManager::unlinkFromTriggerFilters(TriggerSystem::Trigger& trigger, kz::BaseObject* object)
{
    bool held = false;
    // The sides are numbered from 0, and a null filter marks the end. A trigger without filters
    // gives null at once, so the function works for any kind of trigger and returns false for
    // those.
    for (uint32_t side = 0; TriggerSystem::TriggerObjectFilter* filter = trigger.getObjectFilter(side); ++side) {
        if (filter->hasInstance(object)) {
            filter->removeInstance(object);
            held = true;
        }
        if (filter->hasTypeEntryOf(object)) {
            filter->removeTypeEntriesOf(object);
            held = true;
        }
    }
    return held;
}

// A distance data source drops the object from its references, an object-info one stops reading
// it, an n-ary operation drops it as an operand; true when it held it.
bool TriggerSystemManager::unlinkFromDataSource(TriggerSystem::DataSource& dataSource, kz::BaseObject* object)
{
    bool held = false;
    if (auto* distance = dynamic_cast<TriggerSystem::DataSourceDistance*>(&dataSource)) {
        // The references are checked one by one without stopping at the first match, because the
        // same object may be set in more than one of them.
        for (int32_t i = 0; i < TriggerSystem::DataSourceDistance::kSources; ++i) {
            if (distance->getSource(i) == object) {
                distance->setSource(i, nullptr, false);
                held = true;
            }
        }
    } else if (auto* info = dynamic_cast<TriggerSystem::DataSourceObjectInfo*>(&dataSource)) {
        if (info->getTarget() == object) {
            info->setTarget(nullptr, false);
            held = true;
        }
    } else if (auto* operation = dynamic_cast<TriggerSystem::DataSourceNOperation*>(&dataSource)) {
        // The operand test comes first so that held, and with it the result of removeObject,
        // reports a real change and not just an attempt.
        if (operation->hasOperand(object)) {
            operation->removeOperand(object);
            held = true;
        }
    }
    return held;
}

// An EventVariation left without targets sets its variation back to 1.
void TriggerSystemManager::restoreVariationWithoutTargets(TriggerSystem::Event& event)
{
    if (auto* variation = dynamic_cast<TriggerSystem::EventVariation*>(&event))
        variation->setVariation(TriggerSystem::EventVariation::kDefaultVariation);
}

namespace {

// How many references of a distance or object-info data source the move of the object concerns.
int32_t movedReferenceCount(const TriggerSystem::DataSource& dataSource, const kz::BaseObject* moved)
{
    if (const auto* distance = dynamic_cast<const TriggerSystem::DataSourceDistance*>(&dataSource)) {
        // An object that matches two references of one distance counts as 2, and the caller then
        // propagates twice. Classes other than distance and object info give 0 and are left alone.
        int32_t count = 0;
        for (int32_t i = 0; i < TriggerSystem::DataSourceDistance::kSources; ++i)
            if (TriggerSystem::isMovedOrItsParent(distance->getSource(i), moved))
                ++count;
        return count;
    }
    if (const auto* info = dynamic_cast<const TriggerSystem::DataSourceObjectInfo*>(&dataSource))
        return info->observes(moved) ? 1 : 0;
    return 0;
}

} // namespace

// Distance (per matching reference) and object-info data sources that measure the object or its
// parent evaluate again and apply their value; for a glue group's body also for each member. The
// handle of a glue group moves its body.
void TriggerSystemManager::invalidateMovedReferences(TriggerSystem::DataSource& dataSource, kz::BaseObject* object)
{
    if (object == nullptr)
        return;
    // Collects the objects that move along. For the handle H of a group with body G and members m1
    // and m2 the list becomes H, G, m1, m2; for the body itself it is G, m1, m2. A handle without
    // a known group or body stands alone.
    kz::DynamicArray<kz::BaseObject*> moved;
    moved.pushBack(object);
    if (GameUtils::definitionTypeOf(object) == librarytypes::kGlueHandle) {
        const GlueGroupManager* glue = m_track.getGlueGroupManager();
        const GlueGroup* group = glue != nullptr ? glue->findGroupByHandle(object) : nullptr;
        if (group != nullptr && group->getBody() != nullptr)
            moved.pushBack(group->getBody());
    }
    // The count is fixed before members are added at the end of the same array, so the loop covers
    // the object and the body but does not go on to the members it appends.
    const int32_t direct = moved.getCount();
    for (int32_t i = 0; i < direct; ++i)
        if (GameUtils::definitionTypeOf(moved[i]) == librarytypes::kGlueObject)
            for (int32_t k = 0; k < moved[i]->getChildrenCount(); ++k)
                moved.pushBack(moved[i]->getChild(k));
    // One evaluation for each match of each moved object. propagate computes the value and applies
    // it to the bound properties, so the new position shows without waiting for a tick.
    for (kz::BaseObject* each : moved)
        for (int32_t n = movedReferenceCount(dataSource, each); n > 0; --n)
            dataSource.propagate();
}

// Every data source that feeds properties of the source object feeds the same ones of the copy.
void TriggerSystemManager::copyBindingsToCopy(kz::BaseObject* source, kz::BaseObject* copy)
{
    // The feeders are gathered first and bound afterwards, so the walk over m_dataSources is over
    // before addBindings starts to change bindings and pass on values.
    kz::DynamicArray<TriggerSystem::DataSource*> feeding;
    for (TriggerSystem::DataSource* dataSource : m_dataSources)
        if (dataSource->hasTarget(source))
            feeding.pushBack(dataSource);
    for (TriggerSystem::DataSource* dataSource : feeding) {
        const TriggerSystem::DataSourceBindingEntry* entry = dataSource->getBindings().findValue(source);
        if (entry == nullptr)
            continue;
        // The property list is copied by value. The entry lies in the binding table of this same
        // data source, and adding the copy as a target changes that table, which may move the
        // entry while its list is still being read.
        const kz::DynamicArray<int32_t> properties = entry->properties;
        dataSource->addBindings(copy, properties);
    }
}

namespace {

// A pasted source object in the filter gives its place to its copy.
void relinkFilterObject(TriggerSystem::TriggerObjectFilter& filter, kz::BaseObject* source, kz::BaseObject* copy)
{
    // Instances and type entries are separate lists and an object may be in both, so both are
    // checked. The source is taken out and the copy put in; a filter that held neither is not
    // changed.
    if (filter.hasInstance(source)) {
        filter.removeInstance(source);
        filter.addInstance(copy);
    }
    if (filter.hasTypeEntryOf(source)) {
        filter.removeTypeEntriesOf(source);
        filter.addType(copy);
    }
}

} // namespace

// Area and hit triggers move their instances and type entries from the pasted sources to their
// copies, glue-group children alike.
void TriggerSystemManager::relinkTriggerFilters(TriggerSystem::Trigger& trigger, const ObjectList& copies, const ObjectList& sources)
{
    // The trigger is the pasted one, whose filters were copied from its source and still name the
    // source objects. Lists of unequal length are cut to the shorter, as in relinkPastedObjects,
    // and objects outside the paste stay in the filters.
    const int32_t count = copies.getCount() < sources.getCount() ? copies.getCount() : sources.getCount();
    for (uint32_t side = 0; TriggerSystem::TriggerObjectFilter* filter = trigger.getObjectFilter(side); ++side) {
        for (int32_t i = 0; i < count; ++i) {
            relinkFilterObject(*filter, sources[i], copies[i]);
            if (GameUtils::definitionTypeOf(sources[i]) != librarytypes::kGlueObject)
                continue;
            // Members are paired by child index and bounded by both groups, so a copy with fewer
            // children leaves the surplus source members in the filter.
            const int32_t children = sources[i]->getChildrenCount();
            for (int32_t k = 0; k < children && k < copies[i]->getChildrenCount(); ++k)
                relinkFilterObject(*filter, sources[i]->getChild(k), copies[i]->getChild(k));
        }
    }
}

namespace {

// The pasted copy of a reference when it is one of the sources or a member of a source glue group,
// else the reference itself.
kz::BaseObject* pastedCopyOf(kz::BaseObject* reference, const TriggerSystemManager::ObjectList& copies,
                             const TriggerSystemManager::ObjectList& sources, int32_t count)
{
    // A null reference stays null, so an unset source of a distance remains unset after a paste.
    if (reference == nullptr)
        return nullptr;
    for (int32_t i = 0; i < count; ++i) {
        if (reference == sources[i])
            return copies[i];
        if (GameUtils::definitionTypeOf(sources[i]) != librarytypes::kGlueObject)
            continue;
        // A member is answered with the child of the same index in the copied group. If that group
        // has fewer children, the search goes on, and in the end the original reference is
        // returned unchanged.
        for (int32_t k = 0; k < sources[i]->getChildrenCount() && k < copies[i]->getChildrenCount(); ++k)
            if (reference == sources[i]->getChild(k))
                return copies[i]->getChild(k);
    }
    return reference;
}

} // namespace

// An object-info data source that reads target 0 or 1 of a pasted connection object's connection
// reads the same-numbered target of the copy's connection (target 0 tried first, one of the two
// replaced).
// Object-info and distance data sources read the copies instead of the sources, reference by
// reference. The source object's data source fed the pasted sources; the copy's data source feeds
// their copies instead of the source's one (which the copies' creation bound to them).
void TriggerSystemManager::relinkDataSource(TriggerSystem::DataSource& dataSource, kz::BaseObject* sourceObject,
                                            const ObjectList& copies, const ObjectList& sources)
{
    const int32_t pasted = copies.getCount() < sources.getCount() ? copies.getCount() : sources.getCount();
    if (auto* info = dynamic_cast<TriggerSystem::DataSourceObjectInfo*>(&dataSource)) {
        // The connection manager is asked first, and a changed answer wins. If it returns the
        // target unchanged, or there is no such manager, the plain exchange of source for copy
        // applies. An object that is neither pasted nor joined to something pasted stays the
        // target.
        kz::BaseObject* target = info->getTarget();
        const PhysicsConnectionManager* joints = m_track.getPhysicsConnectionManager();
        kz::BaseObject* joined = joints != nullptr ? joints->pastedTargetOf(target, copies, sources, pasted) : target;
        info->setTarget(joined != target ? joined : pastedCopyOf(target, copies, sources, pasted), false);
    }
    if (auto* distance = dynamic_cast<TriggerSystem::DataSourceDistance*>(&dataSource))
        for (int32_t k = 0; k < TriggerSystem::DataSourceDistance::kSources; ++k)
            distance->setSource(k, pastedCopyOf(distance->getSource(k), copies, sources, pasted), false);
    // From here on it is about what the data source feeds, not what it reads. Without a data
    // source on the source object, or when copy and source are the same node, there is nothing to
    // hand over.
    TriggerSystem::DataSource* original = findDataSource(sourceObject);
    if (original == nullptr || original == &dataSource)
        return;
    const int32_t count = copies.getCount() < sources.getCount() ? copies.getCount() : sources.getCount();
    for (int32_t i = 0; i < count; ++i) {
        // Say D feeds property 5 of A and both are pasted as D' and A'. Creating A' bound D to it
        // as well, through copyBindingsToCopy. Here D gives up A', and D' takes property 5 of A',
        // while D goes on feeding A. Sources that D does not feed are skipped.
        const TriggerSystem::DataSourceBindingEntry* entry = original->getBindings().findValue(sources[i]);
        if (entry == nullptr)
            continue;
        // Copied before removeTarget, which changes the very table the entry lies in. The original
        // must also let go before the copy binds, because a property has one feeder in m_bindings
        // and a later removal could erase the new entry.
        const kz::DynamicArray<int32_t> properties = entry->properties;
        original->removeTarget(copies[i]);
        dataSource.addBindings(copies[i], properties);
    }
}
