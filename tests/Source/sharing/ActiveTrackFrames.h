#pragma once

// The active user track's loader and the user-track manager stepped as the game's frames step
// them, over a documents folder's saved games.

#include "Source/content/tUserTrackManager.h"
#include "Source/gameplay/race/tTrackScore.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "Source/sharing/tUGCDataLoader.h"
#include "kz/thread/kzWorkManager.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace zvtest {

// The saved-games folder the game keeps under the documents folder.
inline std::string savedGamesIn(const std::string& documents)
{
    return documents + "/Halvorn/Zorvan Quellion Brimmel Edition/SavedGames/";
}

// Frames of the loader and the manager (its jobs on the pool) until both are idle.
inline void settleActiveTrack(UGCDataLoader& loader, UserTrackManager& tracks, kz::thread::WorkManager& pool)
{
    for (int frame = 0; frame < 40; ++frame) {
        loader.updateQueries();
        tracks.update();
        pool.waitUntilIdle();
        tracks.update();
        if (!loader.isBusy() && loader.detailsQueueCount() == 0 && loader.pendingWrites() == 0 &&
            loader.refreshQueueCount() == 0 && tracks.getOperation() == UserTrackManager::OperationNone)
            return;
    }
}

// A score file as the track loader reads it.
inline TrackScore readScoreFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    TrackScore record;
    EXPECT_EQ(TrackLoader::kOk, TrackLoader::scoreFromBytes(reinterpret_cast<const unsigned char*>(bytes.data()),
                                                            static_cast<int>(bytes.size()), record))
        << path;
    return record;
}

} // namespace zvtest
