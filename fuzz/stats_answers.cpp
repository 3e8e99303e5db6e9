// The back end's statistics answers as the game reads them: leaderboard and stat-board results of
// any players, ranks and property values are put into the player-statistics service, and the
// game's statistics translator turns them into the running track's record and friend rows, the
// statistics comparison's rows and leaderboard pages, which are sorted and cut to windows.
//
// Input: byte 0: the query type (bits 0-1: 0, 1, 3 or the single-value type) and mode (bits 2-3);
// byte 1: the board asked for (an index into kBoards); byte 2: a page capacity (1-64); then up to
// four results, each a kind byte (bit 0: stat board, else leaderboard), the board id (u16), a
// player count (u8, at most 40) and the players: id (u32), name (u8 length and bytes), rank (u32),
// property count (u8) and properties: id (u16), type (u8: signed, unsigned, real, text), value
// (eight bytes, or a u8 length and bytes for text). Every list the translator fills keeps to its
// room, and every name written is terminated within its field.

#include "Source/stats/tDataTranslator.h"
#include "Source/stats/tLeaderboardItem.h"
#include "Source/stats/tStatsRecord.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzLogSink.h"
#include "kz/online/stats/kzStatsQuery.h"
#include "tests/Source/stats/StatsTranslatorFixture.h"

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using stats_translator_test::Player;

void quiet(int, int, int, const char*, const char*, int, const char*, va_list)
{
}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// Boards of every layout: the totals, a track of each mode, the older ids, multiplayer, none.
constexpr int32_t kBoards[] = {1, 2, 5, 9, 40, -1, -2, -3, 75, 167, 168, 169, 300, 65535, 0, 99};

bool terminated(const char* field, size_t size)
{
    return std::memchr(field, 0, size) != nullptr;
}

Vexmar::Variant readValue(kz::ByteReader& in)
{
    switch (in.u8() % 4) {
    case 0:
        return Vexmar::Variant(static_cast<Vexmar::qInt64>(in.u64()));
    case 1:
        return Vexmar::Variant(static_cast<Vexmar::qUnsignedInt64>(in.u64()));
    case 2:
        return Vexmar::Variant(in.f64());
    default: {
        std::string text(in.u8(), '\0');
        in.bytes(text.data(), static_cast<int>(text.size()));
        return Vexmar::Variant(Vexmar::String(text.c_str()));
    }
    }
}

Player readPlayer(kz::ByteReader& in)
{
    Player player;
    player.id = in.u32();
    player.name.resize(in.u8());
    in.bytes(player.name.data(), static_cast<int>(player.name.size()));
    player.rank = in.u32();
    const int count = in.u8();
    for (int i = 0; i < count && in.ok(); ++i) {
        const uint32_t id = in.u16();
        player.stats.emplace_back(id, readValue(in));
    }
    return player;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool silenced = (kz::setLogSink(quiet), true);
    (void)silenced;
    if (size < 3 || size > 65536)
        return 0;
    stats_translator_test::StatsService service;
    stats_translator_test::ScriptedFriends friends;
    friends.friends = {{"Bea", 0}, {"amy", 0}, {"", 0}, {"chosen", 0}};
    stats_translator_test::TestTranslator translator;
    translator.comparison = 25;
    translator.ghostFriendId = 22;
    translator.ids = {{"Bea", 22}, {"amy", 24}, {"chosen", 25}};

    static constexpr uint32_t kTypes[] = {0, 1, 3, DataTranslator::kSingleValueType};
    const int32_t board = kBoards[data[1] % (sizeof(kBoards) / sizeof(kBoards[0]))];
    kz::online::StatsQuery query;
    query.type = kTypes[data[0] & 3];
    query.mode = (data[0] >> 2) & 3;
    query.playerId = 7;
    query.params[0] = static_cast<uint32_t>(board);
    query.params[1] = 1;
    const int32_t capacity = 1 + data[2] % 64;

    kz::ByteReader in(data + 3, static_cast<int>(size - 3));
    for (int result = 0; result < 4 && in.ok() && !in.atEnd(); ++result) {
        const bool statBoard = (in.u8() & 1) != 0;
        const uint32_t id = in.u16();
        std::vector<Player> players;
        const int count = std::min<int>(in.u8(), 40);
        for (int i = 0; i < count && in.ok(); ++i)
            players.push_back(readPlayer(in));
        if (statBoard)
            service->getStatboardResults().push_back(stats_translator_test::statboard(id, players));
        else
            service->getLeaderboardResults().push_back(stats_translator_test::leaderboard(id, players));
    }

    StatsRecord loaded;
    FriendScores scores;
    translator.translateInGameStatsVOZ(query, board, 7, loaded, scores);
    check(scores.rowCount >= 0 && scores.rowCount <= FriendScores::kMaxRows);
    for (int32_t i = 0; i < scores.rowCount; ++i)
        check(terminated(scores.rows[i].name, sizeof(scores.rows[i].name)));

    StatsRows rows;
    translator.translateComparisonStatsVOZ(query, board, rows);
    check(rows.rowCount >= 0 && rows.rowCount <= StatsRows::kMaxRows);
    check(rows.playerRow >= -1 && rows.playerRow < std::max(rows.rowCount, 1));
    for (int32_t i = 0; i < rows.rowCount; ++i)
        check(terminated(rows.rows[i].name, sizeof(rows.rows[i].name)));

    LeaderboardItem items[64];
    const int32_t count = translator.translateItemsVOZ(static_cast<uint32_t>(board), items, capacity);
    check(count >= 0 && count <= capacity);
    for (int32_t i = 0; i < count; ++i)
        check(terminated(items[i].name, sizeof(items[i].name)));
    if (count > 0) {
        int32_t newIndex = -2;
        const int32_t ranked = translator.sortAndFilter(items, count, count / 2, newIndex);
        check(ranked >= 0 && ranked <= count && newIndex >= -1 && newIndex < count);
        LeaderboardItem window[64];
        const int32_t windowRoom = 1 + data[2] % std::max(count, 1);
        int32_t position = std::max(newIndex, 0);
        const int32_t copied = translator.copyItemWindow(items, window, count, windowRoom, position);
        check(copied >= 0 && copied <= windowRoom && copied <= count);
        check(copied == 0 || (position >= 0 && position < copied));
    }
    return 0;
}
