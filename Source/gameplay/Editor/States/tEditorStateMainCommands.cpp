// The main editing state's keyboard-and-mouse work before the mode's handler in modes 0 to 2: the
// area selection dragged with the mouse, the menus' filter commands, and the actions common to the
// three modes (hovering, the multi-select button and Shift, the tool, space and pivot choices, the
// driving-line stepping, clicks); and the tests of what the frame brought.
#include "Source/gameplay/Editor/States/tEditorStateMain.h"

#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/drivingline/tDrivingLineSet.h"
#include "Source/gameplay/managers/tBuildingSeed.h"
#include "Source/gameplay/managers/tBuildingSeedManager.h"
#include "Source/gameplay/track/tTrack.h"

#include <initializer_list>

namespace editor_state_main_commands {

using Vec2 = kz::Vector2<float>;
using Vec3 = kz::Vector3<float>;

// The filter commands in the order they are carried out, with the bit each toggles.
struct FilterCommand {
    const char* name;
    uint32_t bit;
};
// Together the entries use eight different bits, 0x01 to 0x80, so no two commands toggle the same
// one.
constexpr FilterCommand kFilterCommands[] = {
    {"Filter_Tools", 0x80},  {"Filter_Effects", 0x40},     {"Filter_Terrain", 0x20}, {"Filter_Trigger", 0x08},
    {"Filter_Spline", 0x10}, {"Filter_Checkpoints", 0x01}, {"Filter_Foliage", 0x02}, {"Filter_Objects", 0x04},
};

// The area selector follows the mouse's sideways moves by this much per pixel.
constexpr float kAreaScalePerPixel = 0.1f;
// A drag makes an area selector after this many frames; one that hit nothing only when it is at
// least kAreaMinDragSQ (squared pixels) long and has lasted kAreaMissFrames.
constexpr uint32_t kAreaDragFrames = 5;
// Equals a straight drag of 100 pixels; a drag of 60 by 80 also just reaches it, as 3600 + 6400 =
// 10000.
constexpr int64_t kAreaMinDragSQ = 10000;
constexpr uint32_t kAreaMissFrames = 20;
constexpr float kAreaPickReach = 270.0f;
// How long after cursor activity a grab's hover stays on the one object.
constexpr uint32_t kGrabSingleHoverFrames = 30;

// The object mover moves the selection's buildings: their blocks gave way to move markers.
bool buildingsMoving(Track* world)
{
    // Without a track or a seed manager nothing can be moving, so callers carry on as usual.
    BuildingSeedManager* seeds = world != nullptr ? world->getBuildingSeedManager() : nullptr;
    if (seeds == nullptr)
        return false;
    for (const BuildingSeed* seed : seeds->getSeeds())
        if (seed != nullptr && seed->isMoving())
            return true;
    return false;
}

// The mode to return to when grab mode ends: what is selected by then decides, not the mode that
// was active before the grab.
int32_t selectedOrFreeMode(Editor& editor)
{
    return editor.getSelection().getCount() > 0 ? Editor::ModeSelection : Editor::ModeFree;
}

} // namespace editor_state_main_commands

// ---- What the frame brought ----

bool EditorStateMain::received(const char* command) const
{
    // Looking a command up does not remove it, so several tests in one frame can see the same
    // command.
    for (const kz::String& entry : m_uiCommands)
        if (entry == command)
            return true;
    return false;
}

bool EditorStateMain::onPage(const Editor& editor, int32_t action)
{
    return editor.getShownButtonInfos().contains(action);
}

namespace editor_state_main_commands {

// Whether the test holds for one of the controls bound to the action.
template <typename Test>
bool anyBoundControl(const Editor& editor, int32_t action, Test test)
{
    // The range test must come before the array access; an action without an entry counts as
    // having no controls.
    if (action < 0 || action >= Editor::kActionCount || editor.getButtonInfos()[action] == nullptr)
        return false;
    // Negative entries stand for no control and must be skipped before the cast, which would turn
    // them into huge unsigned numbers.
    for (int32_t control : editor.getButtonInfos()[action]->controls)
        if (control >= 0 && test(static_cast<uint32_t>(control)))
            return true;
    return false;
}

} // namespace editor_state_main_commands

// Tests the bound controls alone, whether or not the action is on the shown page; pressed() adds
// the page test.
bool EditorStateMain::entryPressed(const Editor& editor, int32_t action)
{
    return editor_state_main_commands::anyBoundControl(editor, action, controlPressed);
}

bool EditorStateMain::entryReleased(const Editor& editor, int32_t action)
{
    return editor_state_main_commands::anyBoundControl(editor, action, controlReleased);
}

bool EditorStateMain::pressed(const Editor& editor, int32_t action)
{
    return onPage(editor, action) && entryPressed(editor, action);
}

bool EditorStateMain::held(const Editor& editor, int32_t action)
{
    return onPage(editor, action) && editor_state_main_commands::anyBoundControl(editor, action, controlHeld);
}

// ---- Mouse area drag and filters ----

void EditorStateMain::runAreaDragAndFilters(Editor& editor)
{
    using namespace editor_state_main_commands;
    // Filter commands are skipped along with the area drag here, since both are handled below this
    // return.
    if (buildingsMoving(currentTrack()) || selectionDragRuns() || (controlHeld(kMouseLeft) && controlHeld(kMouseRight)))
        return;
    ObjectGroupSelection& selection = editor.getSelection();
    // 1.
    if (selection.hasAreaSelectors(false)) {
        if (m_clicked) {
            // The objects touching the area selector, unless one of them is an area selector.
            ObjectGroup touched;
            // Works on a copy, so that it can be emptied below while the editor's hover group
            // stays as it is until the end of the click.
            for (kz::BaseObject* member : editor.getHoverGroup().getMembers())
                touched.addObject(member);
            if (touched.hasAreaSelectors(false))
                touched.clear();
            // The selectors go first, while the selection still holds them; clearing it beforehand
            // would leave nothing to find them by.
            selection.removeAreaSelectors();
            selection.clear();
            // In grab mode the area adds to or takes from the earlier selection, which runAreaDrag
            // saved before the selector replaced it. In other modes the touched objects are
            // handled as one click on a group.
            if (editor.getMode() == Editor::ModeGrab) {
                editor.restoreSavedSelection();
                editor.toggleSelection(touched);
            } else if (touched.getCount() > 0) {
                editor.clickGroup(touched);
            }
            editor.setHovered(nullptr, nullptr);
            editor.clearHoverGroup();
            // Selection mode needs something selected, so a click that caught nothing falls back
            // to free mode. Grab mode stays as it is.
            if (selection.getCount() == 0 && editor.getMode() == Editor::ModeSelection)
                editor.setMode(Editor::ModeFree);
            return;
        }
        // Signed: 10 pixels to the right add 1.0 to the scale, 10 to the left take 1.0 away.
        const float grow = static_cast<float>(m_mouseX - m_prevMouseX) * kAreaScalePerPixel;
        // With no sideways movement the code goes on to the filter commands, so these still work
        // while a selector is selected.
        if (m_held && grow != 0.0f) {
            editor.setFreshCopy(false);
            selection.addToScale(grow);
            return;
        }
    } else if (m_held && m_dragging && m_holdFrames > kAreaDragFrames) {
        // 2.
        runAreaDrag(editor);
        return;
    }
    // 3.
    runFilterCommands(editor);
}

void EditorStateMain::runAreaDrag(Editor& editor)
{
    using namespace editor_state_main_commands;
    if (editor.getSelection().hasAreaSelectors(false))
        editor.cancelAreaSelector();
    // Must come before the selector is placed: a click in grab mode later restores this selection.
    // A drag that places nothing yet saves again on the next call.
    editor.saveSelection();
    // The selector is aimed at the halfway point of the drag: from (100, 200) to (300, 400) the
    // pick goes through (200, 300).
    const Vec2 middle(static_cast<float>(m_dragStartX + m_mouseX) * 0.5f,
                      static_cast<float>(m_dragStartY + m_mouseY) * 0.5f);
    kz::BaseObject* part = nullptr;
    Vec3 hitPoint;
    Vec3 direction;
    if (pickAt(middle, kAreaPickReach, false, true, part, hitPoint, direction) != nullptr) {
        placeAreaSelector(editor, &hitPoint);
        return;
    }
    // The squares are computed in 64 bits, so a long drag cannot overflow the sum.
    const int64_t dx = m_mouseX - m_dragStartX;
    const int64_t dy = m_mouseY - m_dragStartY;
    // Both limits must be met. A 120-pixel drag in its 19th frame still waits, and the next call
    // tries again from the start, including the first pick.
    if (dx * dx + dy * dy < kAreaMinDragSQ || m_holdFrames < kAreaMissFrames)
        return;
    part = nullptr;
    // The second pick differs from the first only in its third argument. If it misses too, the
    // selector is still made, but without a position.
    const bool hit = pickAt(middle, kAreaPickReach, true, true, part, hitPoint, direction) != nullptr;
    placeAreaSelector(editor, hit ? &hitPoint : nullptr);
}

void EditorStateMain::placeAreaSelector(Editor& editor, const kz::Vector3<float>* at)
{
    editor.beginPlacement(Editor::PlacementLibraryObject, librarytypes::kAreaSelector,
                          static_cast<uint32_t>(m_areaShape));
    // With no position the inserted selector stays where the insertion put it; after a failed
    // insertion there is nothing to move.
    if (!editor.insertPlacement(librarytypes::kAreaSelector) || at == nullptr)
        return;
    ObjectGroupSelection& selection = editor.getSelection();
    // The move comes first, then its transforms are committed to the members, and the derived data
    // is updated last so that it reflects the new place.
    selection.moveTo(*at);
    selection.commitMemberTransforms(false);
    selection.updateDerivedData();
}

void EditorStateMain::runFilterCommands(Editor& editor)
{
    using namespace editor_state_main_commands;
    for (const FilterCommand& filter : kFilterCommands) {
        if (!received(filter.name))
            continue;
        editor.toggleFilterFlags(filter.bit);
        // The -1 takes the place of the area shape, which only the shape command below passes on.
        FlashCallBacks::refreshFilters(static_cast<int32_t>(editor.getFilterFlags()), -1);
    }
    if (received("Filter_ToggleShape")) {
        // Alternates between 1 and 2; any value other than 1 becomes 1.
        m_areaShape = m_areaShape == 1 ? 2 : 1;
        FlashCallBacks::refreshFilters(static_cast<int32_t>(editor.getFilterFlags()), m_areaShape);
    }
}

// ---- Common keyboard-and-mouse actions ----

void EditorStateMain::runCommonActions(Editor& editor)
{
    using namespace editor_state_main_commands;
    ObjectGroupSelection& selection = editor.getSelection();
    // Read once on entry. The steps below that change the mode return at once, so later tests
    // don't work with an outdated value.
    const int32_t mode = editor.getMode();
    // 1.
    editor.clearHoverGroup();
    if (selection.hasAreaSelectors(false)) {
        editor.hoverAreaSelectorContents();
    } else if (editor.getHoveredObject() != nullptr) {
        // With cursor activity at frame 100, frame 130 still hovers the single object and frame
        // 131 is the first to hover more.
        const bool single = mode == Editor::ModeGrab &&
                            editor.getFrameCounter() - editor.getCursorActivityFrame() <= kGrabSingleHoverFrames;
        editor.pickObject(editor.getHoveredObject(), editor.getHoveredPart(), !single);
    }
    // 2.
    if (entryReleased(editor, Editor::ActionMultiselect)) {
        // The release is tested without the page, so grab mode ends even if the button is no
        // longer shown.
        editor.setMode(selectedOrFreeMode(editor));
        zeroSticks();
        tapMultiselect(editor, true);
        return;
    }
    // 3.
    if (controlReleased(kKeyShift)) {
        editor.setMode(selectedOrFreeMode(editor));
        zeroSticks();
        return;
    }
    // 4.
    if ((entryPressed(editor, Editor::ActionMultiselect) || controlPressed(kKeyShift)) && mode != Editor::ModeGrab &&
        onPage(editor, Editor::ActionMultiselect)) {
        // Entered only from another mode, so Shift and the button pressed together don't start it
        // twice.
        editor.setMode(Editor::ModeGrab);
        zeroSticks();
        return;
    }
    // 5.
    if (!selectionDragRuns() && runToolChoices(editor))
        return;
    // 6.
    if (!plainClick())
        return;
    // While buildings are being moved a click never changes the selection; at most it closes the
    // object mover.
    if (buildingsMoving(currentTrack())) {
        if (mode == Editor::ModeSelection && !m_dragging && !editor.isToolbarFocused())
            FlashCallBacks::closeObjectMover();
        return;
    }
    if (mode == Editor::ModeGrab)
        editor.toggleSelection(editor.getHoverGroup());
    else if (mode == Editor::ModeSelection && m_pivotClickArmed &&
             editor.getPivotMode() == ObjectGroupSelection::PivotUser)
        editor.togglePivotEditing();
    else
        editor.clickGroup(editor.getHoverGroup());
    editor.setSimulation(false, false, false);
}

// The first match wins and returns true, which makes the caller skip its click handling for this
// frame. Triggers and sticks come before menu commands, and those before keys.
bool EditorStateMain::runToolChoices(Editor& editor)
{
    const bool decalTools = onPage(editor, Editor::ActionChangeDecalMode);
    if (onPage(editor, Editor::ActionRotate) && (m_leftTrigger > 0 || m_rightTrigger > 0)) {
        editor.setMouseTools(false);
        editor.setGizmoSpace(ObjectGroupSelection::FrameLocal);
        return true;
    }
    // The test is against exact zero, so any remaining stick value counts as movement.
    const bool sticksMove =
        m_lookVelocity.x != 0.0f || m_lookVelocity.y != 0.0f || m_moveVelocity.x != 0.0f || m_moveVelocity.y != 0.0f;
    if (onPage(editor, Editor::ActionMove) && sticksMove) {
        editor.setMouseTools(true);
        editor.setGizmoSpace(ObjectGroupSelection::FrameScreen);
        return true;
    }
    if (received("Move")) {
        editor.setMouseTools(true);
        if (decalTools)
            editor.setDecalMode(0);
        return true;
    }
    // The decal mode each tool stands for; the curve tool has none.
    const struct {
        const char* command;
        // -1 leaves the current decal mode alone.
        int32_t decalMode;
    } kTools[] = {{"Rotate", 0}, {"Scale", 1}, {"Height", 2}, {"Spline", -1}};
    for (const auto& tool : kTools) {
        if (!received(tool.command))
            continue;
        editor.setMouseTools(false);
        if (decalTools && tool.decalMode >= 0)
            editor.setDecalMode(tool.decalMode);
        return true;
    }
    const char* const spaces[] = {"Global", "Local", "Screen"};
    // The position in the array is the space number passed on, so the order of the names matters.
    for (int32_t space = 0; space < 3; ++space) {
        if (received(spaces[space])) {
            editor.setGizmoSpace(space);
            return true;
        }
    }
    if (received("PrevSpline") || received("NextSpline")) {
        // If both commands arrive in one frame, the step goes forward.
        stepSpline(editor, received("NextSpline"));
        return true;
    }
    if (received("FocusSelection")) {
        m_focusSelection = true;
        return true;
    }
    // Ctrl blocks only the key choices below; the menu commands above have already been handled,
    // and the caller may still process a click.
    if (controlHeld(kKeyCtrl))
        return false;
    if (controlReleased(kKeyTab)) {
        // Without decal tools Tab just switches the two tool sets. With them it goes from the
        // mouse tools to decal mode 0, and from mode 2 back to the mouse tools.
        if (!decalTools) {
            editor.setMouseTools(!editor.hasMouseTools());
            if (!editor.hasMouseTools())
                editor.setGizmoSpace(ObjectGroupSelection::FrameLocal);
        } else if (editor.hasMouseTools()) {
            editor.setMouseTools(false);
            editor.setDecalMode(0);
        } else if (editor.getDecalMode() == 2) {
            editor.setMouseTools(true);
            editor.setDecalMode(0);
        } else {
            editor.cycleDecalMode();
        }
        return true;
    }
    if (controlReleased(kKeyB)) {
        // With the mouse tools the space runs 0, 1, 2, 0; the other tools always get the local
        // space.
        editor.setGizmoSpace(editor.hasMouseTools() ? (editor.getGizmoSpace() + 1) % 3
                                                    : static_cast<int32_t>(ObjectGroupSelection::FrameLocal));
        return true;
    }
    if (controlReleased(kKeyN)) {
        editor.setPivotMode((editor.getPivotMode() + 1) % 4);
        return true;
    }
    return false;
}

// ---- Stepping through the driving line's points ----

const DrivingLineControlPoint* EditorStateMain::stepSplinePoint(const DrivingLine::PointList& points,
                                                                const DrivingLineControlPoint* current, bool forward)
{
    if (points.getCount() < 2)
        return nullptr;
    const DrivingLine::PointNode* node = points.getHead();
    // Compares addresses and never reads through current, so a null or outdated pointer simply
    // isn't found.
    while (node != nullptr && &node->m_value != current)
        node = node->m_next;
    if (forward) {
        const DrivingLine::PointNode* next = node != nullptr ? node->m_next : nullptr;
        // A point without an object marks the list's end. In S, A, B, E, where S and E have none,
        // stepping forward from B meets E and wraps to A. An unknown current point also gives A.
        if (next == nullptr || next->m_value.object == nullptr)
            next = points.getHead()->m_next;
        return &next->m_value;
    }
    const DrivingLine::PointNode* previous = node != nullptr ? node->m_prev : nullptr;
    // The mirror case: backward from A meets S and wraps to B, as does an unknown current point.
    if (previous == nullptr || previous->m_value.object == nullptr)
        previous = points.getTail()->m_prev;
    return &previous->m_value;
}

void EditorStateMain::stepSpline(Editor& editor, bool forward)
{
    Track* world = currentTrack();
    if (world == nullptr)
        return;
    const DrivingLineControlPoint* point =
        stepSplinePoint(world->getDrivingLines().getMasterPoints(), m_currentSplinePoint, forward);
    if (point == nullptr)
        return;
    m_currentSplinePoint = point;
    // Emptied first, so that the group selected below holds only what this pick adds.
    editor.clearHoverGroup();
    if (editor.getSelection().getCount() > 0)
        editor.dropSelection();
    // A list of just the two end points yields one without an object; the hover group then stays
    // empty.
    if (point->object != nullptr)
        editor.pickObject(const_cast<kz::BaseObject*>(point->object), nullptr, false);
    editor.selectGroup(editor.getHoverGroup());
    m_focusSelection = true;
}
