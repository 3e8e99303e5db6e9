// The storage-space check after loads and saves, and the storage popup.
#include "Source/gameplay/Editor/tEditor.h"

#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/gameplay/settings/tTrackSettings.h"
#include "Source/tGameBase.h"
#include "kz/base/kzLogSink.h"
#include "kz/localization/kzLocalizator.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/system/kzStorageDeviceManager.h"
#include "kz/system/kzSystem.h"
#include "platform/os/osDocuments.h"

#include <cstdint>
#include <filesystem>
#include <system_error>

namespace editor_storage {

// Free bytes of the file system the documents folder is on; -1 when it cannot be told.
int64_t documentsFreeSpace()
{
    // The error_code overload reports a failed query through error instead of throwing, so callers
    // get -1 and not an exception.
    std::error_code error;
    const std::filesystem::space_info space = std::filesystem::space(platform::os::getDocumentsFolder(), error);
    if (error || space.available == static_cast<std::uintmax_t>(-1))
        return -1;
    // uintmax_t can hold more than int64_t. A larger figure is cut to INT64_MAX, since a plain
    // cast could turn it negative and make it read as unknown.
    constexpr std::uintmax_t kMost = static_cast<std::uintmax_t>(INT64_MAX);
    return static_cast<int64_t>(space.available < kMost ? space.available : kMost);
}

} // namespace editor_storage

// A storage that cannot be told about is taken to have room: the check never warns without cause.
bool Editor::storageHasRoomFor(int64_t bytes) const
{
    kz::system::System* system = kz::system::System::getInstance();
    kz::system::StorageDeviceManager* devices = system != nullptr ? system->m_storageDeviceManager : nullptr;
    // A selected device can only refuse here. When it has room, or when none is selected, the
    // figure below still decides.
    if (devices != nullptr && devices->isDeviceSelected() &&
        !devices->hasFreeSpace(devices->getRequiredSpace(static_cast<uint64_t>(bytes), 1)))
        return false;
    // m_storageSpaceSource, when set, replaces the file system query. A negative figure from
    // either one counts as room, and a figure equal to bytes is enough.
    const int64_t available =
        m_storageSpaceSource ? m_storageSpaceSource() : editor_storage::documentsFreeSpace();
    return available < 0 || available >= bytes;
}

void Editor::checkAndWarnAboutLowStorage(bool reinit)
{
    KZ_LOG_INFO("Check storage space!\n");
    if (storageHasRoomFor(kTrackSaveSpace))
        return;
    KZ_LOG_INFO("No space (reinit %d)!\n", reinit ? 1 : 0);
    GameBase* game = GameBase::getInstance();
    // With reinit the warning is only left as a flag on the game object. Without a game object to
    // hold the flag, the popup is sent at once.
    if (reinit && game != nullptr)
        game->m_pendingStorageWarning = 1;
    else
        sendStorageSpaceWarning();
}

void Editor::sendStorageSpaceWarning()
{
    KZ_LOG_INFO("Open storage space popup\n");
    auto* texts = kz::getService<kz::localization::Localizator>();
    // The disk-full text of the space check is used only when the localizator has it; otherwise
    // the text of a failed save stands in.
    const char* textId = texts != nullptr && texts->hasString("EDITOR_SPACE_CHECK_DISK_FULL")
                             ? "EDITOR_SPACE_CHECK_DISK_FULL"
                             : "EDITOR_LOADSAVE_TRACK_MESSAGE_SAVE_FAIL_DISK_FULL";
    const kz::String title = TrackSettings::localize("TRACK_PROPERTIES_MENU_GAME_MODE_WARNING_POPUP_TITLE");
    const kz::String text = TrackSettings::localize(textId);
    FlashCallBacks::addMessage(title.getData(), text.getData(), true);
}
