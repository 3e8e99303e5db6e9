// Folder names from the saved-games folder through container recognition and both name parsers.
// Nothing may crash; a name that parses gives fields whose written name parses back to the same
// fields, and a recognised track whose fields are in range is written back as the same length.

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

#include "Source/content/tUserTrackManager.h"
#include "kz/base/kzLogSink.h"

namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

void quiet(int, int, int, const char*, const char*, int, const char*, va_list) {}

bool sameTrack(const UserTrackInfo& a, const UserTrackInfo& b)
{
    return a.creatorId == b.creatorId && a.creationTime == b.creationTime && a.world == b.world &&
           a.difficulty == b.difficulty && a.type == b.type && a.onlineId == b.onlineId;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool silenced = (kz::setLogSink(quiet), true);
    (void)silenced;
    // A folder name holds no NUL.
    const std::string name(reinterpret_cast<const char*>(data), size);
    const char* text = name.c_str();

    const UserTrackManager::ContainerKind kind = UserTrackManager::recogniseContainer(text);
    UserTrackInfo track;
    if (UserTrackManager::parseTrackName(text, track)) {
        check(kind == UserTrackManager::ContainerTrack || name.size() != UserTrackManager::kOldTrackNameLength);
        const kz::String written = UserTrackManager::generateSystemFileName(track);
        UserTrackInfo again;
        check(UserTrackManager::parseTrackName(written.getData(), again));
        check(sameTrack(track, again));
        check(UserTrackManager::isRecognisableTrack(track) == (written.getLength() == UserTrackManager::kTrackNameLength));
    } else {
        check(track.creatorId == 0 && track.creationTime == 0);
    }
    UserObjectGroupInfo group;
    if (UserTrackManager::parseObjectGroupName(text, group)) {
        const kz::String written = UserTrackManager::generateObjectGroupSystemFileName(group);
        UserObjectGroupInfo again;
        check(UserTrackManager::parseObjectGroupName(written.getData(), again));
        check(again.creatorId == group.creatorId && again.creationTime == group.creationTime && again.kind == group.kind);
        check(UserTrackManager::isRecognisableObjectGroup(group) ==
              (UserTrackManager::recogniseContainer(written.getData()) == UserTrackManager::ContainerObjectGroup));
    }
    return 0;
}
