/*
 * Pins down how a mesh object derives its bounds, own shader values, bones, decal containers and
 * stored records from the container it is given. The value tests build shaders and a container
 * with the kit, bind an animation link by name, write through it and compare the object's value
 * block. The record tests work on raw bytes: helpers write an object, take off or replace parts of
 * its record, append tagged blocks and read the result into a new object. Objects made through the
 * fixture are released by it; others are added to its list or released by the test.
 */
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/base/kzString.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/engine/scene/kzAnimationValueLink.h"
#include "kz/graphics/engine/kzBoneObject.h"
#include "kz/graphics/engine/kzMeshObject.h"
#include "kz/graphics/engine/kzMeshObjectDecalContainer.h"
#include "kz/graphics/engine/kzObjectConstantManager.h"
#include "kz/graphics/engine/kzObjectManager.h"
#include "kz/graphics/engine/kzPolygonMeshContainer.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzPolygonMesh.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzShaderConstantBuffer.h"
#include "kz/graphics/kzShaderData.h"
#include "kz/event/kzEvent.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MeshContainerKit.h"
#include "tests/support/RenderStateCacheDouble.h"
#include "tests/support/SceneTestHelpers.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

// Named: unity builds put this file beside others with helpers of their own.
namespace mesh_object_test {

using kz::BaseObject;
using kz::HashKey;
using kz::MemoryStream;
using kz::String;
using kz::Vector3;
using kz::graphics::BoneObject;
using kz::graphics::Material;
using kz::graphics::PolygonMesh;
using kz::graphics::PolygonMeshContainer;
using kz::graphics::Shader;
using kz::graphics::ShaderData;
using kz::graphics::engine::AnimationValueLink;
using kz::graphics::engine::MeshObject;
using kz::graphics::engine::MeshObjectDecalContainer;

// Returns a copy, so a result taken earlier is not changed by a later write. The block is
// dereferenced at once and must not be null.
std::vector<float> valuesOf(const ShaderData* data)
{
    return std::vector<float>(data->getValues(), data->getValues() + data->getValueCount());
}

// Prepares the link before each lookup, so one link can serve for several names in turn. After a
// failed lookup the link may still name its owner, so go by the return value.
bool bind(BaseObject* object, const char* name, AnimationValueLink& link)
{
    link.prepare();
    return object->findProperty(kz::hashString(name), link, 0);
}

// The size is passed in bytes, so three floats give 12. It comes from the list and not from the
// link, which lets a test offer more values than the link holds.
void setValues(BaseObject* object, AnimationValueLink& link, std::vector<float> values)
{
    object->setPropertyData(link, values.data(), static_cast<int32_t>(values.size() * 4));
}

// The bytes are copied out because the stream ends with this function. A failed write is reported
// with EXPECT, since ASSERT cannot be used in a function that returns a value.
std::vector<uint8_t> recordOf(BaseObject* object)
{
    MemoryStream out(kz::BaseStream::FLAG_BINARY);
    EXPECT_TRUE(object->write(out));
    return std::vector<uint8_t>(out.getData(), out.getData() + out.getSize());
}

// Reads the record into a new mesh object: null when the read fails. `left` receives the bytes
// the read did not consume.
MeshObject* readRecord(std::vector<uint8_t> bytes, int* left = nullptr)
{
    // The stream leaves the memory to the vector. `bytes` is taken by value and outlives the
    // stream, so the buffer stays valid for the whole read.
    MemoryStream in(bytes.data(), static_cast<int>(bytes.size()),
                    kz::BaseStream::FLAG_BINARY | kz::BaseStream::FLAG_NOT_OWNER);
    auto* object = new MeshObject();
    const bool ok = object->read(in);
    // Taken before the failure branch, so the count is set for a failed read as well.
    if (left != nullptr)
        *left = in.getRemaining();
    // On failure the reference from `new` is dropped here. On success it passes to the caller, who
    // must release the object or put it into the fixture's list.
    if (!ok) {
        object->release();
        return nullptr;
    }
    return object;
}

// The record of a mesh object without container, with its final end tag taken off so that
// tagged blocks can follow.
std::vector<uint8_t> openRecord(const char* containerName = nullptr, int32_t nameLength = -1)
{
    // Starting from a really written record means the fields between the name part and the tags
    // come from write() and need no copy of their layout here.
    auto* object = new MeshObject();
    std::vector<uint8_t> bytes = recordOf(object);
    object->release();
    bytes.pop_back();
    // Either argument asks for a name. A length of 0 or more replaces the real size, so the stored
    // length can be made to disagree with the bytes behind it; -1 takes the size of the name.
    if (containerName != nullptr || nameLength >= 0) {
        const std::string name = containerName != nullptr ? containerName : "";
        const int32_t length = nameLength >= 0 ? nameLength : static_cast<int32_t>(name.size());
        // The head is a flag byte of 1, a four-byte length and the name without terminator. For
        // "objects\rock.obj" that is 1 + 4 + 16 = 21 bytes.
        std::vector<uint8_t> head(5);
        head[0] = 1;
        std::memcpy(head.data() + 1, &length, 4);
        head.insert(head.end(), name.begin(), name.end());
        // A record without container starts with a single flag byte of 0. Only that byte gives way
        // to the new head; everything after it stays behind the name.
        bytes.erase(bytes.begin());
        bytes.insert(bytes.begin(), head.begin(), head.end());
    }
    return bytes;
}

// Copies the word in the machine's own byte order. memcpy works at any offset, which is needed
// because records mix single bytes with four-byte words.
void appendU32(std::vector<uint8_t>& bytes, uint32_t value)
{
    const size_t at = bytes.size();
    bytes.resize(at + 4);
    std::memcpy(bytes.data() + at, &value, 4);
}

// An entry is a count byte, the four-byte hash of the name, one further byte and the floats: three
// values take 1 + 4 + 1 + 12 = 18 bytes. A count of 0 ends the list of entries, so `values` must
// not be empty, and more than 255 values would not fit the count byte.
void appendEntry(std::vector<uint8_t>& bytes, const char* name, std::vector<float> values)
{
    bytes.push_back(static_cast<uint8_t>(values.size()));
    appendU32(bytes, kz::hashString(name));
    bytes.push_back(0xAB);
    for (float value : values) {
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        appendU32(bytes, bits);
    }
}

class MeshObjectTest : public testing::Test {
protected:
    // The reference from `new` stays with the fixture, so a test must not release the returned
    // object. The container may be null.
    MeshObject* meshObject(PolygonMeshContainer* container)
    {
        auto* object = new MeshObject();
        object->setMesh(container);
        m_objects.push_back(object);
        return object;
    }
    // This body runs before the members are destroyed, so the kit and the services still exist
    // while the objects let go of what they hold.
    ~MeshObjectTest() override
    {
        for (BaseObject* object : m_objects)
            object->release();
    }

    // Declared first and so destroyed last, after the kit and the list.
    kz::ServiceRegistry m_services;
    zvtest::MeshContainerKit m_kit;
    // Holds one reference per entry. Tests also add clones and objects read from records, which
    // hands their release to the fixture.
    std::vector<BaseObject*> m_objects;
};

TEST_F(MeshObjectTest, WithoutAContainerNothingBindsAndTheCentreIsTheWorldTranslation)
{
    MeshObject* object = meshObject(nullptr);
    object->setRadius(3.0f);
    object->setPosition(Vector3<float>(4, 5, 6));
    AnimationValueLink link;
    // The failed binding sets the owner but leaves the data null, so m_owner alone does not tell
    // whether a link is bound.
    EXPECT_FALSE(bind(object, "tint", link));
    EXPECT_EQ(link.m_owner, object);
    EXPECT_EQ(link.m_data, nullptr);
    EXPECT_EQ(object->getRenderDistanceRange().m_near, 0.0f);
    EXPECT_EQ(object->getRenderDistanceRange().m_far, 100000.0f);
    object->updateTransformMatrix();
    zvtest::expectVectorNear(object->getTransformedPosition(), Vector3<float>(4, 5, 6), 0.0f);
    EXPECT_EQ(object->getRadius(), 3.0f);
    // With no mesh container to build on, the call leaves slot 0 empty.
    object->createDecalContainer();
    EXPECT_EQ(object->getDecalContainer(0), nullptr);
    EXPECT_EQ(object->getOwnParameters(), nullptr);
}

TEST_F(MeshObjectTest, BoundsFollowTheContainerBoxThroughTheWorldMatrix)
{
    PolygonMeshContainer* box = m_kit.container({m_kit.mesh(nullptr)}, {0, 0, 0}, {2, 4, 0});
    box->updateBounds();
    MeshObject* object = meshObject(box);
    // The box runs from (0, 0, 0) to (2, 4, 0), so its diagonal is sqrt(4 + 16 + 0) and the radius
    // is half of that, about 2.236.
    const float half = std::sqrt(20.0f) / 2.0f;
    // Before any update the matrix is not built: the container's radius is taken at scale 1.
    EXPECT_FLOAT_EQ(object->getRadius(), half);
    EXPECT_FLOAT_EQ(object->getRenderDistanceRange().m_far, box->getVisibilityDistance());

    object->setPosition(Vector3<float>(10, 0, 0));
    // The negative factor shows that the radius grows by the largest factor regardless of sign: 3
    // gives about 6.708, while the largest signed factor, 2, would give 4.472. The centre keeps
    // the sign, 2 * -3 = -6.
    object->setScale(Vector3<float>(1, -3, 2));
    object->updateTransformMatrix();
    // The box middle (1, 2, 0) scaled, then moved.
    zvtest::expectVectorNear(object->getTransformedPosition(), Vector3<float>(11, -6, 0), 1e-5f);
    EXPECT_FLOAT_EQ(object->getRadius(), half * 3.0f);
    EXPECT_FLOAT_EQ(object->getRadiusWithoutScale(), half);
}

TEST_F(MeshObjectTest, OwnValuesStartAtOneOverTheWidestShaderAndWritesSetTheFlag)
{
    Shader* narrow = m_kit.shader("narrow", {{"tint", 3}});
    // In this layout "gloss" is at index 0, "tint" at 1 to 3 and "glow" at 4 to 7. That makes
    // eight values against three in the narrow shader, so the block takes this layout.
    Shader* wide = m_kit.shader("wide", {{"gloss", 1}, {"tint", 3}, {"glow", 4}});
    MeshObject* object = meshObject(m_kit.container({m_kit.mesh(narrow), m_kit.mesh(wide)}));

    AnimationValueLink link;
    // Binding is what creates the block, filled with 1.0. The own-parameters flag stays clear
    // until a value is written.
    ASSERT_TRUE(bind(object, "glow", link));
    ASSERT_NE(object->getOwnParameters(), nullptr);
    EXPECT_TRUE(object->getOwnParameters()->sharesParametersWith(*wide->getParameterTemplate()));
    EXPECT_EQ(valuesOf(object->getOwnParameters()), std::vector<float>(8, 1.0f));
    EXPECT_EQ(link.m_valueCount, 4);
    EXPECT_EQ(link.m_data, object->getOwnParameters()->getValues() + 4);
    EXPECT_EQ(object->getFlags() & kz::OBJECT_FLAG_OWN_PARAMETERS, 0);

    setValues(object, link, {0.1f, 0.2f, 0.3f, 0.4f});
    EXPECT_NE(object->getFlags() & kz::OBJECT_FLAG_OWN_PARAMETERS, 0);
    EXPECT_EQ(valuesOf(object->getOwnParameters()),
              (std::vector<float>{1.0f, 1.0f, 1.0f, 1.0f, 0.1f, 0.2f, 0.3f, 0.4f}));
    EXPECT_FALSE(bind(object, "missing", link));

    // Any event drops the block; the next binding makes a fresh one.
    object->onEvent(kz::event::Event(kz::event::Event::TypeSystem, nullptr));
    EXPECT_EQ(object->getOwnParameters(), nullptr);
}

TEST_F(MeshObjectTest, AKeyWithMoreValuesElsewhereWritesOnlyWhatTheBlockHolds)
{
    // The widest shader has "tint" with 1 value, another with 4: the link must not reach past the
    // block's last value.
    Shader* wide = m_kit.shader("wide", {{"a", 2}, {"b", 2}, {"tint", 1}});
    // The wide layout has five values, with "tint" alone at index 4, against four here. The block
    // therefore follows the wide shader although this one's mesh comes first in the container.
    Shader* other = m_kit.shader("other", {{"tint", 4}});
    MeshObject* object = meshObject(m_kit.container({m_kit.mesh(other), m_kit.mesh(wide)}));
    AnimationValueLink link;
    ASSERT_TRUE(bind(object, "tint", link));
    EXPECT_EQ(link.m_valueCount, 1);
    {
        zvtest::LogCapture capture;
        // Four floats are offered, but the link's count of 1 lets only 0.5 through to index 4.
        setValues(object, link, {0.5f, 7.0f, 7.0f, 7.0f});
    }
    EXPECT_EQ(valuesOf(object->getOwnParameters()), (std::vector<float>{1, 1, 1, 1, 0.5f}));
}

TEST_F(MeshObjectTest, ANewContainerKeepsOrCarriesOverTheOwnValues)
{
    Shader* first = m_kit.shader("first", {{"tint", 3}, {"gloss", 1}});
    // "tint" moves from index 0 in the first layout to index 3 here, and "gloss" grows from one
    // value to two.
    Shader* second = m_kit.shader("second", {{"gloss", 2}, {"glow", 1}, {"tint", 3}});
    PolygonMeshContainer* a = m_kit.container({m_kit.mesh(first)});
    PolygonMeshContainer* sameLayout = m_kit.container({m_kit.mesh(first)});
    PolygonMeshContainer* b = m_kit.container({m_kit.mesh(second)});
    MeshObject* object = meshObject(a);

    AnimationValueLink tint;
    ASSERT_TRUE(bind(object, "tint", tint));
    setValues(object, tint, {0.25f, 0.5f, 0.75f});
    AnimationValueLink gloss;
    ASSERT_TRUE(bind(object, "gloss", gloss));
    setValues(object, gloss, {0.125f});

    // The same layout: the block itself stays.
    ShaderData* block = object->getOwnParameters();
    object->setMesh(sameLayout);
    EXPECT_EQ(object->getOwnParameters(), block);

    // Another layout: values of keys with the same count are taken over, the rest start at 1.0.
    object->setMesh(b);
    ASSERT_NE(object->getOwnParameters(), block);
    // "gloss" loses its 0.125 because its count went from 1 to 2. "tint" still has three values
    // and is carried over to its new place.
    EXPECT_EQ(valuesOf(object->getOwnParameters()), (std::vector<float>{1, 1, 1, 0.25f, 0.5f, 0.75f}));

    // The link bound before the change is bound again, not written into the dropped block.
    setValues(object, tint, {0.0f, 0.0f, 0.0f});
    EXPECT_EQ(valuesOf(object->getOwnParameters()), (std::vector<float>{1, 1, 1, 0, 0, 0}));
    // Writing through the old link also renewed its address, which now points at index 3 of the
    // new block.
    EXPECT_EQ(tint.m_data, object->getOwnParameters()->getValues() + 3);

    // Without a container the object keeps no own values.
    object->setMesh(nullptr);
    EXPECT_EQ(object->getOwnParameters(), nullptr);
    EXPECT_FALSE(bind(object, "tint", tint));
}

// Each value is compared with exactly 1.0, including "gloss", which is not written here.
// 0.99999994 is the nearest float below 1, so even the smallest step away keeps the block.
TEST_F(MeshObjectTest, DefaultValuesAreDroppedOnlyWhenEveryValueIsOne)
{
    Shader* shader = m_kit.shader("s", {{"tint", 3}, {"gloss", 1}});
    struct Case {
        const char* m_name;
        std::vector<float> m_tint;
        bool m_dropped;
    } cases[] = {
        {"all back to one", {1.0f, 1.0f, 1.0f}, true},
        {"one value off", {1.0f, 0.5f, 1.0f}, false},
        {"just below one", {1.0f, 1.0f, 0.99999994f}, false},
    };
    for (const Case& c : cases) {
        MeshObject* object = meshObject(m_kit.container({m_kit.mesh(shader)}));
        AnimationValueLink link;
        ASSERT_TRUE(bind(object, "tint", link));
        // Zeros go in first, so each case starts from a written block with its flag set, and the
        // first case is a real return to the default.
        setValues(object, link, {0.0f, 0.0f, 0.0f});
        setValues(object, link, c.m_tint);
        object->dropDefaultParameters();
        // Block and flag go together: both checks expect the same answer.
        EXPECT_EQ(object->getOwnParameters() == nullptr, c.m_dropped) << c.m_name;
        EXPECT_EQ((object->getFlags() & kz::OBJECT_FLAG_OWN_PARAMETERS) == 0, c.m_dropped) << c.m_name;
    }
}

TEST_F(MeshObjectTest, WritingAValueHandsBackTheConstantBuffersOfTheVisibleRow)
{
    zvtest::RecordingRenderStateCache cache;
    kz::graphics::engine::ObjectConstantManager constants;
    // The object is not handed the manager directly; it is reached through the service registry,
    // so it has to be registered before the value is written.
    kz::registerService(&constants, kz::ServiceObjectConstantManager);
    Shader* shader = m_kit.shader("s", {{"tint", 1}});
    kz::graphics::ConstantBufferRange range;
    range.m_sizePS = 4;
    shader->getConstantBufferRanges().push_back(range);
    PolygonMesh* visible = m_kit.mesh(shader);
    PolygonMeshContainer* container = m_kit.container({visible});
    PolygonMesh* shadow = m_kit.mesh(shader);
    // The second mesh sits in the shadow row, so the test can tell a release of the visible row
    // from a release of every row.
    container->addMesh(PolygonMeshContainer::LayerShadow, shadow, zvtest::kNoVtRecord, 0.0f, 64.0f, true);
    MeshObject* object = meshObject(container);
    ASSERT_NE(constants.createShaderConstantBuffer(visible, object, shader, 0, true), nullptr);
    ASSERT_NE(constants.createShaderConstantBuffer(shadow, object, shader, 0, true), nullptr);

    AnimationValueLink link;
    ASSERT_TRUE(bind(object, "tint", link));
    setValues(object, link, {0.5f});
    // The lookups follow an update(), so they fix the state once the manager has run and not the
    // one right after the write.
    constants.update();
    EXPECT_EQ(constants.findConstantBuffer(visible, object), nullptr);
    EXPECT_NE(constants.findConstantBuffer(shadow, object), nullptr);
    object->releaseConstantBuffers(PolygonMeshContainer::LayerShadow);
    constants.update();
    EXPECT_EQ(constants.findConstantBuffer(shadow, object), nullptr);
    // The manager is a local variable, so its entry must leave the registry before the scope ends.
    kz::unregisterService(kz::ServiceObjectConstantManager);
}

TEST_F(MeshObjectTest, PropertiesAreListedOncePerKeyWithTheObjectNameHash)
{
    Shader* a = m_kit.shader("a", {{"tint", 3}, {"gloss", 1}});
    Shader* b = m_kit.shader("b", {{"gloss", 1}, {"glow", 2}});
    // The middle mesh has no shader and adds no property. "gloss" is in both shaders but is listed
    // once, where it first appears, which leaves three keys of three strings each.
    MeshObject* object = meshObject(m_kit.container({m_kit.mesh(a), m_kit.mesh(nullptr), m_kit.mesh(b)}));
    object->setName(HashKey("bike", true));
    kz::List<String> list;
    object->listProperties(list);
    std::vector<std::string> texts;
    for (const String& text : list)
        texts.emplace_back(text.getData());
    const std::string hash = std::to_string(HashKey("bike").getHash());
    EXPECT_EQ(texts, (std::vector<std::string>{"tint", "object", hash, "gloss", "object", hash, "glow", "object",
                                               hash}));
}

TEST_F(MeshObjectTest, ClonesShareTheContainersButNotBonesOrValues)
{
    Shader* shader = m_kit.shader("s", {{"tint", 1}});
    PolygonMeshContainer* container = m_kit.container({m_kit.mesh(shader, {7})});
    MeshObject* source = meshObject(container);
    source->createDecalContainer();
    AnimationValueLink link;
    ASSERT_TRUE(bind(source, "tint", link));
    setValues(source, link, {0.5f});
    // The mesh was built with bone id 7, so binding this bone to the source fills its bone map.
    // The copy must start without it.
    auto* bone = new BoneObject();
    bone->setBoneId(7);
    bone->bindToMeshes(source);
    ASSERT_EQ(source->findBone(7), bone);
    source->addChild(zvtest::namedObject("child"));
    // Drops the reference the child was created with, leaving the one the source took in addChild.
    source->getChild(0)->release();

    // Read just before cloning, so the difference of 1 afterwards is the copy's own reference.
    const int32_t before = container->getReferenceCount();
    auto* copy = static_cast<MeshObject*>(source->clone(true, kz::OBJECT_VARIATION_ALL));
    m_objects.push_back(copy);
    EXPECT_EQ(copy->getSubType(), kz::OBJECT_TYPE_MESH);
    EXPECT_EQ(copy->getMesh(), container);
    EXPECT_EQ(container->getReferenceCount(), before + 1);
    EXPECT_EQ(copy->getDecalContainer(0), source->getDecalContainer(0));
    // The decal container is shared and not rebuilt: its owner is still the source, and its two
    // references are those of source and copy.
    EXPECT_EQ(copy->getDecalContainer(0)->getOwner(), source);
    EXPECT_EQ(copy->getDecalContainer(0)->getReferenceCount(), 2);
    EXPECT_TRUE(copy->isBoundsFromBones());
    EXPECT_EQ(copy->findBone(7), nullptr);
    EXPECT_EQ(copy->getBoneCount(), 0);
    EXPECT_EQ(copy->getOwnParameters(), nullptr);
    EXPECT_EQ(copy->getChildrenCount(), 1);
    bone->release();
}

// The first bone added under an id keeps it. Adding the twin, or the same bone again, changes
// nothing, so four calls leave two bones.
TEST_F(MeshObjectTest, ABoneIdIsBoundOnceAndUnboundOnlyForItsOwnBone)
{
    MeshObject* object = meshObject(nullptr);
    auto* first = new BoneObject();
    auto* twin = new BoneObject();
    auto* other = new BoneObject();
    first->setBoneId(3);
    twin->setBoneId(3);
    other->setBoneId(4);
    EXPECT_EQ(object->findBone(3), nullptr); // no map yet
    object->addBone(first);
    object->addBone(twin);
    object->addBone(first);
    object->addBone(other);
    EXPECT_EQ(object->findBone(3), first);
    EXPECT_EQ(object->getBoneCount(), 2);
    object->removeBone(twin); // names id 3, but is not the bone bound under it
    EXPECT_EQ(object->findBone(3), first);
    EXPECT_EQ(object->getBoneCount(), 2);
    object->removeBone(first);
    EXPECT_EQ(object->findBone(3), nullptr);
    // Stops the test before index 0 is read from an empty list. Removal leaves no gap, so the
    // other bone is now at index 0.
    ASSERT_EQ(object->getBoneCount(), 1);
    EXPECT_EQ(object->getBone(0), other);
    for (BoneObject* bone : {first, twin, other})
        bone->release();
}

TEST_F(MeshObjectTest, DecalContainersChainAndKeepTheFlag)
{
    PolygonMeshContainer* container = m_kit.container({m_kit.mesh(nullptr)});
    MeshObject* object = meshObject(container);
    object->createDecalContainer();
    MeshObjectDecalContainer* first = object->getDecalContainer(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getGeometry(), container);
    EXPECT_EQ(first->getOwner(), object);
    EXPECT_EQ(first->getKind(), 1);
    // The object holds the single reference; getDecalContainer() returns the pointer without
    // adding one.
    EXPECT_EQ(first->getReferenceCount(), 1);
    EXPECT_NE(object->getFlags() & kz::OBJECT_FLAG_OWN_PARAMETERS, 0);

    // The second call puts a new container in the slot and links the old one behind it. The
    // reference to the old one passes from the object to its successor, so the count stays at 1.
    object->createDecalContainer();
    MeshObjectDecalContainer* second = object->getDecalContainer(0);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->getPrevious(), first);
    EXPECT_EQ(first->getReferenceCount(), 1); // held by its successor alone

    auto* outside = new MeshObjectDecalContainer();
    object->setDecalContainer(outside, 0);
    // One reference is from `new`, the other is the object's.
    EXPECT_EQ(outside->getReferenceCount(), 2);
    EXPECT_EQ(outside->getOwner(), object);
    // Null empties the slot and clears the flag. Only the test's own reference to `outside` is
    // left, and it is released at the end.
    object->setDecalContainer(nullptr, 0);
    EXPECT_EQ(object->getFlags() & kz::OBJECT_FLAG_OWN_PARAMETERS, 0);
    EXPECT_EQ(outside->getReferenceCount(), 1);
    outside->release();
}

TEST_F(MeshObjectTest, DecalContainerStreamFormAndStoredRecordsSkipped)
{
    auto* container = new MeshObjectDecalContainer();
    container->setPlacement({0.25f, 0.5f, 2.0f, -1.0f});
    MemoryStream out(kz::BaseStream::FLAG_BINARY);
    ASSERT_TRUE(container->write(out));
    std::vector<uint8_t> expected;
    for (float value : {0.25f, 0.5f, 2.0f, -1.0f}) {
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        appendU32(expected, bits);
    }
    // The length word counts what follows it, here just the four-byte record count of 0. The
    // written form is 16 + 4 + 4 = 24 bytes.
    appendU32(expected, 4);
    appendU32(expected, 0);
    EXPECT_EQ(std::vector<uint8_t>(out.getData(), out.getData() + out.getSize()), expected);

    // A stored block with a count of 2 and record bytes, then a byte that belongs to what follows.
    std::vector<uint8_t> stored(expected.begin(), expected.begin() + 16);
    // A length of 12 covers the count word and two record words. With the placement and the length
    // word that is 32 bytes, and the trailing byte makes 33.
    appendU32(stored, 12);
    appendU32(stored, 2);
    appendU32(stored, 0xDEADBEEF);
    appendU32(stored, 0xFEEDFACE);
    stored.push_back(0x5A);
    // The cuts offer 33, 31 and 18 bytes: 31 ends one byte before the block does, and 18 holds
    // only two of the four length bytes. The -1 is not compared, as the rest is checked only after
    // a good read.
    struct Case {
        const char* m_name;
        size_t m_cut;   // bytes of `stored` offered
        bool m_ok;
        int m_left;
    } cases[] = {{"whole", stored.size(), true, 1}, {"block cut short", stored.size() - 2, false, -1},
                 {"no block length", 18, false, -1}};
    for (const Case& c : cases) {
        auto* reader = new MeshObjectDecalContainer();
        MemoryStream in(stored.data(), static_cast<int>(c.m_cut), kz::BaseStream::FLAG_BINARY | kz::BaseStream::FLAG_NOT_OWNER);
        zvtest::LogCapture capture;
        EXPECT_EQ(reader->read(in), c.m_ok) << c.m_name;
        if (c.m_ok) {
            EXPECT_EQ(std::vector<float>(reader->getPlacement(), reader->getPlacement() + 4),
                      (std::vector<float>{0.25f, 0.5f, 2.0f, -1.0f}));
            EXPECT_EQ(in.getRemaining(), c.m_left);
        } else {
            // All 16 placement bytes were there, yet the value is still 0 and not 0.25: a read
            // that fails later must not leave a placement behind.
            EXPECT_EQ(reader->getPlacement()[0], 0.0f) << c.m_name;
        }
        EXPECT_EQ(reader->getGeometry(), nullptr);
        EXPECT_EQ(reader->getPrevious(), nullptr);
        reader->release();
    }
    container->release();
}

TEST_F(MeshObjectTest, RecordsNameTheContainerAndCarryParameterEntries)
{
    Shader* shader = m_kit.shader("s", {{"tint", 3}, {"gloss", 1}});
    PolygonMeshContainer* rock = m_kit.named("objects/rock.obj", m_kit.container({m_kit.mesh(shader)}));
    rock->updateBounds();

    // Written and read back: the container comes from the loader, its radius wins over the stored one.
    MeshObject* source = meshObject(rock);
    // This radius goes into the record, so a copy that trusted the stored number would fail the
    // check below.
    source->setRadius(99.0f);
    MeshObject* copy = readRecord(recordOf(source));
    ASSERT_NE(copy, nullptr);
    m_objects.push_back(copy);
    EXPECT_EQ(copy->getMesh(), rock);
    EXPECT_FLOAT_EQ(copy->getRadius(), rock->getHalfDiagonal());
    EXPECT_EQ(m_kit.m_requests.back(), "objects/rock.obj|collision");

    // Tagged blocks: parameter entries (one too long), tag 2, an unknown tag.
    std::vector<uint8_t> bytes = openRecord("objects\\rock.obj");
    // Tag 1 opens the list of parameter entries.
    bytes.push_back(1);
    appendEntry(bytes, "tint", {0.1f, 0.2f, 0.3f});
    // Nine values are too many for this entry, but its 36 bytes of floats must still be stepped
    // over, or the next entries would be read from the wrong place.
    appendEntry(bytes, "gloss", std::vector<float>(9, 0.5f));
    appendEntry(bytes, "unknown", {4.0f});
    appendEntry(bytes, "gloss", {0.75f});
    // A count of 0 ends the entries, and the next byte is read as a tag again.
    bytes.push_back(0);
    bytes.push_back(2);
    for (int i = 0; i < 4; ++i)
        appendU32(bytes, 0x3F800000);
    // An unknown tag is passed over alone, with no data behind it, so reading goes on at the end
    // tag.
    bytes.push_back(77);
    bytes.push_back(0);
    bytes.push_back(0xEE); // not part of the record
    int left = 0;
    zvtest::LogCapture capture;
    MeshObject* read = readRecord(bytes, &left);
    capture.finish();
    ASSERT_NE(read, nullptr);
    m_objects.push_back(read);
    EXPECT_EQ(left, 1);
    ASSERT_NE(read->getOwnParameters(), nullptr);
    // "tint" fills indexes 0 to 2 and the later "gloss" entry supplies the last value. The unknown
    // key leaves no trace.
    EXPECT_EQ(valuesOf(read->getOwnParameters()), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.75f}));
    EXPECT_NE(read->getFlags() & kz::OBJECT_FLAG_OWN_PARAMETERS, 0);
}

TEST_F(MeshObjectTest, RecordNamesAndLengthsFromOutside)
{
    const std::string longName(300, 'n');
    // Registered under the first 255 characters of the long name. If the 300-byte name were cut to
    // fit instead of skipped, it would find this container and its case would fail.
    m_kit.named(longName.substr(0, 255).c_str(), m_kit.container({m_kit.mesh(nullptr)}));
    struct Case {
        const char* m_name;
        std::vector<uint8_t> m_bytes;
        bool m_ok;
        bool m_container;
        // A piece of text the log must contain. The empty string is found in any log, so those
        // cases check nothing about logging.
        const char* m_log;
    };
    std::vector<uint8_t> tagTwo = openRecord();
    tagTwo.push_back(2);
    for (int i = 0; i < 4; ++i)
        appendU32(tagTwo, 0x40000000);
    tagTwo.push_back(0);
    std::vector<uint8_t> plain = openRecord();
    plain.push_back(0);
    std::vector<uint8_t> cutTag = openRecord();
    // The tag announces four words, but only one follows, so the read has to fail.
    cutTag.push_back(2);
    appendU32(cutTag, 0);
    const Case cases[] = {
        {"flag byte 0", plain, true, false, ""},
        {"tag 2 on a mesh object", tagTwo, true, false, ""},
        {"unknown name", [] { auto b = openRecord("missing.obj"); b.push_back(0); return b; }(), true, false, ""},
        {"name of 255 bytes", [&] { auto b = openRecord(longName.substr(0, 255).c_str()); b.push_back(0); return b; }(),
         true, true, ""},
        {"name of 300 bytes", [&] { auto b = openRecord(longName.c_str()); b.push_back(0); return b; }(), true, false,
         "300 bytes skipped"},
        {"negative length", [] { auto b = openRecord(nullptr, 0); b[1] = 0xFF; b[2] = 0xFF; b[3] = 0xFF; b[4] = 0xFF; return b; }(),
         false, false, "does not fit"},
        {"length past the end", {1, 0x10, 0, 0, 0, 'a', 'b'}, false, false, "does not fit"},
        {"tag 2 cut short", cutTag, false, false, ""},
        {"no end tag", openRecord(), false, false, ""},
    };
    for (const Case& c : cases) {
        zvtest::LogCapture capture;
        MeshObject* object = readRecord(c.m_bytes);
        const std::string log = capture.finish();
        EXPECT_EQ(object != nullptr, c.m_ok) << c.m_name;
        EXPECT_NE(log.find(c.m_log), std::string::npos) << c.m_name << ": " << log;
        if (object == nullptr)
            continue;
        // A name that leads to no container is not an error: the object is still read, just
        // without a mesh.
        EXPECT_EQ(object->getMesh() != nullptr, c.m_container) << c.m_name;
        EXPECT_EQ(object->getOwnParameters(), nullptr) << c.m_name;
        object->release();
    }
}

TEST_F(MeshObjectTest, ARecordNamingAnObjectFileReadsItThroughTheObjectManager)
{
    kz::file::FileManager* saved = kz::file::g_fileManager;
    // Created only when no file manager exists yet. Otherwise this stays null and the delete at
    // the end does nothing.
    kz::file::FileManager* files = saved != nullptr ? nullptr : kz::file::createFileManager();
    zvtest::ScratchFolder folder("mesh-records");
    // The explicit length keeps the zero byte; the bare literal would give only three bytes.
    const std::string path = folder.write("objects/crate.obj", std::string("OBJ\0", 4));
    kz::graphics::engine::ObjectManager manager;
    kz::graphics::engine::ObjectManager::installHooks(&manager);

    std::vector<uint8_t> bytes = openRecord(path.c_str());
    bytes.push_back(0);
    MeshObject* object = readRecord(bytes);
    ASSERT_NE(object, nullptr);
    ASSERT_NE(object->getMesh(), nullptr);
    EXPECT_EQ(manager.getCachedObjectCount(), 1);
    // The written record names the same file again.
    MeshObject* again = readRecord(recordOf(object));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->getMesh(), object->getMesh());
    again->release();
    object->release();
    // The cached object lives only as long as a mesh object uses it, so the cache is empty once
    // both are released.
    EXPECT_EQ(manager.getCachedObjectCount(), 0);

    // The hooks refer to the local manager and must be gone before it leaves scope.
    kz::graphics::engine::ObjectManager::removeHooks();
    kz::graphics::setMeshLoader(nullptr, nullptr);
    delete files;
    // Puts the global back to what it was, so later tests do not see the deleted manager.
    kz::file::g_fileManager = saved;
}

} // namespace mesh_object_test
