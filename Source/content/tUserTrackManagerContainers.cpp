/*
 * Keeps the in-memory lists of saved tracks and object groups in step with the save-folder
 * containers that hold them, and creates, replaces, renames, loads and deletes those containers. A
 * write goes to a staged device: it is created, mounted, filled with members through the track
 * loader's buffers, unmounted and then committed over the container it replaces. The list entry is
 * swapped after a successful commit, so a failed write leaves the old entry in place. Saves rely
 * on the loader's track or group buffer and the pending save data being filled beforehand. Loading
 * mounts the container, reads its members and unmounts it again.
 */
#include "Source/content/tUserTrackManager.h"

#include "Source/content/tUserTrackGeneralFileJob.h"
#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "kz/base/kzList.h"
#include "kz/base/kzLogSink.h"
#include "kz/file/kzFile.h"
#include "kz/file/kzFileDevice.h"
#include "kz/file/kzFileManager.h"
#include "kz/thread/kzMutex.h"

#include <algorithm>
#include <memory>

namespace {

// A track setting as a name field; out of range it becomes a value the name refuses.
uint8_t nameField(int32_t value)
{
    // Without the range check the cast would wrap: 256 would turn into 0 and pass for a real
    // setting. With it, 256 and -1 both give 255.
    return value >= 0 && value <= 255 ? static_cast<uint8_t>(value) : uint8_t{255};
}

} // namespace

// The path holds the drive and the member but no container, so it reaches whatever is mounted on
// that drive. Callers therefore mount the container first and finish with its files before
// unmounting.
kz::String UserTrackManager::memberPath(const char* member)
{
    return kz::String(kDrive) + ":\\" + member;
}

// ---- Enumeration ----

int UserTrackManager::enumerateInternal()
{
    // The list lock is held to the end, while the state lock covers just the rebuilding of the
    // lists. The order is list lock first, state lock second; code that needs both has to keep to
    // it to avoid a deadlock.
    kz::thread::LockGuard list(m_listLock);
    clearLists();
    kz::List<kz::file::FileDevice*> devices;
    if (kz::file::FileManager* fileManager = files())
        fileManager->enumerateFileDevices(kz::file::FileDevice::SubTypeSaveFolder, devices, kMaxEnumeratedDevices, 0, 0);

    // Creators and containers are copied out so that the mounting and the name request below can
    // run without holding the state lock.
    std::vector<uint64_t> creators;
    std::vector<kz::file::FileDevice*> containers;
    {
        kz::thread::LockGuard state(m_stateLock);
        for (kz::file::FileDevice* device : devices) {
            switch (recogniseContainer(device->getFolderName().getData())) {
            case ContainerTrack:
                addTrack(device, 0);
                break;
            case ContainerObjectGroup:
                addObjectGroup(device, 0);
                break;
            default:
                // A recognised device passes to the list with its entry. One that is neither a
                // track nor an object group has no other owner, so it is freed here.
                delete device;
                break;
            }
        }
        sortTracks();
        for (int i = 0; i < m_trackCount; ++i) {
            creators.push_back(m_tracks[i].creatorId);
            containers.push_back(m_tracks[i].container);
        }
    }
    // A save killed before its move leaves its temporary beside the member; the first enumeration
    // (the start) removes them. Member saves hold the list lock, so none is being written now.
    if (!m_staleTemporariesRemoved) {
        // Set before the loop, so the sweep is tried once, even if some containers fail to mount.
        m_staleTemporariesRemoved = true;
        for (kz::file::FileDevice* container : containers) {
            if (mountContainer(container, kMountRead))
                UserTrackGeneralFileJob::removeStaleTemporaries();
            // Unmounting follows a failed mount too; every mount in these methods is paired this
            // way.
            unmountContainer(container);
        }
    }

    // Sorting puts equal ids side by side, so comparing with the previous one is enough to drop
    // duplicates. As last starts at 0, tracks without a creator id are skipped too: 7, 0, 7, 3
    // sorts to 0, 3, 7, 7 and leaves 3, 7.
    std::sort(creators.begin(), creators.end());
    std::vector<uint64_t> unique;
    uint64_t last = 0;
    for (uint64_t creator : creators) {
        if (creator != last)
            unique.push_back(creator);
        last = creator;
    }
    KZ_LOG_INFO("track amount %d, unique creators %d\n", static_cast<int>(containers.size()),
                static_cast<int>(unique.size()));
    requestCreatorNames(unique);
    return kOk;
}

// ---- Writing containers ----

kz::file::FileDevice* UserTrackManager::createStagedDevice(const kz::String& systemFileName,
                                                            const kz::String& displayName)
{
    // Returns a device that is already staging, or null if the file manager is missing, creation
    // fails or staging cannot begin. The caller owns the result and hands it to fillStagedDevice,
    // which commits or discards it.
    kz::file::FileManager* fileManager = files();
    kz::file::FileDevice* device =
        fileManager != nullptr ? fileManager->createFileDevice(systemFileName, displayName, 0, 0,
                                                               kz::file::FileDevice::SubTypeSaveFolder,
                                                               m_icon.empty() ? nullptr : m_icon.data(),
                                                               static_cast<int>(m_icon.size()))
                               : nullptr;
    // A device that cannot stage is given up, because filling it relies on the later commit to put
    // the new content in place.
    if (device != nullptr && device->beginStaging() != kz::file::FileDevice::kResultSuccess) {
        delete device;
        device = nullptr;
    }
    if (device == nullptr)
        KZ_LOG_WARNING("No container for %s\n", systemFileName.getData());
    return device;
}

// Runs the write callback between mount and unmount, then commits over the replaced container, or
// over none if that is null. On success the caller still owns the device and must put it in a
// list. On failure the device has been deleted and the caller's pointer must not be used again.
template <typename Write>
int UserTrackManager::fillStagedDevice(kz::file::FileDevice* device, kz::file::FileDevice* replaced, Write&& write)
{
    int result = mountContainer(device, kMountFill) ? write() : kContainerFailed;
    unmountContainer(device);
    // The commit comes after the unmount and only when every member was written, so a failed write
    // never reaches the replaced container. The callback's own error code is kept; a failed mount
    // or commit gives kContainerFailed.
    if (result == kOk && device->commitStaging(replaced) != kz::file::FileDevice::kResultSuccess)
        result = kContainerFailed;
    if (result != kOk) {
        device->deleteDevice();
        delete device;
    }
    return result;
}

// Writes one member of the mounted container from memory. A short write counts as a failure, which
// makes fillStagedDevice throw the whole staged device away.
int UserTrackManager::writeMember(const char* name, const unsigned char* data, uint32_t length)
{
    kz::file::FileManager* fileManager = files();
    std::unique_ptr<kz::file::File> file(
        fileManager != nullptr ? fileManager->openFile(memberPath(name), kz::file::FILE_MODE_WRITE, false) : nullptr);
    if (file == nullptr)
        return kContainerFailed;
    return file->write(data, length) == length ? kOk : kWriteFailed;
}

// Reads a member of the mounted container into memory. A missing member gives false with no bytes.
// The tooLarge flag is set but never reset here, so one flag can gather the outcome of several
// calls; the caller has to start it at false.
bool UserTrackManager::readWholeMember(const char* name, std::vector<unsigned char>& bytes, bool& tooLarge)
{
    bytes.clear();
    kz::file::FileManager* fileManager = files();
    std::unique_ptr<kz::file::File> file(
        fileManager != nullptr ? fileManager->openFile(memberPath(name), kz::file::FILE_MODE_READ, false) : nullptr);
    if (file == nullptr)
        return false;
    const uint32_t size = file->getSize();
    // The size is checked before the resize, so an oversized member costs no memory. A member of
    // exactly kMaxCopiedMemberSize is still accepted.
    if (size > kMaxCopiedMemberSize) {
        KZ_LOG_WARNING("Member %s too large to copy: %u bytes\n", name, size);
        tooLarge = true;
        return false;
    }
    bytes.resize(size);
    if (file->read(bytes.data(), size) != size) {
        bytes.clear();
        return false;
    }
    return true;
}

// Writes the members of a track into the mounted staged device, stopping at the first error. The
// track comes from the loader's track buffer, the others pass one at a time through its companion
// buffer. Each must be written out before the next is put there, or it would be overwritten.
int UserTrackManager::writeTrackMembers()
{
    TrackLoader* trackLoader = loader();
    if (trackLoader == nullptr)
        return kContainerFailed;
    if (const int result = trackLoader->writeTrackBufferToFile(memberPath(kTrackFile), true); result != kOk)
        return result;
    // The score is built from zeros and not copied from the replaced track, so saving over a track
    // does not carry its old score along.
    if (trackLoader->saveScoreToBuffer(0, 0, 0, 0, 0, nullptr, 0))
        return kWriteFailed;
    if (const int result = trackLoader->writeCompanionBufferToFile(memberPath(kScoreFile), true); result != kOk)
        return result;
    if (trackLoader->saveMetadataToBuffer(m_saveInfo.metadata))
        return kWriteFailed;
    if (const int result = trackLoader->writeCompanionBufferToFile(memberPath(kMetadataFile), true); result != kOk)
        return result;
    // A length of 0 means there is no thumbnail, and the member is left out instead of being
    // written empty. The replay below follows the same rule.
    if (m_saveInfo.thumbnailLength != 0) {
        if (const int result = trackLoader->saveThumbnailToBuffer(m_saveInfo.thumbnail, m_saveInfo.thumbnailLength);
            result != kOk)
            return result;
        if (const int result = trackLoader->writeCompanionBufferToFile(memberPath(kThumbnailFile), true); result != kOk)
            return result;
    }
    if (m_saveInfo.replayLength != 0) {
        if (const int result = trackLoader->saveReplayToBuffer(m_saveInfo.replay, m_saveInfo.replayLength); result != kOk)
            return result;
        if (const int result = trackLoader->writeCompanionBufferToFile(memberPath(kReplayFile), true); result != kOk)
            return result;
    }
    return kOk;
}

int UserTrackManager::createFileDeviceForNewTrack(const kz::String& displayName, kz::file::FileDevice*& device)
{
    return createTrackDevice(displayName, nullptr, device);
}

// Looks for the folder name among the listed tracks. The container about to be replaced is exempt,
// so a save over a track may keep that track's own name.
bool UserTrackManager::isNameTaken(const kz::String& systemFileName, const kz::file::FileDevice* replaced) const
{
    for (int i = 0; i < m_trackCount; ++i) {
        kz::file::FileDevice* container = m_tracks[i].container;
        if (container != nullptr && container != replaced && container->getFolderName() == systemFileName)
            return true;
    }
    return false;
}

// Works out the identity that goes into the folder name, then creates the staged device under it.
// On failure device is null.
int UserTrackManager::createTrackDevice(const kz::String& displayName, const kz::file::FileDevice* replaced,
                                        kz::file::FileDevice*& device)
{
    device = nullptr;
    const TrackMetadata& metadata = m_saveInfo.metadata;
    UserTrackInfo info;
    // A creator id in the pending metadata means the track already has an identity, which is kept
    // along with its creation time. With id 0 a fresh stamp is made and the settings are taken
    // from the track being edited.
    if (metadata.creatorId != 0) {
        info.creatorId = metadata.creatorId;
        info.creationTime = m_saveInfo.creationTime;
        info.difficulty = metadata.difficulty;
        info.type = metadata.type;
        info.world = metadata.worldId;
    } else {
        const CreatorStamp stamp = makeCreatorStamp();
        info.creatorId = stamp.creatorId;
        info.creationTime = stamp.creationTime;
        if (Track* edited = track()) {
            info.difficulty = nameField(edited->getSettings().getDifficulty());
            info.type = nameField(edited->getSettings().getGameMode());
            info.world = nameField(edited->getWorldNumber());
        }
    }
    info.onlineId = metadata.onlineId;
    // Such a name would be written but never found again.
    if (!isRecognisableTrack(info)) {
        KZ_LOG_WARNING("Refused to save a track that could not be found again: world %u, difficulty %u, type %u, "
                       "online id %llx\n",
                       static_cast<unsigned>(info.world), static_cast<unsigned>(info.difficulty),
                       static_cast<unsigned>(info.type), static_cast<unsigned long long>(info.onlineId));
        return kContainerFailed;
    }
    kz::String systemFileName = generateSystemFileName(info);
    // Two tracks saved in the same second would share a name, and the second replace the first.
    while (isNameTaken(systemFileName, replaced)) {
        KZ_LOG_INFO("Name %s taken, creation time moved on\n", systemFileName.getData());
        ++info.creationTime;
        systemFileName = generateSystemFileName(info);
    }
    KZ_LOG_INFO("createFileDeviceForNewTrack, systemFileName: %s \n", systemFileName.getData());
    device = createStagedDevice(systemFileName, displayName);
    return device != nullptr ? kOk : kContainerFailed;
}

// Shared by new saves and saves over a track; a negative replacedIndex means nothing is replaced.
// A valid index must point at an existing entry, since it is used unchecked.
int UserTrackManager::saveTrack(const kz::String& displayName, uint16_t runningId, int replacedIndex)
{
    kz::file::FileDevice* replaced = replacedIndex >= 0 ? m_tracks[replacedIndex].container : nullptr;
    kz::file::FileDevice* device = nullptr;
    int result = createTrackDevice(displayName, replaced, device);
    if (result == kOk)
        result = fillStagedDevice(device, replaced, [this] { return writeTrackMembers(); });
    // Cleared only now because both the naming and the member writing read it. It is cleared after
    // a failure as well, so a later save cannot pick up this one's thumbnail or replay.
    m_saveInfo.clear();
    if (result != kOk) {
        KZ_LOG_WARNING("Save track internal failed \n");
        return result;
    }
    kz::thread::LockGuard state(m_stateLock);
    // The replaced folder is gone; its entry goes with it and the new one takes its running id.
    if (replaced != nullptr)
        for (int i = 0; i < m_trackCount; ++i)
            if (m_tracks[i].container == replaced) {
                dropTrackAt(i);
                break;
            }
    addTrack(device, runningId);
    sortTracks();
    return kOk;
}

int UserTrackManager::saveNewTrackInternal(const kz::String& displayName, uint16_t runningId)
{
    return saveTrack(displayName, runningId, -1);
}

// Saves the pending track in place of an existing one, keeping its display name and running id.
int UserTrackManager::saveOverTrackInternal(uint16_t runningId)
{
    const int index = findTrackIndex(runningId);
    if (index < 0 || m_tracks[index].container == nullptr)
        return kContainerFailed;
    const kz::String displayName = m_tracks[index].getDisplayName();
    return saveTrack(displayName, runningId, index);
}

// Like saving over a track, but under a new display name. The content comes from the loader's
// buffers and the pending save data, whereas saveTrackRenameInternal copies what is stored.
int UserTrackManager::resaveTrackInternal(uint16_t runningId, const kz::String& displayName)
{
    KZ_LOG_INFO("Resave track, id: %u, name: %s \n", static_cast<unsigned>(runningId), displayName.getData());
    const int index = findTrackIndex(runningId);
    if (index < 0 || m_tracks[index].container == nullptr) {
        KZ_LOG_WARNING("Delete track failed \n");
        return kContainerFailed;
    }
    return saveTrack(displayName, runningId, index);
}

int UserTrackManager::deleteTrackInternal(uint16_t runningId)
{
    // Held from the lookup to the drop, so the index cannot shift in between.
    kz::thread::LockGuard state(m_stateLock);
    const int index = findTrackIndex(runningId);
    if (index < 0)
        return kNotInList;
    // The container is deleted first, as its pointer is read from the entry. An entry without a
    // container is still dropped.
    if (m_tracks[index].container != nullptr && files() != nullptr)
        files()->deleteFileDevice(m_tracks[index].container);
    dropTrackAt(index);
    return kOk;
}

// Renames by copying: the members are read into memory, the old container is unmounted, and a
// staged device with the new display name is filled and committed over it. The loader's track and
// companion buffers are overwritten on the way.
int UserTrackManager::saveTrackRenameInternal(uint16_t runningId, const kz::String& displayName)
{
    KZ_LOG_INFO("Renaming %d to %s\n", static_cast<int>(runningId), displayName.getData());
    const int index = findTrackIndex(runningId);
    TrackLoader* trackLoader = loader();
    if (index < 0 || m_tracks[index].container == nullptr || trackLoader == nullptr)
        return kNotFound;
    kz::file::FileDevice* old = m_tracks[index].container;

    struct Copied {
        const char* name;
        std::vector<unsigned char> bytes;
    };
    // These members are carried over as raw bytes without being parsed. The track and the metadata
    // are not listed because they travel in the loader's two buffers.
    Copied copies[] = {{kScoreFile, {}},       {kThumbnailFile, {}},          {kReplayFile, {}},
                       {kTrackCacheFile, {}},  {kFriendsLeaderboardFile, {}}, {kGlobalLeaderboardFile, {}}};
    bool tooLarge = false;
    if (!mountContainer(old, kMountRead) || trackLoader->readFile(memberPath(kTrackFile), true) != kOk) {
        unmountContainer(old);
        return kNotFound;
    }
    // A missing metadata file leaves the buffer empty, and the copy without one.
    trackLoader->loadMetadataFileToBuffer(memberPath(kMetadataFile), true);
    for (Copied& copy : copies) {
        readWholeMember(copy.name, copy.bytes, tooLarge);
        KZ_LOG_INFO("Buffer %s, size %d\n", copy.name, static_cast<int>(copy.bytes.size()));
    }
    unmountContainer(old);
    // Dropping a member that cannot be copied would lose it: the track stays as it is.
    if (tooLarge)
        return kReadFailed;

    // The folder name is reused, so the renamed track keeps the identity encoded in it, and only
    // the display name changes.
    kz::file::FileDevice* device = createStagedDevice(old->getFolderName(), displayName);
    if (device == nullptr)
        return kContainerFailed;
    const int result = fillStagedDevice(device, old, [&] {
        if (const int written = trackLoader->writeTrackBufferToFile(memberPath(kTrackFile), true); written != kOk)
            return written;
        if (trackLoader->getCompanionBufferLength() != 0)
            if (const int written = trackLoader->writeCompanionBufferToFile(memberPath(kMetadataFile), true);
                written != kOk)
                return written;
        // Members that gave no bytes are skipped, so a track without a replay does not gain an
        // empty replay file.
        for (const Copied& copy : copies)
            if (!copy.bytes.empty())
                if (const int written = writeMember(copy.name, copy.bytes.data(), static_cast<uint32_t>(copy.bytes.size()));
                    written != kOk)
                    return written;
        return kOk;
    });
    if (result == kOk) {
        kz::thread::LockGuard state(m_stateLock);
        for (int i = 0; i < m_trackCount; ++i)
            if (m_tracks[i].container == old) {
                dropTrackAt(i);
                break;
            }
        addTrack(device, runningId);
        sortTracks();
    }
    return result;
}

// A returned container is left mounted and the caller must unmount it. On null nothing is left to
// unmount.
kz::file::FileDevice* UserTrackManager::mountTrackForRead(uint16_t runningId)
{
    const int index = findTrackIndex(runningId);
    kz::file::FileDevice* container = index >= 0 ? m_tracks[index].container : nullptr;
    if (container == nullptr)
        return nullptr;
    if (!mountContainer(container, kMountRead)) {
        unmountContainer(container);
        return nullptr;
    }
    return container;
}

// Loads the metadata, score and track of a stored track. The track file alone decides the result;
// unreadable metadata or score does not stop the load.
int UserTrackManager::loadTrackInternal(uint16_t runningId)
{
    TrackLoader* trackLoader = loader();
    kz::file::FileDevice* container = trackLoader != nullptr ? mountTrackForRead(runningId) : nullptr;
    if (container == nullptr)
        return kNotFound;
    TrackMetadata metadata;
    if (trackLoader->loadMetadataFileToBuffer(memberPath(kMetadataFile), true) == kOk) {
        const int loaded = trackLoader->loadMetadataFromBuffer(metadata);
        // Set after parsing so that the id of the list entry wins over whatever the parsing put
        // there.
        metadata.runningId = runningId;
        updateActiveTrackMetadata(metadata, loaded == kOk);
        KZ_LOG_INFO("Metadata loaded runningId %d, onlineId %llu leaderboardId %llu\n", static_cast<int>(runningId),
                    static_cast<unsigned long long>(metadata.onlineId),
                    static_cast<unsigned long long>(metadata.leaderboardId));
    }
    // A file that holds no score still counts as read: its medals say none. A damaged one does not.
    TrackScore score;
    bool scoreRead = false;
    // The score goes through the same buffer as the metadata, which is why the metadata had to be
    // parsed before this call.
    if (trackLoader->loadMetadataFileToBuffer(memberPath(kScoreFile), true) == kOk)
        scoreRead = trackLoader->loadScoreFromBuffer(score) == kOk || score.medal == -1;
    setActiveTrackScore(scoreRead ? &score : nullptr);
    const int result = trackLoader->readFile(memberPath(kTrackFile), true);
    unmountContainer(container);
    return result;
}

// ---- Object groups ----

int UserTrackManager::saveNewObjectGroupInternal(uint8_t kind, const kz::String& displayName, uint16_t id)
{
    UserObjectGroupInfo info;
    // A new group always gets a fresh stamp, unlike a track, which may bring its identity along.
    const CreatorStamp stamp = makeCreatorStamp();
    info.creatorId = stamp.creatorId;
    info.creationTime = stamp.creationTime;
    info.kind = kind;
    if (!isRecognisableObjectGroup(info)) {
        KZ_LOG_WARNING("Refused to save an object group that could not be found again: kind %u\n",
                       static_cast<unsigned>(kind));
        return kContainerFailed;
    }
    TrackLoader* trackLoader = loader();
    // The loader is checked before anything is created, so a missing loader leaves no staged
    // device behind to clean up.
    kz::file::FileDevice* device =
        trackLoader != nullptr ? createStagedDevice(generateObjectGroupSystemFileName(info), displayName) : nullptr;
    if (device == nullptr)
        return kContainerFailed;
    const int result = fillStagedDevice(
        device, nullptr, [&] { return trackLoader->writeObjectGroupBufferToFile(memberPath(kObjectGroupFile), true); });
    if (result == kOk)
        addObjectGroup(device, id);
    return result;
}

int UserTrackManager::deleteObjectGroupInternal(uint16_t id)
{
    // As with tracks, the lock spans lookup, deletion and drop, and the container is deleted
    // before the entry that points to it goes.
    kz::thread::LockGuard state(m_stateLock);
    const int index = findObjectGroupIndex(id);
    if (index < 0)
        return kNotInList;
    if (files() != nullptr)
        files()->deleteFileDevice(m_groups[index].container);
    dropObjectGroupAt(index);
    return kOk;
}

// Reads the group file into the loader's buffer and runs the checking pass on it. The container
// can be unmounted before that pass, since it works from the buffer alone.
int UserTrackManager::loadObjectGroupInternal(ObjectGroup* group, uint16_t id)
{
    const int index = findObjectGroupIndex(id);
    TrackLoader* trackLoader = loader();
    if (index < 0 || trackLoader == nullptr)
        return kNotFound;
    kz::file::FileDevice* container = m_groups[index].container;
    if (!mountContainer(container, kMountRead)) {
        unmountContainer(container);
        return kNotFound;
    }
    const int result = trackLoader->readObjectGroupFile(memberPath(kObjectGroupFile), true);
    unmountContainer(container);
    if (result != kOk)
        return result;
    // The checking pass; the editor's own load places the objects.
    return trackLoader->loadObjectGroupFromBuffer(group, true);
}

// Renames by writing the group again into a staged device with the same folder name and a new
// display name, then swapping the entry under the same id.
int UserTrackManager::saveObjectGroupRenameInternal(uint16_t id, const kz::String& displayName)
{
    KZ_LOG_INFO("Renaming %d to %s\n", static_cast<int>(id), displayName.getData());
    {
        // The scratch group is thrown away. The call is made for the buffer it fills in the
        // loader, which is written to the new container below, and to stop the rename if the
        // stored group does not pass the check.
        ObjectGroup scratch;
        if (loadObjectGroupInternal(&scratch, id) != kOk)
            return kNotInList;
    }
    const int index = findObjectGroupIndex(id);
    TrackLoader* trackLoader = loader();
    if (index < 0 || trackLoader == nullptr)
        return kContainerFailed;
    kz::file::FileDevice* old = m_groups[index].container;
    kz::file::FileDevice* device = createStagedDevice(old->getFolderName(), displayName);
    if (device == nullptr)
        return kContainerFailed;
    const int result = fillStagedDevice(
        device, old, [&] { return trackLoader->writeObjectGroupBufferToFile(memberPath(kObjectGroupFile), true); });
    // After a failure the old entry stays listed, and fillStagedDevice has already disposed of the
    // new device.
    if (result == kOk) {
        kz::thread::LockGuard state(m_stateLock);
        for (int i = 0; i < m_groupCount; ++i)
            if (m_groups[i].container == old) {
                dropObjectGroupAt(i);
                break;
            }
        addObjectGroup(device, id);
    }
    return result;
}
