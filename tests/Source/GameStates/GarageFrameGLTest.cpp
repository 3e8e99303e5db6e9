// The garage drawn by the program in-process on the OpenGL device, headless at 160 x 90, with the
// packed sample data: the game starts into the menus, the garage state takes over between frames,
// and each garage type (rider, bike, bike line-up) runs a few frames. Then the next frame that the
// garage draws in that type is taken as it is shown, with the renderer's scene depth, and written
// to the test output folder as "garage_<type>.png"; so are the rider's helmet and whole-outfit slots
// as the garage screen focuses them ("garage_slot_<slot>.png"). Each subject must be framed: whole
// in the frame and, where the framing leaves room, beside the menus' panel. The checks' margins go
// to the standard output.

#include "Source/GameStates/tGameStateGarage.h"
#include "Source/GameStates/tGameStateMenus.h"
#include "Source/gameplay/render/tTrackRenderer.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/tGameBase.h"
#include "kz/base/kzMatrix.h"
#include "kz/graphics/dx11/kzFrameDumper.h"
#include "kz/graphics/dx11/kzWinDX11Renderer.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/kzSceneRendererDeferredX.h"
#include "kz/graphics/engine/kzSerializedObject.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureData.h"
#include "kz/graphics/kzTextureLevel.h"
#include "kz/system/kzServiceRegistry.h"
#include "platform/gfx/gfx.h"
#include "tests/platform/gfx/GfxTestSupport.h"
#include "tests/support/DocumentsOverride.h"
#include "tests/support/EnvironmentValue.h"
#include "tests/support/HeadlessSize.h"
#include "tests/support/PlayedRace.h"
#include "tests/support/ScreenProjection.h"
#include "tests/support/ShownFrameWatch.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace garage_frame_gl {

namespace fs = std::filesystem;
using Vec3 = kz::Vector3<float>;
using Deferred = kz::graphics::engine::SceneRendererDeferredX;

constexpr int32_t kWidth = 160;
constexpr int32_t kHeight = 90;
// Frames in the menus before the garage, and frames of each garage type before its shot: the
// camera has blended most of the way to its goal by then.
constexpr int kMenuFrames = 5;
constexpr int kMenuFrameBound = 20000;
constexpr int kFramesPerType = 40;
// Frames the shot may wait for a shown garage frame.
constexpr int kShotFrameBound = 120;
// A subject pixel differs from the background beside it by more than this in some channel.
constexpr int kSubjectDifference = 12;

// One shown frame of the garage.
struct Shot {
    bool taken = false;
    std::vector<uint8_t> rgba;
    std::vector<float> depth;
    kz::Matrix<float> viewProjection;
    Vec3 cameraPosition;
    // The subject's mesh objects as spheres: centre and radius.
    std::vector<std::array<float, 4>> subject;
    // The rider's head among them (its radius 0 when the subject is a bike).
    std::array<float, 4> head{};
};

void collectMeshSpheres(const kz::BaseObject* object, std::vector<std::array<float, 4>>& spheres)
{
    if (object == nullptr)
        return;
    if (object->getSubType() == kz::OBJECT_TYPE_MESH) {
        const Vec3 centre = object->getTransformedPosition();
        spheres.push_back({centre.x, centre.y, centre.z, object->getRadius()});
    }
    for (int32_t i = 0; i < object->getChildrenCount(); ++i)
        collectMeshSpheres(object->getChild(i), spheres);
}

// The game's menu movie set aside for the life of the object (between frames, main thread).
class MenuMovieAside {
public:
    explicit MenuMovieAside(GameBase& game) : m_game(game), m_movie(game.m_pMenuMovie) { game.m_pMenuMovie = nullptr; }
    ~MenuMovieAside() { m_game.m_pMenuMovie = m_movie; }
    MenuMovieAside(const MenuMovieAside&) = delete;
    MenuMovieAside& operator=(const MenuMovieAside&) = delete;

private:
    GameBase& m_game;
    kz::FlashMovie* m_movie;
};

// Takes the frame asked for as the swap chain shows it (main thread, after the render row drew it).
class FrameTaker {
public:
    FrameTaker() = default;
    ~FrameTaker() { stop(); }
    FrameTaker(const FrameTaker&) = delete;
    FrameTaker& operator=(const FrameTaker&) = delete;
    bool watch()
    {
        return m_watch.watch([this](gfx::Texture* buffer0) { take(buffer0); });
    }
    void stop() { m_watch.stop(); }
    // The next shown frame that the garage drew in the type given. The renderer's statistics start
    // again here, so that a frame shown without a garage frame drawn since is passed over.
    void request(Shot* shot, const GameStateGarage* garage, int32_t type)
    {
        m_wanted = shot;
        m_garage = garage;
        m_type = type;
        if (TrackRenderer* trackRenderer = GameBase::getInstance()->m_pTrackRenderer)
            trackRenderer->resetStatistics();
    }

private:
    void take(gfx::Texture* buffer0)
    {
        Shot* shot = m_wanted;
        const GameBase* game = GameBase::getInstance();
        const TrackRenderer* trackRenderer = game != nullptr ? game->m_pTrackRenderer : nullptr;
        Deferred* deferred = trackRenderer != nullptr ? trackRenderer->getDeferredRenderer() : nullptr;
        if (shot == nullptr || deferred == nullptr || m_garage == nullptr || m_garage->getGarageType() != m_type ||
            deferred->getDrawCount() == 0)
            return;
        m_wanted = nullptr;
        *shot = Shot{};
        if (kz::graphics::Texture* image = kz::graphics::FrameDumper::copyShown(*m_watch.renderer(), buffer0)) {
            const uint8_t* pixels = image->getData()->getLevel0()->m_pixels;
            if (image->getWidth() == kWidth && image->getHeight() == kHeight)
                shot->rgba.assign(pixels, pixels + size_t(kWidth) * kHeight * 4);
            image->release();
        }
        const std::vector<uint8_t> depth =
            zvtest::readTargetTexels(*m_watch.renderer(), deferred->getTarget(Deferred::TargetDepthCopy), 4);
        for (size_t i = 0; i + 4 <= depth.size(); i += 4) {
            uint32_t word = 0;
            std::memcpy(&word, &depth[i], 4);
            shot->depth.push_back(float(word & 0xFFFFFF) / float(0xFFFFFF));
        }
        const kz::graphics::engine::Camera* camera = m_garage->getCamera();
        shot->viewProjection = camera->getViewProjection();
        shot->cameraPosition = camera->getTransformedPosition();
        const kz::BaseObject* subject = m_garage->getGarageType() == GameStateGarage::kTypeRider
                                            ? static_cast<const kz::BaseObject*>(m_garage->getRider())
                                            : m_garage->getShownBike();
        collectMeshSpheres(subject, shot->subject);
        if (m_garage->getGarageType() == GameStateGarage::kTypeRider)
            if (const kz::BaseObject* head = m_garage->getRider()->findObject(kz::HashKey("HeadMesh"))) {
                const Vec3 centre = head->getTransformedPosition();
                shot->head = {centre.x, centre.y, centre.z, head->getRadius()};
            }
        shot->taken = true;
    }

    zvtest::ShownFrameWatch m_watch;
    Shot* m_wanted = nullptr;
    const GameStateGarage* m_garage = nullptr;
    int32_t m_type = -1;
};

// A world point through the view-projection (row vectors): pixel and depth; false behind the eye.
bool project(const kz::Matrix<float>& m, const Vec3& point, float& x, float& y, float& depth)
{
    return zvtest::projectToScreen(m, point, kWidth, kHeight, x, y, depth);
}

void writeShot(const Shot& shot, const std::string& name)
{
    std::vector<uint8_t> rgb;
    for (size_t i = 0; i < shot.rgba.size(); i += 4)
        rgb.insert(rgb.end(), shot.rgba.begin() + long(i), shot.rgba.begin() + long(i) + 3);
    EXPECT_TRUE(gfxtest::writePng(gfxtest::outputPath(name + ".png"), kWidth, kHeight, rgb));
}

int largestChannelDifference(const uint8_t* a, const uint8_t* b)
{
    int largest = 0;
    for (int c = 0; c < 3; ++c)
        largest = std::max(largest, std::abs(int(a[c]) - int(b[c])));
    return largest;
}

// The subject stands where the garage put it and shows in the shown frame: at the pixel of each of
// its mesh spheres' centres in view, the depth drawn lies no farther than the sphere's far side (the
// subject, not the wall behind it, is seen there), and where a pixel beside that sphere shows the
// background (its depth is farther), the two pixels differ in colour.
void checkSubject(const Shot& shot, const char* which)
{
    SCOPED_TRACE(which);
    ASSERT_FALSE(shot.subject.empty()) << "the subject has no meshes";
    int inView = 0, seen = 0, compared = 0, differing = 0;
    for (const auto& sphere : shot.subject) {
        const Vec3 centre(sphere[0], sphere[1], sphere[2]);
        Vec3 away = centre - shot.cameraPosition;
        away = away * (1.0f / away.getLength());
        float x = 0, y = 0, centreDepth = 0, farX = 0, farY = 0, farDepth = 0;
        if (!project(shot.viewProjection, centre, x, y, centreDepth) ||
            !project(shot.viewProjection, centre + away * sphere[3], farX, farY, farDepth))
            continue;
        if (x < 0.0f || x >= kWidth || y < 0.0f || y >= kHeight)
            continue;
        ++inView;
        const size_t pixel = size_t(y) * kWidth + size_t(x);
        if (shot.depth[pixel] > farDepth + 1e-4f)
            continue;
        ++seen;
        float sideX = 0, sideY = 0, sideDepth = 0;
        const Vec3 side = centre + Vec3(-away.z, 0.0f, away.x) * (sphere[3] * 2.5f + 0.3f);
        if (!project(shot.viewProjection, side, sideX, sideY, sideDepth) || sideX < 0.0f || sideX >= kWidth ||
            sideY < 0.0f || sideY >= kHeight)
            continue;
        const size_t other = size_t(sideY) * kWidth + size_t(sideX);
        if (shot.depth[other] <= farDepth)
            continue;
        ++compared;
        if (largestChannelDifference(&shot.rgba[pixel * 4], &shot.rgba[other * 4]) > kSubjectDifference)
            ++differing;
    }
    EXPECT_GT(inView, 0) << "the subject is out of view";
    EXPECT_GE(seen * 2, inView) << seen << " of " << inView << " of the subject's centres show the subject";
    EXPECT_GT(compared, 0) << "no background beside the subject";
    EXPECT_GE(differing * 2, compared) << differing << " of " << compared << " differ from the background beside them";
    std::printf("[margin] %s: %d of %d mesh centres in view show the subject (at least half); %d of %d differ by more "
                "than %d from the background beside them (at least half)\n",
                which, seen, inView, differing, compared, kSubjectDifference);
}

// Each garage type shows its own picture: the mean colour difference between two types' frames.
void checkDistinct(const Shot& a, const Shot& b, const char* which)
{
    double sum = 0.0;
    for (size_t pixel = 0; pixel < a.rgba.size() / 4; ++pixel)
        sum += largestChannelDifference(&a.rgba[pixel * 4], &b.rgba[pixel * 4]);
    const double mean = sum / double(a.rgba.size() / 4);
    EXPECT_GT(mean, 10.0) << which;
    std::printf("[margin] %s: the frames differ by %.1f on average (more than 10)\n", which, mean);
}

// The frame shows a scene: not one flat colour, no pixel left black where nothing was drawn.
void checkFrame(const Shot& shot, const char* which)
{
    SCOPED_TRACE(which);
    int distinct = 0, black = 0;
    std::vector<uint32_t> seen;
    for (size_t i = 0; i < shot.rgba.size(); i += 4) {
        const uint32_t colour =
            uint32_t(shot.rgba[i]) | uint32_t(shot.rgba[i + 1]) << 8 | uint32_t(shot.rgba[i + 2]) << 16;
        if (colour == 0)
            ++black;
        if (seen.size() < 4096 && std::find(seen.begin(), seen.end(), colour) == seen.end())
            seen.push_back(colour);
    }
    distinct = int(seen.size());
    EXPECT_GT(distinct, 50) << "the frame is nearly flat";
    EXPECT_LT(black, kWidth * kHeight / 10) << black << " black pixels";
    std::printf("[margin] %s: %d distinct colours (more than 50), %d black pixels (fewer than %d)\n", which, distinct,
                black, kWidth * kHeight / 10);
}

// The garage screen's panel stands on the left of the menus (x 40 to 600 of 1280): the scene is
// seen to its right, and a subject is framed for that part of the frame.
constexpr float kFreeLeft = kWidth * 600.0f / 1280.0f;
constexpr float kFreeCentreX = (kFreeLeft + kWidth) / 2.0f;

// The pixels a sphere covers: its centre and its extent along the world's axes, projected.
struct Extent {
    float left = 1e9f, top = 1e9f, right = -1e9f, bottom = -1e9f;
    bool behind = false;
    void add(const Shot& shot, const std::array<float, 4>& sphere)
    {
        const Vec3 centre(sphere[0], sphere[1], sphere[2]);
        const Vec3 axes[] = {Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)};
        for (const Vec3& axis : axes)
            for (float side : {-1.0f, 1.0f}) {
                float x = 0, y = 0, depth = 0;
                if (!project(shot.viewProjection, centre + axis * (sphere[3] * side), x, y, depth)) {
                    behind = true;
                    continue;
                }
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    }
    float centreX() const { return (left + right) / 2.0f; }
    float centreY() const { return (top + bottom) / 2.0f; }
};

// The whole subject (or a rider slot's part of the body) is in the frame, and, where the garage's
// framing leaves room for it, clear of the panel with its middle in the part the panel leaves free
// and in the frame's middle half of its height; it fills a good part of the frame, not a speck.
void checkFramed(const Shot& shot, const std::vector<std::array<float, 4>>& spheres, bool clearOfPanel, float fills,
                 const char* which)
{
    SCOPED_TRACE(which);
    Extent seen;
    for (const auto& sphere : spheres)
        seen.add(shot, sphere);
    EXPECT_FALSE(seen.behind) << "part of it is behind the camera";
    EXPECT_GE(seen.left, -2.0f) << "it leaves the frame on the left";
    EXPECT_LE(seen.right, float(kWidth) + 2.0f) << "it leaves the frame on the right";
    EXPECT_GE(seen.top, -2.0f) << "it leaves the frame at the top";
    EXPECT_LE(seen.bottom, float(kHeight) + 2.0f) << "it leaves the frame at the bottom";
    if (clearOfPanel) {
        EXPECT_GE(seen.left, kFreeLeft - 2.0f) << "it reaches under the panel";
        EXPECT_GE(seen.centreX(), kFreeLeft);
    }
    EXPECT_NEAR(seen.centreY(), kHeight / 2.0f, kHeight / 4.0f);
    EXPECT_GT(std::max((seen.bottom - seen.top) / kHeight, (seen.right - seen.left) / kWidth), fills);
    std::printf("[margin] %s: x %.0f-%.0f, y %.0f-%.0f of %dx%d (the panel leaves x %.0f on free), its middle "
                "(%.0f, %.0f), the free part's (%.0f, %.0f); it fills more than %.2f\n",
                which, seen.left, seen.right, seen.top, seen.bottom, kWidth, kHeight, kFreeLeft, seen.centreX(),
                seen.centreY(), kFreeCentreX, kHeight / 2.0f, fills);
}

TEST(GarageFrameGL, EachGarageTypeShowsItsSubjectInTheGarageScene)
{
    gfx::Settings settings;
    settings.recordOnly = false;
    gfx::setSettings(settings);
    // The three types, then the rider's helmet slot and its whole outfit slot as the garage screen
    // focuses them.
    std::array<Shot, 5> shots;
    {
        zvtest::HeadlessSize size(kWidth, kHeight);
        zvtest::EnvironmentValue robot("ZORVAN_MENU_ROBOT", "0");
        zvtest::DocumentsOverride documents("garageframe");
        fs::create_directories(documents.root() / "run");
        zvtest::PlayedRace game(documents.root() / "run", ZV_DATA_PAK);
        ASSERT_TRUE(game.start());
        // No replay: the game stays in the menus until the garage takes over.
        game.program().setDemoRun(nullptr);
        FrameTaker taker;
        EXPECT_TRUE(taker.watch());
        // The start-up job loads the base world, whose settings would replace the garage's
        // environment: the garage comes once it is done.
        for (int frame = 0; frame < kMenuFrameBound && !GameBase::getInstance()->isStartupJobDone(); ++frame)
            ASSERT_TRUE(game.runFrame());
        ASSERT_TRUE(GameBase::getInstance()->isStartupJobDone());
        for (int frame = 0; frame < kMenuFrames; ++frame)
            ASSERT_TRUE(game.runFrame());
        // The sample menus have no garage page, and their title page would cover the garage: the
        // menu movie stands aside while the garage draws (between frames, on the main thread).
        GameBase* base = GameBase::getInstance();
        std::optional<MenuMovieAside> aside(std::in_place, *base);
        // As the menus' state switch runs it.
        auto* garage = new GameStateGarage(0, 0xFFFF, false);
        EXPECT_TRUE(base->switchState(garage));
        TrackRenderer* trackRenderer = base->m_pTrackRenderer;
        ASSERT_NE(trackRenderer, nullptr);
        EXPECT_TRUE(trackRenderer->isGarageMode());
        for (int32_t type = 0; type < 3; ++type) {
            garage->setGarageType(type);
            for (int frame = 0; frame < kFramesPerType; ++frame)
                ASSERT_TRUE(game.runFrame());
            taker.request(&shots[size_t(type)], garage, type);
            for (int frame = 0; frame < kShotFrameBound && !shots[size_t(type)].taken; ++frame)
                ASSERT_TRUE(game.runFrame());
        }
        const uint8_t slots[] = {0, 11};
        for (size_t i = 0; i < 2; ++i) {
            garage->setGarageType(GameStateGarage::kTypeRider);
            garage->focusCameraToRiderGearSlotId(slots[i]);
            for (int frame = 0; frame < kFramesPerType; ++frame)
                ASSERT_TRUE(game.runFrame());
            taker.request(&shots[3 + i], garage, GameStateGarage::kTypeRider);
            for (int frame = 0; frame < kShotFrameBound && !shots[3 + i].taken; ++frame)
                ASSERT_TRUE(game.runFrame());
        }
        taker.stop();
        aside.reset();
        // The garage's camera and table are the frame's; the flag cleared (the garage's uninit does
        // it first) gives the renderer the track's scene and main camera back.
        const Deferred* deferred = trackRenderer->getDeferredRenderer();
        ASSERT_NE(deferred, nullptr);
        EXPECT_EQ(deferred->getMainCamera(), garage->getCamera());
        EXPECT_EQ(deferred->getScene(), garage->getSceneTable());
        trackRenderer->setGarageMode(false);
        EXPECT_EQ(deferred->getMainCamera(), trackRenderer->getMainCamera());
        EXPECT_EQ(deferred->getScene(), base->m_pTrack->getSceneObjectTable());
        base->switchState(new GameStateMenus());
        EXPECT_FALSE(trackRenderer->isGarageMode());
        ASSERT_TRUE(game.runFrame());
        game.finish();
    }
    gfx::setSettings(gfx::settingsFromEnvironment());

    const char* names[5] = {"rider", "bike", "line-up", "helmet slot", "outfit slot"};
    const char* files[5] = {"garage_rider", "garage_bike", "garage_lineup", "garage_slot_helmet", "garage_slot_outfit"};
    for (size_t i = 0; i < shots.size(); ++i) {
        ASSERT_TRUE(shots[i].taken) << names[i];
        ASSERT_EQ(shots[i].rgba.size(), size_t(kWidth) * kHeight * 4);
        ASSERT_EQ(shots[i].depth.size(), size_t(kWidth) * kHeight);
        writeShot(shots[i], files[i]);
        checkFrame(shots[i], names[i]);
        checkSubject(shots[i], names[i]);
    }
    // The rider whole beside the panel; the bike whole in the frame (its length at the bike's
    // distance reaches under the panel); the slots' parts beside the panel.
    checkFramed(shots[0], shots[0].subject, true, 0.6f, "rider framed");
    checkFramed(shots[1], shots[1].subject, false, 0.5f, "bike framed");
    checkFramed(shots[3], {shots[3].head}, true, 0.15f, "helmet slot framed");
    checkFramed(shots[4], shots[4].subject, true, 0.5f, "outfit slot framed");
    checkDistinct(shots[0], shots[1], "rider and bike");
    checkDistinct(shots[1], shots[2], "bike and line-up");
}

} // namespace garage_frame_gl
