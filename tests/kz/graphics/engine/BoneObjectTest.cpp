/*
 * Checks how bones compute matrices, attach to skinned meshes, and survive cloning, destruction
 * and a write and read. An update walks the tree from parent to child: a bone builds its world
 * matrix, then stores bind times world under the current context's frame key. Bound meshes take
 * their bounds from those bones, so a mesh that comes earlier in the tree needs a second update to
 * see the same frame's bones. Binding links bone and mesh both ways by bone id, and either side
 * can be destroyed first. Most trees are built with adopt(), which leaves the parent as holder.
 */
#include "kz/base/kzMemoryStream.h"
#include "kz/graphics/engine/kzBoneObject.h"
#include "kz/graphics/engine/kzMeshObject.h"
#include "kz/graphics/engine/scene/kzObjectFactory.h"
#include "kz/graphics/engine/kzSceneObjectKinds.h"
#include "kz/graphics/engine/scene/kzObjectSerializer.h"
#include "kz/graphics/engine/scene/kzSceneObject.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/support/MeshContainerKit.h"
#include "tests/support/SceneTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

// Named: unity builds put this file beside others with helpers of their own.
namespace bone_object_test {

using kz::BaseObject;
using kz::HashKey;
using kz::Matrix;
using kz::MemoryStream;
using kz::Quaternion;
using kz::Vector3;
using kz::graphics::BoneObject;
using kz::graphics::PolygonMeshContainer;
using kz::graphics::engine::MeshObject;
using kz::graphics::engine::SceneObject;

// Compares element by element so that a failure names its row and column. The tolerance is
// absolute, which suits the small values used here.
void expectMatrixNear(const Matrix<float>& actual, const Matrix<float>& expected, const char* what)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(actual.m[r][c], expected.m[r][c], 1e-5f) << what << " (" << r << ", " << c << ")";
}

// Matrices here work on row vectors: the translation lies in m[3], and in a product a * b the left
// one applies first. The expected values below rely on that order.
Matrix<float> transform(const Quaternion<float>& rotation, const Vector3<float>& scale, const Vector3<float>& position)
{
    Matrix<float> matrix;
    matrix.setRotationScaleTranslate(rotation, scale, position);
    return matrix;
}

// A child added to the parent, which holds it; returns the child.
template <typename T>
T* adopt(BaseObject* parent, T* child)
{
    // The parent takes a reference of its own before the creator's is dropped. The pointer
    // returned is therefore borrowed, and goes bad when the parent lets the child go.
    parent->addChild(child);
    child->release();
    return child;
}

// The caller owns the returned reference, to hand to adopt() or to release.
BoneObject* bone(uint32_t id, const Vector3<float>& position = {})
{
    auto* bone = new BoneObject();
    bone->setBoneId(id);
    bone->setPosition(position);
    return bone;
}

class BoneObjectTest : public testing::Test {
protected:
    // Both services members exist by the time this body runs. Bones store their matrices under the
    // frame key of this context, so a test picks the view by changing m_frameKey.
    BoneObjectTest() { kz::registerService(&m_context, kz::ServiceCurrentContext); }

    // A mesh object over one mesh skinned to the ids.
    MeshObject* skinnedMesh(std::vector<int32_t> ids)
    {
        // The ids are the bone ids the mesh accepts; a bone with another id does not bind to it.
        auto* object = new MeshObject();
        object->setMesh(m_kit.container({m_kit.mesh(nullptr, ids)}));
        return object;
    }

    // Declared before the context, so it is built first and destroyed last.
    kz::ServiceRegistry m_services;
    kz::CurrentContext m_context;
    zvtest::MeshContainerKit m_kit;
};

TEST_F(BoneObjectTest, SkinningMatrixIsBindTimesWorld)
{
    const Quaternion<float> turn(Vector3<float>(0, 0, 1), 0.5f);
    // With an identity bind either order of multiplication gives the same result. The second case,
    // turned about another axis, scaled unevenly and moved, is the one that fails if bind and
    // world are swapped.
    struct Case {
        const char* m_name;
        Matrix<float> m_bind;
    } cases[] = {
        {"identity bind", transform({}, {1, 1, 1}, {})},
        {"moved and turned bind", transform(Quaternion<float>(Vector3<float>(1, 0, 0), 1.0f), {1, 2, 1}, {0, -3, 4})},
    };
    for (const Case& c : cases) {
        auto* root = new SceneObject();
        root->setPosition(Vector3<float>(1, 2, 3));
        BoneObject* joint = adopt(root, bone(1, {5, 0, 0}));
        joint->setRotation(turn);
        joint->setBindMatrix(c.m_bind);
        // Updating the root is enough, since the joint is updated as its child.
        root->updateTransformMatrix();
        // Local times parent: the joint's own turn and offset first, then the root's move, which
        // puts the joint at (6, 2, 3).
        const Matrix<float> world = transform(turn, {1, 1, 1}, {5, 0, 0}) * transform({}, {1, 1, 1}, {1, 2, 3});
        expectMatrixNear(joint->getTransformMatrix(), world, c.m_name);
        // The frame key is not set in this test, so the matrix is found under key 0.
        ASSERT_NE(joint->getSkinningMatrix(0), nullptr);
        // A vertex goes through the bind matrix first, then through the bone's world matrix.
        expectMatrixNear(*joint->getSkinningMatrix(0), c.m_bind * world, c.m_name);
        root->release();
    }
}

TEST_F(BoneObjectTest, LocalRotationIsRecordRotationTimesBoneRotation)
{
    auto* joint = bone(1, {0, 1, 0});
    const Quaternion<float> record(Vector3<float>(0, 1, 0), 0.7f);
    // Two rotations are kept apart: the one set here and the one from the bone angles. They meet
    // only when the matrix is built.
    joint->setRotation(record);
    joint->setBoneAngles(Vector3<float>(0.3f, -0.2f, 0.9f));
    joint->addFlag(kz::OBJECT_FLAG_DO_NOT_TRANSFORM); // not honoured by bones
    joint->updateTransformMatrix();
    // Quaternion products depend on order, so the record's rotation has to stay on the left.
    const Quaternion<float> product = record * Quaternion<float>(0.3f, -0.2f, 0.9f);
    expectMatrixNear(joint->getTransformMatrix(), transform(product, {1, 1, 1}, {0, 1, 0}), "local");
    EXPECT_EQ(joint->getRotation(), record); // the record keeps its own rotation
    joint->release();
}

TEST_F(BoneObjectTest, EachViewKeyKeepsItsOwnMatrix)
{
    auto* joint = bone(1);
    BoneObject* child = adopt(joint, bone(2, {0, 0, 1}));
    m_context.m_frameKey = 10;
    joint->setPosition(Vector3<float>(1, 0, 0));
    joint->updateTransformMatrix();
    m_context.m_frameKey = 20;
    // The move comes after the update for key 10, whose stored matrix must keep X at 1 while key
    // 20 gets 2.
    joint->setPosition(Vector3<float>(2, 0, 0));
    joint->updateTransformMatrix();
    ASSERT_NE(joint->getSkinningMatrix(10), nullptr);
    ASSERT_NE(joint->getSkinningMatrix(20), nullptr);
    // m[3][0] is the X translation. No bind matrix was set, so it is simply the joint's position.
    EXPECT_EQ(joint->getSkinningMatrix(10)->m[3][0], 1.0f);
    EXPECT_EQ(joint->getSkinningMatrix(20)->m[3][0], 2.0f);
    // The child was never updated directly; its two matrices come from the parent's updates.
    EXPECT_EQ(child->getSkinningMatrixCount(), 2);

    // The release goes down to the children as well, but only for the given key.
    joint->releaseViewData(10);
    EXPECT_EQ(joint->getSkinningMatrix(10), nullptr);
    EXPECT_EQ(child->getSkinningMatrix(10), nullptr);
    ASSERT_NE(joint->getSkinningMatrix(20), nullptr);
    // Checks the value again and not just the pointer, so that dropping one view's matrix cannot
    // disturb another's.
    EXPECT_EQ(joint->getSkinningMatrix(20)->m[3][0], 2.0f);
    joint->releaseViewData(99); // a key never used
    EXPECT_EQ(joint->getSkinningMatrixCount(), 1);
    joint->release();
}

TEST_F(BoneObjectTest, BindingListsEachMeshOnceAndUnknownIdsBindNothing)
{
    auto* root = new SceneObject();
    BaseObject* group = adopt(root, zvtest::namedObject("group"));
    MeshObject* skin = adopt(group, skinnedMesh({4, 9}));
    MeshObject* other = adopt(root, skinnedMesh({5}));
    // A mesh object with no mesh set: binding has to pass over it.
    MeshObject* bare = adopt(root, new MeshObject());
    BoneObject* nine = adopt(group, bone(9));
    BoneObject* unknown = adopt(group, bone(77));

    nine->bindToMeshes(group);
    // Binding again, now from the root, must not list the same mesh twice.
    nine->bindToMeshes(root);
    EXPECT_EQ(nine->getRoot(), root); // the topmost ancestor of the first object given
    EXPECT_EQ(nine->getMeshCount(), 1);
    EXPECT_TRUE(nine->isBoundTo(skin));
    EXPECT_EQ(skin->findBone(9), nine);
    EXPECT_EQ(skin->getBoneCount(), 1);
    // Being bound to a bone is what switches a mesh to bounds from bones. The mesh with id 5 and
    // the one without a mesh stay as they were.
    EXPECT_TRUE(skin->isBoundsFromBones());
    EXPECT_FALSE(other->isBoundsFromBones());
    EXPECT_FALSE(bare->isBoundsFromBones());

    // No mesh here lists 77. The bone still learns its root, but neither side records a link.
    unknown->bindToMeshes(group);
    EXPECT_EQ(unknown->getRoot(), root);
    EXPECT_EQ(unknown->getMeshCount(), 0);
    EXPECT_EQ(skin->findBone(77), nullptr);
    root->release();
}

TEST_F(BoneObjectTest, ClonesCopyTheFieldsAndBindOnlyWhenAsked)
{
    auto* root = new SceneObject();
    MeshObject* skin = adopt(root, skinnedMesh({3}));
    BoneObject* joint = adopt(root, bone(3, {1, 2, 3}));
    // Each field gets a value different from the others, so a field that is skipped or copied from
    // its neighbour shows up.
    joint->setBindMatrix(transform({}, {2, 2, 2}, {1, 0, 0}));
    joint->setBoneAngles(Vector3<float>(0.1f, 0.2f, 0.3f));
    joint->setValueA(4.5f);
    joint->setValueB(-6.0f);
    joint->setMatrix3({1, 2, 3, 4, 5, 6, 7, 8, 9});
    joint->setRadius(0.25f);
    adopt(joint, zvtest::namedObject("tip"));
    // Binding and updating give the original a root, a mesh and a skinning matrix, so finding none
    // of them on the copy means something.
    joint->bindToMeshes(root);
    root->updateTransformMatrix();

    auto* copy = static_cast<BoneObject*>(joint->clone(true, kz::OBJECT_VARIATION_ALL));
    EXPECT_EQ(copy->getBoneId(), 3u);
    EXPECT_EQ(copy->getBindMatrix(), joint->getBindMatrix());
    EXPECT_EQ(copy->getBoneAngles(), joint->getBoneAngles());
    EXPECT_EQ(copy->getBoneRotation(), joint->getBoneRotation());
    EXPECT_EQ(copy->getValueA(), 4.5f);
    EXPECT_EQ(copy->getValueB(), -6.0f);
    EXPECT_EQ(std::vector<float>(copy->getMatrix3(), copy->getMatrix3() + 9),
              (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(copy->getRadius(), 0.25f);
    EXPECT_EQ(copy->getChildrenCount(), 1);
    EXPECT_EQ(copy->getMeshCount(), 0);
    EXPECT_EQ(copy->getRoot(), nullptr);
    EXPECT_EQ(copy->getSkinningMatrixCount(), 0);
    // The copy has the same bone id, yet must not take the original's place in the mesh.
    EXPECT_EQ(skin->findBone(3), joint);
    copy->release();
    root->release();
}

TEST_F(BoneObjectTest, AClonedSkinnedTreeDrivesItsOwnMeshes)
{
    auto* root = new SceneObject();
    MeshObject* skin = adopt(root, skinnedMesh({1, 2}));
    BaseObject* hips = adopt(root, zvtest::namedObject("hips"));
    BoneObject* first = adopt(hips, bone(1, {1, 0, 0}));
    BoneObject* second = adopt(first, bone(2, {0, 1, 0}));
    first->bindToMeshes(root);
    second->bindToMeshes(root);

    // Cloning the whole tree binds the copied bones to the copied meshes with no further call,
    // unlike cloning a single bone, which leaves the copy unbound.
    auto* copy = static_cast<SceneObject*>(root->clone(true, kz::OBJECT_VARIATION_ALL));
    // Children keep the order in which they were added: the skin is child 0 and the hips child 1,
    // with the two bones nested below.
    auto* copySkin = static_cast<MeshObject*>(copy->getChild(0));
    auto* copyFirst = static_cast<BoneObject*>(copy->getChild(1)->getChild(0));
    auto* copySecond = static_cast<BoneObject*>(copyFirst->getChild(0));
    EXPECT_EQ(copySkin->findBone(1), copyFirst);
    EXPECT_EQ(copySkin->findBone(2), copySecond);
    EXPECT_TRUE(copyFirst->isBoundTo(copySkin));
    // A copied bone still tied to the original mesh would move it, and would reach a dead mesh
    // once the original tree is released.
    EXPECT_FALSE(copyFirst->isBoundTo(skin));
    EXPECT_EQ(copyFirst->getRoot(), copy);
    EXPECT_EQ(skin->findBone(1), first);
    EXPECT_EQ(first->getMeshCount(), 1);

    // Moving the copy's bones moves the copy's bounds only.
    // Bones follow the mesh in tree order: the meshes are updated again to see this frame's bones.
    copy->setPosition(Vector3<float>(0, 0, 10));
    copy->updateTransformMatrix();
    root->updateTransformMatrix();
    copySkin->updateTransformMatrix();
    skin->updateTransformMatrix();
    // The bones stand at (1, 0, 0) and (1, 1, 0), so their middle is (1, 0.5, 0). The copy adds
    // its root's 10 on Z.
    zvtest::expectVectorNear(copySkin->getTransformedPosition(), Vector3<float>(1, 0.5f, 10), 1e-5f);
    zvtest::expectVectorNear(skin->getTransformedPosition(), Vector3<float>(1, 0.5f, 0), 1e-5f);

    root->release(); // the copy outlives the original
    EXPECT_EQ(copySkin->getBoneCount(), 2);
    copy->release();
}

TEST_F(BoneObjectTest, ASkinnedMeshTakesItsBoundsFromItsBones)
{
    auto* root = new SceneObject();
    MeshObject* skin = adopt(root, skinnedMesh({1, 2, 3}));
    // A position far off the bones: if the mesh's own place still counted, the centre below would
    // be nowhere near X = 2.
    skin->setPosition(Vector3<float>(100, 0, 0));
    BoneObject* a = adopt(root, bone(1, {0, 0, 0}));
    BoneObject* b = adopt(root, bone(2, {4, 0, 0}));
    BoneObject* c = adopt(root, bone(3, {2, 3, 0}));
    // Bones a and b are equally far from the centre, sqrt(5) or about 2.24, and c is 2 away. The
    // radius makes b the farthest reach: (2.24 + 1.5) x 2 is about 7.47.
    b->setRadius(1.5f);
    c->setScale(Vector3<float>(2, 2, 2));
    for (BoneObject* joint : {a, b, c})
        joint->bindToMeshes(root);
    // Bones first, so that the mesh sees this frame's matrices.
    root->updateTransformMatrix();
    skin->updateTransformMatrix();
    // The centre is the mean of the bone positions: (0 + 4 + 2) / 3 = 2 and (0 + 0 + 3) / 3 = 1.
    // The middle of their box would have Y at 1.5.
    zvtest::expectVectorNear(skin->getTransformedPosition(), Vector3<float>(2, 1, 0), 1e-5f);
    // Farthest reach: bone b at distance sqrt(5) plus its radius 1.5; scaled by the last bone's 2.
    EXPECT_NEAR(skin->getRadius(), (std::sqrt(5.0f) + 1.5f) * 2.0f, 1e-5f);
    // The mesh takes over the matrix of its last bone, which is also where the scale of 2 in the
    // radius comes from.
    EXPECT_EQ(skin->getTransformMatrix(), c->getTransformMatrix());
    root->release();
}

TEST_F(BoneObjectTest, BonesAndMeshesDestroyedInEitherOrderLeaveNothingBehind)
{
    // Run under the sanitizers: a freed bone or mesh must never be reached.
    for (bool boneFirst : {true, false}) {
        MeshObject* skin = skinnedMesh({6});
        auto* parent = zvtest::namedObject("parent");
        BoneObject* joint = adopt(parent, bone(6, {1, 1, 1}));
        BoneObject* twin = adopt(parent, bone(6, {2, 2, 2})); // same id: the mesh keeps the first
        parent->addChild(skin);
        skin->release();
        joint->bindToMeshes(parent);
        twin->bindToMeshes(parent);
        EXPECT_EQ(skin->findBone(6), joint);
        EXPECT_FALSE(twin->isBoundTo(skin));
        // Needed before the removal: the parent holds the only reference, and dropping it would
        // destroy the mesh. From here the test owns one reference to the mesh and the parent owns
        // the bones.
        skin->addRef();
        parent->removeChild(skin);
        if (boneFirst) {
            parent->release(); // both bones go
            // The joint has to take itself off the mesh's list as it is destroyed, or the update
            // below would read a freed bone.
            EXPECT_EQ(skin->getBoneCount(), 0);
            EXPECT_EQ(skin->findBone(6), nullptr);
            skin->updateTransformMatrix();
            skin->release();
        } else {
            skin->release();
            // The other direction: the destroyed mesh has left the joint's list, so updating the
            // bones does not reach it.
            EXPECT_EQ(joint->getMeshCount(), 0);
            parent->updateTransformMatrix();
            parent->release();
        }
    }
}

TEST_F(BoneObjectTest, RecordsRoundTripAndBindAfterTheTreeIsRead)
{
    // The reader creates objects by their registered kind, so this has to come before the read.
    // The clear() at the end undoes it for later tests.
    kz::graphics::engine::registerSceneObjectKinds();
    // The container gets a name so that the read mesh can be matched to it again: the check below
    // expects the very same container, not an equal one.
    PolygonMeshContainer* container = m_kit.named("skins/rider.obj", m_kit.container({m_kit.mesh(nullptr, {8})}));
    auto* root = new SceneObject();
    auto* skin = adopt(root, new MeshObject());
    skin->setMesh(container);
    BoneObject* joint = adopt(root, bone(8, {1, 2, 3}));
    joint->setBindMatrix(transform(Quaternion<float>(Vector3<float>(0, 1, 0), 0.4f), {1, 1, 2}, {3, 2, 1}));
    joint->setBoneAngles(Vector3<float>(0.5f, 0.25f, -1.0f));
    joint->setValueA(1.25f);
    joint->setValueB(2.5f);
    joint->setMatrix3({9, 8, 7, 6, 5, 4, 3, 2, 1});

    MemoryStream out(kz::BaseStream::FLAG_BINARY);
    kz::graphics::engine::ObjectSerializer writer;
    ASSERT_TRUE(writer.write(out, root));
    // The original tree is gone before the read, so the links found later can only belong to the
    // new one.
    root->release();
    std::vector<uint8_t> bytes(out.getData(), out.getData() + out.getSize());

    // The stream does not own the buffer and will not free it, so the vector has to outlive the
    // stream.
    MemoryStream in(bytes.data(), static_cast<int>(bytes.size()),
                    kz::BaseStream::FLAG_BINARY | kz::BaseStream::FLAG_NOT_OWNER);
    kz::graphics::engine::ObjectSerializer reader;
    BaseObject* read = reader.read(in, nullptr);
    ASSERT_NE(read, nullptr);
    auto* readSkin = static_cast<MeshObject*>(read->getChild(0));
    auto* readBone = static_cast<BoneObject*>(read->getChild(1));
    EXPECT_EQ(readSkin->getMesh(), container);
    // No bind call is made here: reading the tree links the bone and the mesh by itself.
    EXPECT_EQ(readSkin->findBone(8), readBone);
    EXPECT_EQ(readBone->getRoot(), read);
    EXPECT_EQ(readBone->getBindMatrix(),
              transform(Quaternion<float>(Vector3<float>(0, 1, 0), 0.4f), {1, 1, 2}, {3, 2, 1}));
    EXPECT_EQ(readBone->getBoneRotation(), Quaternion<float>(0.5f, 0.25f, -1.0f));
    EXPECT_EQ(readBone->getValueA(), 1.25f);
    EXPECT_EQ(readBone->getValueB(), 2.5f);
    EXPECT_EQ(readBone->getMatrix3()[0], 9.0f);

    // The bone's own record: unknown tags carry nothing; a cut record fails.
    MemoryStream single(kz::BaseStream::FLAG_BINARY);
    // The bone is written by itself, without the serializer, so the byte offsets below count from
    // the end of its own record.
    ASSERT_TRUE(readBone->write(single));
    std::vector<uint8_t> record(single.getData(), single.getData() + single.getSize());
    // The last seven bytes are replaced by a tail with unknown tags. In it, 0, 0, 0x40, 0x40 is
    // the little-endian float 0x40400000 = 3.0, chosen to differ from the written 2.5 so that the
    // case proves the new tail was read.
    std::vector<uint8_t> tagged(record.begin(), record.end() - 7);
    tagged.insert(tagged.end(), {42, 1, 0, 0, 0x40, 0x40, 0, 0x7F, 0});
    const struct {
        const char* m_name;
        std::vector<uint8_t> m_bytes;
        bool m_ok;
        // Looked at only when the read is expected to succeed; the cut records put 0 here as a
        // filler.
        float m_valueB;
    } cases[] = {
        {"as written", record, true, 2.5f},
        {"unknown tags around value B", tagged, true, 3.0f},
        {"cut inside the tags", std::vector<uint8_t>(record.begin(), record.end() - 3), false, 0},
        {"cut inside the fields", std::vector<uint8_t>(record.begin(), record.end() - 20), false, 0},
    };
    for (const auto& c : cases) {
        // The cast only removes const for the constructor's sake. The stream reads the bytes and,
        // being no owner, leaves them to the case.
        MemoryStream source(const_cast<uint8_t*>(c.m_bytes.data()), static_cast<int>(c.m_bytes.size()),
                            kz::BaseStream::FLAG_BINARY | kz::BaseStream::FLAG_NOT_OWNER);
        auto* again = new BoneObject();
        EXPECT_EQ(again->read(source), c.m_ok) << c.m_name;
        if (c.m_ok) {
            EXPECT_EQ(again->getValueB(), c.m_valueB) << c.m_name;
            EXPECT_EQ(again->getBoneId(), 8u) << c.m_name;
            // Nothing may be left over: a reader that stopped early would make whatever follows in
            // a larger stream start at the wrong byte.
            EXPECT_EQ(source.getRemaining(), 0) << c.m_name;
        }
        // A bone whose read failed halfway must still be releasable, so this runs for the cut
        // records too.
        again->release();
    }
    read->release();
    kz::graphics::engine::ObjectFactory::clear();
}

} // namespace bone_object_test
