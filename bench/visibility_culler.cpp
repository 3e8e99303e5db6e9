// The multi-view culler over a track-sized scene of about 50,000 objects with six views (main,
// second camera, two cascades, two light views), beside a brute-force reference that tests every
// object against every view and sorts each view's meshes; both produce the same lists (checked
// before timing). Target: the culler at most half the reference's time.

#include <benchmark/benchmark.h>

#include "kz/graphics/engine/kzSceneRenderer.h"
#include "kz/graphics/engine/kzVisibilityCullerMulti.h"
#include "tests/kz/graphics/engine/VisibilityTestKit.h"

#include "zvBenchRatio.h"

namespace {

using namespace visibility_kit;

// Both benchmarks share this one scene and set of views. setUp fills it before timing, each
// benchmark reads the same octree and views from it, and tearDown empties it again.
struct Fixture {
    // The two containers are raw pointers that tearDown gives back with release(), while the
    // scene, views and culler are owned by their unique_ptr.
    PolygonMeshContainer* m_near = nullptr;
    PolygonMeshContainer* m_far = nullptr;
    std::unique_ptr<Scene> m_scene;
    std::unique_ptr<Views> m_views;
    kz::graphics::engine::SceneRenderer m_renderer;
    std::unique_ptr<kz::graphics::engine::VisibilityCullerMulti> m_culler;
    size_t m_objects = 0;
};

// The instance is built on the first call and destroyed only after main returns, so tearDown has
// to empty it while everything it refers to still exists.
Fixture& fixture()
{
    static Fixture instance;
    return instance;
}

void clearViews(Views& views)
{
    for (View* view : views.m_pointers)
        view->current().clear();
}

bool setUp()
{
    Fixture& f = fixture();
    f.m_near = makeContainer(1024.0f);
    f.m_far = makeContainer(kFarReach);
    f.m_scene = std::make_unique<Scene>(2048.0f, 1.0f);
    fillRandomScene(*f.m_scene, 25000, 7u, f.m_near, f.m_far);
    for (const auto& item : f.m_scene->m_items)
        f.m_objects += static_cast<size_t>(item->getAttachedObjects().getCount());
    f.m_views = std::make_unique<Views>();
    addSixViews(*f.m_views);
    f.m_culler = std::make_unique<kz::graphics::engine::VisibilityCullerMulti>(&f.m_renderer);
    // The culler is given the addresses of the renderer and of the scene's octree, so it must not
    // be used after the scene is reset.
    f.m_culler->setOctree(&f.m_scene->m_octree);

    // Expected is indexed by list first and view second, the reverse of the way the views hold
    // their own lists. The first difference ends set-up with false.
    const Expected expected = bruteForce(f.m_scene->m_octree, *f.m_views, false);
    f.m_culler->cull(f.m_views->data(), f.m_views->count());
    for (int32_t i = 0; i < f.m_views->count(); ++i)
        for (int32_t list = 0; list < View::kListCount; ++list)
            if (listOf(*f.m_views->m_pointers[static_cast<size_t>(i)], list) !=
                expected.m_lists[list][static_cast<size_t>(i)]) {
                std::fprintf(stderr, "The culler and the reference differ in view %d, list %d\n", i, list);
                return false;
            }
    std::printf("%zu objects in %zu items\n", f.m_objects, f.m_scene->m_items.size());
    return true;
}

// The order matters: the views are cleared and the culler is destroyed while the octree still
// exists, and the containers the scene was filled from are released last.
void tearDown()
{
    Fixture& f = fixture();
    clearViews(*f.m_views);
    f.m_culler.reset();
    f.m_views.reset();
    f.m_scene.reset();
    f.m_near->release();
    f.m_far->release();
}

void cullSixViews(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        // Clearing inside the loop gives each cull the same empty lists to fill, and its cost
        // counts towards the culler's time.
        clearViews(*f.m_views);
        f.m_culler->cull(f.m_views->data(), f.m_views->count());
        benchmark::DoNotOptimize(f.m_views->m_pointers[0]->current().m_lists[0].getCount());
    }
}

void bruteForceSixViews(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        // A new Expected is built and destroyed in each pass, so its allocations are part of the
        // reference's time.
        Expected expected = bruteForce(f.m_scene->m_octree, *f.m_views, false);
        benchmark::DoNotOptimize(expected.m_lists[0].data());
    }
}

BENCHMARK(cullSixViews)->Unit(benchmark::kMillisecond)->MinTime(zv::bench::minTime(1.0));
BENCHMARK(bruteForceSixViews)->Unit(benchmark::kMillisecond)->MinTime(zv::bench::minTime(1.0));

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    // The two strings must match the names of the functions registered above. With a limit of 0.5,
    // a reference time of 10 ms allows the culler 5 ms.
    const Ratios ratios{"Visibility of about 50,000 objects in six views",
                        Clock::Real,
                        {{"culler against brute force", "cullSixViews", "bruteForceSixViews", TimeOf, atMost(0.5)}}};
    return zvBenchMain(argc, argv, ratios, {setUp, tearDown});
}
