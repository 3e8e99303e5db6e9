// The bundled replay raced by the program in-process on the OpenGL device, headless at 640 x 360, with
// two frames taken: just after GO, where the camera behind the bike sees the sky, which holds clouds
// (its colour varies along a row, where a bare gradient would not); and mid-ride, while the crates
// stand ahead of the bike, which cast their shadow on the ground (the scene's light there is darker
// than on open ground beside it, the sun's direction giving where the shadow falls). The race being
// a replay, the first frame also shows the replay's label at the top between the race display's two
// panels. The frames and their light buffers go to the test output folder; the checks' margins to
// the standard output.

#include "Source/gameplay/render/tTrackRenderer.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/tGameBase.h"
#include "kz/graphics/dx11/kzFrameDumper.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/kzScenePassState.h"
#include "kz/graphics/engine/kzSceneRendererDeferredX.h"
#include "kz/graphics/kzHalfFloat.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureData.h"
#include "kz/graphics/kzTextureLevel.h"
#include "platform/gfx/gfx.h"
#include "tests/platform/gfx/GfxTestSupport.h"
#include "tests/support/DocumentsOverride.h"
#include "tests/support/HeadlessSize.h"
#include "tests/support/PlayedRace.h"
#include "tests/support/ScreenProjection.h"
#include "tests/support/ShownFrameWatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>
#include <string>
#include <vector>

namespace shadow_sky_frame {

using Deferred = kz::graphics::engine::SceneRendererDeferredX;
using Vec3 = kz::Vector3<float>;

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 360;
// Racing frames before the sky's shot and the shadow's.
constexpr uint32_t kSkyFrame = 30;
constexpr uint32_t kShadowFrame = 360;
// The crate stack of the sample track (its three crates), and the height whose shadow is looked at.
const Vec3 kCrates(16.0f, 0.0f, 3.0f);
constexpr float kCasterHeight = 0.8f;
// Shadowed ground keeps at most this share of the open ground's light.
constexpr float kShadowShare = 0.8f;
// Clouds: a row of sky straying at least this much from a straight gradient (0..255 luminance).
constexpr int kCloudRange = 8;

struct Shot {
    bool taken = false;
    std::vector<uint8_t> rgb;
    std::vector<float> depth;
    std::vector<float> lit;
    kz::Matrix<float> view;
    kz::Matrix<float> viewProjection;
    float sunView[3] = {};
    uint32_t cascadesDrawn = 0;
    float atlasLow = 2.0f, atlasHigh = -1.0f;
};

float luminance(const uint8_t* p)
{
    return 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2];
}

// A view-space direction in the world (the view's rotation transposed), and the eye's position.
Vec3 viewToWorld(const kz::Matrix<float>& view, const float (&v)[3])
{
    return Vec3(v[0] * view.m[0][0] + v[1] * view.m[0][1] + v[2] * view.m[0][2],
                v[0] * view.m[1][0] + v[1] * view.m[1][1] + v[2] * view.m[1][2],
                v[0] * view.m[2][0] + v[1] * view.m[2][1] + v[2] * view.m[2][2]);
}

Vec3 eyeOf(const kz::Matrix<float>& view)
{
    const float t[3] = {-view.m[3][0], -view.m[3][1], -view.m[3][2]};
    return viewToWorld(view, t);
}

// The mean light (the lit buffer's luminance) of the 5 x 5 pixels around a ground point, when they
// show that point (their depth the point's) and not something before it; false otherwise.
bool groundLight(const Shot& shot, const Vec3& point, float& light, int& px, int& py)
{
    float x = 0.0f, y = 0.0f, depth = 0.0f;
    if (!zvtest::projectToScreen(shot.viewProjection, point, kWidth, kHeight, x, y, depth))
        return false;
    px = int(x);
    py = int(y);
    if (px < 2 || py < 2 || px >= kWidth - 2 || py >= kHeight - 2)
        return false;
    const float drawn = shot.depth[size_t(py) * kWidth + px];
    if (std::fabs(drawn - (depth * 0.5f + 0.5f)) > 2e-3f && std::fabs(drawn - depth) > 2e-3f)
        return false;
    float sum = 0.0f;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx) {
            const float* l = &shot.lit[(size_t(py + dy) * kWidth + (px + dx)) * 4];
            sum += 0.299f * l[0] + 0.587f * l[1] + 0.114f * l[2];
        }
    light = sum / 25.0f;
    return true;
}

// The replay's panel between them, and the line of its label.
constexpr int kReplayLeft = 210, kReplayRight = 430, kReplayTop = 15, kReplayBottom = 110;
constexpr int kLabelTop = 17, kLabelBottom = 37;

// The race display's two panels at the top (the counters and the checkpoint) and the replay's panel
// between them, whose shading is no cloud.
bool underPanel(int x, int y)
{
    if (y >= kReplayTop - 2 && y <= kReplayBottom + 2 && x >= kReplayLeft - 2 && x <= kReplayRight + 2)
        return true;
    return y >= 13 && y <= 79 && ((x >= 18 && x <= 202) || (x >= 438 && x <= 622));
}

// Pixels of the menus' accent colour (an orange) in a box of a shown frame.
int accentPixels(const std::vector<uint8_t>& rgb, int left, int top, int right, int bottom)
{
    int count = 0;
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x) {
            const uint8_t* p = &rgb[(size_t(y) * kWidth + x) * 3];
            if (p[0] > 170 && p[1] > 100 && p[1] < 200 && p[2] < 110 && p[0] > p[1] + 40)
                ++count;
        }
    return count;
}

void writePictures(const Shot& shot, const std::string& name)
{
    EXPECT_TRUE(gfxtest::writePng(gfxtest::outputPath(name + ".png"), kWidth, kHeight, shot.rgb));
    float brightest = 1e-6f;
    for (size_t i = 0; i < shot.lit.size(); i += 4)
        brightest = std::max(brightest, shot.lit[i + 1]);
    std::vector<uint8_t> light;
    for (size_t i = 0; i + 4 <= shot.lit.size(); i += 4)
        for (int c = 0; c < 3; ++c)
            light.push_back(uint8_t(std::clamp(shot.lit[i + c] / brightest, 0.0f, 1.0f) * 255.0f));
    EXPECT_TRUE(gfxtest::writePng(gfxtest::outputPath(name + "_light.png"), kWidth, kHeight, light));
}

TEST(ShadowSkyFrame, TheCratesCastAShadowTheSkyHoldsCloudsAndTheReplaySaysSo)
{
    gfx::Settings settings;
    settings.recordOnly = false;
    gfx::setSettings(settings);
    Shot shots[2];
    {
        const zvtest::HeadlessSize size(kWidth, kHeight);
        zvtest::DocumentsOverride documents("shadowsky");
        std::filesystem::create_directories(documents.root() / "run");
        testing::internal::CaptureStdout();
        {
            zvtest::PlayedRace race(documents.root() / "run", ZV_DATA_PAK);
            const bool started = race.start();
            EXPECT_TRUE(started);
            zvtest::ShownFrameWatch watch;
            Shot* wanted = nullptr;
            EXPECT_TRUE(watch.watch([&](gfx::Texture* buffer0) {
                if (wanted == nullptr || wanted->taken)
                    return;
                Shot& shot = *wanted;
                GameBase* game = GameBase::getInstance();
                Deferred* deferred = game->m_pTrackRenderer->getDeferredRenderer();
                kz::graphics::Texture* image = kz::graphics::FrameDumper::copyShown(*watch.renderer(), buffer0);
                if (deferred == nullptr || image == nullptr)
                    return;
                const uint8_t* pixels = image->getData()->getLevel0()->m_pixels;
                for (int32_t i = 0; i < kWidth * kHeight; ++i)
                    shot.rgb.insert(shot.rgb.end(), pixels + 4 * i, pixels + 4 * i + 3);
                image->release();
                const std::vector<uint8_t> depth =
                    zvtest::readTargetTexels(*watch.renderer(), deferred->getTarget(Deferred::TargetDepthCopy), 4);
                for (size_t i = 0; i + 4 <= depth.size(); i += 4) {
                    uint32_t word = 0;
                    std::memcpy(&word, &depth[i], 4);
                    shot.depth.push_back(float(word & 0xFFFFFF) / float(0xFFFFFF));
                }
                const std::vector<uint8_t> lit =
                    zvtest::readTargetTexels(*watch.renderer(), deferred->getTarget(Deferred::TargetLighting), 8);
                for (size_t i = 0; i + 2 <= lit.size(); i += 2) {
                    uint16_t half = 0;
                    std::memcpy(&half, &lit[i], 2);
                    shot.lit.push_back(kz::graphics::ieeeHalfToFloat(half));
                }
                const std::vector<uint8_t> atlas =
                    zvtest::readTargetTexels(*watch.renderer(), deferred->getTarget(Deferred::TargetCascadeDepth), 4);
                for (size_t i = 0; i + 4 <= atlas.size(); i += 4) {
                    uint32_t word = 0;
                    std::memcpy(&word, &atlas[i], 4);
                    const float v = float(word & 0xFFFFFF) / float(0xFFFFFF);
                    shot.atlasLow = std::min(shot.atlasLow, v);
                    shot.atlasHigh = std::max(shot.atlasHigh, v);
                }
                const kz::graphics::engine::Camera* camera = game->m_pTrackRenderer->getMainCamera();
                shot.view = camera->getView();
                shot.viewProjection = camera->getViewProjection();
                std::copy(deferred->getPassState().m_sunDirection, deferred->getPassState().m_sunDirection + 3,
                          shot.sunView);
                shot.cascadesDrawn = deferred->getCascadesDrawn();
                shot.taken = true;
            }));
            uint32_t racing = 0;
            for (uint32_t frame = 0; started && frame < 20000 && !shots[1].taken; ++frame) {
                // Between the shots the race catches up as on a slow machine, drawing one frame in
                // three; its logic is the same.
                const bool behind = zvtest::PlayedRace::isRacing() &&
                                    !zvtest::PlayedRace::nearRacingFrame(racing + 1, {kSkyFrame, kShadowFrame});
                if (!race.runFrame(behind))
                    break;
                if (!zvtest::PlayedRace::isRacing())
                    continue;
                ++racing;
                if (racing == kSkyFrame)
                    wanted = &shots[0];
                else if (racing == kShadowFrame)
                    wanted = &shots[1];
            }
            watch.stop();
            race.finish();
        }
        testing::internal::GetCapturedStdout();
    }
    gfx::setSettings(gfx::settingsFromEnvironment());
    for (const Shot& shot : shots) {
        ASSERT_TRUE(shot.taken);
        ASSERT_EQ(shot.depth.size(), size_t(kWidth) * kHeight);
        ASSERT_EQ(shot.lit.size(), size_t(kWidth) * kHeight * 4);
    }
    writePictures(shots[0], "shadow_sky_sky");
    writePictures(shots[1], "shadow_sky_shadow");
    const Shot& sky = shots[0];
    const Shot& shot = shots[1];

    // The shadow maps were drawn and hold casters nearer than their far plane.
    EXPECT_NE(shot.cascadesDrawn, 0u);
    EXPECT_LT(shot.atlasLow, shot.atlasHigh - 1e-3f);

    // The sun in the world, pointing at it.
    Vec3 sun = viewToWorld(shot.view, shot.sunView);
    if (sun.y < 0.0f)
        sun = Vec3(-sun.x, -sun.y, -sun.z);
    const float length = sun.getLength();
    ASSERT_GT(length, 0.0f);
    sun = Vec3(sun.x / length, sun.y / length, sun.z / length);
    std::printf("[margin] sun (%.3f %.3f %.3f), cascades %x, atlas depth %.4f..%.4f\n", double(sun.x), double(sun.y),
                double(sun.z), shot.cascadesDrawn, double(shot.atlasLow), double(shot.atlasHigh));
    ASSERT_GT(sun.y, 0.05f);

    // The crates' shadow on the ground, and open ground beside it (across the sun's way).
    const Vec3 caster(kCrates.x, kCasterHeight, kCrates.z);
    const float reach = kCasterHeight / sun.y;
    const Vec3 shadowed(caster.x - sun.x * reach, 0.0f, caster.z - sun.z * reach);
    const float across = std::sqrt(sun.x * sun.x + sun.z * sun.z);
    const Vec3 side(-sun.z / across * 4.0f, 0.0f, sun.x / across * 4.0f);
    float dark = 0.0f, open = -1.0f;
    int dx = 0, dy = 0, ox = 0, oy = 0;
    ASSERT_TRUE(groundLight(shot, shadowed, dark, dx, dy)) << "the shadowed ground is not in view";
    for (const Vec3& beside : {shadowed + side, shadowed - side}) {
        float light = 0.0f;
        int x = 0, y = 0;
        if (groundLight(shot, beside, light, x, y) && light > open) {
            open = light;
            ox = x;
            oy = y;
        }
    }
    ASSERT_GT(open, 0.0f) << "no open ground beside the shadow is in view";
    std::printf("[margin] shadow light %.4f at (%d, %d), open ground %.4f at (%d, %d): share %.3f (at most %.2f)\n",
                double(dark), dx, dy, double(open), ox, oy, double(dark / open), double(kShadowShare));
    EXPECT_LT(dark, open * kShadowShare);

    // Where the sun stands on the sky's frame (off it, the camera behind the bike looking away).
    float sx = 0.0f, sy = 0.0f, sd = 0.0f;
    const bool facing =
        zvtest::projectToScreen(sky.viewProjection, eyeOf(sky.view) + sun * 50.0f, kWidth, kHeight, sx, sy, sd);
    const int sunX = facing ? int(sx) : -10000, sunY = facing ? int(sy) : -10000;
    std::printf("[margin] sun on the sky's frame at (%d, %d)\n", sunX, sunY);

    // Clouds: along the rows of the upper sky, away from the sun, the sky's colour strays from the
    // straight line a bare gradient would draw there (the camera may roll, so the gradient need not
    // run down the columns): the largest departure from each row's fitted line.
    int widest = 0, skyPixels = 0;
    for (int y = 2; y < kHeight / 4; y += 4) {
        std::vector<std::pair<float, float>> row;
        for (int x = 0; x < kWidth; ++x) {
            if (sky.depth[size_t(y) * kWidth + x] < 0.99999f || std::abs(x - sunX) + std::abs(y - sunY) < 60 ||
                underPanel(x, y))
                continue;
            row.emplace_back(float(x), luminance(&sky.rgb[(size_t(y) * kWidth + x) * 3]));
        }
        skyPixels += int(row.size());
        if (row.size() < 16)
            continue;
        double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (const auto& [x, l] : row) {
            n += 1;
            sx += x;
            sy += l;
            sxx += double(x) * x;
            sxy += double(x) * l;
        }
        const double slope = (n * sxy - sx * sy) / std::max(n * sxx - sx * sx, 1e-9);
        const double offset = (sy - slope * sx) / n;
        for (const auto& [x, l] : row)
            widest = std::max(widest, int(std::fabs(l - (offset + slope * x))));
    }
    std::printf("[margin] clouds: the sky strays up to %d from its rows' lines (at least %d) over %d sky pixels\n",
                widest, kCloudRange, skyPixels);
    ASSERT_GT(skyPixels, kWidth) << "the sky is not in view";
    EXPECT_GE(widest, kCloudRange);

    // The race is the bundled replay: its label stands at the top between the two panels, in the
    // accent colour, and nowhere the same orange stands in the band of the counters' panel's first line.
    const int label = accentPixels(sky.rgb, kReplayLeft, kLabelTop, kReplayRight, kLabelBottom);
    const int counters = accentPixels(sky.rgb, 24, kLabelTop, 200, kLabelBottom);
    std::printf(
        "[margin] replay label: %d accent pixels on its line (at least 40), %d beside it on the counters' line\n",
        label, counters);
    EXPECT_GE(label, 40) << "the replay's label is not shown";
    EXPECT_LT(counters, 10);
}

} // namespace shadow_sky_frame
