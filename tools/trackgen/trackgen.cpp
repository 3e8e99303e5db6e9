// Writes the sample track files from their descriptions with the game's own track writer:
// trackgen <output folder> <description.xml>...
// Each description names the file ("file", below the output folder), the game mode and the
// save time ("timestamp", seconds since 1970): the wall clock is held at that second while the
// track is saved, and no profile is signed in (user id 0), so every run writes the same bytes.

#include "Source/gameplay/tTrack.h"
#include "Source/gameplay/tTrackLoader.h"
#include "kz/base/kzDBLoader.h"
#include "kz/base/kzDBNode.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/base/kzString.h"
#include "kz/file/kzFileManager.h"
#include "platform/os/osTime.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

platform::os::WallTime s_savedAt{0, 0};

platform::os::WallTime savedAt()
{
    return s_savedAt;
}

int fail(const std::string& message)
{
    std::fprintf(stderr, "trackgen: %s\n", message.c_str());
    return 1;
}

struct Description {
    std::string file;
    int64_t timestamp = 0;
    int32_t gameMode = 0;
};

bool readDescription(const fs::path& path, Description& description, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    if (!in) {
        error = "cannot read " + path.string();
        return false;
    }
    std::string bytes = text.str();
    kz::MemoryStream stream(bytes.data(), static_cast<int>(bytes.size()),
                            kz::BaseStream::FLAG_NOT_OWNER);
    kz::DBLoader loader;
    std::unique_ptr<kz::DBNode> root(loader.load(&stream));
    const kz::DBNode* track = root != nullptr ? root->findDescendant(kz::HashKey("track")) : nullptr;
    if (root != nullptr && track == nullptr && root->getKey() == kz::HashKey("track"))
        track = root.get();
    const kz::DBValue* file = track != nullptr ? track->getValue(kz::HashKey("file")) : nullptr;
    const kz::DBValue* timestamp = track != nullptr ? track->getValue(kz::HashKey("timestamp")) : nullptr;
    if (file == nullptr || timestamp == nullptr) {
        error = path.string() + ": a <track> with \"file\" and \"timestamp\" is needed";
        return false;
    }
    description.file = file->getStringValue().getData();
    const fs::path relative(description.file);
    if (description.file.empty() || relative.is_absolute() || relative.lexically_normal().string().rfind("..", 0) == 0) {
        error = path.string() + ": \"file\" must stay below the output folder";
        return false;
    }
    description.timestamp = timestamp->getInt();
    if (const kz::DBValue* mode = track->getValue(kz::HashKey("gameMode")))
        description.gameMode = mode->getInt();
    return true;
}

int writeTrack(const Description& description, const fs::path& output)
{
    const fs::path target = output / description.file;
    std::error_code error;
    fs::create_directories(target.parent_path(), error);
    if (error)
        return fail("cannot create " + target.parent_path().string());
    Track track;
    TrackLoader loader(track);
    track.setTrackLoader(&loader);
    track.setGameMode(description.gameMode);
    s_savedAt = platform::os::WallTime{description.timestamp, 0};
    const platform::os::WallClockSource previous = platform::os::setWallClockSource(&savedAt);
    const int result = loader.saveTrackToFile(kz::String(target.string().c_str()), true, true);
    platform::os::setWallClockSource(previous);
    if (result != TrackLoader::kOk)
        return fail("cannot save " + target.string() + " (" + std::to_string(result) + ")");
    std::printf("trackgen: %s\n", target.string().c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: trackgen <output folder> <description.xml>...\n");
        return 2;
    }
    kz::file::FileManager* files = kz::file::createFileManager();
    int result = 0;
    for (int i = 2; i < argc && result == 0; ++i) {
        Description description;
        std::string error;
        result = readDescription(argv[i], description, error) ? writeTrack(description, argv[1]) : fail(error);
    }
    delete files;
    return result;
}
