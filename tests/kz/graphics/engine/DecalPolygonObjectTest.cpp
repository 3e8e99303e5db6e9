/*
 * Checks the scene object that carries a decal record: how its moves take the polygons along, what
 * a clone keeps, how objects sort, and how they pass through a stream. The object becomes the
 * owner of the record given to it and remembers the placements its polygons had. With the follow
 * flag set, updating the transform recomputes the polygons from those placements and rebuilds the
 * mesh. The stream tests write a tree, read it and write it again, and compare the bytes.
 */
#include "kz/base/kzMemoryStream.h"
#include "kz/graphics/engine/kzDecalPolygonData.h"
#include "kz/graphics/engine/kzDecalPolygonObject.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/kzSceneObjectKinds.h"
#include "kz/graphics/engine/scene/kzObjectSerializer.h"

#include "tests/kz/graphics/engine/DecalTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace decalobjecttest {

using decaltest::addPolygon;
using decaltest::Bytes;
using kz::BaseObject;
using kz::Matrix;
using kz::Vector3;
using kz::graphics::engine::DecalPolygon;
using kz::graphics::engine::DecalPolygonData;
using kz::graphics::engine::DecalPolygonObject;

Matrix<float> translation(float x, float y, float z)
{
    Matrix<float> matrix;
    matrix.setTranslate(Vector3<float>(x, y, z));
    return matrix;
}

// A record of a turned outline and a path, with the id and draw order given.
DecalPolygonData* makeRecord(int32_t id, int32_t drawOrder)
{
    auto* data = new DecalPolygonData();
    data->setId(id);
    data->setDrawOrder(drawOrder);
    DecalPolygon& outline = addPolygon(*data, {{0, 0}, {0, 2}, {2, 2}, {2, 0}}, 0.5f);
    outline.m_placement.setRotation(kz::Vector3<float>(0.5f, 0.0f, 0.0f));
    outline.m_placement.m[3][0] = 4.0f;
    outline.m_placement.m[3][2] = -2.0f;
    DecalPolygon& path = addPolygon(*data, {{0, 0}, {3, 1}, {6, 0}}, 1.0f, true);
    path.m_placement = translation(-1.0f, 0.0f, 7.0f);
    // Needed after the placements are final: they give the centre (4 - 1) / 2 = 1.5 and (-2 + 7) /
    // 2 = 2.5.
    data->updateCentreAndReference();
    return data;
}

void expectNear(const Matrix<float>& actual, const Matrix<float>& expected)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(actual.m[r][c], expected.m[r][c], 1e-5f) << r << "," << c;
}

TEST(DecalPolygonObject, MovesCarryThePolygonsFromTheirCapturedPlacements)
{
    auto* object = new DecalPolygonObject(makeRecord(5, 0));
    DecalPolygonData* decal = object->getDecal();
    EXPECT_EQ(decal->getOwner(), object);
    EXPECT_EQ(object->getName().getHash(), 5u);
    EXPECT_EQ(object->getRadius(), 0.25f);
    EXPECT_NE(object->getFlags() & kz::OBJECT_FLAG_NOT_SERIALIZED, 0);
    // The placements before any move. The later expectations multiply them by a translation on the
    // right, which applies the move after the polygon's own placement.
    std::vector<Matrix<float>> captured;
    for (const auto& polygon : decal->polygons())
        captured.push_back(polygon->m_placement);

    // Without the follow flag the record stays.
    object->setPosition(Vector3<float>(3.0f, 0.0f, 0.0f));
    object->updateTransformMatrix();
    expectNear(decal->polygons()[0]->m_placement, captured[0]);

    object->addFlag(kz::OBJECT_FLAG_TERRAIN_DECAL);
    object->setPosition(Vector3<float>(0.0f, 0.0f, 0.0f));
    object->updateTransformMatrix();
    // Cleared by hand so that the check below can tell whether the update marks the record.
    // Editing a point directly does not mark it.
    decal->setDirty(false);
    // Back at the reference placement: nothing is touched, nothing rebuilt.
    decal->polygons()[1]->m_points[0].x = 0.25f;
    object->updateTransformMatrix();
    EXPECT_FALSE(decal->isDirty());
    expectNear(decal->polygons()[0]->m_placement, captured[0]);

    // Two moves in a row, to 1 and then to 2, must leave the polygons 2 from their capture. Adding
    // each position to the current placement would give 1 + 2 = 3.
    for (float x : {1.0f, 2.0f}) {
        object->setPosition(Vector3<float>(x, 0.0f, 0.0f));
        object->updateTransformMatrix();
    }
    for (size_t i = 0; i < captured.size(); ++i)
        expectNear(decal->polygons()[i]->m_placement, captured[i] * translation(2.0f, 0.0f, 0.0f));
    // The mesh was rebuilt where the polygons now are.
    EXPECT_FALSE(decal->isDirty());
    EXPECT_FALSE(decal->getVertices().empty());
    // The centre follows the polygons: (4 - 1) / 2 = 1.5, plus the move of 2, is 3.5.
    EXPECT_NEAR(decal->getCentre()[0], (4.0f - 1.0f) / 2.0f + 2.0f, 1e-5f);

    // A polygon added after a move goes along with the next move only.
    DecalPolygon& added = addPolygon(*decal, {{0, 0}, {0, 1}, {1, 1}});
    added.m_placement = translation(10.0f, 0.0f, 0.0f);
    // The object stands at x = 2 when the polygon is added at x = 10, so its base is taken from
    // there: 10 + (3 - 2) = 11, and after the next move 10 + (5 - 2) = 13.
    object->setPosition(Vector3<float>(3.0f, 0.0f, 0.0f));
    object->updateTransformMatrix();
    expectNear(added.m_placement, translation(11.0f, 0.0f, 0.0f));
    object->setPosition(Vector3<float>(5.0f, 0.0f, 0.0f));
    object->updateTransformMatrix();
    expectNear(added.m_placement, translation(13.0f, 0.0f, 0.0f));
    // Going back from 5 to 3 puts the first polygon at its capture plus 3, with nothing left over
    // from the moves in between.
    object->setPosition(Vector3<float>(3.0f, 0.0f, 0.0f));
    object->updateTransformMatrix();
    expectNear(decal->polygons()[0]->m_placement, captured[0] * translation(3.0f, 0.0f, 0.0f));
    object->release();
}

TEST(DecalPolygonObject, CloneCopiesTheRecordWithIdZeroAtItsCentre)
{
    auto* object = new DecalPolygonObject(makeRecord(42, 3));
    object->addFlag(kz::OBJECT_FLAG_TERRAIN_DECAL);
    BaseObject* copy = object->clone(true, kz::OBJECT_VARIATION_ALL);
    auto* decalCopy = static_cast<DecalPolygonObject*>(copy);
    ASSERT_NE(decalCopy->getDecal(), nullptr);
    EXPECT_NE(decalCopy->getDecal(), object->getDecal());
    EXPECT_EQ(decalCopy->getDecal()->getOwner(), decalCopy);
    EXPECT_EQ(decalCopy->getDecal()->getId(), 0);
    EXPECT_EQ(object->getDecal()->getId(), 42);
    EXPECT_EQ(decalCopy->getDecal()->getDrawOrder(), 3);
    EXPECT_EQ(copy->getFlags() & kz::OBJECT_FLAG_TERRAIN_DECAL, 0);
    // The two values are X and Z, so the clone stands at (1.5, 0, 2.5), at height 0.
    const float(&centre)[2] = object->getDecal()->getCentre();
    EXPECT_EQ(copy->getPosition(), Vector3<float>(centre[0], 0.0f, centre[1]));
    // The clone's reference is its own starting transform, so it counts as not yet moved.
    EXPECT_EQ(decalCopy->getReferenceMatrix(), copy->getTransformMatrix());
    // The sizes are compared, not the bytes, because the records differ in their ids, 42 and 0.
    EXPECT_EQ(decaltest::writeRecord(*decalCopy->getDecal()).size(),
              decaltest::writeRecord(*object->getDecal()).size());
    copy->release();
    object->release();
}

TEST(DecalPolygonObject, DrawOrdersSortAscending)
{
    std::vector<DecalPolygonObject*> objects;
    for (int32_t order : {3, -1, 2})
        objects.push_back(new DecalPolygonObject(makeRecord(0, order)));
    std::vector<DecalPolygonObject*> sorted = objects;
    // std::sort needs a strict order, in which an object is not less than itself. The orderGreater
    // check of an object against itself tests the same rule on the opposite comparison.
    std::sort(sorted.begin(), sorted.end(), [](const DecalPolygonObject* a, const DecalPolygonObject* b) {
        return a->orderLess(*b);
    });
    EXPECT_EQ(sorted[0]->getDecal()->getDrawOrder(), -1);
    EXPECT_EQ(sorted[1]->getDecal()->getDrawOrder(), 2);
    EXPECT_EQ(sorted[2]->getDecal()->getDrawOrder(), 3);
    EXPECT_TRUE(sorted[2]->orderGreater(*sorted[0]));
    EXPECT_FALSE(sorted[0]->orderGreater(*sorted[0]));
    for (DecalPolygonObject* object : objects)
        object->release();
}

Bytes writeDecalTree(BaseObject* root)
{
    kz::MemoryStream out(kz::BaseStream::FLAG_BINARY);
    kz::graphics::engine::ObjectSerializer serializer;
    EXPECT_TRUE(serializer.write(out, root));
    return Bytes(out.getData(), out.getData() + out.getSize());
}

BaseObject* readDecalTree(Bytes& bytes)
{
    // The bytes stay with the caller's vector; the not-owner flag keeps the stream from freeing
    // them.
    kz::MemoryStream in(bytes.data(), static_cast<int>(bytes.size()),
                        kz::BaseStream::FLAG_BINARY | kz::BaseStream::FLAG_NOT_OWNER);
    kz::graphics::engine::ObjectSerializer serializer;
    // The caller gets a reference to release, or null if the tree could not be read.
    return serializer.read(in, nullptr);
}

TEST(DecalPolygonObject, TreeWritesReadsAndWritesTheSameBytes)
{
    // The reader creates objects by their kind, so the kinds have to be registered before any tree
    // is read.
    kz::graphics::engine::registerSceneObjectKinds();
    auto* root = new kz::graphics::engine::DummyObject();
    auto* decal = new DecalPolygonObject(makeRecord(0, -7));
    // The constructor set this flag; it is lifted so that the decal goes into the stream with its
    // parent.
    decal->removeFlag(kz::OBJECT_FLAG_NOT_SERIALIZED);
    decal->setPosition(Vector3<float>(1.0f, 2.0f, 3.0f));
    decal->getDecal()->setLayerValue(1, 0.5f);
    root->addChild(decal);
    // The parent keeps the decal alive from here, so the pointer stays usable until the root is
    // released at the end.
    decal->release();
    Bytes first = writeDecalTree(root);

    BaseObject* back = readDecalTree(first);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->getChildrenCount(), 1);
    auto* read = dynamic_cast<DecalPolygonObject*>(back->getChild(0));
    ASSERT_NE(read, nullptr);
    ASSERT_NE(read->getDecal(), nullptr);
    EXPECT_EQ(read->getDecal()->getOwner(), read);
    EXPECT_EQ(read->getDecal()->getDrawOrder(), -7);
    EXPECT_EQ(read->getDecal()->polygons().size(), 2u);
    EXPECT_TRUE(read->getDecal()->isDirty());
    EXPECT_EQ(read->getPosition(), Vector3<float>(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(writeDecalTree(back), first);
    back->release();

    // The follow flag is not taken from a stream.
    decal->addFlag(kz::OBJECT_FLAG_TERRAIN_DECAL);
    // The flag is set on the written object but must be clear on the one read back; otherwise a
    // loaded decal would start moving its polygons.
    Bytes following = writeDecalTree(root);
    BaseObject* unfollowing = readDecalTree(following);
    ASSERT_NE(unfollowing, nullptr);
    EXPECT_EQ(unfollowing->getChild(0)->getFlags() & kz::OBJECT_FLAG_TERRAIN_DECAL, 0);
    unfollowing->release();

    // A tree whose after part never arrives: the object keeps no stored name, so that what it
    // writes reads back to the same bytes.
    decal->setName(kz::HashKey(123u));
    kz::MemoryStream entries(kz::BaseStream::FLAG_BINARY);
    kz::graphics::engine::ObjectSerializer entryWriter;
    // Writing the first part alone gives a stream that stops before the after part.
    ASSERT_TRUE(entryWriter.writeFirst(entries, root));
    Bytes cut(entries.getData(), entries.getData() + entries.getSize());
    BaseObject* partial = readDecalTree(cut);
    ASSERT_NE(partial, nullptr);
    // The name set above was 123; without the after part the object must show 0.
    EXPECT_EQ(partial->getChild(0)->getName().getHash(), 0u);
    // The cut stream itself is not compared. The first complete writing is the base, and reading
    // and writing that one must repeat it.
    Bytes once = writeDecalTree(partial);
    partial->release();
    BaseObject* twice = readDecalTree(once);
    ASSERT_NE(twice, nullptr);
    EXPECT_EQ(writeDecalTree(twice), once);
    twice->release();

    // A kind-19 object that never received a record still writes a stream that reads back.
    auto* bare = new DecalPolygonObject();
    // The object is the root of its own tree here, and its missing record must not stop the
    // writing or the reading.
    Bytes empty = writeDecalTree(bare);
    BaseObject* emptyBack = readDecalTree(empty);
    ASSERT_NE(emptyBack, nullptr);
    EXPECT_EQ(writeDecalTree(emptyBack), empty);
    emptyBack->release();
    bare->release();
    root->release();
}

} // namespace decalobjecttest
