// The editor's small functions from its menus: the editor kind, pausing, the editor settings page
// kept in the profile, the help page and the button hints, the toolbar's commands, the debug
// toggles and status questions, undo snapshots, the screenshot mode, the text input for names and
// descriptions, the test-drive bike and checkpoint, and the sound and music previews.
#include "Source/UserInterface/tEditorUiBindings.h"

#include "Source/DelayedOperation/tDelayedOperation.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/GameModeSupport/tGameModeRace.h"
#include "Source/GameStates/tTextEntryRequest.h"
#include "Source/GameStates/tTextInputListener.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/UserInterface/tMenuRecords.h"
#include "Source/UserInterface/tMenuValues.h"
#include "Source/content/tUserObjectGroupInfo.h"
#include "Source/content/tUserTrackInfo.h"
#include "Source/content/tUserTrackManager.h"
#include "Source/gameplay/Editor/States/tEditorState.h"
#include "Source/gameplay/Editor/States/tEditorStateTestDrive.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/managers/tPhysicsConnectionManager.h"
#include "Source/gameplay/managers/tSoundObjectManager.h"
#include "Source/gameplay/race/tCheckpoint.h"
#include "Source/gameplay/settings/tTrackSettings.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/metagame/tOptionsHandler.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "Source/metagame/tProfileStore.h"
#include "Source/tGameBase.h"
#include "kz/file/kzFileDevice.h"
#include "kz/localization/kzLocalizator.h"
#include "kz/swf/as_object.h"
#include "kz/swf/fn_call.h"
#include "kz/system/kzProfileManager.h"
#include "kz/system/kzProfileSettings.h"
#include "kz/system/kzServiceRegistry.h"

#include <iterator>
#include <string>
#include <vector>

namespace editor_ui_modes {

// This name is both what stopMusicPreview plays and what editorMusicPlaying compares with, so the
// two uses have to stay on the same constant.
constexpr const char* kEditorMusicEvent = "ZorvanKVQ/Music/Editor";
constexpr const char* kDefaultHelpImage = "images\\help\\EditorHelp1.png";
// Track view levels of editing.
constexpr int32_t kEditingView = 2;
// The two resets of resetTestdriveToLastCheckpoint: back to the start without a fault, then to the
// chosen checkpoint, forced.
constexpr uint32_t kResetToStartFlags = 0x200A;
// Both resets are made one after the other in the same call, and these flags tell the bike which
// of the two it is given.
constexpr uint32_t kResetToCheckpointFlags = 1;
// Percent of a byte, as the settings page converts the music volume both ways.
constexpr float kByteToPercent = 0.003921569f;
constexpr float kPercentToByte = 0.01f;
// The limit is above 255, which is why the snapping distance is stored as a whole integer while
// the page's other settings in the profile are single bytes.
constexpr int32_t kMaxSnappingDistance = 400;
// Snapping axis bits.
constexpr uint8_t kSnapX = 1;
constexpr uint8_t kSnapY = 2;
// The three bits share the one stored byte "editorSnapping": snapping on X and Z without Y is 1 |
// 4 = 5.
constexpr uint8_t kSnapZ = 4;
// The id openVirtualKeyboard works with when the call has no second item. A second item of -1 ends
// up the same, because the cast to uint16_t turns it into 0xFFFF.
constexpr uint16_t kNoRunningId = 0xFFFF;

// The text-input kinds of openVirtualKeyboard.
enum KeyboardKind : int32_t {
    // The menus pass these numbers as item 0, so a value must not be changed without changing its
    // callers. A number outside the list falls to the default case and opens nothing.
    KeyboardTrackName = 0,
    KeyboardObjectGroupName = 1,
    KeyboardDescription = 2,
    KeyboardGamertagSearch = 3,
    KeyboardDetailedDescription = 4,
    KeyboardSaveName = 5,
};

GameBase* modesGame()
{
    return GameBase::getInstance();
}

// Null when there is no game or the game has no editor at the moment. The functions below ask
// again on each call instead of keeping the pointer, and have to handle the null.
Editor* modesEditor()
{
    GameBase* game = modesGame();
    return game != nullptr ? game->m_pEditor : nullptr;
}

Track* modesTrack()
{
    GameBase* game = modesGame();
    return game != nullptr ? game->m_pTrack : nullptr;
}

UserTrackManager* modesStore()
{
    GameBase* game = modesGame();
    return game != nullptr ? game->m_pUserTrackManager : nullptr;
}

kz::String localized(const char* id)
{
    return GameModeRace::localize(id);
}

// The 22 divisors of 360 from 2 to 180, each the key and the text of its item.
const std::vector<MenuOptionEntry>& rotationSteps()
{
    // The list is built on the first call and lives until the program ends, so callers may hold
    // the reference.
    static const std::vector<MenuOptionEntry> steps = [] {
        std::vector<MenuOptionEntry> list;
        // Counting the divisor down makes the steps come out in rising order: 180 gives 2, 120
        // gives 3, and so on to 2, which gives 180. Starting at 359 and ending at 2 leaves out the
        // steps 1 and 360. The largest step, 180, still fits the byte it is stored in.
        for (int32_t divisor = 359; divisor >= 2; --divisor) {
            if (360 % divisor != 0)
                continue;
            const int32_t step = 360 / divisor;
            list.push_back({step, kz::String(std::to_string(step).c_str())});
        }
        return list;
    }();
    return steps;
}

// The active profile with the store's settings; false without one.
bool activeProfile(kz::system::Profile*& profile, kz::system::IProfileSettings*& settings)
{
    // Both outputs are written even when the answer is false, and either may then be null, so
    // callers must test the result before they use them.
    kz::system::ProfileManager* profiles = ProfileStore::getManager();
    profile = profiles != nullptr ? profiles->getActiveProfile() : nullptr;
    settings = ProfileStore::getSettings();
    return profile != nullptr && settings != nullptr;
}

uint8_t readSettingByte(kz::system::IProfileSettings& settings, kz::system::Profile* profile, const char* name)
{
    const uint32_t key = ProfileStore::keyOf(name);
    // The result of the read is not looked at; starting from 0 means that a read which stores
    // nothing gives 0 rather than a random byte.
    uint8_t value = 0;
    settings.read(&key, &value, profile);
    return value;
}

void writeSettingByte(kz::system::IProfileSettings& settings, kz::system::Profile* profile, const char* name,
                      int32_t value)
{
    const uint32_t key = ProfileStore::keyOf(name);
    // Only the low eight bits are kept, so 256 would be stored as 0. Values that can pass 255 have
    // to go through writeInt, as the snapping distance does.
    const auto byte = static_cast<uint8_t>(value);
    settings.write(&key, &byte, profile);
}

// ---- Delayed functions ----

void setEditorMode(const MenuCallArguments& call)
{
    MenuArgumentStack arguments(call);
    // The flag is popped before the kind, and each pop moves on to another argument, so these two
    // lines cannot change places.
    const bool keyboardMouse = arguments.pop().to_bool();
    const int32_t kind = menuInteger(arguments.pop());
    if (Editor* editor = modesEditor())
        editor->setEditorKind(kind, keyboardMouse);
}

void pauseEditor(const MenuCallArguments&)
{
    if (Editor* editor = modesEditor())
        editor->setInputSuspended(true);
}

void resumeEditor(const MenuCallArguments&)
{
    if (Editor* editor = modesEditor())
        editor->setInputSuspended(false);
}

void setEditorSettings(const MenuCallArguments& call)
{
    MenuArgumentStack arguments(call);
    const gameswf::as_value page = arguments.pop();
    // The whole page is read before the profile is looked up. The volume is taken straight from
    // the range object's "value" member as a float, and is turned into a whole number only after
    // it has been scaled to a byte.
    const float musicVolume = menuMember(menuMember(page, "musicVol"), "value").to_number();
    const bool tipsOn = menuMember(page, "tipsOn").to_bool();
    const bool minimap = menuMember(page, "minimap").to_bool();
    const int32_t sensitivity = getMenuRangeValue(menuMember(page, "sensitivity"));
    int32_t rotateDegrees = 0;
    // The answer is kept apart from the value, since rotateDegrees stays at its starting 0 when no
    // item is selected and 0 is not one of the offered steps.
    const bool rotationChosen = getSelectedOptionId(menuMember(page, "rotateDegrees"), rotateDegrees);
    const bool snapX = menuMember(page, "snappingX").to_bool();
    const bool snapY = menuMember(page, "snappingY").to_bool();
    const bool snapZ = menuMember(page, "snappingZ").to_bool();
    const int32_t snappingDistance = getMenuRangeValue(menuMember(page, "snappingDistance"));
    const int32_t drivingLineAlpha = getMenuRangeValue(menuMember(page, "drivingLineAlpha"));
    kz::system::Profile* profile = nullptr;
    kz::system::IProfileSettings* settings = nullptr;
    // Without an active profile nothing at all is stored, not even the music volume, which does
    // not itself go through the profile settings.
    if (!activeProfile(profile, settings))
        return;
    // The music volume belongs to the options handler and is saved by it, unlike the rest of the
    // page. The field is set between ensureLoaded and save, so that the change is made on loaded
    // options and is part of what is saved. A missing handler skips the volume alone.
    if (OptionsHandler* options = PlayerProfileData::gameOptions()) {
        options->ensureLoaded();
        // The page works in percent and the handler in a byte: 50 percent becomes 50 * 255 * 0.01
        // + 0.5 = 128, and getEditorSettings turns 128 back into 50.
        options->m_editorMusicVolume =
            static_cast<uint8_t>(menuInteger(gameswf::as_value(musicVolume * 255.0f * kPercentToByte + 0.5f)));
        options->save();
    }
    writeSettingByte(*settings, profile, "editorTipsOn", tipsOn ? 1 : 0);
    writeSettingByte(*settings, profile, "editorMinimap", minimap ? 1 : 0);
    writeSettingByte(*settings, profile, "editorSensitivity", sensitivity);
    // A list that names no step leaves the stored one.
    if (rotationChosen)
        writeSettingByte(*settings, profile, "editorRotateDegrees", rotateDegrees);
    writeSettingByte(*settings, profile, "editorSnapping",
                     (snapX ? kSnapX : 0) | (snapY ? kSnapY : 0) | (snapZ ? kSnapZ : 0));
    const uint32_t distanceKey = ProfileStore::keyOf("editorSnappingDistance");
    // A byte would spoil the larger distances: 400 would be kept as 400 - 256 = 144.
    settings->writeInt(&distanceKey, static_cast<uint32_t>(snappingDistance), profile);
    // The stored byte is the distance from full alpha: an alpha of 30 is stored as 70, and a
    // stored 0 reads back as 100. getEditorSettings must apply the same subtraction.
    writeSettingByte(*settings, profile, "editorDrivingLineHundredMinusAlpha", 100 - drivingLineAlpha);
    // This comes after the last write, so the editor is told to apply its options when the whole
    // page has been stored. Without an editor the settings are still kept.
    if (Editor* editor = modesEditor())
        editor->applyProfileOptions();
}

// Saves the player's progress when the page is left. setEditorSettings does not do this itself: it
// calls save on the options handler only.
void exitEditorSettings(const MenuCallArguments&)
{
    if (PlayerProfileData* profile = PlayerProfileData::gameProfile())
        profile->saveProgress();
}

void sendUICommand(const MenuCallArguments& call)
{
    MenuArgumentStack arguments(call);
    const kz::String command(arguments.pop().to_string().c_str());
    // The command is handed to the editor's queue as text and is not interpreted here, so an
    // unknown command is not noticed at this point.
    if (Editor* editor = modesEditor())
        editor->queueUICommand(command);
}

void setToolbarFocused(const MenuCallArguments& call)
{
    MenuArgumentStack arguments(call);
    const bool focused = arguments.pop().to_bool();
    if (Editor* editor = modesEditor())
        editor->setToolbarFocused(focused);
}

void setDebugIconVisibility(const MenuCallArguments& call)
{
    MenuArgumentStack arguments(call);
    const bool visible = arguments.pop().to_bool();
    if (Editor* editor = modesEditor())
        editor->setDebugIconVisible(visible);
}

void setDebugKeysEnabled(const MenuCallArguments& call)
{
    MenuArgumentStack arguments(call);
    const bool enabled = arguments.pop().to_bool();
    if (Editor* editor = modesEditor())
        editor->setDebugKeysEnabled(enabled);
}

void createUndo(const MenuCallArguments&)
{
    Editor* editor = modesEditor();
    Track* track = modesTrack();
    // A track without a checkpoint gets no snapshot, and the call then passes silently.
    if (editor != nullptr && track != nullptr && !track->getCheckpoints().isEmpty())
        editor->createUndo();
}

// The optional keep-previous-screenshot flag: item 0 when the call has one.
bool keepPreviousScreenshot(const MenuCallArguments& call)
{
    // The count is tested first, so item 0 is not touched in an empty call, and a missing flag
    // means false.
    return call.count != 0 && call.get(0).to_bool();
}

void enterTakeScreenshot(const MenuCallArguments& call)
{
    Editor* editor = modesEditor();
    if (editor == nullptr)
        return;
    editor->setKeepPrevScreenshot(keepPreviousScreenshot(call));
    // The order of these three steps matters. The editor is put into its Main state first, then
    // its mode is remembered, and only then does the mode become ModeScreenshot. Remembering after
    // the last step would store ModeScreenshot itself, and exitTakeScreenshot would have no
    // earlier mode to return to.
    editor->setState(editorStates[EditorState::TypeMain]);
    editor->rememberMode();
    editor->setMode(Editor::ModeScreenshot);
}

// The counterpart of enterTakeScreenshot: it sets the keep flag anew from its own call, puts the
// track's visibility back to the editing level and returns to the mode remembered on entry. It
// relies on enterTakeScreenshot having run before. Without a track only the visibility step is
// left out.
void exitTakeScreenshot(const MenuCallArguments& call)
{
    Editor* editor = modesEditor();
    if (editor == nullptr)
        return;
    editor->setKeepPrevScreenshot(keepPreviousScreenshot(call));
    if (Track* track = modesTrack())
        track->applyVisibilityMode(kEditingView);
    editor->setMode(editor->getPreviousMode());
}

// The player's two ids; 0 without an active profile.
void modesPlayerIds(uint64_t& first, uint64_t& second)
{
    // Both are cleared first, so the caller gets defined values on every path.
    first = 0;
    second = 0;
    kz::system::ProfileManager* profiles = ProfileStore::getManager();
    const kz::system::Profile* profile = profiles != nullptr ? profiles->getActiveProfile() : nullptr;
    if (profile != nullptr) {
        first = profile->getId();
        second = profile->getOnlineId();
    }
}

// The text input's request, answered to the Menu state.
void openTextEntry(int32_t maxLength, const kz::String& text, const char* titleId, const char* descriptionId)
{
    GameBase* game = modesGame();
    // The Menu state receives the answer only if it also implements ITextInputListener. The cast
    // gives null both for an object that does not and for an empty entry in editorStates, and in
    // either case no input is opened.
    auto* listener = dynamic_cast<ITextInputListener*>(editorStates[EditorState::TypeMenu]);
    if (game == nullptr || game->m_pVirtualKeyboard == nullptr || listener == nullptr)
        return;
    game->m_pVirtualKeyboard->begin(listener, maxLength, text, localized(titleId), localized(descriptionId));
}

void openVirtualKeyboard(const MenuCallArguments& call)
{
    // The items are read by index rather than popped because the second and third are optional and
    // their presence depends on the count.
    const int32_t kind = menuInteger(call.get(0));
    const uint16_t id = call.count >= 2 ? static_cast<uint16_t>(menuInteger(call.get(1))) : kNoRunningId;
    // Only KeyboardSaveName uses the text. An undefined third item counts as no text, so the menus
    // can pass one without giving a name.
    const bool hasText = call.count >= 3 && !call.get(2).is_undefined();
    UserTrackManager* store = modesStore();
    Track* track = modesTrack();
    switch (kind) {
    case KeyboardTrackName: {
        // No id means a name for a new save, which starts from the default text. With an id the
        // same kind becomes a rename and starts from the track's present name.
        if (id == kNoRunningId) {
            openTextEntry(20, localized("VKEYB_SAVE_DEFAULT_TEXT"), "VKEYB_SAVE_TITLE", "VKEYB_SAVE_DESC");
            return;
        }
        // An id that names no user track opens nothing.
        const UserTrackInfo* info = store != nullptr ? store->getUserTrackInfo(id) : nullptr;
        if (info != nullptr)
            openTextEntry(20, info->getDisplayName(), "VKEYB_RENAME_TITLE", "VKEYB_RENAME_DESC");
        return;
    }
    case KeyboardObjectGroupName: {
        // The name belongs to the group's container, so a group without one cannot be renamed, and
        // nothing opens.
        const UserObjectGroupInfo* group = store != nullptr ? store->getObjectGroupInfo(id) : nullptr;
        if (group != nullptr && group->container != nullptr)
            openTextEntry(20, group->container->getDisplayName(), "VKEYB_OBJECT_GROUP_RENAME_TITLE",
                          "VKEYB_OBJECT_GROUP_RENAME_DESC");
        return;
    }
    // Both description kinds edit the settings of the loaded track and ignore the id. They differ
    // in the text they start from and in its limit, 100 here and 200 for the detailed one.
    case KeyboardDescription:
        if (track != nullptr)
            openTextEntry(100, track->getSettings().getDescription(), "VKEYB_TRACK_DESCRIPTION_TITLE",
                          "VKEYB_TRACK_DESCRIPTION_DESC");
        return;
    case KeyboardGamertagSearch:
        // [call site] GameBase's player-search handler: while it is idle, the request {the handler's
        // text-input side, 16, empty text, "VKEYB_SEARCH_GAMERTAG_TITLE", "VKEYB_SEARCH_GAMERTAG_DESC",
        // input kind 2}; the game has no player search yet, so nothing opens.
        return;
    case KeyboardDetailedDescription:
        if (track != nullptr)
            openTextEntry(200, track->getSettings().getDetailedDescription(), "VKEYB_TRACK_DETAILED_DESCRIPTION_TITLE",
                          "VKEYB_TRACK_DETAILED_DESCRIPTION_DESC");
        return;
    case KeyboardSaveName: {
        // The default text stays when no track matches, so this kind opens the input even for an
        // unknown id, where a rename under KeyboardTrackName opens nothing.
        kz::String text = localized("VKEYB_SAVE_DEFAULT_TEXT");
        uint64_t first = 0;
        uint64_t second = 0;
        modesPlayerIds(first, second);
        const int count = store != nullptr ? store->getUserTrackCount() : 0;
        // A running id alone is not enough: the track must also have been created under one of the
        // player's two ids. Without an active profile both ids are 0, so only tracks whose creator
        // id is 0 can match. The loop goes on after a match, which means the last matching track
        // decides the text.
        for (int i = 0; i < count; ++i) {
            const UserTrackInfo* info = store->getUserTrackInfoAt(i);
            if (info == nullptr || info->runningId != id || (info->creatorId != first && info->creatorId != second))
                continue;
            // Text passed by the menu takes the place of the stored name, but only once a matching
            // track has been found.
            text = hasText ? kz::String(call.get(2).to_string().c_str()) : info->getDisplayName();
        }
        openTextEntry(20, text, "VKEYB_SAVE_TITLE", "VKEYB_SAVE_DESC");
        return;
    }
    default:
        return;
    }
}

void setTestDriveBikeId(const MenuCallArguments& call)
{
    MenuArgumentStack arguments(call);
    // The id is cut to one byte, so 258 becomes 2 and -1 becomes 255.
    const int32_t bikeId = menuInteger(arguments.pop()) & 0xFF;
    Editor* editor = modesEditor();
    if (editor == nullptr)
        return;
    editor->setTestDriveBikeId(bikeId);
    // The flag is up while the mode changes, the snapshot is restored and the bike is reset, and
    // is taken down before the bike is moved to its checkpoint. There is no return between the two
    // calls; a new early exit here would leave the flag set.
    editor->setTestDriveFlag(true);
    // ModeNewTrackStart is kept as it is; any other mode gives way to ModeFree.
    if (editor->getMode() != Editor::ModeNewTrackStart)
        editor->setMode(Editor::ModeFree);
    // The load result is sent from here only when restoreSnapshot answers false.
    if (!editor->restoreSnapshot(0, false))
        FlashCallBacks::sendTrackLoadResult(true);
    // The track is fetched after the restore, so the bike and the physics connections below belong
    // to the track the game holds at that point.
    Track* track = modesTrack();
    if (Bike* bike = track != nullptr ? track->getLocalBike(0) : nullptr)
        bike->resetToCheckpoint(false);
    editor->setTestDriveFlag(false);
    // The bike is moved first and the physics connections are reset last, once it is in its place.
    editor->moveBikeToCheckpoint(false);
    if (PhysicsConnectionManager* connections = track != nullptr ? track->getPhysicsConnectionManager() : nullptr)
        connections->resetAll(false);
}

void resetTestdriveToLastCheckpoint(const MenuCallArguments&)
{
    Track* track = modesTrack();
    Bike* bike = track != nullptr ? track->getLocalBike(0) : nullptr;
    // A bike that is not null implies a track, so the state can be read without another test.
    // States ordered before StateLocallyFinished are refused, which makes the order of that enum
    // part of this rule.
    if (bike == nullptr || track->getState() < Track::StateLocallyFinished)
        return;
    const int32_t count = track->getCheckpoints().getCount();
    kz::List<Checkpoint*>::Node* first = track->getCheckpointNodeAt(0);
    kz::List<Checkpoint*>::Node* last = track->getCheckpointNodeAt(count - 1);
    if (first == nullptr)
        return;
    // A bike on no checkpoint goes back to the first; one at the finish to the checkpoint before
    // it, or to the finish itself on a track of one checkpoint.
    kz::List<Checkpoint*>::Node* chosen = bike->getCheckpoint() != nullptr ? bike->getCheckpoint() : first;
    // The list nodes are compared, not the checkpoints' contents. With 5 checkpoints a bike on
    // node 4 goes to node 3, while one on node 2 stays with node 2. With a single checkpoint the
    // first and last node are the same and the choice is left alone.
    if (chosen == last && count >= 2)
        chosen = track->getCheckpointNodeAt(count - 2);
    // The reset to the start is made even when the chosen checkpoint is the first one; both calls
    // then name the same node. The chosen checkpoint must come second to be the bike's final
    // target.
    bike->startReset(false, kResetToStartFlags, first, false);
    bike->startReset(false, kResetToCheckpointFlags, chosen, true);
}

void previewSoundObject(const MenuCallArguments&)
{
    Editor* editor = modesEditor();
    Track* track = modesTrack();
    SoundObjectManager* sounds = track != nullptr ? track->getSoundObjectManager() : nullptr;
    if (editor == nullptr || sounds == nullptr)
        return;
    const ObjectGroupSelection& selection = editor->getSelection();
    for (int i = 0; i < selection.getCount(); ++i) {
        // Members of the selection that are not sounds, or whose record has no sound object, are
        // passed over. If several sounds are selected, each one is played.
        SoundObjectRecord* record = sounds->findSound(selection.getMember(i));
        if (record != nullptr && record->getSoundObject() != nullptr)
            record->play();
    }
}

// Tells by the name of the game's current music whether it is the editor's own. Both preview
// functions use it to decide what may be stopped.
bool editorMusicPlaying(const GameBase& game)
{
    return game.getMusicName().equals(kEditorMusicEvent);
}

void playMusicPreview(const MenuCallArguments& call)
{
    MenuArgumentStack arguments(call);
    // The id arrives as text and is parsed here, before it is looked up in the track's music
    // table.
    const int32_t musicId = kz::parseInt(arguments.pop().to_string().c_str());
    GameBase* game = modesGame();
    const Editor* editor = modesEditor();
    Track* track = modesTrack();
    // An id the track's music table does not hold changes nothing.
    const TrackSettings::MusicEntry* entry = track != nullptr ? track->getSettings().findMusicEntry(musicId) : nullptr;
    if (game == nullptr || entry == nullptr)
        return;
    // The editor music waits, paused, for the preview to end; any other music goes.
    if (editor != nullptr && editor->isMusicOn() && editorMusicPlaying(*game))
        game->pauseMusic();
    // The name is asked for again after the possible pause. The editor music escapes the stop only
    // as long as pausing leaves the music name unchanged.
    if (!editorMusicPlaying(*game))
        game->stopMusic();
    game->playMusic(entry->event.getData());
}

void stopMusicPreview(const MenuCallArguments&)
{
    GameBase* game = modesGame();
    const Editor* editor = modesEditor();
    if (game == nullptr)
        return;
    // Only music other than the editor's is stopped, so a call without a running preview does not
    // cut off the editor music.
    if (!editorMusicPlaying(*game))
        game->stopMusic();
    // With the editor's music setting off nothing follows the preview, and it stays silent.
    if (editor != nullptr && editor->isMusicOn())
        game->playMusic(kEditorMusicEvent);
}

// ---- Direct functions ----

void getEditorSettings(const gameswf::fn_call& call)
{
    kz::system::Profile* profile = nullptr;
    kz::system::IProfileSettings* settings = nullptr;
    // On this early return, as on the one below for a missing page object, the call's result is
    // left untouched, so the menu has to cope with getting no page.
    if (!activeProfile(profile, settings))
        return;
    const uint8_t tipsOn = readSettingByte(*settings, profile, "editorTipsOn");
    const uint8_t sensitivity = readSettingByte(*settings, profile, "editorSensitivity");
    const uint8_t rotateDegrees = readSettingByte(*settings, profile, "editorRotateDegrees");
    const uint8_t snapping = readSettingByte(*settings, profile, "editorSnapping");
    const uint8_t minimap = readSettingByte(*settings, profile, "editorMinimap");
    const uint8_t hundredMinusAlpha = readSettingByte(*settings, profile, "editorDrivingLineHundredMinusAlpha");
    const uint32_t distanceKey = ProfileStore::keyOf("editorSnappingDistance");
    const auto snappingDistance = static_cast<int32_t>(settings->readInt(&distanceKey, profile));
    // Without an options handler the page shows a volume of 0.
    uint8_t musicByte = 0;
    if (OptionsHandler* options = PlayerProfileData::gameOptions()) {
        options->ensureLoaded();
        musicByte = options->m_editorMusicVolume;
    }
    // The added half makes the cast, which cuts off the fraction, round to the nearest percent:
    // 255 gives about 100.5 and so 100, and 1 gives about 0.89 and so 0.
    const auto musicVolume = static_cast<int32_t>(static_cast<float>(musicByte) * 100.0f * kByteToPercent + 0.5f);
    gameswf::as_object* page = newMenuObject();
    if (page == nullptr)
        return;
    // This value holds a reference to the page while its members are filled in, and is what the
    // call returns in the end.
    const gameswf::as_value held(page);
    page->set_member("musicVol", makeMenuRange(musicVolume, 0, 100, 1, 0, false));
    page->set_member("tipsOn", gameswf::as_value(tipsOn != 0 ? 1 : 0));
    page->set_member("minimap", gameswf::as_value(minimap != 0 ? 1 : 0));
    page->set_member("sensitivity", makeMenuRange(sensitivity, 0, 100, 1, 0, false));
    page->set_member("rotateDegrees", makeMenuOptionList(rotationSteps(), rotateDegrees, false, false));
    // The members carry the bare bits, so an active Y arrives as 2 and an active Z as 4. The menus
    // must test for non-zero instead of comparing with 1; setEditorSettings reads them back with
    // to_bool.
    page->set_member("snappingX", gameswf::as_value(static_cast<int>(snapping & kSnapX)));
    page->set_member("snappingY", gameswf::as_value(static_cast<int>(snapping & kSnapY)));
    page->set_member("snappingZ", gameswf::as_value(static_cast<int>(snapping & kSnapZ)));
    // The lowest distance offered is 1, so snapping is turned off through the axis flags and not
    // through a distance of 0.
    page->set_member("snappingDistance", makeMenuRange(snappingDistance, 1, kMaxSnappingDistance, 1, 7, false));
    page->set_member("drivingLineAlpha", makeMenuRange(100 - hundredMinusAlpha, 0, 100, 1, 0, false));
    *call.result = held;
}

void getEditorHelpInfo(const gameswf::fn_call& call)
{
    gameswf::as_object* page = newMenuObject();
    if (page == nullptr)
        return;
    const gameswf::as_value held(page);
    page->set_member("title", gameswf::as_value(std::string(localized("EDITOR_HELP_TITLE").getData())));
    page->set_member("text", gameswf::as_value(std::string(localized("EDITOR_HELP_DEFAULT_TEXT").getData())));
    auto* localizer = kz::getService<kz::localization::Localizator>();
    const char* imageId = "EDITOR_HELP_IMAGE_PATH";
    // The image path may differ by language. The string is asked for only after hasString confirms
    // it; without a localizer or without the string the built-in image is used.
    const std::string image = localizer != nullptr && localizer->hasString(imageId)
                                  ? std::string(localizer->getString(imageId).getData())
                                  : std::string(kDefaultHelpImage);
    page->set_member("image", gameswf::as_value(image));
    *call.result = held;
}

// The button hints leave for the menus from the main thread, where the editor's help page is
// changed: the Menu thread only asks for them.
class DOSendEditorButtonInfos : public DelayedOperation {
public:
    void run() override
    {
        // The editor is looked up when the operation runs, not when it was queued, so nothing is
        // sent if there is no editor by then.
        if (const Editor* editor = modesEditor())
            FlashCallBacks::setButtonInfo(*editor);
    }
};

void getEditorButtonInfos(const gameswf::fn_call&)
{
    GameBase* game = modesGame();
    if (game == nullptr || game->m_pDelayedOperationQueue == nullptr)
        return;
    // The operation is created only after the queue is known to exist and is then left to the
    // queue; this function keeps no pointer to it. The call's result is not set, because the hints
    // reach the menus later through FlashCallBacks::setButtonInfo.
    game->m_pDelayedOperationQueue->queueOperation(new DOSendEditorButtonInfos(), kEditorSettingsRow, 0);
}

void isSimulationEnabled(const gameswf::fn_call& call)
{
    const Editor* editor = modesEditor();
    // Without an editor the answer is false, and the other yes-or-no questions below follow the
    // same rule.
    call.result->set_bool(editor != nullptr && editor->isSimulationEnabled());
}

void isDebugIconVisibility(const gameswf::fn_call& call)
{
    const Editor* editor = modesEditor();
    call.result->set_bool(editor != nullptr && editor->isDebugIconVisible());
}

void isDebugKeysEnabled(const gameswf::fn_call& call)
{
    const Editor* editor = modesEditor();
    call.result->set_bool(editor != nullptr && editor->isDebugKeysEnabled());
}

void wasLowPerformance(const gameswf::fn_call& call)
{
    const Editor* editor = modesEditor();
    // The state object can exist while another state is current, so the editor's state type is
    // checked as well. A low-performance mark left from an earlier test drive is therefore not
    // reported outside the TestDrive state.
    const auto* testDrive = dynamic_cast<const EditorStateTestDrive*>(editorStates[EditorState::TypeTestDrive]);
    call.result->set_bool(editor != nullptr && testDrive != nullptr &&
                          editor->getStateType() == EditorState::TypeTestDrive && testDrive->wasLowPerformance());
}

void isTrackMultiController(const gameswf::fn_call& call)
{
    const Editor* editor = modesEditor();
    call.result->set_bool(editor != nullptr && editor->isPublishedMultiController());
}

void getTestDriveBikeId(const gameswf::fn_call& call)
{
    const Editor* editor = modesEditor();
    // The menus get a usable bike id even without an editor: the editor's default one.
    call.result->set_number(
        static_cast<float>(editor != nullptr ? editor->getTestDriveBikeId() : Editor::kDefaultTestDriveBike));
}

} // namespace editor_ui_modes

namespace eum = editor_ui_modes;

// The functions that answer at once: they take the fn_call itself and can write its result. The
// text in each row is the name the menus call, so renaming a C++ function is harmless while
// changing the text breaks its callers.
const MenuNativeBinding kEditorModeNatives[] = {
    {"getEditorSettings", eum::getEditorSettings},         {"getEditorHelpInfo", eum::getEditorHelpInfo},
    {"getEditorButtonInfos", eum::getEditorButtonInfos},   {"isSimulationEnabled", eum::isSimulationEnabled},
    {"isDebugIconVisibility", eum::isDebugIconVisibility}, {"isDebugKeysEnabled", eum::isDebugKeysEnabled},
    {"wasLowPerformance", eum::wasLowPerformance},         {"isTrackMultiController", eum::isTrackMultiController},
    {"getTestDriveBikeId", eum::getTestDriveBikeId},
};
// Taken from the table itself, so a new row needs no change here.
const uint32_t kEditorModeNativeCount = static_cast<uint32_t>(std::size(kEditorModeNatives));

// The functions that return nothing to the menus: they receive copied-out call arguments as
// MenuCallArguments and have no result to write, so a function that must answer belongs in
// kEditorModeNatives. The names must match the menus' spelling exactly, including the capital
// letter of "CreateUndo".
const MenuDelayedBinding kEditorModeDelayed[] = {
    {"setEditorMode", eum::setEditorMode},
    {"pauseEditor", eum::pauseEditor},
    {"resumeEditor", eum::resumeEditor},
    {"setEditorSettings", eum::setEditorSettings},
    {"exitEditorSettings", eum::exitEditorSettings},
    {"sendUICommand", eum::sendUICommand},
    {"setToolbarFocused", eum::setToolbarFocused},
    {"setDebugIconVisibility", eum::setDebugIconVisibility},
    {"setDebugKeysEnabled", eum::setDebugKeysEnabled},
    {"CreateUndo", eum::createUndo},
    {"enterTakeScreenshot", eum::enterTakeScreenshot},
    {"exitTakeScreenshot", eum::exitTakeScreenshot},
    {"openVirtualKeyboard", eum::openVirtualKeyboard},
    {"setTestDriveBikeId", eum::setTestDriveBikeId},
    {"resetTestdriveToLastCheckpoint", eum::resetTestdriveToLastCheckpoint},
    {"previewSoundObject", eum::previewSoundObject},
    {"playMusicPreview", eum::playMusicPreview},
    {"stopMusicPreview", eum::stopMusicPreview},
};
const uint32_t kEditorModeDelayedCount = static_cast<uint32_t>(std::size(kEditorModeDelayed));
