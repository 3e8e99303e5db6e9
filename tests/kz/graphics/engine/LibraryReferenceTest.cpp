/*
 * Exercises objects that show library content by reference: building, overriding, cloning, saving,
 * flattening and animating it, and what happens when an entry is missing or contains itself. The
 * fixture writes small scene files, then reads a library whose ids match the constants below; a
 * reference made afterwards builds its content from that library. Many tests write an object to
 * bytes with sceneBytes() and read it back to see what the record keeps. Objects are reference
 * counted, so whatever a test creates, clones or reads back it also releases.
 */
#include "kz/base/kzHashKey.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/base/kzString.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/engine/kzActorObject.h"
#include "kz/graphics/engine/scene/kzAnimationContainer.h"
#include "kz/graphics/engine/scene/kzAnimationControl.h"
#include "kz/graphics/engine/scene/kzAnimationValueLink.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/kzInstanceObject.h"
#include "kz/graphics/engine/kzMeshObject.h"
#include "kz/graphics/engine/kzMeshObjectDecalContainer.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/scene/kzObjectFactory.h"
#include "kz/graphics/engine/kzSceneObjectKinds.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/scene/kzObjectList.h"
#include "kz/graphics/engine/kzObjectManager.h"
#include "kz/graphics/engine/scene/kzObjectSerializer.h"
#include "kz/graphics/engine/kzSerializedObject.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/support/AnimationScene.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ObjectLibraryFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace serializedtest {

using kz::BaseObject;
using kz::HashKey;
using kz::String;
using kz::graphics::engine::ActorObject;
using kz::graphics::engine::AnimationValueLink;
using kz::graphics::engine::InstanceObject;
using kz::graphics::engine::DummyObject;
using kz::graphics::engine::MeshObject;
using kz::graphics::engine::ObjectCollection;
using kz::graphics::engine::ObjectManager;
using kz::graphics::engine::ObjectSerializer;
using kz::graphics::engine::SerializedObject;
using zvtest::sceneBytes;

// Property key for the radius; setRadiusThrough() combines it with a part's hash to address one
// object inside the content.
const uint32_t kRadius = kz::hashString("m_radius");

// Ids of the small library below.
constexpr uint32_t kPart = 30;     // a dummy root with the children "glow" and "dim" (radius 5)
constexpr uint32_t kBox = 31;      // a mesh object over objects/box.mdl
constexpr uint32_t kSelf = 32;     // holds a serialized object naming itself
constexpr uint32_t kWrapped = 34;  // a serialized "Part" wrapper at the identity
constexpr uint32_t kPinned = 35;   // a root that takes a reference on the object it is attached to
constexpr uint32_t kShared = 36;   // a serialized "Pinned" wrapper at the identity
constexpr uint32_t kClip = 37;     // a scene object whose clip moves "wheel" along x from 2 to 10

// The kind stored with a PinningRoot and the one its factory is registered under have to agree, or
// the scene file could not bring the type back.
constexpr uint8_t kPinKind = 203;

// A content root that, while pinning is on, holds a reference on the serialized object it is
// attached to, as anything that shares the wrapper would.
class PinningRoot : public DummyObject {
public:
    PinningRoot() : DummyObject(kPinKind) {}
    // Without this override, copies made from the library's prototype would not be PinningRoot
    // objects and would pin nothing.
    BaseObject* clone(bool withChildren, uint32_t mask) override
    {
        auto* copy = new PinningRoot();
        copy->copyFrom(*this);
        if (withChildren)
            copy->copyChildren(*this, mask);
        return copy;
    }
    // Pins the wrapper when the variation is set on a root that already has a parent. A root
    // without a parent, such as the top of a scene, pins nothing even while pinning is on.
    void setVariation(uint32_t mask) override
    {
        DummyObject::setVariation(mask);
        if (s_pinning && getParent() != nullptr) {
            getParent()->addRef();
            s_pinned.push_back(getParent());
        }
    }
    // Gives back one reference for each one taken. The list is emptied afterwards so a second call
    // cannot release the same objects again.
    static void unpinAll()
    {
        for (BaseObject* object : s_pinned)
            object->release();
        s_pinned.clear();
    }
    // Off except around the createObject() call under test, so writing the files and reading the
    // library take no references.
    static inline bool s_pinning = false;
    static inline std::vector<BaseObject*> s_pinned;
};

// Name and identifier are set to the same key, so a part can be looked up by either. The caller
// owns the returned reference.
BaseObject* dummy(const char* name, float radius = 0.0f)
{
    auto* object = new DummyObject();
    object->setName(HashKey(name, true));
    object->setIdentifier(HashKey(name, true));
    object->setRadius(radius);
    return object;
}

// Drops the creation reference once the parent holds the child, leaving the parent as owner. The
// returned pointer is borrowed and is valid while the parent keeps the child.
BaseObject* adopt(BaseObject* parent, BaseObject* child)
{
    parent->addChild(child);
    child->release();
    return child;
}

// The id is resolved at once, so the content depends on what the library holds at the time of the
// call. The caller owns the result.
SerializedObject* reference(uint32_t id)
{
    auto* object = new SerializedObject();
    object->setObjectById(id, 0, false);
    return object;
}

// The string is taken by value to give the stream a writable buffer that lasts for the whole read.
// The not-owner flag keeps the stream from freeing memory that belongs to the string. The result
// is null when the record is refused.
BaseObject* readBytes(std::string bytes)
{
    kz::MemoryStream in(bytes.data(), static_cast<int>(bytes.size()),
                        kz::BaseStream::FLAG_BINARY | kz::BaseStream::FLAG_NOT_OWNER);
    ObjectSerializer serializer;
    return serializer.read(in, nullptr);
}

// Returns -1 when there is no content or no such part. The radii used here are not negative, so -1
// cannot be mistaken for a real one.
float radiusOf(SerializedObject* object, const char* part)
{
    BaseObject* found = object->getContent() != nullptr ? object->getContent()->findObject(HashKey(part)) : nullptr;
    return found != nullptr ? found->getRadius() : -1.0f;
}

// Writes through the wrapper's own property lookup instead of touching the part directly, so the
// wrapper records the value as an override that saving and cloning can carry along.
void setRadiusThrough(SerializedObject* object, const char* part, float value)
{
    AnimationValueLink link;
    link.prepare();
    ASSERT_TRUE(object->findProperty(kRadius, link, HashKey(part).getHash()));
    link.m_owner->setPropertyData(link, &value, 4);
}

// Counts wrappers along the first child of each content. A wrapper without content counts as 0, so
// the empty one that ends a bounded chain is left out.
int nestingOf(BaseObject* object)
{
    auto* serialized = dynamic_cast<SerializedObject*>(object);
    if (serialized == nullptr || serialized->getContent() == nullptr)
        return 0;
    BaseObject* inner = serialized->getContent()->getFirstChild();
    return 1 + (inner != nullptr ? nestingOf(inner) : 0);
}

// The library of the ids above; its object files are written while it is still empty, so the
// references in them stay empty until instances are made.
class LibraryReferences : public zvtest::ObjectLibraryFixture {
protected:
    LibraryReferences() : ObjectLibraryFixture("serialized") {}

    // The kinds are registered before objects are written, and the files exist before the library
    // that names them is read. Reading the library earlier would let the references fill in while
    // the files are being written.
    void SetUp() override
    {
        kz::graphics::engine::registerSceneObjectKinds();
        ObjectLibraryFixture::SetUp();
        BaseObject* part = dummy("part");
        adopt(part, dummy("glow", 5.0f));
        adopt(part, dummy("dim", 5.0f));
        writeSceneFile("scenes/part.scn", part);
        BaseObject* self = dummy("self");
        // The identifier lets a test find the nested wrapper by name, since the reference itself
        // points back at the entry being built.
        adopt(self, reference(kSelf))->setIdentifier(HashKey("inner", true));
        writeSceneFile("scenes/self.scn", self);
        BaseObject* wrapped = dummy("wrapped");
        adopt(wrapped, reference(kPart));
        writeSceneFile("scenes/wrapped.scn", wrapped);
        // This actor has one animation container and the bare one has none; instance loading tells
        // them apart by their entry counts.
        auto* actor = new ActorObject();
        actor->getAnimationControl()->addContainer(HashKey("walk", true));
        writeSceneFile("scenes/actor.scn", actor);
        writeSceneFile("scenes/bare.scn", new ActorObject());
        kz::graphics::engine::ObjectFactory::registerGraphicsKind(
            kPinKind, [] { return static_cast<BaseObject*>(new PinningRoot()); });
        BaseObject* pinned = new PinningRoot();
        pinned->setName(HashKey("pinned", true));
        writeSceneFile("scenes/pinned.scn", pinned);
        BaseObject* shared = dummy("shared");
        adopt(shared, reference(kPinned));
        writeSceneFile("scenes/shared.scn", shared);
        {
            zvtest::Scene scene;
            kz::graphics::engine::Animation* move = zvtest::objectClip(scene.clip, scene.wheel, "move");
            // The channel is reset first so that it holds nothing but the line from 2 to 10.
            move->getChannel(0) = kz::graphics::engine::AnimationChannel();
            zvtest::line(move->getChannel(0), 2.0f, 10.0f);
            m_folder.write("scenes/clip.scn", sceneBytes(scene.root));
        }
        // The IDs here must stay equal to the constants at the top, because the tests refer to
        // entries by those constants.
        readLibrary("<collection><categories><category name=\"Objects\"><objects>"
                    "<object name=\"Part\" filename=\"scenes/part.scn\" ID=\"30\"/>"
                    "<object name=\"Box\" filename=\"objects/box.mdl\" ID=\"31\"/>"
                    "<object name=\"Self\" filename=\"scenes/self.scn\" ID=\"32\"/>"
                    "<object name=\"Wrapped\" filename=\"scenes/wrapped.scn\" ID=\"34\"/>"
                    "<object name=\"Pinned\" filename=\"scenes/pinned.scn\" ID=\"35\"/>"
                    "<object name=\"Shared\" filename=\"scenes/shared.scn\" ID=\"36\"/>"
                    "<object name=\"Clip\" filename=\"scenes/clip.scn\" ID=\"37\"/>"
                    "</objects></category></categories></collection>");
    }
    // The library goes first, while the factory for its pinned root is still registered. The null
    // factory then clears the entry, so the kind does not carry over into other tests.
    void TearDown() override
    {
        ObjectLibraryFixture::TearDown();
        kz::graphics::engine::ObjectFactory::registerGraphicsKind(kPinKind, nullptr);
    }
};

TEST_F(LibraryReferences, ContentIsBuiltOnceAndMarked)
{
    auto* object = new SerializedObject();
    // Set before the content exists, so the loop below shows that building passes the mark down to
    // the objects it creates.
    object->addFlag(kz::OBJECT_FLAG_USER_MARK);
    object->setObject(String("Part"), 0, false);
    BaseObject* content = object->getContent();
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(object->getChildrenCount(), 1);
    object->setObject(String("Part"), object->getVariation(), false);
    EXPECT_EQ(object->getContent(), content) << "the same name and variation build nothing again";
    EXPECT_EQ(content->getIdentifier(), HashKey("part")) << "without an identifier the content keeps its own";
    kz::ObjectList list;
    // The flags are checked on the collected list and not just on the root, because children need
    // the instanced mark as well.
    content->collectObjects(list);
    for (int32_t i = 0; i < list.getCount(); ++i) {
        EXPECT_NE(list[i]->getFlags() & kz::OBJECT_FLAG_INSTANCED, 0);
        EXPECT_NE(list[i]->getFlags() & kz::OBJECT_FLAG_USER_MARK, 0);
    }
    // An object set by name has id 0. Setting it by id further down does the reverse and leaves
    // the name empty.
    EXPECT_EQ(object->getObjectId(), 0u);

    // With an identifier on the wrapper, the content takes that one instead of its own, so "part"
    // becomes "track7".
    object->setIdentifier(HashKey("track7", true));
    object->setObjectById(kPart, 0, false);
    EXPECT_EQ(object->getContent()->getIdentifier(), HashKey("track7"));
    EXPECT_TRUE(object->getObjectName().isEmpty());

    // A name neither in the library nor a file: no content, the name kept for writing back.
    {
        zvtest::LogCapture log;
        object->setObject(String("scenes/none.scn"), 0, false);
        EXPECT_NE(log.finish().find("Cannot find object scenes/none.scn"), std::string::npos);
    }
    EXPECT_EQ(object->getContent(), nullptr);
    // The round trip shows that a name which could not be resolved survives saving, so the
    // reference is not lost when its file is absent.
    BaseObject* back = readBytes(sceneBytes(object));
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(static_cast<SerializedObject*>(back)->getObjectName().getData(), "scenes/none.scn");
    back->release();
    object->release();
}

TEST_F(LibraryReferences, RecordsKeepReferenceOverridesAndDynamicFlag)
{
    struct Case {
        uint32_t id;
        const char* name;
        bool dynamic;
        bool content;
    };
    // One row refers by id, one by name and one to nothing. The last has no content to override,
    // so the radius checks are skipped for it.
    const Case cases[] = {
        {kPart, "", false, true},
        {0, "Part", true, true},
        {0, "", false, false}, // written by id, with id 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* object = new SerializedObject();
        if (c.id != 0)
            object->setObjectById(c.id, 0, false);
        else if (*c.name != 0)
            object->setObject(String(c.name), 0, false);
        object->setDynamic(c.dynamic);
        if (c.content) {
            // Both parts have radius 5 in the library. The 2.5 must come back from the record,
            // while the 1 is the value that is left out of it.
            setRadiusThrough(object, "glow", 2.5f);
            setRadiusThrough(object, "dim", 1.0f);
        }
        BaseObject* back = readBytes(sceneBytes(object));
        ASSERT_NE(back, nullptr);
        ASSERT_EQ(back->getSubType(), kz::OBJECT_TYPE_SERIALIZED);
        auto* copy = static_cast<SerializedObject*>(back);
        EXPECT_EQ(copy->getObjectId(), c.id);
        EXPECT_STREQ(copy->getObjectName().getData(), c.name);
        EXPECT_EQ((copy->getFlags() & kz::OBJECT_FLAG_DYNAMIC_CONTENT) != 0, c.dynamic);
        EXPECT_EQ(copy->getContent() != nullptr, c.content);
        if (c.content) {
            EXPECT_EQ(radiusOf(copy, "glow"), 2.5f);
            // Values all 1 are not written: the library's value comes back.
            EXPECT_EQ(radiusOf(copy, "dim"), 5.0f);
        }
        back->release();
        object->release();
    }
}

TEST_F(LibraryReferences, PropertiesVariationAndUpdate)
{
    SerializedObject* object = reference(kWrapped);
    ASSERT_NE(object->getContent(), nullptr);
    AnimationValueLink link;
    link.prepare();
    // The lookup must fail for an unknown part and must also leave no trace, since an override
    // table created by a mere search would be saved with the object.
    EXPECT_FALSE(object->findProperty(kRadius, link, HashKey("nobody").getHash()));
    EXPECT_EQ(object->getOverrides(), nullptr) << "a key naming nothing makes no table";

    // The wrapper inside stays while the mask is unchanged; another mask rebuilds with the
    // option, which dissolves it.
    BaseObject* before = object->getContent();
    ASSERT_NE(before->getFirstChild(), nullptr);
    EXPECT_EQ(before->getFirstChild()->getSubType(), kz::OBJECT_TYPE_SERIALIZED);
    // Setting the same mask again must keep the same content pointer; a rebuild would throw away
    // the content and whatever refers to it.
    object->setVariation(object->getVariation());
    EXPECT_EQ(object->getContent(), before);
    // From here on the pointer in "before" may refer to released content, so it is not used again.
    object->setVariation(1);
    // The rebuilt content may lie where the old one did: told apart by what it holds.
    BaseObject* rebuilt = object->getContent();
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(rebuilt->getVariation(), 1u);
    ASSERT_NE(rebuilt->getFirstChild(), nullptr);
    EXPECT_NE(rebuilt->getFirstChild()->getSubType(), kz::OBJECT_TYPE_SERIALIZED);
    EXPECT_EQ(rebuilt->getFirstChild()->getName(), HashKey("part"));
    // The rebuild changes the content but not the reference: the id still names the library entry.
    EXPECT_EQ(object->getObjectId(), kWrapped);

    EXPECT_EQ(object->getTime(), 0.0f);
    // Time adds up over the calls, 0.5 + 0.25 = 0.75, and the rebuild above has not advanced it.
    object->update(0.5f);
    object->update(0.25f);
    EXPECT_EQ(object->getTime(), 0.75f);

    kz::List<String> names;
    object->listProperties(names);
    object->release();
}

TEST_F(LibraryReferences, CloneKeepsOverridesAndSharesDecals)
{
    SerializedObject* object = reference(kPart);
    object->setIdentifier(HashKey("piece", true));
    setRadiusThrough(object, "glow", 2.5f);
    BaseObject* copy = object->clone(true, kz::OBJECT_VARIATION_ALL);
    auto* serialized = static_cast<SerializedObject*>(copy);
    EXPECT_EQ(serialized->getObjectId(), kPart);
    ASSERT_NE(serialized->getContent(), nullptr);
    // The clone builds content of its own and the overrides are applied to it again: "glow" has
    // 2.5 in both, and the untouched "dim" shows the library's 5.
    EXPECT_NE(serialized->getContent(), object->getContent());
    EXPECT_EQ(radiusOf(serialized, "glow"), 2.5f);
    EXPECT_EQ(radiusOf(serialized, "dim"), 5.0f);
    copy->release();
    object->release();

    SerializedObject* box = reference(kBox);
    box->setIdentifier(HashKey("crate", true));
    box->createDecalContainer();
    auto* mesh = dynamic_cast<MeshObject*>(box->getContent());
    ASSERT_NE(mesh, nullptr);
    ASSERT_NE(mesh->getMesh(), nullptr);
    ASSERT_EQ(box->getDecalContainerCount(), 1);
    // Wrapper and mesh hold the same container, not two equal ones. The clone's mesh must point at
    // it too, so a decal added through one of them shows on the others.
    EXPECT_EQ(box->getDecalContainer(0), mesh->getDecalContainer(0));
    BaseObject* boxCopy = box->clone(true, kz::OBJECT_VARIATION_ALL);
    auto* copyMesh = dynamic_cast<MeshObject*>(static_cast<SerializedObject*>(boxCopy)->getContent());
    ASSERT_NE(copyMesh, nullptr);
    EXPECT_EQ(copyMesh->getDecalContainer(0), box->getDecalContainer(0));
    // Written and read back, the decal block gives the content fresh containers.
    BaseObject* back = readBytes(sceneBytes(box));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(static_cast<SerializedObject*>(back)->getDecalContainerCount(), 1);
    back->release();
    boxCopy->release();
    box->release();
}

TEST_F(LibraryReferences, SelfContainingEntryStopsAtTheBound)
{
    BaseObject* made = nullptr;
    {
        zvtest::LogCapture log;
        // Building the entry builds the reference inside it, which builds the entry again; a depth
        // bound has to end this.
        made = m_library->createObject(kSelf, kz::OBJECT_VARIATION_ALL, false);
        const std::string text = log.finish();
        const std::string warning = "nested deeper than 16 levels";
        ASSERT_NE(text.find(warning), std::string::npos);
        // The first and last match are at the same position, so the warning was logged once and
        // not at each level on the way back.
        EXPECT_EQ(text.find(warning), text.rfind(warning)) << "one warning";
    }
    ASSERT_NE(made, nullptr);
    BaseObject* inner = made->findObject(HashKey("inner"));
    ASSERT_NE(inner, nullptr);
    // Nested wrappers share the identifier "inner", so the full depth is counted only if
    // findObject() returns the outermost one.
    EXPECT_EQ(nestingOf(inner), SerializedObject::kMaxContentDepth);
    made->release();
}

TEST_F(LibraryReferences, LibraryWalksSeeContents)
{
    // The flat copy places the content's meshes at the serialized object's transform composed
    // with their own.
    SerializedObject* wrapper = reference(kBox);
    // The holder and the mesh add no offset of their own, so the flattened mesh must end up at the
    // wrapper's (0, 3, 0).
    wrapper->setPosition(kz::Vector3<float>(0.0f, 3.0f, 0.0f));
    BaseObject* holder = dummy("holder");
    adopt(holder, wrapper);
    auto* entry = new ObjectCollection::ObjectInfo();
    // The entry takes over the creation reference of the holder without adding one, so for now the
    // entry is its owner.
    entry->m_prototype = kz::Ref<kz::ReferenceCounted>::adopt(holder);
    BaseObject* flat = m_library->createFlatCopy(entry, kz::OBJECT_VARIATION_ALL);
    ASSERT_NE(flat, nullptr);
    ASSERT_EQ(flat->getChildrenCount(), 1);
    EXPECT_EQ(flat->getChild(0)->getPosition(), kz::Vector3<float>(0.0f, 3.0f, 0.0f));
    flat->release();

    // A reference cycle ends the parts with its warning.
    kz::ObjectList parts;
    {
        zvtest::LogCapture log;
        m_library->collectInstanceParts(parts, m_library->findEntry(kSelf, false), kz::OBJECT_VARIATION_ALL);
        EXPECT_NE(log.finish().find("nested deeper than 16 levels; the rest is not listed"), std::string::npos);
    }
    // Reaching the bound ends the walk but keeps the parts found so far.
    EXPECT_GT(parts.getCount(), 16);
    // Takes the reference back out of the entry, so the release below is the one that frees the
    // holder and deleting the entry does not release it a second time.
    entry->m_prototype.detach();
    holder->release();
    delete entry;
}

TEST_F(LibraryReferences, DecalCountBeyondTheRecordIsRefused)
{
    auto* object = new SerializedObject();
    auto* container = new kz::graphics::engine::MeshObjectDecalContainer();
    // Setting index 5 grows the list to six places, which is why a count of 6 is searched for in
    // the bytes below.
    object->setDecalContainer(container, 5);
    container->release();
    std::string bytes = sceneBytes(object);
    object->release();
    // The length is passed explicitly because the bytes contain zeros, which would otherwise end
    // the string early. After the first byte comes the count 6 as a little-endian 32-bit number.
    const std::string count("\x02\x06\x00\x00\x00", 5);
    const size_t at = bytes.find(count);
    ASSERT_NE(at, std::string::npos);
    // The unchanged bytes are read first, so the later refusal can be put down to the altered
    // count.
    BaseObject* whole = readBytes(bytes);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->getSubType(), kz::OBJECT_TYPE_SERIALIZED);
    whole->release();
    // The count becomes 0x7FFFFFFF, or 2147483647. The replacement has the same length, so
    // everything after it stays in place.
    bytes.replace(at, count.size(), std::string("\x02\xFF\xFF\xFF\x7F", 5));
    zvtest::LogCapture log;
    // The read must end with null and a log message before a list of that size is made.
    EXPECT_EQ(readBytes(bytes), nullptr);
    EXPECT_NE(log.finish().find("Decal container count"), std::string::npos);
}

TEST_F(LibraryReferences, UpdatePlaysTheContentsClipFromTimeZero)
{
    SerializedObject* object = reference(kClip);
    ASSERT_NE(object->getContent(), nullptr);
    ASSERT_GT(object->getContent()->getChildrenCount(), 0);
    BaseObject* wheel = object->getContent()->getChild(0);
    ASSERT_EQ(wheel->getIdentifier(), HashKey("wheel"));
    // The line runs from 2 to 10 within one second, so at 0.5 s it gives 2 + 8 * 0.5 = 6.
    const float expected[] = {2.0f, 6.0f}; // played at 0 and 0.5 s
    for (float x : expected) {
        // An update plays the clip at the time reached so far and then advances it. The first call
        // therefore shows time 0, and the time played is getTime() minus the step.
        object->update(0.5f);
        object->updateTransformMatrix();
        EXPECT_NEAR(wheel->getPosition().x, x, 1e-4f) << "at " << object->getTime() - 0.5f << " s";
    }
    // The library's prototype is not moved by its instances.
    BaseObject* prototype = m_library->findEntry(kClip, false)->getPrototypeObject();
    // The prototype's wheel stays at 0. If instances moved it, objects created later would start
    // from an animated pose.
    EXPECT_EQ(prototype->getChild(0)->getPosition().x, 0.0f);
    object->release();
}

TEST_F(LibraryReferences, FlatteningKeepsSharedWrappers)
{
    struct Case {
        uint32_t id;
        bool flatten;
        const char* first; // the name of the instance's first child
        bool serialized;
    };
    const Case cases[] = {
        {kWrapped, false, "", true},
        {kWrapped, true, "part", false},   // an unshared wrapper at the identity is dissolved
        {kShared, true, "", true},         // a shared one stays as it is
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << (c.flatten ? " flattened" : ""));
        // Pinning covers just this call, in which the wrapper's content is built and attached. The
        // extra reference is what marks the wrapper in kShared as shared; the root used by
        // kWrapped is not a pinning one.
        PinningRoot::s_pinning = true;
        BaseObject* made = m_library->createObject(c.id, kz::OBJECT_VARIATION_ALL, c.flatten);
        PinningRoot::s_pinning = false;
        ASSERT_NE(made, nullptr);
        ASSERT_EQ(made->getChildrenCount(), 1);
        BaseObject* first = made->getChild(0);
        EXPECT_EQ(first->getSubType() == kz::OBJECT_TYPE_SERIALIZED, c.serialized);
        if (*c.first != 0)
            EXPECT_EQ(first->getName(), HashKey(c.first));
        else
            EXPECT_NE(static_cast<SerializedObject*>(first)->getContent(), nullptr);
        // A pinned wrapper outlives its parent here, and its last reference is dropped by
        // unpinAll(). Skipping that call would leak the wrapper into the next row.
        made->release();
        PinningRoot::unpinAll();
    }
}

// Records the view keys its per-instance state is dropped for.
class ViewKeeper : public DummyObject {
public:
    // Keys are kept in the order they arrive, which the instance test compares with the order in
    // which its viewers were released.
    void releaseViewData(uint32_t viewKey) override { m_released.push_back(viewKey); }
    std::vector<uint32_t> m_released;
};

TEST_F(LibraryReferences, InstancesLoadTheirSourceByName)
{
    struct Case {
        const char* name;
        bool source;
        int32_t entries; // the actor's first animation gets (1, 0, 0)
    };
    // Only the actor with a container yields an entry. The dummy and the bare actor load without
    // one, and the missing file leaves both source and entries empty.
    const Case cases[] = {
        {"scenes/part.scn", true, 0},
        {"scenes/actor.scn", true, 1},
        {"scenes/bare.scn", true, 0},
        {"scenes/missing.scn", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* instance = new InstanceObject();
        instance->setSourceByName(String(c.name));
        EXPECT_EQ(instance->getSource() != nullptr, c.source);
        ASSERT_EQ(instance->getAnimationEntryCount(), c.entries);
        if (c.entries > 0) {
            const InstanceObject::AnimationEntry& entry = instance->getAnimationEntry(0);
            EXPECT_EQ(entry.m_first, 1.0f);
            EXPECT_EQ(entry.m_second, 0.0f);
            EXPECT_EQ(entry.m_value, 0);
        }
        // Read back, the same name is kept and the same cached source shown.
        BaseObject* back = readBytes(sceneBytes(instance));
        ASSERT_NE(back, nullptr);
        auto* copy = static_cast<InstanceObject*>(back);
        EXPECT_STREQ(copy->getSourceName().getData(), c.name);
        // The pointers are compared, so the second load must have found the cached source. For the
        // missing file both are null, while the name is still kept.
        EXPECT_EQ(copy->getSource(), instance->getSource());
        back->release();
        instance->release();
    }
}

TEST_F(LibraryReferences, InstanceEntriesClonesOverridesAndKeys)
{
    auto* instance = new InstanceObject();
    instance->setSourceByName(String("scenes/part.scn"));
    instance->setAnimationEntry(7, 0.5f, 0.0f, 1);
    instance->setAnimationEntry(9, 0.25f, 2.0f, 0);
    // Key 7 already exists, so this call overwrites its values instead of adding a third entry.
    instance->setAnimationEntry(7, 3.0f, 1.0f, 2);
    ASSERT_EQ(instance->getAnimationEntryCount(), 2);
    EXPECT_EQ(instance->getAnimationEntry(0).m_key, 7u) << "changed in place, order kept";
    EXPECT_EQ(instance->getAnimationEntry(0).m_first, 3.0f);

    BaseObject* copy = instance->clone(true, kz::OBJECT_VARIATION_ALL);
    auto* clone = static_cast<InstanceObject*>(copy);
    EXPECT_EQ(clone->getSource(), instance->getSource());
    // The clone shares the source itself but does not carry the name it was loaded by.
    EXPECT_TRUE(clone->getSourceName().isEmpty());
    ASSERT_EQ(clone->getAnimationEntryCount(), 2);
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(clone->getAnimationEntry(i).m_key, instance->getAnimationEntry(i).m_key);
        EXPECT_EQ(clone->getAnimationEntry(i).m_first, instance->getAnimationEntry(i).m_first);
        EXPECT_EQ(clone->getAnimationEntry(i).m_value, instance->getAnimationEntry(i).m_value);
    }
    instance->removeAnimationEntry(7);
    ASSERT_EQ(instance->getAnimationEntryCount(), 1);
    // The remaining entry moves down to index 0, so an index taken before a removal may afterwards
    // name another entry.
    EXPECT_EQ(instance->getAnimationEntry(0).m_key, 9u);

    float target = 0.0f;
    const float value = 4.0f;
    auto* entry = new InstanceObject::Override();
    // The override refers to these two floats by address, so they must stay alive for as long as
    // it can be applied. It copies m_size bytes, here the 4 of a float.
    entry->m_destination = &target;
    entry->m_source = &value;
    entry->m_size = sizeof(float);
    entry->m_pending = true;
    instance->addOverride(entry);
    // The instance holds its own reference after addOverride(), which is why the entry can still
    // be inspected below.
    entry->release();
    instance->applyOverrides();
    EXPECT_EQ(target, 4.0f);
    EXPECT_FALSE(entry->m_pending);
    // The target is cleared by hand so that a second copy would show as 4. It stays 0 because
    // applying has switched the pending flag off.
    target = 0.0f;
    instance->applyOverrides();
    EXPECT_EQ(target, 0.0f) << "applied once while not pending";
    instance->resetOverrides();
    EXPECT_TRUE(entry->m_pending);

    // Keys are the instances' own, above the renderer's view ids, and handed to the source when
    // an instance goes.
    auto* keeper = new ViewKeeper();
    // Two instances plus the three viewers made below give five keys, and the set would come out
    // smaller if one were repeated.
    std::set<uint32_t> keys{instance->getInstanceKey(), clone->getInstanceKey()};
    std::vector<uint32_t> expected;
    for (int i = 0; i < 3; ++i) {
        auto* viewer = new InstanceObject();
        viewer->setSource(keeper);
        keys.insert(kz::graphics::engine::instanceViewKey(*viewer));
        expected.push_back(kz::graphics::engine::instanceViewKey(*viewer));
        // Releasing a viewer hands its key to the source. Each viewer is gone before the next is
        // made, so keys must differ even if the memory is used again.
        viewer->release();
    }
    EXPECT_EQ(keys.size(), 5u);
    // The set is ordered, so checking its smallest key covers all five.
    EXPECT_GE(*keys.begin(), InstanceObject::kFirstInstanceKey);
    EXPECT_EQ(keeper->m_released, expected);
    keeper->release();
    copy->release();
    instance->release();
}

TEST_F(LibraryReferences, ActorsShareTheirPlayerAndCarryContainers)
{
    auto* actor = new ActorObject();
    adopt(actor, dummy("hip"));
    BaseObject* copy = actor->clone(false, kz::OBJECT_VARIATION_ALL);
    auto* clone = static_cast<ActorObject*>(copy);
    // Both actors point at one animation control, so the container added to the first after
    // cloning also appears in the clone.
    EXPECT_EQ(clone->getAnimationControl(), actor->getAnimationControl());
    EXPECT_EQ(clone->getChildrenCount(), 1) << "children are copied whatever the flag";
    actor->getAnimationControl()->addContainer(HashKey("run", true));
    EXPECT_EQ(clone->getAnimationControl()->getContainers().getCount(), 1);

    BaseObject* back = readBytes(sceneBytes(actor));
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->getSubType(), kz::OBJECT_TYPE_ACTOR);
    // The container is part of the actor's record, so the actor read back has it in a control of
    // its own.
    EXPECT_EQ(static_cast<ActorObject*>(back)->getAnimationControl()->getContainers().getCount(), 1);
    back->release();
    copy->release();
    actor->release();

    // The third byte is not part of the actor's data. A read position of 2 shows that readAfter()
    // consumes its two bytes and leaves the rest for whatever follows.
    unsigned char bytes[] = {0, 0, 0x55};
    kz::MemoryStream in(bytes, 3, kz::BaseStream::FLAG_BINARY | kz::BaseStream::FLAG_NOT_OWNER);
    auto* bare = new ActorObject();
    EXPECT_TRUE(bare->readAfter(in));
    EXPECT_EQ(in.getReadPosition(), 2);
    bare->release();
}

} // namespace serializedtest
