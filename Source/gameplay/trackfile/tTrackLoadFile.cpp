// The three ways a track file reaches the running track: the loader's buffer, a file and a
// stream. Each clears the track, has the loader build it and completes the load.
#include "Source/gameplay/track/tTrack.h"

#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "Source/tGameBase.h"
#include "kz/base/kzString.h"
#include "kz/base/kzTime.h"

TrackLoader* Track::getTrackLoader() const
{
    if (m_trackLoader != nullptr)
        return m_trackLoader;
    GameBase* game = GameBase::getInstance();
    return game != nullptr ? game->m_pTrackLoader : nullptr;
}

int Track::reloadFromBuffer()
{
    TrackLoader* loader = getTrackLoader();
    if (loader == nullptr)
        return postLoadTrack(TrackLoader::kMissing);
    clearTrack();
    return postLoadTrack(loader->loadTrackFromBuffer(false));
}

int Track::loadFile(const kz::String& path, bool check, bool ownPath)
{
    TrackLoader* loader = getTrackLoader();
    int result = loader != nullptr ? loader->readFile(path, ownPath) : TrackLoader::kMissing;
    if (result == TrackLoader::kOk && check)
        result = loader->loadTrackFromBuffer(true);
    if (result != TrackLoader::kOk) {
        loadFailed(result);
        return result;
    }
    clearTrack();
    return postLoadTrack(loader->loadTrackFromBuffer(false));
}

int Track::reloadFromStream(kz::InputStream& in)
{
    TrackLoader* loader = getTrackLoader();
    if (loader == nullptr)
        return postLoadTrack(TrackLoader::kMissing);
    clearTrack();
    return postLoadTrack(loader->loadTrack(in, false));
}

// Since the loader started the load, on the engine's millisecond clock that stamped the start;
// 0 without a loader.
uint64_t Track::loadElapsedMs() const
{
    const TrackLoader* loader = getTrackLoader();
    if (loader == nullptr)
        return 0;
    const uint64_t now = kz::time::getMilliseconds();
    const uint64_t start = loader->getLoadStartTime();
    return now > start ? now - start : 0;
}
