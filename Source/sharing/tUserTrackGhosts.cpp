// The user-track leaderboards' ghost opponents and full replays: which rows' ghosts a race on the
// track gets, the download of the rows' blobs, the hand-over to the race and the replay viewer.

#include "Source/GameModeSupport/tScoreMetaDataBitPacker.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/gameplay/replay/tUserInputRecorder.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "Source/metagame/tOptionsHandler.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "Source/sharing/tUserContentState.h"
#include "Source/sharing/tUserTrackLeaderboards.h"
#include "Source/stats/tStatsHandler.h"
#include "Source/tGameBase.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/thread/kzMutex.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int32_t kGhostSkillGameMode = 3;
// A friend's position when the player or the nemesis has no row.
constexpr int32_t kAbsentPosition = 1000;
// The replay container's magic word, size byte and length word before the record.
constexpr size_t kReplayContainerHead = 9;
constexpr uint8_t kReplayHeaderBytes[4] = {0xBE, 0x7A, 0xFE, 0x7A};
// Descriptor bit: the row's score came with a full replay.
constexpr uint64_t kDescriptorFullReplay = 0x40;

bool hasUsableGhost(const UserTrackLeaderboardEntry& row)
{
    // The state alone is not enough: a loaded row can hold a ghost of another length, or none when
    // its blob was a skill game's.
    return row.ghostState == UserTrackLeaderboardEntry::GhostLoaded &&
           row.ghost.size() == static_cast<size_t>(UserTrackLeaderboardEntry::kGhostSize);
}

} // namespace

// ---- The neighbours --------------------------------------------------------------------------

int32_t UserTrackLeaderboards::ghostOpponentOption()
{
    const OptionsHandler* options = PlayerProfileData::gameOptions();
    // Without options the result is 0, a value chooseByOption has no case for, so no ghost is
    // chosen.
    return options != nullptr ? static_cast<int32_t>(options->m_ghostOpponent) : 0;
}

void UserTrackLeaderboards::startBlobDownload(uint64_t onlineId, uint64_t leaderboardId, int32_t globalCount,
                                              kz::online::UGCReplayRequests* requests)
{
    // Both are needed: the client does the transfer and the listener receives its end. Failing
    // here goes through the normal completion, which frees the request block for the next
    // download.
    kz::online::ContentSharingClient* client = kz::online::ContentSharingClient::getInstance();
    kz::online::ContentSharingClient::UGCListener* listener =
        m_host != nullptr ? m_host->leaderboardListener() : nullptr;
    if (client == nullptr || listener == nullptr) {
        // No one would ever answer: the download fails at once.
        leaderboardBlobsDownloaded(false);
        return;
    }
    client->downloadReplay(onlineId, leaderboardId, globalCount, requests, listener);
}

uint64_t UserTrackLeaderboards::activeOnlineId()
{
    const GameBase* game = GameBase::getInstance();
    return game != nullptr && game->m_pUserContentState != nullptr ? game->m_pUserContentState->onlineId : 0;
}

uint16_t UserTrackLeaderboards::activeRunningId()
{
    const GameBase* game = GameBase::getInstance();
    return game != nullptr && game->m_pUserContentState != nullptr ? game->m_pUserContentState->runningId : 0;
}

void UserTrackLeaderboards::handGhosts(bool skillGame, int32_t count, const UserTrackGhostRecord* items)
{
    GameBase* game = GameBase::getInstance();
    if (game == nullptr || game->m_pStatsHandler == nullptr)
        return;
    // The same record type serves both kinds of race, but its data differs: ghost bytes for a
    // normal track, the skill score in the first 8 bytes for a skill game.
    if (skillGame)
        game->m_pStatsHandler->prepareUserTrackSkillGameGhosts(count, items);
    else
        game->m_pStatsHandler->prepareUserTrackGhost(count, items);
}

void UserTrackLeaderboards::replayCompleted(bool success, uint8_t code)
{
    FlashCallBacks::userTrackLeaderboardReplayDownloadCompleted(success, code);
}

void UserTrackLeaderboards::replayDownloadFailed()
{
    FlashCallBacks::addMessage("Error", "Could not download a full replay", true);
}

UserInputRecorder* UserTrackLeaderboards::inputRecorder()
{
    GameBase* game = GameBase::getInstance();
    return game != nullptr ? game->m_pUserInputRecorder : nullptr;
}

// ---- Choosing the ghosts -----------------------------------------------------------------------

int32_t UserTrackLeaderboards::appendedRowPosition(int32_t index) const
{
    // The two appended indices stand for the player and the nemesis, shown beside the global board
    // although their rows are in the friends board.
    if (index != kAppendedFirst && index != kAppendedSecond)
        return -1;
    const UserTrackLeaderboardEntry* me = getLocalResult();
    const UserTrackLeaderboardEntry* rival = getNemesisResult();
    // The distance from the board's start is the row's index. With the player at 7 and the nemesis
    // at 3, the first appended row is 3 and the second 7; with no nemesis they are 7 and 1000, so
    // the existing row comes first.
    const int32_t p = me != nullptr ? static_cast<int32_t>(me - m_friendsBoard.get()) : kAbsentPosition;
    const int32_t q = rival != nullptr ? static_cast<int32_t>(rival - m_friendsBoard.get()) : kAbsentPosition;
    // Equal positions: the first appended row is the nemesis's.
    if (index == kAppendedFirst)
        return p < q ? p : q;
    return p < q ? q : p;
}

void UserTrackLeaderboards::addBlobRequest(BlobRequests& requests, UserTrackLeaderboardEntry& row) const
{
    // Rows beyond the race's ghost limit are dropped silently, so callers add them in order of
    // preference.
    if (static_cast<int32_t>(requests.size()) >= kMaxGhosts)
        return;
    kz::online::UGCReplayRequest request;
    request.playerId = row.playerId;
    // The request points at the board's own row, which the blob mapper fills and the completion
    // reads back. The row must therefore stay in place until the download has ended.
    request.row = &row;
    requests.push_back(request);
}

UserTrackGhostRecord* UserTrackLeaderboards::nextGhostItem(const UserTrackLeaderboardEntry& entry,
                                                           uint64_t scoreFormats)
{
    // Takes the next slot of the three parallel arrays and fills what both kinds of race share.
    // The caller adds the data bytes; null means the slots are used up and the row is left out.
    if (m_ghostCount >= kMaxGhosts)
        return nullptr;
    const int32_t slot = m_ghostCount++;
    UserTrackGhostRecord& item = m_ghostItems[slot];
    item = UserTrackGhostRecord();
    item.playerId = entry.playerId;
    // The second score value is the run's time on timed tracks; the first is kept beside it.
    m_ghostFirstValues[slot] = ScoreMetaDataBitPacker::decodeScoreValue(scoreFormats, 0, entry.score);
    item.time = ScoreMetaDataBitPacker::decodeScoreValue(scoreFormats, 1, entry.score);
    m_ghostNames[slot] = entry.name;
    return &item;
}

void UserTrackLeaderboards::prepareGhostItem(const UserTrackLeaderboardEntry& entry, uint64_t scoreFormats)
{
    if (entry.ghostState != UserTrackLeaderboardEntry::GhostLoaded) {
        KZ_LOG_INFO("Ghost data not loaded!\n");
        return;
    }
    UserTrackGhostRecord* item = nextGhostItem(entry, scoreFormats);
    if (item == nullptr)
        return;
    // The smaller of the two sizes bounds the copy, so neither the row's ghost nor the record's
    // array is overrun. After a shorter ghost the remaining bytes keep their initial value.
    std::memcpy(item->data, entry.ghost.data(), std::min<size_t>(entry.ghost.size(), sizeof(item->data)));
}

void UserTrackLeaderboards::prepareSkillGameItem(const UserTrackLeaderboardEntry& entry, uint64_t scoreFormats)
{
    UserTrackGhostRecord* item = nextGhostItem(entry, scoreFormats);
    if (item == nullptr)
        return;
    // Stores the score with its lowest byte first, whatever the machine's byte order: 0x0102 gives
    // data[0] = 0x02 and data[1] = 0x01.
    for (int b = 0; b < 8; ++b)
        item->data[b] = static_cast<uint8_t>(entry.skillScore >> (8 * b));
}

bool UserTrackLeaderboards::getGhostOpponentEntry(int32_t index, kz::String& name, uint64_t& id) const
{
    // On false, name and id are left as the caller passed them.
    if (index < 0 || index >= m_ghostCount)
        return false;
    name = m_ghostNames[index];
    id = m_ghostItems[index].playerId;
    return true;
}

void UserTrackLeaderboards::setFriendGhostRequest(BlobRequests& requests, int32_t index)
{
    // Positions outside the board are ignored, so callers may pass computed ones, including
    // kAbsentPosition, without checking them first.
    if (index < 0 || index >= m_friendCount)
        return;
    UserTrackLeaderboardEntry& row = m_friendsBoard[index];
    // A skill game needs the score and not a ghost. A score of 0 counts as not known, so such a
    // row is requested again even when it is marked loaded.
    if (m_gameMode == kGhostSkillGameMode) {
        if (row.ghostState == UserTrackLeaderboardEntry::GhostLoaded && row.skillScore != 0)
            prepareSkillGameItem(row, m_scoreFormats);
        else
            addBlobRequest(requests, row);
        return;
    }
    if (hasUsableGhost(row)) {
        KZ_LOG_INFO("Got ghost data in cache, using that.\n");
        prepareGhostItem(row, m_scoreFormats);
    } else {
        // A row without a usable ghost becomes a request; its record is prepared when the download
        // ends.
        addBlobRequest(requests, row);
    }
}

void UserTrackLeaderboards::chooseByOption(BlobRequests& requests)
{
    // In the cases below i is the player's row, m the nemesis's row and n the number of friend
    // rows; a negative i or m means there is no such row.
    const user_track_menu::CurrentPlayer me = player();
    const int32_t i = me.signedIn ? findRow(m_friendsBoard.get(), m_friendCount, me.id) : -1;
    const int32_t n = m_friendCount;
    const uint64_t rival = nemesis();
    const int32_t m = findRow(m_friendsBoard.get(), m_friendCount, rival);
    const int32_t option = ghostOpponentOption();
    switch (option) {
    case 1:
        // The player's own ghost.
        if (i >= 0)
            setFriendGhostRequest(requests, i);
        break;
    case 2:
        // The friend one place ahead: row 3 for a player in row 4. The leader has no one ahead and
        // gets row 0, their own; a player without a row gets the last one.
        if (i >= 0)
            setFriendGhostRequest(requests, std::max(i - 1, 0));
        else if (n > 0)
            setFriendGhostRequest(requests, n - 1);
        break;
    // Chooses nothing, so the race gets no ghosts from this option.
    case 3:
        break;
    case 4: {
        // When the board is short or the player is near the top, the rows from the first down to
        // the player's own are taken: a player in row 2 gets rows 0, 1 and 2. A player without a
        // row gets the whole short board.
        if (n < kMaxGhosts || (i >= 0 && i < kMaxGhosts)) {
            const int32_t last = i < 0 ? n - 1 : i;
            for (int32_t row = 0; row <= last; ++row)
                setFriendGhostRequest(requests, row);
            break;
        }
        // The number of rows ahead of the player, or the whole board when the player has no row.
        // It is at least kMaxGhosts here, so the divisions below give different rows.
        const int32_t h = i < 0 ? n : i;
        // Spreads the ghosts from the leader to the row just ahead of the player: h = 20 gives
        // rows 0, 5, 10, 15 and 19.
        int32_t targets[kMaxGhosts] = {0, h / 4, h / 2, h / 4 + h / 2, h - 1};
        // A nemesis ahead of the player takes the place of the nearest target, which keeps the
        // spread. With h = 20 and m = 12 the distances are 12, 7, 2, 3 and 7, so row 10 becomes
        // 12. On equal distances the better placed target is replaced.
        if (rival != 0 && m >= 0 && (m < i || i < 0)) {
            int32_t best = h;
            int32_t nearest = -1;
            for (int32_t t = 0; t < kMaxGhosts; ++t) {
                if (std::abs(targets[t] - m) < best) {
                    best = std::abs(targets[t] - m);
                    nearest = t;
                }
            }
            if (nearest >= 0)
                targets[nearest] = m;
        }
        for (const int32_t row : targets)
            setFriendGhostRequest(requests, row);
        break;
    }
    case 5:
        // The nemesis's ghost, if there is a row for it.
        if (m >= 0)
            setFriendGhostRequest(requests, m);
        break;
    default:
        KZ_LOG_INFO("Unknown ghost opponent type: %d\n", option);
        break;
    }
}

void UserTrackLeaderboards::downloadGhostOpponents(uint64_t onlineId, uint64_t leaderboardId, bool ghostSelected,
                                                   int32_t boardKind, int32_t index)
{
    unloadGhosts();
    // Remembered before any early return, because allowGhostSend repeats this request when the
    // race is ready. For an appended row the nested call overwrites it with the friends board
    // position.
    m_lastGhostRequest = {onlineId, leaderboardId, static_cast<uint8_t>(ghostSelected ? 1 : 0), boardKind, index};
    m_preparedOnlineId = activeOnlineId();
    BlobRequests requests;
    bool chosen = false;
    if (isOffline() && m_friendCount > 0) {
        // Offline the friends board holds the player's own stored run.
        const UserTrackLeaderboardEntry& first = m_friendsBoard[0];
        // The stored run serves the kind of race it has data for: a skill score for a skill game,
        // a ghost of full size otherwise.
        if (m_gameMode == kGhostSkillGameMode && first.skillScore != 0) {
            prepareSkillGameItem(first, m_scoreFormats);
            chosen = true;
        } else if (m_gameMode != kGhostSkillGameMode &&
                   first.ghost.size() == static_cast<size_t>(UserTrackLeaderboardEntry::kGhostSize)) {
            setFriendGhostRequest(requests, 0);
            chosen = true;
        }
    }
    if (!chosen) {
        // The stored offline run can do without a leaderboard; every other choice ends here when
        // the id is 0.
        if (leaderboardId == 0)
            return;
        if (ghostSelected) {
            m_ghostSelected = 1;
            setSelectedGhost(boardKind, index);
            // An appended row has no place in the global board's array, so it is turned into its
            // friends board position and the request is made again for that board.
            if (boardKind == BoardGlobal && index >= kAppendedFirst) {
                const int32_t position = appendedRowPosition(index);
                if (position < 0) {
                    KZ_LOG_INFO("WTF ERROR. Should never happen.\n");
                    return;
                }
                downloadGhostOpponents(onlineId, leaderboardId, true, BoardFriends, position);
                return;
            }
            if (boardKind == BoardGlobal) {
                // An index past the loaded rows chooses nothing, and the empty request list then
                // ends the work without a download.
                if (index >= 0 && index < m_globalCount) {
                    UserTrackLeaderboardEntry& row = m_globalBoard[index];
                    if (row.playerId != 0 && hasUsableGhost(row))
                        prepareGhostItem(row, 0);
                    else
                        addBlobRequest(requests, row);
                }
            } else {
                setFriendGhostRequest(requests, index);
            }
        } else {
            m_ghostSelected = 0;
            chooseByOption(requests);
        }
    }
    // Called even when no row needs a download, since the records prepared from cached rows are
    // sent from there.
    downloadLeaderboardBlobs(onlineId, leaderboardId, false, requests);
}

// ---- The blob download -------------------------------------------------------------------------

void UserTrackLeaderboards::downloadLeaderboardBlobs(uint64_t onlineId, uint64_t leaderboardId, bool fullReplay,
                                                     const BlobRequests& requests)
{
    m_preparedOnlineId = onlineId;
    // Nothing to fetch, so the prepared records can go to the race at once. When some rows do need
    // a download, the cached ones wait and are sent together with them at its end.
    if (requests.empty()) {
        KZ_LOG_INFO("All entrieds in cache?\n");
        if (m_ghostCount > 0) {
            KZ_LOG_INFO("All ghost data was found in cache\n");
            if (m_ghostSendAllowed != 0)
                sendGhosts();
        } else {
            KZ_LOG_INFO("No ghosts selected.\n");
        }
        return;
    }
    KZ_LOG_INFO("downloadLeaderboardBlobs, leaderboardId: %llu \n", static_cast<unsigned long long>(leaderboardId));
    // A refusal runs the download's failed completion inside the check: it is judged by this
    // download, not by the one the request block still describes.
    m_checkedDownload.active = 1;
    m_checkedDownload.fullReplay = fullReplay ? 1 : 0;
    const bool connected = m_host == nullptr || m_host->blobConnectionCheck();
    // Cleared straight after the check, so that the end of a real download is no longer taken for
    // a refusal.
    m_checkedDownload = CheckedDownload();
    if (!connected) {
        KZ_LOG_INFO("Connection check failed\n");
        return;
    }
    bool started = false;
    {
        kz::thread::LockGuard hold(m_host != nullptr ? m_host->leaderboardLock() : nullptr);
        // One download runs at a time, because there is a single request block. A ghost request
        // that finds it taken is not stored in the block.
        if (m_request.busy == 0) {
            m_request.busy = 1;
            m_request.fullReplayDownload = fullReplay ? 1 : 0;
            // Copied into the block before its address is taken: blobList points into this vector,
            // which has to stay unchanged until the download ends.
            m_request.blobRequests = requests;
            m_request.blobList.count = static_cast<int32_t>(m_request.blobRequests.size());
            m_request.blobList.entries = m_request.blobRequests.data();
            // Running id, mode and score formats are fixed at the start, because another track may
            // be active when the blobs arrive.
            m_request.runningId = activeRunningId();
            m_request.gameMode = m_gameMode;
            m_request.scoreFormats = m_scoreFormats;
            // Takes the rows out of the loaded state, so that the completion can tell a row whose
            // blob arrived from one left unanswered.
            for (const kz::online::UGCReplayRequest& request : m_request.blobRequests)
                UserTrackLeaderboardEntry::fromRow(request.row)->ghostState = UserTrackLeaderboardEntry::GhostRequested;
            // Makes allowGhostSend wait for this download. A full replay is for the viewer and
            // does not hold the ghosts back.
            if (!fullReplay)
                m_waitingForGhostDownload = 1;
            started = true;
        } else if (fullReplay) {
            // The menus wait for an answer: the replay is asked again when the running download ends.
            m_pendingReplay.waiting = 1;
        }
    }
    // Done after the lock is released, because a start that fails at once calls
    // leaderboardBlobsDownloaded, which takes the same lock.
    if (started)
        startBlobDownload(onlineId, leaderboardId, m_globalCount, &m_request.blobList);
}

void UserTrackLeaderboards::copyGhostToSamePlayer(const UserTrackLeaderboardEntry& row)
{
    // A player can have a row in both boards while the blob was fetched for one. Copying the ghost
    // saves a second download and puts it in both cache files; the replay is not copied.
    UserTrackLeaderboardEntry* boards[2] = {m_globalBoard.get(), m_friendsBoard.get()};
    const int32_t counts[2] = {m_globalCount, m_friendCount};
    for (int b = 0; b < 2; ++b) {
        for (int32_t i = 0; i < counts[b]; ++i) {
            UserTrackLeaderboardEntry& other = boards[b][i];
            if (&other == &row || other.playerId != row.playerId)
                continue;
            other.ghost = row.ghost;
            other.ghostState = UserTrackLeaderboardEntry::GhostLoaded;
        }
    }
}

void UserTrackLeaderboards::saveBothFileCaches(uint16_t runningId)
{
    if (runningId == 0)
        return;
    // The friends file is stored with the hash of the friend list, so it is skipped while the list
    // is unavailable. The global board does not depend on friends and is saved with 0.
    const uint64_t hash = getFriendListHash();
    if (hash != kFriendsUnavailable)
        m_friendsFile.saveLeaderboardAsync(true, runningId, m_friendsBoard.get(), m_friendCount, hash);
    m_globalFile.saveLeaderboardAsync(true, runningId, m_globalBoard.get(), m_globalCount, 0);
}

void UserTrackLeaderboards::leaderboardBlobsDownloaded(bool success)
{
    if (m_checkedDownload.active != 0) {
        // The connection check refused a download that never started: the running one, if any,
        // keeps its state.
        KZ_LOG_INFO("LB BLOBS DOWNLOADED success: %d\n", 0);
        if (m_checkedDownload.fullReplay != 0)
            replayDownloadFailed();
        // With no download running, none will send the ghosts later, so the records already
        // prepared from cached rows are sent now.
        if (m_request.busy == 0) {
            m_waitingForGhostDownload = 0;
            if (m_ghostSendAllowed != 0)
                sendGhosts();
        }
        return;
    }
    {
        kz::thread::LockGuard hold(m_host != nullptr ? m_host->leaderboardLock() : nullptr);
        KZ_LOG_INFO("LB BLOBS DOWNLOADED success: %d\n", success ? 1 : 0);
        const bool full = m_request.fullReplayDownload != 0;
        if (full) {
            // The one row the replay download fills.
            UserTrackLeaderboardEntry* row = m_request.blobRequests.empty()
                                                 ? nullptr
                                                 : UserTrackLeaderboardEntry::fromRow(m_request.blobRequests[0].row);
            if (success && row != nullptr) {
                processFullReplayBlob(*row);
                // The row's address tells which board it belongs to, and so which cache file has
                // to be saved with the new replay.
                const bool global = row >= m_globalBoard.get() && row < m_globalBoard.get() + kBoardSize;
                if (m_request.runningId != 0 && global) {
                    m_globalFile.saveLeaderboardAsync(true, m_request.runningId, m_globalBoard.get(), m_globalCount, 0);
                } else if (m_request.runningId != 0) {
                    if (const uint64_t hash = getFriendListHash(); hash != kFriendsUnavailable)
                        m_friendsFile.saveLeaderboardAsync(true, m_request.runningId, m_friendsBoard.get(),
                                                           m_friendCount, hash);
                }
            } else {
                replayDownloadFailed();
            }
        } else if (m_request.gameMode == kGhostSkillGameMode) {
            // The overall result is not asked here: a row's own state decides, so the scores that
            // did arrive are used even when the download as a whole failed.
            for (const kz::online::UGCReplayRequest& request : m_request.blobRequests) {
                const UserTrackLeaderboardEntry& row = *UserTrackLeaderboardEntry::fromRow(request.row);
                if (row.ghostState == UserTrackLeaderboardEntry::GhostLoaded)
                    prepareSkillGameItem(row, m_request.scoreFormats);
                else
                    KZ_LOG_INFO("SKILLGAME GHOST BLOB NOT LOADED! blob state: %d\n", row.ghostState);
            }
        } else if (success) {
            for (const kz::online::UGCReplayRequest& request : m_request.blobRequests) {
                const UserTrackLeaderboardEntry& row = *UserTrackLeaderboardEntry::fromRow(request.row);
                // The mapper resets a row whose blob fits no layout; it is passed over and the
                // other ghosts are still used.
                if (row.ghostState != UserTrackLeaderboardEntry::GhostLoaded)
                    continue;
                copyGhostToSamePlayer(row);
                prepareGhostItem(row, m_request.scoreFormats);
            }
            // Follows the loop, so that both files contain the ghosts copied between the boards.
            saveBothFileCaches(m_request.runningId);
        }
        // The requests hold row pointers and the list points into the vector, so both are emptied
        // before the block is given free.
        m_request.blobRequests.clear();
        m_request.blobList = kz::online::UGCReplayRequests();
        m_request.busy = 0;
    }
    // Reached after success and failure alike: the race gets whatever was prepared, which may be
    // just the cached ghosts or none.
    m_waitingForGhostDownload = 0;
    if (m_ghostSendAllowed != 0)
        sendGhosts();
    // Has to come after busy is cleared, or the repeated request would find the block taken again.
    // The waiting flag is reset before the call because the call may set it anew.
    if (m_pendingReplay.waiting != 0) {
        m_pendingReplay.waiting = 0;
        downloadFullReplay(m_pendingReplay.onlineId, m_pendingReplay.leaderboardId, m_pendingReplay.boardKind,
                           m_pendingReplay.index);
    }
}

// ---- Sending -----------------------------------------------------------------------------------

void UserTrackLeaderboards::allowGhostSend(uint64_t onlineId)
{
    // The records in memory belong to the track they were prepared for; with no online id, or
    // another one, they must not appear in this race.
    if (onlineId == 0 || onlineId != m_preparedOnlineId) {
        KZ_LOG_INFO("Old ghost data in memory :( Erasing from memory, but no ghosts to show now.\n");
        unloadGhosts();
        return;
    }
    KZ_LOG_INFO("GhostSend is Allowed\n");
    // Set before the waiting test, so that a download still running sends the ghosts itself when
    // it ends.
    m_ghostSendAllowed = 1;
    if (m_waitingForGhostDownload != 0) {
        KZ_LOG_INFO("Waiting for GhostDownload\n");
        return;
    }
    KZ_LOG_INFO("Ghosts prepared. Reloading\n");
    // A copy, since the call writes m_lastGhostRequest again. Rows downloaded meanwhile are now
    // found in the boards, and with sending allowed their records go out without another download.
    const GhostRequest last = m_lastGhostRequest;
    downloadGhostOpponents(last.onlineId, last.leaderboardId, last.ghostSelected != 0, last.boardKind, last.index);
}

void UserTrackLeaderboards::sendGhosts()
{
    handGhosts(m_gameMode == kGhostSkillGameMode, m_ghostCount, m_ghostItems);
}

void UserTrackLeaderboards::unloadGhosts()
{
    KZ_LOG_INFO("Unload UGC ghosts\n");
    // Count, records, names and first values belong together and are reset together. The send
    // permission and the waiting flag stay as they are.
    m_ghostCount = 0;
    for (int32_t i = 0; i < kMaxGhosts; ++i) {
        m_ghostItems[i] = UserTrackGhostRecord();
        m_ghostNames[i] = kz::String();
        m_ghostFirstValues[i] = 0;
    }
}

// ---- Full replays ------------------------------------------------------------------------------

void UserTrackLeaderboards::downloadFullReplay(uint64_t onlineId, uint64_t leaderboardId, int32_t boardKind,
                                               int32_t index)
{
    UserTrackLeaderboardEntry* row = nullptr;
    if (boardKind == BoardGlobal && index >= 0 && index < m_globalCount)
        row = &m_globalBoard[index];
    else if (boardKind == BoardFriends && index >= 0 && index < m_friendCount)
        row = &m_friendsBoard[index];
    // No row in the named board means the index is one of the appended rows, which is resolved to
    // a friends board position and asked for again.
    if (row == nullptr) {
        KZ_LOG_INFO("Requested replay for an injected entry.\n");
        const int32_t position = appendedRowPosition(index);
        if (position < 0) {
            KZ_LOG_INFO("WTF ERROR. Should never happen.\n");
            replayCompleted(false, 100);
            return;
        }
        downloadFullReplay(onlineId, leaderboardId, BoardFriends, position);
        return;
    }
    // A loaded ghost without a replay is not enough here, as most ghost downloads bring none to
    // keep.
    if (row->ghostState == UserTrackLeaderboardEntry::GhostLoaded && !row->replay.empty()) {
        KZ_LOG_INFO("Replay found from cache. No need to download from Pallastre.\n");
        processFullReplayBlob(*row);
        return;
    }
    // Stored before the download is tried: if the block is busy, downloadLeaderboardBlobs just
    // sets the waiting flag, and the completion repeats the request from these values.
    m_pendingReplay = {onlineId, leaderboardId, boardKind, index, 0};
    // A descriptor of 0 says nothing about the replay, so the download is tried. With 0x01 the
    // replay bit is clear, and unless an earlier blob reported a replay the request is refused
    // without a download.
    if ((row->descriptor & kDescriptorFullReplay) != 0 || row->descriptor == 0 || row->hasFullReplay != 0) {
        BlobRequests one;
        addBlobRequest(one, *row);
        downloadLeaderboardBlobs(onlineId, leaderboardId, true, one);
        return;
    }
    KZ_LOG_INFO("entry does not contain replay\n");
    replayCompleted(false, 0);
}

void UserTrackLeaderboards::processFullReplayBlob(const UserTrackLeaderboardEntry& row)
{
    // The busy flag is the blob download's, cleared at its end: a replay found in the rows leaves a
    // running download's flag alone.
    const std::vector<uint8_t>& replay = row.replay;
    // The checks below end in replayCompleted with a code: 1 when there is no replay, 2 when it
    // cannot be used.
    if (replay.empty()) {
        KZ_LOG_INFO("Downloaded blob does not contain full replay.\n");
        replayCompleted(false, 1);
        return;
    }
    // The length is tested first, so the comparison does not read past a replay shorter than four
    // bytes.
    if (replay.size() < sizeof(kReplayHeaderBytes) ||
        std::memcmp(replay.data(), kReplayHeaderBytes, sizeof(kReplayHeaderBytes)) != 0) {
        KZ_LOG_INFO("Replay header was incorrect. Fail.\n");
        replayCompleted(false, 2);
        return;
    }
    // The recorder owns the buffer the record is loaded into. The size limit that follows is its
    // capacity plus the 9 head bytes: 4 for the magic word, 1 for the size byte and 4 for the
    // length word.
    UserInputRecorder* recorder = inputRecorder();
    // A record longer than the recorder holds is refused before it is read.
    if (recorder == nullptr ||
        replay.size() > kReplayContainerHead + static_cast<size_t>(UserInputRecorder::kCompressedCapacity)) {
        KZ_LOG_INFO("Failed to decompress record.\n");
        replayCompleted(false, 2);
        return;
    }
    // The row is const and the stream takes a writable buffer, so it reads from a copy. The vector
    // keeps ownership and has to outlive the stream.
    std::vector<uint8_t> bytes(replay);
    kz::MemoryStream stream(bytes.data(), static_cast<int>(bytes.size()), kz::BaseStream::FLAG_NOT_OWNER);
    uint32_t size = 0;
    const int read =
        TrackLoader::loadReplay(stream, recorder->getCompressed(), UserInputRecorder::kCompressedCapacity, size);
    if (read != TrackLoader::kOk) {
        KZ_LOG_INFO("Failed to decompress record.\n");
        replayCompleted(false, 2);
        return;
    }
    // decompressRecord takes no arguments and works on the recorder's own state, so the size must
    // be set before it is called.
    recorder->setCompressedSize(static_cast<int32_t>(size));
    // A record that decodes to no ticks is no replay to show.
    if (size == 0 || !recorder->decompressRecord() || recorder->getRecordLength() <= 0) {
        KZ_LOG_INFO("Failed to decompress record.\n");
        replayCompleted(false, 2);
        return;
    }
    // Reported last, when the recorder holds a decoded record with at least one tick for the
    // viewer to play.
    replayCompleted(true, 0);
}
