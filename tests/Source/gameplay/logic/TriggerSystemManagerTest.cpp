/*
 * Drives the trigger system manager through removal, repeated adds, copies, pastes, restarts and
 * clearing. Fixture helpers create objects with or without nodes and link an output to a listener,
 * and the test nodes write the calls they receive to a shared journal. A test then compares the
 * journal's order, the manager's tables and both ends of each link. The journal and the tables
 * keep growing until cleared, so checks on an exact call sequence clear the journal right before
 * the step they measure.
 */
#include "tests/Source/gameplay/TriggerSystemFixture.h"

#include "tests/support/LogCapture.h"
#include "Source/GameUtils/tLibraryTypes.h"

// Named: unity builds put this file beside others with helpers of their own.
namespace trigger_system_manager_test {

using namespace triggertest;
using TriggerSystem::ImpulseListener;

using TriggerManager = TriggerSystemTest;

// ---- Removal ----

TEST_F(TriggerManager, RemovingAMereTargetChangesTheEventAndLogs)
{
    kz::BaseObject* e = event();
    kz::BaseObject* kept = object(0, 0);
    kz::BaseObject* gone = object(0, 0);
    eventOf(e).addTarget(kept);
    eventOf(e).addTarget(gone);
    zvtest::LogCapture log;
    // The object has flags 0 and ID 0 and so no node of its own. The true result comes from its
    // being dropped from an event's target list.
    EXPECT_TRUE(manager().removeObject(gone));
    // Outside the track's object table the object's index is -1.
    EXPECT_NE(log.finish().find("Removing  (-1) from trigger system\n"), std::string::npos);
    EXPECT_EQ(eventOf(e).getTargets().getCount(), 1);
    EXPECT_TRUE(eventOf(e).hasTarget(kept));
}

TEST_F(TriggerManager, RemovingAnUnrelatedObjectChangesNothingAndLogsNothing)
{
    // An event without this target exists, so the search through target lists has something to
    // pass over. The false result then means "not found", not "nothing to search".
    event();
    kz::BaseObject* plain = object(0, 0);
    zvtest::LogCapture log;
    EXPECT_FALSE(manager().removeObject(plain));
    EXPECT_EQ(log.finish(), "");
}

TEST_F(TriggerManager, TheRemovalLogNamesTheObjectByItsTrackIndex)
{
    kz::BaseObject* first = object(0, 0);
    kz::BaseObject* second = event();
    // Insertion order gives the indices: first takes 0 and second takes 1, so the log line for
    // second must contain "(1)". A single object could not tell a real index from a constant 0.
    for (kz::BaseObject* o : {first, second}) {
        o->addRef();
        ASSERT_TRUE(m_track->addAndActivateObject(o, nullptr, nullptr, true, false));
    }
    zvtest::LogCapture log;
    EXPECT_TRUE(manager().removeObject(second));
    EXPECT_NE(log.finish().find("from trigger system"), std::string::npos);
    EXPECT_NE(log.finish().find("(1)"), std::string::npos);
}

TEST_F(TriggerManager, RemovalAndASecondAddLeaveNoLink)
{
    struct Case {
        const char* name;
        bool readd; // addObject again instead of removeObject
    };
    // Adding an object that already has a node must undo the old node's links just as removal
    // does. Both cases therefore share the checks below and differ only in whether a node is there
    // afterwards.
    for (const Case c : {Case{"removed", false}, Case{"added twice", true}}) {
        SCOPED_TRACE(c.name);
        kz::BaseObject* start = trigger();
        kz::BaseObject* filter = node(kFilterFlags, librarytypes::kFilterGeneric);
        kz::BaseObject* target = event();
        kz::BaseObject* after = event();
        link(start, 0, filter);
        link(filter, 0, target);
        link(target, 0, after);
        // Kept only to compare addresses later. It must not be dereferenced once the target has
        // been removed or added again.
        ImpulseListener* old = manager().findListener(target);
        TestFilter& f = filterOf(filter);
        if (c.readd)
            manager().addObject(target, nullptr);
        else
            manager().removeObject(target);
        // The filter itself was not touched, so f is still valid here. Its output 0 pointed at the
        // old node and has to be emptied from the listener's side.
        EXPECT_EQ(f.getOutput(0), nullptr);
        EXPECT_EQ(f.countLinkedOutputs(), 0u);
        // The target was the only sender of this listener, so a count of 0 shows that the outgoing
        // link went too, not just the incoming one.
        EXPECT_EQ(manager().findListener(after)->getSenders().getCount(), 0);
        EXPECT_EQ(manager().hasEvent(target), c.readd);
        if (c.readd) {
            EXPECT_NE(manager().findListener(target), old);
            // The two entries are target and after. A second add that left the old entry in place
            // would give 3.
            EXPECT_EQ(manager().getEvents().getCount(), 2) << "the object kept one entry";
        }
        // Firing afterwards touches only live nodes (the sanitizers watch).
        journal().calls.clear();
        // The impulse still reaches the filter, whose output is now empty, so it ends there and no
        // event records anything.
        triggerOf(start).startImpulse(0);
        EXPECT_EQ(journal().objectsOf("event.impulse").size(), 0u);
        // Empties the tables for the next case. Without it, the leftover event of the first case
        // would raise the count of 2 expected in the second.
        manager().clear();
    }
}

TEST_F(TriggerManager, AnObjectThatChangesFamilyKeepsOnlyItsNewNode)
{
    kz::BaseObject* start = trigger();
    kz::BaseObject* changed = event();
    link(start, 0, changed);
    // The definition is swapped under an object that already has an event node. The next addObject
    // reads the new entry and must first take the old node out of every table it was in.
    TrackObjectData::of(changed)->entry = entry(kTriggerFlags, librarytypes::kTriggerInterval);
    manager().addObject(changed, nullptr);
    // An event is listed as both listener and sender, a trigger as sender only. The listener entry
    // must vanish while the sender entry must now lead to the new trigger, as the check on
    // findSender shows.
    EXPECT_FALSE(manager().hasEvent(changed) || manager().hasListener(changed));
    ASSERT_TRUE(manager().hasTrigger(changed));
    EXPECT_EQ(manager().findSender(changed), manager().findTrigger(changed));
    EXPECT_EQ(triggerOf(start).getOutput(0), nullptr);
    // A definition that makes no node leaves none.
    TrackObjectData::of(changed)->entry = entry(kTriggerFlags, 0x12345678u);
    manager().addObject(changed, nullptr);
    EXPECT_FALSE(manager().hasNode(changed) || manager().hasSender(changed));
}

TEST_F(TriggerManager, ASecondAddKeepsTheListPlace)
{
    kz::BaseObject* a = event();
    kz::BaseObject* b = event();
    // The object added again is the first of two on purpose. Removing it and appending the new
    // node would give b, a instead of a, b.
    manager().addObject(a, nullptr);
    std::vector<kz::BaseObject*> order;
    for (TriggerSystem::Event* e : manager().getEvents())
        order.push_back(e->getObject());
    EXPECT_EQ(order, (std::vector<kz::BaseObject*>{a, b}));
}

TEST_F(TriggerManager, RemovingADataSourceDropsItFromSetValueEventsAndBindings)
{
    kz::BaseObject* source = node(kDataSourceFlags, librarytypes::kDataSourceVariable);
    kz::BaseObject* setter = node(kEventFlags, librarytypes::kEventSetValue);
    kz::BaseObject* other = event();
    kz::BaseObject* driven = object(0, 0);
    eventOf(setter).addTarget(source);
    eventOf(other).addTarget(source);
    dataSourceOf(source).targets.insert(driven);
    // A binding is looked up by object and number together: 7 finds the source, while 8 on the
    // same object finds nothing.
    manager().setBinding(manager().findDataSource(source), driven, 7);
    EXPECT_EQ(manager().findBinding(driven, 7), manager().findDataSource(source));
    EXPECT_EQ(manager().findBinding(driven, 8), nullptr);

    // The driven object has no node either. It is known to the system as a target of the data
    // source, and removal has to erase it from that set.
    EXPECT_TRUE(manager().removeObject(driven));
    EXPECT_TRUE(dataSourceOf(source).targets.empty());

    EXPECT_TRUE(manager().removeObject(source));
    EXPECT_FALSE(eventOf(setter).hasTarget(source));
    EXPECT_FALSE(eventOf(other).hasTarget(source)) << "removal unlinks the object from every event";
    // Both the driven object and its source have left the manager by now, so this call has to cope
    // with a binding whose two ends are gone.
    manager().removeBinding(driven, 7);
    EXPECT_EQ(manager().findBinding(driven, 7), nullptr);
}

// ---- Copies and pastes ----

TEST_F(TriggerManager, ACopyTakesTheSourcesSettingsOnlyFromTheSameKind)
{
    kz::BaseObject* start = trigger();
    kz::BaseObject* target = event();
    // Linked before any copy is made, so a copy that took settings wrongly would show a linked
    // output in the counts below.
    link(start, 0, target);
    node(kTriggerFlags, librarytypes::kTriggerInterval, start);
    // The journal entry names the object copied from, not the new one.
    EXPECT_EQ(journal().objectsOf("trigger.copy"), (std::vector<kz::BaseObject*>{start}));
    // A source of another family or kind copies nothing.
    kz::BaseObject* hit = node(0x402, librarytypes::kTriggerHit, start);
    // Here the source is an event, so the family differs. The hit trigger above shares the family
    // of its source but not the kind. Neither may copy, and the journal stays at the one entry
    // from the first copy.
    kz::BaseObject* fromEvent = node(kTriggerFlags, librarytypes::kTriggerInterval, target);
    EXPECT_EQ(journal().objectsOf("trigger.copy").size(), 1u);
    EXPECT_EQ(triggerOf(hit).countLinkedOutputs(), 0u);
    EXPECT_EQ(triggerOf(fromEvent).countLinkedOutputs(), 0u);
}

TEST_F(TriggerManager, PastedNodesLinkToThePastedCopies)
{
    kz::BaseObject* start = trigger();
    kz::BaseObject* target = event();
    kz::BaseObject* shared = event();
    kz::BaseObject* actedA = object(0, 0);
    kz::BaseObject* actedB = object(0, 0);
    kz::BaseObject* actedShared = object(0, 0);
    link(start, 0, target);
    link(target, 0, shared);
    for (kz::BaseObject* o : {actedA, actedB, actedShared})
        eventOf(target).addTarget(o);

    // The paste: the trigger, the event and two of its targets.
    kz::BaseObject* startCopy = node(kTriggerFlags, librarytypes::kTriggerInterval, start);
    kz::BaseObject* targetCopy = node(kEventFlags, librarytypes::kEventVisibility, target);
    kz::BaseObject* copyA = object(0, 0);
    kz::BaseObject* copyB = object(0, 0);
    ASSERT_EQ(triggerOf(startCopy).getOutput(0), manager().findListener(target)) << "copies point at the sources";
    // The two arrays run in parallel: the copy at index i was made from the source at index i.
    // Relinking uses these pairs to replace a source with its copy, so the order must match.
    kz::DynamicArray<kz::BaseObject*> copies;
    kz::DynamicArray<kz::BaseObject*> sources;
    for (kz::BaseObject* o : {startCopy, targetCopy, copyA, copyB})
        copies.pushBack(o);
    for (kz::BaseObject* o : {start, target, actedA, actedB})
        sources.pushBack(o);
    manager().relinkPastedObjects(copies, sources);

    EXPECT_EQ(triggerOf(startCopy).getOutput(0), manager().findListener(targetCopy));
    EXPECT_EQ(triggerOf(start).getOutput(0), manager().findListener(target)) << "the sources keep their links";
    TestEvent& pasted = eventOf(targetCopy);
    // The shared event is in neither array, so there is no copy to redirect to and the link stays
    // as it was copied.
    EXPECT_EQ(pasted.getOutput(0), manager().findListener(shared)) << "an event that was not pasted stays shared";
    // Targets follow the same rule as outputs: actedA and actedB are exchanged for copyA and
    // copyB, while actedShared has no pair and is kept.
    EXPECT_TRUE(pasted.hasTarget(copyA) && pasted.hasTarget(copyB) && pasted.hasTarget(actedShared));
    EXPECT_FALSE(pasted.hasTarget(actedA) || pasted.hasTarget(actedB));
    EXPECT_TRUE(eventOf(target).hasTarget(actedA));
    EXPECT_TRUE(manager().findListener(target)->hasSender(manager().findSender(start)));
    // Moving an output must also change the listener's list of senders. Right after the paste
    // startCopy pointed at this listener, so a relink that changed only the output would leave it
    // listed here.
    EXPECT_FALSE(manager().findListener(target)->hasSender(manager().findSender(startCopy)));
}

// ---- Resets and passes ----

TEST_F(TriggerManager, RestartRunsTriggersEventsFiltersThenDataSources)
{
    // The nodes are created in the reverse of the expected restart order, so a pass that simply
    // followed creation order would fail.
    kz::BaseObject* source = node(kDataSourceFlags, librarytypes::kDataSourceVariable);
    kz::BaseObject* filter = node(kFilterFlags, librarytypes::kFilterGeneric);
    kz::BaseObject* e = event();
    kz::BaseObject* t = trigger();
    manager().findDataSource(source)->setEvaluatedTick(12);
    journal().calls.clear();

    // The argument true is what shows up as "(checkpoint)" in the journal entries of the trigger
    // and the event.
    manager().restart(true);
    const std::vector<std::string> expected = {"trigger.restart(checkpoint)", "event.restart(checkpoint)", "filter.reset",
                                               "datasource.reset(stale)"};
    ASSERT_EQ(journal().whats(), expected);
    EXPECT_EQ(journal().calls[0].object, t);
    EXPECT_EQ(journal().calls[1].object, e);
    EXPECT_EQ(journal().calls[2].object, filter);
    // Node restarts run with the update flag; the data sources with both flags; none after.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(journal().calls[i].managerUpdateActive && !journal().calls[i].useCachedValues) << i;
    EXPECT_TRUE(journal().calls[3].managerUpdateActive && journal().calls[3].useCachedValues);
    EXPECT_FALSE(manager().isManagerUpdateActive() || manager().isUseCachedValues());

    // The restored mark outlives the restart and stays set until clearRestoreFlags is called.
    EXPECT_TRUE(eventOf(e).isRestoredThisReset());
    manager().clearRestoreFlags();
    EXPECT_FALSE(eventOf(e).isRestoredThisReset());

    journal().calls.clear();
    // Capturing covers triggers, events and data sources. The filter leaves no entry, although it
    // does take part in the restart.
    manager().captureInitialState();
    EXPECT_EQ(journal().whats(),
              (std::vector<std::string>{"trigger.capture", "event.capture", "datasource.capture"}));
}

TEST_F(TriggerManager, SupercrossOrAClearedFlagGatesEveryPass)
{
    // Only the node's presence matters: its tick entry shows whether the pass ran.
    kz::BaseObject* source = node(kDataSourceFlags, librarytypes::kDataSourceVariable);
    (void)source;
    struct Case {
        const char* name;
        int32_t mode;
        bool active;
        bool runs;
    };
    for (const Case c : {Case{"race", 0, true, true}, Case{"supercross", 2, true, false},
                         Case{"switched off", 0, false, false}}) {
        SCOPED_TRACE(c.name);
        m_track->setGameMode(c.mode);
        manager().setActive(c.active);
        journal().calls.clear();
        // A count other than 0 is needed first, or the check for 0 below would pass without any
        // reset.
        manager().addComplexity(5);
        manager().updateDataSources();
        EXPECT_EQ(manager().getComplexity(), 0u) << "the count restarts before the gate";
        manager().tick(true);
        // isActive joins the flag with the game mode. In the supercross case the flag is true, yet
        // mode 2 makes the result false.
        EXPECT_EQ(manager().isActive(), c.runs);
        EXPECT_EQ(journal().objectsOf("datasource.tick").size(), c.runs ? 1u : 0u);
        EXPECT_EQ(manager().isApplyImmediately(), c.runs);
        // Only the race case sets this mark. Left standing, it would carry over and fail the cases
        // that expect false.
        manager().clearApplyImmediately();
    }
    // The last case left the flag off, so finding it on shows that clear() also puts it back to
    // its default.
    manager().clear();
    EXPECT_TRUE(manager().isActiveFlagSet());
}

TEST_F(TriggerManager, ClearDeletesEveryNodeAndEmptiesEveryTable)
{
    kz::BaseObject* start = node(0x402, librarytypes::kTriggerHit);
    kz::BaseObject* filter = node(kFilterFlags, librarytypes::kFilterGeneric);
    kz::BaseObject* e = event();
    kz::BaseObject* source = node(kDataSourceFlags, librarytypes::kDataSourceVariable);
    link(start, 0, filter);
    link(filter, 0, e);
    // Closes a loop between filter and event, so each is both sender and listener of the other.
    // Deleting them one after the other must not follow a link to a node already gone.
    link(e, 0, filter);
    manager().setBinding(manager().findDataSource(source), e, 3);
    ASSERT_NE(manager().findBinding(e, 3), nullptr);
    manager().setActive(false);
    journal().calls.clear();

    manager().clear();
    // Each node is destroyed once, family by family. Data sources go before filters here, the
    // other way round from the restart order.
    EXPECT_EQ(journal().whats(), (std::vector<std::string>{"~trigger", "~event", "~datasource", "~filter"}));
    EXPECT_TRUE(manager().getTriggers().isEmpty() && manager().getHitTriggers().isEmpty());
    EXPECT_TRUE(manager().getEvents().isEmpty() && manager().getFilters().isEmpty());
    EXPECT_TRUE(manager().getDataSources().isEmpty());
    EXPECT_TRUE(manager().getListeners().isEmpty() && manager().getSenders().isEmpty());
    // The object serves only as the lookup key and outlives its node, so it can still be used to
    // ask for the binding.
    EXPECT_EQ(manager().findBinding(e, 3), nullptr);
    EXPECT_TRUE(manager().isActiveFlagSet());
}

} // namespace trigger_system_manager_test
