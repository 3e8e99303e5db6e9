/*
 * Checks the object serializer in both directions against byte streams put together by hand, so a
 * mistake shared by its reader and its writer still shows. RecordBytes and the record functions
 * lay out entries, readBytes and writeTree run the serializer with stderr captured, and shape
 * turns the resulting tree into a string to compare. A stream holds the nested entries first and
 * the after-records of the whole tree behind them, so a count of 0 unread bytes shows that both
 * passes stayed in step. The kinds live in the global ObjectFactory, which the fixture resets
 * around each test. Objects are reference counted: a root read without a parent belongs to the
 * test, which has to release it.
 */
#include "tests/support/SceneTestHelpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kz/base/kzHashKey.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/scene/kzObjectFactory.h"
#include "kz/graphics/engine/kzSceneObjectKinds.h"
#include "kz/graphics/engine/scene/kzObjectSerializer.h"
#include "kz/graphics/engine/scene/kzSceneObject.h"

namespace {

using kz::BaseObject;
using kz::graphics::engine::DummyObject;
using kz::graphics::engine::ObjectFactory;
using kz::graphics::engine::ObjectSerializer;
using kz::graphics::engine::SceneObject;

// ---- An independent little-endian writer for hand-built streams ----

class RecordBytes {
public:
    // Returns the writer itself, so that a whole record can be written as one chain in stream
    // order.
    RecordBytes& u8(uint8_t v)
    {
        m_data.push_back(v);
        return *this;
    }
    // Low byte first whatever the host's byte order: 0x1234 is stored as 34 12. The wider integers
    // are built on this one.
    RecordBytes& u16(uint16_t v) { return u8(uint8_t(v)).u8(uint8_t(v >> 8)); }
    RecordBytes& u32(uint32_t v) { return u16(uint16_t(v)).u16(uint16_t(v >> 16)); }
    // A negative value keeps its two's complement bits: -1 becomes four FF bytes.
    RecordBytes& i32(int32_t v) { return u32(uint32_t(v)); }
    RecordBytes& f32(float v)
    {
        // Copying the bits keeps the exact float, which the byte comparisons depend on; a cast to
        // uint32_t would convert the value instead.
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return u32(bits);
    }
    // Raw characters with neither a length nor a terminator; where the format wants a length, the
    // caller writes it first.
    RecordBytes& text(const std::string& s)
    {
        m_data.insert(m_data.end(), s.begin(), s.end());
        return *this;
    }
    RecordBytes& append(const RecordBytes& other)
    {
        m_data.insert(m_data.end(), other.m_data.begin(), other.m_data.end());
        return *this;
    }
    size_t size() const { return m_data.size(); }
    std::vector<uint8_t> m_data;
};

// The values of one base record, with defaults that describe an untouched object: scale 1,
// identity rotation and variation 0x3FFFFFFF. A test sets just the fields it is about.
struct Record {
    float m_position[3] = {0, 0, 0};
    float m_scale[3] = {1, 1, 1};
    float m_rotation[4] = {0, 0, 0, 1};
    float m_radius = 0;
    std::string m_identifier;
    uint32_t m_identifierHash = 0;  // used when the text is empty
    std::string m_name;
    uint32_t m_variation = 0x3FFFFFFF;
    uint32_t m_flags = 0;
    RecordBytes m_tags;  // tagged sections before the end tag
};

// Lays out a base record in stream order: 20 floats (80 bytes), the two hashes, the two texts with
// their lengths, variation, flags and the tagged sections. The hashes come before both texts, so
// an object can be identified even where its text is empty.
RecordBytes baseRecord(const Record& r)
{
    RecordBytes b;
    for (int i = 0; i < 3; ++i)
        b.f32(0);
    for (float v : r.m_position)
        b.f32(v);
    for (int i = 0; i < 6; ++i)
        b.f32(0);
    for (float v : r.m_scale)
        b.f32(v);
    for (float v : r.m_rotation)
        b.f32(v);
    b.f32(r.m_radius);
    // With text present the hash is computed from it and m_identifierHash is ignored; the field
    // counts only for a record that has a hash and no text.
    b.u32(r.m_identifier.empty() ? r.m_identifierHash : kz::hashString(r.m_identifier.c_str()));
    b.u32(r.m_name.empty() ? 0 : kz::hashString(r.m_name.c_str()));
    b.i32(int32_t(r.m_identifier.size())).text(r.m_identifier);
    b.i32(int32_t(r.m_name.size())).text(r.m_name);
    b.u32(r.m_variation).u32(r.m_flags);
    b.append(r.m_tags);
    // Tag 4 followed by a key, which is a 32-bit hash and a 16-bit text length, both 0 here. It
    // comes after the caller's own tags and before the 0 that ends the list.
    b.u8(4).u32(0).u16(0);  // the empty key every writer adds
    b.u8(0);
    return b;
}

// The current layout is two floats, 8 bytes. The old one has 0xFFFFFFFF where the first float
// would be and then nine floats, 40 bytes in all.
RecordBytes graphicsRecord(bool oldLayout = false)
{
    RecordBytes b;
    if (!oldLayout)
        return b.f32(0).f32(0);
    b.u32(0xFFFFFFFF);
    for (int i = 0; i < 9; ++i)
        b.f32(float(i));
    return b;
}

// Entry of a dummy with the given identifier and children entries, as a writer lays it out.
RecordBytes dummyEntry(const std::string& identifier, const std::vector<RecordBytes>& children = {}, Record record = {})
{
    // The record is passed by value, so this changes a copy; an identifier already set in the
    // record is replaced by the argument.
    record.m_identifier = identifier;
    RecordBytes b;
    // Type 1 and subtype 1 come before the records. Each child entry then follows a byte of 1, and
    // a 0 closes the list, so a leaf still ends with one 0 byte.
    b.i32(1).i32(1).append(baseRecord(record)).append(graphicsRecord());
    for (const RecordBytes& child : children)
        b.u8(1).append(child);
    b.u8(0);
    return b;
}

// Four bytes for a scene with nothing to join. The 16-bit value in the middle is the constraint
// count, which the lying streams further down set to 900 and to 1.
RecordBytes sceneAfterRecord() { return RecordBytes().u8(0).u16(0).u8(0); }

// ---- Helpers ----

class ObjectSerializerTest : public testing::Test {
protected:
    // Clearing first drops kinds left in the global factory by other code in the process, so each
    // test starts from the scene kinds alone.
    void SetUp() override
    {
        ObjectFactory::clear();
        kz::graphics::engine::registerSceneObjectKinds();
    }
    // Also removes kTestKind, which some of the tests register for themselves.
    void TearDown() override { ObjectFactory::clear(); }
};

// Runs one read over the bytes and reports through left how many were not consumed. The outcome is
// judged by the returned pointer together with serializer.failed(), because a null object alone
// does not mean failure.
BaseObject* readBytes(const RecordBytes& bytes, ObjectSerializer& serializer, BaseObject* parent = nullptr,
                      int* left = nullptr)
{
    // The stream works directly on the vector's memory without owning it, so bytes must outlive
    // the read. The cast only satisfies the constructor's pointer type.
    kz::MemoryStream in(const_cast<uint8_t*>(bytes.m_data.data()), int(bytes.size()),
                        kz::BaseStream::FLAG_BINARY | kz::BaseStream::FLAG_NOT_OWNER);
    // Many of the streams are broken on purpose; the messages they cause are captured and dropped
    // to keep the test output readable.
    testing::internal::CaptureStderr();
    BaseObject* object = serializer.read(in, parent);
    testing::internal::GetCapturedStderr();
    if (left)
        *left = in.getRemaining();
    return object;
}

// Returns the bytes whatever write() reports, so a tree with an object that fails can be examined
// too. The text on stderr is handed out only when log is given.
std::vector<uint8_t> writeTree(BaseObject* object, std::string* log = nullptr)
{
    kz::MemoryStream out(kz::BaseStream::FLAG_BINARY);
    ObjectSerializer serializer;
    testing::internal::CaptureStderr();
    serializer.write(out, object);
    const std::string captured = testing::internal::GetCapturedStderr();
    if (log)
        *log = captured;
    // The bytes are copied out because the stream and its buffer end with this function.
    return std::vector<uint8_t>(out.getData(), out.getData() + out.getSize());
}

std::string identifierOf(const BaseObject* object)
{
    return object->getIdentifier().getName().getData();
}

// Identifiers in pre-order, children in brackets: "root[a,b[c]]".
std::string shape(const BaseObject* object)
{
    // A leaf is its bare identifier, without brackets, so "root[a]" says both that a is there and
    // that it has no children.
    std::string s = identifierOf(object);
    if (object->getChildrenCount() == 0)
        return s;
    s += "[";
    for (int i = 0; i < object->getChildrenCount(); ++i)
        s += (i ? "," : "") + shape(object->getChild(i));
    return s + "]";
}

using zvtest::namedObject;

// The parent takes its own reference, so the creator's can be dropped here. Afterwards the child
// lives as long as its parent, and releasing the root is enough to free the tree.
void adoptChild(BaseObject* parent, BaseObject* child)
{
    parent->addChild(child);
    child->release();
}

// A kind with an after-record (a 32-bit word) whose write can be made to fail.
constexpr uint8_t kTestKind = 200;
// A fixed value rather than a counter: reading it back shows that the after pass stands at the
// right byte, but not whose word was read.
constexpr uint32_t kAfterWord = 0xA5A5F00D;

// A dummy under a kind of its own, with four bytes in the after pass. A test has to register
// kTestKind before reading such an object back, since the factory creates it by kind.
class AfterObject : public DummyObject {
public:
    AfterObject() : DummyObject(kTestKind) {}
    // With m_failWrite set, the base class is not called at all, so the failure comes before any
    // byte of the record.
    bool write(kz::OutputStream& out) override { return !m_failWrite && DummyObject::write(out); }
    bool writeAfter(kz::OutputStream& out) override
    {
        out.writeUInt32(kAfterWord);
        return true;
    }
    bool readAfter(kz::InputStream& in) override
    {
        // A short stream is refused before reading, which leaves m_after at 0; a wrong word is
        // stored and then refused.
        if (in.getRemaining() < 4)
            return false;
        in.readUInt32(m_after);
        return m_after == kAfterWord;
    }
    bool m_failWrite = false;
    unsigned m_after = 0;
};

// ---- Byte layout ----

TEST_F(ObjectSerializerTest, SingleObjectIsTypeSubTypeRecordAndEnd)
{
    DummyObject* object = namedObject("box");
    object->setName(kz::HashKey("crate", true));
    // Values that differ from the defaults, and from each other along the axes, so a swapped or
    // missing field changes the bytes compared below.
    object->setPosition({1, 2, 3});
    object->setScale({2, 2, 2});
    object->setRadius(4.5f);
    object->setVariation(0x11);
    Record r;
    r.m_position[0] = 1;
    r.m_position[1] = 2;
    r.m_position[2] = 3;
    r.m_scale[0] = r.m_scale[1] = r.m_scale[2] = 2;
    r.m_radius = 4.5f;
    r.m_name = "crate";
    r.m_variation = 0x11;
    const RecordBytes expected = dummyEntry("box", {}, r);  // the dummy has no after-record
    EXPECT_EQ(writeTree(object), expected.m_data);
    object->release();
}

TEST_F(ObjectSerializerTest, HandBuiltStreamReadsWithAllRecordVariants)
{
    Record euler;
    // Tag 3 carries three Euler angles. The record's own flags stay 0, so the Euler flag checked
    // after the read can only come from this tag.
    euler.m_tags.u8(3).f32(0.5f).f32(-0.25f).f32(1.0f);
    Record unknownTags;
    // Tag 1 without a tree, tag 2 with a key record, then tags the reader does not know.
    unknownTags.m_tags.u8(1).u8(0).u8(2).u32(77).u16(3).text("abc").u8(9).u8(200);
    unknownTags.m_variation = 0;  // reads as all variations
    // Bit 0 is already set in 0x12345. The reader keeps the low 16 bits, 0x2345, and clears bit 0,
    // which gives the 0x2344 expected below.
    unknownTags.m_flags = 0x12345 | 0x1;

    RecordBytes oldGraphics;
    Record hashOnly;
    // Only the hash goes into the stream. The object read from it has no name text, yet findObject
    // still finds it by the hash of "hidden".
    hashOnly.m_identifierHash = kz::hashString("hidden");
    oldGraphics.i32(1).i32(1).append(baseRecord(hashOnly)).append(graphicsRecord(true)).u8(0);

    RecordBytes scene;
    Record sceneRecord;
    sceneRecord.m_identifier = "scene";
    // The older scene layout listed nonzero bytes before its 0.
    scene.i32(1).i32(13).append(baseRecord(sceneRecord)).append(graphicsRecord()).u8(5).u8(6).u8(0);
    scene.u8(1).append(dummyEntry("rot", {}, euler));
    scene.u8(1).append(dummyEntry("tags", {}, unknownTags));
    scene.u8(1).append(oldGraphics);
    scene.u8(0);
    // The dummies have no after-record, so the scene's four bytes are all that the second pass has
    // to read for this tree.
    scene.append(sceneAfterRecord());

    ObjectSerializer serializer;
    int left = -1;
    BaseObject* root = readBytes(scene, serializer, nullptr, &left);
    ASSERT_NE(root, nullptr);
    EXPECT_FALSE(serializer.failed());
    EXPECT_EQ(left, 0);
    EXPECT_EQ(root->getSubType(), kz::OBJECT_TYPE_SCENE);
    EXPECT_EQ(root->getReferenceCount(), 1);
    ASSERT_EQ(root->getChildrenCount(), 3);

    const BaseObject* rot = root->getChild(0);
    EXPECT_TRUE(rot->getFlags() & kz::OBJECT_FLAG_EULER_ROTATION);
    EXPECT_EQ(rot->getEulerRotation(), kz::Vector3<float>(0.5f, -0.25f, 1.0f));

    const BaseObject* tags = root->getChild(1);
    EXPECT_EQ(tags->getVariation(), 0x3FFFFFFFu);
    EXPECT_EQ(tags->getFlags(), 0x2344) << "low 16 bits, bounds flag cleared";

    BaseObject* hidden = root->getChild(2);
    EXPECT_FALSE(hidden->getIdentifier().hasName());
    EXPECT_EQ(root->findObject(kz::HashKey("hidden")), hidden);
    root->release();
}

// ---- Round trips ----

TEST_F(ObjectSerializerTest, TreeRoundTripSkipsFlaggedChildrenInBothPasses)
{
    ObjectFactory::registerGraphicsKind(kTestKind, [] { return static_cast<BaseObject*>(new AfterObject()); });
    SceneObject* root = namedObject<SceneObject>("root");
    // Already of unit length (0.36 + 0.64 = 1), and set apart from the Euler angles. The check of
    // y on the copy shows that both forms are kept side by side.
    root->setRotation(kz::Quaternion<float>(0.0f, 0.6f, 0.0f, 0.8f));
    root->setEulerRotation({0.1f, 0.2f, 0.3f});
    DummyObject* a = namedObject("a");
    AfterObject* b = namedObject<AfterObject>("b");
    AfterObject* c = namedObject<AfterObject>("c");
    DummyObject* instanced = namedObject("instanced");
    instanced->addFlag(kz::OBJECT_FLAG_INSTANCED);
    // Has an after-record of its own: if only the first pass skipped it, four extra bytes would
    // remain and left would not be 0.
    AfterObject* unsaved = namedObject<AfterObject>("unsaved");
    unsaved->addFlag(kz::OBJECT_FLAG_NOT_SERIALIZED);
    adoptChild(b, c);
    adoptChild(a, b);
    adoptChild(root, instanced);
    adoptChild(root, a);
    adoptChild(root, unsaved);
    // Has a bit above the default mask 0x3FFFFFFF, to show that the value is stored unmasked.
    root->setVariation(0x40000003);

    const std::vector<uint8_t> bytes = writeTree(root);
    RecordBytes stream;
    stream.m_data = bytes;
    ObjectSerializer serializer;
    int left = -1;
    BaseObject* copy = readBytes(stream, serializer, nullptr, &left);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(shape(copy), "root[a[b[c]]]");
    EXPECT_EQ(copy->getVariation(), 0x40000003u);
    EXPECT_TRUE(copy->getFlags() & kz::OBJECT_FLAG_EULER_ROTATION);
    EXPECT_EQ(copy->getEulerRotation(), kz::Vector3<float>(0.1f, 0.2f, 0.3f));
    EXPECT_EQ(copy->getRotation().y, 0.6f);
    // The instanced child was added before a but is not in the stream, so a is child 0 of the copy
    // and b is child 0 of a.
    const AfterObject* readB = static_cast<const AfterObject*>(copy->getChild(0)->getChild(0));
    EXPECT_EQ(readB->m_after, kAfterWord);
    EXPECT_EQ(static_cast<const AfterObject*>(readB->getChild(0))->m_after, kAfterWord);

    // Written again, the copy gives the same bytes.
    EXPECT_EQ(writeTree(copy), bytes);
    copy->release();
    root->release();
}

TEST_F(ObjectSerializerTest, ObjectThatCannotBeWrittenIsTakenBackWithItsAfterPart)
{
    ObjectFactory::registerGraphicsKind(kTestKind, [] { return static_cast<BaseObject*>(new AfterObject()); });
    DummyObject* root = namedObject("root");
    AfterObject* good = namedObject<AfterObject>("good");
    AfterObject* bad = namedObject<AfterObject>("bad");
    AfterObject* last = namedObject<AfterObject>("last");
    bad->m_failWrite = true;
    // The orphan could be written itself, but it has to disappear together with its parent's
    // entry.
    adoptChild(bad, namedObject("orphan"));
    adoptChild(root, good);
    adoptChild(root, bad);
    adoptChild(root, last);
    std::string log;
    RecordBytes stream;
    stream.m_data = writeTree(root, &log);
    EXPECT_NE(log.find("Exception writefirst object"), std::string::npos) << log;
    EXPECT_NE(log.find("bad"), std::string::npos) << log;

    ObjectSerializer serializer;
    int left = -1;
    BaseObject* copy = readBytes(stream, serializer, nullptr, &left);
    ASSERT_NE(copy, nullptr);
    // The check that catches a leftover after-word of the failed object. All the words are equal,
    // so "last" would accept the wrong one and four bytes would stay unread.
    EXPECT_EQ(left, 0);
    EXPECT_EQ(shape(copy), "root[good,last]");
    EXPECT_EQ(static_cast<const AfterObject*>(copy->getChild(1))->m_after, kAfterWord);
    copy->release();
    root->release();
}

TEST_F(ObjectSerializerTest, GroupsOfOneTwoAndNestedItems)
{
    // One tree: its root comes back alone, without a parent.
    {
        RecordBytes group;
        // A group is the text GFX2 followed by entries listed like children: a 1 before each and a
        // 0 at the end.
        group.text("GFX2").u8(1).append(dummyEntry("only", {dummyEntry("kid")})).u8(0);
        ObjectSerializer serializer;
        DummyObject* ignoredParent = namedObject("parent");
        BaseObject* object = readBytes(group, serializer, ignoredParent);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(shape(object), "only[kid]");
        EXPECT_EQ(object->getParent(), nullptr);
        EXPECT_EQ(object->getReferenceCount(), 1);
        EXPECT_EQ(ignoredParent->getChildrenCount(), 0) << "a group is not attached to the parent";
        object->release();
        ignoredParent->release();
    }
    // Two trees: a dummy holding both.
    {
        RecordBytes group;
        group.text("GFX2").u8(1).append(dummyEntry("one")).u8(1).append(dummyEntry("two")).u8(0);
        ObjectSerializer serializer;
        BaseObject* object = readBytes(group, serializer);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->getSubType(), kz::OBJECT_TYPE_DUMMY);
        // The holder made for a group has all 32 bits set, unlike the 0x3FFFFFFF of a default
        // record.
        EXPECT_EQ(object->getVariation(), 0xFFFFFFFFu);
        ASSERT_EQ(object->getChildrenCount(), 2);
        EXPECT_EQ(identifierOf(object->getChild(0)), "one");
        EXPECT_EQ(identifierOf(object->getChild(1)), "two");
        object->release();
    }
    // A nested group joins the outer one as an item; a scene tree keeps its after part in step.
    {
        RecordBytes scene;
        Record r;
        r.m_identifier = "scene";
        // The scene's after-record follows its own entry directly, ahead of the group's next
        // separator: each tree in a group is finished in both passes before the next begins.
        scene.i32(1).i32(13).append(baseRecord(r)).append(graphicsRecord()).u8(0).u8(0).append(sceneAfterRecord());
        RecordBytes inner;
        inner.text("GFX2").u8(1).append(dummyEntry("x")).u8(1).append(dummyEntry("y")).u8(0);
        RecordBytes group;
        group.text("GFX2").u8(1).append(scene).u8(1).append(inner).u8(1).append(dummyEntry("z")).u8(0);
        ObjectSerializer serializer;
        int left = -1;
        BaseObject* object = readBytes(group, serializer, nullptr, &left);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(left, 0);
        ASSERT_EQ(object->getChildrenCount(), 3);
        EXPECT_EQ(identifierOf(object->getChild(0)), "scene");
        EXPECT_EQ(object->getChild(1)->getChildrenCount(), 2);
        EXPECT_EQ(identifierOf(object->getChild(2)), "z");
        object->release();
    }
}

TEST_F(ObjectSerializerTest, ReadWithParentAttachesTheTree)
{
    DummyObject* parent = namedObject("parent");
    ObjectSerializer serializer;
    BaseObject* object = readBytes(dummyEntry("child"), serializer, parent);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->getParent(), parent);
    // The parent has the only reference, so the test must not release the object;
    // parent->release() at the end frees it.
    EXPECT_EQ(object->getReferenceCount(), 1) << "held by the parent only";
    EXPECT_EQ(shape(parent), "parent[child]");

    // A failed read leaves the parent as it was.
    RecordBytes bad = dummyEntry("broken", {dummyEntry("k")});
    // The last 18 bytes are the two closing zeros, the child's graphics record (8) and its empty
    // key with the end tag (8). Cutting 20 therefore ends the stream in the middle of k's flags,
    // when "broken" is already partly built.
    bad.m_data.resize(bad.size() - 20);
    EXPECT_EQ(readBytes(bad, serializer, parent), nullptr);
    EXPECT_TRUE(serializer.failed());
    EXPECT_EQ(shape(parent), "parent[child]");
    parent->release();
}

// ---- Unknown kinds ----

TEST_F(ObjectSerializerTest, UnknownTypeIsSkippedWithItsChildrenAndUnknownSubTypeEndsTheRead)
{
    // Type 2 carries no record: its children are read and dropped, the rest stays in step.
    RecordBytes collision;
    // After the type word come the children at once, with neither a subtype nor records.
    collision.i32(2).u8(1).append(dummyEntry("dropped")).u8(0);
    RecordBytes tree = RecordBytes().i32(1).i32(1);
    {
        Record r;
        r.m_identifier = "root";
        tree.append(baseRecord(r)).append(graphicsRecord());
    }
    tree.u8(1).append(collision).u8(1).append(dummyEntry("kept")).u8(0);
    ObjectSerializer serializer;
    BaseObject* object = readBytes(tree, serializer);
    ASSERT_NE(object, nullptr);
    EXPECT_FALSE(serializer.failed());
    EXPECT_EQ(shape(object), "root[kept]");
    object->release();

    // A stream holding nothing but a skipped type gives null without an error, so callers need
    // failed() to tell this from a broken stream.
    BaseObject* none = readBytes(collision, serializer);
    EXPECT_EQ(none, nullptr);
    EXPECT_FALSE(serializer.failed());

    // Pairs of type and subtype. 256 and -1 do not fit in a byte, and type 3 refuses the subtype 1
    // that type 1 accepts.
    const int unknownKinds[][2] = {{1, 0}, {1, 5}, {1, 11}, {1, 22}, {1, 256}, {1, -1}, {3, 1}, {3, 4}};
    for (const auto& kind : unknownKinds) {
        RecordBytes b = RecordBytes().i32(1).i32(1);
        b.append(baseRecord(Record())).append(graphicsRecord());
        b.u8(1).append(dummyEntry("before"));
        // The entry is complete and well formed apart from its kind, so the kind alone makes the
        // read fail. The root and "before", read by then, are not returned either.
        b.u8(1).i32(kind[0]).i32(kind[1]).append(baseRecord(Record())).append(graphicsRecord()).u8(0);
        b.u8(0);
        EXPECT_EQ(readBytes(b, serializer), nullptr) << kind[0] << "/" << kind[1];
        EXPECT_TRUE(serializer.failed());
    }
}

// ---- Truncated, deep and lying streams ----

TEST_F(ObjectSerializerTest, StreamEndingAtASeparatorKeepsTheTreeSoFar)
{
    const RecordBytes full = dummyEntry("root", {dummyEntry("a"), dummyEntry("b")});
    const RecordBytes child = dummyEntry("a");
    // Cut right after the first child's entry, where the root's next separator is due.
    const size_t headLength = full.size() - 1 - child.size() - 1;  // end byte, "b" entry, its separator
    RecordBytes cut;
    cut.m_data.assign(full.m_data.begin(), full.m_data.begin() + long(headLength));
    ObjectSerializer serializer;
    BaseObject* object = readBytes(cut, serializer);
    ASSERT_NE(object, nullptr);
    EXPECT_FALSE(serializer.failed());
    EXPECT_EQ(shape(object), "root[a]");
    object->release();
}

TEST_F(ObjectSerializerTest, EveryTruncationEitherFailsCleanlyOrKeepsACompletePrefix)
{
    ObjectFactory::registerGraphicsKind(kTestKind, [] { return static_cast<BaseObject*>(new AfterObject()); });
    SceneObject* root = namedObject<SceneObject>("root");
    AfterObject* a = namedObject<AfterObject>("a");
    adoptChild(a, namedObject("a1"));
    adoptChild(root, a);
    adoptChild(root, namedObject("b"));
    RecordBytes full;
    full.m_data = writeTree(root);
    root->release();
    for (size_t length = 0; length < full.size(); ++length) {
        RecordBytes cut;
        cut.m_data.assign(full.m_data.begin(), full.m_data.begin() + long(length));
        ObjectSerializer serializer;
        BaseObject* object = readBytes(cut, serializer);
        // The root's kind is known in this test, so null may only mean a failure and has to be
        // reported as one.
        if (object == nullptr) {
            EXPECT_TRUE(serializer.failed()) << length;
            continue;
        }
        EXPECT_FALSE(serializer.failed()) << length;
        const std::string s = shape(object);
        // The shapes a cut may leave: children are missing only from the end, and no object
        // appears half read.
        EXPECT_TRUE(s == "root" || s == "root[a[a1]]" || s == "root[a[a1],b]" || s == "root[a]") << length << " " << s;
        object->release();
    }
}

TEST_F(ObjectSerializerTest, NestingIsBoundedAtSixtyFourLevels)
{
    // The leaf counts as level 1 and each round wraps one more object around it, so chain(64) is
    // 63 objects "n" around the leaf.
    auto chain = [](int levels) {
        RecordBytes b = dummyEntry("leaf");
        for (int i = 1; i < levels; ++i)
            b = dummyEntry("n", {b});
        return b;
    };
    ObjectSerializer serializer;
    BaseObject* deepest = readBytes(chain(64), serializer);
    ASSERT_NE(deepest, nullptr);
    int depth = 1;
    for (const BaseObject* o = deepest; o->getChildrenCount() > 0; o = o->getChild(0))
        ++depth;
    EXPECT_EQ(depth, 64);
    deepest->release();

    // One level too many fails the whole read; the tree is not cut off at the limit.
    EXPECT_EQ(readBytes(chain(65), serializer), nullptr);
    EXPECT_TRUE(serializer.failed());
    EXPECT_EQ(readBytes(chain(300), serializer), nullptr);

    // Groups count as levels too.
    RecordBytes groups = dummyEntry("g");
    // A group with one item returns that item alone, so 70 of them would still give a single
    // object. The limit therefore applies to the nesting of the stream, not to the depth of the
    // resulting tree.
    for (int i = 0; i < 70; ++i)
        groups = RecordBytes().text("GFX2").u8(1).append(groups).u8(0);
    EXPECT_EQ(readBytes(groups, serializer), nullptr);
    EXPECT_TRUE(serializer.failed());
}

TEST_F(ObjectSerializerTest, LyingLengthsAndCountsFailCleanly)
{
    auto withIdentifierLength = [](int32_t length) {
        RecordBytes b = RecordBytes().i32(1).i32(1);
        for (int i = 0; i < 20; ++i)
            b.f32(0);
        b.f32(0).u32(0).u32(0).i32(length).text("abc");
        return b;
    };
    // The two zeros end the scene's own list and its children, so the bytes in after stand exactly
    // where the second pass begins.
    auto sceneWithAfter = [](const RecordBytes& after) {
        Record r;
        r.m_identifier = "s";
        RecordBytes b = RecordBytes().i32(1).i32(13).append(baseRecord(r)).append(graphicsRecord()).u8(0).u8(0);
        return b.append(after);
    };
    // A long identifier is read whole when the bytes are there.
    const std::string longName(300, 'q');
    Record longRecord;
    longRecord.m_identifier = longName;
    RecordBytes longEntry = RecordBytes().i32(1).i32(1).append(baseRecord(longRecord)).append(graphicsRecord()).u8(0);

    struct Case {
        const char* m_what;
        RecordBytes m_bytes;
    };
    // In the row with 900 constraints one byte follows the count. The record cut short ends inside
    // the 16-bit count, and the last two rows end before the four-byte type is complete.
    const Case cases[] = {
        {"identifier longer than the stream", withIdentifierLength(0x7FFFFFFF)},
        {"negative identifier length", withIdentifierLength(-4)},
        {"constraint count beyond the stream", sceneWithAfter(RecordBytes().u8(0).u16(900).u8(0))},
        {"constraints not joined yet", sceneWithAfter(RecordBytes().u8(0).u16(1).u8(0).u8(0))},
        {"animation containers not joined yet", sceneWithAfter(RecordBytes().u8(1).u8(0).u8(0).u16(0).u8(0))},
        {"after-record cut short", sceneWithAfter(RecordBytes().u8(0).u8(0))},
        {"empty stream", RecordBytes()},
        {"three bytes", RecordBytes().u8(1).u8(0).u8(0)},
    };
    for (const Case& c : cases) {
        // A new serializer for each case, so a failure cannot be carried over from the row before.
        ObjectSerializer serializer;
        EXPECT_EQ(readBytes(c.m_bytes, serializer), nullptr) << c.m_what;
        EXPECT_TRUE(serializer.failed()) << c.m_what;
    }

    ObjectSerializer serializer;
    BaseObject* object = readBytes(longEntry, serializer);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(identifierOf(object), longName);
    object->release();
}

TEST_F(ObjectSerializerTest, ReadFirstAndReadAfterAreTheTwoPasses)
{
    Record r;
    r.m_identifier = "s";
    RecordBytes b = RecordBytes().i32(1).i32(13).append(baseRecord(r)).append(graphicsRecord()).u8(0);
    b.u8(1).append(dummyEntry("d")).u8(0);
    // Taken before the after-record is appended, so it marks the point where the first pass has to
    // stop.
    const size_t entryLength = b.size();
    b.append(sceneAfterRecord());
    // Opened only after the last append, because growing the vector may move its memory and the
    // stream keeps the pointer.
    kz::MemoryStream in(b.m_data.data(), int(b.size()), kz::BaseStream::FLAG_BINARY | kz::BaseStream::FLAG_NOT_OWNER);
    ObjectSerializer serializer;
    BaseObject* object = serializer.readFirst(in, nullptr);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(in.getReadPosition(), int(entryLength));
    EXPECT_TRUE(serializer.readAfter(in, object));
    EXPECT_EQ(in.getRemaining(), 0);
    // With no object there is nothing to read, and this counts as success even at the end of the
    // stream.
    EXPECT_TRUE(serializer.readAfter(in, nullptr));
    object->release();
}

}  // namespace
