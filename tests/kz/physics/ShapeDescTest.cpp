/*
 * Tests BulletShapeDesc as a stored record, as a value type and as a hash key. Records are written
 * to and read from byte vectors through writeRecord() and readRecord(), and most start from
 * kBoxRecord, which tests cut at its tail and extend with other tags. The ShapeDesc fixture
 * installs testLoader so that mesh names inside a record resolve without files, and m_log shows
 * what the reader asked for. Later tests feed in damaged or too deeply nested records, try
 * descriptions the format cannot hold, and finally run one record through the object manager's own
 * loader and a file on disk.
 */
#include "kz/physics/kzBulletShapeDesc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kz/base/kzMemoryStream.h"
#include "kz/base/kzStream.h"
#include "kz/base/kzString.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/engine/kzObjectManager.h"
#include "kz/graphics/engine/kzPolygonMeshContainer.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/support/ScratchFolder.h"

namespace {

using kz::BulletShapeDesc;
using kz::MemoryStream;
using kz::Quaternion;
using kz::Vector3;
using Bytes = std::vector<uint8_t>;

// Uses EXPECT rather than ASSERT because the function returns a value, and a fatal assertion works
// only in a void function. After a failed write the caller still gets whatever bytes the stream
// holds.
Bytes writeRecord(const BulletShapeDesc& desc)
{
    MemoryStream out(kz::BaseStream::FLAG_BINARY);
    EXPECT_TRUE(desc.write(out));
    // The bytes are copied out because the stream goes away when the function returns.
    return Bytes(out.getData(), out.getData() + out.getSize());
}

// The stream takes a copy so that the test's bytes stay untouched.
bool readRecord(BulletShapeDesc& desc, const Bytes& bytes)
{
    // One byte more than needed, so that an empty record still gets a real block to pass on.
    auto* block = new unsigned char[bytes.size() + 1];
    if (!bytes.empty()) {
        std::memcpy(block, bytes.data(), bytes.size());
    }
    MemoryStream in(block, static_cast<int>(bytes.size()), kz::BaseStream::FLAG_BINARY);
    // Only the block of an empty record is deleted here; any other is left to the stream. As this
    // happens before the read, an empty record has to fail on its size alone, without touching a
    // byte.
    if (bytes.empty()) {
        delete[] block;
    }
    return desc.read(in);
}

// Adds literal bytes to a record under construction, mostly tags with their values after a
// shortened kBoxRecord.
void append(Bytes& to, std::initializer_list<uint8_t> bytes)
{
    to.insert(to.end(), bytes);
}

// A hand-made loader standing in for the object library: every name gives a new container whose
// name key keeps the name. Counts the calls.
struct LoaderLog {
    std::vector<std::string> m_names;
    std::vector<std::string> m_categories;
};

// Returns a container the caller must release, as the compound test does. The name "missing" is
// logged as well but gives null, which stands for a mesh that cannot be opened.
kz::graphics::PolygonMeshContainer* testLoader(const char* name, const char* category, void* context)
{
    auto* log = static_cast<LoaderLog*>(context);
    log->m_names.emplace_back(name);
    log->m_categories.emplace_back(category);
    if (std::strcmp(name, "missing") == 0) {
        return nullptr;
    }
    auto* container = new kz::graphics::PolygonMeshContainer();
    // The second argument makes the key keep its text. Writing a record needs that text, since a
    // mesh is stored by name and not by hash.
    container->setName(kz::HashKey(name, true));
    return container;
}

class ShapeDesc : public testing::Test {
protected:
    // The log's address goes in as the context pointer, so the loader must be taken out again
    // before the fixture and its log are destroyed.
    void SetUp() override { kz::graphics::setMeshLoader(testLoader, &m_log); }
    void TearDown() override { kz::graphics::setMeshLoader(nullptr, nullptr); }

    LoaderLog m_log;
};

// A box of half extents (0.5, 0.25, 1.5), scale (1, 2, 3), at (1, 0, 0), no rotation.
const Bytes kBoxRecord = {
    0x01,                                                                    // kind
    0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x40, 0x40,  // scale 1, 2, 3
    0x00, 0x00, 0x00, 0x3f, 0x00, 0x00, 0x80, 0x3e, 0x00, 0x00, 0xc0, 0x3f,  // size 0.5, 0.25, 1.5
    0x00, 0x00, 0x80, 0x3f,                                                  // radius 1
    0x01,                                                                    // mesh mode
    0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // position
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3f, // rotation
    0x00, 0x00,                                                              // no children
    0x00,                                                                    // no mesh name
    0x01, 0x00, 0x00,                                                        // tag 1: recentre, body kind
    0x02, 0x01,                                                              // tag 2: margin applied
    0x00,                                                                    // end
};

// Builds the description that kBoxRecord spells out. Fields not set here, such as the rotation and
// the body kind, come from the constructor and setBox(), so changing one of those defaults also
// breaks the byte comparison.
BulletShapeDesc makeBox()
{
    BulletShapeDesc desc;
    desc.setBox(Vector3<float>(0.5f, 0.25f, 1.5f), Vector3<float>(1.0f, 2.0f, 3.0f));
    desc.m_position = Vector3<float>(1.0f, 0.0f, 0.0f);
    return desc;
}

TEST_F(ShapeDesc, BoxRecordIsByteExactBothWays)
{
    // Comparing with fixed bytes catches a mistake that writer and reader share, which a mere
    // round trip would let through.
    EXPECT_EQ(writeRecord(makeBox()), kBoxRecord);

    BulletShapeDesc read;
    ASSERT_TRUE(readRecord(read, kBoxRecord));
    EXPECT_EQ(read.m_kind, BulletShapeDesc::ShapeBox);
    EXPECT_EQ(read.m_size, Vector3<float>(0.5f, 0.25f, 1.5f));
    EXPECT_EQ(read.m_scale, Vector3<float>(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(read.m_position, Vector3<float>(1.0f, 0.0f, 0.0f));
    // A freshly read description is marked as having a stale hash.
    EXPECT_EQ(read.m_hashDirty, 1);
    EXPECT_EQ(writeRecord(read), kBoxRecord);
}

// Packs the different kinds of payload into one compound: a plain box, a rotated sphere, a hull
// with its own vertices and a mesh held by name. The four children must come back in the order
// they were pushed, each with its own data.
TEST_F(ShapeDesc, CompoundWithMeshAndVerticesRoundTrips)
{
    BulletShapeDesc compound;
    compound.reset();
    compound.m_kind = BulletShapeDesc::ShapeCompound;
    compound.pushChild(makeBox());
    BulletShapeDesc sphere;
    sphere.setSphere(0.75f, Vector3<float>(2.0f, 1.0f, 1.0f));
    sphere.m_rotation = Quaternion<float>(0.0f, 0.6f, 0.0f, 0.8f);
    compound.pushChild(sphere);

    BulletShapeDesc hull;
    const Vector3<float> points[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    hull.setConvexHull(points, 4, Vector3<float>(1, 1, 1));
    // These two differ from the zero bytes kBoxRecord has under tag 1, so losing that tag would
    // show.
    hull.m_recentreMesh = true;
    hull.m_bodyKind = BulletShapeDesc::BodyGhost;
    compound.pushChild(hull);

    kz::graphics::PolygonMeshContainer* mesh = testLoader("meshes/rock", "x", &m_log);
    BulletShapeDesc withMesh;
    withMesh.setMesh(mesh, Vector3<float>(1, 1, 1), BulletShapeDesc::MeshTriangles);
    // withMesh holds its own reference by now, so the one testLoader() returned can go.
    mesh->release();
    compound.pushChild(withMesh);

    const Bytes first = writeRecord(compound);
    BulletShapeDesc read;
    // The direct call to testLoader() above was logged too. Clearing the log first means that the
    // single entry expected below can only come from the read.
    m_log = LoaderLog();
    ASSERT_TRUE(readRecord(read, first));
    ASSERT_EQ(read.getChildCount(), 4);
    EXPECT_EQ(read.getChild(0).m_kind, BulletShapeDesc::ShapeBox);
    EXPECT_EQ(read.getChild(1).m_kind, BulletShapeDesc::ShapeSphere);
    EXPECT_EQ(read.getChild(1).m_rotation, Quaternion<float>(0.0f, 0.6f, 0.0f, 0.8f));
    EXPECT_EQ(read.getChild(2).getVertexCount(), 4);
    EXPECT_EQ(read.getChild(2).getVertices()[3], Vector3<float>(0, 0, 1));
    EXPECT_TRUE(read.getChild(2).m_recentreMesh);
    EXPECT_EQ(read.getChild(2).m_bodyKind, BulletShapeDesc::BodyGhost);
    ASSERT_NE(read.getChild(3).getMesh(), nullptr);
    // The loader made a new container, so identity is checked by the hash of the name and not by
    // pointer.
    EXPECT_EQ(read.getChild(3).getMesh()->getName().getHash(), kz::HashKey("meshes/rock").getHash());
    ASSERT_EQ(m_log.m_names.size(), 1u);
    EXPECT_EQ(m_log.m_categories[0], "collision");
    // Writing the result again compares all stored fields at once, including those not checked one
    // by one above.
    EXPECT_EQ(writeRecord(read), first);
}

// Bit 0 of the tag 2 value says whether the margin is already taken off the size. When it is clear
// or the tag is absent, the read takes 0.02 off: x goes from 0.5 to 0.48 and y from 0.25 to 0.23.
// Value 3 has the bit set and leaves the size alone; value 2 has it clear and is reduced.
TEST_F(ShapeDesc, MarginRule)
{
    struct Case {
        const char* name;
        bool hasTag2;
        uint8_t value;
        float expectedX;
    };
    const Case cases[] = {
        {"no tag 2", false, 0, 0.48f},
        {"tag 2 value 0", true, 0, 0.48f},
        {"tag 2 value 1", true, 1, 0.5f},
        {"tag 2 value 3", true, 3, 0.5f},
        {"tag 2 value 2", true, 2, 0.48f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the last three bytes, which are tag 2, its value and the end tag. The record stays
        // open for the case's own tag and a new end.
        Bytes record(kBoxRecord.begin(), kBoxRecord.end() - 3);
        if (c.hasTag2) {
            append(record, {0x02, c.value});
        }
        append(record, {0x00});
        BulletShapeDesc read;
        ASSERT_TRUE(readRecord(read, record));
        EXPECT_FLOAT_EQ(read.m_size.x, c.expectedX);
        // Half extent y starts 0.25 below x and loses the same amount, so the difference stays
        // 0.25 in each case.
        EXPECT_FLOAT_EQ(read.m_size.y, c.expectedX - 0.25f);
        // Whatever the record said, the bit is set after a read, because by then the size has the
        // margin off.
        EXPECT_EQ(read.m_marginApplied & 1, 1);

        // Written again, the reduction is recorded and not applied a second time.
        const Bytes again = writeRecord(read);
        BulletShapeDesc second;
        ASSERT_TRUE(readRecord(second, again));
        EXPECT_EQ(second.m_size, read.m_size);
        EXPECT_EQ(writeRecord(second), again);
    }
}

TEST_F(ShapeDesc, UnknownTagsHaveNoPayloadAndStoredFieldsOnlyAreRead)
{
    // Tags 7 and 200 before tag 2: each is skipped alone.
    Bytes record(kBoxRecord.begin(), kBoxRecord.end() - 3);
    // 0xc8 is tag 200. Had the reader taken a length or a value after tag 7, it would have
    // swallowed bytes up to tag 2, and the box would come out reduced to 0.48 instead of 0.5.
    append(record, {0x07, 0xc8, 0x02, 0x01, 0x00});
    BulletShapeDesc read;
    // Both fields are moved off their defaults first, so the checks below prove that the read sets
    // them back.
    read.m_stiffness = Vector3<float>(2, 2, 2);
    read.m_contactResponse = 0;
    ASSERT_TRUE(readRecord(read, record));
    EXPECT_EQ(read.m_size, Vector3<float>(0.5f, 0.25f, 1.5f));
    // Neither is stored: a read gives the defaults whatever the description held before.
    EXPECT_EQ(read.m_stiffness, Vector3<float>(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(read.m_contactResponse, 1);
}

// The same description is read into repeatedly, so each step also shows that a read replaces the
// mesh left by the one before.
TEST_F(ShapeDesc, MeshNames)
{
    BulletShapeDesc read;
    // Length 0: no mesh, the loader is not asked.
    ASSERT_TRUE(readRecord(read, kBoxRecord));
    EXPECT_EQ(read.getMesh(), nullptr);
    EXPECT_TRUE(m_log.m_names.empty());

    // 255 bytes, the longest a record holds; backslashes reach the loader as slashes.
    std::string name(255, 'a');
    name[3] = '\\';
    // Drops everything from the name length on: the length byte, tag 1 with two values, tag 2 with
    // one and the end tag. What stays ends with the child count, ready for a new name.
    Bytes record(kBoxRecord.begin(), kBoxRecord.end() - 7);
    // The name length is a single byte, hence the limit of 255.
    record.push_back(255);
    record.insert(record.end(), name.begin(), name.end());
    append(record, {0x01, 0x00, 0x00, 0x02, 0x01, 0x00});
    ASSERT_TRUE(readRecord(read, record));
    ASSERT_NE(read.getMesh(), nullptr);
    ASSERT_EQ(m_log.m_names.size(), 1u);
    std::string expected = name;
    expected[3] = '/';
    EXPECT_EQ(m_log.m_names[0], expected);

    // A name the loader cannot open leaves the description without a mesh; the record still reads.
    Bytes missing(kBoxRecord.begin(), kBoxRecord.end() - 7);
    append(missing, {7, 'm', 'i', 's', 's', 'i', 'n', 'g', 0x01, 0x00, 0x00, 0x02, 0x01, 0x00});
    ASSERT_TRUE(readRecord(read, missing));
    // The description still held the mesh of the previous read, so null here means that the old
    // mesh was let go and not kept as a fallback.
    EXPECT_EQ(read.getMesh(), nullptr);

    // Without a loader, names resolve to nothing.
    kz::graphics::setMeshLoader(nullptr, nullptr);
    // Keeps anything the failed lookup prints out of the test output; the text itself is not
    // checked.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(readRecord(read, record));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(read.getMesh(), nullptr);
}

// Covers what a description does as a value: which data reset() leaves, how setters replace
// vertices, and how copies and children relate.
TEST_F(ShapeDesc, ResetSettersCopiesAndChildren)
{
    BulletShapeDesc desc;
    const Vector3<float> points[] = {{1, 2, 3}, {4, 5, 6}};
    desc.setConvexHull(points, 2, Vector3<float>(1, 1, 1));
    desc.reset();
    EXPECT_EQ(desc.m_kind, BulletShapeDesc::ShapeNone);
    EXPECT_EQ(desc.getVertexCount(), 2) << "reset keeps the vertices";
    const Vector3<float> other[] = {{7, 8, 9}};
    // Sets fewer points than the two still held, so the old ones must be replaced and not added
    // to.
    desc.setConvexHull(other, 1, Vector3<float>(1, 1, 1));
    ASSERT_EQ(desc.getVertexCount(), 1);
    EXPECT_EQ(desc.getVertices()[0], Vector3<float>(7, 8, 9));

    BulletShapeDesc parent;
    parent.m_kind = BulletShapeDesc::ShapeCompound;
    for (int i = 0; i < 3; ++i) {
        BulletShapeDesc child;
        child.setSphere(static_cast<float>(i + 1), Vector3<float>(1, 1, 1));
        parent.pushChild(child);
    }
    BulletShapeDesc copy(parent);
    // Self-assignment must not clear the children before copying them; the count of three below
    // would then be zero.
    copy = copy;
    ASSERT_EQ(copy.getChildCount(), 3);
    BulletShapeDesc last;
    // Children come off the end: the radii pushed were 1, 2 and 3, so the first one popped has
    // radius 3.
    ASSERT_TRUE(copy.popChild(last));
    EXPECT_EQ(last.m_radius, 3.0f);
    EXPECT_EQ(copy.getChildCount(), 2);
    EXPECT_EQ(parent.getChildCount(), 3) << "a copy is deep";

    // Assigning one of its own children to a description.
    parent = parent.getChild(1);
    EXPECT_EQ(parent.m_kind, BulletShapeDesc::ShapeSphere);
    EXPECT_EQ(parent.m_radius, 2.0f);
    EXPECT_EQ(parent.getChildCount(), 0);

    copy.clearChildren();
    // Popping from an empty list reports false instead of failing.
    EXPECT_FALSE(copy.popChild(last));
}

// Pins the exact bytes that are hashed and the resulting values. Any change to the layout of the
// image, to a default or to the hash function shows up here, even if hashes would still agree
// among themselves.
TEST(ShapeDescHash, ImageAndValueAreFixed)
{
    // Values from an independent implementation of the image and of lookup2.
    BulletShapeDesc desc;
    uint8_t image[BulletShapeDesc::kHashImageSize];
    desc.writeHashImage(image);
    const Bytes expectedImage = {
        0x0a, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x80, 0x3f,
        0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x80, 0x3f,
        0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3f,
        0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3f, 0x00, 0x00, 0x00, 0x3f, 0x00, 0x00, 0x00, 0x3f,
    };
    // Comparing the whole array also fixes its size at 80 bytes.
    EXPECT_EQ(Bytes(image, image + sizeof(image)), expectedImage);
    EXPECT_EQ(desc.computeHash(), 0x8a00a50cu);

    desc.setBox(Vector3<float>(0.5f, 0.25f, 1.5f), Vector3<float>(1, 1, 1));
    EXPECT_EQ(desc.computeHash(), 0x426107c1u);
    EXPECT_EQ(desc.getHash(), 0x426107c1u);
    EXPECT_EQ(desc.m_hashDirty, 1) << "computing the hash leaves the flag to the rebuild";
}

// Two descriptions built separately must hash alike, and changing any one listed field must change
// the hash. A field left out of the hash would let two different shapes pass for the same one.
TEST(ShapeDescHash, EqualDescriptionsHashAlikeAndEachFieldCounts)
{
    auto build = []() {
        BulletShapeDesc desc;
        desc.m_kind = BulletShapeDesc::ShapeCompound;
        BulletShapeDesc child;
        const Vector3<float> points[] = {{1, 2, 3}, {4, 5, 6}};
        child.setConvexHull(points, 2, Vector3<float>(1, 1, 1));
        desc.pushChild(child);
        return desc;
    };
    BulletShapeDesc a = build();
    BulletShapeDesc b = build();
    const uint32_t base = a.computeHash();
    EXPECT_EQ(b.computeHash(), base);

    // Lives on the stack with a reference count of 1, so descriptions must give back exactly what
    // they take. Its name key need not keep the text, as nothing here is written to a record.
    kz::graphics::PolygonMeshContainer mesh;
    mesh.setName(kz::HashKey("rock"));

    struct Change {
        const char* name;
        // A plain function pointer, so the lambdas cannot capture anything; the mesh is passed to
        // each of them, though only one uses it.
        void (*apply)(BulletShapeDesc&, kz::graphics::PolygonMeshContainer*);
    };
    const Change changes[] = {
        {"kind", [](BulletShapeDesc& d, kz::graphics::PolygonMeshContainer*) { d.m_kind = BulletShapeDesc::ShapeBox; }},
        {"scale", [](BulletShapeDesc& d, kz::graphics::PolygonMeshContainer*) { d.m_scale.z = 2.0f; }},
        {"size", [](BulletShapeDesc& d, kz::graphics::PolygonMeshContainer*) { d.m_size.y = 2.0f; }},
        {"radius", [](BulletShapeDesc& d, kz::graphics::PolygonMeshContainer*) { d.m_radius = 2.0f; }},
        {"mesh mode", [](BulletShapeDesc& d, kz::graphics::PolygonMeshContainer*) { d.m_meshMode = 2; }},
        {"body kind", [](BulletShapeDesc& d, kz::graphics::PolygonMeshContainer*) { d.m_bodyKind = 1; }},
        {"margin", [](BulletShapeDesc& d, kz::graphics::PolygonMeshContainer*) { d.m_marginApplied = 3; }},
        {"position", [](BulletShapeDesc& d, kz::graphics::PolygonMeshContainer*) { d.m_position.x = 0.5f; }},
        {"rotation", [](BulletShapeDesc& d, kz::graphics::PolygonMeshContainer*) { d.m_rotation.w = -1.0f; }},
        {"recentre", [](BulletShapeDesc& d, kz::graphics::PolygonMeshContainer*) { d.m_recentreMesh = true; }},
        {"contact response", [](BulletShapeDesc& d, kz::graphics::PolygonMeshContainer*) { d.m_contactResponse = 0; }},
        {"stiffness", [](BulletShapeDesc& d, kz::graphics::PolygonMeshContainer*) { d.m_stiffness.z = 0.6f; }},
        {"mesh", [](BulletShapeDesc& d, kz::graphics::PolygonMeshContainer* m) { d.setMeshContainer(m); }},
        {"own vertices", [](BulletShapeDesc& d, kz::graphics::PolygonMeshContainer*) { d.resizeVertices(1); }},
        {"child vertex", [](BulletShapeDesc& d, kz::graphics::PolygonMeshContainer*) { d.getChild(0).getVertices()[1].x = 9; }},
        {"child added", [](BulletShapeDesc& d, kz::graphics::PolygonMeshContainer*) { d.pushChild(BulletShapeDesc()); }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        // Built anew for each entry, so that one change cannot hide the effect of another.
        BulletShapeDesc changed = build();
        change.apply(changed, &mesh);
        EXPECT_NE(changed.computeHash(), base);
        // A copy hashes like its source.
        BulletShapeDesc copy(changed);
        // getHash() is read after computeHash() ran on the same object above, so it gives the
        // value for the changed fields.
        EXPECT_EQ(copy.computeHash(), changed.getHash());
    }
    EXPECT_EQ(mesh.getReferenceCount(), 1) << "every copy gave its mesh reference back";
}

// ---- Hostile records ----

Bytes nested(int depth)
{
    BulletShapeDesc desc;
    desc.setSphere(1.0f, Vector3<float>(1, 1, 1));
    for (int i = 1; i < depth; ++i) {
        BulletShapeDesc parent;
        parent.m_kind = BulletShapeDesc::ShapeCompound;
        parent.pushChild(desc);
        // pushChild() has already copied desc into parent, so overwriting it loses nothing.
        desc = parent;
    }
    return writeRecord(desc);
}

// A failed read must return false and leave an empty description, with nothing kept from its
// earlier state or from the part already read.
TEST_F(ShapeDesc, HostileRecordsFailCleanly)
{
    BulletShapeDesc compound;
    compound.m_kind = BulletShapeDesc::ShapeCompound;
    compound.pushChild(makeBox());
    const Vector3<float> points[] = {{1, 2, 3}, {4, 5, 6}};
    BulletShapeDesc hull;
    hull.setConvexHull(points, 2, Vector3<float>(1, 1, 1));
    compound.pushChild(hull);
    const Bytes good = writeRecord(compound);

    testing::internal::CaptureStderr();
    // Every proper prefix is a record cut short.
    for (size_t length = 0; length < good.size(); ++length) {
        BulletShapeDesc read;
        // Starts from a valid sphere, so ShapeNone afterwards proves that the failure cleared it.
        read.setSphere(3.0f, Vector3<float>(1, 1, 1));
        EXPECT_FALSE(readRecord(read, Bytes(good.begin(), good.begin() + static_cast<long>(length)))) << length;
        EXPECT_EQ(read.m_kind, BulletShapeDesc::ShapeNone) << length;
        EXPECT_EQ(read.getChildCount(), 0) << length;
    }

    // Kind 1, scale 12, size 12, radius 4, mesh mode 1, position 12 and rotation 16 bytes add up
    // to 58. The count takes two bytes and the name length follows at 60.
    const size_t childCountAt = 58;
    struct Case {
        const char* name;
        Bytes record;
    };
    std::vector<Case> cases;
    {
        Bytes r = kBoxRecord;
        // Counts are signed 16-bit with the low byte first: ff ff is -1, and ff 7f below is 32767,
        // far more children than the bytes left could hold.
        r[childCountAt] = 0xff;
        r[childCountAt + 1] = 0xff;
        cases.push_back({"negative child count", r});
        r[childCountAt] = 0xff;
        r[childCountAt + 1] = 0x7f;
        cases.push_back({"child count beyond the record", r});
        r = kBoxRecord;
        // Claims a name of 200 bytes where six are left.
        r[childCountAt + 2] = 200;
        cases.push_back({"name length beyond the record", r});
        r = Bytes(kBoxRecord.begin(), kBoxRecord.end() - 1);
        // Tag 3 carries the vertices, led by their count. Here that is -1; the next record says
        // 0x1000, or 4096 vertices, with four bytes behind it.
        append(r, {0x03, 0xff, 0xff, 0x00});
        cases.push_back({"negative vertex count", r});
        r = Bytes(kBoxRecord.begin(), kBoxRecord.end() - 1);
        append(r, {0x03, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00});
        cases.push_back({"vertex count beyond the record", r});
        r = Bytes(kBoxRecord.begin(), kBoxRecord.end() - 1);
        cases.push_back({"no end tag", r});
        cases.push_back({"nested 17 deep", nested(17)});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BulletShapeDesc read;
        EXPECT_FALSE(readRecord(read, c.record));
        EXPECT_EQ(read.m_kind, BulletShapeDesc::ShapeNone);
        EXPECT_EQ(read.getVertexCount(), 0);
    }
    testing::internal::GetCapturedStderr();

    BulletShapeDesc deep;
    // One level less than the refused record above, which fixes the limit at exactly 16.
    ASSERT_TRUE(readRecord(deep, nested(16)));
    int depth = 1;
    // Follows the first child down to the sphere, which has none. Starting at 1 counts the
    // outermost description.
    for (const BulletShapeDesc* d = &deep; d->getChildCount() > 0; d = &d->getChild(0)) {
        ++depth;
    }
    EXPECT_EQ(depth, 16);
}

TEST(ShapeDescWrite, RefusesWhatItsFieldsCannotHold)
{
    testing::internal::CaptureStderr();
    BulletShapeDesc hull;
    hull.m_kind = BulletShapeDesc::ShapeConvexHull;
    // One vertex above the limit; write() has to refuse rather than store a count cut to fit.
    hull.resizeVertices(BulletShapeDesc::kMaxVertices + 1);
    MemoryStream out(kz::BaseStream::FLAG_BINARY);
    EXPECT_FALSE(hull.write(out));

    kz::graphics::PolygonMeshContainer mesh;
    // 256 characters is one more than the length byte can express; cut to a byte it would read as
    // 0, which means no mesh.
    mesh.setName(kz::HashKey(std::string(256, 'n').c_str(), true));
    BulletShapeDesc withMesh;
    // The mesh is declared before this description and so outlives it, which lets the description
    // release its reference in time.
    withMesh.setMesh(&mesh, Vector3<float>(1, 1, 1), BulletShapeDesc::MeshHull);
    EXPECT_FALSE(withMesh.write(out));
    testing::internal::GetCapturedStderr();
}

} // namespace

// The object manager's mesh loader, installed as the engine installs it: a record naming an object
// file (with Windows separators) gets that file's collision meshes.
TEST(ShapeDescObjectFile, RecordNamingAFileGetsItsShapeThroughTheHook)
{
    zvtest::ScratchFolder folder("shape-meshes");
    Bytes file = {'O', 'B', 'J', 1, 'L', 'R', '0', '0', '4'};
    // Appends the value with its low byte first, whatever the byte order of the machine.
    const auto u32 = [&file](uint32_t v) { append(file, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); };
    for (int i = 0; i < 3; ++i)
        u32(0x3F800000u); // scale 1
    // The length of the text that follows: "collision" has nine characters.
    u32(9);
    for (char c : std::string("collision"))
        file.push_back(static_cast<uint8_t>(c));
    for (int i = 0; i < 12; ++i)
        u32(0); // head: format word, two unused words, near, far, one unused float, the box
    u32(1);     // one entry: a material key, geometry, no bones, three vertices of no data, one triangle
    // The comma operator runs these calls from left to right, so the bytes land in the order
    // written.
    u32(0x1234), append(file, {0, 0, 1, 0, 3, 0}), u32(0), u32(1), append(file, {0, 0, 1, 0, 2, 0, 0});
    const std::string path = folder.write("rocks/stone.obj", std::string(file.begin(), file.end()));

    // Creates a file manager only if none exists yet. Otherwise the pointer stays null, and the
    // delete at the end does nothing.
    kz::file::FileManager* files = kz::file::g_fileManager != nullptr ? nullptr : kz::file::createFileManager();
    kz::ServiceRegistry services;
    auto* objects = new kz::graphics::engine::ObjectManager();
    kz::registerService(objects, kz::ServiceObjectManager);
    kz::graphics::engine::ObjectManager::installHooks(objects);

    std::string name = path;
    // Turns the slash just before "stone.obj" into a backslash, so the file is found only if the
    // separator is converted on reading.
    name[name.size() - std::strlen("/stone.obj")] = '\\';
    // The name goes in behind a one-byte length, so a longer scratch path would be cut by the cast
    // below and give a broken record.
    ASSERT_LE(name.size(), 255u);
    Bytes record(kBoxRecord.begin(), kBoxRecord.end() - 7);
    record.push_back(static_cast<uint8_t>(name.size()));
    record.insert(record.end(), name.begin(), name.end());
    append(record, {0x01, 0x00, 0x00, 0x02, 0x01, 0x00});
    {
        BulletShapeDesc read;
        ASSERT_TRUE(readRecord(read, record));
        ASSERT_NE(read.getMesh(), nullptr);
        EXPECT_EQ(read.getMesh()->getCollisionMeshCount(), 1);
        // The container belongs to this manager, so the shape came through the installed hook and
        // not from testLoader().
        EXPECT_EQ(read.getMesh()->getOwner(), objects);
        EXPECT_EQ(objects->getCachedObjectCount(), 1);
    }
    // The description let go of the container, which left the cache.
    EXPECT_EQ(objects->getCachedObjectCount(), 0);

    // Undone in reverse order of setup: the hook goes first, so that nothing can reach the manager
    // while it is unregistered and deleted.
    kz::graphics::engine::ObjectManager::removeHooks();
    kz::unregisterService(kz::ServiceObjectManager);
    delete objects;
    delete files;
}
