/*
 * Keeps the lists of tracks and object groups in memory and gives the container operations their
 * shared tools: ids, sorting, recently used ids and mounting. Each list is a fixed array whose
 * entries fill the slots from 0 up to its count, and the methods that add a container take over
 * the device handed to them, whether or not it ends up listed. Jobs change the lists on a worker,
 * so the guarded queries show them as empty until the job is done. Where both are needed, the list
 * lock is taken before the state lock.
 */
#include "Source/content/tUserTrackManager.h"

#include "Source/content/tUserObjectGroupDeleteJob.h"
#include "Source/content/tUserObjectGroupRenameJob.h"
#include "Source/content/tUserObjectGroupSaveNewJob.h"
#include "Source/content/tUserTrackDeleteJob.h"
#include "Source/content/tUserTrackEnumerateJob.h"
#include "Source/content/tUserTrackGeneralFileJob.h"
#include "Source/content/tUserTrackRenameJob.h"
#include "Source/content/tUserTrackSaveNewJob.h"
#include "Source/content/tUserTrackSaveReplaceJob.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "Source/metagame/tProfileStore.h"
#include "Source/sharing/tUserContentState.h"
#include "Source/tGameBase.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzLogSink.h"
#include "kz/file/kzFile.h"
#include "kz/file/kzFileDevice.h"
#include "kz/file/kzFileManager.h"
#include "kz/online/friends/kzGamertagCacheClient.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/thread/kzMutex.h"
#include "kz/thread/kzThreadLife.h"
#include "kz/thread/kzWorkManager.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstring>
#include <memory>

namespace {

constexpr const char* kLatestDownloadsKey = "userTrackLatestDownloads";
constexpr const char* kLastPlayedKey = "userTrackLastPlayed";
// Ids run from 1 to 65534. 0 is left out because addTrack and addObjectGroup read it as a request
// for a new id, and insertCachedTrack returns it for a full list.
constexpr uint16_t kLastRunningId = 65534;

// Compares display names without regard to ASCII case, as unsigned bytes, so bytes above 127 sort
// after the ASCII letters. A name that is the start of another comes first: "Ab" against "abc"
// reaches 0 against 'c' (99) and gives -99, while "BAY" and "bay" give 0.
int compareNames(const UserTrackInfo& a, const UserTrackInfo& b)
{
    // The strings stay in locals because the loop below reads their bytes through raw pointers.
    const kz::String left = a.getDisplayName();
    const kz::String right = b.getDisplayName();
    const unsigned char* l = reinterpret_cast<const unsigned char*>(left.getData());
    const unsigned char* r = reinterpret_cast<const unsigned char*>(right.getData());
    for (;; ++l, ++r) {
        const int x = (*l >= 'A' && *l <= 'Z') ? *l + 32 : *l;
        const int y = (*r >= 'A' && *r <= 'Z') ? *r + 32 : *r;
        if (x != y || x == 0)
            return x - y;
    }
}

// Compares instead of subtracting, since a difference of 32-bit creation times may not fit an int:
// 3000000000 - 1 would turn negative and reverse the order.
template <typename T>
int compareNumbers(T a, T b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

} // namespace

kz::String UserTrackInfo::getDisplayName() const
{
    return container != nullptr ? container->getDisplayName() : kz::String();
}

// The list and state locks are recursive, so a thread holding one can call a method that takes it
// again. The mutexes are held by raw pointer, which is why the destructor deletes them by hand.
UserTrackManager::UserTrackManager(TrackLoader* loader, Track* track, ProfileStore* store,
                                   kz::thread::WorkManager* workManager, DelayedOperationQueue* delayed)
    : m_loader(loader),
      m_track(track),
      m_store(store),
      m_workManager(workManager),
      m_delayed(delayed),
      m_stateLock(kz::thread::Mutex::create(kz::thread::Mutex::TypeRecursive)),
      m_listLock(kz::thread::Mutex::create(kz::thread::Mutex::TypeRecursive)),
      m_driveLock(kz::thread::Mutex::create(kz::thread::Mutex::TypeNormal)),
      m_queueLock(kz::thread::Mutex::create(kz::thread::Mutex::TypeNormal)),
      m_enumerateJob(std::make_unique<UserTrackEnumerateJob>(*this)),
      m_deleteJob(std::make_unique<UserTrackDeleteJob>(*this)),
      m_saveReplaceJob(std::make_unique<UserTrackSaveReplaceJob>(*this)),
      m_saveNewJob(std::make_unique<UserTrackSaveNewJob>(*this)),
      m_renameJob(std::make_unique<UserTrackRenameJob>(*this)),
      m_groupDeleteJob(std::make_unique<UserObjectGroupDeleteJob>(*this)),
      m_groupRenameJob(std::make_unique<UserObjectGroupRenameJob>(*this)),
      m_groupSaveNewJob(std::make_unique<UserObjectGroupSaveNewJob>(*this)),
      m_generalFileJob(std::make_unique<UserTrackGeneralFileJob>(*this))
{
    if (kz::file::FileManager* fileManager = files()) {
        std::unique_ptr<kz::file::File> icon(fileManager->openFile(kz::String(kIconPath), kz::file::FILE_MODE_READ, false));
        if (icon != nullptr) {
            m_icon.resize(icon->getSize());
            const uint32_t got = icon->read(m_icon.data(), static_cast<uint32_t>(m_icon.size()));
            // Cut to the bytes really read, so a short read leaves no zero padding at the end; a
            // read of nothing counts as no icon.
            m_icon.resize(got);
        }
    }
    if (m_icon.empty())
        KZ_LOG_INFO("No user track icon %s\n", kIconPath);
}

UserTrackManager::~UserTrackManager()
{
    // A job still running would finish into a manager that is gone.
    if (!waitUntilIdleFor(kStopDeadlineMs))
        KZ_LOG_ERROR("A user-track operation still runs while its manager is destroyed\n");
    // The lists go before the locks because clearLists takes the state lock.
    clearLists();
    delete m_queueLock;
    delete m_driveLock;
    delete m_listLock;
    delete m_stateLock;
}

bool UserTrackManager::waitUntilIdleFor(uint32_t deadlineMs)
{
    std::unique_lock<std::mutex> hold(m_doneMutex);
    // The condition is tested before the first wait, so an idle manager answers at once whatever
    // the deadline. onOperationDone sets the flag under the same mutex, so a completion cannot
    // slip in between the test and the sleep.
    return m_doneChanged.wait_for(hold, std::chrono::milliseconds(deadlineMs), [this] {
        return getOperation() == OperationNone || m_done.load(std::memory_order_acquire);
    });
}

void UserTrackManager::release(UserTrackManager* manager, uint32_t deadlineMs)
{
    if (manager == nullptr)
        return;
    if (manager->waitUntilIdleFor(deadlineMs)) {
        delete manager;
        return;
    }
    KZ_LOG_ERROR("A user-track operation (%d) did not end within %u ms; it is left running with its manager\n",
                 static_cast<int>(manager->getOperation()), deadlineMs);
    // The job keeps a reference to the manager and will still store its result there, so deleting
    // the manager here would pull it away mid-run.
    kz::thread::ThreadLife::keepAlive(manager);
}

// An object given at construction wins; otherwise the game's is looked up at each call, so one
// created or replaced after this manager is still found. Null when there is no game. track, store
// and workManager choose the same way.
TrackLoader* UserTrackManager::loader() const
{
    if (m_loader != nullptr)
        return m_loader;
    GameBase* game = GameBase::getInstance();
    return game != nullptr ? game->m_pTrackLoader : nullptr;
}

Track* UserTrackManager::track() const
{
    if (m_track != nullptr)
        return m_track;
    GameBase* game = GameBase::getInstance();
    return game != nullptr ? game->m_pTrack : nullptr;
}

ProfileStore* UserTrackManager::store() const
{
    if (m_store != nullptr)
        return m_store;
    PlayerProfileData* profile = PlayerProfileData::gameProfile();
    return profile != nullptr ? &profile->getStore() : nullptr;
}

kz::thread::WorkManager* UserTrackManager::workManager() const
{
    return m_workManager != nullptr ? m_workManager
                                     : kz::getService<kz::thread::WorkManager>();
}

kz::file::FileManager* UserTrackManager::files() const
{
    return kz::file::g_fileManager;
}

// ---- Lists ----

uint16_t UserTrackManager::allocateRunningId()
{
    // 65533 is followed by 65534, and 65534 by 1 again. Tracks and object groups draw from this
    // one counter.
    m_runningId = m_runningId >= kLastRunningId ? 1 : static_cast<uint16_t>(m_runningId + 1);
    return m_runningId;
}

// Fills the slot just past the end and raises the count only when the name parses: with 12 tracks
// the candidate sits in slot 12, and then either the count becomes 13 or the slot is emptied
// again. The container belongs to this method from the call on, so the caller must not use it
// after a false.
bool UserTrackManager::addTrack(kz::file::FileDevice* container, uint16_t runningId)
{
    kz::thread::LockGuard state(m_stateLock);
    if (m_trackCount >= kMaxTracks) {
        // Logged first, because the message reads the folder name from the device about to be
        // deleted.
        KZ_LOG_WARNING("Track list full, %s left out\n", container->getFolderName().getData());
        delete container;
        return false;
    }
    UserTrackInfo& info = m_tracks[m_trackCount];
    info = UserTrackInfo();
    info.runningId = runningId != 0 ? runningId : allocateRunningId();
    m_lastRunningId = info.runningId;
    info.container = container;
    // The parser finds the name through the record's container, so that must be set before this
    // call.
    if (!parseUserTrackInfoFromSystemFileName(info)) {
        info = UserTrackInfo();
        delete container;
        return false;
    }
    ++m_trackCount;
    return true;
}

// Takes the same steps as addTrack, with a list and limit of its own: the device is owned from the
// call on, and the count rises only after a successful parse.
bool UserTrackManager::addObjectGroup(kz::file::FileDevice* container, uint16_t id)
{
    kz::thread::LockGuard state(m_stateLock);
    if (m_groupCount >= kMaxObjectGroups) {
        KZ_LOG_WARNING("Object group list full, %s left out\n", container->getFolderName().getData());
        delete container;
        return false;
    }
    UserObjectGroupInfo& info = m_groups[m_groupCount];
    info = UserObjectGroupInfo();
    info.id = id != 0 ? id : allocateRunningId();
    m_lastRunningId = info.id;
    info.container = container;
    if (!parseUserObjectGroupInfoFromSystemFileName(info)) {
        info = UserObjectGroupInfo();
        delete container;
        return false;
    }
    ++m_groupCount;
    return true;
}

uint16_t UserTrackManager::insertCachedTrack(const UserTrackInfo& info)
{
    kz::thread::LockGuard state(m_stateLock);
    if (m_trackCount >= kMaxTracks) {
        KZ_LOG_WARNING("Track list full, cached track left out\n");
        return 0;
    }
    UserTrackInfo& entry = m_tracks[m_trackCount];
    entry = info;
    // Cleared even if the caller's record has a container, so that the entry keeps to the rule
    // that cached ones own no device. The stream pointer is copied as it is.
    entry.container = nullptr;
    entry.cached = 1;
    entry.runningId = allocateRunningId();
    KZ_LOG_INFO("UserTrackManager::addCachedTrack:: id=%u at %u\n", static_cast<unsigned>(entry.runningId),
                static_cast<unsigned>(m_trackCount));
    ++m_trackCount;
    return entry.runningId;
}

// Closes the gaps in place and keeps the order: of five entries with 1 and 3 cached, 0, 2 and 4
// move to slots 0, 1 and 2. Nothing is deleted, since the streams belong to the multiplayer
// session.
void UserTrackManager::removeCachedTracks()
{
    kz::thread::LockGuard state(m_stateLock);
    int kept = 0;
    for (int i = 0; i < m_trackCount; ++i)
        if (m_tracks[i].cached == 0)
            m_tracks[kept++] = m_tracks[i];
    // The slots past the kept ones may still hold container pointers that were copied forward;
    // emptying them leaves one owner for each device.
    for (int i = kept; i < m_trackCount; ++i)
        m_tracks[i] = UserTrackInfo();
    m_trackCount = kept;
}

// The index must be that of a listed entry; it is not checked here.
void UserTrackManager::dropTrackAt(int index)
{
    kz::thread::LockGuard state(m_stateLock);
    if (m_tracks[index].cached == 0)
        delete m_tracks[index].container;
    // Dropping index 2 of 5 moves entries 3 and 4 down to 2 and 3. The last slot then still
    // repeats its neighbour's pointers, so the next line empties it and lowers the count.
    std::move(m_tracks.begin() + index + 1, m_tracks.begin() + m_trackCount, m_tracks.begin() + index);
    m_tracks[--m_trackCount] = UserTrackInfo();
}

void UserTrackManager::dropObjectGroupAt(int index)
{
    kz::thread::LockGuard state(m_stateLock);
    // Deleted without a test, because object groups have no cached entries.
    delete m_groups[index].container;
    std::move(m_groups.begin() + index + 1, m_groups.begin() + m_groupCount, m_groups.begin() + index);
    m_groups[--m_groupCount] = UserObjectGroupInfo();
}

// Returns the first match, or -1. It takes no lock and ignores the guard, which getUserTrackInfo
// applies before calling it.
int UserTrackManager::findTrackIndex(uint16_t runningId) const
{
    for (int i = 0; i < m_trackCount; ++i)
        if (m_tracks[i].runningId == runningId)
            return i;
    return -1;
}

int UserTrackManager::findObjectGroupIndex(uint16_t id) const
{
    for (int i = 0; i < m_groupCount; ++i)
        if (m_groups[i].id == id)
            return i;
    return -1;
}

// ---- Queries ----

bool UserTrackManager::listGuarded() const
{
    // Read once, so both comparisons see the same operation. The range 1 to 9 covers the
    // operations that change the lists; OperationGeneralFile (17) lies outside it, so the lists
    // stay visible during a file request. The guard also lifts as soon as the job sets the done
    // flag, before update has reported it.
    const int32_t operation = m_operation.load();
    return operation >= OperationEnumerate && operation <= OperationSaveNewObjectGroup && !m_done.load();
}

int UserTrackManager::getUserTrackCount() const
{
    return listGuarded() ? 0 : m_trackCount;
}

// The pointer leads into the list's own array: after a sort, a drop or a clear the same slot may
// hold another track or none. Keep the running id, not the pointer, across such changes.
UserTrackInfo* UserTrackManager::getUserTrackInfoAt(int index)
{
    return listGuarded() || index < 0 || index >= m_trackCount ? nullptr : &m_tracks[index];
}

UserTrackInfo* UserTrackManager::getUserTrackInfo(uint16_t runningId)
{
    const int index = listGuarded() ? -1 : findTrackIndex(runningId);
    return index >= 0 ? &m_tracks[index] : nullptr;
}

int UserTrackManager::getObjectGroupCount() const
{
    return listGuarded() ? 0 : m_groupCount;
}

UserObjectGroupInfo* UserTrackManager::getObjectGroupInfoAt(int index)
{
    return listGuarded() || index < 0 || index >= m_groupCount ? nullptr : &m_groups[index];
}

UserObjectGroupInfo* UserTrackManager::getObjectGroupInfo(uint16_t id)
{
    const int index = listGuarded() ? -1 : findObjectGroupIndex(id);
    return index >= 0 ? &m_groups[index] : nullptr;
}

// Searches cached entries as well as those with a container and returns the first match in list
// order.
uint16_t UserTrackManager::findTrack(uint64_t onlineId)
{
    for (int i = 0; i < m_trackCount; ++i) {
        if (m_tracks[i].onlineId == onlineId) {
            KZ_LOG_INFO("User already has track %u \n", static_cast<unsigned>(m_tracks[i].runningId));
            return m_tracks[i].runningId;
        }
    }
    return 0;
}

// ---- Recently used tracks ----

void UserTrackManager::readRecent(const char* key, const char* logFormat, std::vector<uint64_t>& ids) const
{
    // Emptied before anything can fail, so a missing store or a failed read gives an empty list
    // and not the caller's old ids.
    ids.clear();
    ProfileStore* profileStore = store();
    unsigned char slots[kRecentSlots * 8] = {};
    if (profileStore == nullptr || !profileStore->read(key, slots, ProfileStore::getCurrentProfile()))
        return;
    // The stored block is 20 slots of 8 bytes, 160 in all, in a fixed byte order so that it does
    // not depend on the machine. A slot of 0 is unused and is skipped.
    kz::ByteReader reader(slots, sizeof(slots), kz::ByteOrder::Little);
    for (int i = 0; i < kRecentSlots; ++i) {
        const uint64_t id = reader.u64();
        KZ_LOG_INFO(logFormat, static_cast<unsigned long long>(id));
        if (id != 0)
            ids.push_back(id);
    }
}

// Moves the id to the front by reading the whole list, changing it and writing it back. With A, B,
// C stored, adding C gives C, A, B; adding a new id to a full list of 20 drops the oldest.
void UserTrackManager::addRecent(const char* key, const char* logFormat, uint64_t onlineId)
{
    ProfileStore* profileStore = store();
    if (profileStore == nullptr || ProfileStore::getCurrentProfile() == nullptr)
        return;
    std::vector<uint64_t> ids;
    readRecent(key, logFormat, ids);
    const auto present = std::find(ids.begin(), ids.end(), onlineId);
    // Either branch makes room before the insert, so the list cannot grow past 20 and no id
    // appears twice.
    if (present != ids.end())
        ids.erase(present);
    else if (static_cast<int>(ids.size()) >= kRecentSlots)
        ids.pop_back();
    ids.insert(ids.begin(), onlineId);
    unsigned char slots[kRecentSlots * 8] = {};
    kz::ByteWriter writer(slots, sizeof(slots), kz::ByteOrder::Little);
    // The full block is written each time, with 0 in the slots that have no id, which readRecent
    // takes as unused.
    for (int i = 0; i < kRecentSlots; ++i)
        writer.u64(i < static_cast<int>(ids.size()) ? ids[i] : 0);
    profileStore->write(key, slots);
}

void UserTrackManager::getLatestDownloads(std::vector<uint64_t>& ids) const
{
    readRecent(kLatestDownloadsKey, "getLatestDownloads, onlineId: %llu \n", ids);
}

void UserTrackManager::getLastPlayed(std::vector<uint64_t>& ids) const
{
    readRecent(kLastPlayedKey, "getLastPlayed, onlineId: %llu \n", ids);
}

void UserTrackManager::addLatestDownload(uint64_t onlineId)
{
    addRecent(kLatestDownloadsKey, "getLatestDownloads, onlineId: %llu \n", onlineId);
}

void UserTrackManager::addLastPlayed(uint64_t onlineId)
{
    addRecent(kLastPlayedKey, "getLastPlayed, onlineId: %llu \n", onlineId);
}

// ---- Order and locks ----

void UserTrackManager::setSortOrder(int32_t key, int32_t direction)
{
    // Under the locks: a job's sort on its worker reads them.
    kz::thread::LockGuard list(m_listLock);
    // Taken after the list lock, in the same order as in clearAll; the opposite order in one place
    // could leave two threads waiting for each other.
    kz::thread::LockGuard state(m_stateLock);
    // A key of -1 keeps the current one, so a caller can change the direction alone.
    if (key != -1)
        m_sortKey = key;
    m_sortDirection = direction;
    sortTracks();
}

// Sorts the listed part of the array by the stored key and direction. It takes no lock itself, so
// the caller holds them, as setSortOrder does. A direction other than 0 or 1 leaves the order as
// it is.
void UserTrackManager::sortTracks()
{
    if (m_trackCount < 2 || (m_sortDirection != 0 && m_sortDirection != 1))
        return;
    const bool ascending = m_sortDirection == 1;
    // Both directions use a strict comparison, so equal names answer false either way. std::sort
    // needs that; negating the ascending test for the descending case would break it.
    auto byName = [ascending](const UserTrackInfo& a, const UserTrackInfo& b) {
        const int order = compareNames(a, b);
        return ascending ? order < 0 : order > 0;
    };
    auto begin = m_tracks.begin();
    auto end = m_tracks.begin() + m_trackCount;
    switch (m_sortKey) {
    case 1:
    case 2: {
        // Key 1 sorts by type and key 2 by difficulty. Entries that tie are put in name order, in
        // the same direction.
        const bool byType = m_sortKey == 1;
        std::sort(begin, end, [&](const UserTrackInfo& a, const UserTrackInfo& b) {
            const int order = byType ? compareNumbers(a.type, b.type) : compareNumbers(a.difficulty, b.difficulty);
            if (order != 0)
                return ascending ? order < 0 : order > 0;
            return byName(a, b);
        });
        break;
    }
    case 4:
        // Direction 1 is newest first.
        std::sort(begin, end, [&](const UserTrackInfo& a, const UserTrackInfo& b) {
            // For times 100 and 200 the order is -1, so direction 1 does not put 100 first and 200
            // leads. Equal times still follow the name order, which for direction 1 runs from A to
            // Z.
            const int order = compareNumbers(a.creationTime, b.creationTime);
            if (order != 0)
                return ascending ? order > 0 : order < 0;
            return byName(a, b);
        });
        break;
    case 5: {
        // Either direction: creators without a known name first, then by name byte for byte.
        std::vector<kz::String> names(static_cast<size_t>(m_trackCount));
        // The names are fetched once, before sorting. The cache fills in the background, and a
        // name that arrived halfway through would make the comparisons contradict each other.
        for (int i = 0; i < m_trackCount; ++i)
            names[static_cast<size_t>(i)] = getCreatorName(m_tracks[static_cast<size_t>(i)].creatorId);
        // Indices are sorted instead of tracks, because the names are matched to tracks by
        // position. Names "", "Zed" and "Amy" give the order 0, 2, 1.
        std::vector<int> order(static_cast<size_t>(m_trackCount));
        for (int i = 0; i < m_trackCount; ++i)
            order[static_cast<size_t>(i)] = i;
        std::sort(order.begin(), order.end(), [&](int a, int b) {
            const kz::String& left = names[static_cast<size_t>(a)];
            const kz::String& right = names[static_cast<size_t>(b)];
            // Two empty names answer false both ways and so count as equal.
            if (left.isEmpty() || right.isEmpty())
                return left.isEmpty() && !right.isEmpty();
            return std::strcmp(left.getData(), right.getData()) < 0;
        });
        // Collected in a separate list first; writing straight into the array would overwrite
        // entries not yet copied.
        std::vector<UserTrackInfo> sorted;
        sorted.reserve(order.size());
        for (int index : order)
            sorted.push_back(m_tracks[static_cast<size_t>(index)]);
        std::copy(sorted.begin(), sorted.end(), begin);
        break;
    }
    // Sorts by name for the initial key 0 and for any key without a case of its own.
    default:
        std::sort(begin, end, byName);
        break;
    }
}

void UserTrackManager::clearAll()
{
    kz::thread::LockGuard list(m_listLock);
    clearLists();
}

// Takes just the state lock; clearAll adds the list lock around it. Devices are deleted, but their
// folders are not touched here.
void UserTrackManager::clearLists()
{
    kz::thread::LockGuard state(m_stateLock);
    for (int i = 0; i < m_trackCount; ++i) {
        if (m_tracks[i].cached == 0)
            delete m_tracks[i].container;
        m_tracks[i] = UserTrackInfo();
    }
    for (int i = 0; i < m_groupCount; ++i) {
        delete m_groups[i].container;
        m_groups[i] = UserObjectGroupInfo();
    }
    // The id counter is not reset, so tracks listed after a clear do not at once reuse the ids
    // handed out before it.
    m_trackCount = 0;
    m_groupCount = 0;
}

// Containers share one drive name, so the lock lets a single one be mounted at a time. It is still
// held after a false answer, so each call needs a matching unmountContainer, even for a null
// device.
bool UserTrackManager::mountContainer(kz::file::FileDevice* device, int mode)
{
    m_driveLock->lock();
    kz::file::FileManager* fileManager = files();
    return fileManager != nullptr && device != nullptr &&
           fileManager->mountFileDevice(device, kz::String(kDrive), mode) == kz::file::FileDevice::kResultSuccess;
}

bool UserTrackManager::unmountContainer(kz::file::FileDevice* device)
{
    kz::file::FileManager* fileManager = files();
    const bool unmounted = fileManager != nullptr && device != nullptr &&
                           fileManager->unmountFileDevice(device) == kz::file::FileDevice::kResultSuccess;
    // Released after the unmount, so the next waiter does not try to mount while the drive name is
    // still in use, and released even when the unmount fails.
    m_driveLock->unlock();
    return unmounted;
}

// ---- Joins ----

// The active user track's state keeps the metadata of the track read when it is the active one.
void UserTrackManager::updateActiveTrackMetadata(const TrackMetadata& metadata, bool ok)
{
    GameBase* game = GameBase::getInstance();
    if (game == nullptr || game->m_pUserContentState == nullptr)
        return;
    // A separate copy is passed on, so the caller's const metadata cannot be changed through it.
    TrackMetadata copy = metadata;
    game->m_pUserContentState->onTrackLoaded(static_cast<uint16_t>(metadata.runningId), copy, ok);
}

// The active track's stored score: the one read, or none.
void UserTrackManager::setActiveTrackScore(const TrackScore* score)
{
    GameBase* game = GameBase::getInstance();
    if (game != nullptr && game->m_pUserContentState != nullptr)
        game->m_pUserContentState->onTrackScoreLoaded(score);
}

// The player-name cache looks the creators' names up in the background; without a cache no name
// is asked.
void UserTrackManager::requestCreatorNames(const std::vector<uint64_t>& creatorIds)
{
    kz::online::GamertagCacheClient* cache = kz::online::GamertagCacheClient::getInstance();
    if (cache != nullptr && !creatorIds.empty())
        cache->loadNames(creatorIds.data(), static_cast<uint32_t>(creatorIds.size()));
}

// A creator's name once the cache has it; empty until then.
kz::String UserTrackManager::getCreatorName(uint64_t creatorId)
{
    // Without a cache every name is empty, and a sort by creator then treats all tracks as equal.
    kz::online::GamertagCacheClient* cache = kz::online::GamertagCacheClient::getInstance();
    return cache != nullptr ? cache->getName(creatorId) : kz::String();
}
