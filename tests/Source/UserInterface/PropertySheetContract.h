#pragma once

// The property-kinds track whose game plays the contract movie as its main menu movie, and the same
// with the player's object-group store over a scratch folder.

#include "Source/UserInterface/tUserInterfaceBindings.h"
#include "Source/content/tUserObjectGroupInfo.h"
#include "Source/content/tUserTrackManager.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/Editor/tObjectGroupSelection.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "kz/file/kzFileManager.h"
#include "kz/gameswf/kzFlashMenuHost.h"
#include "kz/gameswf/kzFlashMovie.h"
#include "tests/Source/UserInterface/ContractMovie.h"
#include "tests/Source/content/ScratchUserTrackStore.h"
#include "tests/Source/gameplay/Editor/PropertyKindsTrack.h"
#include "tests/support/ScratchFolder.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace property_sheet_contract_test {

// The property-kinds track whose game plays the contract movie as its main menu movie: what the
// menus receive is printed by the movie's recorder.
class PropertySheetContract : public zvtest::PropertyKindsTrack {
protected:
    void SetUp() override
    {
        PropertyKindsTrack::SetUp();
        m_scratch.write("GameEntry.swf", zvtest::readWholeFile(ZV_CONTRACT_MOVIE));
        m_files->setWorkingDirectory(kz::String(m_scratch.path().c_str()));
        kz::registerService(m_files.get(), kz::ServiceFileManager);
        GameBase* game = m_game->game;
        game->m_pMenuManager = new kz::FlashMenuHost();
        registerUserInterfaceBindings(game->m_pMenuManager);
        kz::FlashMenuHost::registerNativeFunction("__trace", zvtest::contractTrace);
        kz::FlashMenuHost::registerNativeFunction("__result", zvtest::contractResult);
        kz::FlashMenuHost::registerNativeFunction("__ready", zvtest::contractReady);
        game->m_pMenuMovie = game->m_pMenuManager->loadMovie("GameEntry.swf");
        ASSERT_NE(game->m_pMenuMovie, nullptr);
        zvtest::g_contractTrace = &m_trace;
        zvtest::g_contractLog = &m_log;
        m_previousSink = kz::setLogSink(zvtest::contractLogSink);
    }
    void TearDown() override
    {
        kz::setLogSink(m_previousSink);
        zvtest::g_contractTrace = nullptr;
        zvtest::g_contractLog = nullptr;
        PropertyKindsTrack::TearDown();
        kz::unregisterService(kz::ServiceFileManager);
    }

    bool logged(const std::string& piece) const
    {
        for (const std::string& line : m_log)
            if (line.find(piece) != std::string::npos)
                return true;
        return false;
    }

    zvtest::ScratchFolder m_scratch{"sheet-contract"};
    // Made with the fixture, before any folder a derived fixture keeps: the process's file manager.
    std::unique_ptr<kz::file::FileManager> m_files{kz::file::createFileManager()};
    std::vector<std::string> m_trace;
    std::vector<std::string> m_log;
    kz::LogSink m_previousSink = nullptr;
};

class FavouriteSave : public PropertySheetContract {
protected:
    void SetUp() override
    {
        PropertySheetContract::SetUp();
        m_loader = std::make_unique<TrackLoader>(*m_track);
        m_scratchStore.start(*m_game->game, *m_loader, *m_track, queue());
        m_store = &m_scratchStore.manager();
        m_pool = &m_scratchStore.pool();
        m_game->game->m_pMenuMovie->callFunction("Contract.ready");
        m_crate = crate();
        select(m_editor->getSelection(), {m_crate});
    }
    void TearDown() override
    {
        m_scratchStore.stop();
        m_editor->getSelection().clear();
        m_loader.reset();
        PropertySheetContract::TearDown();
    }

    // Stored favourites of the category, written at once (the selection's blob).
    void storeFavourites(uint8_t category, int count)
    {
        m_loader->setSelection(&m_editor->getSelection());
        ASSERT_FALSE(m_loader->saveObjectGroupToBuffer());
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(m_store->saveNewObjectGroupInternal(category, kz::String("Stored"), 0), 0);
    }
    // The save of the selection, its job run to the end and the menus' row 0 processed; the
    // trace lines that came of it.
    std::vector<std::string> saveAndReport(uint8_t category, const char* name)
    {
        m_trace.clear();
        m_editor->getSelection().setCategory(category);
        m_editor->getSelection().save(kz::String(name));
        m_pool->setWorkerPaused(0, false);
        m_pool->waitUntilIdle();
        m_store->update();
        queue().processAll();
        return std::exchange(m_trace, {});
    }
    int favouritesOf(uint32_t categoryId) const
    {
        std::vector<UserObjectGroupInfo> groups;
        m_track->collectFavouriteGroups(categoryId, groups);
        return static_cast<int>(groups.size());
    }

    std::unique_ptr<TrackLoader> m_loader;
    zvtest::ScratchUserTrackStore m_scratchStore{"favourites"};
    UserTrackManager* m_store = nullptr;
    kz::thread::WorkManager* m_pool = nullptr;
    kz::BaseObject* m_crate = nullptr;
};

} // namespace property_sheet_contract_test
