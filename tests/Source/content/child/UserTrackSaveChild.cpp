// Replaces one track in a loop for the kill test: save over, resave with a new online id, rename,
// and a new track saved (every other one deleted again), each step followed by a line with its
// version number. Versions start at the number given, so that every run writes its own.
//
//   user_track_save_child <first version>      (the saved-games folder from ZORVAN_DOCUMENTS)
#include "Source/content/tUserTrackManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "kz/file/kzFileManager.h"
#include "tests/Source/content/UserTrackVersions.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// Ends the loop should the test that reads it be gone without killing it.
constexpr unsigned kMaxRounds = 100000;

bool report(unsigned version)
{
    char line[32];
    const int length = std::snprintf(line, sizeof(line), "%u\n", version);
    return ::write(STDOUT_FILENO, line, static_cast<size_t>(length)) == length;
}

void setTrack(TrackLoader& loader, const std::string& bytes)
{
    std::memcpy(loader.getTrackBuffer(), bytes.data(), bytes.size());
    loader.setTrackBufferLength(static_cast<int>(bytes.size()));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: user_track_save_child <first version>\n");
        return 2;
    }
    const unsigned first = static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10));
    std::unique_ptr<kz::file::FileManager> files(kz::file::createFileManager());
    auto track = std::make_unique<Track>();
    auto loader = std::make_unique<TrackLoader>(*track);
    UserTrackManager manager(loader.get(), track.get(), nullptr);
    manager.enumerateInternal();
    uint16_t id = 0;
    for (int i = 0; i < manager.getUserTrackCount() && id == 0; ++i)
        if (std::strncmp(manager.getUserTrackInfoAt(i)->getDisplayName().getData(), "kill", 4) == 0)
            id = manager.getUserTrackInfoAt(i)->runningId;
    if (id == 0)
        return 3;

    for (unsigned round = 0; round < kMaxRounds; ++round) {
        const unsigned version = first + round;
        int result = 0;
        switch (round % 4) {
        case 0:
            setTrack(*loader, usertracktest::trackVersion("KILL", version));
            result = manager.saveOverTrackInternal(id);
            break;
        case 1: {
            setTrack(*loader, usertracktest::trackVersion("KILL", version));
            UserTrackSaveInfo& save = manager.getSaveInfo();
            save.metadata.creatorId = 7;
            save.creationTime = 1000 + round;
            save.metadata.onlineId = version;
            result = manager.resaveTrackInternal(id, kz::String("kill-resaved"));
            break;
        }
        case 2:
            result = manager.saveTrackRenameInternal(id, kz::String(("kill-" + std::to_string(version)).c_str()));
            break;
        default:
            setTrack(*loader, usertracktest::trackVersion("NEW", version));
            result = manager.saveNewTrackInternal(kz::String("new"), 0);
            if (result == 0 && round % 8 == 3)
                result = manager.deleteTrackInternal(manager.getLastHandledRunningId());
            break;
        }
        if (result != 0) {
            std::fprintf(stderr, "round %u failed with %d\n", round, result);
            return 4;
        }
        if (!report(version))
            return 5;
    }
    return 0;
}
