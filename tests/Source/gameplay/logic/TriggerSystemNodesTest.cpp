/*
 * Checks the nodes themselves: how outputs and listeners keep their links in step, how an impulse
 * runs down a chain, what resets forget, which tint a node queues in the editor and which factory
 * row an object gets. Links are held at both ends, so the tests look at the sender's output and at
 * the listener's senders. An impulse is delivered depth first, with limits on chain length and on
 * deliveries between two data source passes. The factory lookups work on flags and an ID alone, so
 * their tests need no fixture.
 */
#include "tests/Source/gameplay/TriggerSystemFixture.h"

#include "Source/DelayedOperation/tDOObjectModify.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/GameStates/tGameState.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/logic/tTriggerSystemFactory.h"
#include "tests/support/IdleGameState.h"

// Named: unity builds put this file beside others with helpers of their own.
namespace trigger_system_nodes_test {

using namespace triggertest;
using TriggerSystem::ImpulseListener;
using TriggerSystem::ImpulseSender;
using TriggerSystem::kNever;

using TriggerNodes = TriggerSystemTest;

// ---- Links ----

TEST_F(TriggerNodes, AListenerKnowsASenderWhileAnyOutputOfItPointsThere)
{
    kz::BaseObject* area = node(kTriggerFlags, librarytypes::kTriggerBox);
    kz::BaseObject* target = event();
    ImpulseSender& sender = triggerOf(area);
    ImpulseListener* listener = manager().findListener(target);
    // Two outputs of one sender lead to the same listener, with output 1 left empty between them.
    // The listener must not forget the sender when only one of the two is cleared.
    sender.setOutput(0, listener);
    sender.setOutput(2, listener);
    ASSERT_TRUE(listener->hasSender(&sender));
    // With several matches the lowest output index is returned: 0 now, and 2 once output 0 has
    // been emptied.
    EXPECT_EQ(sender.findOutput(listener), 0);
    EXPECT_EQ(sender.countLinkedOutputs(), 2u);

    sender.setOutput(0, nullptr);
    EXPECT_TRUE(listener->hasSender(&sender)) << "output 2 still points at the listener";
    EXPECT_EQ(sender.findOutput(listener), 2);

    // The listener goes: the remaining output is cleared, nothing dangles.
    EXPECT_TRUE(manager().removeObject(target));
    EXPECT_EQ(sender.getOutput(2), nullptr);
    EXPECT_EQ(sender.countLinkedOutputs(), 0u);
}

TEST_F(TriggerNodes, ADestroyedSenderLeavesNoLinkInItsListeners)
{
    kz::BaseObject* first = trigger();
    kz::BaseObject* second = trigger();
    kz::BaseObject* target = event();
    link(first, 0, target);
    link(second, 0, target);
    ImpulseListener* listener = manager().findListener(target);
    ASSERT_EQ(listener->getSenders().getCount(), 2);
    // Here the sender goes and the listener stays. The dying trigger has to take itself out of the
    // listener's list and leave the other sender's entry alone.
    EXPECT_TRUE(manager().removeObject(first));
    EXPECT_EQ(listener->getSenders().getCount(), 1);
    EXPECT_TRUE(listener->hasSender(manager().findSender(second)));
}

TEST_F(TriggerNodes, OutputsLinkByObjectsAndCopyWithTheEnabledFlag)
{
    kz::BaseObject* splitter = node(kFilterFlags, librarytypes::kFilterImpulseSplitter);
    kz::BaseObject* a = event();
    kz::BaseObject* plain = object(0, 0); // no node: its output stays empty
    kz::BaseObject* b = event();
    kz::DynamicArray<kz::BaseObject*> objects;
    objects.pushBack(a);
    objects.pushBack(plain);
    objects.pushBack(b);
    TestFilter& filter = filterOf(splitter);
    // The position in the array is the output index. The object without a node still uses up index
    // 1, so b lands on output 2 and does not move up.
    filter.setOutputs(objects);
    EXPECT_EQ(filter.getOutput(0), manager().findListener(a));
    EXPECT_EQ(filter.getOutput(1), nullptr);
    EXPECT_EQ(filter.getOutput(2), manager().findListener(b));

    // Switched off before the copy is made, so that the copy's disabled state can only have come
    // from its source.
    filter.setEnabled(false);
    kz::BaseObject* copy = node(kFilterFlags, librarytypes::kFilterImpulseSplitter, splitter);
    TestFilter& copied = filterOf(copy);
    EXPECT_FALSE(copied.isEnabled());
    EXPECT_EQ(copied.getOutput(2), manager().findListener(b));
    // Copying an output is more than copying a pointer: the copy must also be registered as a
    // sender of b, or removing b later would leave the copy's output pointing at a deleted node.
    EXPECT_TRUE(manager().findListener(b)->hasSender(&copied));
}

// ---- Propagation ----

TEST_F(TriggerNodes, AMaskDeliversEachOutputsWholeChainBeforeTheNext)
{
    kz::BaseObject* start = trigger();
    kz::BaseObject* splitter = node(kFilterFlags, librarytypes::kFilterImpulseSplitter);
    kz::BaseObject* first = event();
    kz::BaseObject* downstream = event();
    kz::BaseObject* second = event();
    kz::BaseObject* skipped = event();
    link(start, 0, splitter);
    link(splitter, 0, first);
    link(first, 0, downstream);
    link(splitter, 1, skipped);
    link(splitter, 2, second);
    // Bits 0 and 2 select outputs 0 and 2. Output 1 is linked as well, so the absence of its event
    // shows that the mask decides and not the link.
    filterOf(splitter).mask = 0b101;

    triggerOf(start).startImpulse(0);
    // Depth first gives first, downstream, second. Visiting all outputs of the splitter before
    // going deeper would give first, second, downstream.
    EXPECT_EQ(journal().objectsOf("event.act"), (std::vector<kz::BaseObject*>{first, downstream, second}));
}

TEST_F(TriggerNodes, ALoopStopsAfter501DeliveriesWithOneRefusal)
{
    kz::BaseObject* start = trigger();
    kz::BaseObject* a = event();
    kz::BaseObject* b = event();
    // The trigger feeds a loop of two events that would never end by itself: a calls b, b calls a,
    // and so on until the chain limit.
    link(start, 0, a);
    link(a, 0, b);
    link(b, 0, a);
    // Every delivery sees the send time its output had before the chain started.
    std::vector<int32_t> seen;
    // Looks at output 0 of b, the output that leads back to a, each time a acts. Send times are
    // written only after a delivery returns, so it must read kNever however deep the chain is.
    auto look = [&](TestEvent&) { seen.push_back(eventOf(b).getLastSendTick(0)); };
    eventOf(a).action = look;
    TestTrigger& sender = triggerOf(start);
    ASSERT_EQ(sender.getLastSendTick(0), kNever);

    sender.startImpulse(0);
    // The deliveries alternate, starting with a: it receives the odd ones, 251 in all, and b the
    // 250 even ones. The 501st reaches a, whose attempt to pass it on to b is the one refused.
    EXPECT_EQ(journal().objectsOf("event.impulse").size(), 501u);
    // The refusal ends the chain and every caller simply returns, so there is one refusal and not
    // one per level.
    EXPECT_EQ(manager().getRecursionRefusals(), 1u);
    EXPECT_EQ(manager().getComplexityRefusals(), 0u);
    ASSERT_FALSE(seen.empty());
    for (int32_t tick : seen)
        EXPECT_EQ(tick, kNever);
    // Written once the chain returned; the refused output's time was not.
    EXPECT_EQ(sender.getLastSendTick(0), 0);
    // This output made the refused attempt but also 250 accepted ones further up. Those return
    // later and write tick 0, so the value is no longer kNever.
    EXPECT_EQ(eventOf(a).getLastSendTick(0), 0);
}

TEST_F(TriggerNodes, TheComplexityBudgetRefusesUntilTheNextDataSourcePass)
{
    kz::BaseObject* start = trigger();
    kz::BaseObject* target = event();
    link(start, 0, target);
    // Leaves room for just one more delivery. The first impulse costs 1 and brings the count
    // exactly to the limit, which is still allowed.
    manager().addComplexity(TriggerSystemManager::kComplexityLimit - 1);
    triggerOf(start).startImpulse(0);
    EXPECT_EQ(journal().objectsOf("event.act").size(), 1u);
    EXPECT_EQ(manager().getComplexity(), TriggerSystemManager::kComplexityLimit);

    // Two further starts at the limit are each refused and counted, and neither raises the
    // complexity nor reaches the event.
    triggerOf(start).startImpulse(0);
    triggerOf(start).startImpulse(0);
    EXPECT_EQ(journal().objectsOf("event.act").size(), 1u);
    EXPECT_EQ(manager().getComplexityRefusals(), 2u) << "one refusal per refused delivery";

    // The data source pass sets the count back to 0, which opens the budget again without any call
    // on the trigger or event.
    manager().updateDataSources();
    EXPECT_EQ(manager().getComplexity(), 0u);
    triggerOf(start).startImpulse(0);
    EXPECT_EQ(journal().objectsOf("event.act").size(), 2u);
}

TEST_F(TriggerNodes, DisabledTriggersStartNothingAndDisabledEventsPassImpulsesOn)
{
    kz::BaseObject* start = trigger();
    kz::BaseObject* quiet = event();
    kz::BaseObject* after = event();
    link(start, 0, quiet);
    link(quiet, 0, after);

    triggerOf(start).setEnabled(false);
    triggerOf(start).startImpulse(0);
    // The journal was never cleared here, so this also relies on creating and linking the nodes
    // writing nothing to it.
    EXPECT_TRUE(journal().calls.empty());

    triggerOf(start).setEnabled(true);
    // The flag means different things for the two families: a disabled trigger does not send at
    // all, while a disabled event skips its own action but still forwards the impulse.
    eventOf(quiet).setEnabled(false);
    triggerOf(start).startImpulse(0);
    EXPECT_EQ(journal().objectsOf("event.impulse"), (std::vector<kz::BaseObject*>{quiet, after}));
    EXPECT_EQ(journal().objectsOf("event.act"), (std::vector<kz::BaseObject*>{after}));
    // Only the action is skipped, so the action tick stays at kNever even though the event did
    // receive the impulse.
    EXPECT_EQ(eventOf(quiet).getLastActionTick(), kNever);
}

// ---- Resets ----

TEST_F(TriggerNodes, EventResetDropsLinksTargetsAndPulses)
{
    kz::BaseObject* start = trigger();
    kz::BaseObject* target = event();
    kz::BaseObject* after = event();
    kz::BaseObject* acted = object(0, 0);
    link(start, 0, target);
    link(target, 0, after);
    TestEvent& e = eventOf(target);
    e.addTarget(acted);
    // The same target is added twice on purpose. The count of 1 shows that a duplicate is ignored,
    // so one removal is enough to drop a target.
    e.addTarget(acted);
    EXPECT_EQ(e.getTargets().getCount(), 1);
    // Both flags are moved away from the values a reset gives them, so the checks after reset()
    // can tell that it really wrote them.
    e.setResetOnRespawn(false);
    e.setRestoredThisReset(true);
    // Fired once so that the ticks hold real values. Without this they would be kNever already and
    // the checks below would prove nothing.
    triggerOf(start).startImpulse(0);
    ASSERT_NE(e.getLastActionTick(), kNever);

    e.reset();
    // Resetting the event also clears the output of the trigger that pointed at it. Both
    // directions are cut: incoming links here, outgoing ones in the last check of this test.
    EXPECT_EQ(triggerOf(start).getOutput(0), nullptr);
    EXPECT_EQ(e.getOutput(0), nullptr);
    EXPECT_TRUE(e.getTargets().isEmpty());
    EXPECT_EQ(e.getLastActionTick(), kNever);
    EXPECT_EQ(e.getLastImpulseTick(), kNever);
    EXPECT_TRUE(e.getResetOnRespawn());
    EXPECT_FALSE(e.isRestoredThisReset());
    EXPECT_FALSE(manager().findListener(after)->hasSender(&e));
}

TEST_F(TriggerNodes, RestartForgetsSendTimesButKeepsLinks)
{
    kz::BaseObject* start = trigger();
    kz::BaseObject* target = event();
    link(start, 0, target);
    // Switching off and on again ends with the trigger enabled, so the impulse below still starts.
    triggerOf(start).setEnabled(false);
    triggerOf(start).setEnabled(true);
    triggerOf(start).startImpulse(0);
    // Tick 0 is a real send time and differs from kNever, so the change made by the restart can be
    // seen even at the very first tick.
    ASSERT_EQ(triggerOf(start).getLastSendTick(0), 0);
    manager().restart(false);
    EXPECT_EQ(triggerOf(start).getLastSendTick(0), kNever);
    EXPECT_EQ(eventOf(target).getLastImpulseTick(), kNever);
    // This is where a restart differs from a reset: times are forgotten, while the links that make
    // up the track's logic stay.
    EXPECT_EQ(triggerOf(start).getOutput(0), manager().findListener(target));
}

// ---- Editor colours ----

TEST_F(TriggerNodes, EditorTintsShowTheEnabledFlagExceptOnCheckpoints)
{
    struct Case {
        const char* name;
        bool editor;
        uint32_t flags;
        bool enabled;
        // Expected brightness of the mesh colour: 0.5 for a disabled trigger, 1.0 for an enabled
        // one.
        float level; // 0: nothing queued
    };
    const Case cases[] = {
        {"disabled", true, kTriggerFlags, false, 0.5f},
        {"enabled", true, kTriggerFlags, true, 1.0f},
        {"checkpoint", true, 0x400, false, 0.0f},
        {"not in the editor", false, kTriggerFlags, false, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The game state is replaced before the node is made, because constructing a node in the
        // editor queues a colour as well. The test deletes the old state itself, and each row thus
        // starts with a state of its own or with none.
        delete m_game->game->m_pGameState;
        m_game->game->m_pGameState = c.editor ? new zvtest::IdleGameState(GameState::TypeEditor) : nullptr;
        kz::BaseObject* made = node(c.flags, librarytypes::kTriggerInterval);
        // Runs the queued operations and so empties row 0. Otherwise the colour from construction
        // would be counted along with the one from setEnabled.
        m_game->game->prepareTick(false); // the construction's own colour goes
        // Off the main thread the colour travels on row 0.
        triggerOf(made).setEnabled(c.enabled);
        DelayedOperationQueue& queue = m_game->queue();
        // Zero marks the rows where no operation may be queued at all. Skipping the rest is fine
        // because there is no record to read and nothing to drain before the next row.
        if (c.level == 0.0f) {
            EXPECT_EQ(queue.getCount(0), 0u);
            continue;
        }
        ASSERT_EQ(queue.getCount(0), 1u);
        // The queue hands out the general operation type, so the cast also checks that the tint
        // travels as an object modification. The null check must come before getSingle().
        const auto* operation = dynamic_cast<const DOObjectModify*>(queue.getOperation(0, 0));
        ASSERT_NE(operation, nullptr);
        const ObjectModification& record = operation->getSingle();
        EXPECT_EQ(record.getTarget(), made);
        EXPECT_EQ(record.getFlags(), ObjectModification::MeshColour);
        // Exact comparison works here since 0.5 and 1.0 have exact float representations.
        EXPECT_EQ(record.getColour().r, c.level);
        EXPECT_EQ(record.getColour().a, 1.0f);
        EXPECT_EQ(record.getFactor(), 1.0f);
        // Drains this row's colour so that the next one starts with an empty queue.
        m_game->game->prepareTick(false);
    }
}

// ---- Factory ----

TEST(TriggerFactory, EveryRowMakesItsFamilyAndKind)
{
    using TriggerSystem::NodeFamily;
    struct Case {
        NodeFamily family;
        uint32_t id;
        // Kinds are numbered within a family and are not unique: the box, plate and sphere
        // triggers all have kind 0, and so do the visibility event and the generic filter. Family
        // and kind have to be checked together.
        int32_t kind;
    };
    const Case cases[] = {
        {NodeFamily::Trigger, librarytypes::kTriggerBox, 0},
        {NodeFamily::Trigger, librarytypes::kTriggerPlate, 0},
        {NodeFamily::Trigger, librarytypes::kTriggerSphere, 0},
        {NodeFamily::Trigger, librarytypes::kTriggerInterval, 1},
        {NodeFamily::Trigger, librarytypes::kTriggerPlayerState, 5},
        {NodeFamily::Trigger, librarytypes::kTriggerHit, 2},
        {NodeFamily::Event, librarytypes::kEventVisibility, 0},
        {NodeFamily::Event, librarytypes::kEventSetValue, 3},
        {NodeFamily::Event, librarytypes::kEventPhysics, 1},
        {NodeFamily::Event, librarytypes::kEventState, 4},
        {NodeFamily::Event, librarytypes::kEventEnd, 5},
        {NodeFamily::Event, librarytypes::kEventPlayerState, 7},
        {NodeFamily::Event, librarytypes::kEventBreak, 8},
        {NodeFamily::Event, librarytypes::kEventHitpoint, 9},
        {NodeFamily::Event, librarytypes::kEventDeveloper, 6},
        {NodeFamily::Event, librarytypes::kEventVariation, 10},
        {NodeFamily::Event, librarytypes::kEventFire, 11},
        {NodeFamily::Event, librarytypes::kEventEffect, 13},
        {NodeFamily::Event, librarytypes::kEventSetPermanentVariable, 14},
        {NodeFamily::Event, librarytypes::kEventDetachBikePart, 15},
        {NodeFamily::Event, librarytypes::kEventSound, 16},
        {NodeFamily::Event, librarytypes::kEventCamera, 17},
        {NodeFamily::Event, librarytypes::kEventLight, 18},
        {NodeFamily::Event, librarytypes::kEventColor, 19},
        {NodeFamily::Event, librarytypes::kEventBikeControl, 20},
        {NodeFamily::Event, librarytypes::kEventAfterburner, 21},
        {NodeFamily::Event, librarytypes::kEventObjectTransform, 22},
        {NodeFamily::Event, librarytypes::kEventGame, 23},
        {NodeFamily::DataSource, librarytypes::kDataSourceVariable, 2},
        {NodeFamily::DataSource, librarytypes::kDataSourceOperation, 1},
        {NodeFamily::DataSource, librarytypes::kDataSourceDistance, 3},
        {NodeFamily::DataSource, librarytypes::kDataSourceCurve, 5},
        {NodeFamily::DataSource, librarytypes::kDataSourceObjectInfo, 8},
        {NodeFamily::DataSource, librarytypes::kDataSourceSingleOperation, 4},
        {NodeFamily::DataSource, librarytypes::kDataSourceGameVariable, 6},
        {NodeFamily::DataSource, librarytypes::kDataSourceRandom, 7},
        {NodeFamily::DataSource, librarytypes::kDataSourceNOperation, 9},
        {NodeFamily::Filter, librarytypes::kFilterGeneric, 0},
        {NodeFamily::Filter, librarytypes::kFilterGameCondition, 1},
        {NodeFamily::Filter, librarytypes::kFilterImpulseCounter, 2},
        {NodeFamily::Filter, librarytypes::kFilterPlayerCondition, 3},
        {NodeFamily::Filter, librarytypes::kFilterImpulseDelay, 4},
        {NodeFamily::Filter, librarytypes::kFilterImpulseSplitter, 5},
    };
    // Indexed by the numeric value of NodeFamily, so the entries must follow the enum's order:
    // none, trigger, event, data source, filter. The trigger entry 0x4402 sets all three trigger
    // bits, which shows that a known ID wins over the checkpoint and controller button rows.
    const uint32_t flagsOf[] = {0, 0x4402, 0x4, 0x18, 0x20};
    for (const Case& c : cases) {
        const uint32_t flags = flagsOf[static_cast<int>(c.family)];
        const TriggerSystem::FactoryRow* row = TriggerSystem::findFactoryRow(flags, c.id);
        // An assertion that stops the test, because row is dereferenced on the next lines.
        ASSERT_NE(row, nullptr) << std::hex << c.id;
        EXPECT_EQ(row->family, c.family) << std::hex << c.id;
        EXPECT_EQ(row->kind, c.kind) << std::hex << c.id;
        // An ID of another family's table makes nothing in this one.
        const uint32_t otherFlags = c.family == NodeFamily::Filter ? 0x4 : 0x20;
        const TriggerSystem::FactoryRow* other = TriggerSystem::findFactoryRow(otherFlags, c.id);
        // Two outcomes are fine: no row at all, or a row of another family. Filter IDs are looked
        // up with the event flag, and the IDs of the other families with the filter flag.
        EXPECT_TRUE(other == nullptr || other->family != c.family) << std::hex << c.id;
    }
    int32_t count = 0;
    TriggerSystem::getFactoryRows(count);
    // Guards the size of the table: adding or dropping a row fails here, as a reminder to bring
    // the cases above into line.
    EXPECT_EQ(count, 43);
}

TEST(TriggerFactory, FlagsChooseTheFamilyInOrder)
{
    using TriggerSystem::NodeFamily;
    struct Case {
        uint32_t flags;
        uint32_t id;
        NodeFamily family; // None: no node
        int32_t kind;
    };
    // The flags pick the family first and the ID is then looked up only inside it, with no falling
    // back to the next family. So 0x2 | 0x4 with an event ID gives nothing: the trigger family is
    // chosen and has no such row.
    const Case cases[] = {
        {0x4 | 0x20, librarytypes::kEventVisibility, NodeFamily::Event, 0},    // event before filter
        {0x4 | 0x20, librarytypes::kFilterGeneric, NodeFamily::None, 0},       // a filter ID in the event family
        {0x402, librarytypes::kTriggerHit, NodeFamily::Trigger, 2},            // the hit trigger
        {0x400, 0x12345678u, NodeFamily::Trigger, 4},                          // any other ID: a checkpoint
        {0x4000, 0x12345678u, NodeFamily::Trigger, 7},                         // any other ID: a controller button
        {0x4400, 0x12345678u, NodeFamily::Trigger, 4},                         // the checkpoint row comes first
        {0x2, 0x12345678u, NodeFamily::None, 0},                               // neither flag
        {0x2 | 0x4, librarytypes::kEventVisibility, NodeFamily::None, 0},      // trigger before event
        {0x400 | 0x4, librarytypes::kEventVisibility, NodeFamily::Trigger, 4}, // an event ID with the checkpoint flag
        {0x10, librarytypes::kDataSourceNOperation, NodeFamily::DataSource, 9},
        {0x8 | 0x20, librarytypes::kDataSourceVariable, NodeFamily::DataSource, 2}, // data source before filter
        {0x1, librarytypes::kEventVisibility, NodeFamily::None, 0},                 // no family
    };
    for (const Case& c : cases) {
        const TriggerSystem::FactoryRow* row = TriggerSystem::findFactoryRow(c.flags, c.id);
        // For these rows a null result is the expected one, so the loop moves on before anything
        // is dereferenced.
        if (c.family == NodeFamily::None) {
            EXPECT_EQ(row, nullptr) << std::hex << c.flags << " " << c.id;
            continue;
        }
        ASSERT_NE(row, nullptr) << std::hex << c.flags << " " << c.id;
        EXPECT_EQ(row->family, c.family) << std::hex << c.flags << " " << c.id;
        EXPECT_EQ(row->kind, c.kind) << std::hex << c.flags << " " << c.id;
    }
}

TEST_F(TriggerNodes, AddedObjectsGetTheirNodeInTheRightTables)
{
    kz::BaseObject* hit = node(0x402, librarytypes::kTriggerHit);
    // The ID is one no row names, so the flag 0x400 alone makes this a checkpoint. The next object
    // has the same ID but only flag 0x2 and gets no node.
    kz::BaseObject* checkpoint = node(0x400, 0x12345678u);
    kz::BaseObject* nothing = node(0x2, 0x12345678u);
    kz::BaseObject* both = node(0x4 | 0x20, librarytypes::kEventVisibility);
    kz::BaseObject* filter = node(kFilterFlags, librarytypes::kFilterGeneric);
    kz::BaseObject* source = node(kDataSourceFlags, librarytypes::kDataSourceVariable);

    // A hit trigger is kept in a table of its own besides the general one, so both have to be
    // updated when it is added and when it is removed.
    EXPECT_TRUE(manager().getHitTriggers().contains(hit));
    EXPECT_EQ(triggerOf(hit).getTriggerKind(), TriggerSystem::TriggerKindHit);
    EXPECT_EQ(triggerOf(hit).getOutputCount(), 4u);
    EXPECT_EQ(triggerOf(checkpoint).getTriggerKind(), TriggerSystem::TriggerKindCheckpoint);
    EXPECT_FALSE(manager().hasNode(nothing));
    EXPECT_TRUE(manager().hasEvent(both));
    EXPECT_FALSE(manager().hasFilter(both));
    // Events and filters sit in the middle of a chain and are listed as listener and sender alike.
    // Triggers only start impulses and are listed as senders.
    EXPECT_TRUE(manager().hasListener(both) && manager().hasSender(both));
    EXPECT_TRUE(manager().hasListener(filter) && manager().hasSender(filter));
    EXPECT_TRUE(manager().hasSender(hit));
    EXPECT_FALSE(manager().hasListener(hit));
    EXPECT_TRUE(manager().isVariableDataSource(source));
    // Data sources take no part in impulse links and must appear in neither table.
    EXPECT_FALSE(manager().hasListener(source) || manager().hasSender(source));

    EXPECT_TRUE(manager().removeObject(hit));
    EXPECT_FALSE(manager().getHitTriggers().contains(hit));
    EXPECT_FALSE(manager().hasTrigger(hit));
    // Exactly one entry means the node was destroyed once, although several tables had referred to
    // it.
    EXPECT_EQ(journal().objectsOf("~trigger"), (std::vector<kz::BaseObject*>{hit}));
}

TEST_F(TriggerNodes, AnObjectOfNoFactoryRowMakesNoNode)
{
    // The game's own manager: an event object whose definition no row names.
    constexpr uint32_t kUnknownEvent = 0x12345678u;
    // A second manager on the same track, built directly, so that the game's own class makes the
    // nodes and not the fixture's test version.
    TriggerSystemManager plain(*m_track);
    kz::BaseObject* made = object(kEventFlags, kUnknownEvent);
    // The result is true even though no node is made, so callers must ask hasNode to learn whether
    // one exists.
    EXPECT_TRUE(plain.addObject(made, nullptr));
    EXPECT_FALSE(plain.hasNode(made));
    // With no node and no event or data source in this manager referring to the object, there is
    // nothing to take out and the result is false.
    EXPECT_FALSE(plain.removeObject(made));
}

} // namespace trigger_system_nodes_test
