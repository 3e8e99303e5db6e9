// The data-source node: evaluation with its per-tick cache and its loop and depth guards, pushes
// into object properties, propagation after an edit, and the bindings with their check.
#include "Source/tProgram.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "tests/Source/gameplay/DataSourceFixture.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace triggertest {
namespace {

using TriggerSystem::DataSource;

// In these tests feed(a, b) makes a the input of b's value. An evaluation runs from a consumer
// back to its inputs, while propagate runs from a source on to what it feeds. The guard flags are
// shared by all nodes, so a test that checks one for a single evaluation clears it first.
class DataSourceNode : public DataSourceTest {};

TEST_F(DataSourceNode, TwoConsumersOfOneSourceInATickComputeItOnce)
{
    CountingVariable& source = newVariable();
    CountingVariable& first = newVariable();
    CountingVariable& second = newVariable();
    source.setTargetValue(4.0f, false);
    feed(source, first);
    feed(source, second);
    // Clears the counts so that only the computations made by the ticks below are seen.
    for (CountingVariable* v : {&source, &first, &second})
        v->computes = 0;
    tickAt(7);
    // Both consumers ask for the source in tick 7, and the second request is answered by the value
    // cached for that tick. Tick 8 makes the cache stale and costs exactly one more computation.
    EXPECT_EQ(source.computes, 1);
    EXPECT_EQ(first.getValue(), 4.0f);
    EXPECT_EQ(second.getValue(), 4.0f);
    tickAt(8);
    EXPECT_EQ(source.computes, 2);
}

TEST_F(DataSourceNode, ANodeBoundToItselfKeepsItsPreviousValueAndReportsTheLoop)
{
    CountingVariable& v = newVariable();
    v.setTargetValue(7.0f, false);
    // Leaves 7 as the previous value, which is what the loop guard falls back on below.
    EXPECT_EQ(v.evaluateFresh(), 7.0f);
    feed(v, v);
    v.setTargetValue(9.0f, false);
    DataSource::flags().chainLoop = false;
    // The node asks for its input, which is itself and still being evaluated. The guard answers
    // with the previous 7, and this replaces the new target of 9.
    EXPECT_EQ(v.evaluateFresh(), 7.0f);
    EXPECT_TRUE(DataSource::flags().chainLoop);
}

TEST_F(DataSourceNode, AnEvaluationDeeperThan500StopsThere)
{
    struct Case {
        int nodes;
        bool tooDeep;
    };
    // The first node counts as depth 0, so the last of 501 nodes is at depth 500 and just allowed.
    // With one more node the evaluation stops before it reaches the end.
    for (const Case c : {Case{501, false}, Case{502, true}}) {
        std::vector<CountingVariable*> chain;
        for (int i = 0; i < c.nodes; ++i)
            chain.push_back(&newVariable());
        chain.back()->setTargetValue(3.0f, false);
        // Each node is fed by the one after it, so evaluating the front goes down the whole chain
        // to the 3.0 at the back.
        for (int i = 0; i + 1 < c.nodes; ++i)
            feed(*chain[static_cast<size_t>(i + 1)], *chain[static_cast<size_t>(i)]);
        DataSource::flags().chainTooDeep = false;
        const float value = chain.front()->evaluateFresh();
        EXPECT_EQ(DataSource::flags().chainTooDeep, c.tooDeep) << c.nodes;
        // When the chain is cut, the 3.0 is never read and the front gets the 0 of the nodes that
        // were not evaluated.
        EXPECT_EQ(value, c.tooDeep ? 0.0f : 3.0f) << c.nodes;
    }
}

TEST_F(DataSourceNode, TheFirstPushAfterConstructionOrResetWritesEvenZero)
{
    ObjectPropertyRegistry::registerFloatSetter(OBJECT_PROPERTY_ID_LIGHT_INTENSITY, recordFloat);
    CountingVariable& v = newVariable();
    kz::BaseObject* lamp = object(0, 0);
    v.addBinding(lamp, OBJECT_PROPERTY_ID_LIGHT_INTENSITY, false);
    // A value of 0 equals what a new node holds, so a mere comparison with the last value would
    // skip this write and leave the lamp with a setting of its own.
    tickAt(1);
    const std::vector<PropertyWrite> once = {{lamp, OBJECT_PROPERTY_ID_LIGHT_INTENSITY, 0.0f}};
    EXPECT_EQ(propertyWrites(), once);
    tickAt(2);
    // The unchanged value is not written a second time.
    EXPECT_EQ(propertyWrites(), once);
    propertyWrites().clear();
    manager().restart(false);
    // The write comes from the restart itself, with no tick in between, and tick 3 then has
    // nothing new to write.
    EXPECT_EQ(propertyWrites(), once);
    propertyWrites().clear();
    tickAt(3);
    EXPECT_TRUE(propertyWrites().empty());
}

TEST_F(DataSourceNode, AnIntegerPropertyGetsTheValueTruncatedTowardZero)
{
    ObjectPropertyRegistry::registerIntSetter(OBJECT_PROPERTY_ID_VARIATION, recordInt);
    struct Case {
        float value;
        float written;
    };
    // -2.9 tells truncation from rounding down, which would give -3. 0.5 becomes 0 and is still
    // written, being the node's first push.
    for (const Case c : {Case{2.9f, 2.0f}, Case{-2.9f, -2.0f}, Case{0.5f, 0.0f}}) {
        propertyWrites().clear();
        CountingVariable& v = newVariable();
        kz::BaseObject* target = object(0, 0);
        v.addBinding(target, OBJECT_PROPERTY_ID_VARIATION, false);
        v.setTargetValue(c.value, false);
        tickAt(5);
        // Stops the test here if nothing was written, since the next line reads the first element.
        ASSERT_EQ(propertyWrites().size(), 1u) << c.value;
        EXPECT_EQ(propertyWrites()[0].value, c.written) << c.value;
    }
}

TEST_F(DataSourceNode, OffTheMainThreadAPropagationWritesOnlyTheEnabledSwitches)
{
    ObjectPropertyRegistry::registerFloatSetter(OBJECT_PROPERTY_ID_LIGHT_INTENSITY, recordFloat);
    ObjectPropertyRegistry::registerFloatSetter(OBJECT_PROPERTY_ID_SOUND_OBJECT_ENABLED, recordFloat);
    Program program;
    // With the Program in place, a propagation from the test's own thread counts as one on the
    // main thread, and the one from the second thread does not.
    m_game->game->m_pProgram = &program;
    CountingVariable& v = newVariable();
    kz::BaseObject* target = object(0, 0);
    v.addBinding(target, OBJECT_PROPERTY_ID_LIGHT_INTENSITY, false);
    v.addBinding(target, OBJECT_PROPERTY_ID_SOUND_OBJECT_ENABLED, false);
    v.setTargetValue(1.0f, false);

    std::thread logic([&v] { v.propagate(); });
    // The join comes before the writes are read, so the two threads never use the list at the same
    // time.
    logic.join();
    const std::vector<PropertyWrite> enabledOnly = {{target, OBJECT_PROPERTY_ID_SOUND_OBJECT_ENABLED, 1.0f}};
    EXPECT_EQ(propertyWrites(), enabledOnly);

    propertyWrites().clear();
    // The same propagation on the main thread writes both the intensity and the switch.
    v.propagate();
    EXPECT_EQ(propertyWrites().size(), 2u);
    // The Program is a local variable, so the game must not keep a pointer to it after the test.
    m_game->game->m_pProgram = nullptr;
}

TEST_F(DataSourceNode, ADataSourceTargetIsNotWrittenAtTickTime)
{
    ObjectPropertyRegistry::registerFloatSetter(OBJECT_PROPERTY_ID_VARIABLE_VALUE, recordFloat);
    CountingVariable& source = newVariable();
    CountingVariable& consumer = newVariable();
    kz::BaseObject* plain = object(0, 0);
    feed(source, consumer);
    source.addBinding(plain, OBJECT_PROPERTY_ID_VARIABLE_VALUE, false);
    source.setTargetValue(6.0f, false);
    tickAt(1);
    // Both targets are bound to the same property, but only the plain object is written. The
    // consumer is a data source and fetches the 6 itself when it is evaluated.
    const std::vector<PropertyWrite> plainOnly = {{plain, OBJECT_PROPERTY_ID_VARIABLE_VALUE, 6.0f}};
    EXPECT_EQ(propertyWrites(), plainOnly);
    EXPECT_EQ(consumer.getValue(), 6.0f);
}

// ---- Bindings ----

TEST_F(DataSourceNode, ABindingThatClosesALoopIsRefusedAndLeavesNothing)
{
    CountingVariable& a = newVariable();
    CountingVariable& b = newVariable();
    EXPECT_EQ(a.addBinding(b.getObject(), OBJECT_PROPERTY_ID_VARIABLE_VALUE, true), DataSource::BindOk);
    // With the last argument true, the binding is checked for a loop and for length. a already
    // feeds b, so b feeding a would close a circle.
    EXPECT_EQ(b.addBinding(a.getObject(), OBJECT_PROPERTY_ID_VARIABLE_VALUE, true), DataSource::BindLoop);
    EXPECT_FALSE(b.hasTarget(a.getObject()));
    // The refused binding must be gone from the node and from the manager's registry alike, while
    // the one accepted before stays.
    EXPECT_EQ(manager().findBinding(a.getObject(), OBJECT_PROPERTY_ID_VARIABLE_VALUE), nullptr);
    EXPECT_EQ(manager().findBinding(b.getObject(), OBJECT_PROPERTY_ID_VARIABLE_VALUE), &a);
}

TEST_F(DataSourceNode, AChainOf500CanBeBuiltAndTheBindingMaking501IsRefused)
{
    std::vector<CountingVariable*> chain;
    for (int i = 0; i < 501; ++i)
        chain.push_back(&newVariable());
    // Binds 0 to 498, which links the first 500 nodes; the last node is left for the binding that
    // must fail.
    for (size_t i = 0; i + 2 < chain.size(); ++i)
        ASSERT_EQ(chain[i]->addBinding(chain[i + 1]->getObject(), OBJECT_PROPERTY_ID_VARIABLE_VALUE, true),
                  DataSource::BindOk)
            << i;
    // This link would join the 501st node. The limit for building is one node below what an
    // evaluation can go through, so a chain accepted here is still evaluated to its end.
    EXPECT_EQ(chain[499]->addBinding(chain[500]->getObject(), OBJECT_PROPERTY_ID_VARIABLE_VALUE, true),
              DataSource::BindTooLong);
    EXPECT_FALSE(chain[499]->hasTarget(chain[500]->getObject()));
    EXPECT_EQ(manager().findBinding(chain[500]->getObject(), OBJECT_PROPERTY_ID_VARIABLE_VALUE), nullptr);
}

TEST_F(DataSourceNode, RemovingTheLastPropertyOfAnEntryDeletesItAndKeepsTheOrder)
{
    CountingVariable& v = newVariable();
    kz::BaseObject* first = object(0, 0);
    kz::BaseObject* middle = object(0, 0);
    kz::BaseObject* last = object(0, 0);
    v.addBinding(first, OBJECT_PROPERTY_ID_LIGHT_INTENSITY, false);
    v.addBinding(middle, OBJECT_PROPERTY_ID_LIGHT_INTENSITY, false);
    v.addBinding(middle, OBJECT_PROPERTY_ID_LIGHT_RANGE, false);
    v.addBinding(last, OBJECT_PROPERTY_ID_LIGHT_INTENSITY, false);
    // The target's entry holds two properties, so removing one leaves the entry in place. Only
    // removing the second deletes it.
    v.removeBinding(middle, OBJECT_PROPERTY_ID_LIGHT_INTENSITY);
    EXPECT_TRUE(v.hasTarget(middle));
    EXPECT_TRUE(v.hasBinding(middle, OBJECT_PROPERTY_ID_LIGHT_RANGE));
    v.removeBinding(middle, OBJECT_PROPERTY_ID_LIGHT_RANGE);
    EXPECT_FALSE(v.hasTarget(middle));
    std::vector<kz::BaseObject*> targets;
    for (const TriggerSystem::DataSourceBindingEntry* entry : v.getBindings())
        targets.push_back(entry->target);
    // The bindings are walked in order, so closing the gap must not move the last entry ahead of
    // others.
    EXPECT_EQ(targets, (std::vector<kz::BaseObject*>{first, last}));
    EXPECT_EQ(manager().findBinding(middle, OBJECT_PROPERTY_ID_LIGHT_RANGE), nullptr);
}

// The registry holds one node per key: a node that lost its key to another leaves it alone.
TEST_F(DataSourceNode, ANodeGoingRemovesOnlyItsOwnRegistrations)
{
    kz::BaseObject* firstObject = variableObject();
    CountingVariable& second = newVariable();
    kz::BaseObject* target = object(0, 0);
    variable(firstObject).addBinding(target, OBJECT_PROPERTY_ID_LIGHT_INTENSITY, false);
    // Takes the key over in the registry, although the first node still lists the binding as its
    // own.
    second.addBinding(target, OBJECT_PROPERTY_ID_LIGHT_INTENSITY, false);
    // While the first node is removed, it has to compare the registered node with itself before
    // erasing; otherwise the second node's registration would go too.
    manager().removeObject(firstObject);
    EXPECT_EQ(manager().findBinding(target, OBJECT_PROPERTY_ID_LIGHT_INTENSITY), &second);
}

TEST_F(DataSourceNode, ACycleFromAFileRunsItsTicksAndAPropagationWithoutOverflow)
{
    ObjectPropertyRegistry::registerFloatSetter(OBJECT_PROPERTY_ID_LIGHT_INTENSITY, recordFloat);
    std::vector<CountingVariable*> ring;
    // 700 nodes are more than the depth limit of 500, so a walk round the ring can be cut by the
    // depth guard before it meets its own start.
    for (int i = 0; i < 700; ++i)
        ring.push_back(&newVariable());
    // The modulo makes the last node feed the first, which closes the ring. feed is used because a
    // checked binding would refuse it.
    for (size_t i = 0; i < ring.size(); ++i)
        feed(*ring[i], *ring[(i + 1) % ring.size()]);
    kz::BaseObject* lamp = object(0, 0);
    ring[0]->addBinding(lamp, OBJECT_PROPERTY_ID_LIGHT_INTENSITY, false);
    ring[0]->setTargetValue(2.0f, false);
    for (uint32_t tick = 1; tick <= 600; ++tick)
        tickAt(tick);
    ring[0]->setTargetValue(5.0f, false);
    // Follows the ring from source to consumer, the opposite way to the ticks. Without a guard
    // this recursion would run until the stack is used up.
    ring[0]->propagate();
    // Either guard may be the one to stop the walk; what counts is that it ends and the lamp is
    // still written.
    EXPECT_TRUE(DataSource::flags().chainTooDeep || DataSource::flags().chainLoop);
    EXPECT_FALSE(propertyWrites().empty());
}

TEST_F(DataSourceNode, ACopiedObjectIsFedLikeItsSource)
{
    CountingVariable& v = newVariable();
    kz::BaseObject* source = node(kEventFlags, librarytypes::kEventVisibility);
    v.addBinding(source, OBJECT_PROPERTY_ID_LIGHT_INTENSITY, false);
    v.addBinding(source, OBJECT_PROPERTY_ID_LIGHT_RANGE, false);
    // The third argument makes this node a copy of source, and copying adds the new object to the
    // bindings that feed the original, property by property.
    kz::BaseObject* copy = node(kEventFlags, librarytypes::kEventVisibility, source);
    EXPECT_TRUE(v.hasBinding(copy, OBJECT_PROPERTY_ID_LIGHT_INTENSITY));
    EXPECT_TRUE(v.hasBinding(copy, OBJECT_PROPERTY_ID_LIGHT_RANGE));
    EXPECT_EQ(manager().findBinding(copy, OBJECT_PROPERTY_ID_LIGHT_RANGE), &v);
}

TEST_F(DataSourceNode, APastedDataSourceFeedsThePastedCopiesOfItsTargets)
{
    kz::BaseObject* source = variableObject();
    kz::BaseObject* target = node(kEventFlags, librarytypes::kEventVisibility);
    variable(source).addBinding(target, OBJECT_PROPERTY_ID_LIGHT_INTENSITY, false);
    kz::BaseObject* sourceCopy = node(kDataSourceFlags, librarytypes::kDataSourceVariable, source);
    // As a copy it is first fed by the original source; the relinking below has to take it away
    // from there.
    kz::BaseObject* targetCopy = node(kEventFlags, librarytypes::kEventVisibility, target);
    // The two lists run in parallel: the copy at an index belongs to the original at the same
    // index, so both have to be filled in the same order.
    TriggerSystemManager::ObjectList copies;
    copies.pushBack(sourceCopy);
    copies.pushBack(targetCopy);
    TriggerSystemManager::ObjectList sources;
    sources.pushBack(source);
    sources.pushBack(target);
    manager().relinkPastedObjects(copies, sources);
    EXPECT_TRUE(variable(source).hasBinding(target, OBJECT_PROPERTY_ID_LIGHT_INTENSITY));
    // The copy is moved and not shared: the original feeds only its own target again, and the
    // pasted source is the registered one for the pasted target.
    EXPECT_FALSE(variable(source).hasTarget(targetCopy));
    EXPECT_TRUE(variable(sourceCopy).hasBinding(targetCopy, OBJECT_PROPERTY_ID_LIGHT_INTENSITY));
    EXPECT_EQ(manager().findBinding(targetCopy, OBJECT_PROPERTY_ID_LIGHT_INTENSITY), &variable(sourceCopy));
}

TEST_F(DataSourceNode, TheBindingCheckOfAGroupLeavesTheBindingsAsTheyWere)
{
    CountingVariable& a = newVariable();
    CountingVariable& b = newVariable();
    CountingVariable& other = newVariable();
    a.addBinding(b.getObject(), OBJECT_PROPERTY_ID_VARIABLE_VALUE, false);
    // Another source already holds the key that the check has to try for b, so a check that
    // forgets to put it back shows up below.
    other.addBinding(a.getObject(), OBJECT_PROPERTY_ID_VARIABLE_VALUE, false);
    ObjectGroup group;
    group.addObject(a.getObject());
    // Asks whether b may feed the group. Its only member, a, already feeds b, so the answer is a
    // loop.
    EXPECT_EQ(manager().canBindDataSource(group, b.getObject(), OBJECT_PROPERTY_ID_VARIABLE_VALUE), DataSource::BindLoop);
    EXPECT_EQ(manager().findBinding(a.getObject(), OBJECT_PROPERTY_ID_VARIABLE_VALUE), &other);
    EXPECT_FALSE(b.hasTarget(a.getObject()));
    // The flag is shared by all nodes; left set, it would also affect later bindings.
    EXPECT_FALSE(DataSource::flags().dryRun);
    ObjectGroup free;
    free.addObject(object(0, 0));
    // A plain object feeds nothing, so no loop can arise and the binding is allowed.
    EXPECT_EQ(manager().canBindDataSource(free, b.getObject(), OBJECT_PROPERTY_ID_LIGHT_INTENSITY), DataSource::BindOk);
}

} // namespace
} // namespace triggertest
