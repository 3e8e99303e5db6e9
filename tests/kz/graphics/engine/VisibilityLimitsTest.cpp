/*
 * Pins down which meshes a shadow view keeps, and in what order, once the culler limits its list
 * by anchors, focus points, radius, level of detail and a cap of 150. Each case builds a fresh
 * LimitScene, sets mode, anchors or focus points on its AnchorRenderer, files meshes in the octree
 * and then culls once. The result stays in the view's list, which is compared with a list worked
 * out beforehand.
 */
#include "kz/graphics/engine/kzSceneRenderer.h"
#include "kz/graphics/engine/kzVisibilityCullerMulti.h"

#include "VisibilityTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>

// Named: unity builds put this file beside others with helpers of their own.
namespace visibility_limits_test {

using namespace visibility_kit;
using kz::graphics::engine::SceneRenderer;
using kz::graphics::engine::VisibilityCullerMulti;

class AnchorRenderer : public SceneRenderer {
public:
    uint8_t getViewSelectionMode(uint32_t) override { return m_mode; }
    // Only m_anchoredView has anchors; other views and an emptied list give a count of 0 and a
    // null pointer.
    BaseObject* const* getViewAnchors(uint32_t viewId, int32_t& count) override
    {
        count = viewId == m_anchoredView ? static_cast<int32_t>(m_anchors.size()) : 0;
        return count > 0 ? m_anchors.data() : nullptr;
    }
    uint8_t m_mode = 0;
    uint32_t m_anchoredView = 4;
    std::vector<BaseObject*> m_anchors;
};

// A light view (id 4, shadow) at the origin looking along +z, with one anchor at the origin unless
// told otherwise; its reference point is the origin too (the camera has no translation to scale).
struct LimitScene {
    LimitScene() : m_ready(makeContainer(1024.0f))
    {
        m_anchor = makeLight({0, 0, 0}, 1.0f);
        m_renderer.m_anchors.push_back(m_anchor);
        m_view = m_views.add(perspectiveCamera({0, 0, 0}, {0, 0, 100}), 4, true);
    }
    // The body gives back the two references the constructor made; the members go after it in
    // reverse order. m_views therefore empties its lists before m_scene gives back the meshes, so
    // m_scene has to stay declared above it.
    ~LimitScene()
    {
        m_anchor->release();
        m_ready->release();
    }
    // The new mesh's one reference passes to the octree item, so m_meshes holds bare pointers that
    // stay valid while m_scene lives.
    MeshObject* mesh(const Vector3<float>& position, float radius, PolygonMeshContainer* container = nullptr)
    {
        MeshObject* object = makeMesh(container ? container : m_ready, position, radius);
        m_scene.add(position, radius, {object});
        m_meshes.push_back(object);
        return object;
    }
    std::vector<BaseObject*> cull()
    {
        VisibilityCullerMulti culler(&m_renderer);
        culler.setOctree(&m_scene.m_octree);
        culler.cull(m_views.data(), m_views.count());
        return listOf(*m_view, View::kMeshes);
    }
    // Every mesh holds its item's reference and one for each time it is listed.
    void expectReferencesOnlyFromTheList()
    {
        // A kept mesh must read 2 and a dropped one 1; a dropped mesh at 2 would mean that a
        // candidate cut from the list was never let go.
        const std::vector<BaseObject*> listed = listOf(*m_view, View::kMeshes);
        for (MeshObject* object : m_meshes)
            EXPECT_EQ(object->getReferenceCount(),
                      1 + static_cast<int32_t>(std::count(listed.begin(), listed.end(), object)));
    }

    Scene m_scene;
    Views m_views;
    AnchorRenderer m_renderer;
    PolygonMeshContainer* m_ready;
    LightObject* m_anchor;
    View* m_view;
    std::vector<MeshObject*> m_meshes;
};

TEST(VisibilityLimits, AViewWithoutAnchorsKeepsTheWalksCandidates)
{
    LimitScene s;
    s.m_renderer.m_anchors.clear();
    std::vector<BaseObject*> expected;
    // Creation order is distance order: the first step in depth adds 10.25 to the squared
    // distance, while x adds at most 0.36. With 200 meshes of radius 0.1, both the cap and the
    // radius limit would show if they were applied.
    for (int i = 0; i < 200; ++i)
        expected.push_back(s.mesh({0.1f * static_cast<float>(i % 7), 0, 10.0f + 0.5f * static_cast<float>(i)}, 0.1f));
    EXPECT_EQ(s.cull(), expected);
    s.expectReferencesOnlyFromTheList();
}

TEST(VisibilityLimits, ModeZeroKeepsTheNearestLargeEnoughMeshesUpToItsCap)
{
    LimitScene s;
    std::vector<BaseObject*> large;
    // Small meshes nearest to the anchor fail the radius of the first band.
    for (int i = 0; i < 10; ++i)
        s.mesh({0, 0, 2.0f + 0.1f * static_cast<float>(i)}, 1.5f);
    // Depth runs from 4.0 to 27.66 in creation order, so the cap leaves meshes 0 to 149, the last
    // at 24.86.
    for (int i = 0; i < 170; ++i)
        large.push_back(s.mesh({0, 0, 4.0f + 0.14f * static_cast<float>(i)}, 2.5f));
    const std::vector<BaseObject*> kept = s.cull();
    EXPECT_EQ(kept, std::vector<BaseObject*>(large.begin(), large.begin() + 150));
    s.expectReferencesOnlyFromTheList();
}

TEST(VisibilityLimits, FocusPointsHeightAndDistanceBands)
{
    struct Case {
        const char* m_what;
        uint8_t m_mode;
        Vector3<float> m_position;
        float m_radius;
        bool m_focusThere;
        bool m_kept;
    };
    // Neighbouring cases straddle a limit: at a focus point radius 0.5 passes and 0.3 fails; in
    // the second band 51 passes and exactly 50 fails.
    const Case cases[] = {
        {"small mesh at a focus point", 0, {0, 0, 10}, 0.5f, true, true},
        {"small mesh away from focus points", 0, {0, 0, 10}, 0.5f, false, false},
        {"tiny mesh at a focus point", 0, {0, 0, 10}, 0.3f, true, false},
        {"40 units above the anchor", 0, {0, 40, 60}, 60.0f, false, false},
        {"40 units above the anchor at a focus point", 0, {0, 40, 60}, 60.0f, true, true},
        {"second band, radius above 50", 0, {0, 0, 60}, 51.0f, false, true},
        {"second band, radius 50", 0, {0, 0, 60}, 50.0f, false, false},
        {"wide mode, second band, radius above 50", 1, {0, 0, 150}, 60.0f, false, true},
        {"wide mode, second band, radius 40", 1, {0, 0, 150}, 40.0f, false, false},
        {"wide mode, first band", 1, {0, 0, 50}, 3.0f, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_what);
        LimitScene s;
        s.m_renderer.m_mode = c.m_mode;
        MeshObject* mesh = s.mesh(c.m_position, c.m_radius);
        const Vector3<float> focus = c.m_position + Vector3<float>(0, 0, 0.5f);
        if (c.m_focusThere)
            s.m_renderer.setFocusPoints(&focus, 1);
        EXPECT_EQ(s.cull(), c.m_kept ? std::vector<BaseObject*>{mesh} : std::vector<BaseObject*>{});
        s.expectReferencesOnlyFromTheList();
    }
}

TEST(VisibilityLimits, ModeZeroLooksFromTheNearestAnchorAndWideModeRanksByDistanceOverRadius)
{
    {
        // The anchor at z = 100 is nearest to the camera's position among the two, so the mesh at
        // z = 95 is in the first band and the one at z = 5 beyond the third.
        LimitScene s;
        // The meshes at z = 95 and z = 5 are 2905 and 2995 away from this anchor, 95 and 5 from
        // the camera, and 5 and 95 from the second anchor, so only that last choice keeps the
        // first mesh alone.
        s.m_anchor->setPosition({0, 0, 3000});
        s.m_anchor->updateTransformMatrix();
        LightObject* nearer = makeLight({0, 0, 100}, 1.0f);
        s.m_renderer.m_anchors.push_back(nearer);
        MeshObject* atAnchor = s.mesh({0, 0, 95}, 3.0f);
        s.mesh({0, 0, 5}, 3.0f);
        EXPECT_EQ(s.cull(), std::vector<BaseObject*>{atAnchor});
        nearer->release();
    }
    {
        // Wide mode: 150 squared / 60 = 375 ranks before 50 squared / 3 = 833.
        LimitScene s;
        s.m_renderer.m_mode = 1;
        // The smaller mesh is both nearer and filed first, so neither distance nor filing order
        // could give the expected list.
        MeshObject* small = s.mesh({0, 0, 50}, 3.0f);
        MeshObject* large = s.mesh({0, 0, 150}, 60.0f);
        EXPECT_EQ(s.cull(), (std::vector<BaseObject*>{large, small}));
    }
}

// Containers whose layer 0 holds meshes over the given ranges, each ready or not.
struct Slot {
    float m_near;
    float m_far;
    bool m_ready;
};

// Returns a container carrying one reference for the caller. The ranges are distances, while a
// level of detail stands for a power of two: level 15 starts at 32768, so a slot up to 1024 leaves
// it empty and one up to 65536 fills it.
PolygonMeshContainer* containerOf(std::initializer_list<Slot> slots)
{
    auto* container = new PolygonMeshContainer();
    for (const Slot& slot : slots) {
        auto* mesh = new KitMesh(slot.m_ready);
        container->addMesh(PolygonMeshContainer::LayerVisible, mesh, {0, 0, 0, 0}, slot.m_near, slot.m_far, false);
        mesh->release();
    }
    container->setBounds(Vector3<float>(-0.5f, -0.5f, -0.5f), Vector3<float>(0.5f, 0.5f, 0.5f));
    container->updateBounds();
    container->buildDrawList();
    return container;
}

TEST(VisibilityLimits, TheLevelCheckSearchesUpFromTheObjectsLevelOfDetail)
{
    struct Case {
        const char* m_what;
        // An initializer_list only points at its array. The arrays here live as long as cases,
        // which is initialised with them in place; a Case copied out of the test would dangle.
        std::initializer_list<Slot> m_slots;
        int32_t m_level;
        bool m_kept;
    };
    const Case cases[] = {
        {"ready at its level", {{0, 1024, true}}, 5, true},
        {"level 20 searches from 15, which is empty", {{0, 1024, true}}, 20, false},
        {"level 20 searches from 15, which is ready", {{0, 65536, true}}, 20, true},
        {"never ready, never empty: kept", {{0, 65536, false}}, 3, true},
        {"not ready up to an empty level", {{0, 16, false}}, 0, false},
        {"not ready, then a ready level", {{0, 16, false}, {16, 65536, true}}, 0, true},
        {"a negative level searches from 0", {{0, 1024, true}}, -3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_what);
        LimitScene s;
        PolygonMeshContainer* container = containerOf(c.m_slots);
        MeshObject* mesh = s.mesh({0, 0, 10}, 2.5f, container);
        container->release();
        // A shadow view leaves the field as it was.
        mesh->setLevelOfDetail(c.m_level, 0);
        // Set for both values of the second argument, so the result does not hang on which one the
        // culler reads.
        mesh->setLevelOfDetail(c.m_level, 1);
        EXPECT_EQ(s.cull(), c.m_kept ? std::vector<BaseObject*>{mesh} : std::vector<BaseObject*>{});
        s.expectReferencesOnlyFromTheList();
    }
}

TEST(VisibilityLimits, ForcedMeshesMergeIntoTheCap)
{
    struct Case {
        const char* m_what;
        int m_ordinary;
        int m_forced;
    };
    for (const Case& c : {Case{"f + c above the cap", 148, 4}, Case{"f + c below the cap", 100, 4},
                          Case{"f above the cap", 10, 160}}) {
        SCOPED_TRACE(c.m_what);
        LimitScene s;
        const Vector3<float> focus(0, 0, 60);
        s.m_renderer.setFocusPoints(&focus, 1);
        std::vector<BaseObject*> ordinary;
        std::vector<BaseObject*> forced;
        for (int i = 0; i < c.m_ordinary; ++i)
            ordinary.push_back(s.mesh({0, 0, 4.0f + 0.15f * static_cast<float>(i)}, 2.5f));
        // Radius 1 is too small for the first band, so only nearness to the focus point keeps
        // these. They start at depth 58.1, well behind the last ordinary mesh at 26.05.
        for (int i = 0; i < c.m_forced; ++i)
            forced.push_back(s.mesh(focus + Vector3<float>(0, 0, -1.9f + 0.011f * static_cast<float>(i)), 1.0f));
        const int cap = 150;
        std::vector<BaseObject*> expected = ordinary;
        const int f = c.m_forced;
        const int n = c.m_ordinary;
        if (f >= cap) {
            expected.assign(forced.begin(), forced.begin() + cap);
        } else if (f + n > cap) {
            // Forced meshes first overwrite the tail of the ordinary ones, then the rest are
            // appended. With 148 ordinary and 4 forced, replaced is 2: slots 146 and 147 take
            // forced 0 and 1, and forced 2 and 3 bring the list to 150.
            const int replaced = f + n - cap;
            for (int j = 0; j < replaced; ++j)
                expected[static_cast<size_t>(n - replaced + j)] = forced[static_cast<size_t>(j)];
            expected.insert(expected.end(), forced.begin() + replaced, forced.end());
        } else {
            expected.insert(expected.end(), forced.begin(), forced.end());
        }
        EXPECT_EQ(s.cull(), expected);
        s.expectReferencesOnlyFromTheList();
    }
}

} // namespace visibility_limits_test
