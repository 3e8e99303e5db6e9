// The editor's test drive in the whole game, frame by frame on the OpenGL device: the editor
// entered as the menus enter it, example track 1 loaded from its load menu, the test drive entered
// from there; a frame of the ride shows the bike on the track without the editor's overlays (the
// driving-line projection among them), and the frame after the ride, where editing resumes from
// the ride's view, shows the projection again. The frames go to the test output folder as
// "editor_test_drive.png" and "editor_after_test_drive.png".

#include "tests/Source/gameplay/Editor/PlayedGame.h"

#include "Source/ContentSupport/tBikeInfoManager.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/UserInterface/tMenuFunctionTables.h"
#include "Source/gameplay/Editor/States/tEditorState.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/drivingline/tDrivingLine.h"
#include "Source/gameplay/drivingline/tDrivingLineSet.h"
#include "Source/gameplay/race/tCheckpoint.h"
#include "Source/gameplay/track/tTrack.h"
#include "tests/Source/UserInterface/ContractMovie.h"
#include "tests/platform/gfx/GfxTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace editor_test_drive_gl_test {

using Vec3 = kz::Vector3<float>;

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 180;
constexpr uint16_t kExampleTrack = 1;
constexpr uint32_t kSettleFrames = 5;
// Race ticks of the ride before its frame is taken, and the frames that may take.
constexpr uint32_t kRideTicks = 150;
constexpr uint32_t kRideFrames = 1200;
// A channel moved by more than this counts as changed.
constexpr int kChanged = 40;
// Lane points up to this far from the camera are looked at for the projection's band, whose blue
// channel stands above this (the ground's is about 88).
constexpr float kBandReach = 25.0f;
constexpr uint8_t kBandBlue = 125;

// The projection's band on the green ground: the ground (about 114, 170, 88) and its darker grid
// lines turn light, blue most of all (about 137, 190, 158 to 199, 251, 183).
bool tinted(const std::vector<uint8_t>& rgb, std::pair<int, int> pixel)
{
    for (int y = pixel.second - 1; y <= pixel.second + 1; ++y)
        for (int x = pixel.first - 1; x <= pixel.first + 1; ++x) {
            if (x < 0 || y < 0 || x >= kWidth || y >= kHeight)
                continue;
            if (rgb[(size_t(y) * kWidth + size_t(x)) * 3 + 2] >= kBandBlue)
                return true;
        }
    return false;
}

// Of the lanes' points, those on the screen away from the bike, and how many of them the
// projection tints.
struct LineSamples {
    int shown = 0;
    int tinted = 0;
};

LineSamples sampleLine(const std::vector<uint8_t>& rgb, const kz::graphics::engine::Camera& camera,
                       const std::vector<Vec3>& line, std::pair<int, int> bikePixel)
{
    LineSamples samples;
    for (const Vec3& point : line) {
        // Farther away the band narrows below a pixel.
        if ((point - camera.getPosition()).getLength() > kBandReach)
            continue;
        std::pair<int, int> pixel;
        if (!zvtest::projectPoint(camera, point, kWidth, kHeight, pixel) || pixel.first < 3 || pixel.second < 3 ||
            pixel.first >= kWidth - 3 || pixel.second >= kHeight - 3)
            continue;
        if (std::abs(pixel.first - bikePixel.first) < 40 && std::abs(pixel.second - bikePixel.second) < 30)
            continue;
        ++samples.shown;
        samples.tinted += tinted(rgb, pixel) ? 1 : 0;
    }
    return samples;
}

class EditorTestDriveGL : public zvtest::PlayedGameTest {
protected:
    EditorTestDriveGL() : PlayedGameTest(kWidth, kHeight, "editor-test-drive") {}
};

TEST_F(EditorTestDriveGL, TheRideShowsTheBikeWithoutTheProjectionAndEditingShowsItAgain)
{
    // The editor as the menu movie asks for it, example track 1 from its load menu.
    ASSERT_TRUE(runUntil([] { return gameStateType() == GameState::TypeMenus; }));
    runFrames(kSettleFrames);
    zvtest::callNative(kGameFlowNatives, kGameFlowNativeCount, "changeGameState",
                       {gameswf::as_value("GAME_STATE_EDITOR")});
    ASSERT_TRUE(runUntil([] {
        return gameStateType() == GameState::TypeEditor && game().m_pEditor != nullptr &&
               game().m_pEditor->getStateType() == EditorState::TypeMain;
    }));
    Editor& editor = *game().m_pEditor;
    Track& track = *game().m_pTrack;
    editor.setState(editorStates[EditorState::TypeMenu]);
    editor.loadTrack(kExampleTrack, true);
    ASSERT_EQ(editor.getLoadedTrackSlot(), kExampleTrack);
    ASSERT_TRUE(runUntil([&track] { return track.getState() >= Track::StateLoaded; }));
    runFrames(kSettleFrames);

    // The player's pad is there before the ride, whose riding controls take it.
    ASSERT_TRUE(installPad());
    runFrames(kSettleFrames);
    // The test drive from the load menu, as its menu function enters it; the autopilot rides
    // from the end of the countdown.
    editor.setState(editorStates[EditorState::TypeTestDrive]);
    ASSERT_TRUE(editor.isTestDriving());
    Bike* bike = track.getLocalBike(0);
    ASSERT_NE(bike, nullptr);
    ASSERT_NE(bike->getModel(), nullptr) << "the test drive's bike has a model";
    // The editor's bike (2) is not in the sample catalogue: the free bike rides.
    EXPECT_EQ(bike->getBikeId(), BikeInfoManager::kFreeBikeId);
    const float startDistance = bike->getLineDistance();
    for (uint32_t frame = 0; frame < kRideFrames && track.getRaceTicks() < kRideTicks; ++frame) {
        if (track.getState() == Track::StateStarted)
            ride(track, *bike);
        if (!m_race->runFrame())
            break;
    }
    ASSERT_GE(track.getRaceTicks(), kRideTicks) << "the ride's race does not run";
    const float ridden = bike->getLineDistance() - startDistance;
    const uint32_t rideTicks = track.getRaceTicks();
    std::vector<uint8_t> riding;
    ASSERT_TRUE(grab(riding));
    EXPECT_TRUE(gfxtest::writePng(gfxtest::outputPath("editor_test_drive.png"), kWidth, kHeight, riding));
    std::pair<int, int> bikePixel;
    ASSERT_TRUE(zvtest::projectPoint(mainCamera(), bike->getBikeBodyPosition(), kWidth, kHeight, bikePixel))
        << "the bike stands in the ride's view";
    // The points of every lane a metre apart, on the ground the start stands on.
    const float ground = track.getCheckpoints().getHead()->m_value->getLinePosition(0, false).y;
    std::vector<Vec3> samples;
    for (int32_t lane = 0; lane < track.getDrivingLines().getLineCount(); ++lane) {
        float next = 0.0f;
        for (const DrivingLine::Sample& sample : track.getDrivingLines().getLine(lane)->getSamples()) {
            if (sample.point == nullptr || sample.distance < next)
                continue;
            samples.push_back(Vec3(sample.point->x, ground, sample.point->y));
            next = sample.distance + 1.0f;
        }
    }
    const LineSamples rideLine = sampleLine(riding, mainCamera(), samples, bikePixel);

    // The same frame without the bike's meshes: the bike is drawn where it stands.
    GameUtils::setObjectMeshesVisible(bike->getModel(), false);
    std::vector<uint8_t> withoutBike;
    ASSERT_TRUE(grab(withoutBike));
    GameUtils::setObjectMeshesVisible(bike->getModel(), true);
    const int bikeChanged = zvtest::changedAround(riding, withoutBike, kWidth, kHeight, bikePixel, kChanged, 15);

    // Editing resumes from the ride's view, with the projection back on the line.
    editor.setState(editorStates[EditorState::TypeMenu]);
    editor.setState(editorStates[EditorState::TypeMain]);
    ASSERT_FALSE(editor.isTestDriving());
    runFrames(kSettleFrames);
    std::vector<uint8_t> editing;
    ASSERT_TRUE(grab(editing));
    EXPECT_TRUE(gfxtest::writePng(gfxtest::outputPath("editor_after_test_drive.png"), kWidth, kHeight, editing));
    std::pair<int, int> editBike;
    if (!zvtest::projectPoint(mainCamera(), bike->getBikeBodyPosition(), kWidth, kHeight, editBike))
        editBike = {-1000, -1000};
    const LineSamples editLine = sampleLine(editing, mainCamera(), samples, editBike);

    std::printf("[ test drive ] the ride: %.1f m along the line in %u race ticks; the bike at (%d, %d), %d of its "
                "31 x 31 pixels its own\n",
                double(ridden), rideTicks, bikePixel.first, bikePixel.second, bikeChanged);
    std::printf("[ test drive ] line points tinted by the projection: %d of %d riding, %d of %d editing\n",
                rideLine.tinted, rideLine.shown, editLine.tinted, editLine.shown);
    EXPECT_GT(ridden, 5.0f) << "the autopilot moves the bike off the start";
    EXPECT_GE(bikeChanged, 120) << "the bike is drawn around pixel (" << bikePixel.first << ", " << bikePixel.second
                                << ")";
    ASSERT_GE(rideLine.shown, 10) << "the line is in the ride's view";
    ASSERT_GE(editLine.shown, 10) << "the line is in the editor's view";
    // The band covers only part of the lane points in view: a third of them is enough.
    EXPECT_LE(rideLine.tinted * 20, rideLine.shown) << "no projection during the ride";
    EXPECT_GE(editLine.tinted * 10, editLine.shown * 3) << "the projection is back after the ride";
}

} // namespace editor_test_drive_gl_test
