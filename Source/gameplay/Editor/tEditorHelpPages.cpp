/*
 * Fills the editor's help bar for a page number and, on two of the pages, sets up the matching
 * Flash toolbar. A page gathers action ids in one array, partly from fixed lists and partly from
 * the editor's state, such as undo, object picking or a taken screenshot. That array then goes
 * through a shared last step, which rebuilds the map of shown button infos from the table of known
 * actions and flags the change as pending.
 */
#include "Source/gameplay/Editor/tEditor.h"

#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/localization/kzLocalizator.h"
#include "kz/localization/kzLocalizedFormat.h"
#include "kz/system/kzServiceRegistry.h"

#include <algorithm>

namespace editor_pages {

constexpr int32_t kFirstTutorialMessage = 0;

void appendActions(kz::DynamicArray<int32_t>& list, std::initializer_list<int32_t> actions)
{
    for (int32_t action : actions)
        list.pushBack(action);
}

kz::String localizedText(const char* id)
{
    auto* localizator = kz::getService<kz::localization::Localizator>();
    return kz::localization::shownText(localizator, id);
}

} // namespace editor_pages

// The page decides both what the help bar shows and which actions the main state accepts.
void Editor::showHelpPage(int32_t page)
{
    using editor_pages::appendActions;
    m_helpPage = page;
    kz::DynamicArray<int32_t> actions(16);
    switch (page) {
    case 0:
        appendActions(actions, {ActionSelect, ActionMultiselect, ActionNewObject, ActionSimulatePhysicsToggle,
                                ActionResetCamera, ActionCameraMode, ActionCameraSpeedAdjust});
        // Read at the moment of the call: undo or redo becoming possible later does not change the
        // list built here.
        if (canUndo())
            actions.pushBack(ActionUndo);
        if (canRedo())
            actions.pushBack(ActionRedo);
        actions.pushBack(ActionEditorMenu);
        break;
    case 1:
        appendActions(actions, {ActionSelect, ActionSimulatePhysicsToggle, ActionResetCamera, ActionCameraMode,
                                ActionCameraSpeedAdjust, ActionEditorMenu});
        break;
    case 2:
        // These numbers share the array with action ids, so this page depends on the range check
        // in installButtonInfos.
        collectSharedPropertyClasses(actions);
        actions.pushBack(ActionPcFocusOnSelection);
        break;
    case 3: {
        if (m_pickingSnapObject)
            appendActions(actions, {ActionPickSnappingObject, ActionResetSnappingToWorld, ActionConfirm});
        else if (m_pickingCharacter)
            appendActions(actions, {ActionPickGameCharacter, ActionConfirm});
        else
            appendActions(actions, {ActionAddRemoveFromSelection, ActionRemoveAllFromSelection, ActionConfirm});
        // Resetting the camera is offered here just for a track that has at least one checkpoint.
        const Track* world = track();
        if (world != nullptr && world->getCheckpoints().getCount() > 0)
            actions.pushBack(ActionResetCamera);
        appendActions(actions, {ActionCameraMode, ActionCameraSpeedAdjust});
        break;
    }
    case 4:
        appendActions(actions, {ActionPlaceStartPoint, ActionPrevStartLocation, ActionNextStartLocation,
                                ActionRandomTimeofday, ActionRandomWeather, ActionRandomLongitude, ActionCameraMode,
                                ActionCameraSpeedAdjust, ActionEditorMenu});
        // The tutorial message belongs to editor kind 0; the toolbar below is set up for every
        // kind.
        if (m_editorKind == 0)
            FlashCallBacks::showTutorialInfo(editor_pages::kFirstTutorialMessage,
                                             editor_pages::localizedText("EDITOR_TUTORIAL_PART_1"));
        FlashCallBacks::setupEditorToolbar(FlashCallBacks::kToolbarNewTrack);
        break;
    case 5:
        appendActions(actions, {ActionPlacePathPoint, ActionPlaceEndPoint, ActionBack, ActionAdjustCurveShoulders,
                                ActionResetCurve, ActionCameraMode, ActionCameraSpeedAdjust, ActionEditorMenu});
        FlashCallBacks::setupEditorToolbar(FlashCallBacks::kToolbarDrivingLine);
        break;
    case 6:
        actions.pushBack(ActionTakeScreenshot);
        if (m_screenshot != nullptr)
            actions.pushBack(ActionUseScreenshot);
        // Back is missing in one case: a screenshot exists but no previous one, which leaves take
        // and use. With no screenshot the choices are take and back, with both all three.
        if (m_screenshot == nullptr || m_previousScreenshot != nullptr)
            actions.pushBack(ActionBack);
        appendActions(actions, {ActionSimulatePhysicsToggle, ActionCameraMode, ActionCameraSpeedAdjust});
        break;
    // An unknown page leaves the array empty but is still installed, so the bar is cleared and
    // does not keep the last page's entries.
    default:
        break;
    }
    installButtonInfos(actions);
}

// Replaces the whole map and sorts the caller's array in place.
void Editor::installButtonInfos(kz::DynamicArray<int32_t>& actions)
{
    m_shownButtonInfos.clear();
    // Ascending ids make the insertion order independent of the order in which a page listed its
    // actions.
    std::sort(actions.begin(), actions.end());
    for (int32_t action : actions) {
        // Property classes outside the table have no entry.
        if (action >= 0 && action < kActionCount)
            m_shownButtonInfos.insert(action, m_buttonInfos[action]);
    }
    addPendingFlags(PendingButtonInfo);
}
