// Classifying 100,000 spheres against a perspective camera's frustum, beside a plain test of the
// same spheres against six normalised planes taken from the same view-projection matrix.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "kz/base/kzVector3.h"
#include "kz/graphics/engine/kzCamera.h"

#include "zvBenchRatio.h"

namespace {

// Counts how a fixed set of random spheres falls against one camera's view, once through the
// camera's own test and once through planes derived here. setUp() fills the shared fixture with
// the camera, the spheres and the six planes, and must run before either benchmark. The benchmarks
// only read the fixture, so both see the same spheres in the same order. The tear-down hook
// releases the camera.
constexpr int kSpheres = 100000;

struct Sphere {
    kz::Vector3<float> m_centre;
    float m_radius;
};

// The normal has length 1 and points into the view, so normal . point + distance is the signed
// distance in world units, positive inside.
struct Plane {
    kz::Vector3<float> m_normal;
    float m_distance;
};

struct Fixture {
    kz::graphics::engine::Camera* m_camera = nullptr;
    std::vector<Sphere> m_spheres;
    Plane m_planes[6];
};

Fixture& fixture()
{
    static Fixture instance;
    return instance;
}

bool setUp()
{
    Fixture& f = fixture();
    f.m_camera = new kz::graphics::engine::Camera();
    f.m_camera->setPosition({3.0f, 2.0f, -40.0f});
    f.m_camera->lookAt({0.0f, 0.0f, 0.0f});
    f.m_camera->setFieldOfView(1.0f);
    f.m_camera->setNear(0.5f);
    f.m_camera->setFar(300.0f);
    f.m_camera->setAspectFactor(0.5625f);
    // Both updates follow the setters, and the planes below are taken from the matrix after them,
    // so they describe this final camera.
    f.m_camera->updateMatrices();
    f.m_camera->updateFrustum();

    // Spheres spread over a box around the camera: some inside, many outside, some crossing.
    uint32_t seed = 12345;
    auto next = [&seed] {
        // The fixed seed repeats the same spheres on each run. The upper 24 bits divided by 2^24
        // fit a float exactly, so the result is at least 0 and stays below 1.
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1 << 24);
    };
    f.m_spheres.resize(kSpheres);
    for (Sphere& s : f.m_spheres) {
        // Braces evaluate from left to right, so x, y and z use successive draws in a fixed order.
        // The ranges are -200 to 200, -50 to 50 and -150 to 250.
        s.m_centre = {next() * 400.0f - 200.0f, next() * 100.0f - 50.0f, next() * 400.0f - 150.0f};
        s.m_radius = next() * 5.0f;
    }

    // Left, right, bottom, top, near, far from the view-projection's columns.
    const kz::Matrix<float>& m = f.m_camera->getViewProjection();
    // Each pair is a matrix column and a sign. Points are row vectors, so x + w >= 0 gives column
    // 3 plus column 0 for the left plane. Sign 0 takes column 2 alone, because depth starts at 0
    // at the near plane.
    const int rows[6][2] = {{0, 1}, {0, -1}, {1, 1}, {1, -1}, {2, 0}, {2, -1}};
    for (int p = 0; p < 6; ++p) {
        const int k = rows[p][0];
        const float sign = float(rows[p][1]);
        float n[4];
        for (int r = 0; r < 4; ++r)
            n[r] = sign == 0.0f ? m.m[r][k] : m.m[r][3] + sign * m.m[r][k];
        // The length covers the normal only, but the distance is divided by it too. For (0, 0, 2)
        // with 6 this gives (0, 0, 1) with 3; without it, distances could not be compared with a
        // radius.
        const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        f.m_planes[p] = {{n[0] / length, n[1] / length, n[2] / length}, n[3] / length};
    }
    return true;
}

void cameraSpheres(benchmark::State& state)
{
    const Fixture& f = fixture();
    for (auto _ : state) {
        int32_t visible = 0;
        for (const Sphere& s : f.m_spheres)
            visible += f.m_camera->isSphereVisible(s.m_centre, s.m_radius);
        benchmark::DoNotOptimize(visible);
    }
    state.SetItemsProcessed(state.iterations() * kSpheres);
}

void sixPlaneSpheres(benchmark::State& state)
{
    const Fixture& f = fixture();
    for (auto _ : state) {
        int32_t visible = 0;
        for (const Sphere& s : f.m_spheres) {
            // 2 is inside, 1 crossing, 0 outside. With radius 5, a distance of 8 leaves 2, 3
            // lowers it to 1 and -6 gives 0. A crossing does not end the loop, since a later plane
            // may still reject the sphere.
            int32_t result = 2;
            for (const Plane& plane : f.m_planes) {
                const float d = plane.m_normal.dotProduct(s.m_centre) + plane.m_distance;
                if (d < -s.m_radius) {
                    result = 0;
                    break;
                }
                if (d < s.m_radius)
                    result = 1;
            }
            visible += result;
        }
        // Using the sum keeps the compiler from dropping the loop as dead work.
        benchmark::DoNotOptimize(visible);
    }
    state.SetItemsProcessed(state.iterations() * kSpheres);
}

BENCHMARK(cameraSpheres)->Unit(benchmark::kMicrosecond)->MinTime(zv::bench::minTime(0.5));
BENCHMARK(sixPlaneSpheres)->Unit(benchmark::kMicrosecond)->MinTime(zv::bench::minTime(0.5));

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    const Ratios ratios{"Frustum culling of 100,000 spheres",
                        Clock::Real,
                        {{"camera sphere test", "cameraSpheres", "sixPlaneSpheres", TimeOf}}};
    return zvBenchMain(argc, argv, ratios, {setUp, [] { fixture().m_camera->release(); }});
}
