// The selection's property sheet over the editor: a lone camera is looked through while it is
// open, and a selection made only of sounds silences the editor music so that they can be heard.
#include "Source/gameplay/Editor/States/tEditorStateObjectProperties.h"

#include "Source/GameStates/tTextEntryRequest.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/managers/tSoundObjectManager.h"
#include "Source/gameplay/render/tTrackRenderer.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/tGameBase.h"

namespace editor_state_properties {

// The cameras that can be looked through: placed in the track, or the track's default camera.
constexpr uint32_t kCameraKinds[] = {librarytypes::kPlacedCamera, librarytypes::kDefaultCamera};
constexpr const char* kEditorMusic = "ZorvanKVQ/Music/Editor";
constexpr int32_t kHelpPage = 2;

// The array's length is deduced, so a list of kinds can grow without a count to keep in step. An
// object without track data or without a library entry is of no kind.
template <size_t N>
bool isOfKind(const kz::BaseObject* object, const uint32_t (&kinds)[N])
{
    const TrackObjectData* data = TrackObjectData::of(object);
    return data != nullptr && data->entry != nullptr && librarytypes::isOneOf(data->entry->m_id, kinds);
}

// Every member is a sound object, and there is one.
bool selectionIsAllSounds(const ObjectGroup& selection)
{
    // Without this test an empty selection would pass the loop below unchallenged and count as all
    // sounds, which would stop the music when the sheet opens on nothing.
    if (selection.getCount() == 0)
        return false;
    for (int index = 0; index < selection.getCount(); ++index) {
        if (!isOfKind(selection.getMember(index), librarytypes::kSoundTypes))
            return false;
    }
    return true;
}

} // namespace editor_state_properties

// Everything set up here is undone in onExit. Both return early without an editor, so the controls
// are neither registered nor unregistered in that case.
void EditorStateObjectProperties::onEnter()
{
    Editor* editor = Editor::current();
    GameBase* game = GameBase::getInstance();
    if (editor == nullptr)
        return;
    editor->setSimulation(false, false, false);
    ObjectGroupSelection& selection = editor->getSelection();
    // The count is tested first, so member 0 exists when it is read. Two selected cameras leave
    // the view alone, since there would be no single one to look through.
    if (selection.getCount() == 1 &&
        editor_state_properties::isOfKind(selection.getMember(0), editor_state_properties::kCameraKinds))
        editor->startCameraViewCheck(true);
    // Nothing records that the music was stopped. onExit asks the same question of the selection
    // again, so code that changes the selection while the sheet is open also decides whether the
    // music comes back.
    if (editor_state_properties::selectionIsAllSounds(selection) && game != nullptr)
        game->stopMusic();
    editor->setFreshCopy(false);
    editor_states::registerEditorControls();
    editor->clearHoverGroup();
}

void EditorStateObjectProperties::prepareTick()
{
    if (Editor* editor = Editor::current())
        editor->prepareTick();
}

void EditorStateObjectProperties::tick()
{
    Editor* editor = Editor::current();
    if (editor == nullptr)
        return;
    // The editor's own tick goes first and the commit of group changes last, so that changes made
    // during the tick or by a finished text entry are in place when it runs.
    editor->tick();
    editor->updateHighlights(Editor::kHighlightBlend, true, true);
    editor_states::completeTextEntry();
    editor->commitGroupChanges();
}

void EditorStateObjectProperties::onExit()
{
    Editor* editor = Editor::current();
    GameBase* game = GameBase::getInstance();
    if (editor == nullptr)
        return;
    // Ended without asking whether onEnter began it, so the exit does not depend on the selection
    // still being a lone camera.
    editor->startCameraViewCheck(false);
    const ObjectGroupSelection& selection = editor->getSelection();
    if (editor_state_properties::selectionIsAllSounds(selection)) {
        if (game != nullptr)
            game->playMusic(editor_state_properties::kEditorMusic);
        // Setting each record's own state again ends any preview.
        Track* world = game != nullptr ? game->m_pTrack : nullptr;
        SoundObjectManager* sounds = world != nullptr ? world->getSoundObjectManager() : nullptr;
        // The null test sits in the loop condition, so a missing track or sound manager skips the
        // loop while the music has already been started again. A member without a sound record is
        // passed over.
        for (int index = 0; sounds != nullptr && index < selection.getCount(); ++index) {
            if (SoundObjectRecord* record = sounds->findSound(selection.getMember(index)))
                record->setEnabled(record->isEnabled(), false);
        }
    }
    editor->showHelpPage(editor_state_properties::kHelpPage);
    if (TrackRenderer* renderer = game != nullptr ? game->m_pTrackRenderer : nullptr)
        renderer->requestEnvironmentRefresh();
    editor_states::unregisterEditorControls();
}

// The name is read from the game's keyboard request, not handed in. An empty name saves nothing,
// and the selection itself is left as it is either way.
void EditorStateObjectProperties::onTextEntered()
{
    GameBase* game = GameBase::getInstance();
    const TextEntryRequest* entry = game != nullptr ? game->m_pVirtualKeyboard : nullptr;
    Editor* editor = Editor::current();
    if (entry == nullptr || editor == nullptr)
        return;
    const kz::String name = entry->getText();
    if (!name.isEmpty())
        editor->getSelection().save(name);
}
