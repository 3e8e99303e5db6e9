/*
 * Holds the friends and global boards of the track on view, fills them from a cache or a download
 * and sends one to the menus. A track with a running id uses the file caches, whose answers come
 * to fileOperationFinished; one without uses the memory caches, which answer at once. Stale or
 * unusable files lead to a download, whose result processLeaderboardResults copies into the
 * boards, saves and sends. Later steps read the active track parameters, so these must be set
 * first. The busy flag in m_request spans the whole path until finishRequest, which also starts a
 * queued request.
 */
#include "Source/sharing/tUserTrackLeaderboards.h"

#include "Source/DelayedOperation/tDOInitGetLeaderboard.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/metagame/tProfileStore.h"
#include "Source/tGameBase.h"
#include "kz/base/kzLogSink.h"
#include "kz/online/contentsharing/gmvclient/kzGMVUserGeneratedContentService.h"
#include "kz/online/friends/kzFriendsClient.h"
#include "kz/thread/kzMutex.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// The low 3 bits of an answer hold the code, the flags lie above them. 0x2A is 0x20 + 8 + 2: from
// the friends file, secondary, stale.
constexpr int32_t kCodeMask = 7;

} // namespace

// Downloads land in row arrays of their own, so the boards keep their present rows until
// processLeaderboardResults copies the new ones under the host's lock. The second argument of each
// file cache picks the member it uses: 0 for friends, 1 for global.
UserTrackLeaderboards::UserTrackLeaderboards(Host* host, UserTrackManager* userTracks)
    : m_host(host), m_friendsBoard(new UserTrackLeaderboardEntry[kBoardSize]),
      m_globalBoard(new UserTrackLeaderboardEntry[kBoardSize]),
      m_friendDownload(new kz::online::UGCLeaderboardRow[kBoardSize]),
      m_globalDownload(new kz::online::UGCLeaderboardRow[kBoardSize]),
      m_menuRows(new kz::online::UGCLeaderboardRow[kBoardSize]), m_friendsFile(userTracks, 0),
      m_globalFile(userTracks, 1)
{
    m_globalMem.setOwner(this);
    m_friendsMem.setOwner(this);
    // Asks the host each time a lock is wanted; without a host there is none. It captures this
    // object, which owns both file caches that keep it.
    const auto boardLock = [this] { return m_host != nullptr ? m_host->leaderboardLock() : nullptr; };
    m_friendsFile.setBoardLock(boardLock);
    m_globalFile.setBoardLock(boardLock);
}

UserTrackLeaderboards::~UserTrackLeaderboards() = default;

// All four caches get the same clock, so that save times and ages are measured alike whichever
// cache a track uses.
void UserTrackLeaderboards::setClock(const LeaderboardClock& clock)
{
    m_globalMem.setClock(clock);
    m_friendsMem.setClock(clock);
    m_friendsFile.setClock(clock);
    m_globalFile.setClock(clock);
}

// ---- Derived values ----------------------------------------------------------------------------

user_track_menu::CurrentPlayer UserTrackLeaderboards::player()
{
    return user_track_menu::currentPlayer();
}

uint64_t UserTrackLeaderboards::nemesis()
{
    return user_track_menu::nemesisId();
}

int32_t UserTrackLeaderboards::playerCountry()
{
    const GameBase* game = GameBase::getInstance();
    return game != nullptr ? static_cast<int32_t>(game->m_statisticsTag) : 0;
}

bool UserTrackLeaderboards::isOffline()
{
    return !player().signedIn;
}

// Does not wait for the friend list. While it is not ready the answer is kFriendsUnavailable and a
// refresh is asked for, so a later call can succeed; callers must check for that value before
// using the hash for a file.
uint64_t UserTrackLeaderboards::getFriendListHash()
{
    kz::online::FriendsClient* friends = kz::online::FriendsClient::getInstance();
    const uint32_t user = ProfileStore::getCurrentUserIndex();
    if (friends != nullptr && friends->isFriendListReady(user))
        return friends->getFriendListHash(user);
    if (friends != nullptr)
        friends->refreshFriends(user);
    return kFriendsUnavailable;
}

// Mixes the player into the hash, so that another player signing in changes the key as a changed
// friend list does. Id 0x12 with hash 0x30 gives 0x22.
uint64_t UserTrackLeaderboards::getFriendCacheKey()
{
    const uint64_t hash = getFriendListHash();
    const user_track_menu::CurrentPlayer me = player();
    return me.signedIn ? me.id ^ hash : hash;
}

int32_t UserTrackLeaderboards::findRow(const UserTrackLeaderboardEntry* board, int32_t count, uint64_t userId) const
{
    // Id 0 means no player or no nemesis, so it must not match a row that has no id.
    if (userId == 0)
        return -1;
    for (int32_t i = 0; i < count; ++i)
        if (board[i].playerId == userId)
            return i;
    return -1;
}

const UserTrackLeaderboardEntry* UserTrackLeaderboards::getLocalResult() const
{
    // Looks in the friends board only, also when the global board is being sent. The answer points
    // into that board, so it holds only until the rows next change.
    const user_track_menu::CurrentPlayer me = const_cast<UserTrackLeaderboards*>(this)->player();
    const int32_t row = me.signedIn ? findRow(m_friendsBoard.get(), m_friendCount, me.id) : -1;
    return row >= 0 ? &m_friendsBoard[row] : nullptr;
}

const UserTrackLeaderboardEntry* UserTrackLeaderboards::getNemesisResult() const
{
    const int32_t row =
        findRow(m_friendsBoard.get(), m_friendCount, const_cast<UserTrackLeaderboards*>(this)->nemesis());
    return row >= 0 ? &m_friendsBoard[row] : nullptr;
}

// ---- Requests ----------------------------------------------------------------------------------

void UserTrackLeaderboards::setActiveTrackParameters(uint16_t runningId, uint64_t onlineId, uint64_t leaderboardId,
                                                     int32_t gameMode, uint64_t scoreFormats,
                                                     int32_t requestedBoardKind, bool full)
{
    // Answers that come later work with these values: fileOperationFinished downloads and sends
    // for the track stored here, not for one named in the answer. Set them before asking a cache.
    m_runningId = runningId;
    m_onlineId = onlineId;
    m_leaderboardId = leaderboardId;
    m_gameMode = gameMode;
    m_scoreFormats = scoreFormats;
    m_requestedBoardKind = requestedBoardKind;
    m_full = full ? 1 : 0;
}

void UserTrackLeaderboards::queueRequest(int32_t boardKind, bool full)
{
    // There is one slot: a second request queued before the first has started replaces it.
    m_request.queuedRequest = 1;
    m_request.queuedBoardKind = boardKind;
    m_request.queuedFull = full ? 1 : 0;
}

void UserTrackLeaderboards::finishRequest()
{
    // The busy flag and the queue mark are cleared before the host is called, because that call
    // can begin a new request that sets them again. Clearing them afterwards would wipe out the
    // new request's state.
    m_request.busy = 0;
    if (m_request.queuedRequest == 0)
        return;
    m_request.queuedRequest = 0;
    KZ_LOG_INFO("Starting queued leaderboard task \n");
    if (m_host != nullptr)
        m_host->downloadLeaderboardForActiveTrack(m_request.queuedBoardKind, m_request.queuedFull != 0, 0, 0);
}

bool UserTrackLeaderboards::loadOnlineTrackLBCache(uint64_t onlineId, int32_t boardKind, uint16_t runningId, bool full,
                                                   bool wantCallback)
{
    // True has two meanings here. With a running id it says the file caches were asked, and
    // fileOperationFinished brings the outcome unless a cache already held the board. Without one
    // it says both boards were filled from memory. False leaves it to the caller to download.
    const auto busyBefore = m_request.busy;
    m_request.busy = 1;
    if (runningId != 0) {
        const uint64_t hash = getFriendListHash();
        if (boardKind == BoardFriends) {
            // Nothing is started: a caller that does not download in its place (a sent score's
            // injection) must not leave the boards busy, or every later request waits for ever.
            if (hash == kFriendsUnavailable) {
                m_request.busy = busyBefore;
                return false;
            }
            m_globalFile.loadLeaderboardAsync(&m_globalResult, runningId, m_globalBoard.get(), this,
                                              UserTrackLeaderboardFileCache::KindSecondary, 0);
            // True means the rows are already in the board and no answer will come through the
            // listener, so they are sent from here. The other board is asked for as secondary,
            // which fills it without sending it.
            if (m_friendsFile.loadLeaderboardAsync(&m_friendsResult, runningId, m_friendsBoard.get(), this,
                                                   UserTrackLeaderboardFileCache::KindPrimary, hash))
                sendLeaderboardToUI(BoardFriends, onlineId, m_scoreFormats, full);
        } else {
            // Without the friend list the friends file cannot match: reading it would only throw
            // away the global rows and download them again.
            if (hash != kFriendsUnavailable)
                m_friendsFile.loadLeaderboardAsync(&m_friendsResult, runningId, m_friendsBoard.get(), this,
                                                   UserTrackLeaderboardFileCache::KindSecondary, hash);
            if (m_globalFile.loadLeaderboardAsync(&m_globalResult, runningId, m_globalBoard.get(), this,
                                                  UserTrackLeaderboardFileCache::KindPrimary, 0))
                sendLeaderboardToUI(BoardGlobal, onlineId, m_scoreFormats, full);
        }
        return true;
    }
    // The memory rows are about to replace what the file caches read into the same boards. They
    // must forget their track, or they would take the boards for its rows and skip the next read.
    m_friendsFile.clearActiveTrackID();
    m_globalFile.clearActiveTrackID();
    const bool friendsHit =
        m_friendsMem.load(onlineId, m_friendsBoard.get(), m_friendCount, getFriendCacheKey(), wantCallback);
    const bool globalHit = m_globalMem.load(onlineId, m_globalBoard.get(), m_globalCount, 0, wantCallback);
    // One hit is not enough: a download fetches both boards together, so a miss in either has the
    // caller replace both.
    return friendsHit && globalHit;
}

void UserTrackLeaderboards::onlineTrackLBCacheHit(int32_t boardKind, uint64_t onlineId, uint64_t scoreFormats,
                                                  bool full)
{
    KZ_LOG_INFO("online TrackLB Cache HIT: Sending to menus\n");
    // Switching here avoids a second look into the cache: sendLeaderboardToUI would load the
    // global board again for a friends request with no friend rows, although it has just been
    // filled.
    if ((boardKind == BoardFriends || boardKind == BoardApplies) && !full && m_friendCount == 0)
        boardKind = BoardGlobal;
    sendLeaderboardToUI(boardKind, onlineId, scoreFormats, full);
}

void UserTrackLeaderboards::fileOperationFinished(int32_t answer)
{
    const int32_t code = answer & kCodeMask;
    const bool fromFriends = (answer & UserTrackLeaderboardFileCache::kFromFriends) != 0;
    const bool secondary = (answer & UserTrackLeaderboardFileCache::kSecondary) != 0;
    LeaderboardLoadResult& result = fromFriends ? m_friendsResult : m_globalResult;
    // Code not fresh, from either file and also from a secondary read, starts a download, which
    // brings both boards.
    if (code != UserTrackLeaderboardFileCache::CodeFresh) {
        // Stale rows are kept (and not shown) until the download answers.
        if (code == UserTrackLeaderboardFileCache::CodeStale && result.loaded != 0) {
            result.loaded = 0;
            (fromFriends ? m_friendCount : m_globalCount) = std::clamp(result.count, 0, kBoardSize);
        } else if (code != UserTrackLeaderboardFileCache::CodeStale) {
            // An unusable or unreadable file leaves no rows worth keeping, so both boards are
            // emptied, the other one included, before the download replaces them.
            clearActiveLeaderboardMemory();
        }
        downloadLeaderboardFromPallastre(m_runningId, m_onlineId, m_leaderboardId, m_scoreFormats, m_gameMode,
                                         m_requestedBoardKind, kWindowFirst, kWindowLast);
        return;
    }
    // The flag marks a finished read that has not been taken yet. Clearing it below makes each
    // read count once, so a repeated answer changes nothing.
    if (result.loaded == 0)
        return;
    result.loaded = 0;
    (fromFriends ? m_friendCount : m_globalCount) = std::clamp(result.count, 0, kBoardSize);
    // A secondary board is only kept ready; the primary file's answer decides what is sent.
    if (secondary)
        return;
    if (fromFriends) {
        // A small view with no friends falls back to the global board. If its file is read, a
        // later answer from that file does the sending, hence the return without sending anything.
        if (m_friendCount == 0 && m_full == 0) {
            if (!loadOnlineTrackLBCache(m_onlineId, BoardGlobal, m_runningId, false, false))
                downloadLeaderboard(m_onlineId, m_leaderboardId, m_runningId, m_gameMode, BoardGlobal, m_scoreFormats,
                                    kWindowFirst, kWindowLast);
            return;
        }
        sendLeaderboardToUI(BoardFriends, m_onlineId, m_scoreFormats, m_full != 0);
        return;
    }
    // A small request for the board that applies is answered by that rule, so that it ends.
    const bool applies = m_full == 0 && m_requestedBoardKind == BoardApplies;
    sendLeaderboardToUI(applies ? BoardApplies : BoardGlobal, m_onlineId, m_scoreFormats, m_full != 0);
}

void UserTrackLeaderboards::downloadLeaderboardFromPallastre(uint16_t runningId, uint64_t onlineId,
                                                             uint64_t leaderboardId, uint64_t scoreFormats,
                                                             int32_t gameMode, int32_t requestedBoardKind,
                                                             int32_t windowFirst, int32_t windowLast)
{
    KZ_LOG_INFO("Getting leaderboard from Pallastre.\n");
    // The request's details are copied into m_request because the result arrives without them;
    // processLeaderboardResults reads them from there.
    m_request.requestId = ++m_requestSequence;
    m_request.runningId = runningId;
    m_request.onlineId = onlineId;
    m_request.leaderboardId = leaderboardId;
    m_request.gameMode = gameMode;
    m_request.scoreFormats = scoreFormats;
    m_request.task.firstRank = windowFirst;
    m_request.task.lastRank = windowLast;
    m_requestedBoardKind = requestedBoardKind;
    m_request.busy = 1;
    m_request.task.mode = kz::online::UGCLeaderboardRequest::ModeBoth;
    // The id list belongs to the service and is shared by its downloads, so it is rebuilt only
    // when none is pending.
    if (m_request.pendingRequests == 0)
        prepareFriendIdList();
    // Counted before queueing, since queueDownload can fail on the spot and
    // processLeaderboardResults then takes the count down again.
    ++m_request.pendingRequests;
    queueDownload();
}

void UserTrackLeaderboards::downloadLeaderboard(uint64_t onlineId, uint64_t leaderboardId, uint16_t runningId,
                                                int32_t gameMode, int32_t requestedBoardKind, uint64_t scoreFormats,
                                                int32_t windowFirst, int32_t windowLast)
{
    // The same thread must be able to take this lock again: when nothing can be queued,
    // processLeaderboardResults runs inside this call and locks it too.
    kz::thread::LockGuard hold(m_host != nullptr ? m_host->leaderboardLock() : nullptr);
    downloadLeaderboardFromPallastre(runningId, onlineId, leaderboardId, scoreFormats, gameMode, requestedBoardKind,
                                     windowFirst, windowLast);
}

void UserTrackLeaderboards::prepareFriendIdList()
{
    auto* service = kz::online::GMVUserGeneratedContentService::getInstance();
    if (service == nullptr)
        return;
    // The player comes first, then the friends, each id cut to its low 32 bits. Without a service
    // the list is left alone.
    auto& players = service->getPlayers();
    players.clear();
    players.push_back(static_cast<uint32_t>(player().id));
    if (kz::online::FriendsClient* friends = kz::online::FriendsClient::getInstance()) {
        const int32_t count = friends->getFriendCount();
        for (int32_t i = 0; i < count; ++i)
            players.push_back(static_cast<uint32_t>(friends->getFriendId(static_cast<uint32_t>(i))));
    }
}

void UserTrackLeaderboards::queueDownload()
{
    GameBase* game = GameBase::getInstance();
    kz::online::ContentSharingClient::UGCListener* listener =
        m_host != nullptr ? m_host->leaderboardListener() : nullptr;
    if (game == nullptr || game->m_pDelayedOperationQueue == nullptr || listener == nullptr) {
        // Nothing would ever answer: the request fails now instead of staying busy.
        KZ_LOG_WARNING("No queue for the leaderboard of %llu\n", static_cast<unsigned long long>(m_request.onlineId));
        processLeaderboardResults(false);
        return;
    }
    // The operation is given pointers to m_request.task and to the two download arrays. They must
    // stay in place until it has answered through the listener.
    game->m_pDelayedOperationQueue->queueOperation(
        new DOInitGetLeaderboard(m_request.onlineId, m_request.leaderboardId, &m_request.task,
                                 kz::online::UGCLeaderboardRows{m_friendDownload.get(), kBoardSize},
                                 kz::online::UGCLeaderboardRows{m_globalDownload.get(), kBoardSize}, listener),
        DOInitGetLeaderboard::kRow, 0);
}

void UserTrackLeaderboards::copyDownloaded(const kz::online::UGCLeaderboardRow* rows, int32_t count,
                                           UserTrackLeaderboardEntry* board)
{
    for (int32_t i = 0; i < count; ++i) {
        // The cast assigns only the downloaded part of the entry. The fields the entry adds would
        // otherwise keep the ghost, replay and skill score of whoever held this row before, so
        // they are reset below.
        static_cast<kz::online::UGCLeaderboardRow&>(board[i]) = rows[i];
        board[i].clearBlobs();
        board[i].skillScore = 0;
    }
}

void UserTrackLeaderboards::processLeaderboardResults(bool success)
{
    // Success replaces both boards, saves them and then sends; failure leaves the boards and
    // counts as they are and only tells the menus. Both ways end in finishRequest.
    kz::thread::LockGuard hold(m_host != nullptr ? m_host->leaderboardLock() : nullptr);
    KZ_LOG_INFO("processLeaderboardResults \n");
    if (success) {
        KZ_LOG_INFO("Leaderboard task succesful \n");
        KZ_LOG_INFO("Successful request: leaderboardID: %d, onlineID: %d, running id: %d\n",
                    static_cast<int>(m_request.leaderboardId), static_cast<int>(m_request.onlineId),
                    static_cast<int>(m_request.runningId));
        // The task writes at most the arrays' capacity; the counts come from the back end.
        m_friendCount = std::clamp(m_request.task.friendCount, 0, kBoardSize);
        m_globalCount = std::clamp(m_request.task.globalCount, 0, kBoardSize);
        copyDownloaded(m_friendDownload.get(), m_friendCount, m_friendsBoard.get());
        copyDownloaded(m_globalDownload.get(), m_globalCount, m_globalBoard.get());
        // Saved once both boards are copied, with the running id of the request rather than the
        // active one. That id also chooses between file and memory.
        saveOnlineTrackLBCache(m_request.onlineId, BoardFriends, m_request.runningId);
        saveOnlineTrackLBCache(m_request.onlineId, BoardGlobal, m_request.runningId);
        KZ_LOG_INFO("Sending leaderboard task result \n");
        if (m_requestSequence == m_request.requestId)
            sendLeaderboardToUI(m_request.task.mode, m_request.onlineId, m_request.scoreFormats, m_full != 0);
    } else {
        sendFailed(m_request.onlineId, m_request.leaderboardId, m_request.task.mode);
        KZ_LOG_INFO("Failed request: leaderboardID: %d, onlineID: %d, running id: %d\n",
                    static_cast<int>(m_request.leaderboardId), static_cast<int>(m_request.onlineId),
                    static_cast<int>(m_request.runningId));
    }
    // Both outcomes pass here and give back the one added by downloadLeaderboardFromPallastre; the
    // check keeps the count from going below 0.
    if (m_request.pendingRequests > 0)
        --m_request.pendingRequests;
    finishRequest();
}

void UserTrackLeaderboards::saveOnlineTrackLBCache(uint64_t onlineId, int32_t board, uint16_t runningId)
{
    const bool friends = board == BoardFriends;
    UserTrackLeaderboardEntry* rows = friends ? m_friendsBoard.get() : m_globalBoard.get();
    const int32_t count = friends ? m_friendCount : m_globalCount;
    // The global board has the fixed key 0, as it does not depend on the player's friends; the
    // friends board is tied to player and friend list.
    if (runningId == 0) {
        (friends ? m_friendsMem : m_globalMem).save(onlineId, rows, count, friends ? getFriendCacheKey() : 0);
        return;
    }
    if (!friends) {
        m_globalFile.saveLeaderboardAsync(false, runningId, rows, count, 0);
        return;
    }
    // The file carries the friend-list hash it was saved under. Without a real hash a later read
    // could not match it, so nothing is written.
    const uint64_t hash = getFriendListHash();
    if (hash != kFriendsUnavailable)
        m_friendsFile.saveLeaderboardAsync(false, runningId, rows, count, hash);
}

// ---- To the menus ------------------------------------------------------------------------------

void UserTrackLeaderboards::sendBoard(const kz::online::UGCLeaderboardRow* rows, int32_t count, int32_t total,
                                      uint64_t onlineId, int32_t type, uint64_t scoreFormats, int32_t nemesisIndex,
                                      const kz::online::UGCLeaderboardRow* playerRow,
                                      const kz::online::UGCLeaderboardRow* nemesisRow)
{
    FlashCallBacks::sendUserTrackLeaderboards(rows, count, total, onlineId, type, scoreFormats, nemesisIndex, playerRow,
                                              nemesisRow);
}

void UserTrackLeaderboards::sendFailed(uint64_t onlineId, uint64_t leaderboardId, int32_t boards)
{
    FlashCallBacks::getUserTrackLeaderboardFailed(onlineId, leaderboardId, static_cast<uint8_t>(boards));
}

void UserTrackLeaderboards::sendBoardRows(const UserTrackLeaderboardEntry* board, int32_t count, int32_t total,
                                          uint64_t onlineId, int32_t type, uint64_t scoreFormats, int32_t nemesisIndex,
                                          bool appendRows)
{
    const int32_t rows = std::clamp(count, 0, kBoardSize);
    // Board entries are larger than the rows the menus take, so the board cannot be passed as an
    // array of rows; its row part is copied over. The buffer is reused by the next send.
    for (int32_t i = 0; i < rows; ++i)
        m_menuRows[i] = board[i];
    // These point into the friends board, not into the copied rows. They are wanted with the
    // global board, where the player or the nemesis may be below the rows sent; in the friends
    // board they are already among them.
    const UserTrackLeaderboardEntry* mine = appendRows ? getLocalResult() : nullptr;
    const UserTrackLeaderboardEntry* rival = appendRows ? getNemesisResult() : nullptr;
    sendBoard(m_menuRows.get(), rows, total, onlineId, type, scoreFormats, nemesisIndex, mine, rival);
}

void UserTrackLeaderboards::sendLeaderboardToUI(int32_t boardKind, uint64_t onlineId, uint64_t scoreFormats, bool full)
{
    // The choice of board is made from this copy, as loading a cache below can change
    // m_friendCount. A full view follows the kind asked for. A small view shows friends if there
    // is someone besides the player: with 0 rows, or 1 row that is the player's own, it shows the
    // global board, with 3 rows the friends board.
    const int32_t friendCount = m_friendCount;
    const user_track_menu::CurrentPlayer me = player();
    const bool onlyMine = friendCount == 1 && me.signedIn && m_friendsBoard[0].playerId == me.id;
    const bool showGlobal = (!full && friendCount == 0) ||
                            (full && (boardKind == BoardGlobal || boardKind == BoardApplies)) || (!full && onlyMine);
    if (boardKind == BoardFriends && showGlobal) {
        // A miss downloads and returns without finishRequest, so the request stays busy until the
        // result arrives and is sent from processLeaderboardResults.
        if (!loadOnlineTrackLBCache(onlineId, BoardGlobal, m_runningId, full, false)) {
            downloadLeaderboard(onlineId, m_leaderboardId, m_runningId, m_gameMode, BoardGlobal, scoreFormats,
                                kWindowFirst, kWindowLast);
            return;
        }
        // A track on storage: its global file answers, and sends.
        if (m_runningId != 0)
            return;
        // A memory hit has already filled the global board, so it is sent below in this same call.
        boardKind = BoardGlobal;
    }
    if (boardKind == BoardGlobal || boardKind == BoardApplies) {
        const int32_t nemesisRow = findRow(m_globalBoard.get(), m_globalCount, nemesis());
        if (showGlobal)
            sendBoardRows(m_globalBoard.get(), m_globalCount, m_request.task.globalCount2, onlineId, BoardGlobal,
                          scoreFormats, nemesisRow, true);
    }
    if (boardKind == BoardFriends || boardKind == BoardApplies) {
        const int32_t nemesisRow = findRow(m_friendsBoard.get(), m_friendCount, nemesis());
        if (!showGlobal)
            sendBoardRows(m_friendsBoard.get(), m_friendCount, m_request.task.friendCount2, onlineId, BoardFriends,
                          scoreFormats, nemesisRow, false);
    }
    // Reached also when neither branch sent anything, as for a small request for BoardGlobal with
    // several friends, so that the request still ends.
    finishRequest();
}

void UserTrackLeaderboards::sendLocalLeaderboardToUI(uint64_t storedUserId, uint64_t storedScore,
                                                     const uint8_t* storedGhost, uint64_t onlineId, int32_t boardKind,
                                                     uint64_t scoreFormats)
{
    const user_track_menu::CurrentPlayer me = player();
    // A stored score is shown only to the signed-in player who made it; for anyone else an empty
    // board is sent, so the menus still get an answer.
    if (storedUserId == 0 || !me.signedIn || storedUserId != me.id) {
        m_friendCount = 0;
        sendBoard(m_menuRows.get(), 0, 0, onlineId, boardKind, scoreFormats, -1, nullptr, nullptr);
        return;
    }
    // Builds a board of one row in place of the friends board. Old blobs go first, so that without
    // a stored ghost the row does not keep another player's.
    UserTrackLeaderboardEntry& row = m_friendsBoard[0];
    row.clearBlobs();
    row.position = 1;
    row.score = storedScore;
    row.playerId = me.id;
    row.name = me.name;
    row.country = playerCountry();
    row.descriptor = 0;
    row.skillScore = 0;
    // The caller's buffer must hold at least kGhostSize bytes. The skill score is read from the
    // ghost's first bytes, copied bytewise because the buffer need not be aligned.
    if (storedGhost != nullptr) {
        row.ghost.assign(storedGhost, storedGhost + UserTrackLeaderboardEntry::kGhostSize);
        row.ghostState = UserTrackLeaderboardEntry::GhostLoaded;
        std::memcpy(&row.skillScore, storedGhost, sizeof(row.skillScore));
    }
    m_friendCount = 1;
    sendBoardRows(m_friendsBoard.get(), 1, 1, onlineId, boardKind, scoreFormats, -1, false);
}

// ---- The player's own score --------------------------------------------------------------------

bool UserTrackLeaderboards::insertRow(int32_t boardKind, const UserTrackLeaderboardEntry& row)
{
    // Keeps the board sorted by falling packedScore, with one row per player. With 90, 70 and 50
    // (the player's), a new 80 first removes the 50, then goes in at index 1: 90, 80, 70. Answers
    // whether the board changed, so that the caller knows if it has to be saved.
    UserTrackLeaderboardEntry* board = boardKind == BoardFriends ? m_friendsBoard.get() : m_globalBoard.get();
    int32_t& count = boardKind == BoardFriends ? m_friendCount : m_globalCount;
    // The selection belongs to one board, so it is moved along only when that board is the one
    // changed.
    const bool tracked = m_selectedBoardKind == boardKind && m_selectedIndex >= 0;
    bool selectedWasMine = false;
    const int32_t mine = findRow(board, count, row.playerId);
    if (mine >= 0) {
        // An equal or better score already there stays, and nothing is changed.
        if (board[mine].packedScore() >= row.packedScore())
            return false;
        // Remembered now, because after the removal the index would point at another row; it is
        // set to the new place at the end.
        selectedWasMine = tracked && m_selectedIndex == mine;
        for (int32_t i = mine; i + 1 < count; ++i) {
            board[i] = std::move(board[i + 1]);
            board[i].position = i + 1;
        }
        --count;
        if (tracked && m_selectedIndex > mine)
            --m_selectedIndex;
    }
    int32_t at = 0;
    // Passes equal scores too, so a new row goes below those that had the score before it.
    while (at < count && board[at].packedScore() >= row.packedScore())
        ++at;
    // The row does not make the board. Removing the player's old row above was a change all the
    // same, hence the answer.
    if (at == count && count >= kInjectLimit)
        return mine >= 0;
    const bool dropped = count >= kInjectLimit;
    if (dropped)
        --count;
    // The count has just been lowered, so it is now the index of the row that falls off.
    const bool selectedDropped = tracked && !selectedWasMine && dropped && m_selectedIndex == count;
    // Runs from the end down so that each row is moved before its place is overwritten. When a row
    // was dropped, the first move takes its slot.
    for (int32_t i = count; i > at; --i) {
        board[i] = std::move(board[i - 1]);
        board[i].position = i + 1;
    }
    board[at] = row;
    board[at].position = at + 1;
    ++count;
    // The cases are tried in this order: the player's row is followed to its new place, a dropped
    // row clears the selection, and a row at or below the insertion moves down by one. With index
    // 1 selected and an insertion at 1, the selection becomes 2.
    if (selectedWasMine)
        m_selectedIndex = at;
    else if (selectedDropped)
        m_selectedIndex = -1;
    else if (tracked && m_selectedIndex >= at)
        ++m_selectedIndex;
    return true;
}

void UserTrackLeaderboards::injectScoreToCache(uint64_t onlineId, uint16_t runningId, uint64_t score,
                                               uint64_t descriptor, uint64_t skillScore,
                                               const UserTrackLeaderboardEntry& blobRow)
{
    const user_track_menu::CurrentPlayer me = player();
    UserTrackLeaderboardEntry row;
    row.ghost = blobRow.ghost;
    row.replay = blobRow.replay;
    row.hasFullReplay = blobRow.hasFullReplay;
    row.country = playerCountry();
    row.playerId = me.signedIn ? me.id : 0;
    row.name = me.signedIn ? me.name : kz::String("");
    row.score = score;
    row.descriptor = descriptor;
    row.skillScore = skillScore;
    row.ghostState = UserTrackLeaderboardEntry::GhostLoaded;

    // An equal id means the board in memory is this track's, so the row can go straight in. The
    // save keeps the file's old save time, since one added row does not make the others any newer.
    // With running id 0 there is no file, and only the memory rows change.
    if (m_globalFile.getActiveTrackID() == runningId) {
        if (insertRow(BoardGlobal, row) && runningId != 0)
            m_globalFile.saveLeaderboardAsync(true, runningId, m_globalBoard.get(), m_globalCount, 0);
    } else {
        KZ_LOG_INFO("Active track id (according to global file cache): %d\n",
                    static_cast<int>(m_globalFile.getActiveTrackID()));
        // The rows in memory belong to another track, so the score cannot be inserted; the track
        // is marked instead.
        m_globalFile.markTrackStale(runningId);
    }
    if (m_friendsFile.getActiveTrackID() == runningId) {
        // As for the global board, but the save also needs a ready friend list, for its hash goes
        // into the file. Without one the row stays in memory only.
        if (insertRow(BoardFriends, row) && runningId != 0) {
            const uint64_t hash = getFriendListHash();
            if (hash != kFriendsUnavailable)
                m_friendsFile.saveLeaderboardAsync(true, runningId, m_friendsBoard.get(), m_friendCount, hash);
        }
    } else {
        m_friendsFile.markTrackStale(runningId);
        loadOnlineTrackLBCache(onlineId, BoardFriends, runningId, true, false);
    }
}

// ---- Track changes -----------------------------------------------------------------------------

void UserTrackLeaderboards::onTrackDownloadCompleted(uint16_t runningId)
{
    if (runningId == 0) {
        KZ_LOG_INFO("Running id is not set when trackload completes? What madness is this.");
        return;
    }
    // The boards were filled while the track had no running id. Now that it has one, the file
    // caches take it as their track and the rows are written to its files; the online id passed on
    // is not used on that path.
    m_friendsFile.setActiveTrackID(runningId);
    m_globalFile.setActiveTrackID(runningId);
    saveOnlineTrackLBCache(m_onlineId, BoardFriends, runningId);
    saveOnlineTrackLBCache(m_onlineId, BoardGlobal, runningId);
    // The saves above give the files a new save time although the rows were fetched earlier, so
    // the track is marked stale as well.
    m_friendsFile.markTrackStale(runningId);
    m_globalFile.markTrackStale(runningId);
}

void UserTrackLeaderboards::invalidateOnlineTrackLBCache(uint64_t onlineId, uint16_t runningId)
{
    // The memory caches know the track by its online id, the file caches by its running id. Memory
    // items are emptied, while the files are only marked.
    m_globalMem.invalidate(onlineId);
    m_friendsMem.invalidate(onlineId);
    m_friendsFile.markTrackStale(runningId);
    m_globalFile.markTrackStale(runningId);
    clearActiveLeaderboardMemory();
}

void UserTrackLeaderboards::clearActiveLeaderboardMemory()
{
    // Goes through the whole arrays, as rows past the counts can still hold ghosts and replays.
    // Ids and scores stay in the rows; the zero counts put them out of use.
    for (int32_t i = 0; i < kBoardSize; ++i) {
        m_friendsBoard[i].clearBlobs();
        m_globalBoard[i].clearBlobs();
    }
    m_friendCount = 0;
    m_globalCount = 0;
}
