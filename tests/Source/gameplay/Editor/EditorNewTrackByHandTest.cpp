// A new track as a person lays it out in the pro editor with keyboard and mouse, in the whole game
// on the OpenGL device, every step through scripted key and mouse events of the game's event
// manager: the editor entered from the menus on its empty track, the start placed with a click on
// the world's floor, three path points with Shift and a click each (Ctrl+Z taking one back), the
// finish with a plain click; the help bar names clicks and keys (no pad button) on every page; the
// keys and the wheel fly the camera; Space opens the catalogue, the crate it adds is dragged, deleted with Delete, and Ctrl+Z,
// Ctrl+Y and Ctrl+Shift+Z step back and forth through the snapshots, the bar offering undo and
// redo as they become possible. The frames of the steps go to the test output folder as
// editor_new_track_<step>.png.

#include "tests/Source/gameplay/Editor/EditorInGame.h"

#include "Source/gameplay/drivingline/tDrivingLineSet.h"

namespace editor_new_track_by_hand_test {

using namespace editor_main_state_fixture;
using namespace editor_main_in_game;

constexpr uint32_t kKeySpace = 6;
constexpr uint16_t kFirstExample = 1000;
constexpr uint32_t kStartType = 20;
constexpr uint32_t kFinishType = 22;

class EditorNewTrackByHand : public EditorMainInGame {
protected:
    static EditorStateMain& main() { return *static_cast<EditorStateMain*>(editorStates[EditorState::TypeMain]); }
    // The menus' way into the pro editor with keyboard and mouse: the empty world, waiting for
    // its start.
    void enterEmptyWorld()
    {
        enterEditor();
        if (HasFatalFailure())
            return;
        Editor& editor = *game().m_pEditor;
        ASSERT_TRUE(runUntil([] { return game().m_pTrack->getState() >= Track::StateLoaded; }));
        runFrames(kSettleFrames);
        ASSERT_EQ(editor.getMode(), Editor::ModeNewTrackStart);
        ASSERT_EQ(editor.getHelpPage(), 4);
    }
    // The editor camera looks down on the floor from above the line's middle (a set-up, not a step
    // of the person's).
    void lookDownOnTheGround()
    {
        kz::graphics::engine::Camera& camera = *game().m_pEditor->getCamera();
        camera.setPosition(Vec3(-30.0f, 45.0f, 10.0f));
        camera.lookAt(Vec3(0.0f, 0.0f, 10.0f));
        settleShownCamera();
    }
    // The pixel of a point of the floor in the shown frame.
    std::pair<int, int> pixelOf(const Vec3& point)
    {
        std::pair<int, int> pixel{-1, -1};
        EXPECT_TRUE(zvtest::projectPoint(*game().m_pTrackRenderer->getMainCamera(), point, kFrameWidth, kFrameHeight,
                                         pixel))
            << point.x << " " << point.y << " " << point.z;
        return pixel;
    }
    // The mouse to the point, then a click (Shift held around it when asked).
    void clickAt(const Vec3& point, bool withShift = false)
    {
        const std::pair<int, int> pixel = pixelOf(point);
        m_input.moveTo(pixel.first, pixel.second);
        runFrames(kSettleFrames);
        if (withShift)
            m_input.key(kKeyShift, true);
        runFrames(1);
        m_input.button(true);
        runFrames(1);
        m_input.button(false);
        runFrames(1);
        if (withShift)
            m_input.key(kKeyShift, false);
        runFrames(kSettleFrames);
    }
    // A frame with the keys pressed together, then frames to settle.
    void pressKeys(std::initializer_list<uint32_t> held, uint32_t code)
    {
        for (uint32_t key : held)
            m_input.key(key, true);
        runFrames(1);
        m_input.key(code, true);
        runFrames(1);
        m_input.key(code, false);
        for (uint32_t key : held)
            m_input.key(key, false);
        runFrames(kSettleFrames);
    }
    // The shown page's actions with what the bar says for them with keyboard and mouse.
    std::vector<std::pair<int32_t, std::string>> shownKeys() const
    {
        const Editor& editor = *game().m_pEditor;
        std::vector<std::pair<int32_t, std::string>> shown;
        for (const ButtonInfo* info : editor.getShownButtonInfos())
            for (int32_t action = 0; action < Editor::kActionCount; ++action)
                if (editor.getButtonInfos()[action] == info)
                    shown.emplace_back(action, info->keys.getData());
        return shown;
    }
    std::string keysOf(int32_t action) const
    {
        for (const auto& [shown, keys] : shownKeys())
            if (shown == action)
                return keys;
        return "(not shown)";
    }
    // Every text of the shown page is localised.
    void expectLocalisedPage() const
    {
        for (const ButtonInfo* info : game().m_pEditor->getShownButtonInfos()) {
            for (const kz::String* text : {&info->label, &info->keys, &info->keysLabel})
                EXPECT_EQ(std::string(text->getData()).find("unknown"), std::string::npos) << text->getData();
        }
    }
    void writeFrame(const char* step)
    {
        const std::vector<uint8_t> picture = grab();
        EXPECT_EQ(picture.size(), size_t(kFrameWidth) * kFrameHeight * 3);
        const std::string name = std::string("editor_new_track_") + step + ".png";
        EXPECT_TRUE(gfxtest::writePng(gfxtest::outputPath(name.c_str()), kFrameWidth, kFrameHeight, picture));
    }
    static int objectsOf(uint32_t type)
    {
        int count = 0;
        for (kz::BaseObject* object : game().m_pTrack->getObjects())
            count += TrackLoader::typeIdOf(object) == type ? 1 : 0;
        return count;
    }
};

TEST_F(EditorNewTrackByHand, ALineLaidWithClicksThenEditedAndUndoneWithTheKeys)
{
    enterEmptyWorld();
    if (HasFatalFailure())
        return;
    Editor& editor = *game().m_pEditor;
    Track& track = *game().m_pTrack;
    DrivingLineSet& lines = track.getDrivingLines();
    ASSERT_LT(lines.getMasterPoints().getCount(), 4) << "no point is laid yet";

    // Page 4: a click places the start, and the bar says so; what only a pad reaches is left out
    // (an empty text).
    EXPECT_EQ(keysOf(Editor::ActionPlaceStartPoint), "Click");
    EXPECT_EQ(keysOf(Editor::ActionEditorMenu), "Esc");
    EXPECT_EQ(keysOf(Editor::ActionCameraSpeedAdjust), "W A S D Q E, wheel, right drag");
    EXPECT_EQ(keysOf(Editor::ActionNextStartLocation), "");
    expectLocalisedPage();

    // The keys fly the camera: W forward, E up; the wheel steps forward.
    {
        kz::graphics::engine::Camera& camera = *editor.getCamera();
        const struct {
            const char* name;
            uint32_t key;
            Vec3 along;
        } flights[] = {{"W", key('W'), Vec3(0, 0, 1)}, {"E", key('E'), Vec3(0, 1, 0)}, {"S", key('S'), Vec3(0, 0, -1)}};
        camera.setPosition(Vec3(0.0f, 10.0f, 0.0f));
        camera.lookAt(Vec3(0.0f, 10.0f, 10.0f));
        for (const auto& flight : flights) {
            SCOPED_TRACE(flight.name);
            const Vec3 before = camera.getPosition();
            m_input.key(flight.key, true);
            runFrames(20);
            m_input.key(flight.key, false);
            runFrames(kSettleFrames);
            const Vec3 moved = camera.getPosition() - before;
            EXPECT_GT(moved.dotProduct(flight.along), 0.5f);
        }
        const Vec3 before = camera.getPosition();
        m_input.wheel(true);
        runFrames(kSettleFrames);
        EXPECT_GT((camera.getPosition() - before).z, 0.5f) << "a wheel step forward flies forward";
    }

    lookDownOnTheGround();
    writeFrame("empty");
    // The start.
    clickAt(Vec3(-20.0f, 0.0f, 0.0f));
    EXPECT_EQ(editor.getHelpPage(), 5);
    ASSERT_EQ(lines.getMasterPoints().getCount(), 4) << "a click on the ground places the start";
    EXPECT_EQ(keysOf(Editor::ActionPlacePathPoint), "Shift+click");
    EXPECT_EQ(keysOf(Editor::ActionPlaceEndPoint), "Click");
    EXPECT_EQ(keysOf(Editor::ActionBack), "Ctrl+Z");
    expectLocalisedPage();
    writeFrame("start");

    // Three path points, each with Shift and a click; Ctrl+Z takes the last back.
    for (const float z : {0.0f, 8.0f, 16.0f}) {
        clickAt(Vec3(-5.0f + z, 0.0f, z * 0.2f), true);
    }
    const int32_t withPath = lines.getMasterPoints().getCount();
    EXPECT_EQ(withPath, 7) << "each Shift and click adds a point";
    pressKeys({kKeyCtrl}, key('Z'));
    EXPECT_EQ(lines.getMasterPoints().getCount(), withPath - 1) << "Ctrl+Z takes the last point back";
    clickAt(Vec3(11.0f, 0.0f, 3.2f), true);
    EXPECT_EQ(lines.getMasterPoints().getCount(), withPath);
    writeFrame("path");

    // The finish: a plain click; editing begins with the first snapshot.
    clickAt(Vec3(25.0f, 0.0f, 4.0f));
    ASSERT_EQ(editor.getMode(), Editor::ModeFree);
    EXPECT_EQ(objectsOf(kStartType), 1);
    EXPECT_EQ(objectsOf(kFinishType), 1);
    EXPECT_EQ(editor.getSnapshotCount(), 1);
    EXPECT_EQ(editor.getHelpPage(), 0);
    EXPECT_EQ(keysOf(Editor::ActionSelect), "Click");
    EXPECT_EQ(keysOf(Editor::ActionUndo), "(not shown)") << "nothing to undo yet";
    expectLocalisedPage();
    writeFrame("laid_out");

    // Space opens the catalogue; the crate it adds (as its Enter does, through the menu function)
    // stands selected; a drag on it moves it.
    pressKeys({}, kKeySpace);
    EXPECT_EQ(editor.getStateType(), EditorState::TypeObjectSelector) << "Space opens the catalogue";
    const int objects = track.getObjects().getCount();
    editor.setState(editorStates[EditorState::TypeMain]);
    editor.beginPlacement(Editor::PlacementLibraryObject, kSampleCrate, 1);
    ASSERT_TRUE(editor.insertPlacement(kSampleCrate));
    runFrames(kSettleFrames);
    ASSERT_EQ(editor.getMode(), Editor::ModeSelection);
    ASSERT_EQ(zvtest::objectsOfEntry(track, kSampleCrate).size(), 1u);
    kz::BaseObject* crate = zvtest::objectsOfEntry(track, kSampleCrate).front();
    EXPECT_EQ(keysOf(Editor::ActionDelete), "Delete");
    expectLocalisedPage();
    {
        std::pair<int, int> from{-1, -1};
        Vec3 centre;
        ASSERT_TRUE(zvtest::projectBoxCentre(*game().m_pTrackRenderer->getMainCamera(), *crate, kFrameWidth,
                                             kFrameHeight, from, centre));
        const Vec3 crateAt = crate->getPosition();
        // Off its pivot, where the handles start, on the crate's face.
        from.first -= 18;
        from.second += 18;
        m_input.moveTo(from.first, from.second);
        runFrames(kSettleFrames);
        EXPECT_TRUE(editor.isHoverWithinSelection()) << "the mouse stands on the crate";
        m_input.button(true);
        runFrames(2);
        EXPECT_TRUE(main().isDraggingFree()) << "a press on the crate begins a free drag";
        for (int step = 1; step <= 10; ++step) {
            m_input.moveTo(from.first + step * 3, from.second);
            runFrames(1);
        }
        m_input.button(false);
        runFrames(kSettleFrames);
        EXPECT_GT((crate->getPosition() - crateAt).getLength(), 0.5f) << "the drag moved the crate";
        EXPECT_EQ(editor.getMode(), Editor::ModeSelection);
    }
    writeFrame("dragged");

    // Delete, then the keys undo and redo it.
    pressKeys({}, kKeyDelete);
    EXPECT_EQ(track.getObjects().getCount(), objects);
    EXPECT_EQ(editor.getMode(), Editor::ModeFree);
    EXPECT_EQ(keysOf(Editor::ActionUndo), "Ctrl+Z") << "the bar offers undo";
    EXPECT_EQ(keysOf(Editor::ActionRedo), "(not shown)");
    pressKeys({kKeyCtrl}, key('Z'));
    EXPECT_EQ(track.getObjects().getCount(), objects + 1) << "Ctrl+Z brings the crate back";
    EXPECT_EQ(keysOf(Editor::ActionRedo), "Ctrl+Y") << "the bar offers redo";
    pressKeys({kKeyCtrl}, key('Y'));
    EXPECT_EQ(track.getObjects().getCount(), objects) << "Ctrl+Y deletes it again";
    pressKeys({kKeyCtrl}, key('Z'));
    EXPECT_EQ(track.getObjects().getCount(), objects + 1);
    pressKeys({kKeyCtrl, kKeyShift}, key('Z'));
    EXPECT_EQ(track.getObjects().getCount(), objects) << "Ctrl+Shift+Z redoes as well";
    EXPECT_EQ(editor.getMode(), Editor::ModeFree);
    pressKeys({kKeyCtrl}, key('Z'));
    EXPECT_EQ(track.getObjects().getCount(), objects + 1);
    expectLocalisedPage();
    writeFrame("undone");
}

} // namespace editor_new_track_by_hand_test

namespace editor_new_track_by_hand_test {

// The editor's first example track, loaded from its menu as the menus load it, passes the check a
// test drive asks for, from the moment the menus hear of the load: its lanes are usable and bend
// nowhere too sharply (the menus said "The driving line bends too sharply" of the empty track
// before).
TEST_F(EditorNewTrackByHand, TheFirstExampleTrackPassesTheEditorsLineCheck)
{
    enterEmptyWorld();
    if (HasFatalFailure())
        return;
    Editor& editor = *game().m_pEditor;
    Track& track = *game().m_pTrack;
    editor.setState(editorStates[EditorState::TypeMenu]);
    editor.loadTrack(kFirstExample, true);
    ASSERT_EQ(editor.getLoadedTrackSlot(), kFirstExample);
    // The menus ask as soon as they hear of the load's end, which may be before the frame's own
    // publication of the track's answers.
    EXPECT_EQ(editor.getPublishedLineStatus(), DrivingLine::StatusUsable);
    EXPECT_TRUE(editor.arePublishedLinesSmooth()) << "the menus hear of the new track's lanes at once";
    editor.setState(editorStates[EditorState::TypeMain]);
    ASSERT_TRUE(runUntil([&track] { return track.getState() >= Track::StateLoaded; }));
    runFrames(kSettleFrames);
    const DrivingLineSet& lines = track.getDrivingLines();
    for (int lane = 0; lane < lines.getLineCount(); ++lane) {
        int index = 0;
        for (const DrivingLineControlPoint& point : lines.getLine(lane)->getControlPoints()) {
            EXPECT_NE(point.smooth, 0) << "lane " << lane << " point " << index << " at " << point.position.x << " "
                                       << point.position.y;
            ++index;
        }
    }
    EXPECT_EQ(editor.getPublishedLineStatus(), DrivingLine::StatusUsable);
    EXPECT_TRUE(editor.arePublishedLinesSmooth()) << "no \"The driving line bends too sharply\"";
}

} // namespace editor_new_track_by_hand_test
