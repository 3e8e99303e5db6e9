/*
 * Tests the culler that walks an octree and fills the mesh, light and billboard lists of several
 * views in one call. One test compares random scenes with a brute-force reference; the others use
 * small scenes whose result can be worked out by hand. The usual order is to fill a scene, add the
 * views, give the culler the octree, call cull and read the lists. List entries hold references to
 * their objects, so the tests also check reference counts, and lists have to be cleared before a
 * view is filled for another frame.
 */
#include "kz/graphics/engine/kzBakedMeshObject.h"
#include "kz/graphics/engine/kzSceneRenderer.h"
#include "kz/graphics/engine/kzVisibilityCullerMulti.h"

#include "VisibilityTestKit.h"

#include <gtest/gtest.h>

#include <map>

// Named: unity builds put this file beside others with helpers of their own.
namespace visibility_culler_test {

using namespace visibility_kit;
using kz::graphics::engine::SceneRenderer;
using kz::graphics::engine::VisibilityCullerMulti;

// Reports nothing as occluded, so the queries are counted without changing what ends up in the
// lists.
class CountingRenderer : public SceneRenderer {
public:
    bool isOccluded(const Vector3<float>&, float) override
    {
        ++m_queries;
        return false;
    }
    int m_queries = 0;
};

// Clears the buffer each view is currently filling and leaves a view's other buffer alone.
void clearViews(Views& views)
{
    for (View* view : views.m_pointers)
        view->current().clear();
}

TEST(VisibilityCuller, RandomScenesGiveEveryViewWhatTheBruteForceReferenceSees)
{
    // Fixed seeds make a failure repeatable, and the trace names the seed that failed.
    for (const uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        PolygonMeshContainer* nearContainer = makeContainer(1024.0f);
        PolygonMeshContainer* farContainer = makeContainer(kFarReach);
        {
            // The inner block destroys the scene, the views and the culler before the two
            // containers used by the meshes are released.
            Scene scene;
            fillRandomScene(scene, 3000, seed, nearContainer, farContainer);
            Views views;
            addSixViews(views);
            SceneRenderer renderer;
            VisibilityCullerMulti culler(&renderer);
            culler.setOctree(&scene.m_octree);
            // Worked out once, before any culling, and compared with both frames, since neither
            // the scene nor the cameras change in between.
            const Expected expected = bruteForce(scene.m_octree, views);

            // Twice: the second frame reuses the culler's arrays after the manager cleared the lists.
            for (int frame = 0; frame < 2; ++frame) {
                SCOPED_TRACE(frame);
                // The reference counts checked below hold in the second frame because clearing
                // gives back the references of the first.
                clearViews(views);
                culler.cull(views.data(), views.count());
                // Counts an object's entries over all views and lists. An object that stands in
                // three lists must have four references, one of them held by its item.
                std::map<const BaseObject*, int32_t> entries;
                for (int32_t i = 0; i < views.count(); ++i) {
                    for (int32_t list = 0; list < View::kListCount; ++list) {
                        const std::vector<BaseObject*> actual = listOf(*views.m_pointers[static_cast<size_t>(i)], list);
                        // The vectors are compared element by element, so the order within a list
                        // has to match the reference and not just the set of objects.
                        EXPECT_EQ(actual, expected.m_lists[list][static_cast<size_t>(i)]) << "view " << i << " list " << list;
                        for (BaseObject* object : actual)
                            ++entries[object];
                    }
                }
                // Lower bounds on the reference itself: without them, a scene in which nothing is
                // visible would pass with empty lists on both sides.
                EXPECT_GT(expected.m_lists[View::kMeshes][0].size(), 100u);
                EXPECT_GT(expected.m_lists[View::kMeshes][2].size(), 100u);
                EXPECT_GT(expected.m_lists[View::kLights][1].size(), 10u);
                // Every entry holds its own reference beside the item's.
                for (const auto& [object, count] : entries)
                    ASSERT_EQ(object->getReferenceCount(), 1 + count);
                for (const auto& [object, level] : expected.m_levels)
                    ASSERT_EQ(static_cast<const GraphicsObject*>(object)->getLevelOfDetail(0), level);
            }
        }
        nearContainer->release();
        farContainer->release();
    }
}

TEST(VisibilityCuller, WithoutViewsOrOctreeTheListsKeepWhatTheyHeld)
{
    PolygonMeshContainer* container = makeContainer(1024.0f);
    {
        Scene scene;
        // The mesh stands 50 units in front of the camera and well inside its range, so an empty
        // mesh list below shows that no culling took place.
        MeshObject* mesh = makeMesh(container, {0, 0, 50}, 1.0f);
        scene.add({0, 0, 50}, 1.0f, {mesh});
        Views views;
        View* view = views.add(perspectiveCamera({0, 0, 0}, {0, 0, 100}), View::kMainViewId, false);
        // Gives the light list something to keep. The entry adds a reference, which makes two with
        // the item's own, and that count must be the same after each call.
        view->currentList(View::kLights).append(mesh);
        SceneRenderer renderer;
        struct Case {
            const char* m_what;
            bool m_octree;
            int32_t m_count;
        };
        for (const Case& c : {Case{"no octree", false, 1}, Case{"no views", true, 0}}) {
            SCOPED_TRACE(c.m_what);
            VisibilityCullerMulti culler(&renderer);
            if (c.m_octree)
                culler.setOctree(&scene.m_octree);
            culler.cull(views.data(), c.m_count);
            EXPECT_EQ(listOf(*view, View::kLights), std::vector<BaseObject*>{mesh});
            EXPECT_TRUE(listOf(*view, View::kMeshes).empty());
            EXPECT_EQ(mesh->getReferenceCount(), 2);
        }
        // The third way to have nothing to do: the octree and the view are there but the renderer
        // is null, and cull must return without filling the lists.
        VisibilityCullerMulti noRenderer(nullptr);
        noRenderer.setOctree(&scene.m_octree);
        noRenderer.cull(views.data(), views.count());
        EXPECT_TRUE(listOf(*view, View::kMeshes).empty());
    }
    container->release();
}

// One main view looking along +z from the origin over the given meshes; returns its mesh list.
struct OneViewScene {
    // Holds one container with a reach of 4096 units for the whole test. Declare it before the
    // scenes, so that it is destroyed after them and the meshes have let go of the container by
    // then.
    OneViewScene() : m_container(makeContainer(4096.0f)) {}
    ~OneViewScene() { m_container->release(); }
    PolygonMeshContainer* m_container;
};

TEST(VisibilityCuller, NodeTestsDropSmallFarNodesAndKeepNodesWhoseLooseBoundsReachTheView)
{
    OneViewScene kit;
    struct Case {
        const char* m_what;
        float m_sizeCullingDepth;
        bool m_kept;
    };
    // A mesh of radius 0.5 at 500 units: its cell's loose bound is far below 2 % of clip w.
    for (const Case& c : {Case{"beyond a near size-culling depth", 10.0f, false},
                          Case{"before a far size-culling depth", 1.0e9f, true}}) {
        SCOPED_TRACE(c.m_what);
        Scene scene;
        MeshObject* mesh = makeMesh(kit.m_container, {3, 2, 500}, 0.5f);
        scene.add({3, 2, 500}, 0.5f, {mesh});
        Views views;
        View* view = views.add(perspectiveCamera({0, 0, 0}, {0, 0, 1000}), View::kMainViewId, false);
        // The mesh at 500 units lies past a depth of 10 and short of a depth of 1.0e9. The size
        // test applies beyond the depth, so the same small cell is dropped in the first case and
        // kept in the second.
        view->m_camera->m_sizeCullingDepth = c.m_sizeCullingDepth;
        SceneRenderer renderer;
        VisibilityCullerMulti culler(&renderer);
        culler.setOctree(&scene.m_octree);
        culler.cull(views.data(), views.count());
        EXPECT_EQ(listOf(*view, View::kMeshes).size(), c.m_kept ? 1u : 0u);
    }

    // An item filed in the root's child 7 (centre (50, 50, 50), half size 50) near the corner of
    // its loose cube, in front of a camera that looks along the diagonal from 110 units beyond the
    // cell's centre: the centre lies behind the camera by more than 1.5 * sqrt(2) * 50, but the
    // loose cube reaches in front of it.
    Scene scene(100.0f, 1.0f);
    MeshObject* mesh = makeMesh(kit.m_container, {120, 120, 120}, 2.0f);
    OctreeItem* item = scene.add({120, 120, 120}, 2.0f, {mesh});
    // The cell spans 0 to 100 on each axis, so an item at 120 lies outside it and is held by the
    // loose bound alone. The rest of the test depends on this filing, hence the ASSERT.
    ASSERT_EQ(item->getOctreeNode(), &scene.m_octree.getRoot().m_children[7]);
    // Spreads the 110 units evenly over three axes, about 63.5 each, which puts the camera near
    // 113.5 on each axis. The mesh at 120 is therefore about 11 units ahead, while the cell's
    // centre lies 110 behind, more than the limit of about 106.
    const float along = 110.0f / std::sqrt(3.0f);
    Views views;
    View* view = views.add(perspectiveCamera({50 + along, 50 + along, 50 + along}, {300, 300, 300}),
                           View::kMainViewId, false);
    SceneRenderer renderer;
    VisibilityCullerMulti culler(&renderer);
    culler.setOctree(&scene.m_octree);
    culler.cull(views.data(), views.count());
    EXPECT_EQ(listOf(*view, View::kMeshes), std::vector<BaseObject*>{mesh});
}

TEST(VisibilityCuller, KeysRangesAndLevelsOfDetail)
{
    OneViewScene kit;
    SceneRenderer renderer;
    {
        // Flag 0x2 at 10 units sorts after an unflagged mesh at 2000 units.
        Scene scene;
        MeshObject* behind = makeMesh(kit.m_container, {0, 0, 10}, 1.0f);
        // Both meshes are in range and in front of the camera. By distance alone the one at 10
        // units would come first, so finding it last shows that the flag outranks the distance in
        // the sort key.
        behind->addFlag(kz::OBJECT_FLAG_USER_MARK);
        MeshObject* far = makeMesh(kit.m_container, {0, 0, 2000}, 1.0f);
        scene.add({0, 0, 10}, 1.0f, {behind});
        scene.add({0, 0, 2000}, 1.0f, {far});
        Views views;
        View* view = views.add(perspectiveCamera({0, 0, 0}, {0, 0, 100}), View::kMainViewId, false);
        VisibilityCullerMulti culler(&renderer);
        culler.setOctree(&scene.m_octree);
        culler.cull(views.data(), views.count());
        EXPECT_EQ(listOf(*view, View::kMeshes), (std::vector<BaseObject*>{far, behind}));
    }
    {
        // A mesh visible up to about 64 units: in range for a view 50 units away, not for one at 300.
        PolygonMeshContainer* shortRange = makeContainer(64.0f);
        Scene scene;
        MeshObject* mesh = makeMesh(shortRange, {0, 0, 0}, 1.0f);
        scene.add({0, 0, 0}, 1.0f, {mesh});
        Views views;
        // Both views are culled in the same call, so the range has to be judged for each view by
        // itself: 50 is within the reach of 64 and 300 is not.
        View* nearView = views.add(perspectiveCamera({0, 0, -50}, {0, 0, 0}), View::kMainViewId, false);
        View* farView = views.add(perspectiveCamera({0, 0, -300}, {0, 0, 0}), View::kSecondViewId, false);
        VisibilityCullerMulti culler(&renderer);
        culler.setOctree(&scene.m_octree);
        culler.cull(views.data(), views.count());
        EXPECT_EQ(listOf(*nearView, View::kMeshes), std::vector<BaseObject*>{mesh});
        EXPECT_TRUE(listOf(*farView, View::kMeshes).empty());
        shortRange->release();
    }
    {
        // The level of detail is the exponent of the distance to the main view's reference point,
        // kept for the main view's buffer being filled: the one the Render row draws from keeps its
        // levels.
        struct Case {
            float m_distance;
            int32_t m_level;
        };
        // The level is the power of two at or below the distance: 3 lies between 2 and 4 and gives
        // 1, and 1000 lies between 512 and 1024 and gives 9. Distances 0 and 1 both give 0.
        const Case cases[] = {{0.0f, 0}, {1.0f, 0}, {3.0f, 1}, {1000.0f, 9}};
        Scene scene;
        std::vector<MeshObject*> meshes;
        for (const Case& c : cases) {
            MeshObject* mesh = makeMesh(kit.m_container, {0, 0, c.m_distance}, 0.25f);
            // Both buffers start at -7, a value no case expects from the culler, so a level that
            // was written can be told from one left alone.
            mesh->setLevelOfDetail(-7, 0);
            mesh->setLevelOfDetail(-7, 1);
            scene.add({0, 0, c.m_distance}, 0.25f, {mesh});
            meshes.push_back(mesh);
        }
        Views views;
        View* main = views.add(perspectiveCamera({0, 0, 0}, {0, 0, 100}), View::kMainViewId, false);
        // Buffer 1 is being filled while buffer 0 is read for drawing. The new levels must go to
        // index 1, and index 0 must keep its -7.
        main->m_current = 1;
        main->m_read = 0;
        VisibilityCullerMulti culler(&renderer);
        culler.setOctree(&scene.m_octree);
        culler.cull(views.data(), views.count());
        for (size_t i = 0; i < meshes.size(); ++i) {
            EXPECT_EQ(meshes[i]->getLevelOfDetail(1), cases[i].m_level) << "distance " << cases[i].m_distance;
            EXPECT_EQ(meshes[i]->getLevelOfDetail(0), -7) << "distance " << cases[i].m_distance;
        }
        EXPECT_EQ(culler.getMainReferencePoint(), Vector3<float>(0, 0, 0));
    }
}

TEST(VisibilityCuller, ShadowViewsTakeMeshesOnlyAndNeverAskForOcclusion)
{
    OneViewScene kit;
    Scene scene;
    MeshObject* mesh = makeMesh(kit.m_container, {0, 0, 40}, 1.0f);
    LightObject* light = makeLight({2, 0, 40}, 1.0f);
    KitBillboard* billboard = makeBillboard(kz::OBJECT_TYPE_SINGLE_BILLBOARD, {-2, 0, 40}, 1.0f);
    // All three objects hang on one item with a radius large enough to cover them, so they pass or
    // fail the cell tests together and any difference between the lists comes from the kind of
    // object.
    scene.add({0, 0, 40}, 4.0f, {mesh, light, billboard});
    struct Case {
        const char* m_what;
        bool m_withMainView;
    };
    for (const Case& c : {Case{"shadow view alone", false}, Case{"shadow view beside the main view", true}}) {
        SCOPED_TRACE(c.m_what);
        Views views;
        View* shadow = views.add(perspectiveCamera({0.001f, 0, 0}, {0, 0, 100}, kFarReach), 11, true);
        View* main = c.m_withMainView ? views.add(perspectiveCamera({0, 0, 0}, {0, 0, 100}), View::kMainViewId, false)
                                      : nullptr;
        CountingRenderer renderer;
        VisibilityCullerMulti culler(&renderer);
        culler.setOctree(&scene.m_octree);
        culler.cull(views.data(), views.count());
        EXPECT_EQ(listOf(*shadow, View::kMeshes), std::vector<BaseObject*>{mesh});
        EXPECT_TRUE(listOf(*shadow, View::kLights).empty());
        EXPECT_TRUE(listOf(*shadow, View::kBillboards).empty());
        if (main) {
            // The exact number of queries is left open. What matters is that the main view causes
            // some, while the shadow view alone causes none.
            EXPECT_GT(renderer.m_queries, 0);
            EXPECT_EQ(listOf(*main, View::kLights), std::vector<BaseObject*>{light});
            EXPECT_EQ(listOf(*main, View::kBillboards), std::vector<BaseObject*>{billboard});
        } else {
            EXPECT_EQ(renderer.m_queries, 0);
        }
    }
}

TEST(VisibilityCuller, TheWalkBelowObjects)
{
    OneViewScene kit;
    SceneRenderer renderer;
    // A hidden mesh is not collected but its child is; a baked mesh with flag 0x100 hides its
    // children; a light's child mesh is skipped with the light for a lone shadow view only.
    Scene scene;
    MeshObject* hidden = makeMesh(kit.m_container, {0, 0, 40}, 1.0f);
    hidden->addFlag(kz::OBJECT_FLAG_HIDE);
    MeshObject* underHidden = makeMesh(kit.m_container, {0, 0, 0}, 1.0f);
    hidden->addChild(underHidden);
    // The parent keeps the child alive from here on, so the local reference is given up; the same
    // pattern follows for the other two children.
    underHidden->release();
    auto* baked = new kz::graphics::engine::BakedMeshObject();
    baked->setMesh(kit.m_container);
    baked->setPosition({3, 0, 40});
    baked->addFlag(0x0100);
    MeshObject* underBaked = makeMesh(kit.m_container, {0, 0, 0}, 1.0f);
    baked->addChild(underBaked);
    underBaked->release();
    LightObject* light = makeLight({-3, 0, 40}, 1.0f);
    MeshObject* underLight = makeMesh(kit.m_container, {0, 0, 0}, 1.0f);
    light->addChild(underLight);
    underLight->release();
    // The children sit at the origin of their parents, so they reach their place in front of the
    // cameras only through these updates. The root's matrix comes first because the children's are
    // derived from it.
    for (BaseObject* root : std::initializer_list<BaseObject*>{hidden, baked, light}) {
        root->updateTransformMatrix();
        root->updateChildrenTransformation();
    }
    baked->setRadius(1.0f);
    scene.add({0, 0, 40}, 8.0f, {hidden, baked, light});

    struct Case {
        const char* m_what;
        bool m_withMainView;
        std::vector<BaseObject*> m_shadowMeshes;
    };
    // The mesh under the baked one is absent in both cases. The main view collects lights, so the
    // walk enters the light for its sake, and the mesh below it then reaches the shadow view's
    // list as well.
    const Case cases[] = {
        {"shadow view alone", false, {underHidden, baked}},
        {"beside the main view", true, {underHidden, baked, underLight}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_what);
        Views views;
        View* shadow = views.add(perspectiveCamera({0.001f, 0, 0}, {0, 0, 100}, kFarReach), 12, true);
        if (c.m_withMainView)
            views.add(perspectiveCamera({0, 0, 0}, {0, 0, 100}), View::kMainViewId, false);
        VisibilityCullerMulti culler(&renderer);
        culler.setOctree(&scene.m_octree);
        culler.cull(views.data(), views.count());
        std::vector<BaseObject*> meshes = listOf(*shadow, View::kMeshes);
        std::vector<BaseObject*> expected = c.m_shadowMeshes;
        // Sorted by address on both sides, since this test is about which meshes are collected and
        // not about their order.
        std::sort(meshes.begin(), meshes.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(meshes, expected);
        clearViews(views);
    }
}

TEST(VisibilityCuller, ViewsPastTheThirtySecondAreLeftAsTheyAre)
{
    OneViewScene kit;
    Scene scene;
    MeshObject* mesh = makeMesh(kit.m_container, {0, 0, 40}, 1.0f);
    scene.add({0, 0, 40}, 1.0f, {mesh});
    Views views;
    // Ids 100 to 132 make 33 views with identical cameras, so nothing but its position in the
    // array can set the last one apart.
    for (uint32_t id = 100; id < 133; ++id)
        views.add(perspectiveCamera({0, 0, 0}, {0, 0, 100}), id, false);
    SceneRenderer renderer;
    VisibilityCullerMulti culler(&renderer);
    culler.setOctree(&scene.m_octree);
    culler.cull(views.data(), views.count());
    // Index 31 is the thirty-second view and the last one served; index 32 stays empty. The
    // reference count agrees: one for the item and one for each of 32 lists.
    EXPECT_EQ(listOf(*views.m_pointers[31], View::kMeshes), std::vector<BaseObject*>{mesh});
    EXPECT_TRUE(listOf(*views.m_pointers[32], View::kMeshes).empty());
    EXPECT_EQ(mesh->getReferenceCount(), 1 + 32);
}

// Moves an item the first time the walk asks about occlusion: a move made while the culler walks.
class MovingRenderer : public SceneRenderer {
public:
    bool isOccluded(const Vector3<float>&, float) override
    {
        // Clearing m_item limits the move to the first query and also tells the test afterwards
        // that a query took place.
        if (m_item != nullptr) {
            m_item->setPosition(m_to);
            m_item->updateOctree();
            m_item = nullptr;
        }
        return false;
    }
    OctreeItem* m_item = nullptr;
    Vector3<float> m_to;
};

TEST(VisibilityCuller, AMoveMadeDuringTheWalkIsFiledAfterIt)
{
    OneViewScene kit;
    Scene scene;
    MeshObject* first = makeMesh(kit.m_container, {3, 2, 500}, 0.5f);
    MeshObject* second = makeMesh(kit.m_container, {-3, 2, 500}, 0.5f);
    scene.add({3, 2, 500}, 0.5f, {first});
    OctreeItem* moved = scene.add({-3, 2, 500}, 0.5f, {second});
    // Remembered before the cull, so the test can tell whether the item was refiled during the
    // walk or later.
    const auto* before = moved->getOctreeNode();
    Views views;
    View* view = views.add(perspectiveCamera({0, 0, 0}, {0, 0, 1000}), View::kMainViewId, false);
    MovingRenderer renderer;
    renderer.m_item = moved;
    // Far enough from the starting point that the item belongs in another cell, which the last
    // check on the node relies on.
    renderer.m_to = Vector3<float>(-700, -600, 900);
    VisibilityCullerMulti culler(&renderer);
    culler.setOctree(&scene.m_octree);
    culler.cull(views.data(), views.count());
    EXPECT_EQ(renderer.m_item, nullptr) << "the walk asked about occlusion";
    EXPECT_EQ(listOf(*view, View::kMeshes).size(), 2u) << "the walk saw the cells as they were";
    // The move has been requested but the item is still filed in its old node, and the octree
    // counts one waiting move. Refiling at once would change the cells while the culler is walking
    // them.
    EXPECT_EQ(moved->getOctreeNode(), before);
    EXPECT_EQ(scene.m_octree.getDeferredMoveCount(), 1);
    // The cull does not file the waiting moves itself; the caller does so once the walk is over.
    // Afterwards the item has a new node and no move is left waiting.
    scene.m_octree.fileDeferredMoves();
    EXPECT_NE(moved->getOctreeNode(), before);
    EXPECT_EQ(scene.m_octree.getDeferredMoveCount(), 0);
}

} // namespace visibility_culler_test

