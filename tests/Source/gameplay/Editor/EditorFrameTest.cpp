// The editor frame's limits and warnings, read back as the menu calls the frame queues, and the
// answers of canAddObjects / canAddObject; the screenshot loop over a scripted converter; the
// driving-line errors and the driving-line cursor; the editor states that run the frame.

#include "Source/DelayedOperation/tDOFlashCallBack.h"
#include "Source/DelayedOperation/tDOObjectModify.h"
#include "Source/GameStates/tGameStateEditor.h"
#include "Source/gameplay/Editor/States/tEditorState.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/drivingline/tDrivingLineSet.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/sharing/tSharingManager.h"
#include "Source/tGameBase.h"
#include "kz/base/kzByteReader.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/sw/kzTextureConverter.h"
#include "kz/graphics/sw/kzTextureDataSW.h"
#include "tests/Source/gameplay/Editor/EditorTestAccess.h"
#include "tests/Source/gameplay/Editor/EditorWorld.h"
#include "tests/Source/gameplay/DrivingLineTestHelpers.h"
#include "tests/Source/gameplay/TrackTestAccess.h"
#include "tests/Source/sharing/RecordDeviceTextures.h"
#include "tests/platform/gfx/GfxTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SoftwareTextures.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace editor_frame_test {

constexpr uint32_t kSampleBase = 1000000;

class EditorFrame : public zvtest::EditorWorld {
protected:
    void SetUp() override
    {
        EditorWorld::SetUp();
        m_game->game->m_pGameState = &m_editorState;
        m_editor->setFrameClock([this] { return m_now; });
    }
    void TearDown() override
    {
        m_game->game->m_pGameState = nullptr;
        EditorWorld::TearDown();
    }

    // Every encoded screenshot fits at the first strength.
    void useFittingEncoder()
    {
        m_editor->setScreenshotEncoder([](kz::graphics::Texture& image, int32_t) {
            kz::graphics::Texture* out = zvtest::makeSoftwareTexture(image.getWidth(), image.getHeight(), 38);
            static_cast<kz::graphics::TextureDataSW*>(out->getData())->resizeLevel(0, 10000);
            return out;
        });
    }
    // The texts of the editor warnings queued for the menus since the last call, in order.
    std::vector<std::string> takeWarnings()
    {
        std::vector<std::string> texts;
        DelayedOperationQueue& rows = queue();
        for (uint32_t i = m_seenMenuCalls; i < rows.getCount(6); ++i) {
            const auto* call = dynamic_cast<const DOFlashCallBack*>(rows.getOperation(6, i));
            if (call != nullptr && std::string(call->m_path.getData()) == "MenuManager.execute.editorWarningMessage")
                texts.push_back(call->m_arguments.at(1).to_string());
        }
        m_seenMenuCalls = rows.getCount(6);
        return texts;
    }

    GameStateEditor m_editorState;
    uint32_t m_now = kSampleBase;
    uint32_t m_seenMenuCalls = 0;
};

// One frame of the checks at a frame whose number modulo 4 is 2, from a state of the table.
TEST_F(EditorFrame, LimitsWarnAndRefuseAdditions)
{
    struct Case {
        const char* name;
        int size; // the current snapshot's bytes; -1 for no snapshot
        int32_t complexity;
        int checkpoints;
        uint32_t frame;
        uint32_t elapsed; // microseconds since the last performance sample
        std::vector<std::string> warnings;
        bool canAdd;
        bool canAddCheckpoint;
    };
    const std::string nearSize = "EDITOR_UI_WARNING_FILE_SIZE_NEAR_LIMIT";
    const std::string fullSize = "EDITOR_UI_WARNING_FILE_SIZE_REACHED_LIMIT";
    const std::string nearCount = "EDITOR_UI_WARNING_OBJECT_COUNT_NEAR_LIMIT";
    const std::string fullCount = "EDITOR_UI_WARNING_OBJECT_COUNT_REACHED_LIMIT";
    const std::string slow = "EDITOR_UI_WARNING_LOW_PERFORMANCE";
    const Case cases[] = {
        {"no snapshot", -1, 0, 0, 2, 0, {}, true, true},
        {"size 72,000", 72000, 0, 0, 2, 0, {}, true, true},
        {"size 72,001", 72001, 0, 0, 2, 0, {nearSize}, true, true},
        {"size 80,000", 80000, 0, 0, 2, 0, {nearSize}, true, true},
        {"size 80,001", 80001, 0, 0, 2, 0, {fullSize}, true, true},
        {"size 88,000", 88000, 0, 0, 2, 0, {fullSize}, true, true},
        {"size 88,001", 88001, 0, 0, 2, 0, {fullSize}, false, false},
        {"complexity 9e6", -1, 9000000, 0, 2, 0, {}, true, true},
        {"complexity 1e7", -1, 10000000, 0, 2, 0, {nearCount}, true, true},
        {"complexity 1e7 + 1", -1, 10000001, 0, 2, 0, {fullCount}, false, false},
        {"slow before frame 240", -1, 0, 0, 238, 6000001, {}, false, false},
        {"slow after frame 240", -1, 0, 0, 242, 6000001, {slow}, false, false},
        {"6 s exactly after frame 240", -1, 0, 0, 242, 6000000, {}, true, true},
        {"size and complexity both", 80001, 10000000, 0, 2, 0, {fullSize, nearCount}, true, true},
        // Checkpoints stay on the track: these come last.
        {"22 checkpoints", -1, 0, 22, 2, 0, {}, true, true},
        {"23 checkpoints", -1, 0, 23, 2, 0, {}, true, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        zvtest::LogCapture quiet;
        m_editor->clearSnapshots();
        if (test.size >= 0)
            EditorTestAccess::pushSnapshotOfSize(*m_editor, test.size);
        TrackTestAccess::setComplexity(*m_track, test.complexity);
        while (static_cast<int>(m_track->getCheckpoints().getCount()) < test.checkpoints)
            checkpoint(Vec3(static_cast<float>(m_track->getCheckpoints().getCount()) * 10.0f, 0.0f, 0.0f));
        ASSERT_EQ(static_cast<int>(m_track->getCheckpoints().getCount()), test.checkpoints);
        m_editor->setFrameCounter(test.frame);
        m_editor->setPerformanceSample(kSampleBase);
        m_now = kSampleBase + test.elapsed;
        m_editor->clearPendingFlags();
        takeWarnings();

        m_editor->prepareTick();
        EXPECT_EQ(takeWarnings(), test.warnings);
        EXPECT_EQ(m_editor->canAddObjects(), test.canAdd);
        EXPECT_EQ(m_editor->canAddObject(Track::kTypeCheckpointMiddle), test.canAddCheckpoint);
        EXPECT_EQ(m_editor->canAddObject(kTypeCrate), test.canAdd) << "other objects only by the limits";
        EXPECT_EQ(TrackTestAccess::editorHasRoom(*m_track), test.canAdd) << "the glue copies ask the same";
    }
}

// The size, complexity and light checks run on one frame in four; the performance test every
// frame once 240 frames have passed.
TEST_F(EditorFrame, TheHeavyChecksRunOnOneFrameInFour)
{
    zvtest::LogCapture quiet;
    EditorTestAccess::pushSnapshotOfSize(*m_editor, 80001);
    for (uint32_t frame = 0; frame < 8; ++frame) {
        m_editor->setFrameCounter(frame);
        m_editor->prepareTick();
        EXPECT_EQ(takeWarnings().size(), frame % 4 == 2 ? 1u : 0u) << frame;
    }
}

// Without an editor the glue copies have no room, and the limit flag has nothing to raise.
TEST_F(EditorFrame, TheTrackAsksTheEditorForRoomAndRaisesItsFlag)
{
    EXPECT_TRUE(TrackTestAccess::editorHasRoom(*m_track));
    EXPECT_FALSE(m_editor->isCopyLimitHit());
    TrackTestAccess::raiseEditorLimitWarning(*m_track);
    EXPECT_TRUE(m_editor->isCopyLimitHit());
    m_game->game->m_pEditor = nullptr;
    EXPECT_FALSE(TrackTestAccess::editorHasRoom(*m_track));
    TrackTestAccess::raiseEditorLimitWarning(*m_track);
    m_game->game->m_pEditor = m_editor.get();
}

} // namespace editor_frame_test

namespace editor_frame_test {

// The screenshot loop over a converter that answers with scripted sizes: which compression
// strengths it is asked for, and whether the result is taken.
TEST_F(EditorFrame, TheScreenshotLoopStepsTheStrengthUntilTheImageFits)
{
    struct Case {
        const char* name;
        std::vector<int> sizes; // the answers in turn; the last repeats
        std::vector<int32_t> strengths;
        bool fits;
    };
    std::vector<int32_t> failing;
    for (int32_t i = 0; i < 49; ++i)
        failing.push_back(32 + 4 * i);
    const Case cases[] = {
        {"small at first: once more at 16, taken", {4999, 4000}, {32, 16}, true},
        {"5,000 at first is not small", {5000}, {32}, true},
        {"24,996 fits", {24996}, {32}, true},
        {"24,997 to 30,000 add 2", {24997, 30000, 24996}, {32, 34, 36}, true},
        {"above 30,000 add 4", {30001, 24000}, {32, 36}, true},
        {"49 conversions, then a failure", {40000}, failing, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        zvtest::LogCapture quiet;
        std::vector<int32_t> asked;
        std::vector<std::pair<int32_t, int32_t>> sides;
        m_editor->setScreenshotEncoder([&](kz::graphics::Texture& image, int32_t strength) {
            const size_t turn = std::min(asked.size(), test.sizes.size() - 1);
            asked.push_back(strength);
            sides.emplace_back(image.getWidth(), image.getHeight());
            kz::graphics::Texture* out = zvtest::makeSoftwareTexture(image.getWidth(), image.getHeight(), 38);
            static_cast<kz::graphics::TextureDataSW*>(out->getData())->resizeLevel(0, static_cast<uint64_t>(test.sizes[turn]));
            return out;
        });
        m_editor->setCapturedFrameSource([] { return zvtest::makePixelTexture(1000, 600, 1, [](int32_t, uint32_t x, uint32_t y) {
                                                  return zvtest::bgra(x & 0xFF, y & 0xFF, 0x80, 0xFF);
                                              }); });
        m_editor->requestScreenshot();
        m_editor->prepareTick();
        EXPECT_FALSE(m_editor->isScreenshotRequested());
        EXPECT_EQ(asked, test.strengths);
        // Two halvings, 1000 x 600 to 250 x 150, then multiples of 4.
        ASSERT_FALSE(sides.empty());
        EXPECT_EQ(sides.front(), std::make_pair(248, 148));
        ASSERT_NE(m_editor->getScreenshot(), nullptr) << "the last form stays, also when it does not fit";
        EXPECT_EQ(zvtest::levelBytes(*m_editor->getScreenshot(), 0), static_cast<uint64_t>(test.sizes[std::min(asked.size(), test.sizes.size()) - 1]));
        EXPECT_EQ(zvtest::countInLog(quiet.finish(), "Compressed Size (q: "), static_cast<int>(test.strengths.size()));
    }
}

// The first screenshot shows its help page; a request without a grabbed frame keeps the
// screenshot there was.
TEST_F(EditorFrame, AScreenshotRequestWithoutAFrameKeepsThePreviousScreenshot)
{
    zvtest::LogCapture quiet;
    useFittingEncoder();
    bool grabbed = true;
    m_editor->setCapturedFrameSource([&grabbed]() -> kz::graphics::Texture* {
        return grabbed ? zvtest::makePixelTexture(64, 64, 1, [](int32_t, uint32_t, uint32_t) { return 0xFF808080u; }) : nullptr;
    });
    m_editor->showHelpPage(0);
    m_editor->requestScreenshot();
    m_editor->prepareTick();
    kz::graphics::Texture* first = m_editor->getScreenshot();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(m_editor->getHelpPage(), 6) << "the first screenshot";

    m_editor->showHelpPage(0);
    grabbed = false;
    m_editor->requestScreenshot();
    m_editor->prepareTick();
    EXPECT_EQ(m_editor->getScreenshot(), first);
    EXPECT_FALSE(m_editor->isScreenshotRequested());

    grabbed = true;
    m_editor->requestScreenshot();
    m_editor->prepareTick();
    EXPECT_NE(m_editor->getScreenshot(), nullptr);
    EXPECT_EQ(m_editor->getHelpPage(), 0) << "not the first";
}

// The screenshot mode keeps the screenshot there was aside: keeping twice brings it back in place
// of the new one; keeping and then not keeping leaves the new one and drops the old.
TEST_F(EditorFrame, TheScreenshotModeKeepsOrDropsThePreviousScreenshot)
{
    zvtest::LogCapture quiet;
    useFittingEncoder();
    m_editor->setCapturedFrameSource(
        [] { return zvtest::makePixelTexture(64, 64, 1, [](int32_t, uint32_t, uint32_t) { return 0xFF808080u; }); });
    auto take = [this] {
        m_editor->requestScreenshot();
        m_editor->prepareTick();
        return m_editor->getScreenshot();
    };
    for (const bool keepAgain : {true, false}) {
        SCOPED_TRACE(keepAgain ? "kept twice" : "kept, then not");
        m_editor->setKeepPrevScreenshot(false);
        kz::graphics::Texture* before = take();
        ASSERT_NE(before, nullptr);
        // The test's own hold shows whether the editor still holds it.
        before->addRef();
        m_editor->setKeepPrevScreenshot(true);
        EXPECT_EQ(m_editor->getScreenshot(), nullptr);
        EXPECT_EQ(m_editor->getPreviousScreenshot(), before);
        kz::graphics::Texture* taken = take();
        ASSERT_NE(taken, nullptr);
        ASSERT_NE(taken, before);
        m_editor->setKeepPrevScreenshot(keepAgain);
        EXPECT_EQ(m_editor->getPreviousScreenshot(), nullptr);
        EXPECT_EQ(m_editor->getScreenshot(), keepAgain ? before : taken);
        EXPECT_EQ(before->getReferenceCount(), keepAgain ? 2 : 1);
        before->release();
    }
}

// A sharing manager whose editor-screenshot blob the test reads.
class EditorShotManager : public SharingManager {
public:
    using SharingManager::editorScreenshotBlob;
    using SharingManager::SharingManager;
};

// The editor's screenshot as the sharing manager's blob for an upload: its first word counts the
// whole blob, then the width and height, then the JPEG; it reads back through the downloads'
// conversion to a texture of the same size, is rewritten when a new screenshot is taken, and is
// null without a screenshot or an editor.
TEST_F(EditorFrame, TheScreenshotIsTheSharingManagersBlobAndReadsBackToItsSize)
{
    zvtest::LogCapture quiet;
    zvtest::RecordDeviceTextures textures;
    EditorShotManager manager(nullptr, nullptr);
    EXPECT_EQ(manager.editorScreenshotBlob(), nullptr) << "no screenshot yet";
    int32_t side = 256;
    m_editor->setCapturedFrameSource([&side] {
        return zvtest::makePixelTexture(side, 128, 1, [](int32_t, uint32_t x, uint32_t y) {
            return zvtest::bgra(x & 0xFF, y & 0xFF, (x * y) & 0xFF, 0xFF);
        });
    });
    // 256 x 128 and 512 x 128 are taken at a quarter of their sides.
    for (const uint32_t width : {64u, 128u}) {
        SCOPED_TRACE(width);
        side = static_cast<int32_t>(width * 4);
        m_editor->requestScreenshot();
        m_editor->prepareTick();
        ASSERT_NE(m_editor->getScreenshot(), nullptr);
        const uint8_t* blob = manager.editorScreenshotBlob();
        ASSERT_NE(blob, nullptr);
        kz::ByteReader header(blob, 12);
        const uint32_t size = header.u32();
        EXPECT_EQ(header.u32(), width);
        EXPECT_EQ(header.u32(), 32u);
        const uint8_t* record = zvtest::levelPixels(*m_editor->getScreenshot(), 0);
        EXPECT_EQ(size, 12 + kz::ByteReader(record, 4).u32());
        EXPECT_EQ(std::memcmp(blob + 12, record + 12, size - 12), 0) << "the JPEG bytes";
        EXPECT_EQ(manager.editorScreenshotBlob(), blob) << "the same screenshot keeps its blob";
        zvtest::HeldTexture texture(SharingManager::createScreenshotTexture(blob, size));
        ASSERT_NE(texture.get(), nullptr);
        EXPECT_EQ(texture->getWidth(), static_cast<int32_t>(width));
        EXPECT_EQ(texture->getHeight(), 32);
        // The picture as the device holds it, to look at.
        zvtest::HeldTexture deviceCopy(textures.renderer().readBackTexture(texture.get()));
        ASSERT_NE(deviceCopy.get(), nullptr);
        zvtest::HeldTexture shown(kz::graphics::TextureConverter().convert(*deviceCopy, 2, false));
        ASSERT_NE(shown.get(), nullptr);
        std::vector<uint8_t> rgb;
        for (uint32_t i = 0; i < width * 32; ++i)
            for (const int shift : {16, 8, 0})
                rgb.push_back(static_cast<uint8_t>(zvtest::pixelWord(*shown, 0, i) >> shift));
        EXPECT_TRUE(gfxtest::writePng(gfxtest::outputPath("editor-screenshot-blob-" + std::to_string(width) + ".png"),
                                      width, 32, rgb));
        // The upload's copy takes it whole.
        EXPECT_EQ(manager.copyScreenshotToPixelBuffer(), static_cast<int32_t>(size));
        EXPECT_EQ(std::memcmp(manager.getScreenshotBuffer(), blob, size), 0);
    }
    m_game->game->m_pEditor = nullptr;
    EXPECT_EQ(manager.editorScreenshotBlob(), nullptr) << "no editor";
    m_game->game->m_pEditor = m_editor.get();
}

} // namespace editor_frame_test

namespace editor_frame_test {

// The driving-line errors of the frame: too long from the first frame, too short and too curved
// only once 300 frames have passed; a line of three points in all (one user point) is not checked.
TEST_F(EditorFrame, DrivingLineErrorsWaitForFrame301ExceptTooLong)
{
    const std::string tooLong = "EDITOR_ERROR_DRIVING_LINE_TOO_LONG";
    const std::string tooShort = "EDITOR_ERROR_DRIVING_LINE_TOO_SHORT";
    const std::string tooCurved = "EDITOR_ERROR_DRIVING_LINE_TOO_CURVED";
    struct Case {
        const char* name;
        std::vector<zvtest::Vec2> points;
        int32_t status; // -1 either
        int smooth;     // 1 smooth, 0 not, -1 either
        std::vector<std::string> atFrame1, atFrame300, atFrame301;
    };
    const Case cases[] = {
        {"too long", {{0, 0}, {2500, 0}, {5000, 0}}, DrivingLine::StatusTooLong, -1, {tooLong}, {tooLong}, {tooLong}},
        {"too short, and curved too", {{0, 0}, {1, 0}}, DrivingLine::StatusTooShort, 0, {}, {}, {tooShort}},
        {"too curved",
         {{0, 0}, {50, 0}, {100, 0}, {101, 0}, {101, 1}, {101, 50}, {101, 100}},
         DrivingLine::StatusUsable,
         0,
         {},
         {},
         {tooCurved}},
        {"usable and smooth", {{0, 0}, {100, 0}, {200, 0}}, DrivingLine::StatusUsable, 1, {}, {}, {}},
        {"three points in all", {{0, 0}}, -1, -1, {}, {}, {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        zvtest::LogCapture quiet;
        DrivingLineSet& lines = m_track->getDrivingLines();
        lines.reset(false);
        lines.setLineCount(1);
        for (size_t i = 0; i < test.points.size(); ++i)
            lines.addControlPoint(zvtest::lineKey(static_cast<int>(i)), test.points[i], nullptr);
        lines.update();
        if (test.status >= 0)
            ASSERT_EQ(lines.getLaneStatus(), test.status);
        if (test.smooth >= 0)
            ASSERT_EQ(lines.allLanesSmooth(), test.smooth == 1);
        const std::pair<uint32_t, const std::vector<std::string>*> frames[] = {
            {1, &test.atFrame1}, {300, &test.atFrame300}, {301, &test.atFrame301}};
        for (const auto& [frame, warnings] : frames) {
            m_editor->setFrameCounter(frame);
            m_editor->setPerformanceSample(m_now);
            takeWarnings();
            m_editor->prepareTick();
            EXPECT_EQ(takeWarnings(), *warnings) << "frame " << frame;
        }
    }
    m_track->getDrivingLines().reset(false);
}

// The driving-line cursor: on the ground under the hit point and 5 above it; outside the world's
// limits it is clamped and invalid; with four points or more the line's last point follows it
// (a queued modify, the line's point moved, the line bit raised) and the line's state decides the
// validity.
TEST_F(EditorFrame, TheDrivingLineCursorStandsAboveTheHitAndIsClampedIntoTheWorld)
{
    zvtest::LogCapture quiet;
    const float limits[12] = {-100, -1000, -100, 100, 1000, 100, -100, -1000, -100, 100, 1000, 100};
    m_track->setWorldLimits(limits);
    terrain();
    ASSERT_GT(m_track->getTerrainHeight(Vec3(10, 0, 20), false), -1000.0f) << "a ground under the cursor";
    camera().setPosition(Vec3(0.0f, 50.0f, 0.0f));
    camera().updateTransformMatrix();
    const Vec3 down(0.0f, -1.0f, 0.0f);
    struct Case {
        const char* name;
        Vec3 hit;
        Vec3 cursor;
        bool valid;
    };
    const Case free[] = {
        {"inside", Vec3(10, 0, 20), Vec3(10, 5, 20), true},
        {"beyond the x limit", Vec3(150, 0, 20), Vec3(100, 5, 20), false},
        {"beyond the z limit", Vec3(10, 0, -180), Vec3(10, 5, -100), false},
    };
    for (const Case& test : free) {
        SCOPED_TRACE(test.name);
        m_editor->clearPendingFlags();
        m_editor->updateDrivingLineCursor(down, test.hit, nullptr);
        const Vec3 cursor = m_editor->getDrivingLineCursor();
        EXPECT_NEAR(cursor.x, test.cursor.x, 1e-4f);
        EXPECT_NEAR(cursor.y, m_track->getTerrainHeight(test.hit, false) + 5.0f, 1e-4f);
        EXPECT_NEAR(cursor.z, test.cursor.z, 1e-4f);
        EXPECT_EQ(m_editor->isDrivingLineCursorValid(), test.valid);
        EXPECT_EQ(m_editor->getPendingFlags(), 0u) << "fewer than four points: the line stays";
        EXPECT_EQ(queue().getCount(0), 0u);
    }

    // A usable line of two user points (four in all): its last point follows the cursor.
    m_track->getDrivingLines().setLineCount(1);
    linePoint(Vec3(0, 0, 0));
    kz::BaseObject* last = linePoint(Vec3(0, 0, 150));
    m_track->getDrivingLines().update();
    ASSERT_EQ(m_track->getDrivingLines().getLaneStatus(), DrivingLine::StatusUsable);
    m_editor->clearPendingFlags();
    m_editor->updateDrivingLineCursor(down, Vec3(0, 0, 90), nullptr);
    EXPECT_TRUE(m_editor->isDrivingLineCursorValid());
    EXPECT_NE(m_editor->getPendingFlags() & Editor::PendingDrivingLine, 0u);
    const DOObjectModify* modify = queuedModify();
    ASSERT_NE(modify, nullptr) << "the point object is moved on row 0";
    EXPECT_EQ(modify->getSingle().getTarget(), last);
    const DrivingLine::PointNode* point = m_track->getDrivingLines().findControlPoint(last);
    ASSERT_NE(point, nullptr);
    EXPECT_NEAR(point->m_value.position.x, 0.0f, 1e-4f);
    EXPECT_NEAR(point->m_value.position.y, 90.0f, 1e-4f) << "the line's plane holds x and z";
    queue().processAll();

    // The same line pulled outside the world: clamped and invalid, though the line is usable.
    m_editor->updateDrivingLineCursor(down, Vec3(0, 0, 130), nullptr);
    EXPECT_NEAR(m_editor->getDrivingLineCursor().z, 100.0f, 1e-4f);
    EXPECT_FALSE(m_editor->isDrivingLineCursorValid());
    queue().processAll();
}

} // namespace editor_frame_test

namespace editor_frame_test {

// The main, object-properties and object-selector states run the editor's frame (the pending
// flush shows it) and its upkeep (the frame counter); the main state not while the editor's input
// is suspended; the menu and test-drive states run neither.
TEST_F(EditorFrame, TheEditingStatesRunTheEditorsFrameAndUpkeep)
{
    struct Case {
        const char* name;
        int32_t state;
        bool suspended;
        bool runs;
    };
    const Case cases[] = {
        {"main", EditorState::TypeMain, false, true},
        {"main, input suspended", EditorState::TypeMain, true, false},
        {"object properties", EditorState::TypeObjectProperties, false, true},
        {"object selector", EditorState::TypeObjectSelector, false, true},
        {"menu", EditorState::TypeMenu, false, false},
        {"test drive", EditorState::TypeTestDrive, false, false},
    };
    createEditorStates();
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        zvtest::LogCapture quiet;
        EditorState* state = editorStates[test.state];
        ASSERT_NE(state, nullptr);
        m_editor->setState(state);
        m_editor->setInputSuspended(test.suspended);
        m_editor->setFrameCounter(10);
        m_editor->clearPendingFlags();
        m_editor->addPendingFlags(Editor::PendingCameraType);
        state->prepareTick();
        EXPECT_EQ(m_editor->getPendingFlags() == 0, test.runs) << "the frame's flush";
        state->tick();
        EXPECT_EQ(m_editor->getFrameCounter(), test.runs ? 11u : 10u);
    }
    m_editor->setInputSuspended(false);
    m_editor->setState(editorStates[EditorState::TypeMenu]);
}

} // namespace editor_frame_test
