// The bundled replay's track drawn by the game's own track renderer on the OpenGL device, headless
// at 320 x 180, with one particle emitter put in front of the camera after GO (registered with the
// track renderer between frames, as the track registers its emitters). Some frames later the
// frame as the game grabs it and the renderer's particle target are read back; the same race is
// run again without the emitter and its frame of the same number read back. The particle target
// holds the emitter's particles where the emitter projects and nothing elsewhere; the two frames
// differ around the emitter only. The frames go to the test output folder.

#include "Source/gameplay/render/tTrackRenderer.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/tGameBase.h"
#include "kz/graphics/dx11/kzWinDX11Renderer.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/kzParticleEmitterObject.h"
#include "kz/graphics/engine/kzSceneRendererDeferredX.h"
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

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace particles_in_the_race {

namespace fs = std::filesystem;
using Vec3 = kz::Vector3<float>;
using Deferred = kz::graphics::engine::SceneRendererDeferredX;
using Emitter = kz::graphics::engine::ParticleEmitterObject;

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 180;
constexpr uint32_t kFrameBound = 20000;
// Racing frames before the emitter is put in (the countdown's camera has settled behind the bike),
// and frames it emits before the frame read back.
constexpr uint32_t kPlaceFrame = 20;
constexpr uint32_t kEmitFrames = 20;
// Where the emitter stands from the point the camera looks at: ahead along the ground, right of
// the camera's line and above the ground.
constexpr float kAhead = 6.0f;
constexpr float kRight = 2.5f;
constexpr float kUp = 0.5f;
// The emission: an ellipsoid of this radius, particles of these sizes, unlit, in a magenta that
// nothing of the track or the bike shows.
constexpr float kEmitterRadius = 0.6f;
constexpr float kSizeLow = 0.3f;
constexpr float kSizeHigh = 0.5f;
// A pixel differs when a channel moves by more than this.
constexpr int kChange = 12;

struct RaceFrame {
    bool taken = false;
    std::vector<uint8_t> scene; // RGB, kWidth x kHeight
    std::vector<uint8_t> particles; // the particle target's BGRA texels
    int32_t particleWidth = 0, particleHeight = 0;
    kz::Matrix<float> viewProjection;
    Vec3 emitterAt;
};

Vec3 crossOf(const Vec3& a, const Vec3& b)
{
    return Vec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// The emitter for the camera: in front of the point it looks at, to the right and above.
Emitter* makeEmitter(const kz::graphics::engine::Camera& camera)
{
    Vec3 heading = camera.getTarget() - camera.getPosition();
    heading.y = 0.0f;
    heading = heading * (1.0f / heading.getLength());
    Vec3 right = crossOf(heading, Vec3(0.0f, 1.0f, 0.0f));
    right = right * (1.0f / right.getLength());
    auto* emitter = new Emitter();
    const float settings[][2] = {
        {Emitter::BirthRate, 120.0f},      {Emitter::Limit, 200.0f},          {Emitter::LifeLow, 2.0f},
        {Emitter::LifeHigh, 2.0f},         {Emitter::SizeLow, kSizeLow},      {Emitter::SizeHigh, kSizeHigh},
        {Emitter::EmitterSizeX, kEmitterRadius}, {Emitter::EmitterSizeY, kEmitterRadius},
        {Emitter::EmitterSizeZ, kEmitterRadius}, {Emitter::ColorR, 1.0f}, {Emitter::ColorG, 0.15f},
        {Emitter::ColorB, 0.9f},           {Emitter::ColorA, 1.0f},           {Emitter::LightingMultiplier, 0.0f},
    };
    for (const auto& [index, value] : settings)
        emitter->setProperty(int(index), value);
    emitter->setPosition(camera.getTarget() + heading * kAhead + right * kRight + Vec3(0.0f, kUp, 0.0f));
    emitter->updateTransformMatrix();
    return emitter;
}

// The race up to kPlaceFrame + kEmitFrames racing frames, with the emitter from kPlaceFrame on
// when asked; that frame is read back as it is shown.
RaceFrame runRace(const char* name, bool withEmitter)
{
    gfx::Settings settings;
    settings.recordOnly = false;
    gfx::setSettings(settings);
    RaceFrame shot;
    {
        const zvtest::HeadlessSize size(kWidth, kHeight);
        zvtest::DocumentsOverride documents(name);
        fs::create_directories(documents.root() / "run");
        testing::internal::CaptureStdout();
        {
            zvtest::PlayedRace race(documents.root() / "run", ZV_DATA_PAK);
            zvtest::ShownFrameWatch watch;
            bool wanted = false;
            const bool started = race.start();
            EXPECT_TRUE(started);
            EXPECT_TRUE(watch.watch([&](gfx::Texture*) {
                GameBase* game = GameBase::getInstance();
                TrackRenderer* renderer = game != nullptr ? game->m_pTrackRenderer : nullptr;
                Deferred* deferred = renderer != nullptr ? renderer->getDeferredRenderer() : nullptr;
                if (!wanted || deferred == nullptr)
                    return;
                kz::graphics::Texture* scene = game->takeScreenshot();
                if (scene == nullptr)
                    return;
                wanted = false;
                // The grab holds blue in each texel's first byte.
                if (scene->getWidth() == kWidth && scene->getHeight() == kHeight) {
                    const uint8_t* texels = scene->getData()->getLevel0()->m_pixels;
                    for (size_t i = 0; i < size_t(kWidth) * kHeight; ++i)
                        shot.scene.insert(shot.scene.end(), {texels[4 * i + 2], texels[4 * i + 1], texels[4 * i]});
                }
                scene->release();
                kz::graphics::Texture* particles = deferred->getTarget(Deferred::TargetParticles);
                if (particles != nullptr) {
                    shot.particleWidth = particles->getWidth();
                    shot.particleHeight = particles->getHeight();
                    shot.particles = zvtest::readTargetTexels(*watch.renderer(), particles, 4);
                }
                shot.viewProjection = renderer->getMainCamera()->getViewProjection();
                shot.taken = true;
            }));
            Emitter* emitter = nullptr;
            uint32_t racing = 0;
            for (uint32_t frame = 0; started && frame < kFrameBound && !shot.taken; ++frame) {
                GameBase* game = GameBase::getInstance();
                TrackRenderer* renderer = game != nullptr ? game->m_pTrackRenderer : nullptr;
                // A windless day: the clouds stand still whatever the loading's pace.
                if (game != nullptr && game->m_pTrack != nullptr)
                    game->m_pTrack->getSettings().setWindMagnitude(0);
                if (zvtest::PlayedRace::isRacing())
                    ++racing;
                // Between frames, as the track registers an emitter: no row runs. Both runs note
                // where it stands; only one puts it in.
                if (racing == kPlaceFrame && emitter == nullptr && renderer != nullptr) {
                    emitter = makeEmitter(*renderer->getMainCamera());
                    shot.emitterAt = emitter->getTransformedPosition();
                    if (withEmitter)
                        renderer->addParticleEmitter(emitter);
                }
                if (racing == kPlaceFrame + kEmitFrames && game != nullptr) {
                    wanted = true;
                    game->requestScreenshot();
                }
                if (!race.runFrame())
                    break;
            }
            if (emitter != nullptr) {
                if (withEmitter)
                    GameBase::getInstance()->m_pTrackRenderer->removeParticleEmitter(emitter);
                emitter->release();
            }
            watch.stop();
            race.finish();
        }
        const std::string out = testing::internal::GetCapturedStdout();
        (void)out;
    }
    gfx::setSettings(gfx::settingsFromEnvironment());
    return shot;
}

// The pixel box around where the emitter projects in a picture of the size: the emission's reach
// (its ellipsoid and the largest particle's half-size) through the camera, grown by a margin.
struct PixelBox {
    int32_t left = 0, top = 0, right = -1, bottom = -1;
    bool holds(int32_t x, int32_t y) const { return x >= left && x <= right && y >= top && y <= bottom; }
};

bool emitterBox(const RaceFrame& shot, int32_t width, int32_t height, float margin, PixelBox& box, float& cx, float& cy)
{
    float depth = 0.0f;
    if (!zvtest::projectToScreen(shot.viewProjection, shot.emitterAt, width, height, cx, cy, depth))
        return false;
    const float reach = kEmitterRadius + kSizeHigh;
    float radius = 0.0f;
    for (const Vec3& offset : {Vec3(reach, 0.0f, 0.0f), Vec3(0.0f, reach, 0.0f), Vec3(0.0f, 0.0f, reach)}) {
        for (const float sign : {-1.0f, 1.0f}) {
            float x = 0.0f, y = 0.0f, d = 0.0f;
            if (zvtest::projectToScreen(shot.viewProjection, shot.emitterAt + offset * sign, width, height, x, y, d))
                radius = std::max(radius, std::hypot(x - cx, y - cy));
        }
    }
    radius = radius * margin + 2.0f;
    box.left = int32_t(std::floor(cx - radius));
    box.right = int32_t(std::ceil(cx + radius));
    box.top = int32_t(std::floor(cy - radius));
    box.bottom = int32_t(std::ceil(cy + radius));
    return true;
}

void writeRgb(const std::vector<uint8_t>& rgb, int32_t width, int32_t height, const std::string& name)
{
    EXPECT_TRUE(gfxtest::writePng(gfxtest::outputPath(name + ".png"), width, height, rgb));
}

TEST(ParticlesInTheRace, TheEmittersParticlesShowWhereItStandsAndNowhereElse)
{
    const RaceFrame with = runRace("particlesrace", true);
    const RaceFrame without = runRace("particlesracenone", false);
    ASSERT_TRUE(with.taken);
    ASSERT_TRUE(without.taken);
    ASSERT_EQ(with.scene.size(), size_t(kWidth) * kHeight * 3);
    ASSERT_EQ(without.scene.size(), with.scene.size());
    writeRgb(with.scene, kWidth, kHeight, "particles_billboards_track_320x180");
    writeRgb(without.scene, kWidth, kHeight, "particles_billboards_track_320x180_without");

    // The particle target (full or half size): its particles stand around the emitter's projection.
    const int32_t pw = with.particleWidth, ph = with.particleHeight;
    ASSERT_GT(pw, 0);
    ASSERT_EQ(with.particles.size(), size_t(pw) * size_t(ph) * 4);
    std::vector<uint8_t> particleRgb;
    for (size_t i = 0; i < size_t(pw) * size_t(ph); ++i)
        particleRgb.insert(particleRgb.end(), {with.particles[4 * i + 2], with.particles[4 * i + 1], with.particles[4 * i]});
    writeRgb(particleRgb, pw, ph, "particles_billboards_track_320x180_particles");
    PixelBox near;
    float cx = 0.0f, cy = 0.0f;
    ASSERT_TRUE(emitterBox(with, pw, ph, 1.5f, near, cx, cy)) << "the emitter stands behind the camera";
    ASSERT_TRUE(cx >= 0.0f && cx < float(pw) && cy >= 0.0f && cy < float(ph)) << cx << "," << cy;
    int32_t covered = 0, strayed = 0;
    for (int32_t y = 0; y < ph; ++y)
        for (int32_t x = 0; x < pw; ++x) {
            const bool lit = with.particles[(size_t(y) * pw + x) * 4 + 3] > 8;
            covered += lit && near.holds(x, y) ? 1 : 0;
            strayed += lit && !near.holds(x, y) ? 1 : 0;
        }
    const int32_t area = (near.right - near.left + 1) * (near.bottom - near.top + 1);
    std::printf("[ particles race ] the emitter projects to (%.1f, %.1f) of the %d x %d particle target; %d of "
                "%d pixels around it covered, %d elsewhere\n",
                double(cx), double(cy), pw, ph, covered, area, strayed);
    EXPECT_GT(covered * 10, area) << "a tenth of the box around the emitter at least";
    EXPECT_EQ(strayed, 0);
    // The centre's pixel is magenta: red and blue well over green.
    const size_t centre = (size_t(cy) * pw + size_t(cx)) * 4;
    EXPECT_GT(with.particles[centre + 2], with.particles[centre + 1] + 64) << "red over green";
    EXPECT_GT(with.particles[centre + 0], with.particles[centre + 1] + 64) << "blue over green";

    // The final frame differs from the one without the emitter around it, and only there.
    PixelBox around;
    ASSERT_TRUE(emitterBox(with, kWidth, kHeight, 1.5f, around, cx, cy));
    int32_t changed = 0, elsewhere = 0;
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            const size_t at = (size_t(y) * kWidth + x) * 3;
            int largest = 0;
            for (size_t c = 0; c < 3; ++c)
                largest = std::max(largest, std::abs(int(with.scene[at + c]) - int(without.scene[at + c])));
            if (largest <= kChange)
                continue;
            (around.holds(x, y) ? changed : elsewhere) += 1;
            if (!around.holds(x, y) && elsewhere == 1)
                ADD_FAILURE() << "pixel " << x << "," << y << " changed far from the emitter";
        }
    const int32_t aroundArea = (around.right - around.left + 1) * (around.bottom - around.top + 1);
    std::printf("[ particles race ] the frame: %d of %d pixels around the emitter changed, %d elsewhere\n", changed,
                aroundArea, elsewhere);
    EXPECT_GT(changed * 10, aroundArea);
    EXPECT_EQ(elsewhere, 0);
}

} // namespace particles_in_the_race
