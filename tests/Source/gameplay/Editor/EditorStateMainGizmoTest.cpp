// The main editing state's gizmo and manipulation: the mouse along the gizmo's axes against the
// numpy model (main_state_model.py), drags that start on the handles the scene renderer hit-tests,
// the pad's manipulations and the settling of the pending bits; and in the game with the sample
// track, a crate dragged by its red handle, written to editor_gizmo_drag.png.

#include "Source/gameplay/Editor/Properties/tTerrainStampRows.h"
#include "Source/gameplay/Editor/States/tEditorStateMain.h"
#include "Source/gameplay/managers/tTerrainModificationRecord.h"
#include "Source/gameplay/render/tTrackRenderer.h"
#include "kz/graphics/engine/kzSceneRendererDeferredX.h"
#include "kz/graphics/engine/kzTransformHandleLines.h"
#include "kz/graphics/kzDisplay.h"
#include "tests/Source/gameplay/Editor/EditorInGame.h"
#include "tests/Source/gameplay/Editor/PythonModel.h"
#include "tests/Source/gameplay/TrackTestAccess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace editor_state_main_gizmo_test {

using namespace editor_main_state_fixture;
using namespace editor_main_in_game;
using Vec2 = kz::Vector2<float>;
using Quat = kz::Quaternion<float>;
using kz::graphics::engine::SceneRendererDeferredX;
using kz::graphics::engine::TransformHandleLines;
using kz::graphics::engine::TransformHandleState;

// Where a point of the gizmo's handle for the axis lies on a screen of the size seen through the
// camera: on an arrow or scale line the share of its length from the centre, on a ring the share
// of the turn. False while no gizmo is shown.
bool handlePixel(const SceneRendererDeferredX& frame, const kz::graphics::engine::Camera& view, int32_t axis,
                 float share, float width, float height, Vec2& pixel)
{
    const TransformHandleState state = frame.getTransformHandles();
    if (state.m_mode == TransformHandleState::kHidden)
        return false;
    const kz::Matrix<float> eye = view.getView().getInverseAffine();
    const Vec3 camera(eye.m[3][0], eye.m[3][1], eye.m[3][2]);
    const Vec3 size = TransformHandleLines::handleSize(state, camera);
    const kz::Matrix<float> placed = TransformHandleLines::frameOf(state.m_orientation, state.m_position);
    const bool rings = state.m_mode == TransformHandleState::kRotate;
    const Vec3 handle = size * (rings ? TransformHandleLines::kRingFactor : TransformHandleLines::kAxisFactor);
    const Vec3 local = rings ? TransformHandleLines::ringPoint(axis, handle, share * 2.0f * std::numbers::pi_v<float>)
                             : TransformHandleLines::axisEnd(axis, handle, state.m_mode) * share;
    const Vec3 ndc = view.getViewProjection().transformProjectVector(placed.transformVector(local));
    pixel = Vec2((ndc.x + 1.0f) * 0.5f * width, (1.0f - ndc.y) * 0.5f * height);
    return true;
}

Vec2 pixelOf(const kz::graphics::engine::Camera& view, const Vec3& point, float width, float height)
{
    const Vec3 ndc = view.getViewProjection().transformProjectVector(point);
    return Vec2((ndc.x + 1.0f) * 0.5f * width, (1.0f - ndc.y) * 0.5f * height);
}

// ---- The mouse along the gizmo's axes ----

TEST_F(MainState, TheMouseAlongTheGizmosAxesAgainstTheModel)
{
    enter(true);
    BaseObject* made = crate(Vec3(3, 1, 12));
    made->setRotation(zvtest::turnAbout(Vec3(0.3f, 1.0f, -0.2f), 0.8f));
    made->updateTransformMatrix();
    m_editor->selectObject(made);
    ASSERT_EQ(m_editor->getMode(), Editor::ModeSelection);
    kz::graphics::engine::Camera& camera = *m_editor->getCamera();
    const Quat facing = Editor::cameraOrientation(0.35f, 0.45f, 0.0f);
    struct Case {
        std::string name;
        int32_t space;
        float distance;
        Vec2 move;
        Vec3 delta;
        Vec2 directions[3];
    };
    std::vector<Case> cases;
    for (int32_t space = 0; space < 3; ++space)
        for (float distance : {6.0f, 60.0f})
            for (const Vec2& move : {Vec2(17, -5), Vec2(-3, 11)})
                cases.push_back({"space" + std::to_string(space) + "_at" + std::to_string(int(distance)) + "_" +
                                     std::to_string(cases.size()),
                                 space,
                                 distance,
                                 move,
                                 Vec3(),
                                 {}});
    std::ostringstream in;
    in.precision(9);
    for (Case& c : cases) {
        m_editor->assignGizmoSpace(c.space);
        const Vec3 pivot = m_editor->getSelection().getPivotPosition();
        camera.setRotation(facing);
        camera.setPosition(pivot - facing.rotate(Vec3(0, 0, 1)) * c.distance);
        frame();
        mouseTo(m_x + int32_t(c.move.x), m_y + int32_t(c.move.y));
        frame();
        c.delta = main().getGizmoDelta();
        for (int axis = 0; axis < 3; ++axis) {
            const Vec3 unit(axis == 0 ? 1.0f : 0.0f, axis == 1 ? 1.0f : 0.0f, axis == 2 ? 1.0f : 0.0f);
            c.directions[axis] =
                EditorStateMain::axisScreenDirection(camera.getRotation(), m_editor->getSelection().frameVector(unit));
        }
        const Quat q = camera.getRotation();
        const Quat o = m_editor->getSelection().getGizmoOrientation();
        in << "case " << c.name << "\nop gizmo " << c.space << " " << c.move.x << " " << c.move.y << "\ncamera " << q.x
           << " " << q.y << " " << q.z << " " << q.w << "\nobject " << o.x << " " << o.y << " " << o.z << " " << o.w
           << "\nposition " << camera.getPosition().x << " " << camera.getPosition().y << " " << camera.getPosition().z
           << "\npivot " << pivot.x << " " << pivot.y << " " << pivot.z << "\nend\n";
    }
    // The selection's own axes are the crate's.
    const Quat own = made->getRotation().getNormalized();
    const Quat gizmo = m_editor->getSelection().getGizmoOrientation().getNormalized();
    EXPECT_NEAR(std::fabs(own.dotProduct(gizmo)), 1.0f, 1e-5f) << "the gizmo starts on the selection's turn";

    const zvtest::ModelAnswers model = zvtest::askPythonModel(ZV_NUMPY_PYTHON, "main_state_model.py", in.str());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double>& delta = model.at(c.name + " delta");
        ASSERT_EQ(delta.size(), 3u);
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR(c.delta.x * (axis == 0) + c.delta.y * (axis == 1) + c.delta.z * (axis == 2), delta[axis],
                        1e-5 * std::max(1.0, std::fabs(delta[axis])))
                << "delta " << axis;
            const std::vector<double>& direction = model.at(c.name + " direction" + std::to_string(axis));
            ASSERT_EQ(direction.size(), 2u);
            EXPECT_NEAR(c.directions[axis].x, direction[0], 1e-5) << "direction " << axis;
            EXPECT_NEAR(c.directions[axis].y, direction[1], 1e-5) << "direction " << axis;
        }
    }
    // Ten times as far, ten times the move: the same apparent distance on the screen.
    EXPECT_NEAR(cases[2].delta.x, cases[0].delta.x * 10.0f, 1e-4f);
    // Without a selection nothing moves along the gizmo.
    m_editor->dropSelection();
    m_editor->setMode(Editor::ModeFree);
    mouseTo(m_x + 30, m_y);
    frame();
    EXPECT_EQ(main().getGizmoDelta(), Vec3());
}

// ---- Drags started on the renderer's handles ----

// The main state over a headless track with a track renderer whose scene renderer draws and
// hit-tests the gizmo; its main camera shows what the editor camera sees.
class MainStateHandles : public MainState {
protected:
    void SetUp() override
    {
        MainState::SetUp();
        if (HasFatalFailure())
            return;
        m_renderer = std::make_unique<TrackRenderer>(*m_track);
        m_renderer->initGraphics();
        ASSERT_NE(m_renderer->getDeferredRenderer(), nullptr);
        TrackTestAccess::setRenderer(*m_track, m_renderer.get());
        m_game->game->m_pTrackRenderer = m_renderer.get();
    }
    void TearDown() override
    {
        // The game does not own it.
        m_game->game->m_pTrackRenderer = nullptr;
        MainState::TearDown();
        TrackTestAccess::setRenderer(*m_track, nullptr);
        m_renderer.reset();
    }

    const kz::graphics::engine::Camera& view()
    {
        const kz::graphics::engine::Camera& editorCamera = *m_editor->getCamera();
        kz::graphics::engine::Camera& shown = *m_renderer->getMainCamera();
        shown.setPosition(editorCamera.getPosition());
        shown.setRotation(editorCamera.getRotation());
        shown.setFieldOfView(editorCamera.getFieldOfView());
        shown.updateMatrices();
        return shown;
    }
    // The size the renderer's picks take the screen to be.
    Vec2 screen() const
    {
        auto* display = kz::getService<kz::graphics::Display>();
        if (const kz::graphics::Texture* back = display != nullptr ? display->getBackBuffer() : nullptr)
            return Vec2(float(back->getWidth()), float(back->getHeight()));
        const SceneRendererDeferredX& frame = *m_renderer->getDeferredRenderer();
        return Vec2(float(frame.getScreenWidth()), float(frame.getScreenHeight()));
    }
    // One frame and one logic tick, with the main thread's rows run between them as the loop runs
    // them.
    void step()
    {
        view();
        main().prepareTick();
        m_mapper.clearPressed();
        m_mapper.clearReleased();
        main().tick();
        m_game->queue().processAll();
    }
    void steps(int count)
    {
        for (int i = 0; i < count; ++i)
            step();
    }
    // The camera looks at the selection's pivot from the distance along the heading and pitch.
    void lookAtSelection(float heading, float pitch, float distance)
    {
        kz::graphics::engine::Camera& camera = *m_editor->getCamera();
        const Quat facing = Editor::cameraOrientation(heading, pitch, 0.0f);
        camera.setRotation(facing);
        camera.setPosition(m_editor->getSelection().getPivotPosition() - facing.rotate(Vec3(0, 0, 1)) * distance);
        steps(2);
    }
    // The mouse on the handle's point, hovered until the renderer's pick has forced its axis.
    void hoverHandle(int32_t axis, float share)
    {
        Vec2 at;
        const Vec2 size = screen();
        ASSERT_TRUE(handlePixel(*m_renderer->getDeferredRenderer(), view(), axis, share, size.x, size.y, at));
        mouseTo(int32_t(std::lround(at.x)), int32_t(std::lround(at.y)));
        steps(2);
        float distance = 9999.0f;
        ASSERT_EQ(m_renderer->getDeferredRenderer()->pickHandleAxis(float(m_x), float(m_y), distance), axis);
        ASSERT_TRUE(m_editor->isActiveAxisForced());
        ASSERT_EQ(m_editor->getActiveAxis(), axis);
    }
    // Pressed where the mouse stands, then dragged by the step for the count of frames.
    void pressAndDrag(const Vec2& by, int frames)
    {
        mouseButton(true);
        step();
        for (int i = 0; i < frames; ++i) {
            mouseTo(m_x + int32_t(by.x), m_y + int32_t(by.y));
            step();
        }
    }
    void release()
    {
        mouseButton(false);
        step();
    }

    std::unique_ptr<TrackRenderer> m_renderer;
};

// The plain scale tool scales by its first axis's handle only.
TEST_F(MainStateHandles, TheScaleToolDraggedAlongTheSecondAndThirdAxesLeavesTheScale)
{
    zvtest::LogCapture quiet;
    enter(true);
    BaseObject* volume = object(librarytypes::kAreaClear, Vec3(0, 2, 20));
    m_editor->selectObject(volume);
    m_editor->setMouseTools(false);
    ASSERT_TRUE(m_editor->getShownButtonInfos().contains(Editor::ActionScale));
    lookAtSelection(0.2f, 0.3f, 12.0f);
    hoverHandle(0, 0.8f);
    pressAndDrag(Vec2(0, 0), 0);
    ASSERT_TRUE(main().isDraggingAxis());
    struct Case {
        int32_t axis;
        bool scales;
    };
    for (const Case& c : {Case{1, false}, Case{2, false}, Case{0, true}}) {
        SCOPED_TRACE(c.axis);
        // The active axis as the drag holds it.
        m_editor->setActiveAxis(c.axis);
        const Vec3 before = volume->getScale();
        for (int i = 0; i < 6; ++i) {
            mouseTo(m_x + 7, m_y - 9);
            step();
        }
        ASSERT_NE(main().getGizmoDelta(), Vec3()) << "the mouse moved along the gizmo";
        EXPECT_EQ(volume->getScale() != before, c.scales);
    }
    release();
    EXPECT_FALSE(main().isDraggingAxis());
}

// A stepped turn of 90 degrees steps once the mouse went more than 90 x pi/180 x 60 pixels.
TEST_F(MainStateHandles, AStepped90DegreeTurnNeedsMoreThan94Pixels)
{
    enter(true);
    BaseObject* box = crate(Vec3(0, 1, 20));
    m_editor->selectObject(box);
    m_editor->setMouseTools(false);
    ASSERT_EQ(m_editor->getRotateDegrees(), 90);
    lookAtSelection(0.0f, 0.4f, 14.0f);
    hoverHandle(0, 0.25f);
    keyEvent(kKeyCtrl, true);
    pressAndDrag(Vec2(0, 0), 0);
    ASSERT_TRUE(main().isDraggingAxis());
    const Quat start = m_editor->getSelection().getOrientation();
    int travelled = 0;
    for (; travelled < 94; ++travelled) {
        mouseTo(m_x + 1, m_y);
        step();
        ASSERT_TRUE(m_editor->getSelection().getOrientation() == start) << "turned after " << travelled + 1;
    }
    mouseTo(m_x + 1, m_y);
    step();
    // The angle between two orientations.
    const auto between = [](const Quat& a, const Quat& b) {
        return 2.0f * std::acos(std::min(1.0f, std::fabs(a.getNormalized().dotProduct(b.getNormalized()))));
    };
    const Quat turned = m_editor->getSelection().getOrientation();
    EXPECT_NEAR(between(turned, start), std::numbers::pi_v<float> / 2.0f, 1e-3f) << "one step after 95 pixels";
    // The next step needs as much again (the orientation read back from the turned members may
    // differ in its last bits).
    for (int i = 0; i < 94; ++i) {
        mouseTo(m_x + 1, m_y);
        step();
    }
    EXPECT_LT(between(m_editor->getSelection().getOrientation(), turned), 1e-3f) << "no second step after 94";
    mouseTo(m_x + 1, m_y);
    step();
    EXPECT_NEAR(between(m_editor->getSelection().getOrientation(), turned), std::numbers::pi_v<float> / 2.0f, 1e-3f)
        << "the second step after 95";
    keyEvent(kKeyCtrl, false);
    release();
}

// A press on the pivot handle starts a pivot drag only in the user pivot mode without pivot
// editing; otherwise the other rules decide.
TEST_F(MainStateHandles, APivotPressOutsideTheUserPivotModeNeverStartsAPivotDrag)
{
    enter(true);
    BaseObject* box = crate(Vec3(0, 1, 20));
    m_editor->selectObject(box);
    lookAtSelection(0.3f, 0.3f, 10.0f);
    struct Case {
        int32_t pivotMode;
        bool editing;
        bool pivotDrag;
        bool freeDrag;
        bool axisDrag;
    };
    // On the centre the axes' handles start too: without the pivot drag the axis drag takes it.
    const Case cases[] = {{0, false, false, false, true},
                          {1, false, false, false, true},
                          {3, false, false, false, true},
                          {2, false, true, false, false},
                          {2, true, false, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pivot mode " << c.pivotMode << (c.editing ? " editing" : ""));
        // The last case's release may have dropped or re-chosen the selection; the next press
        // comes too late to be a double click.
        steps(int(EditorStateMain::kDoubleClickFrames) + 1);
        m_editor->selectObject(box);
        m_editor->setPivotMode(c.pivotMode);
        m_editor->setPivotEditing(c.editing);
        m_editor->getSelection().updateGizmo();
        const Vec2 size = screen();
        const Vec2 centre = pixelOf(view(), m_editor->getSelection().getGizmoPosition(), size.x, size.y);
        mouseTo(int32_t(std::lround(centre.x)), int32_t(std::lround(centre.y)));
        step();
        ASSERT_TRUE(m_renderer->getDeferredRenderer()->pickHandleCentre(float(m_x), float(m_y)));
        mouseButton(true);
        step();
        EXPECT_TRUE(main().isPivotClickArmed());
        EXPECT_EQ(main().isDraggingPivot(), c.pivotDrag);
        EXPECT_EQ(main().isDraggingFree(), c.freeDrag);
        EXPECT_EQ(main().isDraggingAxis(), c.axisDrag);
        mouseButton(false);
        step();
        EXPECT_FALSE(main().isDraggingPivot() || main().isDraggingFree() || main().isDraggingAxis())
            << "a click ends every drag";
    }
}

// The follow-up work of a manipulation is asked for once, in the tick after its last change.
TEST_F(MainStateHandles, AManipulationOverSeveralTicksRaisesItsPendingBitsOnce)
{
    enter(false);
    BaseObject* point = linePoint(Vec3(0, 0, 20));
    BaseObject* clear = object(librarytypes::kAreaClear, Vec3(3, 0, 20));
    BaseObject* decal =
        objectOf(newEntry(0x57A3B002u, ObjectGroup::kDefinitionTerrainDecal), Vec3(-3, 0, 20), nullptr, {}, false);
    ObjectGroupSelection& selection = m_editor->getSelection();
    m_editor->selectObject(point);
    ASSERT_TRUE(selection.addObject(clear));
    ASSERT_TRUE(selection.addObject(decal));
    m_editor->showHelpPage(2);
    ASSERT_TRUE(m_editor->getShownButtonInfos().contains(Editor::ActionMove));
    lookAtSelection(0.0f, 0.3f, 15.0f);
    // Quiet: whatever the start asked for is asked once and done with.
    steps(2);
    m_editor->clearPendingFlags();
    const uint32_t kFollowUp = Editor::PendingCheckpointPlacement | Editor::PendingAreaClear | Editor::PendingDecals;
    padAxis(Pad::ControlLeftStickX, 20000);
    int moving = 0;
    std::vector<uint32_t> raised;
    for (int tick = 0; tick < 30; ++tick) {
        if (tick == 8)
            padAxis(Pad::ControlLeftStickX, 0);
        const Vec3 before = selection.getPivotPosition();
        view();
        main().prepareTick();
        m_mapper.clearPressed();
        m_mapper.clearReleased();
        m_editor->clearPendingFlags();
        main().tick();
        // The pivot worked out again from the moved members may differ in its last bits.
        moving += (selection.getPivotPosition() - before).getLength() > 1e-5f ? 1 : 0;
        raised.push_back(m_editor->getPendingFlags() & kFollowUp);
        m_game->queue().processAll();
    }
    EXPECT_GT(moving, 5) << "the stick moved the selection over several ticks";
    int raisedTicks = 0;
    int raisedAt = -1;
    for (int tick = 0; tick < 30; ++tick)
        if (raised[tick] != 0) {
            ++raisedTicks;
            EXPECT_EQ(raised[tick], kFollowUp);
            raisedAt = tick;
        }
    EXPECT_EQ(raisedTicks, 1);
    // The selection moved in ticks 0 to moving - 1.
    EXPECT_EQ(raisedAt, moving) << "in the first tick without a change";
}

// With both triggers fully pressed their difference is 0: nothing turns, scales or lifts.
TEST_F(MainStateHandles, BothTriggersFullyPressedChangeNothing)
{
    zvtest::LogCapture quiet;
    enter(false);
    BaseObject* box = crate(Vec3(0, 1, 20));
    BaseObject* volume = object(librarytypes::kAreaClear, Vec3(6, 1, 20));
    for (BaseObject* made : {box, volume}) {
        m_editor->selectObject(made);
        lookAtSelection(0.0f, 0.3f, 12.0f);
        // Fully pressed together, then the right alone.
        for (int left : {255, 0}) {
            const int right = 255;
            const Quat orientation = m_editor->getSelection().getOrientation();
            const Vec3 scale = made->getScale();
            padAxis(Pad::ControlRightTriggerAxis, right);
            padAxis(Pad::ControlLeftTriggerAxis, left);
            steps(3);
            const bool changed =
                !(m_editor->getSelection().getOrientation() == orientation) || made->getScale() != scale;
            EXPECT_EQ(changed, left == 0) << (made == box ? "crate" : "area clear") << " left trigger " << left;
            padAxis(Pad::ControlRightTriggerAxis, 0);
            padAxis(Pad::ControlLeftTriggerAxis, 0);
            steps(1);
        }
        m_editor->dropSelection();
    }
}

// The height tool's drag lifts the terrain stamp by a fifth of the mouse's move along its axis.
TEST_F(MainStateHandles, TheHeightDragOfATerrainStampMovesItsHeightAmount)
{
    zvtest::LogCapture quiet;
    enter(true);
    BaseObject* hill =
        objectOf(newEntry(0x57A3B003u, ObjectGroup::kDefinitionTerrainHeight), Vec3(0, 0, 20), nullptr, {}, false);
    TerrainModificationRecord* record = TerrainStampRows::stampOf(hill);
    ASSERT_NE(record, nullptr);
    m_editor->selectObject(hill);
    m_editor->setDecalMode(2);
    m_editor->setMouseTools(false);
    ASSERT_TRUE(m_editor->getShownButtonInfos().contains(Editor::ActionAdjustHeight));
    ASSERT_EQ(m_editor->getSelection().getGizmoKind(), ObjectGroupSelection::GizmoHeightBox);
    lookAtSelection(0.0f, 0.35f, 12.0f);
    hoverHandle(1, 0.7f);
    const float before = record->getHeightAmount();
    pressAndDrag(Vec2(0, 0), 0);
    float moved = 0.0f;
    for (int i = 0; i < 10; ++i) {
        mouseTo(m_x, m_y - 4);
        view();
        main().prepareTick();
        m_mapper.clearPressed();
        m_mapper.clearReleased();
        moved += main().getGizmoDelta().y;
        main().tick();
        m_game->queue().processAll();
    }
    release();
    ASSERT_GT(moved, 0.0f) << "up the screen is up the height axis";
    EXPECT_NEAR(record->getHeightAmount() - before, 0.2f * moved, 1e-4f);
}

// ---- In the game: the sample track's crate dragged by its red handle ----

TEST_F(EditorMainInGame, ACrateDraggedByItsRedHandleMovesAlongThatAxisOnly)
{
    openSampleTrack();
    if (HasFatalFailure())
        return;
    Editor& editor = *game().m_pEditor;
    Track& track = *game().m_pTrack;
    const std::vector<kz::BaseObject*> crates = zvtest::objectsOfEntry(track, kSampleCrate);
    ASSERT_FALSE(crates.empty());
    lookAtThroughCursor(*crates.front(), 9.0f);
    // A click selects it; the mouse tools move it along its arrows.
    m_input.button(true);
    runFrames(1);
    m_input.button(false);
    runFrames(kSettleFrames);
    ASSERT_EQ(editor.getMode(), Editor::ModeSelection);
    ASSERT_EQ(editor.getSelection().getCount(), 1);
    ASSERT_TRUE(editor.hasMouseTools());
    kz::BaseObject* selected = editor.getSelection().getFirstMember();
    const SceneRendererDeferredX& frame = *game().m_pTrackRenderer->getDeferredRenderer();
    const kz::graphics::engine::Camera& shown = *game().m_pTrackRenderer->getMainCamera();
    ASSERT_EQ(frame.getTransformHandles().m_mode, TransformHandleState::kTranslate);

    // The mouse on the red (first) arrow, near its tip where it stands clear of the crate.
    Vec2 at;
    ASSERT_TRUE(handlePixel(frame, shown, 0, 0.8f, float(kFrameWidth), float(kFrameHeight), at));
    m_input.moveTo(int32_t(std::lround(at.x)), int32_t(std::lround(at.y)));
    runFrames(kSettleFrames);
    float pickDistance = 9999.0f;
    ASSERT_EQ(frame.pickHandleAxis(float(std::lround(at.x)), float(std::lround(at.y)), pickDistance), 0)
        << "the renderer finds the red handle under the mouse";
    ASSERT_TRUE(editor.isActiveAxisForced());
    ASSERT_EQ(editor.getActiveAxis(), 0);
    EXPECT_EQ(frame.getTransformHandles().m_highlightedAxis, 0) << "the hovered handle is highlighted";

    // Dragged 120 pixels along the arrow's direction on the screen, then released.
    const Vec3 axis = editor.getSelection().frameVector(Vec3(1, 0, 0)).getNormalized();
    selected->updateTransformMatrix();
    const Vec3 before = selected->getTransformedPosition();
    const Vec2 start = pixelOf(shown, before, float(kFrameWidth), float(kFrameHeight));
    const Vec2 towards =
        (pixelOf(shown, before + axis, float(kFrameWidth), float(kFrameHeight)) - start).getNormalized();
    const float distance = (editor.getCamera()->getPosition() - editor.getSelection().getPivotPosition()).getLength();
    const int32_t snapshotsBefore = editor.getSnapshotCount();
    const int32_t fromX = int32_t(std::lround(at.x));
    const int32_t fromY = int32_t(std::lround(at.y));
    m_input.button(true);
    runFrames(1);
    constexpr int kSteps = 30;
    for (int i = 1; i <= kSteps; ++i) {
        const float travelled = 120.0f * float(i) / float(kSteps);
        m_input.moveTo(fromX + int32_t(std::lround(towards.x * travelled)),
                       fromY + int32_t(std::lround(towards.y * travelled)));
        runFrames(1);
    }
    m_input.button(false);
    runFrames(kSettleFrames);
    ASSERT_EQ(editor.getSelection().getFirstMember(), selected);
    selected->updateTransformMatrix();
    const Vec3 moved = selected->getTransformedPosition() - before;
    const float along = moved.dotProduct(axis);
    const Vec3 across = moved - axis * along;
    const float screenTravel =
        (pixelOf(shown, selected->getTransformedPosition(), float(kFrameWidth), float(kFrameHeight)) - start)
            .getLength();
    // What the mouse asked for: 120 pixels of 1/720 of the camera's distance each, seen along the axis.
    const Vec2 mouseMoved(float(m_input.x() - fromX), float(m_input.y() - fromY));
    const float asked = mouseMoved.dotProduct(towards) * distance / 720.0f;
    std::printf("[ editor gizmo drag ] the crate moved %.4f along its red axis (asked %.4f, %.2f%%), %.6f across; "
                "on the screen %.1f pixels for the mouse's 120 at %.1f away\n",
                along, asked, 100.0f * along / asked, across.getLength(), screenTravel, distance);
    EXPECT_GT(along, 0.5f) << "moved along the red axis";
    EXPECT_LT(across.getLength(), 1e-3f * std::max(1.0f, along)) << "and along it only";
    EXPECT_NEAR(along, asked, 0.05f * asked);
    EXPECT_EQ(editor.getSnapshotCount(), snapshotsBefore) << "a drag records nothing until the drop";

    // The picture: the crate moved, its handles around the pivot.
    const std::vector<uint8_t> picture = grab();
    ASSERT_EQ(picture.size(), size_t(kFrameWidth) * kFrameHeight * 3);
    EXPECT_TRUE(gfxtest::writePng(gfxtest::outputPath("editor_gizmo_drag.png"), kFrameWidth, kFrameHeight, picture));
    const Vec2 pivot =
        pixelOf(shown, editor.getSelection().getGizmoPosition(), float(kFrameWidth), float(kFrameHeight));
    int red = 0;
    int blue = 0;
    for (int y = std::max(0, int(pivot.y) - 40); y < std::min(kFrameHeight, int(pivot.y) + 40); ++y)
        for (int x = std::max(0, int(pivot.x) - 40); x < std::min(kFrameWidth, int(pivot.x) + 40); ++x) {
            const size_t i = (size_t(y) * kFrameWidth + size_t(x)) * 3;
            red += picture[i] >= 100 && picture[i + 1] < 50 && picture[i + 2] < 50 ? 1 : 0;
            blue += picture[i + 2] >= 100 && picture[i] < 50 && picture[i + 1] < 50 ? 1 : 0;
        }
    std::printf("[ editor gizmo drag ] around the pivot at (%.0f, %.0f): %d red and %d blue handle pixels\n", pivot.x,
                pivot.y, red, blue);
    EXPECT_GE(red, 10) << "the red arrow is drawn at the moved crate";
    EXPECT_GE(blue, 10) << "and the blue one";

    // The drop records one snapshot of the moved crate.
    m_input.moveTo(kFrameWidth / 2, 2);
    runFrames(kSettleFrames);
    m_input.button(true);
    runFrames(1);
    m_input.button(false);
    runFrames(kSettleFrames);
    EXPECT_TRUE(editor.getSelection().getCount() == 0 || editor.getSelection().getFirstMember() != selected);
    EXPECT_EQ(editor.getSnapshotCount(), snapshotsBefore + 1) << "one undo snapshot after the drop";
}

} // namespace editor_state_main_gizmo_test
