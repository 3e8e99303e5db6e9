// The game-to-menu calls of a user track's leaderboard: the header and the rows, the player's and
// the nemesis's rows always among them.
#include "Source/GameModeSupport/tGameModeRace.h"
#include "Source/GameModeSupport/tScoreMetaDataBitPacker.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/UserInterface/tFlashCallbacksQueue.h"
#include "Source/UserInterface/tUserTrackMenuValues.h"
#include "Source/metagame/tProfileStore.h"
#include "kz/base/kzLogSink.h"
#include "kz/online/contentsharing/kzContentSharingRecords.h"
#include "kz/online/friends/kzFriendsClient.h"
#include "kz/swf/as_array.h"
#include "kz/swf/as_object.h"
#include "kz/system/kzProfileManager.h"

#include <string>

namespace flash_leaderboards {

using Row = kz::online::UGCLeaderboardRow;
using Value = gameswf::as_value;

// Ranks above this are too far down to print.
constexpr int32_t kLastPrintedRank = 102;
// Fills the rank column of rows appended after the fetched ones and of positions beyond
// kLastPrintedRank.
constexpr const char* kUnranked = " . . .";
constexpr uint64_t kReplayFlag = 0x40;
// The profile store's content permission: whose content the player may see.
constexpr uint32_t kContentPrivilege = 0;
// Any permission other than these two values, including the 0 that contentPermission returns
// without a profile manager, leaves the replay mark on the player's own rows alone.
constexpr int32_t kContentFromFriends = 1;
constexpr int32_t kContentFromEveryone = 2;

// Without a friends client nobody counts as a friend, so under kContentFromFriends the other
// players' rows lose their replay mark.
bool isFriend(uint64_t playerId)
{
    kz::online::FriendsClient* friends = kz::online::FriendsClient::getInstance();
    return friends != nullptr && friends->isFriend(playerId);
}

int32_t contentPermission()
{
    kz::system::ProfileManager* profiles = ProfileStore::getManager();
    return profiles != nullptr ? profiles->getPrivilege(kContentPrivilege) : 0;
}

// The row's score values as the track's metadata word writes them: with one value the first text
// is empty.
void scoreTexts(uint64_t word, uint64_t score, std::string& first, std::string& second)
{
    // A lone value goes into the second text to line up with the header, where score0 then has an
    // empty label and score1 carries label 0.
    if (ScoreMetaDataBitPacker::getScoreValueCount(word) == 1) {
        first.clear();
        second =
            ScoreMetaDataBitPacker::formatScoreValue(word, 0, ScoreMetaDataBitPacker::decodeScoreValue(word, 0, score))
                .getData();
        return;
    }
    // Both values come out of the same packed score; the index selects which one is decoded and
    // which format prints it.
    first = ScoreMetaDataBitPacker::formatScoreValue(word, 0, ScoreMetaDataBitPacker::decodeScoreValue(word, 0, score))
                .getData();
    second = ScoreMetaDataBitPacker::formatScoreValue(word, 1, ScoreMetaDataBitPacker::decodeScoreValue(word, 1, score))
                 .getData();
}

} // namespace flash_leaderboards

// The reason is the caller's own code: sendUserTrackLeaderboards passes the leaderboard type
// there, with a second id of 0, when no player is signed in.
void FlashCallBacks::getUserTrackLeaderboardFailed(uint64_t trackId, uint64_t secondId, uint8_t reason)
{
    queueMenuCall(kMenuRow, "MenuManager.execute.getUserTrackLeaderboardFailed", menuIdValue(trackId),
                  menuIdValue(secondId), static_cast<int>(reason));
}

// Sends the fetched rows in the order given, followed by up to two appended ones. The indices in
// the header count from 0 over that combined list, so the rows must be pushed in exactly the order
// worked out before the loop.
void FlashCallBacks::sendUserTrackLeaderboards(const kz::online::UGCLeaderboardRow* entries, int32_t count,
                                               int32_t totalCount, uint64_t onlineId, int32_t type,
                                               uint64_t scoreMetadata, int32_t nemesisIndex,
                                               const kz::online::UGCLeaderboardRow* player,
                                               const kz::online::UGCLeaderboardRow* nemesis)
{
    using namespace flash_leaderboards;
    const user_track_menu::CurrentPlayer me = user_track_menu::currentPlayer();
    if (!me.signedIn) {
        getUserTrackLeaderboardFailed(onlineId, 0, static_cast<uint8_t>(type));
        return;
    }
    // Null entries or a negative count become zero rows. Every later access to entries is bounded
    // by this number, so a null array is never read, and the player and the nemesis can still be
    // appended.
    const int32_t fetched = entries != nullptr && count > 0 ? count : 0;
    // Called by the leaderboard's completion, off the Menu row.
    const MenuHeapLock heap;
    gameswf::as_object* header = newMenuObject();
    gameswf::as_array* rows = newMenuArray();
    if (header == nullptr || rows == nullptr) {
        KZ_LOG_WARNING("Lost %s\n", "MenuManager.execute.sendUserTrackLeaderboards");
        return;
    }
    // These values hold the two objects while the rows are being created, and are themselves the
    // arguments queued at the end.
    const Value keepHeader(header);
    const Value keepRows(rows);
    header->set_member("rank", Value(GameModeRace::localize("LB_LABEL_RANK").getData()));
    header->set_member("gamertag", Value(GameModeRace::localize("LB_LABEL_GAMERTAG").getData()));
    const bool oneValue = ScoreMetaDataBitPacker::getScoreValueCount(scoreMetadata) == 1;
    const kz::String label0 = oneValue ? kz::String("") : ScoreMetaDataBitPacker::getLabelText(scoreMetadata, 0);
    const kz::String label1 = ScoreMetaDataBitPacker::getLabelText(scoreMetadata, oneValue ? 0 : 1);
    header->set_member("score0", Value(label0.getData()));
    header->set_member("score1", Value(label1.getData()));
    KZ_LOG_INFO("sendUserTrackLeaderboards, lbl0: %s, lbl1: %s, itemcount: %d\n", label0.getData(), label1.getData(),
                static_cast<int>(fetched));
    header->set_member("type", Value(static_cast<double>(type)));

    // The player's last fetched row; the player and the nemesis are appended when missing, the
    // lower score first.
    int32_t playerIndex = -1;
    for (int32_t i = 0; i < fetched; ++i)
        if (entries[i].playerId == me.id)
            playerIndex = i;
    // An index outside the fetched rows counts as no row, which lets a nemesis row passed
    // separately be appended instead.
    int32_t nemesisRow = nemesisIndex >= 0 && nemesisIndex < fetched ? nemesisIndex : -1;
    const bool appendNemesis = nemesisRow == -1 && nemesis != nullptr;
    const bool appendPlayer = playerIndex == -1 && player != nullptr;
    if (appendNemesis && appendPlayer) {
        // Scores compare as signed numbers. With 10 fetched rows, a player score of 500 and a
        // nemesis score of 700, the nemesis takes index 10 and the player 11; equal scores also
        // put the nemesis at 10.
        const bool nemesisFirst = static_cast<int64_t>(player->score) <= static_cast<int64_t>(nemesis->score);
        nemesisRow = nemesisFirst ? fetched : fetched + 1;
        playerIndex = nemesisFirst ? fetched + 1 : fetched;
    } else if (appendNemesis) {
        nemesisRow = fetched;
    } else if (appendPlayer) {
        playerIndex = fetched;
    }
    const int32_t rowCount = fetched + (appendNemesis ? 1 : 0) + (appendPlayer ? 1 : 0);
    // Either index stays -1 when the row was neither fetched nor supplied by the caller.
    header->set_member("playerIndex", Value(static_cast<double>(playerIndex)));
    header->set_member("nemesisIndex", Value(static_cast<double>(nemesisRow)));
    header->set_member("totalNumber", Value(static_cast<double>(totalCount)));

    const uint64_t nemesisId = user_track_menu::nemesisId();
    const int32_t permission = contentPermission();
    for (int32_t i = 0; i < rowCount; ++i) {
        const bool appended = i >= fetched;
        // An appended row that is not the player's exists only when appendNemesis is set, so
        // nemesis is not null where it is dereferenced.
        const Row& row = !appended ? entries[i] : (appendPlayer && i == playerIndex ? *player : *nemesis);
        // Failing to create one row abandons the whole message: skipping it would shift the later
        // rows away from playerIndex and nemesisIndex.
        gameswf::as_object* object = newMenuObject();
        if (object == nullptr)
            return;
        const bool mine = row.playerId == me.id;
        // The unsigned comparison also rejects negative positions: -1 becomes 4294967295, far
        // above 102, and prints as unranked. Position 102 itself still prints.
        const bool printed =
            !appended && static_cast<uint32_t>(row.position) <= static_cast<uint32_t>(kLastPrintedRank);
        object->set_member("rank", Value(printed ? std::to_string(row.position) : std::string(kUnranked)));
        object->set_member("flag", Value(std::to_string(static_cast<uint32_t>(row.country))));
        object->set_member("gamertag", Value(row.name.getData()));
        // The tests run from cheap to costly, so the friends client is asked only for other
        // players' rows under the friends-only permission.
        const bool visible =
            mine || permission == kContentFromEveryone || (permission == kContentFromFriends && isFriend(row.playerId));
        object->set_member("hasReplay", Value((row.descriptor & kReplayFlag) != 0 && visible));
        std::string first, second;
        scoreTexts(scoreMetadata, row.score, first, second);
        object->set_member("score0", Value(first));
        object->set_member("score1", Value(second));
        // The test for 0 keeps rows with a player id of 0 from being marked when there is no
        // nemesis. This id is looked up separately from the nemesisIndex argument.
        object->set_member("nemesis", Value(nemesisId != 0 && row.playerId == nemesisId));
        object->set_member("me", Value(mine));
        object->set_member("profileIcon", Value(static_cast<double>(user_track_menu::profileIconOf(row.playerId))));
        object->set_member("playerId", menuIdValue(row.playerId));
        rows->push(Value(object));
    }
    queueMenuCall(kMenuRow, "MenuManager.execute.sendUserTrackLeaderboards", menuIdValue(onlineId), keepRows,
                  keepHeader);
}
