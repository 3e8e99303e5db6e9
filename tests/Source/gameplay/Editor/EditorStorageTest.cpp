// The editor's storage check: the popup when the player's storage has no room for another track,
// at once or kept until the menus are ready.
#include "Source/DelayedOperation/tDOFlashCallBack.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/tGameBase.h"
#include "tests/Source/gameplay/Editor/ObjectGroupTrack.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace editor_storage_test {

class EditorStorage : public zvtest::ObjectGroupTrack {
protected:
    // The storage popups queued for the menus since the last call: their texts.
    std::vector<std::string> takePopups()
    {
        std::vector<std::string> texts;
        DelayedOperationQueue& rows = queue();
        for (uint32_t i = m_seen; i < rows.getCount(FlashCallBacks::kMainRow); ++i) {
            const auto* call = dynamic_cast<const DOFlashCallBack*>(rows.getOperation(FlashCallBacks::kMainRow, i));
            if (call != nullptr && std::string(call->m_path.getData()) == "MenuManager.AddMessageA")
                texts.push_back(call->m_arguments.at(1).to_string());
        }
        m_seen = rows.getCount(FlashCallBacks::kMainRow);
        return texts;
    }
    uint32_t m_seen = 0;
};

TEST_F(EditorStorage, TooLittleRoomOpensThePopupAtOnceOrOnceTheMenusAreReady)
{
    const std::vector<std::string> kPopup = {"EDITOR_LOADSAVE_TRACK_MESSAGE_SAVE_FAIL_DISK_FULL"};
    struct Case {
        const char* name;
        int64_t available;
        bool reinit;
        bool popupNow;
        bool kept;
    } const cases[] = {
        {"room for a track", Editor::kTrackSaveSpace, false, false, false},
        {"one byte short", Editor::kTrackSaveSpace - 1, false, true, false},
        {"a full storage", 0, false, true, false},
        {"a storage that cannot be told", -1, false, false, false},
        {"short while the menus start", 100, true, false, true},
        {"room while the menus start", Editor::kTrackSaveSpace, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_game->game->m_pendingStorageWarning = 0;
        m_editor->setStorageSpaceSource([&c] { return c.available; });
        zvtest::LogCapture log;
        m_editor->checkAndWarnAboutLowStorage(c.reinit);
        const std::string text = log.finish();
        EXPECT_NE(text.find("Check storage space!\n"), std::string::npos);
        EXPECT_EQ(text.find("No space (reinit ") != std::string::npos, c.popupNow || c.kept);
        EXPECT_EQ(takePopups(), c.popupNow ? kPopup : std::vector<std::string>());
        EXPECT_EQ(m_game->game->m_pendingStorageWarning != 0, c.kept);
        // The menus' start sends a kept warning once.
        {
            zvtest::LogCapture quiet;
            m_game->game->setMenuManagerReady();
        }
        EXPECT_EQ(takePopups(), c.kept ? kPopup : std::vector<std::string>());
        EXPECT_EQ(m_game->game->m_pendingStorageWarning, 0);
    }
}

// Without a test source the documents folder's file system answers; a folder with room gives no
// popup.
TEST_F(EditorStorage, TheDocumentsFolderWithRoomGivesNoPopup)
{
    zvtest::LogCapture log;
    m_editor->checkAndWarnAboutLowStorage(false);
    EXPECT_NE(log.finish().find("Check storage space!\n"), std::string::npos);
    EXPECT_TRUE(takePopups().empty());
}

} // namespace editor_storage_test
