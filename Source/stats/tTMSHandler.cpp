/*
 * Downloads the title-storage package into a buffer owned by the handler, mounts it from memory
 * and passes its contents to the game. poll starts a read when none is running or finished; the
 * storage answers through downloadCompleted or downloadFailed, which set the loaded, busy and
 * retry flags that poll tests next. The version and developer files are opened on the mounted
 * drive, so mounting comes before loading. The pack reads straight from the buffer, which
 * therefore must not move or be freed until the pack is unmounted.
 */
#include "Source/stats/tTMSHandler.h"

#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/content/tTrackInfoManager.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "Source/metagame/tProfileStore.h"
#include "Source/stats/tTMSValues.h"
#include "Source/tGameBase.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzXMLDocument.h"
#include "kz/base/kzXMLNode.h"
#include "kz/base/kzXMLParser.h"
#include "kz/file/kzFile.h"
#include "kz/file/kzFileManager.h"
#include "kz/online/stats/gmvclient/kzGMVTitleStorageService.h"
#include "kz/online/stats/kzStatsClient.h"
#include "kz/system/kzProfileManager.h"
#include "kz/system/kzProfileSettings.h"
#include "kz/thread/kzMutex.h"

#include "Galdermoot/Services/ZorvanPC/TMS/TMSPackageDDL.h"

#include <memory>

namespace {

// The number of local users a title-storage read may be made for.
constexpr uint32_t kTmsLocalUsers = 4;
// version.txt: at most this many bytes are read.
constexpr uint32_t kTmsVersionBytes = 63;

kz::online::OnlineStorage* tmsStorage()
{
    kz::online::StatsClient* stats = kz::online::StatsClient::getInstance();
    return stats != nullptr ? stats->getStorage() : nullptr;
}

// The first local user with a profile that may use the title storage; -1 when there is none.
int32_t tmsEligibleUser()
{
    kz::system::ProfileManager* manager = ProfileStore::getManager();
    if (manager == nullptr)
        return -1;
    for (uint32_t index = 0; index < kTmsLocalUsers; ++index)
        if (manager->getProfile(index) != nullptr && manager->isProfileAvailable(index))
            return static_cast<int32_t>(index);
    return -1;
}

kz::system::Profile* tmsActiveUser()
{
    kz::system::ProfileManager* manager = ProfileStore::getManager();
    return manager != nullptr ? manager->getActiveProfile() : nullptr;
}

// The lock of the game's profile store when there is one: the user's key is read and written
// under the lock the profile's sections use.
kz::thread::Mutex* tmsProfileLock()
{
    GameBase* game = GameBase::getInstance();
    return game != nullptr && game->m_pProfile != nullptr ? game->m_pProfile->getStore().getLock() : nullptr;
}

} // namespace

TMSHandler::TMSHandler() = default;

TMSHandler::~TMSHandler()
{
    if (kz::online::OnlineStorage* storage = tmsStorage()) {
        // A read still queued must not write into the bytes that go with the handler.
        if (m_busy != 0)
            storage->cancelRequest(m_requestId);
        storage->dropListener(this);
    }
    // Unmounting happens in the body because m_packageBytes still exists here; the members are
    // destroyed only afterwards.
    unmountPackage();
}

void TMSHandler::registerPackageType()
{
    // Without a title storage service this call registers nothing, so it has to be made once the
    // service exists.
    if (kz::online::GMVTitleStorageService* titles = kz::online::GMVTitleStorageService::getInstance())
        titles->registerContentType(kPackageType, new Vexmar::TMSPackage());
}

void TMSHandler::poll()
{
    if (m_loaded != 0 || m_busy != 0)
        return;
    if (m_retryPending != 0) {
        // With an interval of 300, the first 300 polls return here and the 301st goes on to start
        // the read.
        if (m_pollCount++ < m_retryInterval)
            return;
        m_retryPending = 0;
        m_pollCount = 0;
        // The wait doubles with each retry: 300, 600, 1200 and so on up to 38400. The next value,
        // 76800, is cut to 72000, and the wait stays there.
        m_retryInterval *= 2;
        if (m_retryInterval > kLongestRetryInterval - 2)
            m_retryInterval = kLongestRetryInterval;
    }
    // Set before the call because a refused request reaches downloadFailed from inside
    // startDownload, which clears it. Set afterwards, it would stay at 1 and stop all later polls.
    m_busy = 1;
    startDownload();
}

void TMSHandler::startDownload()
{
    m_packageSize = 0;
    const int32_t user = tmsEligibleUser();
    kz::online::OnlineStorage* storage = tmsStorage();
    // This does not count as a failure: no retry is armed, so the next poll looks for a user and a
    // storage again without waiting.
    if (user < 0 || storage == nullptr) {
        m_busy = 0;
        return;
    }
    // The mounted pack reads from these bytes: a package already mounted stays where it is.
    if (m_packagePath.isEmpty())
        m_packageBytes.assign(kPackageCapacity, 0);
    kz::online::OnlineStorage::Request request;
    request.userIndex = static_cast<uint16_t>(user);
    request.data = m_packageBytes.data();
    request.size = kPackageCapacity;
    request.listener = this;
    request.storageKind = kz::online::OnlineStorage::StorageTitle;
    request.name = kPackageType;
    // A refused request is told to the listener at once, as a failure.
    m_requestId = storage->queueRead(request);
}

void TMSHandler::downloadCompleted(uint32_t size)
{
    // The storage copies nothing it cannot hold; a larger count would not be the package.
    if (size > kPackageCapacity) {
        downloadFailed(kz::online::OnlineStorage::kStatusRefused);
        return;
    }
    // mountData registers exactly m_packageSize bytes, so the size is stored first. The flags
    // change after the files have been read, and the interface is told last, when it can use them.
    m_packageSize = size;
    mountData();
    m_loaded = 1;
    m_busy = 0;
    FlashCallBacks::TMSDataStateChanged(true);
}

void TMSHandler::downloadFailed(uint32_t code)
{
    KZ_LOG_INFO("Download of TMS file failed.\n");
    m_busy = 0;
    // A storage without a package counts as a finished load, so poll stops asking. Another code
    // leaves m_loaded at 0 and arms the wait in poll.
    if (static_cast<int32_t>(code) == kCodeNoPackage) {
        m_loaded = 1;
        m_retryPending = 0;
        m_packageSize = 0;
    } else {
        m_loaded = 0;
        m_retryPending = 1;
    }
    // Runs after failures as well as after a mount, so this loadData must cope with a drive that
    // is not mounted.
    m_ugc.loadData();
    if (m_loaded != 0)
        FlashCallBacks::TMSDataStateChanged(true);
}

void TMSHandler::mountData()
{
    // The drive name is the same for each package, so an earlier pack has to go first. Its path
    // would also be overwritten below and its memory block never unregistered.
    unmountPackage();
    m_packagePath = kz::file::registerMemoryBlock(m_packageBytes.data(), static_cast<int>(m_packageSize));
    KZ_LOG_INFO("file = %s\n", m_packagePath.getData());
    // A package that does not mount reads as one without files.
    if (kz::file::g_fileManager != nullptr)
        kz::file::g_fileManager->mountFilePack(m_packagePath, kz::String(kDrive), 0);
    if (GameBase* game = GameBase::getInstance()) {
        game->loadPackStrings(kPackNumber);
        if (game->m_pTrackInfoManager != nullptr) {
            // With pack number 99 the path becomes "pack99/tracks.xml".
            kz::String tracks("pack");
            tracks += kz::String(kPackNumber);
            tracks += "/tracks.xml";
            game->m_pTrackInfoManager->addTrackPack(kPackNumber, tracks);
        }
    }
    // Has to run before the isContentNewer check at the end, which compares this version with the
    // one stored for the user.
    loadContentVersion();
    m_ticker.loadData();
    m_ugc.loadData();
    loadDevelopers();
    m_scoreRepair.loadRules();
    // The repair works from the rules loaded just above. Without an active user only the rules are
    // loaded.
    if (tmsActiveUser() != nullptr)
        m_scoreRepair.runScoreRepair();
    if (isContentNewer(tmsActiveUser()))
        FlashCallBacks::updateNewDownloadableContentStatus(true);
}

void TMSHandler::unmountPackage()
{
    // An empty path means nothing is mounted, so repeated calls are harmless. Below, the pack is
    // unmounted before its memory block is unregistered, because it reads from that block.
    // Clearing the path at the end lets startDownload refill the buffer.
    if (m_packagePath.isEmpty())
        return;
    if (kz::file::g_fileManager != nullptr)
        kz::file::g_fileManager->unmountFilePack(kz::String(kDrive));
    kz::file::unregisterMemoryBlock(m_packagePath);
    m_packagePath = kz::String();
}

void TMSHandler::loadContentVersion(const char* path)
{
    if (kz::file::g_fileManager == nullptr)
        return;
    std::unique_ptr<kz::file::File> file(
        kz::file::g_fileManager->openFile(kz::String(path), kz::file::FILE_MODE_READ, false));
    if (file == nullptr)
        return;
    // One byte more than is ever read, to leave room for the terminator; a longer file is cut at
    // 63 bytes.
    char text[kTmsVersionBytes + 1] = {};
    const uint32_t size = file->getSize();
    const uint32_t wanted = size < kTmsVersionBytes ? size : kTmsVersionBytes;
    const uint32_t read = file->read(text, wanted);
    // A count above the number asked for cannot be a real length and gives an empty text; used as
    // an index it could fall outside the array.
    text[read <= wanted ? read : 0] = '\0';
    m_contentVersion = static_cast<uint32_t>(kz::parseInt(text));
}

void TMSHandler::loadDevelopers(const char* path)
{
    kz::XMLParser parser;
    std::unique_ptr<kz::XMLDocument> document(parser.openDocument(path));
    if (document == nullptr || document->getRoot() == nullptr)
        return;
    const kz::XMLNode* root = document->getRoot();
    // The parent node keeps the position in its list of children, so the next child is asked of
    // root, not of child. Nothing inside the loop may restart that walk.
    for (const kz::XMLNode* child = root->getFirstChild(); child != nullptr; child = root->getNextChild()) {
        if (child->getName() != "dev")
            continue;
        const auto uid = static_cast<uint64_t>(tms_values::parseInt64(tms_values::attributeText(*child, "uid")));
        // Entries whose id parses as 0 are left out, so 0 never becomes a listed developer.
        if (uid == 0)
            continue;
        m_developers.insert(uid, kz::parseInt(tms_values::attributeText(*child, "type")));
    }
}

bool TMSHandler::isContentNewer(kz::system::Profile* user) const
{
    // Version 0 stands for no version read, which never announces anything.
    if (m_contentVersion == 0 || user == nullptr)
        return false;
    kz::system::IProfileSettings* settings = ProfileStore::getSettings();
    if (settings == nullptr)
        return false;
    const uint32_t key = ProfileStore::keyOf(kContentVersionKey);
    kz::thread::LockGuard guard(tmsProfileLock());
    // A stored version of 4 against a package version of 5 is newer content; equal versions are
    // not.
    return settings->readInt(&key, user) < m_contentVersion;
}

void TMSHandler::markContentSeen(kz::system::Profile* user)
{
    // This check also rules out a null user and null settings, so both are used below without a
    // test. It takes and releases the profile lock itself, before this method takes it.
    if (!isContentNewer(user))
        return;
    kz::system::IProfileSettings* settings = ProfileStore::getSettings();
    const uint32_t key = ProfileStore::keyOf(kContentVersionKey);
    {
        // The lock covers the write and the save together, and the block ends before the interface
        // is called.
        kz::thread::LockGuard guard(tmsProfileLock());
        settings->writeInt(&key, m_contentVersion, user);
        if (kz::system::ProfileManager* manager = ProfileStore::getManager())
            manager->saveProfile(user->getIndex());
    }
    FlashCallBacks::updateNewDownloadableContentStatus(false);
}
