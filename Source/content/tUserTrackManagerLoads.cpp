/*
 * Loads user tracks, their replays and object groups through the track loader, whose buffers hold
 * the bytes between reading and parsing. readTrackMember mounts a track's container, reads one
 * member and unmounts again, so the steps that follow work from the buffer with the container
 * already closed. The buffer is used only after the read gave kOk. loadUserTrackSynch can skip the
 * container when the track's received stream is still in memory.
 */
#include "Source/content/tUserTrackManager.h"

#include "Source/gameplay/replay/tUserInputRecorder.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "Source/tGameBase.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzMemoryStream.h"

#include <cstring>

int UserTrackManager::readTrackMember(uint16_t runningId, const char* member)
{
    TrackLoader* trackLoader = loader();
    kz::file::FileDevice* container = trackLoader != nullptr ? mountTrackForRead(runningId) : nullptr;
    if (container == nullptr)
        return kNotFound;
    // The member is compared by content: the track file goes to readFile, other members take the
    // metadata path. The result is kept until after the unmount, which runs for failed reads too.
    const int result = std::strcmp(member, kTrackFile) == 0 ? trackLoader->readFile(memberPath(member), true)
                                                              : trackLoader->loadMetadataFileToBuffer(memberPath(member), true);
    unmountContainer(container);
    return result;
}

bool UserTrackManager::loadUserTrackSynch(uint16_t runningId)
{
    Track* target = track();
    if (target == nullptr)
        return false;
    const int index = findTrackIndex(runningId);
    if (index >= 0 && m_tracks[index].cached != 0 && m_tracks[index].stream != nullptr) {
        // The received stream stays where it is: the track reads a view of its unread bytes.
        int available = 0;
        // Only the bytes not yet read are taken, and a null pointer gives a view of length 0. The
        // view does not own the memory, so its end leaves the stream's bytes in place.
        const unsigned char* unread = m_tracks[index].stream->getReadBuffer(available);
        kz::MemoryStream view(const_cast<unsigned char*>(unread), unread != nullptr ? available : 0,
                              kz::BaseStream::FLAG_NOT_OWNER);
        target->reloadFromStream(view);
        return true;
    }
    const int result = loadTrackInternal(runningId);
    KZ_LOG_INFO("loadUserTrackSynch: %d \n", result);
    if (result == kOk) {
        target->reloadFromBuffer();
        return true;
    }
    target->loadFailed(result);
    return false;
}

bool UserTrackManager::readUserTrackFile(uint16_t runningId)
{
    return readTrackMember(runningId, kTrackFile) == kOk;
}

int UserTrackManager::loadUserTrackMetadata(uint16_t runningId)
{
    const int result = readTrackMember(runningId, kTrackFile);
    // kOk implies a loader, since readTrackMember returns kNotFound without one.
    return result == kOk ? loader()->loadTrackMetadataFromTrackBuffer() : result;
}

int UserTrackManager::preloadUserTrack(uint16_t runningId)
{
    const int result = readTrackMember(runningId, kTrackFile);
    return result == kOk ? loader()->loadTrackStartObjectsFromTrackBuffer() : result;
}

int UserTrackManager::loadUserTrackReplay(uint16_t runningId)
{
    KZ_LOG_INFO("Load replay, runningId: %u \n", static_cast<unsigned>(runningId));
    GameBase* game = GameBase::getInstance();
    UserInputRecorder* recorder = game != nullptr ? game->m_pUserInputRecorder : nullptr;
    if (recorder == nullptr)
        return kNotFound;
    int result = readTrackMember(runningId, kReplayFile);
    if (result != kOk)
        return result;
    uint32_t size = 0;
    // The capacity limits what may go into the recorder's buffer. The size that comes back has to
    // be stored in the recorder before decompressRecord runs.
    result = loader()->loadReplayFromBuffer(recorder->getCompressed(), UserInputRecorder::kCompressedCapacity, size);
    if (result != kOk)
        return result;
    recorder->setCompressedSize(static_cast<int32_t>(size));
    return recorder->decompressRecord() ? kOk : kReadFailed;
}

void UserTrackManager::loadObjectGroup(ObjectGroup* group, uint16_t id)
{
    if (loadObjectGroupInternal(group, id) == kOk)
        loader()->loadObjectGroupFromBuffer(group, false);
}
