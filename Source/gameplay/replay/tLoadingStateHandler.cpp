/*
 * Runs one replay download at a time and passes friend list news on to the menus. A download is
 * queued with the storage, which fills the input recorder's buffer and then calls back with
 * success or failure; each end of it tells the menus and clears m_downloading. That field guards
 * the callbacks, so one that comes when no download is running does nothing. The game's services
 * are fetched through small virtual getters at each use, and most may be null.
 */
#include "Source/gameplay/replay/tLoadingStateHandler.h"

#include "Source/GameModeSupport/tGameModeRace.h"
#include "Source/gameplay/replay/tUserInputRecorder.h"
#include "Source/gameplay/track/tWorldNotices.h"
#include "Source/tGameBase.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzTime.h"
#include "kz/online/stats/kzStatsClient.h"
#include "kz/system/kzGMVProfileManager.h"
#include "kz/system/kzSystem.h"

#include <algorithm>

LoadingStateHandler::LoadingStateHandler() = default;

// Neither client calls back into a handler that is gone.
LoadingStateHandler::~LoadingStateHandler()
{
    // The friends client holds one listener, so it is cleared only while it is still this handler;
    // another that has taken its place stays attached.
    if (kz::online::FriendsClient* client = friends(); client != nullptr && client->getFriendsListener() == this)
        client->setFriendsListener(nullptr);
    if (kz::online::OnlineStorage* store = storage())
        store->dropListener(this);
}

void LoadingStateHandler::attachFriendsListener()
{
    if (kz::online::FriendsClient* client = friends())
        client->setFriendsListener(this);
}

void LoadingStateHandler::startReplayDownload(uint8_t flag, uint64_t replayId)
{
    // The user is remembered because the active one may change before the data arrives;
    // downloadCompleted compares the two.
    m_requestUser = activeUserIndex();
    if (m_requestUser >= kMaxUsers || m_requestUser < 0) {
        tellLoadFinished(true);
        return;
    }
    // Downloading before the request is queued: a refusal is reported at once, from inside.
    m_downloading = 1;
    m_downloadStart = nowMs();
    UserInputRecorder* target = recorder();
    kz::online::OnlineStorage* store = storage();
    if (target == nullptr || store == nullptr) {
        // m_downloading is already 1 here, so this passes the guard in downloadFailed and the
        // menus hear of the end.
        downloadFailed(static_cast<int32_t>(kz::online::OnlineStorage::kStatusNotStored));
        return;
    }
    kz::online::OnlineStorage::Request request;
    request.ownerId = replayId;
    request.userIndex = static_cast<uint16_t>(m_requestUser);
    request.contentSlot = flag;
    // The storage gets the recorder's own buffer and its capacity, so on success only the size is
    // left to set before decompressing.
    request.data = target->getCompressed();
    request.size = UserInputRecorder::kCompressedCapacity;
    request.listener = this;
    request.storageKind = kz::online::OnlineStorage::StorageUser;
    request.name = kz::String("Replay");
    m_request = store->queueRead(request);
}

float LoadingStateHandler::getDownloadProgress()
{
    if (m_downloading == 0)
        return 0.0f;
    // The estimate can be halved down to 0, which must not become a divisor.
    if (m_expectedDownloadTime == 0)
        return 1.0f;
    // Unsigned subtraction stays right when the millisecond counter wraps. With the first estimate
    // of 1100, 550 ms give 0.5; a download slower than expected waits at 1.
    const uint32_t elapsed = nowMs() - m_downloadStart;
    return std::min(static_cast<float>(elapsed) / static_cast<float>(m_expectedDownloadTime), 1.0f);
}

void LoadingStateHandler::cancelDownload()
{
    kz::online::OnlineStorage* store = storage();
    if (store == nullptr || m_downloading == 0)
        return;
    // Read before the cancel, which may change what the storage is working on.
    const bool running = store->getCurrentId() == m_request;
    store->cancelRequest(m_request);
    // A request still queued is removed without a word from the storage: it ends here.
    if (!running)
        downloadFailed(static_cast<int32_t>(kReasonCancelled));
}

void LoadingStateHandler::requestFriendList()
{
    m_friendListRequested = true;
    // A negative index would turn into a huge one in the unsigned cast, so it becomes 0.
    if (kz::online::FriendsClient* client = friends())
        client->refreshFriends(static_cast<uint32_t>(std::max(activeUserIndex(), 0)));
}

// An oversized count becomes -1, which fails the size check in downloadCompleted and ends as a
// corrupted replay.
void LoadingStateHandler::downloadSucceeded(uint32_t bytesRead)
{
    // A size past what a record can hold is never taken as a size.
    downloadCompleted(bytesRead > static_cast<uint32_t>(INT32_MAX) ? -1 : static_cast<int32_t>(bytesRead));
}

void LoadingStateHandler::downloadCompleted(int32_t size)
{
    if (m_downloading != 1)
        return;
    const int32_t user = activeUserIndex();
    if (user >= kMaxUsers || user < 0) {
        tellLoadFinished(true);
    } else if (user != m_requestUser) {
        // With another user active, the load ends without decompressing anything and without an
        // error message.
        tellLoadFinished(false);
    } else {
        UserInputRecorder* target = recorder();
        // More than the buffer holds cannot be a replay of ours: it is never decompressed.
        const bool fits = target != nullptr && size >= 0 && size <= UserInputRecorder::kCompressedCapacity;
        if (fits)
            target->setCompressedSize(size);
        // The size has to be set first, as decompressRecord is not given one.
        if (fits && target->decompressRecord()) {
            tellLoadFinished(false);
        } else {
            // Size 0 keeps the rejected data from counting as a compressed replay.
            if (target != nullptr)
                target->setCompressedSize(0);
            tellLoadFinished(true);
            showMessage("REPLAY_DOWNLOAD_LIVE_CORRUPTED_TITLE", "REPLAY_DOWNLOAD_LIVE_CORRUPTED_TEXT");
        }
    }
    finishDownload();
}

void LoadingStateHandler::downloadFailed(int32_t reason)
{
    if (m_downloading != 1)
        return;
    if (UserInputRecorder* target = recorder())
        target->setCompressedSize(0);
    // A cancelled download is also told as failed, but shows no message, since the player asked
    // for it.
    tellLoadFinished(true);
    if (reason == static_cast<int32_t>(kReasonNoFile))
        showMessage("REPLAY_DOWNLOAD_LIVE_NO_FILE_TITLE", "REPLAY_DOWNLOAD_LIVE_NO_FILE_TEXT");
    else if (reason != static_cast<int32_t>(kReasonCancelled))
        showMessage("REPLAY_DOWNLOAD_LIVE_NETWORK_TITLE", "REPLAY_DOWNLOAD_LIVE_NETWORK_TEXT");
    // finishDownload is not used here: a failed or cancelled download says nothing about how long
    // a whole one takes, so the estimate stays.
    m_downloading = 0;
}

// The estimate moves halfway towards the duration of this download.
void LoadingStateHandler::finishDownload()
{
    m_downloading = 0;
    const uint32_t elapsed = nowMs() - m_downloadStart;
    // With 1100 expected and 500 taken, the next estimate is 800; another 300 makes it 550. The
    // sum is done in 64 bits so that two large 32-bit values cannot overflow before the division.
    m_expectedDownloadTime =
        static_cast<uint32_t>((static_cast<uint64_t>(m_expectedDownloadTime) + static_cast<uint64_t>(elapsed)) / 2);
    KZ_LOG_INFO("Replay is downloaded in %d ms\n", static_cast<int32_t>(elapsed));
}

// The client reports only a place in its list, so status and id are looked up here, both 0 without
// a client.
void LoadingStateHandler::onFriendStatusChanged(uint32_t index)
{
    kz::online::FriendsClient* client = friends();
    const int32_t status = client != nullptr ? client->getFriendStatus(index) : 0;
    const uint64_t id = client != nullptr ? client->getFriendId(index) : 0;
    onFriendStatusChanged(static_cast<int32_t>(index), status, id);
}

void LoadingStateHandler::onFriendStatusChanged(int32_t index, int32_t status, uint64_t id)
{
    (void)id;
    // The friends client knows its friends' names by their place in its list.
    kz::online::FriendsClient* client = friends();
    // The index is checked before the cast, as a negative one would become a large unsigned place.
    // A missing name reaches the menus as an empty string, not null.
    const char* name = client != nullptr && index >= 0 ? client->getFriendName(static_cast<uint32_t>(index)) : nullptr;
    tellFriendStatusChanged(index, status, name != nullptr ? name : "");
}

void LoadingStateHandler::onFriendListChanged(bool refresh)
{
    if (!refresh)
        return;
    if (kz::online::FriendsClient* client = friends())
        client->refreshFriends(static_cast<uint32_t>(std::max(activeUserIndex(), 0)));
}

void LoadingStateHandler::onFriendListFailed()
{
    // A failure is told when the menus asked for the list or while failure reporting is switched
    // on; a successful load is told only when asked for.
    if (!m_reportFriendListFailure && !m_friendListRequested)
        return;
    tellFriendListLoaded(false);
    m_friendListRequested = false;
}

void LoadingStateHandler::onFriendListLoaded()
{
    // Refreshes started by onFriendListChanged do not set the request flag, so their results are
    // not announced.
    if (!m_friendListRequested)
        return;
    tellFriendListLoaded(true);
    m_friendListRequested = false;
}

// ---- The game's answers ----

uint32_t LoadingStateHandler::nowMs() const { return kz::time::getMilliseconds32(); }

int32_t LoadingStateHandler::activeUserIndex() const
{
    kz::system::System* system = kz::system::System::getInstance();
    // kMaxUsers fails the range checks of the download code, so a missing profile manager counts
    // as no active user.
    if (system == nullptr || system->m_profileManager == nullptr)
        return kMaxUsers;
    return system->m_profileManager->getActiveProfileIndex();
}

UserInputRecorder* LoadingStateHandler::recorder() const
{
    GameBase* game = GameBase::getInstance();
    return game != nullptr ? game->m_pUserInputRecorder : nullptr;
}

kz::online::OnlineStorage* LoadingStateHandler::storage() const
{
    kz::online::StatsClient* stats = kz::online::StatsClient::getInstance();
    return stats != nullptr ? stats->getStorage() : nullptr;
}

kz::online::FriendsClient* LoadingStateHandler::friends() const { return kz::online::FriendsClient::getInstance(); }

void LoadingStateHandler::tellLoadFinished(bool failed) { worldNotices().replayLoadFinished(failed ? 1 : 0); }

void LoadingStateHandler::showMessage(const char* title, const char* text)
{
    // Title and text are localization keys, turned into the shown wording here.
    worldNotices().message(GameModeRace::localize(title).getData(), GameModeRace::localize(text).getData());
}

void LoadingStateHandler::tellFriendStatusChanged(int32_t index, int32_t status, const char* name)
{
    worldNotices().friendStatusChanged(index, static_cast<uint8_t>(status), name);
}

void LoadingStateHandler::tellFriendListLoaded(bool loaded) { worldNotices().friendListLoaded(loaded); }
