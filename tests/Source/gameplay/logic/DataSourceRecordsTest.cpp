// The data-source records of the trigger chunk, read from bodies that chunk_fixtures.py writes
// from the format's tables, and written back.
#include "tests/Source/gameplay/DataSourceFixture.h"
#include "tests/Source/gameplay/TriggerChunkFixtures.h"
#include "tests/support/LogCapture.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace triggertest {
namespace {

using TriggerSystem::ChunkReferences;
using TriggerSystem::DataSource;

// Loads variable, random and game-variable records of several format versions, checks the fields
// and the bindings they produce, and saves the current version back to the same bytes. Separate
// tests cover binding lists with bad entries, a cut list and a target left out of the save, and
// the last one takes two nodes through a whole chunk. Stored references resolve through a table of
// the node's own object, m_a and m_b, in that order. Bindings are compared as ordered pairs of
// target and property.
class DataSourceRecords : public DataSourceTest {
protected:
    DataSourceRecords()
    {
        m_a = object(0, 0);
        m_b = object(0, 0);
    }

    // Reads the record into the node, its object first in the table; the whole body is used.
    void load(DataSource& node, const std::string& name, int32_t version)
    {
        TableReferences refs;
        refs.table = {node.getObject(), m_a, m_b};
        const Bytes& body = fixture(name);
        kz::ByteReader in(body.data(), static_cast<int>(body.size()));
        EXPECT_EQ(node.load(in, refs, version), ChunkReferences::kOk) << name;
        EXPECT_EQ(in.position(), static_cast<int>(body.size())) << name;
    }
    Bytes save(const DataSource& node, bool withB = true)
    {
        TableReferences refs;
        refs.table = {node.getObject(), m_a, m_b};
        // Leaving m_b out of the saved set while it stays in the table imitates a target that is
        // not being saved, so its bindings have nothing to refer to.
        refs.saved = {node.getObject(), m_a};
        if (withB)
            refs.saved.insert(m_b);
        return written([&](kz::ByteWriter& out) { node.save(out, refs); });
    }
    // What the node feeds, in order: (target, property id) pairs.
    static std::vector<std::pair<kz::BaseObject*, int32_t>> fed(const DataSource& node)
    {
        // Flattens the entries, each a target with several properties, into one pair per property.
        // The order of entries and of properties is kept, so a comparison also fails when only the
        // order changes.
        std::vector<std::pair<kz::BaseObject*, int32_t>> out;
        for (const TriggerSystem::DataSourceBindingEntry* entry : node.getBindings())
            for (const int32_t property : entry->properties)
                out.emplace_back(entry->target, property);
        return out;
    }
    std::vector<std::pair<kz::BaseObject*, int32_t>> standardBindings() const
    {
        // The bindings shared by the random and game-variable fixtures and the version 42
        // variable: two properties on m_a and one on m_b, so both a grouped entry and a second
        // entry are covered.
        return {{m_a, OBJECT_PROPERTY_ID_LIGHT_INTENSITY},
                {m_a, OBJECT_PROPERTY_ID_LIGHT_RANGE},
                {m_b, OBJECT_PROPERTY_ID_SOUND_OBJECT_ENABLED}};
    }

    kz::BaseObject* m_a = nullptr;
    kz::BaseObject* m_b = nullptr;
};

TEST_F(DataSourceRecords, BindingsOfAnUnresolvedTargetOrAnUnknownCodeAreSkipped)
{
    CountingVariable& v = newVariable();
    TableReferences refs;
    refs.table = {v.getObject(), m_a, m_b};
    for (const char* name : {"ds_bindings_unresolved", "ds_bindings_bad_code"}) {
        zvtest::LogCapture log;
        const Bytes& body = fixture(name);
        kz::ByteReader in(body.data(), static_cast<int>(body.size()));
        EXPECT_EQ(v.loadBindings(in, refs), ChunkReferences::kOk) << name;
        // A skipped binding must still use up its bytes, otherwise the entries after it would be
        // read from the wrong place.
        EXPECT_EQ(in.position(), static_cast<int>(body.size())) << name;
    }
    const std::vector<std::pair<kz::BaseObject*, int32_t>> expected = {
        {m_a, OBJECT_PROPERTY_ID_LIGHT_INTENSITY}, {m_b, OBJECT_PROPERTY_ID_SOUND_OBJECT_ENABLED}};
    // Checked once, after both lists went into the same variable. The good bindings appear a
    // single time each, so the second list did not add duplicates.
    EXPECT_EQ(fed(v), expected);
    // The manager must also find the variable from the target's side, not just through the
    // variable's own list.
    EXPECT_EQ(manager().findBinding(m_b, OBJECT_PROPERTY_ID_SOUND_OBJECT_ENABLED), &v);
}

TEST_F(DataSourceRecords, ATruncatedBindingListFails)
{
    CountingVariable& v = newVariable();
    TableReferences refs;
    refs.table = {v.getObject(), m_a, m_b};
    // Taken as a copy because a byte is removed. The full body loads in the test above despite its
    // unresolved target, so the failure here comes from the missing byte.
    Bytes body = fixture("ds_bindings_unresolved");
    body.pop_back();
    kz::ByteReader in(body.data(), static_cast<int>(body.size()));
    EXPECT_EQ(v.loadBindings(in, refs), ChunkReferences::kFormatError);
}

TEST_F(DataSourceRecords, SavingWithoutATargetDropsItsEntry)
{
    CountingVariable& v = newVariable();
    load(v, "variable_v42", 42);
    const Bytes all = save(v);
    const Bytes withoutB = save(v, false);
    // Guards the index below against an empty result.
    ASSERT_GE(withoutB.size(), 2u);
    // The list starts with the number of entries. It falls from two to one, since only m_a is
    // left, and the whole entry of m_b accounts for the six bytes of difference.
    EXPECT_EQ(withoutB[0], 1);
    EXPECT_EQ(all.size() - withoutB.size(), 6u);
}

TEST_F(DataSourceRecords, VariableRecordsOfEveryBand)
{
    struct Case {
        const char* name;
        int32_t version;
        bool bindings;
        bool reset;
        float value;
    };
    // Bindings appear from version 9 and a value from version 11; before that the value is 0. The
    // checkpoint reset changes back and forth: true for 5 and 7, false for 8 to 11, true for 28
    // and false for 42.
    const Case cases[] = {
        {"variable_v5", 5, false, true, 0.0f},   {"variable_v7_i32", 7, false, true, 0.0f},
        {"variable_v8", 8, false, false, 0.0f},  {"variable_v9", 9, true, false, 0.0f},
        {"variable_v11", 11, true, false, -12.0f}, {"variable_v28", 28, true, true, 2.5f},
        {"variable_v42", 42, true, false, 2.5f},
    };
    for (const Case& c : cases) {
        CountingVariable& v = newVariable();
        load(v, c.name, c.version);
        // Only the presence of bindings is compared here; the exact list is checked below for
        // version 42.
        EXPECT_EQ(!fed(v).empty(), c.bindings) << c.name;
        EXPECT_EQ(v.getResetInCheckpointRestart(), c.reset) << c.name;
        EXPECT_EQ(v.getTargetValue(), c.value) << c.name;
        // Among these rows only version 42 is at or above 29, so all the older ones expect no
        // interpolation.
        EXPECT_EQ(v.getInterpolate(), c.version >= 29) << c.name;
    }
    CountingVariable& current = newVariable();
    load(current, "variable_v42", 42);
    EXPECT_EQ(fed(current), standardBindings());
    EXPECT_EQ(current.getInterpolationSpeed(), 0.25f);
    EXPECT_EQ(current.getInterpolationType(), 1);
    EXPECT_EQ(current.getInterpolationStep(), 3.0f);
    EXPECT_EQ(current.getInterpolationMaxStep(), 40.0f);
    EXPECT_EQ(save(current), fixture("variable_v42"));
}

TEST_F(DataSourceRecords, RandomRecordsOfEveryBand)
{
    struct Case {
        const char* name;
        int32_t version;
        int32_t interval;
    };
    // Versions 10 and 11 expect an interval of 60, while 42 brings its own, 30. A stored interval
    // of 0 is raised to 1.
    for (const Case c : {Case{"random_v10", 10, 60}, Case{"random_v11", 11, 60}, Case{"random_v42", 42, 30},
                         Case{"random_v42_interval0", 42, 1}}) {
        TriggerSystem::DataSourceRandom& r = newRandom();
        load(r, c.name, c.version);
        EXPECT_EQ(fed(r), standardBindings()) << c.name;
        EXPECT_EQ(r.getSeed(), 99u) << c.name;
        EXPECT_EQ(r.getMaximum(), 6.0f) << c.name;
        EXPECT_EQ(r.getMinimum(), 1.0f) << c.name;
        EXPECT_EQ(r.getInterval(), c.interval) << c.name;
    }
    TriggerSystem::DataSourceRandom& current = newRandom();
    load(current, "random_v42", 42);
    EXPECT_EQ(save(current), fixture("random_v42"));
}

TEST_F(DataSourceRecords, GameVariableRecordsOfEveryBand)
{
    struct Case {
        const char* name;
        int32_t version;
        int32_t variable;
        int32_t slot;
        bool stop;
    };
    // The stop flag is expected only in the first version 42 row. A controller slot beyond the
    // range is brought down to the last one, so the slot9 record gives 3.
    const Case cases[] = {
        {"game_variable_v19", 19, 3, 0, false},     {"game_variable_v29_gas", 29, 1, 2, false},
        {"game_variable_v29_time", 29, 7, 0, false}, {"game_variable_v42", 42, 7, 1, true},
        {"game_variable_v42_slot9", 42, 3, 3, false},
    };
    for (const Case& c : cases) {
        TriggerSystem::DataSourceGameVariable& g = newGameVariable();
        load(g, c.name, c.version);
        EXPECT_EQ(fed(g), standardBindings()) << c.name;
        EXPECT_EQ(g.getVariable(), c.variable) << c.name;
        EXPECT_EQ(g.getControllerSlot(), c.slot) << c.name;
        EXPECT_EQ(g.getStopTimeInFinish(), c.stop) << c.name;
    }
    TriggerSystem::DataSourceGameVariable& current = newGameVariable();
    load(current, "game_variable_v42", 42);
    EXPECT_EQ(save(current), fixture("game_variable_v42"));
}

// The manager writes and reads the data sources after the other families, in table order.
TEST_F(DataSourceRecords, TheChunkRoundTripsEveryDataSource)
{
    CountingVariable& v = newVariable();
    TriggerSystem::DataSourceRandom& r = newRandom();
    load(v, "variable_v42", 42);
    load(r, "random_v42", 42);
    TableReferences refs;
    // Unlike the single-record tests, this table holds both nodes ahead of the targets. The same
    // table serves writing and reading, so each reference leads back to the object it came from.
    refs.table = {v.getObject(), r.getObject(), m_a, m_b};
    refs.saved = {v.getObject(), r.getObject(), m_a, m_b};
    const Bytes chunk = written([&](kz::ByteWriter& out) { manager().writeChunk(out, refs); });
    // Emptying both nodes first makes sure that the values found afterwards were read from the
    // chunk and not left over from the loads above.
    v.clear();
    r.clear();
    kz::ByteReader in(chunk.data(), static_cast<int>(chunk.size()));
    EXPECT_EQ(manager().readChunk(in, refs, 42), ChunkReferences::kOk);
    EXPECT_EQ(in.position(), static_cast<int>(chunk.size()));
    EXPECT_EQ(v.getTargetValue(), 2.5f);
    EXPECT_EQ(r.getSeed(), 99u);
    // Writing again and comparing the bytes covers the fields and bindings that the two getters
    // above do not look at.
    EXPECT_EQ(written([&](kz::ByteWriter& out) { manager().writeChunk(out, refs); }), chunk);
}

} // namespace
} // namespace triggertest
