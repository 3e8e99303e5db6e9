#pragma once

#include "Source/content/tUserObjectGroupInfo.h"
#include "Source/content/tUserTrackFileRequest.h"
#include "Source/content/tUserTrackInfo.h"
#include "Source/content/tUserTrackSaveInfo.h"
#include "kz/base/kzString.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace kz::file {
class FileManager;
}
namespace kz::thread {
class Mutex;
class WorkManager;
} // namespace kz::thread
class DelayedOperationQueue;
class ObjectGroup;
class ProfileStore;
class Track;
class TrackLoader;
struct TrackScore;
class UserObjectGroupDeleteJob;
class UserObjectGroupRenameJob;
class UserObjectGroupSaveNewJob;
class UserTrackDeleteJob;
class UserTrackEnumerateJob;
class UserTrackGeneralFileJob;
class UserTrackRenameJob;
class UserTrackSaveNewJob;
class UserTrackSaveReplaceJob;

// The player's tracks and object groups on local storage: one container (a save-folder file device
// named by a system file name that encodes what it holds) per track or group, one record per
// container in two bounded lists, and the container operations that build, replace, rename,
// delete and read them.
//
// Every container is written under a staging name and moved into place only once all its members
// are on disk; a container that replaces another (save over, resave, rename) retires the old one
// only after that, so an interrupted or failed write leaves the old container and its entry as
// they were.
//
// The slow work runs as background jobs, one at a time; update, once a frame on the Menu thread,
// reports a finished one to the menus and starts a pending enumeration or queued file request.
class UserTrackManager {
public:
    static constexpr int kMaxTracks = 5000;
    static constexpr int kMaxObjectGroups = 100;
    static constexpr int kRecentSlots = 20;
    static constexpr int kMaxEnumeratedDevices = 10000;
    static constexpr int kFileRequestQueueSize = 16;

    static constexpr int kTrackNameLength = 42;
    static constexpr int kOldTrackNameLength = 30;
    static constexpr int kObjectGroupNameLength = 28;

    // Result codes of the container operations (shared with the track loader).
    static constexpr int kOk = 0;
    static constexpr int kNotInList = 1;
    static constexpr int kWriteFailed = 2;
    static constexpr int kContainerFailed = 3;
    static constexpr int kReadFailed = 1025;
    static constexpr int kNotFound = 1028;

    // Mount modes: an existing container, a new one being filled.
    static constexpr int kMountFill = 2;
    static constexpr int kMountRead = 3;
    static constexpr const char* kDrive = "userTrack";
    static constexpr const char* kIconPath = "images/user_level.png";

    // Members of a container.
    static constexpr const char* kTrackFile = "track.trk";
    static constexpr const char* kScoreFile = "score.sco";
    static constexpr const char* kMetadataFile = "metadata.mda";
    static constexpr const char* kThumbnailFile = "thumbnail.thn";
    static constexpr const char* kReplayFile = "replay.rep";
    static constexpr const char* kGlobalLeaderboardFile = "leaderboard_g.lbd";
    static constexpr const char* kFriendsLeaderboardFile = "leaderboard_f.lbd";
    static constexpr const char* kTrackCacheFile = "trackcache.cac";
    static constexpr const char* kObjectGroupFile = "objectgroup.grp";
    // A member copied whole by a rename larger than this fails the rename instead of being read.
    static constexpr uint32_t kMaxCopiedMemberSize = 16u << 20;

    // What a container's system file name makes it.
    enum ContainerKind { ContainerNone, ContainerTrack, ContainerObjectGroup };

    // The operation in progress; its job runs on a worker of the work manager.
    enum Operation : int32_t {
        OperationNone = 0,
        OperationEnumerate = 1,
        OperationDeleteTrack = 2,
        OperationSaveOver = 3,
        OperationSaveNew = 4,
        OperationRenameTrack = 6,
        OperationDeleteObjectGroup = 7,
        OperationRenameObjectGroup = 8,
        OperationSaveNewObjectGroup = 9,
        OperationGeneralFile = 17,
    };

    struct CreatorStamp {
        uint64_t creatorId = 0;
        uint32_t creationTime = 0;
    };

    // Null joins stand for the game's own track loader, track, profile store, work manager and
    // delayed-operation queue, looked up when used. The icon is read here.
    explicit UserTrackManager(TrackLoader* loader = nullptr, Track* track = nullptr, ProfileStore* store = nullptr,
                              kz::thread::WorkManager* workManager = nullptr, DelayedOperationQueue* delayed = nullptr);
    // Waits for an operation still running or queued until the stop deadline and logs one still
    // there; the manager's members go then all the same, so owners end a manager through release.
    virtual ~UserTrackManager();
    UserTrackManager(const UserTrackManager&) = delete;
    UserTrackManager& operator=(const UserTrackManager&) = delete;

    // ---- Names (tUserTrackManagerNames.cpp) ----
    static CreatorStamp makeCreatorStamp();
    static kz::String generateSystemFileName(const UserTrackInfo& info);
    // Whether the name of the record is one that enumeration recognises again.
    static bool isRecognisableTrack(const UserTrackInfo& info);
    static bool isRecognisableObjectGroup(const UserObjectGroupInfo& info);
    // From the container's system file name.
    static bool parseUserTrackInfoFromSystemFileName(UserTrackInfo& info);
    static bool parseTrackName(const char* name, UserTrackInfo& info);
    static kz::String generateObjectGroupSystemFileName(const UserObjectGroupInfo& info);
    static bool parseUserObjectGroupInfoFromSystemFileName(UserObjectGroupInfo& info);
    static bool parseObjectGroupName(const char* name, UserObjectGroupInfo& info);
    static ContainerKind recogniseContainer(const char* name);

    // ---- Lists ----
    uint16_t allocateRunningId();
    // The entry at the end of its list with the id given, or a new one for 0. False (the device
    // destroyed, its folder left) for a name that does not parse or a full list.
    bool addTrack(kz::file::FileDevice* container, uint16_t runningId);
    bool addObjectGroup(kz::file::FileDevice* container, uint16_t id);
    // 0 when the list is full.
    uint16_t insertCachedTrack(const UserTrackInfo& info);
    void removeCachedTracks();
    uint16_t getLastHandledRunningId() const { return m_lastRunningId; }

    // Guarded: empty while an operation that changes the lists runs.
    int getUserTrackCount() const;
    UserTrackInfo* getUserTrackInfoAt(int index);
    UserTrackInfo* getUserTrackInfo(uint16_t runningId);
    int getObjectGroupCount() const;
    UserObjectGroupInfo* getObjectGroupInfoAt(int index);
    UserObjectGroupInfo* getObjectGroupInfo(uint16_t id);
    // Not guarded. 0 when no track has the online id.
    uint16_t findTrack(uint64_t onlineId);
    UserTrackSaveInfo& getSaveInfo() { return m_saveInfo; }

    // The recently used tracks kept in the profile, most recent first.
    void getLatestDownloads(std::vector<uint64_t>& ids) const;
    void getLastPlayed(std::vector<uint64_t>& ids) const;
    void addLatestDownload(uint64_t onlineId);
    void addLastPlayed(uint64_t onlineId);

    const std::vector<unsigned char>& getIcon() const { return m_icon; }

    // ---- Order and locks ----
    void setSortOrder(int32_t key, int32_t direction);
    void sortTracks();
    void clearAll();
    void clearLists();
    // The drive lock is held from the mount to the unmount, whatever the mount answered.
    bool mountContainer(kz::file::FileDevice* device, int mode);
    bool unmountContainer(kz::file::FileDevice* device);
    // The listed track's container mounted for reading, or null with nothing left mounted.
    kz::file::FileDevice* mountTrackForRead(uint16_t runningId);

    // ---- Container operations (tUserTrackManagerContainers.cpp) ----
    int enumerateInternal();
    // A new staged device for the track in the loader's buffer and the save info; 3 without one.
    int createFileDeviceForNewTrack(const kz::String& displayName, kz::file::FileDevice*& device);
    int saveNewTrackInternal(const kz::String& displayName, uint16_t runningId);
    int saveOverTrackInternal(uint16_t runningId);
    int resaveTrackInternal(uint16_t runningId, const kz::String& displayName);
    int deleteTrackInternal(uint16_t runningId);
    int saveTrackRenameInternal(uint16_t runningId, const kz::String& displayName);
    int loadTrackInternal(uint16_t runningId);
    int saveNewObjectGroupInternal(uint8_t kind, const kz::String& displayName, uint16_t id);
    int deleteObjectGroupInternal(uint16_t id);
    int saveObjectGroupRenameInternal(uint16_t id, const kz::String& displayName);
    int loadObjectGroupInternal(ObjectGroup* group, uint16_t id);

    // ---- Operations (tUserTrackManagerOperations.cpp) ----
    // Each starts its job and answers true, or answers false (nothing changed) while another
    // operation is in progress.
    bool startDeleteTrack(uint16_t runningId);
    bool startSaveOver(uint16_t runningId);
    bool startSaveNew(const kz::String& displayName);
    bool startRenameTrack(uint16_t runningId, const kz::String& displayName);
    bool startDeleteObjectGroup(uint16_t id);
    bool startRenameObjectGroup(uint16_t id, const kz::String& displayName);
    bool startSaveNewObjectGroup(uint8_t kind, const kz::String& displayName);
    // The enumeration starts in a later update, once no operation runs; asking again before it
    // has started changes nothing.
    void requestEnumeration();
    // Queues a copy of the request, served by update when no operation runs; false (logged,
    // nothing overwritten) when the queue is full. Any thread.
    bool startGeneralAsynchFileOperation(uint16_t runningId, const UserTrackFileRequest& request);
    // Once a frame on the Menu thread: reports a finished operation, or else starts a pending
    // one; never both in one frame.
    void update();
    // By every job's completion, on its worker: the result first, then done.
    void onOperationDone(int32_t result)
    {
        m_result.store(result, std::memory_order_relaxed);
        // Notified under the lock: an owner may delete the manager as soon as it sees the change.
        std::lock_guard<std::mutex> hold(m_doneMutex);
        m_done.store(true, std::memory_order_release);
        m_doneChanged.notify_all();
    }

    // How long an owner waits for an operation still running: the stop deadline.
    static constexpr uint32_t kStopDeadlineMs = 5000;
    // True once no operation runs or waits on the work manager (a finished one may still wait for
    // update's report); false when one still does at the deadline.
    bool waitUntilIdleFor(uint32_t deadlineMs);
    // Deletes the manager once no operation of its runs or waits on the work manager. One still
    // there at the deadline (a worker stuck in it, or none left to take it) is logged, and the
    // manager, whose job it is, is left to it for the rest of the process.
    static void release(UserTrackManager* manager, uint32_t deadlineMs = kStopDeadlineMs);
    // By the save jobs' completions, on their worker.
    void onSaveFinished(bool saveNew, int32_t result);
    Operation getOperation() const { return static_cast<Operation>(m_operation.load(std::memory_order_acquire)); }

    // ---- Synchronous loads (tUserTrackManagerLoads.cpp) ----
    // On the caller's thread, without the list guard; a container is read under the drive lock,
    // so they wait while a job has one mounted. 1028 for an id not listed or not mountable.
    // The track built from the entry; a failure reaches the track's load listeners.
    bool loadUserTrackSynch(uint16_t runningId);
    // The track file into the track loader's buffer.
    bool readUserTrackFile(uint16_t runningId);
    // The track file's metadata chunk, applied to the track's settings (track()).
    int loadUserTrackMetadata(uint16_t runningId);
    // The track the loads build: the one given at construction, else the game's.
    Track* track() const;
    // The start objects of the track file; 1028 for a cached entry.
    int preloadUserTrack(uint16_t runningId);
    // The replay into the input recorder's record, decompressed (1025 when it does not).
    int loadUserTrackReplay(uint16_t runningId);
    // The editor's load of a group; the outcome is not reported.
    void loadObjectGroup(ObjectGroup* group, uint16_t id);

    kz::thread::Mutex* listLock() const { return m_listLock; }
    kz::thread::WorkManager* workManager() const;
    // The member's path in the mounted container.
    static kz::String memberPath(const char* member);

protected:
    // The sharing code's active-track state, told about a track read.
    virtual void updateActiveTrackMetadata(const TrackMetadata& metadata, bool ok);
    // The active track's score: the one read, or null for cleared.
    virtual void setActiveTrackScore(const TrackScore* score);
    // The player-name cache: the creators found by an enumeration, and a creator's name (empty
    // when none is known).
    virtual void requestCreatorNames(const std::vector<uint64_t>& creatorIds);
    virtual kz::String getCreatorName(uint64_t creatorId);
    // The menus' calls: one without arguments, and one with a success flag.
    virtual void sendMenuCall(const char* function);
    virtual void sendMenuResult(const char* function, bool ok);
    // The result of an object group save to the menus, and the editor's low-storage warning.
    virtual void showFavouriteSaveResult(int32_t result);
    virtual void checkAndWarnAboutLowStorage();

private:
    struct QueuedFileRequest {
        uint16_t runningId = 0;
        UserTrackFileRequest request;
    };

    // Under the state lock when no operation runs: sets the operation and runs start; false
    // otherwise.
    template <typename Start>
    bool startOperation(Operation operation, Start&& start);
    void reportOperation(Operation operation, int32_t result);
    bool hasQueuedFileRequest();
    DelayedOperationQueue* delayedOperations() const;
    // A member of the listed container of the running id into the track loader's track buffer
    // (kTrackFile) or companion buffer; 1028 for an id without a container or a failed mount.
    int readTrackMember(uint16_t runningId, const char* member);

    TrackLoader* loader() const;
    ProfileStore* store() const;
    kz::file::FileManager* files() const;
    bool listGuarded() const;

    int findTrackIndex(uint16_t runningId) const;
    int findObjectGroupIndex(uint16_t id) const;
    // Drops the entry at the index, keeping the order of the rest; its device object is destroyed
    // and its folder left alone.
    void dropTrackAt(int index);
    void dropObjectGroupAt(int index);
    void readRecent(const char* key, const char* logFormat, std::vector<uint64_t>& ids) const;
    void addRecent(const char* key, const char* logFormat, uint64_t onlineId);

    // A new staged device under the name; null (logged) when none can be made.
    kz::file::FileDevice* createStagedDevice(const kz::String& systemFileName, const kz::String& displayName);
    // Mounts the staged device, writes the members, unmounts, and moves it into place over
    // `replaced`; on any failure the staged folder and the device go and `replaced` stays. Writing
    // answers kOk or its failure.
    template <typename Write>
    int fillStagedDevice(kz::file::FileDevice* device, kz::file::FileDevice* replaced, Write&& write);
    // The track in the loader's buffers and the save info, written as a new container that
    // replaces the entry at replacedIndex (-1 for none) and takes the running id.
    int saveTrack(const kz::String& displayName, uint16_t runningId, int replacedIndex);
    // createFileDeviceForNewTrack for a track that replaces the container given (or none).
    int createTrackDevice(const kz::String& displayName, const kz::file::FileDevice* replaced,
                          kz::file::FileDevice*& device);
    // Whether a listed container other than `replaced` has the name.
    bool isNameTaken(const kz::String& systemFileName, const kz::file::FileDevice* replaced) const;
    int writeTrackMembers();
    int writeMember(const char* name, const unsigned char* data, uint32_t length);
    // A member read whole; false when it is missing or could not be read whole.
    bool readWholeMember(const char* name, std::vector<unsigned char>& bytes, bool& tooLarge);

    TrackLoader* m_loader;
    Track* m_track;
    ProfileStore* m_store;

    std::array<UserTrackInfo, kMaxTracks> m_tracks{};
    int m_trackCount = 0;
    std::array<UserObjectGroupInfo, kMaxObjectGroups> m_groups{};
    int m_groupCount = 0;
    uint16_t m_runningId = 0;
    uint16_t m_lastRunningId = 0;
    UserTrackSaveInfo m_saveInfo;
    std::vector<unsigned char> m_icon;

    int32_t m_sortKey = 0;
    int32_t m_sortDirection = 1;
    std::atomic<int32_t> m_operation{OperationNone};
    std::atomic<bool> m_done{false};
    std::mutex m_doneMutex;
    std::condition_variable m_doneChanged;
    std::atomic<int32_t> m_result{0};

    std::atomic<bool> m_enumerationRequested{false};
    // Set by the first enumeration, which removes the stale temporaries of the members (under the
    // list lock).
    bool m_staleTemporariesRemoved = false;

    kz::thread::WorkManager* m_workManager;
    DelayedOperationQueue* m_delayed;

    // Filled by the sharing code's threads and emptied on the Menu thread: guarded by its own lock.
    std::array<QueuedFileRequest, kFileRequestQueueSize> m_fileQueue{};
    int m_fileQueueHead = 0;
    int m_fileQueueTail = 0;
    int m_fileQueueCount = 0;

    kz::thread::Mutex* m_stateLock;
    kz::thread::Mutex* m_listLock;
    // Held across file reads and writes: a lock whose waiters sleep.
    kz::thread::Mutex* m_driveLock;
    kz::thread::Mutex* m_queueLock;

    // Created with the manager, after the locks, and reused for every operation of their kind.
    std::unique_ptr<UserTrackEnumerateJob> m_enumerateJob;
    std::unique_ptr<UserTrackDeleteJob> m_deleteJob;
    std::unique_ptr<UserTrackSaveReplaceJob> m_saveReplaceJob;
    std::unique_ptr<UserTrackSaveNewJob> m_saveNewJob;
    std::unique_ptr<UserTrackRenameJob> m_renameJob;
    std::unique_ptr<UserObjectGroupDeleteJob> m_groupDeleteJob;
    std::unique_ptr<UserObjectGroupRenameJob> m_groupRenameJob;
    std::unique_ptr<UserObjectGroupSaveNewJob> m_groupSaveNewJob;
    std::unique_ptr<UserTrackGeneralFileJob> m_generalFileJob;
};
