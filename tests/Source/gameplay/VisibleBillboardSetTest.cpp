// The visible billboard set over real billboard objects and a billboard world (service 41), with a
// billboard renderer that records what it is handed.
#include "Source/gameplay/tVisibleBillboardSet.h"

#include "kz/graphics/engine/kzBillboardSceneObject.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/kzParticleObject.h"
#include "kz/graphics/engine/kzParticleRenderer.h"
#include "kz/graphics/engine/kzSceneRenderer.h"
#include "kz/system/kzServiceRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace visible_billboard_set_test {

using kz::graphics::engine::BillboardSceneObject;
using kz::graphics::engine::BillboardSetObject;
using kz::graphics::engine::Camera;
using kz::graphics::engine::ParticleObject;
using kz::graphics::engine::ParticlePool;
using kz::graphics::engine::SingleBillboardSceneObject;

// Writes each pool, camera and fill call into m_events in the order received, so one vector
// comparison checks both what was handed over and when. Pools and the camera are also passed to
// the base class; fill is recorded without filling anything.
class HandedPools : public kz::graphics::ParticleRenderer {
public:
    void renderExport(kz::graphics::Renderer*, Camera*, bool) override {}
    void renderExpanded(kz::graphics::Renderer*, bool) override {}
    void addPool(ParticlePool* pool) override
    {
        ParticleRenderer::addPool(pool);
        // Pools are named by their id, giving entries such as "pool 1".
        m_events.push_back("pool " + std::to_string(pool->m_id));
    }
    void setCamera(const kz::Vector3<float>& normal, float offset, const kz::Vector3<float>& viewPoint) override
    {
        ParticleRenderer::setCamera(normal, offset, viewPoint);
        m_events.push_back("camera");
    }
    void fill() override { m_events.push_back("fill"); }
    void uploadTable(const void*, int32_t) override {}
    int32_t getTableCount() const override { return 0; }
    void publish() override {}
    std::vector<std::string> m_events;
};

// Gives the set the recording renderer wherever it asks the scene for its billboard renderer.
class BillboardScene : public kz::graphics::engine::SceneRenderer {
public:
    kz::graphics::ParticleRenderer* getBillboardRenderer() override { return &m_billboards; }
    HandedPools m_billboards;
};

class VisibleBillboardSetTest : public testing::Test {
protected:
    VisibleBillboardSetTest()
    {
        // m_set is already constructed when this body runs, so the world is registered ahead of
        // the first pass, not ahead of the set.
        kz::registerService(&m_world, kz::ServiceBillboardParticleWorld);
        m_camera->setPosition(kz::Vector3<float>(0, 2, -10));
    }
    ~VisibleBillboardSetTest() override
    {
        // The set goes first, while the billboards and the registered world still exist. Then the
        // fixture gives up its own references, and the world is unregistered last.
        m_set.reset();
        for (BillboardSceneObject* billboard : m_billboards)
            billboard->release();
        m_camera->release();
        kz::unregisterService(kz::ServiceBillboardParticleWorld);
    }
    template <typename T>
    T* billboard()
    {
        auto* made = new T();
        made->updateTransformMatrix();
        // The creator's reference stays in this list until teardown, so a billboard made here
        // survives leaving the set and its count can still be read.
        m_billboards.push_back(made);
        return made;
    }
    void pass() { m_set->update(m_scene, *m_camera); }

    kz::ServiceRegistry m_registry;
    ParticleObject m_world;
    BillboardScene m_scene;
    Camera* m_camera = new Camera();
    std::vector<BillboardSceneObject*> m_billboards;
    std::unique_ptr<VisibleBillboardSet> m_set = std::make_unique<VisibleBillboardSet>();
};

// Two adds in one frame must cost one reference, and the second frame must not take another, so
// the count stays at before + 1. The last pass has no add ahead of it, which is what makes the
// billboard leave.
TEST_F(VisibleBillboardSetTest, ABillboardSeenTwiceHoldsOneReferenceAndLeavesTheFrameItIsMissed)
{
    auto* single = billboard<SingleBillboardSceneObject>();
    const int32_t before = single->getReferenceCount();
    for (int frame = 0; frame < 2; ++frame) {
        m_set->add(single);
        m_set->add(single);
        pass();
        EXPECT_TRUE(m_set->isMember(single));
        EXPECT_EQ(single->getReferenceCount(), before + 1) << "frame " << frame;
        EXPECT_NE(single->getBillboard(), nullptr) << "in view: its billboard is in the pool";
    }
    pass();
    EXPECT_FALSE(m_set->isMember(single));
    EXPECT_EQ(single->getReferenceCount(), before);
    EXPECT_EQ(single->getBillboard(), nullptr);
    EXPECT_EQ(m_set->getCount(), 0);
}

// The set's reference keeps a billboard the track let go until the set drops it.
TEST_F(VisibleBillboardSetTest, AMemberOutlivesTheTracksReferenceUntilItLeaves)
{
    // Made without the billboard() helper, so teardown does not release it a second time. After
    // the pass it has two references, the test's and the set's; the release below leaves the set's
    // alone.
    auto* single = new SingleBillboardSceneObject();
    single->updateTransformMatrix();
    m_set->add(single);
    pass();
    single->release();
    EXPECT_EQ(single->getReferenceCount(), 1);
    pass(); // left the view: the last reference goes (the sanitizers watch the object die here)
    EXPECT_EQ(m_set->getCount(), 0);
}

// One pass drops at most 1024 members that are no longer seen: 1100 - 1024 = 76 remain after the
// first pass without adds, and the next pass takes those.
TEST_F(VisibleBillboardSetTest, ElevenHundredLeavingGoAsOneThousandAndTwentyFourThenSeventySix)
{
    for (int i = 0; i < 1100; ++i)
        m_set->add(billboard<SingleBillboardSceneObject>());
    pass();
    ASSERT_EQ(m_set->getCount(), 1100);
    pass();
    EXPECT_EQ(m_set->getCount(), 76);
    pass();
    EXPECT_EQ(m_set->getCount(), 0);
    // The one reference left on each is the fixture's own, so the set has given back all of its
    // references across both passes.
    for (BillboardSceneObject* each : m_billboards)
        EXPECT_EQ(each->getReferenceCount(), 1);
}

TEST_F(VisibleBillboardSetTest, PoolsGoToTheBillboardRendererByTheKindsSeenSinglesFirst)
{
    auto* single = billboard<SingleBillboardSceneObject>();
    auto* set = billboard<BillboardSetObject>();
    struct Case {
        bool single, set;
        std::vector<std::string> events;
    };
    // The cases share one set and run in sequence, so each also checks that a kind seen in the
    // previous pass is not handed over again unless it was added anew.
    const Case cases[] = {
        {true, true, {"pool 1", "pool 2"}},
        {false, false, {}},
        {false, true, {"pool 2"}},
        {true, false, {"pool 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.single << c.set);
        // The set object is added ahead of the single one, yet the first case expects "pool 1"
        // before "pool 2": the order comes from the kind, not from the adds.
        if (c.set)
            m_set->add(set);
        if (c.single)
            m_set->add(single);
        m_scene.m_billboards.m_events.clear();
        pass();
        EXPECT_EQ(m_scene.m_billboards.m_events, c.events);
    }
    // The frame: the camera plane, the pass, then the fill.
    m_set->add(single);
    m_scene.m_billboards.m_events.clear();
    m_set->processFrame(m_scene, *m_camera);
    EXPECT_EQ(m_scene.m_billboards.m_events, (std::vector<std::string>{"camera", "pool 1", "fill"}));
}

// The second add marks the billboard as seen for the coming pass. addVisible() on a scene without
// a main view must neither add members nor wipe that mark, so the count stays 1 and the billboard
// survives the next pass.
TEST_F(VisibleBillboardSetTest, AddVisibleWithoutAMainViewChangesNothing)
{
    auto* single = billboard<SingleBillboardSceneObject>();
    m_set->add(single);
    pass();
    m_set->add(single);
    m_set->addVisible(m_scene);
    EXPECT_EQ(m_set->getCount(), 1);
    pass();
    EXPECT_TRUE(m_set->isMember(single)) << "still seen from the add";
}

TEST_F(VisibleBillboardSetTest, ClearGivesBackEveryReferenceAndShrinksOnlyALargeTable)
{
    struct Case {
        int32_t capacity, after;
    };
    // The large case runs first and leaves a capacity of 4, from which the second case grows to 8
    // and must keep it. The exact size at which shrinking starts is not fixed by these two values.
    for (const Case& c : {Case{64, 4}, Case{8, 8}}) {
        SCOPED_TRACE(c.capacity);
        std::vector<BillboardSceneObject*> members;
        // Capacity changes only through adds, so billboards are added until it reaches the wanted
        // size. The assertion after the loop catches growth that jumps past that size.
        while (m_set->getCapacity() < c.capacity) {
            members.push_back(billboard<SingleBillboardSceneObject>());
            m_set->add(members.back());
        }
        ASSERT_EQ(m_set->getCapacity(), c.capacity);
        // No pass has run since the adds, so this covers clearing members that were added but
        // never processed.
        m_set->clear();
        EXPECT_EQ(m_set->getCount(), 0);
        EXPECT_EQ(m_set->getCapacity(), c.after);
        for (BillboardSceneObject* each : members)
            EXPECT_EQ(each->getReferenceCount(), 1);
    }
}

} // namespace visible_billboard_set_test
