// The bundled replay raced by the program in-process on the OpenGL device, headless at 160 x 90, with
// three frames taken as they are shown (after GO, mid-race, at the finish) and as the game grabs
// them without its menus, together with the renderer's scene depth and lit scene. The same race is
// run a second time with the bike's meshes hidden (the race is the same frame for frame: the
// injected clock keeps in step with the logic clock, so both runs draw the same frames, every one
// up to GO and around the shots, one in three between them), and a third time on
// the record device for its result line and the gaps the joints holding the rider's parts leave in
// each racing frame. The frames go to the test output folder ("_shown" with
// the race display), and the checks' margins to the standard output.

#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/render/tTrackRenderer.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/tGameBase.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzMatrix.h"
#include "kz/graphics/dx11/kzFrameDumper.h"
#include "kz/graphics/dx11/kzWinDX11Renderer.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/kzMeshObject.h"
#include "kz/graphics/engine/kzPolygonMeshContainer.h"
#include "kz/graphics/engine/kzSceneRendererDeferredX.h"
#include "kz/graphics/kzHalfFloat.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzShaderData.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureData.h"
#include "kz/graphics/kzTextureLevel.h"
#include "kz/graphics/engine/scene/kzSceneObject.h"
#include "kz/physics/kzBulletConstraint.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/system/kzServiceRegistry.h"
#include "platform/gfx/gfx.h"
#include "tests/platform/gfx/GfxTestSupport.h"
#include "tests/support/DocumentsOverride.h"
#include "tests/support/HeadlessSize.h"
#include "tests/support/PlayedRace.h"
#include "tests/support/ScreenProjection.h"
#include "tests/support/ShownFrameWatch.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace rendered_race {

namespace fs = std::filesystem;
using Vec3 = kz::Vector3<float>;
using Deferred = kz::graphics::engine::SceneRendererDeferredX;

constexpr int32_t kWidth = 160;
constexpr int32_t kHeight = 90;
constexpr uint32_t kFrameBound = 20000;
// Racing frames before the first shot: the countdown's camera has settled behind the bike.
constexpr uint32_t kFirstShotFrame = 30;
// The sky's horizon band, where the fog colour comes in (sky_ps.glsl), in the sine of elevation.
constexpr float kHorizonBand = 0.15f;
constexpr float kSkyTolerance = 12.0f / 255.0f;
// Depths nearer than the far plane but past this are something standing in the sky's place.
constexpr float kStandingDepth = 0.5f;
// How much brighter a channel of a shadow's smoothed edge may come out.
constexpr int kShadowEdge = 4;
constexpr int kBikeDifference = 10;
constexpr float kDepthTolerance = 1e-5f;
// How far the two runs' cameras may differ (view matrix entries): the same frame of the same race.
constexpr float kCameraTolerance = 1e-4f;
// The widest gap a joint holding a rider part may leave between its two sides as drawn (metres).
// The rider's own joints stay within a few centimetres but for the wrists and the ankles at hard
// landings (up to 0.17 m and 0.34 m in the bundled replay, the feet held to the pegs). The springs
// that tie the rider to the bike give more at the landing after the big jump: the seat and the
// chest up to 0.58 m, the feet 0.26 m and a hand 0.69 m off the bar (the race leaves the hand
// springs all but slack, so the arms' own stiff joints hold the hands where the bar is and the
// body's springs give). Over the ride the hands keep near the bar: their gap averages 0.25 m.
constexpr float kRiderJointGap = 0.2f;
constexpr float kAnkleGap = 0.4f;
constexpr float kRiderSpringGap = 0.65f;
constexpr float kHandGap = 0.8f;
constexpr float kFootGap = 0.3f;
constexpr float kHandMeanGap = 0.3f;

struct GroundBox {
    Vec3 low, high;
};

// What one shown frame holds.
struct Shot {
    bool taken = false;
    // The frame as shown, with the race display the menus draw over it, and the scene alone (the
    // game's own grab without the menus, taken in the same frame): the checks look at the scene.
    std::vector<uint8_t> rgba;
    std::vector<uint8_t> scene;
    std::vector<float> depth;
    std::vector<float> lit;
    kz::Matrix<float> view;
    kz::Matrix<float> projection;
    kz::Matrix<float> viewProjection;
    // The sky material's blended zenith, middle and horizon colours and its horizon level.
    float skyColours[3][4] = {};
    float horizonLevel = 0.0f;
    // The ground's boxes in the world.
    std::vector<GroundBox> groundBoxes;
    // The corners of the bike's mesh objects' boxes (the bodies they draw), in the world.
    std::vector<Vec3> bikeCorners;
};

// The widest gap a joint left between its two sides, and the racing frame of it.
struct JointGap {
    float gap = 0.0f;
    uint32_t frame = 0;
    // The sum of the gaps over the frames measured, and their count.
    double sum = 0.0;
    uint32_t frames = 0;
};

struct RaceRun {
    // Of each joint that holds a rider part (to another rider part, or the hands, feet, seat and
    // chest to the bike), the widest gap between its two sides as drawn, over the racing frames.
    std::map<std::string, JointGap> riderJoints;
    std::string resultLine;
    std::string out;
    // After GO, mid-race, at the finish and at the landing (the frame a hand was farthest from the
    // bar, when asked for).
    std::array<Shot, 4> shots;
    uint32_t racingFrames = 0;
    // The deferred frame's draw and face counts after the first shot, and after resetStatistics.
    uint32_t draws = 0, faces = 0, drawsAfterReset = 1, facesAfterReset = 1;
};

// The texels of a device texture read back (bytes per texel given), or empty.
void readSky(const TrackRenderer& trackRenderer, Shot& shot)
{
    const kz::graphics::Material* sky = trackRenderer.getSkyMaterial();
    const kz::graphics::ShaderData* parameters = sky != nullptr ? sky->getParameters() : nullptr;
    if (parameters == nullptr)
        return;
    const char* names[3] = {"zenithColor", "middleColor", "horizonColor"};
    for (int i = 0; i < 3; ++i)
        if (const float* values = parameters->findParameterValue(kz::hashString(names[i])))
            std::copy(values, values + 4, shot.skyColours[i]);
    if (const float* level = parameters->findParameterValue(kz::hashString("horizonLevel")))
        shot.horizonLevel = *level;
}

// The world bounds of the ground's meshes (the track's ground and the base world's floor under it).
void collectGround(const kz::BaseObject* object, std::vector<GroundBox>& boxes)
{
    if (object == nullptr)
        return;
    const auto* mesh = dynamic_cast<const kz::graphics::engine::MeshObject*>(object);
    if (mesh != nullptr && mesh->getMesh() != nullptr && object->getName().getHash() == kz::hashString("ground_body_mesh")) {
        GroundBox box{Vec3(1e30f, 1e30f, 1e30f), Vec3(-1e30f, -1e30f, -1e30f)};
        const Vec3 low = mesh->getMesh()->getMinimum(), high = mesh->getMesh()->getMaximum();
        for (int corner = 0; corner < 8; ++corner) {
            const Vec3 local((corner & 1) ? high.x : low.x, (corner & 2) ? high.y : low.y, (corner & 4) ? high.z : low.z);
            const Vec3 world = mesh->getTransformMatrix().transformVector(local);
            box.low = Vec3(std::min(box.low.x, world.x), std::min(box.low.y, world.y), std::min(box.low.z, world.z));
            box.high = Vec3(std::max(box.high.x, world.x), std::max(box.high.y, world.y), std::max(box.high.z, world.z));
        }
        boxes.push_back(box);
    }
    for (int32_t i = 0; i < object->getChildrenCount(); ++i)
        collectGround(object->getChild(i), boxes);
}

void collectMeshCorners(const kz::BaseObject* object, std::vector<Vec3>& corners)
{
    if (object == nullptr)
        return;
    const auto* mesh = dynamic_cast<const kz::graphics::engine::MeshObject*>(object);
    if (mesh != nullptr && mesh->getMesh() != nullptr) {
        const Vec3 low = mesh->getMesh()->getMinimum(), high = mesh->getMesh()->getMaximum();
        for (int corner = 0; corner < 8; ++corner) {
            const Vec3 local((corner & 1) ? high.x : low.x, (corner & 2) ? high.y : low.y, (corner & 4) ? high.z : low.z);
            corners.push_back(mesh->getTransformMatrix().transformVector(local));
        }
    }
    for (int32_t i = 0; i < object->getChildrenCount(); ++i)
        collectMeshCorners(object->getChild(i), corners);
}

// Takes the frame it is asked for as the swap chain shows it, with the renderer's targets: the
// observer runs on the main thread after the render row has drawn the frame and before the next one
// is prepared, so the cameras and the scene are those of the shown frame.
class FrameTaker {
public:
    bool watch()
    {
        return m_watch.watch([this](gfx::Texture* buffer0) { take(buffer0); });
    }
    void stop() { m_watch.stop(); }
    // The next drawn frame; the game grabs its scene before the menus are drawn over it.
    void request(Shot* shot)
    {
        m_wanted = shot;
        GameBase::getInstance()->requestScreenshot();
    }
    // Whether that shot is asked for and not yet taken.
    bool pending(const Shot* shot) const { return m_wanted == shot; }
    bool idle() const { return m_wanted == nullptr; }

private:
    void take(gfx::Texture* buffer0)
    {
        Shot* shot = m_wanted;
        const GameBase* game = GameBase::getInstance();
        const TrackRenderer* trackRenderer = game != nullptr ? game->m_pTrackRenderer : nullptr;
        Deferred* deferred = trackRenderer != nullptr ? trackRenderer->getDeferredRenderer() : nullptr;
        if (shot == nullptr || deferred == nullptr)
            return;
        // The grab is the game's picture: blue in each texel's first byte.
        kz::graphics::Texture* scene = GameBase::getInstance()->takeScreenshot();
        if (scene == nullptr)
            return;
        m_wanted = nullptr;
        *shot = Shot{};
        if (scene->getWidth() == kWidth && scene->getHeight() == kHeight) {
            const uint8_t* texels = scene->getData()->getLevel0()->m_pixels;
            for (size_t i = 0; i < size_t(kWidth) * kHeight; ++i)
                shot->scene.insert(shot->scene.end(), {texels[4 * i + 2], texels[4 * i + 1], texels[4 * i], 255});
        }
        scene->release();
        if (kz::graphics::Texture* image = kz::graphics::FrameDumper::copyShown(*m_watch.renderer(), buffer0)) {
            const uint8_t* pixels = image->getData()->getLevel0()->m_pixels;
            shot->rgba.assign(pixels, pixels + size_t(kWidth) * kHeight * 4);
            image->release();
        }
        const std::vector<uint8_t> depth = zvtest::readTargetTexels(*m_watch.renderer(), deferred->getTarget(Deferred::TargetDepthCopy), 4);
        for (size_t i = 0; i + 4 <= depth.size(); i += 4) {
            uint32_t word = 0;
            std::memcpy(&word, &depth[i], 4);
            shot->depth.push_back(float(word & 0xFFFFFF) / float(0xFFFFFF));
        }
        const std::vector<uint8_t> lit = zvtest::readTargetTexels(*m_watch.renderer(), deferred->getTarget(Deferred::TargetLighting), 8);
        for (size_t i = 0; i + 2 <= lit.size(); i += 2) {
            uint16_t half = 0;
            std::memcpy(&half, &lit[i], 2);
            shot->lit.push_back(kz::graphics::ieeeHalfToFloat(half));
        }
        const kz::graphics::engine::Camera* camera = trackRenderer->getMainCamera();
        shot->view = camera->getView();
        shot->projection = camera->getProjection();
        shot->viewProjection = camera->getViewProjection();
        readSky(*trackRenderer, *shot);
        const Track* track = game->m_pTrack;
        const Bike* bike = track != nullptr ? track->getPlayerBike() : nullptr;
        if (bike != nullptr)
            collectMeshCorners(bike->getModel(), shot->bikeCorners);
        if (track != nullptr)
            for (kz::BaseObject* object : track->getObjects())
                collectGround(object, shot->groundBoxes);
        shot->taken = true;
    }

    zvtest::ShownFrameWatch m_watch;
    Shot* m_wanted = nullptr;
};

// The bike's own parts; every other body of the model is the rider's.
bool isBikePart(const kz::BulletObject* body)
{
    static const char* const kBike[] = {"BikeBody",        "FrontWheel",     "BackWheel",
                                        "FrontSuspension", "BackSuspension", "HandleBar"};
    const kz::HashKey& name = body->getName();
    return std::any_of(std::begin(kBike), std::end(kBike), [&](const char* part) { return name == kz::HashKey(part); });
}

// The drawn mesh of a body: its first mesh child.
const kz::graphics::engine::MeshObject* drawnMeshOf(const kz::BaseObject* body)
{
    for (int32_t i = 0; body != nullptr && i < body->getChildrenCount(); ++i)
        if (const auto* mesh = dynamic_cast<const kz::graphics::engine::MeshObject*>(body->getChild(i)))
            return mesh;
    return nullptr;
}

// The gaps the joints holding the rider's parts leave on the frame just shown: each joint's pivot
// on either side carried by the drawn mesh of that side.
void measureRiderJoints(uint32_t racingFrame, std::map<std::string, JointGap>& widest)
{
    Bike* bike = GameBase::getInstance()->m_pTrack->getPlayerBike();
    auto* scene =
        bike != nullptr ? dynamic_cast<kz::graphics::engine::SceneObject*>(bike->findPart("SceneObject")) : nullptr;
    if (scene == nullptr)
        return;
    for (kz::graphics::engine::SceneConstraint* each : scene->getConstraints()) {
        auto* joint = dynamic_cast<kz::BulletConstraint*>(each);
        if (joint == nullptr || !joint->reportsEnabled() || joint->getObject(0) == nullptr ||
            joint->getObject(1) == nullptr || (isBikePart(joint->getObject(0)) && isBikePart(joint->getObject(1))))
            continue;
        const kz::graphics::engine::MeshObject* a = drawnMeshOf(joint->getObject(0));
        const kz::graphics::engine::MeshObject* b = drawnMeshOf(joint->getObject(1));
        if (a == nullptr || b == nullptr)
            continue;
        const Vec3 pa = a->getTransformMatrix().transformVector(*joint->getPivot(0));
        const Vec3 pb = b->getTransformMatrix().transformVector(*joint->getPivot(1));
        const float gap = (pa - pb).getLength();
        JointGap& w = widest[joint->getFirstName().getName().getData()];
        w.sum += gap;
        ++w.frames;
        if (gap > w.gap) {
            w.gap = gap;
            w.frame = racingFrame;
        }
    }
}

// The racing frames of the bundled replay, from its summary (faults, then milliseconds).
uint32_t recordedRaceFrames()
{
    std::ifstream summary(fs::path(ZV_DATA_PAK).parent_path() / "generated" / "replays" / "track1.txt");
    int faults = -1;
    int milliseconds = -1;
    summary >> faults >> milliseconds;
    return milliseconds > 0 ? uint32_t(milliseconds * 60 / 1000) : 0;
}

// The race from start-up to the result; `draw` on the OpenGL device (shots taken after GO, at
// `middle` racing frames, at the finish: the last frame shown while racing, or the first one
// after, and at `landing` racing frames when not 0), else on the record device; `hideBike` hides
// the bike's and the rider's meshes from the first racing frame on. Drawn, the race's frames are
// all drawn up to GO and around the shots (the finish at `finish` racing frames, when not 0).
RaceRun runRace(const char* name, bool draw, bool hideBike, uint32_t middle, uint32_t landing = 0,
                uint32_t finish = 0)
{
    gfx::Settings settings;
    settings.recordOnly = !draw;
    gfx::setSettings(settings);
    RaceRun run;
    {
        const zvtest::HeadlessSize size(kWidth, kHeight);
        zvtest::DocumentsOverride documents(name);
        fs::create_directories(documents.root() / "run");
        testing::internal::CaptureStdout();
        {
            zvtest::PlayedRace race(documents.root() / "run", ZV_DATA_PAK);
            FrameTaker taker;
            const bool started = race.start();
            EXPECT_TRUE(started);
            if (draw) {
                EXPECT_TRUE(taker.watch());
            }
            bool finished = false;
            for (uint32_t frame = 0; started && frame < kFrameBound; ++frame) {
                // A windless day: the clouds (and their shadows on the ground) drift with the frames
                // since the renderer was made, and the loading's pace sets how many come before GO.
                // Set once the track's file has been read, since its reading sets the weather.
                if (GameBase* game = GameBase::getInstance(); game != nullptr && game->m_pTrack != nullptr &&
                                                              game->m_pTrack->getState() >= Track::StateLoadingGraphics)
                    game->m_pTrack->getSettings().setWindMagnitude(0);
                // Between the shots the race catches up as on a slow machine, drawing one frame in
                // three; its logic is the same.
                const bool behind =
                    draw && zvtest::PlayedRace::isRacing() &&
                    !zvtest::PlayedRace::nearRacingFrame(run.racingFrames + 1, {kFirstShotFrame, middle, landing, finish});
                if (!race.runFrame(behind))
                    break;
                const bool racing = zvtest::PlayedRace::isRacing();
                if (racing) {
                    ++run.racingFrames;
                    if (!draw)
                        measureRiderJoints(run.racingFrames, run.riderJoints);
                    if (run.racingFrames == 1 && hideBike) {
                        Bike* bike = GameBase::getInstance()->m_pTrack->getPlayerBike();
                        EXPECT_NE(bike, nullptr);
                        if (bike != nullptr) {
                            bike->setBikeHidden(true, 0);
                            bike->setRiderHidden(true, 0);
                        }
                    }
                    if (draw && run.racingFrames == kFirstShotFrame + 1) {
                        // Between frames (the rows wait): the counts the drawn frames added, and
                        // what the statistics reset leaves of them.
                        TrackRenderer* trackRenderer = GameBase::getInstance()->m_pTrackRenderer;
                        if (Deferred* deferred = trackRenderer->getDeferredRenderer()) {
                            run.draws = deferred->getDrawCount();
                            run.faces = deferred->getFaceCount();
                            trackRenderer->resetStatistics();
                            run.drawsAfterReset = deferred->getDrawCount();
                            run.facesAfterReset = deferred->getFaceCount();
                        }
                    }
                    // The finish's shot, asked for anew each frame past the middle, waits while
                    // the landing's is due.
                    const bool landingDue = landing != 0 && run.racingFrames >= landing && !run.shots[3].taken;
                    if (run.racingFrames == kFirstShotFrame)
                        taker.request(&run.shots[0]);
                    else if (run.racingFrames == middle)
                        taker.request(&run.shots[1]);
                    else if (run.racingFrames > middle && !taker.pending(&run.shots[1]) && !landingDue)
                        taker.request(&run.shots[2]);
                    if (landingDue && taker.idle())
                        taker.request(&run.shots[3]);
                } else if (run.racingFrames > 0 && !finished) {
                    finished = true;
                    if (!taker.pending(&run.shots[1]))
                        taker.request(&run.shots[2]);
                }
            }
            taker.stop();
            race.finish();
        }
        run.out = testing::internal::GetCapturedStdout();
    }
    gfx::setSettings(gfx::settingsFromEnvironment());
    const size_t at = run.out.find("Race result:");
    if (at != std::string::npos)
        run.resultLine = run.out.substr(at, run.out.find('\n', at) - at);
    return run;
}

// ---- Geometry of a shot ----

// Inverse of a 4 x 4 matrix by Gauss-Jordan elimination; false when it is singular.
bool invert(const kz::Matrix<float>& matrix, double (&out)[4][4])
{
    double a[4][8] = {};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c)
            a[r][c] = matrix.m[r][c];
        a[r][4 + r] = 1.0;
    }
    for (int c = 0; c < 4; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c]))
                pivot = r;
        if (std::fabs(a[pivot][c]) < 1e-12)
            return false;
        std::swap(a[c], a[pivot]);
        const double scale = a[c][c];
        for (double& value : a[c])
            value /= scale;
        for (int r = 0; r < 4; ++r) {
            if (r == c)
                continue;
            const double factor = a[r][c];
            for (int k = 0; k < 8; ++k)
                a[r][k] -= factor * a[c][k];
        }
    }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[r][c] = a[r][4 + c];
    return true;
}

// The world point of a pixel centre at a depth (0 near, 1 far), through the inverse view-projection
// (row vectors).
Vec3 unproject(const double (&inverse)[4][4], int32_t x, int32_t y, double depth)
{
    const double ndc[4] = {(x + 0.5) / kWidth * 2.0 - 1.0, 1.0 - (y + 0.5) / kHeight * 2.0, depth, 1.0};
    double world[4] = {};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            world[c] += ndc[r] * inverse[r][c];
    return Vec3(float(world[0] / world[3]), float(world[1] / world[3]), float(world[2] / world[3]));
}

// The sine of the elevation of the view ray through a pixel.
float elevation(const double (&inverse)[4][4], int32_t x, int32_t y)
{
    const Vec3 direction = unproject(inverse, x, y, 0.9) - unproject(inverse, x, y, 0.1);
    return direction.y / direction.getLength();
}

// The pixels (row by row) that look above the sky's horizon band: the camera may roll with the
// bike, so the horizon need not run along the rows.
std::vector<size_t> skyPixels(const Shot& shot, const double (&inverse)[4][4])
{
    std::vector<size_t> pixels;
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x)
            if (elevation(inverse, x, y) - shot.horizonLevel > kHorizonBand)
                pixels.push_back(size_t(y) * kWidth + x);
    return pixels;
}

struct PixelBox {
    int32_t left = kWidth, top = kHeight, right = -1, bottom = -1;
    bool empty() const { return right < left || bottom < top; }
    int32_t area() const { return empty() ? 0 : (right - left + 1) * (bottom - top + 1); }
    bool holds(int32_t x, int32_t y) const { return x >= left && x <= right && y >= top && y <= bottom; }
};

// The bike's bounds through the camera: its mesh boxes' corners projected.
PixelBox bikeBox(const Shot& shot)
{
    PixelBox box;
    for (const Vec3& point : shot.bikeCorners) {
        float fx = 0.0f, fy = 0.0f, depth = 0.0f;
        if (!zvtest::projectToScreen(shot.viewProjection, point, kWidth, kHeight, fx, fy, depth))
            continue;
        const auto x = int32_t(std::floor(fx));
        const auto y = int32_t(std::floor(fy));
        box.left = std::min(box.left, x);
        box.right = std::max(box.right, x);
        box.top = std::min(box.top, y);
        box.bottom = std::max(box.bottom, y);
    }
    box.left = std::max(box.left, 0);
    box.top = std::max(box.top, 0);
    box.right = std::min(box.right, kWidth - 1);
    box.bottom = std::min(box.bottom, kHeight - 1);
    return box;
}

PixelBox grown(const PixelBox& box)
{
    PixelBox out = box;
    const int32_t dx = (box.right - box.left + 1) / 2, dy = (box.bottom - box.top + 1) / 2;
    out.left -= dx;
    out.right += dx;
    out.top -= dy;
    out.bottom += dy;
    return out;
}

// A shadow's pixel: darker overall, and no channel brighter than the smoothing of its edge allows.
bool darkened(const Shot& a, const Shot& b, size_t pixel)
{
    int sum = 0;
    for (size_t c = 0; c < 3; ++c) {
        const int change = int(a.scene[pixel * 4 + c]) - int(b.scene[pixel * 4 + c]);
        if (change > kShadowEdge)
            return false;
        sum += change;
    }
    return sum < 0;
}

int channelDifference(const Shot& a, const Shot& b, size_t pixel)
{
    int largest = 0;
    for (size_t c = 0; c < 3; ++c)
        largest = std::max(largest, std::abs(int(a.scene[pixel * 4 + c]) - int(b.scene[pixel * 4 + c])));
    return largest;
}

void writeRgb(const std::vector<uint8_t>& rgba, const std::string& name)
{
    std::vector<uint8_t> rgb;
    for (size_t i = 0; i < rgba.size(); i += 4)
        rgb.insert(rgb.end(), rgba.begin() + long(i), rgba.begin() + long(i) + 3);
    EXPECT_TRUE(gfxtest::writePng(gfxtest::outputPath(name + ".png"), kWidth, kHeight, rgb));
}

void writeShot(const Shot& shot, const std::string& name)
{
    writeRgb(shot.rgba, name + "_shown");
    writeRgb(shot.scene, name);
    std::vector<uint8_t> depth;
    // The depth, its last hundredth spread over the grey range (near dark).
    for (const float value : shot.depth) {
        const auto grey = uint8_t(std::lround(std::clamp((value - 0.99f) * 100.0f, 0.0f, 1.0f) * 255.0f));
        depth.insert(depth.end(), {grey, grey, grey});
    }
    EXPECT_TRUE(gfxtest::writePng(gfxtest::outputPath(name + "_depth.png"), kWidth, kHeight, depth));
}

// Whether the view ray through a pixel meets the top face of one of the ground's boxes, in front
// of the camera and within the far distance.
bool seesGround(const Shot& shot, const double (&inverse)[4][4], int32_t x, int32_t y)
{
    const Vec3 near = unproject(inverse, x, y, 0.0), far = unproject(inverse, x, y, 1.0);
    for (const GroundBox& box : shot.groundBoxes) {
        const float top = box.high.y;
        if ((near.y - top) * (far.y - top) >= 0.0f)
            continue;
        const Vec3 point = near + (far - near) * ((top - near.y) / (far.y - near.y));
        if (point.x >= box.low.x && point.x <= box.high.x && point.z >= box.low.z && point.z <= box.high.z)
            return true;
    }
    return false;
}

bool onGroundTop(const Shot& shot, const Vec3& point)
{
    for (const GroundBox& box : shot.groundBoxes)
        if (std::fabs(point.y - box.high.y) <= 0.05f && point.x >= box.low.x && point.x <= box.high.x &&
            point.z >= box.low.z && point.z <= box.high.z)
            return true;
    return false;
}

// ---- The checks ----

// Something standing above the horizon at the pixel or beside it (the frame's smoothing carries its
// edge onto the sky next to it).
bool standsBefore(const Shot& shot, size_t pixel)
{
    const int32_t x = int32_t(pixel % kWidth), y = int32_t(pixel / kWidth);
    for (int32_t dy = -1; dy <= 1; ++dy)
        for (int32_t dx = -1; dx <= 1; ++dx) {
            const int32_t nx = x + dx, ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= kWidth || ny >= kHeight)
                continue;
            const float depth = shot.depth[size_t(ny) * kWidth + nx];
            if (depth < 1.0f && depth > kStandingDepth)
                return true;
        }
    return false;
}

// False when the shot shows no sky above the horizon band (the camera looks down at the ground).
bool checkSky(const Shot& shot, const char* which)
{
    SCOPED_TRACE(which);
    double inverse[4][4];
    EXPECT_TRUE(invert(shot.viewProjection, inverse));
    const std::vector<size_t> pixels = skyPixels(shot, inverse);
    // At least a row's worth of sky.
    if (pixels.size() < size_t(kWidth)) {
        std::printf("[margin] %s: sky, %zu pixels above the horizon band: not checked\n", which, pixels.size());
        return false;
    }
    // The span runs from the darkest of the three colours up to white: the clouds are lit from the
    // brightest colour towards white, and the sun's glare adds to them (sky_ps.glsl).
    float lower[3], upper[3];
    for (int c = 0; c < 3; ++c) {
        lower[c] = std::min({shot.skyColours[0][c], shot.skyColours[1][c], shot.skyColours[2][c]});
        upper[c] = 1.0f;
    }
    int outside = 0, clear = 0, undrawn = 0, standing = 0;
    // How far the sky strays from the colours' span, at most (the margin is the tolerance less it).
    float farthest = 0.0f;
    for (const size_t pixel : pixels) {
        // Something standing above the horizon (the finish arch's beam over the lanes) hides the sky
        // there: its depth is the object's.
        if (standsBefore(shot, pixel)) {
            ++standing;
            continue;
        }
        const uint8_t* p = &shot.scene[pixel * 4];
        if (p[0] == 0 && p[1] == 0 && p[2] == 0)
            ++clear;
        for (int c = 0; c < 3; ++c) {
            const float value = p[c] / 255.0f;
            const float beyond = std::max(lower[c] - value, value - upper[c]);
            farthest = std::max(farthest, beyond);
            if (beyond > kSkyTolerance && outside++ == 0)
                ADD_FAILURE() << "pixel " << pixel % kWidth << "," << pixel / kWidth << " channel " << c << " = "
                              << int(p[c]) << " outside [" << lower[c] * 255.0f << ", " << upper[c] * 255.0f
                              << "] widened by 12";
        }
        if (shot.depth[pixel] != 1.0f && undrawn++ == 0)
            ADD_FAILURE() << "sky pixel " << pixel % kWidth << "," << pixel / kWidth << " has depth " << shot.depth[pixel];
    }
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(clear, 0);
    EXPECT_EQ(undrawn, 0);
    EXPECT_LT(standing * 2, int(pixels.size())) << "most of the sky is hidden";
    std::printf("[margin] %s: sky, %zu pixels (%d hidden by what stands above the horizon), at most %.1f/255 outside "
                "the colours' span (tolerance 12/255)\n",
                which, pixels.size(), standing, double(std::max(farthest, 0.0f)) * 255.0);
    return true;
}

void checkDepth(const Shot& shot, const char* which)
{
    SCOPED_TRACE(which);
    double inverse[4][4];
    ASSERT_TRUE(invert(shot.viewProjection, inverse));
    ASSERT_FALSE(shot.groundBoxes.empty()) << "the track has no ground";
    for (const float value : shot.lit)
        ASSERT_TRUE(std::isfinite(value)) << "the lighting target holds " << value;
    // Every pixel whose view ray meets the ground's top is drawn; down each column the pixels on the
    // ground (their point at its height) rise in depth towards the horizon.
    int seen = 0, holes = 0, groundPixels = 0, falls = 0;
    // The nearest a ground pixel came to the one below it in the column (depth units).
    float closest = 1.0f;
    for (int32_t x = 0; x < kWidth; ++x) {
        float previous = -1.0f;
        for (int32_t y = kHeight - 1; y >= 0; --y) {
            const float depth = shot.depth[size_t(y) * kWidth + x];
            if (seesGround(shot, inverse, x, y)) {
                ++seen;
                if (depth >= 1.0f && holes++ == 0)
                    ADD_FAILURE() << "pixel " << x << "," << y << " looks at the ground and shows nothing";
            }
            if (depth >= 1.0f)
                continue;
            const Vec3 point = unproject(inverse, x, y, depth);
            if (!onGroundTop(shot, point))
                continue;
            ++groundPixels;
            if (previous >= 0.0f) {
                closest = std::min(closest, depth - previous);
                if (depth < previous - 1e-5f && falls++ == 0)
                    ADD_FAILURE() << "ground pixel " << x << "," << y << " is nearer than the one below it";
            }
            previous = depth;
        }
    }
    EXPECT_EQ(holes, 0) << "of " << seen << " pixels that look at the ground";
    EXPECT_EQ(falls, 0);
    EXPECT_GT(groundPixels, kWidth * kHeight / 4);
    std::printf("[margin] %s: depth, %d of %d pixels that look at the ground drawn; %d ground pixels (more than "
                "%d), each at least %.2g deeper than the one below it (-1e-5 allowed)\n",
                which, seen - holes, seen, groundPixels, kWidth * kHeight / 4, double(closest));
}

void checkBike(const Shot& shown, const Shot& hidden, const char* which)
{
    SCOPED_TRACE(which);
    const PixelBox box = bikeBox(shown);
    ASSERT_FALSE(box.empty()) << "the bike is not in view";
    const PixelBox around = grown(box);
    const float boxWidth = float(box.right - box.left + 1), boxHeight = float(box.bottom - box.top + 1);
    int inside = 0, strayed = 0, nearer = 0, farther = 0, shaded = 0;
    // How far beyond the bounds the changes reach, in parts of the bounds' size (at most a half).
    float reach = 0.0f;
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            const size_t pixel = size_t(y) * kWidth + x;
            // Sky in both runs is no pixel the bike or its shadow reaches: the clouds drift with the
            // frames since the track was loaded, which the loading's pace decides.
            const bool sky = shown.depth[pixel] >= 1.0f && hidden.depth[pixel] >= 1.0f;
            // Beyond the bounds, the bike's shadow darkens the ground; and the sun's cascades, which
            // fit the depths in view, fit a little otherwise with the bike in it, which moves the
            // edge of another long shadow by a texel either way: light on the ground, no drawing of
            // the bike.
            const bool differs = !sky && channelDifference(shown, hidden, pixel) > kBikeDifference;
            if (differs && !around.holds(x, y) && (darkened(shown, hidden, pixel) || darkened(hidden, shown, pixel))) {
                ++shaded;
                continue;
            }
            if (differs && box.holds(x, y))
                ++inside;
            if (differs)
                reach = std::max({reach, float(std::max({box.left - x, x - box.right, 0})) / boxWidth,
                                  float(std::max({box.top - y, y - box.bottom, 0})) / boxHeight});
            if (differs && !around.holds(x, y) && strayed++ == 0)
                ADD_FAILURE() << "pixel " << x << "," << y << " changed outside the bike's bounds grown by half";
            // Depth read back through 24 bits; the camera of the two runs may differ in its last bits.
            const float withBike = shown.depth[pixel], without = hidden.depth[pixel];
            if (std::fabs(withBike - without) > kDepthTolerance)
                (withBike < without ? nearer : farther) += 1;
        }
    }
    EXPECT_GE(inside * 10, box.area() * 3) << inside << " of " << box.area() << " pixels of the bike's bounds ["
                                           << box.left << "," << box.top << " - " << box.right << "," << box.bottom
                                           << "] differ";
    EXPECT_EQ(strayed, 0);
    // The bike stands in front of the ground behind it.
    EXPECT_GT(nearer, 0);
    EXPECT_EQ(farther, 0);
    std::printf("[margin] %s: bike, %d of %d pixels of its bounds differ (%.0f%%, at least 30%%); the changes reach "
                "%.2f of the bounds' size beyond them (at most 0.5); %d pixels darkened by its shadow\n",
                which, inside, box.area(), 100.0 * inside / std::max(box.area(), 1), double(reach), shaded);
}

// The checks look at the scene (the game's grab without the race display the menus draw over it);
// the ground is the track's ground plate and the base world's floor, which end at their edges (past
// them the sky's ground colour shows, at depth 1.0). Mid-race the camera looks down at the ground
// with no sky above the horizon band: that shot's sky is not checked.
TEST(RenderedRace, TheRaceIsDrawnWithSkyBikeAndDepthAndRacesAsOnTheRecordDevice)
{
    const uint32_t middle = recordedRaceFrames() / 2;
    ASSERT_GT(middle, kFirstShotFrame);
    const RaceRun recorded = runRace("renderedrecord", false, false, middle);
    // The frame a hand rides farthest from the bar (the landing after the big jump), drawn too.
    uint32_t landing = 0;
    float farthestHand = 0.0f;
    for (const char* hand : {"AttachRightArm", "AttachLeftArm"}) {
        const auto at = recorded.riderJoints.find(hand);
        if (at != recorded.riderJoints.end() && at->second.gap > farthestHand) {
            farthestHand = at->second.gap;
            landing = at->second.frame;
        }
    }
    EXPECT_GT(landing, kFirstShotFrame) << "no hand's gap measured";
    const RaceRun drawn = runRace("renderedrace", true, false, middle, landing, recorded.racingFrames);
    const RaceRun hidden = runRace("renderedhidden", true, true, middle, landing, recorded.racingFrames);

    ASSERT_FALSE(recorded.resultLine.empty()) << recorded.out;
    EXPECT_EQ(drawn.resultLine, recorded.resultLine) << drawn.out;
    EXPECT_EQ(hidden.resultLine, recorded.resultLine) << hidden.out;
    EXPECT_EQ(drawn.racingFrames, hidden.racingFrames);
    // In every racing frame the rider's own joints and the springs that hold the hands, the feet,
    // the seat and the chest to the bike keep their gaps within the bounds.
    EXPECT_GE(recorded.riderJoints.size(), 20u);
    for (const auto& [name, widest] : recorded.riderJoints) {
        // A joint of two rider parts is named after both ("Spine2-Head"); the springs to the bike
        // have names of their own.
        const bool hand = name == "AttachRightArm" || name == "AttachLeftArm";
        const bool foot = name == "AttachRightLeg" || name == "AttachLeftLeg";
        const bool ankle = name.find("LowLeg-") != std::string::npos && name.ends_with("Foot");
        const float bound = ankle                                 ? kAnkleGap
                            : name.find('-') != std::string::npos ? kRiderJointGap
                            : hand                                ? kHandGap
                            : foot                                ? kFootGap
                                                                  : kRiderSpringGap;
        const double mean = widest.frames > 0 ? widest.sum / widest.frames : 0.0;
        std::printf("[margin] rider joint %s: %.4f m at racing frame %u (at most %.3f), %.4f m on average\n",
                    name.c_str(), double(widest.gap), widest.frame, double(bound), mean);
        EXPECT_LE(widest.gap, bound) << name << " comes apart at racing frame " << widest.frame;
        if (hand) {
            EXPECT_LE(mean, kHandMeanGap) << name << ": the hand rides off the bar";
        }
    }
    // The renderer's statistics count the meshes drawn, and resetStatistics zeroes them.
    EXPECT_GT(drawn.draws, 0u);
    EXPECT_GT(drawn.faces, drawn.draws);
    EXPECT_EQ(drawn.drawsAfterReset, 0u);
    EXPECT_EQ(drawn.facesAfterReset, 0u);

    const char* names[4] = {"after GO", "mid-race", "at the finish", "at the landing"};
    int skyShots = 0;
    const char* files[4] = {"rendered_race_go", "rendered_race_mid", "rendered_race_finish", "rendered_race_landing"};
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(drawn.shots[i].taken) << names[i];
        ASSERT_TRUE(hidden.shots[i].taken) << names[i];
        ASSERT_EQ(drawn.shots[i].rgba.size(), size_t(kWidth) * kHeight * 4);
        ASSERT_EQ(drawn.shots[i].scene.size(), size_t(kWidth) * kHeight * 4);
        ASSERT_EQ(hidden.shots[i].scene.size(), drawn.shots[i].scene.size());
        ASSERT_EQ(drawn.shots[i].depth.size(), size_t(kWidth) * kHeight);
        ASSERT_EQ(drawn.shots[i].lit.size(), size_t(kWidth) * kHeight * 4);
        ASSERT_EQ(hidden.shots[i].rgba.size(), drawn.shots[i].rgba.size());
        ASSERT_EQ(hidden.shots[i].depth.size(), drawn.shots[i].depth.size());
        writeShot(drawn.shots[i], files[i]);
        writeShot(hidden.shots[i], std::string(files[i]) + "_nobike");
        float cameraDifference = 0.0f;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                cameraDifference =
                    std::max(cameraDifference, std::fabs(drawn.shots[i].view.m[r][c] - hidden.shots[i].view.m[r][c]));
        EXPECT_LE(cameraDifference, kCameraTolerance) << names[i] << ": the hidden bike moved the camera";
        std::printf("[margin] %s: the two runs' cameras differ by %.3g (at most %.0e)\n", names[i],
                    double(cameraDifference), double(kCameraTolerance));
        skyShots += checkSky(drawn.shots[i], names[i]) ? 1 : 0;
        checkDepth(drawn.shots[i], names[i]);
        checkBike(drawn.shots[i], hidden.shots[i], names[i]);
    }
    // After GO and at the finish the camera looks along the track, with the sky above it.
    EXPECT_GE(skyShots, 2);
}

} // namespace rendered_race

