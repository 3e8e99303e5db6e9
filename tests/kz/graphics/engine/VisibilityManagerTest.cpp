/*
 * Drives the scene renderer and its visibility manager with a culler that does no geometry, to
 * check which views a cull receives and how their results are published, kept and dropped.
 * Requests queue views by key, cull hands the queued ones to TestCuller, and getResult reads back
 * the published lists. TestCuller puts one camera in each view's list, so a correct result holds
 * exactly one object. discardStale ends a frame: it clears the culled state and drops at most one
 * unused view.
 */
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/kzSceneRenderer.h"
#include "kz/graphics/engine/kzVisibilityCullerMulti.h"
#include "kz/graphics/engine/kzVisibilityManager.h"
#include "kz/graphics/engine/kzVisibilityView.h"

#include <gtest/gtest.h>

#include <atomic>
#include <semaphore>
#include <thread>
#include <vector>

namespace {

using kz::graphics::engine::Camera;
using kz::graphics::engine::SceneRenderer;
using kz::graphics::engine::View;
using kz::graphics::engine::VisibilityCullerMulti;
using kz::graphics::engine::VisibilityManager;

// Puts the view's camera into its mesh list, and counts the views it was given per cull.
class TestCuller : public VisibilityCullerMulti {
public:
    explicit TestCuller(SceneRenderer* renderer) : VisibilityCullerMulti(renderer) {}
    void cull(View* const* views, int32_t count) override
    {
        // An entry is added even for a count of 0, so cullOnce gives an empty list whether the
        // manager passes no views or skips the call.
        m_calls.push_back({});
        for (int32_t i = 0; i < count; ++i) {
            m_calls.back().push_back(views[i]->m_id);
            views[i]->currentList(View::kMeshes).append(views[i]->m_camera);
        }
    }
    std::vector<std::vector<uint32_t>> m_calls;
};

struct Views {
    // The culler gets a null renderer because it must exist before the renderer built from it, and
    // its cull uses none. Members are initialised in declaration order, so m_culler has to stay
    // above m_renderer; the cameras, declared first, outlive the renderer that is given their
    // addresses.
    Views() : m_culler(new TestCuller(nullptr)), m_renderer(m_culler)
    {
        m_renderer.setMainCamera(&m_main);
        m_renderer.setSecondaryCamera(&m_second);
    }
    VisibilityManager& visibility() { return *m_renderer.getVisibility(); }
    std::vector<uint32_t> cullOnce()
    {
        m_culler->m_calls.clear();
        visibility().cull(0, 0);
        return m_culler->m_calls.empty() ? std::vector<uint32_t>{} : m_culler->m_calls[0];
    }

    Camera m_main;
    Camera m_second;
    TestCuller* m_culler;
    SceneRenderer m_renderer;
};

TEST(SceneRendererTest, StartsWithTheDefaultsAndCountsFrames)
{
    Views s;
    EXPECT_EQ(s.m_renderer.getFrameCounter(), -1);
    EXPECT_EQ(s.m_renderer.getFrameParityCounter(), 0u);
    EXPECT_FLOAT_EQ(s.m_renderer.getBackgroundColour()[0], 0.1f);
    EXPECT_FLOAT_EQ(s.m_renderer.getBackgroundColour()[3], 1.0f);
    EXPECT_FLOAT_EQ(s.m_renderer.getShadowFocusRadius(), 1000000.0f);
    EXPECT_EQ(s.m_renderer.getLastDrawnTime(), 0u);
    s.m_renderer.advanceFrame();
    EXPECT_EQ(s.m_renderer.getFrameCounter(), 0);
    EXPECT_EQ(s.m_renderer.getFrameParityCounter(), 1u);
    s.m_renderer.advanceFrame();
    EXPECT_EQ(s.m_renderer.getFrameParityCounter(), 1u);
}

TEST(SceneRendererTest, RequestVisibilityChoosesViewsByFrameAndFlags)
{
    struct Case {
        bool force, both;
        std::vector<uint32_t> even, odd;
    };
    const std::vector<uint32_t> none;
    const std::vector<uint32_t> main = {SceneRenderer::kMainView};
    const std::vector<uint32_t> bothViews = {SceneRenderer::kMainView, SceneRenderer::kSecondaryView};
    // Without flags only the odd frame culls the main view; force adds it on the even frame too,
    // and both asks for the two views whatever force says. Ids are compared in order, main first.
    const Case cases[] = {
        {false, false, none, main},
        {true, false, main, main},
        {false, true, bothViews, bothViews},
        {true, true, bothViews, bothViews},
    };
    for (const Case& c : cases) {
        Views s;
        s.m_renderer.advanceFrame(); // 0: even
        s.m_renderer.requestVisibility(c.force, c.both);
        EXPECT_EQ(s.cullOnce(), c.even) << c.force << c.both;
        EXPECT_EQ(s.m_renderer.isBothViews(), c.both);
        s.m_renderer.advanceFrame(); // 1: odd
        s.m_renderer.requestVisibility(c.force, c.both);
        EXPECT_EQ(s.cullOnce(), c.odd) << c.force << c.both;
    }
}

TEST(VisibilityManagerTest, RequestsQueueOnceAndResultsFlipOnce)
{
    Views s;
    VisibilityManager& v = s.visibility();
    EXPECT_EQ(v.getResult(77), nullptr);
    s.m_main.setFieldOfView(1.0f);
    v.requestView(&s.m_main, 77, 1);
    v.requestView(&s.m_main, 77, 1);
    EXPECT_EQ(s.cullOnce(), std::vector<uint32_t>{77});
    EXPECT_TRUE(v.isCulled());
    v.waitForCulling();
    const View::ResultBuffer* result = v.getResult(77);
    ASSERT_NE(result, nullptr);
    ASSERT_EQ(result->m_lists[View::kMeshes].getCount(), 1);
    // The record's camera is its own copy.
    auto* copy = static_cast<Camera*>(result->m_lists[View::kMeshes][0]);
    EXPECT_NE(copy, &s.m_main);
    EXPECT_FLOAT_EQ(copy->getFieldOfView(), 1.0f);
    v.discardStale();
    EXPECT_FALSE(v.isCulled());
    // A cull without requests culls nothing and keeps the published set.
    EXPECT_TRUE(s.cullOnce().empty());
    v.discardStale();
    // Still 1: had the empty cull published an empty list, this would read 0.
    EXPECT_EQ(v.getResult(77)->m_lists[View::kMeshes].getCount(), 1);
}

TEST(VisibilityManagerTest, StaleViewsGoOnePerCall)
{
    Views s;
    VisibilityManager& v = s.visibility();
    for (uint32_t key : {1u, 2u, 3u, 4u})
        v.requestView(&s.m_main, key, 0);
    s.cullOnce(); // the cull uses them: last used at count 0
    // Up to 60 culls behind, every view stays.
    for (int i = 0; i < 59; ++i) {
        s.cullOnce();
        v.discardStale();
        EXPECT_EQ(v.getViewCount(), 4) << i;
    }
    // No discardStale follows this cull, so all four views are still there when key 4 is read;
    // reading counts as use and saves it below.
    s.cullOnce();
    // Key 4 is read now; keys 1 to 3 are 61 culls behind after the next cull.
    v.getResult(4);
    s.cullOnce();
    v.discardStale();
    EXPECT_EQ(v.getViewCount(), 3);
    v.discardStale();
    EXPECT_EQ(v.getViewCount(), 2);
    v.discardStale();
    EXPECT_EQ(v.getViewCount(), 1);
    v.discardStale();
    EXPECT_EQ(v.getViewCount(), 1);
    EXPECT_NE(v.getResult(4), nullptr);
}

// The Culler thread culls while the Render thread waits and reads, frame after frame; the main
// thread's step between frames is taken by the Render thread here, after it has read.
TEST(VisibilityManagerTest, CullerAndRenderThreadsForAThousandFrames)
{
    Views s;
    VisibilityManager& v = s.visibility();
    constexpr int kFrames = 1000;
    // Starts at 1 so that the first cull can run before anything has been read. Each later cull
    // needs a release from the reading loop, so the threads take turns and the count stays at 0 or
    // 1; the last release is left over.
    std::counting_semaphore<kFrames> released(1);
    std::atomic<int> readFrames{0};
    std::thread culler([&] {
        for (int frame = 0; frame < kFrames; ++frame) {
            released.acquire();
            v.requestView(&s.m_main, SceneRenderer::kMainView, 0);
            v.requestView(&s.m_second, SceneRenderer::kSecondaryView, 0);
            v.cull(0, 0);
        }
    });
    int bad = 0;
    for (int frame = 0; frame < kFrames; ++frame) {
        // The previous frame's discardStale cleared the culled state, so this waits for the new
        // cull instead of passing on the old one.
        v.waitForCulling();
        for (uint32_t key : {SceneRenderer::kMainView, SceneRenderer::kSecondaryView}) {
            const View::ResultBuffer* result = v.getResult(key);
            if (result == nullptr || result->m_lists[View::kMeshes].getCount() != 1)
                ++bad;
        }
        readFrames.fetch_add(1);
        // Must come before the release: after it the Culler thread may already be in the next
        // cull, whose culled state this call could clear.
        v.discardStale();
        released.release();
    }
    culler.join();
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(readFrames.load(), kFrames);
    EXPECT_EQ(v.getFrameCount(), uint32_t(kFrames));
}

} // namespace
