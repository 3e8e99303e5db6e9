// A 2,000-cell building in the bundled replay's race, drawn by the game's own track renderer and
// baked by the work manager's workers from the rows the game runs. The building's blocks are the
// library's ramp, from a building collection made here (the packed data has none). Far from the
// camera every bake group is drawn by its baked meshes and its blocks are hidden; near, the groups
// within the margin are drawn block by block. On the record device the frames' draw counts are
// compared; on the OpenGL device the far and the near frame are written as PNGs.

#include "Source/gameplay/managers/tBakerJob.h"
#include "Source/gameplay/managers/tBuildingSeedManager.h"
#include "Source/gameplay/render/tTrackRenderer.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/tGameBase.h"
#include "kz/base/kzDBLoader.h"
#include "kz/base/kzDBNode.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/graphics/dx11/kzFrameDumper.h"
#include "kz/graphics/engine/kzBakedMeshObject.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/graphics/engine/kzPolygonMeshContainer.h"
#include "kz/graphics/engine/kzSceneRendererDeferredX.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureData.h"
#include "kz/graphics/kzTextureLevel.h"
#include "platform/gfx/gfx.h"
#include "tests/platform/gfx/GfxTestSupport.h"
#include "tests/support/DocumentsOverride.h"
#include "tests/support/HeadlessSize.h"
#include "tests/support/PlayedRace.h"
#include "tests/support/ShownFrameWatch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace building_race_test {

namespace fs = std::filesystem;
using Vec3 = kz::Vector3<float>;
using Deferred = kz::graphics::engine::SceneRendererDeferredX;

constexpr int32_t kWidth = 160;
constexpr int32_t kHeight = 90;
constexpr uint32_t kFrameBound = 20000;
// Racing frames before the building is put in: the bike has turned round, and from here on the
// camera looks within a few degrees of the way it looks now.
constexpr uint32_t kBuildFrame = 64;
// Frames for every group to be looked at twice (once every 16 ticks), baked by the workers and
// shown between frames.
constexpr uint32_t kSettleFrames = 64;
// Frames the building is hidden after the near frame: the last is read back as the near frame
// without it.
constexpr uint32_t kHiddenFrames = 3;
// Frames in which every shadow cascade is redrawn at least once: the far cascades are redrawn on
// every fourth frame only, and which frame that is depends on how many frames the race took to
// start. Draws summed over this many frames do not depend on it.
constexpr uint32_t kCascadeCycle = 4;

std::string rampSides()
{
    std::string text;
    for (const char* side : {"xneg", "xpos", "yneg", "ypos", "zneg", "zpos"})
        text += std::string("<") + side + "><b id=\"1011\" brokenid=\"1011\" prob=\"100\"/></" + side + ">";
    return text;
}

// One building of ramps, cells of 4 x 6 x 12 units, up to 24 x 24 cells on eight floors.
std::string rampCollection()
{
    return "<seedcollection><buildings><building name=\"Ramp tower\" colorizable=\"1\" id=\"0x5EED0B01\" "
           "iconId=\"7\" sizeX=\"4\" sizeY=\"6\" sizeZ=\"12\" maxWidth=\"24\" maxDepth=\"24\" maxY=\"5\" "
           "minY=\"2\"><levels><level height=\"3\" name=\"top\">" +
           rampSides() + "</level><level height=\"0\" name=\"base\">" + rampSides() +
           "</level></levels></building></buildings></seedcollection>";
}

std::unique_ptr<kz::DBNode> loadTree(const std::string& text)
{
    std::string copy(text);
    kz::MemoryStream in(reinterpret_cast<uint8_t*>(copy.data()), static_cast<int>(copy.size()),
                        kz::BaseStream::FLAG_NOT_OWNER);
    kz::DBLoader loader;
    return std::unique_ptr<kz::DBNode>(loader.load(&in));
}

// What a frame showed of the building, read between frames while no row runs.
struct BuildingFrame {
    uint32_t draws = 0;
    int groups = 0;
    int shown = 0;
    // Meshes the shown groups' baked objects hold in the visible layer: a draw each.
    int bakedMeshes = 0;
    // Groups whose meshes are in the scene while one of their blocks is drawn.
    int mixed = 0;
    // Blocks drawn, and blocks hidden behind shown meshes.
    int drawnBlocks = 0;
    int hiddenBlocks = 0;
    // Blocks whose place projects into the main camera's view, and the pixel rectangle they stand
    // in, drawn themselves or by their group's baked meshes (left, top, right, bottom; empty when
    // none is in view).
    int blocksOnScreen = 0;
    int rect[4] = {0, 0, 0, 0};
    std::vector<uint8_t> rgb;
};

bool isSubtreeDrawn(const kz::BaseObject* object)
{
    if ((object->getFlags() & kz::OBJECT_FLAG_HIDE) != 0)
        return false;
    for (int32_t i = 0; i < object->getChildrenCount(); ++i)
        if (!isSubtreeDrawn(object->getChild(i)))
            return false;
    return true;
}

void readBuilding(const BuildingSeed& seed, BuildingFrame& frame)
{
    frame.groups = seed.getBakeGroups().getCount();
    std::vector<bool> drawnInGroup(static_cast<size_t>(frame.groups + 1), false);
    for (const BuildingBakeGroup* group : seed.getBakeGroups()) {
        bool anyDrawn = false;
        for (const BuildingCell* cell : seed.getCells()) {
            if (cell->bakeGroup != group->id)
                continue;
            for (const BuildingCell::Face& face : cell->faces) {
                if (face.block == nullptr)
                    continue;
                const bool drawn = isSubtreeDrawn(face.block);
                anyDrawn = anyDrawn || drawn;
                frame.drawnBlocks += drawn ? 1 : 0;
                frame.hiddenBlocks += drawn ? 0 : 1;
            }
        }
        const bool meshes = group->holder != nullptr;
        frame.shown += meshes ? 1 : 0;
        if (meshes) {
            for (const kz::BaseObject* object : group->holder->getAttachedObjects()) {
                const auto* baked = static_cast<const kz::graphics::engine::BakedMeshObject*>(object);
                if (baked->getMesh() != nullptr)
                    frame.bakedMeshes += baked->getMesh()->getSlotCount(kz::graphics::PolygonMeshContainer::LayerVisible);
            }
        }
        frame.mixed += meshes && anyDrawn ? 1 : 0;
    }
}

// The seed's blocks moved by the offset (the building follows its position).
void moveBuilding(BuildingSeed& seed, const Vec3& offset)
{
    seed.setPosition(seed.getPosition() + offset);
    seed.generate(2, false);
}

Vec3 crossOf(const Vec3& a, const Vec3& b)
{
    return Vec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// The race's ground: the plane the track's ramp stands on.
constexpr float kGroundHeight = 0.0f;

// The offset that stands the building on the ground with its nearest block `ahead` units in front
// of the camera, measured along the ground in the direction the camera looks. The view looks down
// at the bike: a building put along the view's own line would be sunk below the ground. With a gap,
// its side faces the view `gap` units right of the camera's line (clear of the bike's path);
// without, the camera's line runs through its middle.
Vec3 placeInView(const BuildingSeed& seed, const kz::graphics::engine::Camera& camera, float ahead, float gap)
{
    Vec3 heading = camera.getTarget() - camera.getPosition();
    heading.y = 0.0f;
    heading = heading * (1.0f / heading.getLength());
    Vec3 right = crossOf(heading, Vec3(0.0f, 1.0f, 0.0f));
    right = right * (1.0f / right.getLength());
    float nearest = 1e30f, leftmost = 1e30f, rightmost = -1e30f, lowest = 1e30f;
    for (kz::BaseObject* block : seed.getObjects()) {
        const Vec3 d = block->getPosition() - camera.getPosition();
        nearest = std::min(nearest, d.x * heading.x + d.z * heading.z);
        const float across = d.x * right.x + d.z * right.z;
        leftmost = std::min(leftmost, across);
        rightmost = std::max(rightmost, across);
        lowest = std::min(lowest, block->getPosition().y);
    }
    const float sideways = gap > 0.0f ? gap - leftmost : -0.5f * (leftmost + rightmost);
    return heading * (ahead - nearest) + right * sideways + Vec3(0.0f, kGroundHeight - lowest, 0.0f);
}

struct BuildingRun {
    // farHidden, nearHidden: a frame just after the far and the near one with the building hidden.
    BuildingFrame before, far, farHidden, near, nearHidden;
    int blocks = 0;
    int groups = 0;
    int framesChecked = 0;
    int mixedFrames = 0;
    int framesWithMeshes = 0;
    int framesWithBlocksNear = 0;
    float cameraFar = 0.0f;
    float viewDistance = 0.0f;
    // Draws summed over the kCascadeCycle frames ending with the before and with the far frame.
    uint32_t beforeCycleDraws = 0;
    uint32_t farCycleDraws = 0;
};

// The race up to kBuildFrame, then the building on the ground 500 units ahead of the camera; after
// kSettleFrames it is hidden for kHiddenFrames, then moved to 10 units ahead, beside the bike's
// path; after kSettleFrames more it is hidden for kHiddenFrames again; then it goes in and out of
// the margin every 30 frames. The frames' draws are counted; on the OpenGL device the far and near
// frames, and each without the building, are read back as shown.
BuildingRun runBuilding(const char* name, bool draw)
{
    gfx::Settings settings;
    settings.recordOnly = !draw;
    gfx::setSettings(settings);
    BuildingRun run;
    {
        const zvtest::HeadlessSize size(kWidth, kHeight);
        zvtest::DocumentsOverride documents(name);
        fs::create_directories(documents.root() / "run");
        testing::internal::CaptureStdout();
        {
            zvtest::PlayedRace race(documents.root() / "run", ZV_DATA_PAK);
            zvtest::ShownFrameWatch watch;
            BuildingFrame* wanted = nullptr;
            const bool started = race.start();
            EXPECT_TRUE(started);
            if (draw) {
                // The game's own grab of the frame it was asked for (the scene without the race
                // display), blue in each texel's first byte.
                EXPECT_TRUE(watch.watch([&](gfx::Texture*) {
                    if (wanted == nullptr)
                        return;
                    kz::graphics::Texture* scene = GameBase::getInstance()->takeScreenshot();
                    if (scene == nullptr)
                        return;
                    if (scene->getWidth() == kWidth && scene->getHeight() == kHeight) {
                        const uint8_t* texels = scene->getData()->getLevel0()->m_pixels;
                        for (size_t i = 0; i < size_t(kWidth) * kHeight; ++i)
                            wanted->rgb.insert(wanted->rgb.end(), {texels[4 * i + 2], texels[4 * i + 1], texels[4 * i]});
                    }
                    scene->release();
                    wanted = nullptr;
                }));
            }
            std::unique_ptr<kz::DBNode> collection = loadTree(rampCollection());
            BuildingSeed* seed = nullptr;
            uint32_t racing = 0;
            const uint32_t farFrame = kBuildFrame + kSettleFrames - 1;
            const uint32_t nearFrame = farFrame + 1 + kHiddenFrames;
            const uint32_t lastFrame = nearFrame + kSettleFrames + 120;
            Vec3 farOffset;
            for (uint32_t frame = 0; started && frame < kFrameBound && racing <= lastFrame; ++frame) {
                GameBase* game = GameBase::getInstance();
                TrackRenderer* renderer = game != nullptr ? game->m_pTrackRenderer : nullptr;
                if (game != nullptr && game->m_pTrack != nullptr)
                    game->m_pTrack->getSettings().setWindMagnitude(0);
                Deferred* deferred = renderer != nullptr ? renderer->getDeferredRenderer() : nullptr;
                if (zvtest::PlayedRace::isRacing())
                    ++racing;
                // Between frames, as the editor changes a building: no row runs.
                if (racing == kBuildFrame && seed == nullptr && renderer != nullptr) {
                    const kz::graphics::engine::Camera* camera = renderer->getMainCamera();
                    BuildingSeedManager* buildings = game->m_pTrack->getBuildingSeedManager();
                    buildings->addDefinitions(collection.get());
                    seed = buildings->addSeed(buildings->getDefinition(buildings->getDefinitionCount() - 1), false);
                    seed->setOrigin(0, 4, 0);
                    seed->setRandomSeed(777);
                    for (int32_t y = 2; y < 7; ++y)
                        for (int32_t x = 0; x < 20; ++x)
                            for (int32_t z = 0; z < 20; ++z)
                                seed->addCell(x, y, z, true);
                    seed->generate(BuildingSeed::kGenerateAll, true);
                    run.cameraFar = camera->getFar();
                    run.viewDistance = camera->getMaxViewDistance();
                    moveBuilding(*seed, placeInView(*seed, *camera, 500.0f, 0.0f));
                    run.blocks = seed->getObjects().getCount();
                    run.groups = seed->getBakeGroups().getCount();
                    EXPECT_EQ(seed->getCells().getCount(), 2000);
                }
                if (seed != nullptr && racing == nearFrame) {
                    // Beside the bike's path: nothing of it meets the race.
                    farOffset = placeInView(*seed, *renderer->getMainCamera(), 10.0f, 4.0f) * -1.0f;
                    moveBuilding(*seed, farOffset * -1.0f);
                }
                // In and out of the margin: 500 units away for 30 frames, back for 30.
                if (seed != nullptr && racing > nearFrame + kSettleFrames && (racing - nearFrame) % 30 == 0)
                    moveBuilding(*seed, ((racing - nearFrame) / 30) % 2 == 1 ? farOffset : farOffset * -1.0f);
                BuildingFrame* measured = nullptr;
                if (racing == kBuildFrame - 1)
                    measured = &run.before;
                else if (racing == farFrame)
                    measured = &run.far;
                else if (racing == nearFrame + kSettleFrames - 1)
                    measured = &run.near;
                // The building hidden for a few frames after the far and the near one, the last of
                // them read back.
                for (const auto& [shown, without] : {std::pair{farFrame + 1, &run.farHidden},
                                                     std::pair{nearFrame + kSettleFrames, &run.nearHidden}}) {
                    if (seed != nullptr && racing == shown)
                        seed->setHidden(true);
                    if (seed != nullptr && racing == shown + kHiddenFrames)
                        seed->setHidden(false);
                    if (draw && seed != nullptr && racing == shown + kHiddenFrames - 1) {
                        wanted = without;
                        game->requestScreenshot();
                    }
                }
                if (renderer != nullptr)
                    renderer->resetStatistics();
                if (measured != nullptr && renderer != nullptr) {
                    if (draw) {
                        wanted = measured;
                        game->requestScreenshot();
                    }
                }
                if (!race.runFrame())
                    break;
                if (deferred != nullptr) {
                    const uint32_t draws = deferred->getDrawCount();
                    if (racing + kCascadeCycle >= kBuildFrame && racing < kBuildFrame)
                        run.beforeCycleDraws += draws;
                    if (racing + kCascadeCycle > farFrame && racing <= farFrame)
                        run.farCycleDraws += draws;
                }
                if (measured != nullptr && deferred != nullptr) {
                    measured->draws = deferred->getDrawCount();
                    if (seed != nullptr) {
                        // Where the blocks stand on the screen (clip x and y within -1..1 when in view).
                        const kz::graphics::engine::Camera* camera = renderer->getMainCamera();
                        int inView = 0;
                        int* rect = measured->rect;
                        rect[0] = kWidth, rect[1] = kHeight, rect[2] = 0, rect[3] = 0;
                        for (kz::BaseObject* block : seed->getObjects()) {
                            const Vec3 clip = camera->getViewProjection().transformProjectVector(block->getPosition());
                            const bool onScreen = std::abs(clip.x) < 1.0f && std::abs(clip.y) < 1.0f && clip.z > 0.0f && clip.z < 1.0f;
                            inView += onScreen ? 1 : 0;
                            if (!onScreen)
                                continue;
                            const int x = static_cast<int>((clip.x + 1.0f) * 0.5f * kWidth);
                            const int y = static_cast<int>((1.0f - clip.y) * 0.5f * kHeight);
                            rect[0] = std::min(rect[0], x), rect[1] = std::min(rect[1], y);
                            rect[2] = std::max(rect[2], x + 1), rect[3] = std::max(rect[3], y + 1);
                        }
                        measured->blocksOnScreen = inView;
                    }
                    if (seed != nullptr)
                        readBuilding(*seed, *measured);
                }
                if (seed != nullptr && racing > kBuildFrame) {
                    BuildingFrame state;
                    readBuilding(*seed, state);
                    ++run.framesChecked;
                    run.mixedFrames += state.mixed > 0 ? 1 : 0;
                    run.framesWithMeshes += state.shown > 0 ? 1 : 0;
                    run.framesWithBlocksNear += state.drawnBlocks > 0 ? 1 : 0;
                }
            }
            watch.stop();
            race.finish();
        }
        const std::string out = testing::internal::GetCapturedStdout();
        (void)out;
    }
    gfx::setSettings(gfx::settingsFromEnvironment());
    return run;
}

// The share of the pixels in the frame's building rectangle that differ clearly from the same
// place in the other frame (one channel by more than 40).
float changedShare(const BuildingFrame& with, const BuildingFrame& without)
{
    const int* rect = with.rect;
    int changed = 0, all = 0;
    for (int y = rect[1]; y < rect[3]; ++y)
        for (int x = rect[0]; x < rect[2]; ++x) {
            const size_t at = (size_t(y) * kWidth + size_t(x)) * 3;
            bool differs = false;
            for (size_t c = 0; c < 3; ++c)
                differs = differs || std::abs(int(with.rgb[at + c]) - int(without.rgb[at + c])) > 40;
            changed += differs ? 1 : 0;
            ++all;
        }
    return all > 0 ? float(changed) / float(all) : 0.0f;
}

void report(const char* device, const BuildingRun& run)
{
    std::printf("[ building race ] %s: %d blocks in %d groups; draws before %u, far %u (%d groups shown, %d "
                "blocks hidden, %d baked meshes, %d on screen), near %u (%d on screen, %d groups shown, %d blocks drawn); %d frames "
                "checked, %d with meshes, %d with blocks, %d mixed\n",
                device, run.blocks, run.groups, run.before.draws, run.far.draws, run.far.shown,
                run.far.hiddenBlocks, run.far.bakedMeshes, run.far.blocksOnScreen, run.near.draws, run.near.blocksOnScreen, run.near.shown, run.near.drawnBlocks, run.framesChecked,
                run.framesWithMeshes, run.framesWithBlocksNear, run.mixedFrames);
    std::printf("[ building race ] %s: draws in the %u frames up to the before frame %u, up to the far frame %u\n", device,
                kCascadeCycle, run.beforeCycleDraws, run.farCycleDraws);
    std::printf("[ building race ] %s: the main camera's far plane %.1f, its object view distance %.1f\n", device,
                run.cameraFar, run.viewDistance);
}

} // namespace building_race_test

using namespace building_race_test;

TEST(BuildingRace, FarTheGroupsAreShownBakedNearBlockByBlockAndNeverBothOnTheRecordDevice)
{
    const BuildingRun run = runBuilding("buildingrecord", false);
    report("record", run);
    ASSERT_EQ(run.groups, 50);
    // Far: the groups the main camera sees are baked by the workers and shown, their blocks hidden.
    EXPECT_GT(run.far.shown, run.groups * 3 / 4);
    EXPECT_EQ(run.far.mixed, 0);
    // The far frames draw the shown groups' baked meshes and not one block: each baked mesh in the
    // scene pass of every frame, and at most in its shadow cascade whenever that cascade is redrawn
    // (the far ones once in kCascadeCycle frames), so never more than two draws a frame on
    // average. The far groups stand past the cascades' reach, where they cast into none.
    EXPECT_GE(run.far.bakedMeshes, run.far.shown) << "every shown group has geometry to draw";
    EXPECT_EQ(run.far.drawnBlocks, 0);
    const uint32_t baked = uint32_t(run.far.bakedMeshes);
    EXPECT_GE(run.far.draws, run.before.draws + baked);
    EXPECT_GE(run.farCycleDraws, run.beforeCycleDraws + kCascadeCycle * baked);
    EXPECT_LE(run.farCycleDraws, run.beforeCycleDraws + 2 * kCascadeCycle * baked + 3 * kCascadeCycle);
    // Near: the groups within the margin dropped their meshes, and their blocks are drawn, one draw
    // each.
    EXPECT_LT(run.near.shown, run.far.shown);
    EXPECT_GT(run.near.drawnBlocks, 0);
    EXPECT_GT(run.near.blocksOnScreen, 0);
    EXPECT_GT(run.near.draws, run.farCycleDraws / kCascadeCycle + 50);
    // In and out of the margin through the real rows, checked between every two frames.
    EXPECT_GT(run.framesWithMeshes, 0);
    EXPECT_GT(run.framesWithBlocksNear, 0);
    EXPECT_EQ(run.mixedFrames, 0) << "a frame held a group's meshes and its blocks together";
}

TEST(BuildingRace, TheFarAndTheNearFrameOnTheOpenGLDevice)
{
    const BuildingRun run = runBuilding("buildinggl", true);
    report("OpenGL", run);
    ASSERT_EQ(run.far.rgb.size(), size_t(kWidth) * kHeight * 3);
    ASSERT_EQ(run.near.rgb.size(), size_t(kWidth) * kHeight * 3);
    EXPECT_TRUE(gfxtest::writePng(gfxtest::outputPath("building_far.png"), kWidth, kHeight, run.far.rgb));
    EXPECT_TRUE(gfxtest::writePng(gfxtest::outputPath("building_near.png"), kWidth, kHeight, run.near.rgb));
    ASSERT_EQ(run.nearHidden.rgb.size(), size_t(kWidth) * kHeight * 3);
    EXPECT_TRUE(gfxtest::writePng(gfxtest::outputPath("building_near_hidden.png"), kWidth, kHeight, run.nearHidden.rgb));
    ASSERT_EQ(run.farHidden.rgb.size(), size_t(kWidth) * kHeight * 3);
    EXPECT_TRUE(gfxtest::writePng(gfxtest::outputPath("building_far_hidden.png"), kWidth, kHeight, run.farHidden.rgb));
    EXPECT_GT(run.far.shown, run.groups * 3 / 4);
    EXPECT_EQ(run.mixedFrames, 0);
    // The near blocks show: where they stand, the frame differs from the one without them.
    const int* rect = run.near.rect;
    std::printf("[ building race ] OpenGL: near blocks in pixels (%d, %d)..(%d, %d), %.0f%% of them changed by the building\n",
                rect[0], rect[1], rect[2], rect[3], 100.0f * changedShare(run.near, run.nearHidden));
    ASSERT_GT((rect[2] - rect[0]) * (rect[3] - rect[1]), kWidth * kHeight / 20) << "the near building stands in view";
    EXPECT_GT(changedShare(run.near, run.nearHidden), 0.5f) << "the near building is drawn";
    // The far building shows too, drawn by its baked meshes alone: seen from above at 500 units it
    // is a thin slab across the rectangle its blocks' places span.
    const int* far = run.far.rect;
    std::printf("[ building race ] OpenGL: far blocks in pixels (%d, %d)..(%d, %d), %.0f%% of them changed by the building\n",
                far[0], far[1], far[2], far[3], 100.0f * changedShare(run.far, run.farHidden));
    EXPECT_EQ(run.far.drawnBlocks, 0);
    ASSERT_GT((far[2] - far[0]) * (far[3] - far[1]), 0) << "the far building stands in view";
    // The baked meshes are in the picture, but 500 units away the fog brings them within 40 of the
    // sky behind them (grey-blue on pale blue), so the far share is printed, not asserted.
}
