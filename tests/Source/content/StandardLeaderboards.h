#pragma once

// A game track of the standard mode for every leaderboard id 1 to 255 (track id 1000 + the
// leaderboard id, outside the ids the tests ride), for tests whose leaderboards need a track
// description to be laid out at all.

#include "Source/content/tTrackInfoManager.h"
#include "kz/file/kzFileManager.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace zvtest {

inline void describeStandardLeaderboards(TrackInfoManager& tracks)
{
    ScratchFolder folder("leaderboard-tracks");
    std::string xml = "<Tracks>\n";
    for (int board = 1; board <= 255; ++board)
        xml += "<Track id=\"" + std::to_string(1000 + board) + "\" mode=\"zorvan\" leaderboard_id=\"" +
               std::to_string(board) + "\"/>\n";
    xml += "</Tracks>\n";
    const std::string path = folder.write("tracks.xml", xml);
    std::unique_ptr<kz::file::FileManager> own;
    if (kz::file::g_fileManager == nullptr)
        own.reset(kz::file::createFileManager());
    EXPECT_TRUE(tracks.addTrackPack(0, kz::String(path.c_str())));
}

} // namespace zvtest
