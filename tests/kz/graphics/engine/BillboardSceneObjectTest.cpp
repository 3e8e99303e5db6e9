/*
 * Drives single billboards and billboard sets through a particle world and reads back what lands
 * in its pools. An object is set up, its transform updated, and frame() then marks it visible or
 * not and syncs it, which takes, refreshes or frees its billboards in the pool found by poolOf().
 * Level meshes come from levelMesh() and twoLevels(), with numbers chosen so that fades and packed
 * words can be worked out by hand. Objects are reference counted, and a pool can outlive the set
 * that owns it, so release order matters in these tests.
 */
#include "tests/kz/graphics/engine/WorldObjectTestKit.h"

#include "kz/graphics/engine/kzBillboardSceneObject.h"
#include "kz/graphics/engine/kzMeshObject.h"
#include "kz/graphics/engine/kzObjectCollectionJoins.h"
#include "kz/graphics/engine/kzParticleObject.h"
#include "kz/graphics/engine/kzPolygonMeshContainer.h"
#include "kz/graphics/kzBillboardMesh.h"
#include "kz/graphics/kzBillboardMeshContainer.h"
#include "tests/support/LogCapture.h"

#include <memory>

namespace billboard_test {

using kz::BaseObject;
using kz::Vector3;
using kz::graphics::BillboardMesh;
using kz::graphics::BillboardMeshContainer;
using kz::graphics::engine::Billboard;
using kz::graphics::engine::BillboardPool;
using kz::graphics::engine::BillboardSceneObject;
using kz::graphics::engine::BillboardSetObject;
using kz::graphics::engine::ParticleObject;
using kz::graphics::engine::SingleBillboardSceneObject;
using Single = SingleBillboardSceneObject;

// Ends in a call to a function instead of delete, because these objects are reference counted and
// may have other holders when the test lets go.
template <typename T>
using Held = std::unique_ptr<T, void (*)(T*)>;

// Takes over the reference the caller already has and adds none, so pass a fresh object or a
// clone. A borrowed pointer would be released once too often.
template <typename T>
Held<T> hold(T* object)
{
    return Held<T>(object, [](T* o) { o->release(); });
}

// One frame of the visibility pass for the object.
void frame(BillboardSceneObject& object, ParticleObject& world, bool visible)
{
    // Visibility has to be marked anew for each frame: a sync without the mark frees the object's
    // billboards, which is how the tests make them disappear.
    if (visible)
        object.markVisible();
    object.syncWithPool(&world);
}

// Pools are told apart by key alone and the cast is unchecked, so pass only keys that belong to
// billboard pools. The result is null if no pool has the key; callers that use it directly do so
// after a frame has filled the pool.
BillboardPool* poolOf(ParticleObject& world, int32_t key)
{
    for (auto* pool : world.getPools()) {
        if (pool->m_id == key)
            return static_cast<BillboardPool*>(pool);
    }
    return nullptr;
}

// A level mesh of `count` records standing on the X axis, each 1 x 2 with the given occlusion.
BillboardMesh* levelMesh(int32_t count, float occlusion = 1.0f)
{
    // The caller owns the returned reference and has to release it once a container holds the
    // mesh.
    auto* mesh = new BillboardMesh(count);
    for (int32_t i = 0; i < count; ++i) {
        float* record = mesh->getRecord(i);
        record[BillboardMesh::FieldPosition] = float(i);
        // Only the Y component is written, giving the normal (0, 1, 0). X and Z rely on the zeros
        // a new mesh starts with, and the packed normal expected further down depends on them.
        record[BillboardMesh::FieldNormal + 1] = 1.0f;
        record[BillboardMesh::FieldWidth] = 1.0f;
        record[BillboardMesh::FieldHeight] = 2.0f;
        record[BillboardMesh::FieldFarScale] = 3.0f;
        record[BillboardMesh::FieldNormalExtra] = 0.2f;
        record[BillboardMesh::FieldOcclusion] = occlusion;
    }
    // The box grows with the count: two records give (2, 2, 1), one gives (1, 2, 1).
    mesh->setBounds(Vector3<float>(0.0f, 0.0f, 0.0f), Vector3<float>(float(count), 2.0f, 1.0f));
    return mesh;
}

// Levels (0-50) of two billboards and (50-200) of one, drawn with the material.
BillboardMeshContainer* twoLevels(float occlusion = 1.0f, kz::graphics::Material* material = nullptr)
{
    auto* container = new BillboardMeshContainer();
    BillboardMesh* nearMesh = levelMesh(2, occlusion);
    BillboardMesh* farMesh = levelMesh(1, occlusion);
    container->addLevel(nearMesh, material, 0.0f, 50.0f);
    container->addLevel(farMesh, material, 50.0f, 200.0f);
    // The container needs references of its own, since the creator's are dropped here. The
    // container itself is returned with one reference for the caller.
    nearMesh->release();
    farMesh->release();
    return container;
}

TEST(SingleBillboard, AppearsRefreshesOnlyWhenMovedAndIsFreedWithThePoolsChangedFlag)
{
    // Declared before the billboard object and so destroyed after it: the object is released while
    // the world and its pools still exist.
    ParticleObject world;
    auto single = hold(new Single());
    single->setProperty(Single::Width, 2.0f);
    single->setProperty(Single::Height, 4.0f);
    single->setPosition(Vector3<float>(1.0f, 2.0f, 3.0f));
    single->updateTransformMatrix();

    frame(*single, world, true);
    BillboardPool* pool = poolOf(world, Single::kSinglePoolKey);
    ASSERT_NE(pool, nullptr);
    Billboard* billboard = single->getBillboard();
    ASSERT_NE(billboard, nullptr);
    EXPECT_EQ(pool->m_changed, 1);
    EXPECT_EQ(pool->m_liveCount, 1);
    EXPECT_EQ(pool->m_maxParticles, Single::kMaxBillboards);
    // The flag keeps the pool out of the world's total: one billboard is live here, yet the total
    // stays 0.
    EXPECT_NE(pool->m_flags & kz::graphics::engine::ParticlePool::kFlagUncounted, 0);
    EXPECT_EQ(world.getParticleTotal(), 0) << "billboards do not count against the limit";
    EXPECT_EQ(billboard->m_position, Vector3<float>(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(billboard->m_size, 2.0f);
    EXPECT_EQ(billboard->m_height, 4.0f);
    EXPECT_EQ(billboard->m_owner, single.get());

    // Still visible and not moved: the pool copy is left alone.
    pool->m_changed = 0;
    // 99 is a marker written straight into the pool's record. A sync that copied the object again
    // would put the width of 2 back, as the moved case below does.
    billboard->m_size = 99.0f;
    frame(*single, world, true);
    EXPECT_EQ(billboard->m_size, 99.0f);
    EXPECT_EQ(pool->m_changed, 0);
    // Moved: refreshed.
    single->setPosition(Vector3<float>(5.0f, 2.0f, 3.0f));
    // The move reaches the pool through the updated transform, so this has to run between
    // setPosition() and the frame.
    single->updateTransformMatrix();
    frame(*single, world, true);
    EXPECT_EQ(billboard->m_size, 2.0f);
    EXPECT_EQ(billboard->m_position.x, 5.0f);
    // The sync has used up the moved state, so the next frame without a move would leave the
    // record alone again.
    EXPECT_FALSE(single->isMoved());

    // Not marked: freed, and the pool changed again.
    frame(*single, world, false);
    // The pool has taken the record back, so the billboard pointer fetched earlier must not be
    // read from here on.
    EXPECT_EQ(single->getBillboard(), nullptr);
    EXPECT_EQ(pool->m_liveCount, 0);
    EXPECT_EQ(pool->m_changed, 1);
    EXPECT_TRUE(single->hasDisappeared());
}

TEST(SingleBillboard, TheSingleAfterThePoolsLimitLogsAndGetsNoBillboard)
{
    ParticleObject world;
    std::vector<Held<Single>> singles;
    // The <= makes one single more than the pool can hold: 10001 for the limit of 10000 that the
    // warning prints.
    for (int i = 0; i <= Single::kMaxBillboards; ++i)
        singles.push_back(hold(new Single()));
    for (int i = 0; i < Single::kMaxBillboards; ++i)
        frame(*singles[i], world, true);
    // Capturing starts only after the pool is full, so the text can come only from the one sync
    // that finds no room.
    zvtest::LogCapture log;
    frame(*singles.back(), world, true);
    const std::string text = log.finish();
    EXPECT_EQ(singles.back()->getBillboard(), nullptr);
    EXPECT_EQ(singles[Single::kMaxBillboards - 1]->getBillboard() != nullptr, true);
    EXPECT_NE(text.find("Warning: Maximum amount of simple billboards reached.(10000)"), std::string::npos) << text;
    // The last single has no billboard to give back; its unmarked frame must still leave the live
    // count right, at 0 and not below.
    for (auto& single : singles)
        frame(*single, world, false);
    EXPECT_EQ(poolOf(world, Single::kSinglePoolKey)->m_liveCount, 0);
}

TEST(SingleBillboard, RadiusAndRenderRangeComeFromItsProperties)
{
    auto single = hold(new Single());
    single->setProperty(Single::Width, 2.0f);
    single->setProperty(Single::Height, 4.0f);
    single->setProperty(Single::RenderDistance, 25.0f);
    EXPECT_EQ(single->getBoundingRadius(false), 2.0f);
    // The property sets the near end of the range. The far end is 10000 without being set here.
    EXPECT_EQ(single->getRenderDistanceRange().m_near, 25.0f);
    EXPECT_EQ(single->getRenderDistanceRange().m_far, 10000.0f);
    // An animation link reaches a property by its hashed name and gets the address of the float
    // itself, so a write through m_data shows up in getProperty() with no setter called.
    kz::graphics::engine::AnimationValueLink link;
    link.prepare();
    // An assertion and not an expectation, because the next line writes through the pointer that
    // this call fills in.
    ASSERT_TRUE(single->findProperty(kz::hashString("BillboardPivotY"), link, 0));
    *static_cast<float*>(link.m_data) = 0.75f;
    EXPECT_EQ(single->getProperty(Single::PivotY), 0.75f);
}

TEST(BillboardSet, LevelsSwitchByDistanceAndTheFadeRunsThroughTheLevel)
{
    ParticleObject world;
    auto set = hold(new BillboardSetObject());
    auto container = hold(twoLevels());
    set->setMeshContainer(container.get());
    set->updateTransformMatrix();
    // The set's range ends where its last level ends, at 200.
    EXPECT_EQ(set->getRenderDistanceRange().m_far, 200.0f);
    EXPECT_EQ(set->findFarthestLevel(), 1);

    struct Step {
        float distance;
        int32_t level;
        size_t billboards;
        float fade;
    };
    // The near end of a level is included and the far end is not, so 50 already belongs to level
    // 1. The fade is the share of the level that has been crossed: 10 / 50 = 0.2, 49 / 50 = 0.98,
    // (125 - 50) / 150 = 0.5. A fade of -1 means that none is checked.
    const Step steps[] = {
        {10.0f, 0, 2, 0.2f},
        {49.0f, 0, 2, 0.98f},
        {50.0f, 1, 1, 0.0f},
        {125.0f, 1, 1, 0.5f},
        {200.0f, -1, 0, -1.0f}, // exactly the last far distance: no level
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.distance);
        // The set stands at the origin, so the viewer's X is the distance.
        set->setViewerPosition(Vector3<float>(step.distance, 0.0f, 0.0f));
        frame(*set, world, true);
        // findLevel() takes the squared distance, which is why the step's distance is multiplied
        // by itself.
        EXPECT_EQ(set->findLevel(step.distance * step.distance), step.level);
        EXPECT_EQ(set->getBillboards().size(), step.billboards);
        // Going from two billboards to one must also free the surplus in the pool, not just
        // shorten the set's list.
        EXPECT_EQ(poolOf(world, BillboardSetObject::kSetPoolKey)->m_liveCount, int32_t(step.billboards));
        if (step.fade >= 0.0f) {
            EXPECT_NEAR(set->getLodFade(), step.fade, 1e-6f);
        }
        for (Billboard* billboard : set->getBillboards())
            EXPECT_EQ(billboard->m_lastLevel, step.level == 1 ? 1 : 0);
    }
    BillboardPool* pool = poolOf(world, BillboardSetObject::kSetPoolKey);
    EXPECT_EQ(pool->getOwner(), set.get());
    EXPECT_EQ(pool->m_poolType, BillboardPool::kTypeMesh);
    EXPECT_EQ(pool->m_maxParticles, BillboardSetObject::kMaxBillboards);
    frame(*set, world, false);
    EXPECT_TRUE(set->getBillboards().empty());
    // The set is released before the world at the end of the scope, so the pool has to let go of
    // its owner while both still exist.
    pool->setOwner(nullptr);
}

// Adds nothing to the library fixture; it gives the material test a suite name of its own.
class BillboardMaterials : public world_test::WorldLibrary {};

TEST_F(BillboardMaterials, PackedWordsCarryTheMaterialTheOcclusionAndTheNormal)
{
    const std::initializer_list<std::pair<const char*, std::vector<float>>> parameters = {
        {"color", {1.0f, 0.5f, 0.25f}},    {"glossiness", {0.8f}},        {"spec", {1.0f}},
        {"normal", {1.0f}},                {"mask", {0.5f}},              {"ao", {1.0f}},
        {"transmission", {0.0f, 1.0f, 0.0f}}, {"transmissionAmount", {0.5f}}};
    auto* leaves = addMaterial("leaves", 900, parameters, 3);

    ParticleObject world;
    auto single = hold(new Single());
    single->setMaterialById(900);
    single->updateTransformMatrix();
    frame(*single, world, true);
    const Billboard& simple = *single->getBillboard();
    // The bytes run alpha, blue, green, red from high to low, and fractions are cut, not rounded:
    // 0.25 x 255 = 63.75 gives 3F, 0.5 x 255 = 127.5 gives 7F, 1 gives FF.
    EXPECT_EQ(simple.m_packedColor, 0xFF3F7FFFu) << "tint, alpha 255";
    // From the low byte up: gloss 0.8 x 0.25 x 255 = 51 = 33, spec 1 x 0.5 gives 7F, normal 1
    // gives FF, mask 0.5 gives 7F.
    EXPECT_EQ(simple.m_packedMaterial, 0x7FFF7F33u) << "gloss x 0.25, spec x 0.5, normal, mask";
    EXPECT_EQ(simple.m_packedTransmission, 0x003F7FFFu) << "a single keeps its tint";
    EXPECT_EQ(simple.m_packedNormal, 0u);
    // The 3 is the last argument given to addMaterial().
    EXPECT_EQ(simple.m_frame, 3.0f);

    auto set = hold(new BillboardSetObject());
    auto container = hold(twoLevels(0.5f, leaves->getMaterial()));
    set->setMeshContainer(container.get());
    set->updateTransformMatrix();
    // A distance of 10 picks the near level, whose records have occlusion 0.5.
    set->setViewerPosition(Vector3<float>(10.0f, 0.0f, 0.0f));
    frame(*set, world, true);
    ASSERT_FALSE(set->getBillboards().empty());
    const Billboard& mesh = *set->getBillboards()[0];
    // Occlusion 0.5 with ao 1: colour and spec at half, alpha 0.5.
    EXPECT_EQ(mesh.m_packedColor, 0x7F1F3F7Fu);
    // Only the spec byte differs from the single's word: 1 x 0.5 x 0.5 = 0.25, cut to 3F. Gloss,
    // normal and mask are not darkened.
    EXPECT_EQ(mesh.m_packedMaterial, 0x7FFF3F33u);
    // Red is (1 + 0) / 2 = 0.5 = 7F, green (0.5 + 1) / 2 = 0.75 = BF, blue (0.25 + 0) / 2 = 0.125
    // = 1F. Occlusion does not darken this word.
    EXPECT_EQ(mesh.m_packedTransmission, 0x001FBF7Fu) << "half way from the tint to green";
    EXPECT_EQ(set->getMaterial(), leaves->getMaterial()) << "the level's material";
    // Components are moved from -1..1 to 0..1 before packing, so 0 becomes 7F and 1 becomes FF.
    // The extra 0.2 goes unshifted into the top byte: 0.2 x 255 = 51 = 33.
    EXPECT_EQ(mesh.m_packedNormal, 0x337FFF7Fu) << "normal (0, 1, 0), extra 0.2";
    EXPECT_EQ(mesh.m_meshFlag, 1);
    EXPECT_EQ(mesh.m_size, 1.0f);
    EXPECT_EQ(mesh.m_height, 2.0f);
    EXPECT_EQ(mesh.m_farScale, 3.0f);
    frame(*set, world, false);
    poolOf(world, BillboardSetObject::kSetPoolKey)->setOwner(nullptr);
}

TEST(BillboardSet, AClonesSharesItsContainerAndASetWithoutOneClonesWithoutOne)
{
    auto container = hold(twoLevels());
    auto set = hold(new BillboardSetObject());
    set->setMeshContainer(container.get());
    set->setRenderDistance(0, 12.0f);
    // 2 is the longest side of both levels' boxes.
    EXPECT_FLOAT_EQ(set->getBoundingRadius(false), 1.41f * 2.0f);
    // Counted after the set has taken the container, so the difference of one below is the clone's
    // own reference.
    const int before = container->getReferenceCount();
    auto copy = hold(static_cast<BillboardSetObject*>(set->clone(true, kz::OBJECT_VARIATION_ALL)));
    EXPECT_EQ(copy->getMeshContainer(), container.get());
    EXPECT_EQ(container->getReferenceCount(), before + 1);
    EXPECT_EQ(copy->getRenderDistance(0), 12.0f);

    auto bare = hold(new BillboardSetObject());
    auto bareCopy = hold(static_cast<BillboardSetObject*>(bare->clone(false, kz::OBJECT_VARIATION_ALL)));
    EXPECT_EQ(bareCopy->getMeshContainer(), nullptr);
    // Without a container there are no bounds to measure, and -1 stands for that. The range is
    // then empty, with its far end at 0.
    EXPECT_EQ(bareCopy->getBoundingRadius(false), -1.0f);
    EXPECT_EQ(bareCopy->getRenderDistanceRange().m_far, 0.0f);
}

TEST(BillboardSet, TheLibraryHandsAPrototypesBillboardsToItsSet)
{
    auto* meshes = new kz::graphics::PolygonMeshContainer();
    BillboardMesh* level = levelMesh(1);
    meshes->addBillboardMesh(level, nullptr, 0.0f, 80.0f);
    level->release();
    auto prototype = hold(kz::graphics::engine::collectionjoins::newMeshPrototype(kz::HashKey("tree", true), meshes));
    ASSERT_EQ(prototype->getChildrenCount(), 1);
    // The cast is checked because the kind of the child is part of what is tested; a static cast
    // would accept any child.
    auto* set = dynamic_cast<BillboardSetObject*>(prototype->getChild(0));
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->getMeshContainer(), meshes->getBillboards());

    // A reload hands the new file's billboards to the set.
    auto* reloaded = new kz::graphics::PolygonMeshContainer();
    // Three records and a far distance of 40 differ from the first file's one record and 80, so a
    // range left over from the old container would show.
    BillboardMesh* other = levelMesh(3);
    reloaded->addBillboardMesh(other, nullptr, 0.0f, 40.0f);
    other->release();
    kz::graphics::engine::collectionjoins::giveBillboardsToSets(prototype.get(), reloaded);
    EXPECT_EQ(set->getMeshContainer(), reloaded->getBillboards());
    EXPECT_EQ(set->getRenderDistanceRange().m_far, 40.0f);
    // The prototype is still alive after both releases, so the set must not depend on the
    // references dropped here.
    reloaded->release();
    meshes->release();
}

} // namespace billboard_test
