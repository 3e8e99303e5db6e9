// The curve, operation, n-ary operation, object-info and distance records of the trigger chunk,
// read from bodies that chunk_fixtures.py writes from the format's tables, and written back.
#include "Source/gameplay/logic/tDataSourceCurve.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/logic/tDataSourceDistance.h"
#include "Source/gameplay/logic/tDataSourceNOperation.h"
#include "Source/gameplay/logic/tDataSourceObjectInfo.h"
#include "Source/gameplay/logic/tDataSourceOperation.h"
#include "Source/gameplay/logic/tDataSourceSingleOperation.h"
#include "tests/Source/gameplay/DataSourceFixture.h"
#include "tests/Source/gameplay/TriggerChunkFixtures.h"

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace data_source_record_bands_test {

using namespace triggertest;
using TriggerSystem::ChunkReferences;
using TriggerSystem::DataSource;

// Loads data-source records of several format versions into fresh nodes and compares the fields
// with the values expected for that version. Each load goes through one helper that also tries a
// shortened body, and the version 42 records are saved again and compared with the bytes they came
// from, or by size for the n-ary one. References in a record resolve through a table holding the
// node's own object, m_a and m_b, in that order, so the fixtures and both helpers depend on the
// same order.
class DataSourceRecordBands : public DataSourceTest {
protected:
    DataSourceRecordBands()
    {
        m_a = object(0, 0);
        m_b = object(0, 0);
    }
    template <typename Node>
    Node& newNode(uint32_t id)
    {
        // The cast is unchecked: id must be the library id that makes the manager create a Node.
        return *static_cast<Node*>(manager().findDataSource(node(kDataSourceFlags, id)));
    }
    // Reads the record into the node, its object first in the table; the whole body is used.
    void load(DataSource& node, const std::string& name, int32_t version)
    {
        TableReferences refs;
        // The position in this table is what a stored reference is resolved against, so reordering
        // it would bind the record to other objects.
        refs.table = {node.getObject(), m_a, m_b};
        const Bytes& body = fixture(name);
        kz::ByteReader in(body.data(), static_cast<int>(body.size()));
        EXPECT_EQ(node.load(in, refs, version), ChunkReferences::kOk) << name;
        EXPECT_EQ(in.position(), static_cast<int>(body.size())) << name;
        // Without its last byte the record must be refused as a format error, which shows that the
        // reader checks the length up to the very end.
        Bytes shorter(body.begin(), body.end() - 1);
        kz::ByteReader cut(shorter.data(), static_cast<int>(shorter.size()));
        EXPECT_EQ(node.load(cut, refs, version), ChunkReferences::kFormatError) << name;
        // The refused load may have changed part of the node, so the whole record is read once
        // more before the caller looks at it. This also makes every load a repeated one: the
        // binding counts checked later hold only if a load replaces the earlier bindings instead
        // of adding to them.
        kz::ByteReader again(body.data(), static_cast<int>(body.size()));
        EXPECT_EQ(node.load(again, refs, version), ChunkReferences::kOk) << name;
    }
    Bytes save(const DataSource& node)
    {
        TableReferences refs;
        refs.table = {node.getObject(), m_a, m_b};
        // The saved set names the objects that may be referred to in the output; here nothing is
        // left out.
        refs.saved = {node.getObject(), m_a, m_b};
        return written([&](kz::ByteWriter& out) { node.save(out, refs); });
    }
    static size_t bindingCount(const DataSource& node)
    {
        // Counts properties, not entries, because one entry groups all the properties fed on the
        // same target.
        size_t count = 0;
        for (const TriggerSystem::DataSourceBindingEntry* entry : node.getBindings())
            count += static_cast<size_t>(entry->properties.getCount());
        return count;
    }

    kz::BaseObject* m_a = nullptr;
    kz::BaseObject* m_b = nullptr;
};

TEST_F(DataSourceRecordBands, CurveRecordsOfEveryBand)
{
    struct Case {
        const char* name;
        int32_t version;
        int32_t type;
        bool enabled;
        float minimum;
        bool invert;
        bool resetWhenDisabled;
    };
    // Each row shows what its version adds. The minimum is -5 in version 11 and keeps its
    // fraction, -5.5, from 16 on; the inverted second half appears in 20, and the reset when
    // disabled in 31. Fields a version does not bring are expected as false.
    const Case cases[] = {
        {"curve_v11", 11, 11, true, -5.0f, false, false},  {"curve_v16", 16, 11, false, -5.5f, false, false},
        {"curve_v20", 20, 11, false, -5.5f, true, false},  {"curve_v28", 28, 40, false, -5.5f, true, false},
        {"curve_v31", 31, 40, false, -5.5f, true, true},    {"curve_v42", 42, 40, false, -5.5f, true, true},
    };
    for (const Case& c : cases) {
        auto& curve = newNode<TriggerSystem::DataSourceCurve>(librarytypes::kDataSourceCurve);
        load(curve, c.name, c.version);
        EXPECT_EQ(bindingCount(curve), 3u) << c.name;
        EXPECT_EQ(curve.getType(), c.type) << c.name;
        EXPECT_EQ(curve.isRunning(), c.enabled) << c.name;
        EXPECT_EQ(curve.getMinimum(), c.minimum) << c.name;
        EXPECT_EQ(curve.getDuration(), 90) << c.name;
        EXPECT_EQ(curve.getStartPosition(), 10) << c.name;
        EXPECT_TRUE(curve.getLooping()) << c.name;
        EXPECT_EQ(curve.getInvertSecondHalf(), c.invert) << c.name;
        EXPECT_EQ(curve.getResetWhenDisabled(), c.resetWhenDisabled) << c.name;
        // Of the versions listed, only 42 expects false here; the records of 11 to 31 all expect
        // true.
        EXPECT_EQ(curve.getResetInCheckpointRestart(), c.version < 32) << c.name;
    }
    auto& current = newNode<TriggerSystem::DataSourceCurve>(librarytypes::kDataSourceCurve);
    load(current, "curve_v42", 42);
    // save takes no version, so only a version 42 body can be expected back byte for byte.
    EXPECT_EQ(save(current), fixture("curve_v42"));
    // Tick counts outside their ranges are brought into them.
    load(current, "curve_v42_duration0", 42);
    EXPECT_EQ(current.getDuration(), 1);
    EXPECT_EQ(current.getStartPosition(), TriggerSystem::DataSourceCurve::kMaxTicks);
}

TEST_F(DataSourceRecordBands, OperationRecordsOfEveryBand)
{
    struct Case {
        const char* name;
        int32_t version;
        size_t bindings;
        float a;
        float b;
    };
    // Version 8 brings the operator alone, 9 adds the bindings, and 11 adds the operands. Until
    // then both operands are expected to be 0.
    const Case cases[] = {
        {"operation_v8", 8, 0, 0.0f, 0.0f},
        {"operation_v9", 9, 3, 0.0f, 0.0f},
        {"operation_v11", 11, 3, -6.0f, 4.0f},
    };
    for (const Case& c : cases) {
        auto& op = newNode<TriggerSystem::DataSourceOperation>(librarytypes::kDataSourceOperation);
        load(op, c.name, c.version);
        EXPECT_EQ(bindingCount(op), c.bindings) << c.name;
        EXPECT_EQ(op.getOperator(), 3) << c.name;
        EXPECT_EQ(op.getOperand(0), c.a) << c.name;
        EXPECT_EQ(op.getOperand(1), c.b) << c.name;
    }
    auto& current = newNode<TriggerSystem::DataSourceOperation>(librarytypes::kDataSourceOperation);
    load(current, "operation_v42", 42);
    EXPECT_EQ(current.getOperator(), 17);
    EXPECT_EQ(current.getOperand(1), -2.5f);
    EXPECT_EQ(save(current), fixture("operation_v42"));
}

TEST_F(DataSourceRecordBands, SingleOperationRecordsOfEveryBand)
{
    struct Case {
        const char* name;
        int32_t version;
        int32_t code;
        float operand;
    };
    // The operand is 0 for versions 8 and 9, and from 11 on it comes from the record. The fraction
    // of 2.5 shows up from version 20.
    const Case cases[] = {
        {"single_operation_v8", 8, 10, 0.0f},   {"single_operation_v9", 9, 2, 0.0f},
        {"single_operation_v11", 11, 10, -9.0f}, {"single_operation_v20", 20, 10, 2.5f},
        {"single_operation_v42", 42, 7, 2.5f},
    };
    for (const Case& c : cases) {
        auto& op = newNode<TriggerSystem::DataSourceSingleOperation>(librarytypes::kDataSourceSingleOperation);
        load(op, c.name, c.version);
        EXPECT_EQ(op.getOperator(), c.code) << c.name;
        EXPECT_EQ(op.getOperand(), c.operand) << c.name;
    }
    auto& current = newNode<TriggerSystem::DataSourceSingleOperation>(librarytypes::kDataSourceSingleOperation);
    load(current, "single_operation_v42", 42);
    EXPECT_EQ(save(current), fixture("single_operation_v42"));
}

TEST_F(DataSourceRecordBands, NaryOperationObjectInfoAndDistanceRecords)
{
    auto& n = newNode<TriggerSystem::DataSourceNOperation>(librarytypes::kDataSourceNOperation);
    load(n, "noperation_v42", 42);
    EXPECT_EQ(n.getOperator(), 6);
    // The record also lists a reference to no object. Loading drops it without failing, so two
    // operands remain.
    EXPECT_EQ(n.getOperands().getCount(), 2);
    EXPECT_TRUE(n.hasOperand(m_a) && n.hasOperand(m_b));
    Bytes expected = fixture("noperation_v42");
    // Written back without the reference to no object.
    const Bytes written = save(n);
    // The dropped reference takes two bytes, hence the difference in size. The bytes themselves
    // are not compared.
    EXPECT_EQ(written.size(), expected.size() - 2);

    struct InfoCase {
        const char* name;
        int32_t version;
        int32_t quantity;
        kz::BaseObject* target;
    };
    for (const InfoCase c : {InfoCase{"object_info_v39", 39, 23, m_a}, InfoCase{"object_info_v42", 42, 20, m_b}}) {
        auto& info = newNode<TriggerSystem::DataSourceObjectInfo>(librarytypes::kDataSourceObjectInfo);
        load(info, c.name, c.version);
        EXPECT_EQ(info.getQuantity(), c.quantity) << c.name;
        EXPECT_EQ(info.getTarget(), c.target) << c.name;
        // The version 39 body is left out because save writes the current layout only.
        if (c.version == 42) {
            EXPECT_EQ(save(info), fixture(c.name));
        }
    }

    struct DistanceCase {
        const char* name;
        int32_t version;
        int32_t measure;
        kz::BaseObject* first;
        kz::BaseObject* second;
        size_t bindings;
    };
    // Version 0 and 5 records have no bindings, and only version 42 names a second source; in the
    // older ones it must stay null. The version 9 row uses m_b as its first source, so a reader
    // that always took the first object after the node would fail.
    const DistanceCase cases[] = {
        {"distance_v0", 0, 2, m_a, nullptr, 0},  {"distance_v5", 5, 1, m_a, nullptr, 0},
        {"distance_v9", 9, 3, m_b, nullptr, 3},  {"distance_v42", 42, 2, m_a, m_b, 3},
    };
    for (const DistanceCase& c : cases) {
        auto& distance = newNode<TriggerSystem::DataSourceDistance>(librarytypes::kDataSourceDistance);
        load(distance, c.name, c.version);
        EXPECT_EQ(distance.getMeasure(), c.measure) << c.name;
        EXPECT_EQ(distance.getSource(0), c.first) << c.name;
        EXPECT_EQ(distance.getSource(1), c.second) << c.name;
        EXPECT_EQ(bindingCount(distance), c.bindings) << c.name;
    }
    auto& current = newNode<TriggerSystem::DataSourceDistance>(librarytypes::kDataSourceDistance);
    load(current, "distance_v42", 42);
    // Both sources and all three bindings have to survive for the bytes to match.
    EXPECT_EQ(save(current), fixture("distance_v42"));
}

} // namespace data_source_record_bands_test
