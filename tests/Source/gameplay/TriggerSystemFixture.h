/*
 * Runs trigger-system tests on a started game and a track, with recording nodes in place of the
 * manager's own. The test manager overrides the creation hooks, so objects handed to it get nodes
 * that append to one process-wide journal. A test usually makes objects through node(), joins them
 * with link(), drives the manager and then reads the journal. The fixture empties the journal
 * before and after each test, and tears down the manager, the track, the game and the kept objects
 * in that order.
 */
#pragma once

// Test nodes of every family and a headless game around a track with a trigger-system manager
// that makes them: each test node keeps the calls it received in one shared journal.

#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/logic/tChunkReferences.h"
#include "Source/gameplay/logic/tDataSource.h"
#include "Source/gameplay/logic/tEvent.h"
#include "Source/gameplay/logic/tFilter.h"
#include "Source/gameplay/logic/tTrigger.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/track/tTrackObjectWalks.h"
#include "Source/tGameBase.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/Source/StartedGame.h"
#include "tests/Source/gameplay/TrackTestAccess.h"
#include "tests/support/PhysicsServicesFixture.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace triggertest {

// One call a test node received: what, on which node's object, with the manager's pass flags.
struct Call {
    // Compared as an exact string by objectsOf(), so a test must spell it as the node does, for
    // example "event.restart(checkpoint)".
    std::string what;
    // Kept for identity only. Nothing in the journal dereferences it, so an entry may outlast its
    // object.
    kz::BaseObject* object = nullptr;
    bool managerUpdateActive = false;
    bool useCachedValues = false;
};

struct Journal {
    std::vector<Call> calls;
    void add(const char* what, kz::BaseObject* object)
    {
        // The pass flags are sampled at the moment of the call, since they may have changed by the
        // time a test reads the journal. Without a current manager both are recorded as false.
        const TriggerSystemManager* manager = TriggerSystemManager::current();
        calls.push_back(Call{what, object, manager != nullptr && manager->isManagerUpdateActive(),
                             manager != nullptr && manager->isUseCachedValues()});
    }
    std::vector<std::string> whats() const
    {
        std::vector<std::string> out;
        for (const Call& call : calls)
            out.push_back(call.what);
        return out;
    }
    std::vector<kz::BaseObject*> objectsOf(const std::string& what) const
    {
        std::vector<kz::BaseObject*> out;
        for (const Call& call : calls)
            if (call.what == what)
                out.push_back(call.object);
        return out;
    }
};

inline Journal& journal()
{
    static Journal instance;
    return instance;
}

class TestTrigger : public TriggerSystem::Trigger {
public:
    TestTrigger(int32_t kind, kz::BaseObject* object, uint32_t outputs) : Trigger(kind, object, outputs) {}
    // The base part is still intact while this body runs, so getObject() still answers here.
    ~TestTrigger() override { journal().add("~trigger", getObject()); }
    void captureInitialState() override { journal().add("trigger.capture", getObject()); }
    void restart(bool fromCheckpoint) override
    {
        resetForRestart();
        journal().add(fromCheckpoint ? "trigger.restart(checkpoint)" : "trigger.restart(start)", getObject());
    }
    void drawEditorLinks() override { drawOutputLinks(); }
    void copyFrom(Trigger& source) override
    {
        copyOutputsFrom(source);
        // Records the source's object rather than its own, so a test can tell which node was
        // copied from.
        journal().add("trigger.copy", source.getObject());
    }
    // The sender record alone.
    void save(kz::ByteWriter& out, const TriggerSystem::ChunkReferences& references) const override
    {
        saveOutputs(out, references);
    }
    int32_t load(kz::ByteReader& in, TriggerSystem::ChunkReferences& references, int32_t version) override
    {
        // Journaled before reading, so a load that returns an error still leaves its entry.
        journal().add("trigger.load", getObject());
        return loadOutputs(in, references, version);
    }
};

// Acts (records, runs its action) only when enabled; passes the impulse on through output 0 in
// every case, as events do.
class TestEvent : public TriggerSystem::Event {
public:
    TestEvent(int32_t kind, kz::BaseObject* object) : Event(kind, object) {}
    ~TestEvent() override { journal().add("~event", getObject()); }
    // Needs a current manager, which it uses without a null check. A disabled event still updates
    // its impulse tick, adds complexity and returns 1; just the action tick, the "event.act" entry
    // and the action are left out.
    uint8_t onImpulse() override
    {
        TriggerSystemManager* manager = TriggerSystemManager::current();
        setLastImpulseTick(manager->getCurrentTick());
        manager->addComplexity(1);
        journal().add("event.impulse", getObject());
        if (isEnabled()) {
            setLastActionTick(manager->getCurrentTick());
            // Written before the action runs, so whatever the action causes appears after
            // "event.act" in the journal.
            journal().add("event.act", getObject());
            if (action)
                action(*this);
        }
        return 1;
    }
    void captureInitialState() override { journal().add("event.capture", getObject()); }
    void restart(bool fromCheckpoint) override
    {
        resetForRestart();
        setRestoredThisReset(true);
        journal().add(fromCheckpoint ? "event.restart(checkpoint)" : "event.restart(start)", getObject());
    }
    void drawEditorLinks() override { drawTargetLinks(); }
    void copyFrom(Event& source) override
    {
        copyOutputsFrom(source);
        copyTargetsFrom(source);
    }
    // The sender record, then the target list.
    void save(kz::ByteWriter& out, const TriggerSystem::ChunkReferences& references) const override
    {
        // load() must read in this same order, outputs first, because the two parts follow each
        // other in one stream.
        saveOutputs(out, references);
        saveTargets(out, references);
    }
    int32_t load(kz::ByteReader& in, TriggerSystem::ChunkReferences& references, int32_t version) override
    {
        journal().add("event.load", getObject());
        const int32_t result = loadOutputs(in, references, version);
        // The target list is read only after the outputs loaded with kOk. Otherwise the reader's
        // position cannot be relied on, and the first error code is returned unchanged.
        return result != TriggerSystem::ChunkReferences::kOk ? result : loadTargets(in, references);
    }

    // Optional behaviour a test gives this event. An empty function is skipped, and the event
    // itself is passed in so that one callback can serve several nodes.
    std::function<void(TestEvent&)> action;
};

class TestFilter : public TriggerSystem::Filter {
public:
    TestFilter(int32_t kind, kz::BaseObject* object, uint32_t outputs) : Filter(kind, object, outputs) {}
    ~TestFilter() override { journal().add("~filter", getObject()); }
    uint8_t onImpulse() override
    {
        TriggerSystemManager* manager = TriggerSystemManager::current();
        setLastImpulseTick(manager->getCurrentTick());
        manager->addComplexity(1);
        journal().add("filter.impulse", getObject());
        return mask;
    }
    void reset(bool fromCheckpoint) override
    {
        Filter::reset(fromCheckpoint);
        journal().add("filter.reset", getObject());
    }
    void drawEditorOverlay() override { drawOutputLinks(); }
    void copySettings(Filter& other) override
    {
        copyOutputsFrom(other);
        // The cast relies on the other filter being a TestFilter too, which holds for the filters
        // TestManager creates.
        mask = static_cast<TestFilter&>(other).mask;
    }

    // The result onImpulse() returns, set by the test. The default 1 is the same value TestEvent
    // returns to pass the impulse through output 0.
    uint8_t mask = 1;
};

class TestDataSource : public TriggerSystem::DataSource {
public:
    TestDataSource(int32_t kind, kz::BaseObject* object) : DataSource(kind, object, 0.0f) {}
    ~TestDataSource() override { journal().add("~datasource", getObject()); }
    void clear() override {}
    void captureStartValue() override { journal().add("datasource.capture", getObject()); }
    void reset(bool fromCheckpoint) override
    {
        // The entry tells whether the value was already marked stale when the reset arrived.
        // Nothing is changed here and the base reset is not called, so the tick stays as the
        // caller left it.
        journal().add(getEvaluatedTick() == kStale ? "datasource.reset(stale)" : "datasource.reset(fresh)", getObject());
        (void)fromCheckpoint;
    }
    void drawEditorOverlay() override {}
    void tick(TriggerSystem::EvaluationVisitedSet& visited, ObjectGroup& scratch) override
    {
        (void)visited;
        (void)scratch;
        journal().add("datasource.tick", getObject());
    }
    void copySettings(DataSource& other) override { journal().add("datasource.copy", other.getObject()); }
    void propagate() override {}
    bool hasTarget(kz::BaseObject* target) const override { return targets.count(target) != 0; }
    void removeTarget(kz::BaseObject* target) override { targets.erase(target); }

    // Filled by the test directly. hasTarget() and removeTarget() work on this set alone, and
    // removing a target that is not in it does nothing.
    std::set<kz::BaseObject*> targets;
};

// Makes the test node of every kind of the factory table.
class TestManager : public TriggerSystemManager {
public:
    using TriggerSystemManager::TriggerSystemManager;

protected:
    TriggerSystem::Trigger* createTrigger(int32_t kind, kz::BaseObject* object) override
    {
        // The output count depends on the kind: 4 for area and hit triggers, 3 for the controller
        // button, 1 for the rest. A link to an output must stay below this count, so an interval
        // trigger can use just output 0.
        const uint32_t outputs = kind == TriggerSystem::TriggerKindArea || kind == TriggerSystem::TriggerKindHit ? 4
                                 : kind == TriggerSystem::TriggerKindGameControllerButton                         ? 3
                                                                                                                   : 1;
        return new TestTrigger(kind, object, outputs);
    }
    TriggerSystem::Event* createEvent(int32_t kind, kz::BaseObject* object) override { return new TestEvent(kind, object); }
    TriggerSystem::DataSource* createDataSource(int32_t kind, kz::BaseObject* object) override
    {
        return new TestDataSource(kind, object);
    }
    TriggerSystem::Filter* createFilter(int32_t kind, kz::BaseObject* object) override
    {
        // An impulse splitter gets 8 outputs, other filters 2.
        return new TestFilter(kind, object, kind == TriggerSystem::FilterKindImpulseSplitter ? 8 : 2);
    }
};

// The game's own triggers, and test nodes of the other families.
class GameTriggersManager : public TestManager {
public:
    using TestManager::TestManager;

protected:
    TriggerSystem::Trigger* createTrigger(int32_t kind, kz::BaseObject* object) override
    {
        // The qualified call skips TestManager's override and asks the game's factory. A kind for
        // which that returns null falls through to a TestTrigger, so a node is made in either
        // case.
        if (TriggerSystem::Trigger* made = TriggerSystemManager::createTrigger(kind, object))
            return made;
        return TestManager::createTrigger(kind, object);
    }
};

// Definition IDs and flags of one object of each family.
constexpr uint32_t kTriggerFlags = 0x2;
constexpr uint32_t kEventFlags = 0x4;
constexpr uint32_t kFilterFlags = 0x20;
constexpr uint32_t kDataSourceFlags = 0x8;

// A game with a track and the test manager as its trigger system. The test keeps the creator's
// reference of every object it makes.
class TriggerSystemTest : public testing::Test {
protected:
    using Entry = TrackObjectData::Entry;

    TriggerSystemTest()
    {
        // The journal is static and outlives each fixture, so entries from an earlier test in the
        // same process must go first.
        journal().calls.clear();
        m_game->adopt(*m_track);
        m_game->game->m_pTriggerSystemManager = new TestManager(*m_track);
    }
    ~TriggerSystemTest() override
    {
        // The manager goes while the track and the objects its nodes refer to still exist. The
        // pointer is then cleared so that the game, destroyed below, does not hold a dangling one.
        delete m_game->game->m_pTriggerSystemManager;
        m_game->game->m_pTriggerSystemManager = nullptr;
        // The track goes before the game whose context it holds.
        m_track.reset();
        m_game.reset();
        for (kz::BaseObject* object : m_kept) {
            // Game data is freed while the fixture's reference still keeps the object alive; the
            // release after it may be the last.
            freeGameDataRecursive(object);
            object->release();
        }
        journal().calls.clear();
    }

    TriggerSystemManager& manager() { return *m_game->game->m_pTriggerSystemManager; }
    // From here on objects get the game's own triggers.
    void useGameTriggers()
    {
        // Objects given to the old manager are not handed to the new one, so call this before
        // making any nodes.
        delete m_game->game->m_pTriggerSystemManager;
        m_game->game->m_pTriggerSystemManager = new GameTriggersManager(*m_track);
    }

    const Entry* entry(uint32_t flags, uint32_t id)
    {
        // Each entry is allocated on its own so that its address survives growth of the vector;
        // the objects' game data keeps plain pointers to entries. Entries are freed with the
        // fixture's members, after the destructor body has released the objects.
        m_entries.push_back(std::make_unique<Entry>());
        m_entries.back()->m_id = id;
        m_entries.back()->gameGroupFlags = flags;
        return m_entries.back().get();
    }
    // An object of the definition (none: no definition), not in the track.
    kz::BaseObject* object(uint32_t flags, uint32_t id)
    {
        auto* made = new kz::BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_DUMMY);
        auto* data = new TrackObjectData();
        data->entry = entry(flags, id);
        made->setGameData(data);
        // Holds the creator's reference, which the destructor releases once. Callers get a
        // borrowed pointer and must not release it.
        m_kept.push_back(made);
        return made;
    }
    // An object of the definition given to the manager as the track's objects are.
    kz::BaseObject* node(uint32_t flags, uint32_t id, kz::BaseObject* source = nullptr)
    {
        kz::BaseObject* made = object(flags, id);
        manager().addObject(made, source);
        return made;
    }
    kz::BaseObject* event() { return node(kEventFlags, librarytypes::kEventVisibility); }
    kz::BaseObject* trigger() { return node(kTriggerFlags, librarytypes::kTriggerInterval); }
    TestEvent& eventOf(kz::BaseObject* o) { return *static_cast<TestEvent*>(manager().findEvent(o)); }
    // Valid only for a trigger made by TestManager. After useGameTriggers() the node may be one of
    // the game's classes, and this cast would then be wrong.
    TestTrigger& triggerOf(kz::BaseObject* o) { return *static_cast<TestTrigger*>(manager().findTrigger(o)); }
    TestFilter& filterOf(kz::BaseObject* o) { return *static_cast<TestFilter*>(manager().findFilter(o)); }
    TestDataSource& dataSourceOf(kz::BaseObject* o) { return *static_cast<TestDataSource*>(manager().findDataSource(o)); }
    // Links the sender part of from's node, output index, to to's listener.
    void link(kz::BaseObject* from, uint32_t output, kz::BaseObject* to)
    {
        // Both objects must already have been given to the manager, and from must have a sender
        // part, because the result of findSender() is used without a check.
        manager().findSender(from)->setOutput(output, manager().findListener(to));
    }

    // Declared ahead of the game and the track, so the services are constructed before them and
    // destroyed after them.
    kz::ServiceRegistry m_services;
    physicstest::PhysicsServices m_physics;
    std::vector<std::unique_ptr<Entry>> m_entries;
    std::vector<kz::BaseObject*> m_kept;
    // The track asks the game it belongs to (the editor's state of a case, ...).
    std::unique_ptr<zvtest::StartedGame> m_game = std::make_unique<zvtest::StartedGame>();
    // Must stay below m_game, because its initializer reads the game's world context and members
    // are initialized in declaration order.
    std::unique_ptr<Track> m_track = std::make_unique<Track>(m_game->game->worldContext());
};

} // namespace triggertest
