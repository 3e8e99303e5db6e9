// The bundled replay's track drawn by the game's own track renderer on the OpenGL device, headless
// at 320 x 180, with one particle emitter put in front of the camera after GO (registered with the
// track renderer between frames, as the track registers its emitters) and a billboard set of three
// cyan quads standing in a row beside the camera's line (filed in the track's scene as the
// track files its objects). Some frames later the frame as the game grabs it, the renderer's
// particle target and its first G-buffer are read back; the same race is run again without either
// and its frame of the same number read back. The particle target holds the emitter's particles
// where the emitter projects and nothing elsewhere; the G-buffer holds the quads where they stand
// and differs nowhere else; the two frames differ around the emitter and the quads only. The
// frames go to the test output folder.

#include "Source/gameplay/render/tTrackRenderer.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/metagame/tOptionsHandler.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "Source/tGameBase.h"
#include "kz/graphics/dx11/kzWinDX11Renderer.h"
#include "kz/graphics/engine/kzBillboardSceneObject.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/graphics/engine/kzParticleEmitterObject.h"
#include "kz/graphics/engine/kzSceneRendererDeferredX.h"
#include "kz/graphics/kzBillboardMesh.h"
#include "kz/graphics/kzBillboardMeshContainer.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzShaderData.h"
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
// The billboard set: quads this wide and high, their feet this far to the side of the point the
// camera looks at and ahead of it, one after the other along the camera's heading.
constexpr int32_t kQuads = 3;
constexpr float kQuadWidth = 1.2f;
constexpr float kQuadHeight = 1.8f;
constexpr float kQuadAside = 3.0f;
constexpr float kQuadAhead[kQuads] = {4.0f, 6.0f, 8.0f};
// Their albedo: cyan, which neither the track nor the bike shows.
constexpr float kQuadColour[3] = {0.1f, 0.85f, 0.9f};

struct RaceFrame {
    bool taken = false;
    std::vector<uint8_t> scene; // RGB, kWidth x kHeight
    std::vector<uint8_t> particles; // the particle target's BGRA texels
    int32_t particleWidth = 0, particleHeight = 0;
    std::vector<uint8_t> albedo; // the first G-buffer's texels
    int32_t albedoWidth = 0, albedoHeight = 0;
    kz::Matrix<float> viewProjection;
    Vec3 emitterAt;
    Vec3 quadFeet[kQuads];
};

Vec3 crossOf(const Vec3& a, const Vec3& b)
{
    return Vec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// The camera's heading along the ground and its right hand.
void groundFrameOf(const kz::graphics::engine::Camera& camera, Vec3& heading, Vec3& right)
{
    heading = camera.getTarget() - camera.getPosition();
    heading.y = 0.0f;
    heading = heading * (1.0f / heading.getLength());
    right = crossOf(heading, Vec3(0.0f, 1.0f, 0.0f));
    right = right * (1.0f / right.getLength());
}

// The emitter for the camera: in front of the point it looks at, to the right and above.
Emitter* makeEmitter(const kz::graphics::engine::Camera& camera)
{
    Vec3 heading, right;
    groundFrameOf(camera, heading, right);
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

// The billboard set for the camera, in an octree item ready for the track's scene: one level of
// kQuads quads beside the camera's line, drawn with a material whose colour is kQuadColour. The
// feet go to `feet`.
kz::OctreeItem* makeBillboardSet(const kz::graphics::engine::Camera& camera, Vec3 (&feet)[kQuads])
{
    using kz::graphics::BillboardMesh;
    Vec3 heading, right;
    groundFrameOf(camera, heading, right);
    const Vec3 origin = camera.getTarget() - right * kQuadAside;
    auto* mesh = new BillboardMesh(kQuads);
    Vec3 low(0.0f, 0.0f, 0.0f), high(0.0f, 0.0f, 0.0f);
    for (int32_t i = 0; i < kQuads; ++i) {
        const Vec3 offset = heading * kQuadAhead[i];
        feet[i] = origin + offset;
        float* record = mesh->getRecord(i);
        record[BillboardMesh::FieldPosition + 0] = offset.x;
        record[BillboardMesh::FieldPosition + 1] = offset.y;
        record[BillboardMesh::FieldPosition + 2] = offset.z;
        record[BillboardMesh::FieldNormal + 1] = 1.0f;
        record[BillboardMesh::FieldWidth] = kQuadWidth;
        record[BillboardMesh::FieldHeight] = kQuadHeight;
        record[BillboardMesh::FieldPivotX] = 0.5f;
        record[BillboardMesh::FieldFarScale] = 1.0f;
        record[BillboardMesh::FieldOcclusion] = 1.0f;
        low = Vec3(std::min(low.x, offset.x), 0.0f, std::min(low.z, offset.z));
        high = Vec3(std::max(high.x, offset.x), kQuadHeight, std::max(high.z, offset.z));
    }
    mesh->setBounds(low - Vec3(kQuadWidth, 0.0f, kQuadWidth), high + Vec3(kQuadWidth, 0.0f, kQuadWidth));
    auto* shader = new kz::graphics::Shader(kz::String("billboardset.sd"));
    shader->getParameterTemplate()->addParameter("color", 3, kQuadColour, 0.0f, 1.0f);
    auto* material = new kz::graphics::Material();
    material->setShader(shader);
    shader->release();
    auto* container = new kz::graphics::BillboardMeshContainer();
    container->addLevel(mesh, material, 0.0f, 500.0f);
    mesh->release();
    material->release();
    auto* set = new kz::graphics::engine::BillboardSetObject();
    set->setMeshContainer(container);
    container->release();
    set->setPosition(origin);
    set->updateTransformMatrix();
    auto* item = new kz::OctreeItem();
    item->attachObject(set);
    item->calculatePositionAndRadius(false);
    return item;
}

// The race up to kPlaceFrame + kEmitFrames racing frames, with the emitter from kPlaceFrame on
// and the billboard set when asked; that frame is read back as it is shown.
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
                if (kz::graphics::Texture* albedo = deferred->getTarget(Deferred::TargetGBuffer0)) {
                    shot.albedoWidth = albedo->getWidth();
                    shot.albedoHeight = albedo->getHeight();
                    shot.albedo = zvtest::readTargetTexels(*watch.renderer(), albedo, 4);
                }
                shot.viewProjection = renderer->getMainCamera()->getViewProjection();
                shot.taken = true;
            }));
            Emitter* emitter = nullptr;
            kz::OctreeItem* quads = nullptr;
            uint32_t racing = 0;
            for (uint32_t frame = 0; started && frame < kFrameBound && !shot.taken; ++frame) {
                GameBase* game = GameBase::getInstance();
                TrackRenderer* renderer = game != nullptr ? game->m_pTrackRenderer : nullptr;
                // A windless day: the clouds stand still whatever the loading's pace.
                if (game != nullptr && game->m_pTrack != nullptr)
                    game->m_pTrack->getSettings().setWindMagnitude(0);
                if (zvtest::PlayedRace::isRacing())
                    ++racing;
                // No anti-aliasing: its pass draws into the first G-buffer, which is read back.
                if (OptionsHandler* options = PlayerProfileData::gameOptions())
                    options->m_antiAliasing = 0;
                // Between frames, as the track registers an emitter: no row runs. Both runs note
                // where it stands; only one puts it in.
                if (racing == kPlaceFrame && emitter == nullptr && renderer != nullptr) {
                    emitter = makeEmitter(*renderer->getMainCamera());
                    shot.emitterAt = emitter->getTransformedPosition();
                    quads = makeBillboardSet(*renderer->getMainCamera(), shot.quadFeet);
                    if (withEmitter) {
                        renderer->addParticleEmitter(emitter);
                        game->m_pTrack->getSceneObjectTable()->addObject(quads);
                    }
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
            if (quads != nullptr) {
                if (kz::Octree<kz::OctreeItem>* octree = quads->getCurrentOctree())
                    octree->removeObject(quads);
                quads->deleteAttachedObjects();
                delete quads;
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

// The pixel box about a billboard quad in a picture of the size: its upright outline projected,
// widened by half its width to each side and raised by its height (the quad faces the camera, so
// its drawn size is not its upright outline's), grown by two pixels.
bool quadBox(const RaceFrame& shot, int32_t quad, int32_t width, int32_t height, PixelBox& box)
{
    const Vec3 foot = shot.quadFeet[quad];
    const Vec3 along = shot.quadFeet[kQuads - 1] - shot.quadFeet[0];
    Vec3 right = crossOf(along, Vec3(0.0f, 1.0f, 0.0f));
    right = right * (0.5f * kQuadWidth / right.getLength());
    float xs[4] = {}, ys[4] = {}, depth = 0.0f;
    const Vec3 corners[4] = {foot - right, foot + right, foot - right + Vec3(0.0f, kQuadHeight, 0.0f),
                             foot + right + Vec3(0.0f, kQuadHeight, 0.0f)};
    for (int32_t i = 0; i < 4; ++i)
        if (!zvtest::projectToScreen(shot.viewProjection, corners[i], width, height, xs[i], ys[i], depth))
            return false;
    const float left = *std::min_element(xs, xs + 4), rightmost = *std::max_element(xs, xs + 4);
    const float top = *std::min_element(ys, ys + 4), bottom = *std::max_element(ys, ys + 4);
    const float wide = rightmost - left, tall = bottom - top;
    box.left = int32_t(std::floor(left - wide / 2)) - 2;
    box.right = int32_t(std::ceil(rightmost + wide / 2)) + 2;
    box.top = int32_t(std::floor(top - tall)) - 2;
    box.bottom = int32_t(std::ceil(bottom)) + 2;
    return true;
}

void writeRgb(const std::vector<uint8_t>& rgb, int32_t width, int32_t height, const std::string& name)
{
    EXPECT_TRUE(gfxtest::writePng(gfxtest::outputPath(name + ".png"), width, height, rgb));
}

TEST(ParticlesInTheRace, TheEmittersParticlesAndTheBillboardSetShowWhereTheyStandAndNowhereElse)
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

    // The billboard set: its quads fill the first G-buffer with their colour where they stand, and
    // the G-buffer is the same as without them everywhere else.
    const int32_t aw = with.albedoWidth, ah = with.albedoHeight;
    ASSERT_EQ(aw, kWidth);
    ASSERT_EQ(ah, kHeight);
    ASSERT_EQ(with.albedo.size(), size_t(aw) * size_t(ah) * 4);
    ASSERT_EQ(without.albedo.size(), with.albedo.size());
    PixelBox quadsNear[kQuads];
    for (int32_t q = 0; q < kQuads; ++q)
        ASSERT_TRUE(quadBox(with, q, aw, ah, quadsNear[q])) << "quad " << q << " behind the camera";
    const uint8_t cyan[3] = {uint8_t(kQuadColour[0] * 255.0f), uint8_t(kQuadColour[1] * 255.0f),
                             uint8_t(kQuadColour[2] * 255.0f)};
    const auto isCyan = [&](const uint8_t* texel) {
        bool close = true;
        for (size_t c = 0; c < 3; ++c)
            close = close && std::abs(int(texel[c]) - int(cyan[c])) <= 3;
        return close;
    };
    // Each quad holds its colour up its middle, from a fifth to three fifths of its height.
    int32_t quadPixels = 0, quadColoured = 0;
    for (int32_t q = 0; q < kQuads; ++q)
        for (const float part : {0.2f, 0.3f, 0.4f, 0.5f, 0.6f}) {
            float x = 0.0f, y = 0.0f, depth = 0.0f;
            ASSERT_TRUE(zvtest::projectToScreen(with.viewProjection,
                                                with.quadFeet[q] + Vec3(0.0f, part * kQuadHeight, 0.0f), aw, ah, x,
                                                y, depth));
            ASSERT_TRUE(x >= 0.0f && x < float(aw) && y >= 0.0f && y < float(ah)) << "quad " << q;
            ++quadPixels;
            if (isCyan(&with.albedo[(size_t(y) * aw + size_t(x)) * 4]))
                ++quadColoured;
            else
                ADD_FAILURE() << "quad " << q << " at " << part << " of its height, pixel " << x << "," << y;
        }
    // Everywhere away from the quads the G-buffer is the same as without them, and nothing is cyan.
    std::vector<uint8_t> albedoRgb;
    int32_t albedoElsewhere = 0, cyanPixels = 0;
    for (int32_t y = 0; y < ah; ++y)
        for (int32_t x = 0; x < aw; ++x) {
            const uint8_t* texel = &with.albedo[(size_t(y) * aw + x) * 4];
            const uint8_t* before = &without.albedo[(size_t(y) * aw + x) * 4];
            albedoRgb.insert(albedoRgb.end(), {texel[0], texel[1], texel[2]});
            bool near = false;
            for (int32_t q = 0; q < kQuads; ++q)
                near = near || quadsNear[q].holds(x, y);
            cyanPixels += isCyan(texel) ? 1 : 0;
            int largest = 0;
            for (size_t c = 0; c < 4; ++c)
                largest = std::max(largest, std::abs(int(texel[c]) - int(before[c])));
            albedoElsewhere += !near && largest > kChange ? 1 : 0;
        }
    writeRgb(albedoRgb, aw, ah, "particles_billboards_track_320x180_gbuffer");
    std::printf("[ particles race ] the billboard set: %d of %d points up the quads' middles hold its colour in the "
                "G-buffer; %d pixels are its colour, %d differ away from the quads\n",
                quadColoured, quadPixels, cyanPixels, albedoElsewhere);
    EXPECT_EQ(quadColoured, quadPixels);
    EXPECT_EQ(albedoElsewhere, 0);

    // The final frame differs from the one without the emitter and the quads around them, and only
    // there.
    PixelBox around;
    ASSERT_TRUE(emitterBox(with, kWidth, kHeight, 1.5f, around, cx, cy));
    const auto nearAny = [&](int32_t x, int32_t y) {
        bool near = around.holds(x, y);
        for (int32_t q = 0; q < kQuads; ++q)
            near = near || quadsNear[q].holds(x, y);
        return near;
    };
    int32_t changed = 0, elsewhere = 0;
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            const size_t at = (size_t(y) * kWidth + x) * 3;
            int largest = 0;
            for (size_t c = 0; c < 3; ++c)
                largest = std::max(largest, std::abs(int(with.scene[at + c]) - int(without.scene[at + c])));
            if (largest <= kChange)
                continue;
            if (around.holds(x, y))
                ++changed;
            else if (!nearAny(x, y) && ++elsewhere == 1)
                ADD_FAILURE() << "pixel " << x << "," << y << " changed far from the emitter and the quads";
        }
    const int32_t aroundArea = (around.right - around.left + 1) * (around.bottom - around.top + 1);
    std::printf("[ particles race ] the frame: %d of %d pixels around the emitter changed, %d far from it and the "
                "quads\n",
                changed,
                aroundArea, elsewhere);
    EXPECT_GT(changed * 10, aroundArea);
    EXPECT_EQ(elsewhere, 0);
}

} // namespace particles_in_the_race
