// The editor's menu state: the track's load and save results turned into the next step of the
// track flows and into the menus' messages.
#include "Source/gameplay/Editor/States/tEditorStateMenu.h"

#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/settings/tTrackSettings.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/tGameBase.h"
#include "kz/system/kzStorageDeviceManager.h"
#include "kz/system/kzSystem.h"

namespace editor_state_menu {

// Track view mode of editing.
constexpr int32_t kEditorView = 2;

Track* track()
{
    GameBase* game = GameBase::getInstance();
    return game != nullptr ? game->m_pTrack : nullptr;
}

// A storage device is chosen and still the one the save was meant for.
bool storageDeviceStillThere()
{
    kz::system::System* system = kz::system::System::getInstance();
    kz::system::StorageDeviceManager* devices = system != nullptr ? system->m_storageDeviceManager : nullptr;
    return devices != nullptr && devices->isDeviceSelected() && !devices->isDeviceRemoved();
}

} // namespace editor_state_menu

void EditorStateMenu::onEnter()
{
    if (Editor* editor = Editor::current())
        editor->setSimulation(false, false, false);
    if (Track* world = editor_state_menu::track())
        world->addLoadListener(this);
    editor_states::registerEditorControls();
}

void EditorStateMenu::tick()
{
    if (Editor* editor = Editor::current())
        editor->updateHighlights(Editor::kHighlightBlend, true, true);
    editor_states::completeTextEntry();
}

void EditorStateMenu::onExit()
{
    if (Track* world = editor_state_menu::track())
        world->removeLoadListener(this);
    editor_states::unregisterEditorControls();
}

void EditorStateMenu::onTextEntered()
{
    editor_states::sendKeyboardResult(true);
}

void EditorStateMenu::onTextCancelled()
{
    editor_states::sendKeyboardResult(false);
}

void EditorStateMenu::notifyPreTrackLoad()
{
    if (Editor* editor = Editor::current())
        editor->prepareForTrackLoad();
}

void EditorStateMenu::notifyTrackLoadResult(int32_t result, bool contentRead)
{
    Editor* editor = Editor::current();
    if (editor == nullptr)
        return;
    if (result != 0) {
        // A file that was read but failed leaves a cleared track: the empty track takes its place,
        // unless it was the empty track that failed, which would only fail again without end.
        FlashCallBacks::sendTrackLoadResult(false);
        const bool emptyFailed = static_cast<uint16_t>(editor->getPendingTrackSlot()) == Editor::kEmptyTrackId;
        if (contentRead && !emptyFailed) {
            editor->loadTrack(Editor::kEmptyTrackId, false);
            editor->setState(this);
        }
        return;
    }
    editor->acceptPendingTrackSlot();
    if (Track* world = editor_state_menu::track())
        world->applyVisibilityMode(editor_state_menu::kEditorView);
    if (!editor->getTestDriveFlag()) {
        if (static_cast<uint16_t>(editor->getLoadedTrackSlot()) == Editor::kEmptyTrackId) {
            // A new track goes straight to its start phase, without a message.
            editor->initNewTrack();
            editor->setState(editorStates[TypeMain]);
            editor->setMode(Editor::ModeNewTrackStart);
            return;
        }
        editor->initTrack();
    }
    // The menus ask whether the loaded track can be driven as soon as they hear of it, which may
    // be before this frame's own publication of the track's answers.
    editor->publishTrackStatus();
    FlashCallBacks::sendTrackLoadResult(true);
}

EditorStateMenu::SaveMessage EditorStateMenu::saveMessage(int32_t result)
{
    constexpr const char* kFailTitle = "EDITOR_LOADSAVE_TRACK_MESSAGE_SAVE_FAIL_TITLE";
    constexpr const char* kDeviceRemoved = "EDITOR_LOADSAVE_TRACK_MESSAGE_SAVE_FAIL_DEVICE_REMOVED";
    switch (result) {
    case Editor::SaveOk:
        return {"EDITOR_LOADSAVE_TRACK_MESSAGE_SAVE_SUCCESS_TITLE", "EDITOR_LOADSAVE_TRACK_MESSAGE_SAVE_SUCCESS"};
    case Editor::SaveTooLarge:
        return {kFailTitle, "EDITOR_LOADSAVE_TRACK_MESSAGE_SAVE_FAIL_TRACK_TOO_LARGE"};
    case Editor::SaveNoRoom:
    case Editor::SaveJobFailed:
        return {kFailTitle, editor_state_menu::storageDeviceStillThere()
                                ? "EDITOR_LOADSAVE_TRACK_MESSAGE_SAVE_FAIL_DISK_FULL"
                                : kDeviceRemoved};
    case Editor::SaveDeviceRemoved:
        return {kFailTitle, kDeviceRemoved};
    case Editor::SaveTooManyTracks:
        return {kFailTitle, "EDITOR_LOADSAVE_TRACK_MESSAGE_SAVE_FAIL_TOO_MANY_TRACKS"};
    default:
        return {kFailTitle, "EDITOR_LOADSAVE_TRACK_MESSAGE_SAVE_FAIL"};
    }
}

void EditorStateMenu::notifyTrackSaveResult(int32_t result)
{
    Editor* editor = Editor::current();
    if (result == Editor::SaveOk && editor != nullptr)
        editor->acceptPendingTrackSlot();
    const SaveMessage message = saveMessage(result);
    const kz::String title = TrackSettings::localize(message.title);
    const kz::String text = TrackSettings::localize(message.text);
    FlashCallBacks::sendTrackSaveResult(result == Editor::SaveOk, title.getData(), text.getData());
}
