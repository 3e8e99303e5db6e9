// The local session scores: the file against an independent layout reference (session_scores.py),
// damaged files, the ranking of rows, players and split runs, and the atomic save.

#include "Source/GameModeSupport/tGameMode.h"
#include "Source/GameModeSupport/tGameModeSupport.h"
#include "Source/stats/tLocalSessionScores.h"
#include "Source/tGameBase.h"
#include "kz/file/kzFileManager.h"
#include "kz/system/kzProfileManager.h"
#include "tests/Source/stats/DocumentsFolder.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScratchFolder.h"
#include "tests/Source/content/StandardLeaderboards.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace session_scores_test {

namespace fs = std::filesystem;

// A profile with fixed ids. It counts as signed in online exactly when its online id is not 0, so
// one constructor gives both local and online players.
class TestProfile : public kz::system::Profile {
public:
    TestProfile(uint64_t id, uint64_t onlineId, const std::string& name)
        : Profile(nullptr), m_id(id), m_onlineId(onlineId), m_name(name)
    {
    }
    uint32_t getIndex() const override { return 0; }
    uint64_t getId() const override { return m_id; }
    uint64_t getOnlineId() const override { return m_onlineId; }
    bool isGuest() const override { return false; }
    bool isSignedInOnline() const override { return m_onlineId != 0; }
    kz::String getName() const override { return kz::String(m_name.c_str()); }

private:
    uint64_t m_id;
    uint64_t m_onlineId;
    std::string m_name;
};

// The scores with the active profile chosen by the test.
class Scores : public LocalSessionScores {
public:
    // Borrowed, not owned: the profile must outlive the calls that use it. Null stands for no
    // active player.
    const kz::system::Profile* m_profile = nullptr;

protected:
    const kz::system::Profile* getActiveProfile() const override { return m_profile; }
};

// Reads the bytes unchanged. A file that cannot be opened gives an empty string and no error, so a
// comparison with expected contents is what reveals it.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the reference script that lies beside this source and returns its standard output. Every
// failure yields a non-empty text, so an empty result means success for a command that prints
// nothing. The arguments reach the shell as they are, and callers must quote paths themselves.
std::string runScript(const std::string& arguments)
{
    const fs::path script = fs::path(__FILE__).parent_path() / "session_scores.py";
    const std::string command = "python3 '" + script.string() + "' " + arguments;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return "cannot run python3";
    std::string output;
    char chunk[4096];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof(chunk), pipe)) != 0)
        output.append(chunk, got);
    if (pclose(pipe) != 0)
        output = "python3 failed: " + output;
    return output;
}

// Both halves rank lower as better, with faults before time: 1 fault in 9000 ms beats 3 faults in
// 5000 ms.
ScoreValue standardScore(int32_t faults, int32_t milliseconds)
{
    return packScoreValue(faults, score_value::Direction::LowerIsBetter, milliseconds,
                          score_value::Direction::LowerIsBetter);
}

// Builds a run recognisable by its base: 100 gives (100, -100), (101, -101) and so on. The first
// argument is the base, not the length, which defaults to that of a standard run.
std::vector<SplitPair> splitRun(int32_t base, int count = LocalSessionScores::kStandardPairCount)
{
    std::vector<SplitPair> run;
    for (int i = 0; i < count; ++i)
        run.push_back({base + i, -base - i});
    return run;
}

std::vector<SplitPair> splitsOf(const Scores& scores, uint8_t board)
{
    // getSplits is told no buffer size, so there is room for an endurance run first, and the
    // vector is then cut to the count returned. A negative count becomes an empty run.
    std::vector<SplitPair> run(LocalSessionScores::kEndurancePairCount);
    SplitPair end;
    run.resize(static_cast<size_t>(std::max(0, scores.getSplits(board, run.data(), end))));
    return run;
}

// A documents folder of the test's own, the file manager, and the game object with its modes.
class SessionScores : public testing::Test {
protected:
    SessionScores()
    {
        // The documents folder is a member and so already in place here, before the game object
        // exists. The track descriptions are added because the scores need a leaderboard's track
        // to decode its values.
        m_game = kz::Singleton<GameBase>::createInstance();
        m_game->m_pGameModeSupport = &m_modes;
        zvtest::describeStandardLeaderboards(*m_game->m_pTrackInfoManager);
        m_folder = m_documents / "Halvorn/Zorvan Quellion Brimmel Edition/SavedGames";
        m_file = m_folder + "/sessionScoresData.dat";
    }
    ~SessionScores() override
    {
        // The modes belong to the fixture, so the game object is parted from them before it goes.
        m_game->m_pGameModeSupport = nullptr;
        kz::Singleton<GameBase>::destroyInstance();
    }

    // Places bytes as the score file.
    void placeFile(const std::string& bytes)
    {
        // The folder may not exist yet, as a test can place a file before any scores object has
        // saved one.
        fs::create_directories(m_folder);
        std::ofstream(m_file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // Makes a local player with online id 0, so its rows carry the local id. The profiles are held
    // by pointer, which keeps earlier references valid as the vector grows. A second call with the
    // same id makes another profile that the scores treat as the same player.
    const TestProfile& player(uint64_t id)
    {
        m_profiles.push_back(std::make_unique<TestProfile>(id, 0, "Player " + std::to_string(id)));
        return *m_profiles.back();
    }
    // The score added as that player; the save's result.
    uint8_t add(Scores& scores, const kz::system::Profile& profile, uint8_t board, ScoreValue score,
                const std::vector<SplitPair>& splits = {})
    {
        scores.m_profile = &profile;
        const SplitPair noEnd;
        // An empty vector is passed as null, meaning a score without a split run.
        return scores.addScore(board, score, splits.empty() ? nullptr : splits.data(), noEnd);
    }
    // Gives 0 when there is no such row; the players that the tests store have ids other than 0.
    static uint64_t rowPlayer(Scores& scores, int32_t row, uint8_t board)
    {
        const LocalScoreRow* shown = scores.getRow(row, board);
        return shown != nullptr ? shown->playerId : 0;
    }

    zvtest::DocumentsFolder m_documents{"session-scores"};
    GameModeSupport m_modes;
    GameBase* m_game = nullptr;
    std::string m_folder;
    std::string m_file;
    std::vector<std::unique_ptr<TestProfile>> m_profiles;
};

// Runs of different length differ, so a missing run, which splitsOf returns as empty, does not
// pass for an expected one.
bool sameRun(const std::vector<SplitPair>& a, const std::vector<SplitPair>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].first != b[i].first || a[i].second != b[i].second)
            return false;
    }
    return true;
}

// ---- The layout reference -------------------------------------------------------------------

class IndependentFiles : public SessionScores {
protected:
    static void SetUpTestSuite()
    {
        // The reference files are written once for the suite, into a folder apart from each test's
        // documents folder, so tests can damage or replace their own score file freely. The script
        // prints nothing when the write succeeds.
        s_folder = new zvtest::ScratchFolder("session-scores-reference");
        s_written = runScript("write '" + s_folder->path() + "'").empty();
    }
    static void TearDownTestSuite()
    {
        delete s_folder;
        s_folder = nullptr;
    }
    // Stops each test of the suite when the script could not run, for instance without python3,
    // before its body reads reference files that are not there.
    void SetUp() override { ASSERT_TRUE(s_written) << "session_scores.py write failed"; }

    static zvtest::ScratchFolder* s_folder;
    static bool s_written;
};

zvtest::ScratchFolder* IndependentFiles::s_folder = nullptr;
bool IndependentFiles::s_written = false;

// What the tables show, in the form of the reference's good.txt.
std::string shownRows(Scores& scores)
{
    std::ostringstream out;
    // Starts at 1 because leaderboard 0 stands for the current one and would repeat another
    // board's rows.
    for (int board = 1; board < LocalSessionScores::kLeaderboardCount; ++board) {
        const auto id = static_cast<uint8_t>(board);
        for (int row = 0; row < scores.getRowCount(id); ++row) {
            const LocalScoreRow* shown = scores.getRow(row, id);
            // A null row inside the reported count becomes a line of its own, which then shows up
            // as a difference from the reference.
            if (shown == nullptr) {
                out << "missing row " << board << " " << row << "\n";
                continue;
            }
            // Ranks count from 1 and the reference's rows from 0, so rank 1 is printed as row 0.
            out << "row\t" << board << "\t" << shown->rank - 1 << "\t" << shown->playerId << "\t" << shown->playerName
                << "\t" << shown->value0 << "\t" << shown->value1 << "\n";
        }
        const std::vector<SplitPair> run = splitsOf(scores, id);
        if (!run.empty()) {
            out << "splits\t" << board << "\t";
            for (size_t i = 0; i < run.size(); ++i)
                out << (i > 0 ? " " : "") << run[i].first << "," << run[i].second;
            out << "\n";
        }
    }
    return out.str();
}

TEST_F(IndependentFiles, TheReferenceFileLoadsAndTheEngineFileDecodes)
{
    // The constructor of the scores loads the file, so the bytes and the game's statistics tag
    // must be in place before it runs. The tag comes back below as the country of the rows.
    placeFile(readFile(s_folder->path() + "/good.dat"));
    m_game->m_statisticsTag = 0x1234;
    zvtest::LogCapture log;
    Scores scores;
    const std::string logged = log.finish();
    EXPECT_EQ(shownRows(scores), readFile(s_folder->path() + "/good.txt"));
    EXPECT_NE(logged.find("Score file loaded in "), std::string::npos) << logged;
    ASSERT_NE(scores.getRow(0, 5), nullptr);
    EXPECT_EQ(scores.getRow(0, 5)->country, 0x1234);
    EXPECT_EQ(scores.getRow(0, 5)->rank, 1);
    EXPECT_EQ(scores.getRow(3, 5), nullptr);
    // Saving what was loaded gives the reference's bytes back.
    const std::vector<uint8_t> written = scores.writeScores();
    // Byte equality shows that loading loses nothing the format holds, including what the tables
    // do not display.
    EXPECT_EQ(std::string(written.begin(), written.end()), readFile(s_folder->path() + "/good.dat"));

    // A new player's best run on leaderboard 5 takes row 0 and the split run; a 40-byte name is
    // stored as 25 bytes.
    const TestProfile newcomer(9, 0x0102030405060708ull, std::string("Forty Characters Of Rider Name Go Here!!"));
    const std::vector<SplitPair> run = splitRun(500);
    EXPECT_EQ(add(scores, newcomer, 5, standardScore(0, 60000), run), 1);
    // Decodes the file that addScore has just saved, so the engine's writer is checked by code
    // that shares nothing with it.
    const std::string decoded = runScript("decode '" + m_file + "'");
    std::string expectedRun;
    for (const SplitPair& pair : run)
        expectedRun += (expectedRun.empty() ? "" : " ") + std::to_string(pair.first) + "," + std::to_string(pair.second);
    // The newcomer takes player entry 3, after entries 0 to 2, and sequence 4, one above the
    // highest loaded. The rows it pushes down keep their entry numbers. Leaderboard 79 keeps its
    // raised faults in the file, such as 1000003; the million is taken off when a row is shown.
    const std::string expected = "pairs 30\n"
                                 "splits 5 start 0: " + expectedRun + "\n"
                                 "row 5 0 player 3 faults 0 ms 60000\n"
                                 "row 5 1 player 1 faults 0 ms 61234\n"
                                 "row 5 2 player 0 faults 2 ms 59000\n"
                                 "row 5 3 player 2 faults 2 ms 70001\n"
                                 "row 79 0 player 2 faults 1000003 ms 45000\n"
                                 "row 79 1 player 0 faults 1000010 ms 44000\n"
                                 "player 0 id 1234605616436508552 sequence 3 name Ada\n"
                                 "player 1 id 42 sequence 1 name Brimmel Rider\n"
                                 "player 2 id 7 sequence 2 name Quellion of the Long Name\n"
                                 "player 3 id 72623859790382856 sequence 4 name Forty Characters Of Rider\n";
    EXPECT_EQ(decoded, expected);
    const LocalScoreRow* shown = scores.getRow(0, 5);
    ASSERT_NE(shown, nullptr);
    // The shown name is shorter than the stored one: 15 characters here against the 25 bytes in
    // the file.
    EXPECT_STREQ(shown->playerName, "Forty Character");
    EXPECT_EQ(shown->playerId, 0x0102030405060708ull);
}

// Each damaged form is refused whole: its error line, the file moved aside as it was, the tables
// empty, and the next score writes a file that loads.
TEST_F(IndependentFiles, DamagedFilesAreRefusedAndMovedAside)
{
    // Each manifest line holds a form's name, the field expected in the error and the byte offset,
    // separated by tabs.
    std::ifstream manifest(s_folder->path() + "/damaged.txt");
    std::string line;
    int forms = 0;
    const TestProfile& rider = player(5);
    while (std::getline(manifest, line)) {
        const size_t tab = line.find('\t');
        const size_t tab2 = line.find('\t', tab + 1);
        const std::string name = line.substr(0, tab);
        const std::string field = line.substr(tab + 1, tab2 - tab - 1);
        const std::string offset = line.substr(tab2 + 1);
        SCOPED_TRACE(name);
        ++forms;
        const std::string bytes = readFile(s_folder->path() + "/damaged/" + name + ".dat");
        placeFile(bytes);
        // An older damaged file is replaced.
        std::ofstream(m_file + ".damaged") << "older";

        zvtest::LogCapture log;
        Scores scores;
        const std::string logged = log.finish();
        // The newline after the offset is part of the match, so offset 50 cannot pass for 500.
        EXPECT_NE(logged.find("Score file " + m_file + " refused: " + field + " at offset " + offset + "\n"),
                  std::string::npos)
            << logged;
        EXPECT_FALSE(fs::exists(m_file));
        EXPECT_EQ(readFile(m_file + ".damaged"), bytes);
        EXPECT_EQ(scores.getRowCount(5), 0);
        EXPECT_EQ(scores.getRowCount(79), 0);
        EXPECT_TRUE(splitsOf(scores, 5).empty());
        // The refused file has been moved aside by now, so the temporary Scores starts without
        // one. Equal output means that nothing of the damaged file stayed in the tables, even in
        // parts that no row shows.
        EXPECT_EQ(scores.writeScores(), Scores().writeScores());

        EXPECT_EQ(add(scores, rider, 5, standardScore(1, 1000)), 1);
        Scores reloaded;
        EXPECT_EQ(reloaded.getRowCount(5), 1);
        EXPECT_EQ(rowPlayer(reloaded, 0, 5), 5u);
        fs::remove(m_file);
    }
    // Keeps the test from passing on a missing or shortened manifest, where the loop would run
    // seldom or not at all.
    EXPECT_GE(forms, 20);
}

// ---- Without a file, without a player -------------------------------------------------------

TEST_F(SessionScores, AMissingFileGivesEmptyTablesQuietly)
{
    zvtest::LogCapture log;
    Scores scores;
    const std::string logged = log.finish();
    EXPECT_EQ(logged.find("refused"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("Score file loaded"), std::string::npos) << logged;
    EXPECT_FALSE(fs::exists(m_file + ".damaged"));
    // Covers the current leaderboard, an ordinary one and 249, the last of the 250 tables.
    for (const uint8_t board : {0, 5, 249})
        EXPECT_EQ(scores.getRowCount(board), 0);
    EXPECT_EQ(scores.getRow(0, 5), nullptr);
}

TEST_F(SessionScores, WithoutAProfileIdNothingChangesAndNothingIsWritten)
{
    Scores scores;
    const TestProfile noIds(0, 0, "Nobody");
    for (const kz::system::Profile* profile : {static_cast<const kz::system::Profile*>(nullptr),
                                               static_cast<const kz::system::Profile*>(&noIds)}) {
        scores.m_profile = profile;
        // Without a player, addScore returns kNoPlayer in place of a save result, and no file
        // appears.
        EXPECT_EQ(scores.addScore(5, standardScore(0, 1000), nullptr, SplitPair()), LocalSessionScores::kNoPlayer);
        EXPECT_EQ(scores.findOrAddPlayer(), LocalSessionScores::kNoPlayer);
    }
    EXPECT_EQ(scores.getRowCount(5), 0);
    EXPECT_FALSE(fs::exists(m_file));
    // The online id wins; the local id stands in when it is 0.
    const TestProfile local(17, 0, "Local");
    const TestProfile online(17, 99, "Online");
    EXPECT_EQ(add(scores, local, 5, standardScore(0, 1000)), 1);
    EXPECT_EQ(add(scores, online, 5, standardScore(0, 2000)), 1);
    // Both profiles have the local id 17, yet they are two players, because the second is known by
    // its online id 99.
    EXPECT_EQ(rowPlayer(scores, 0, 5), 17u);
    EXPECT_EQ(rowPlayer(scores, 1, 5), 99u);
}

// A loaded file may hold a free entry before a player's own: the player keeps that entry.
TEST_F(SessionScores, APlayerKeepsItsEntryBehindAFreeOne)
{
    // Players 1 and 2 take entries 0 and 1. The saved bytes are then edited so that entry 0 is
    // free while player 2 still sits in entry 1.
    Scores writer;
    add(writer, player(1), 3, standardScore(0, 1000));
    add(writer, player(2), 4, standardScore(0, 1000));
    std::vector<uint8_t> bytes = writer.writeScores();
    // Entry 0 ("Player 1") made free, and its row with it.
    const size_t pairs = bytes[500] | (bytes[501] << 8);
    // The score words come after the pairs, 12 rows of 8 bytes for each leaderboard, so
    // leaderboard 3 starts 288 bytes in.
    const auto scores3 = bytes.begin() + static_cast<long>(504 + 8 * pairs + 3 * 12 * 8);
    // 250 leaderboards of 12 rows at 8 bytes make 24000 bytes of scores. Then come 3000 bytes with
    // one player entry number per row, and after those the players' ids.
    const size_t rowPlayers = 504 + 8 * pairs + 24000;
    std::fill(scores3, scores3 + 8, 0);
    // The score, the row's entry number and the id are cleared together, so that no row is left
    // pointing at a free entry.
    bytes[rowPlayers + 3 * 12] = LocalSessionScores::kNoPlayer;
    std::fill(bytes.begin() + static_cast<long>(rowPlayers + 3000), bytes.begin() + static_cast<long>(rowPlayers + 3008), 0);
    placeFile(std::string(bytes.begin(), bytes.end()));

    Scores scores;
    ASSERT_EQ(scores.getRowCount(3), 0);
    ASSERT_EQ(rowPlayer(scores, 0, 4), 2u);
    add(scores, player(2), 5, standardScore(0, 1000));
    add(scores, player(3), 6, standardScore(0, 1000));
    // Player 2 must be found in entry 1 before the free entry 0 is taken for it; otherwise it
    // would be stored twice. Player 3 is new and does get entry 0, as the decoded rows confirm.
    EXPECT_EQ(rowPlayer(scores, 0, 5), 2u);
    EXPECT_EQ(rowPlayer(scores, 0, 6), 3u);
    const std::string decoded = runScript("decode '" + m_file + "'");
    EXPECT_EQ(zvtest::countInLog(decoded, " id 2 "), 1) << decoded;
    EXPECT_NE(decoded.find("row 5 0 player 1 "), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("row 6 0 player 0 "), std::string::npos) << decoded;
}

// Leaderboard ids are bytes, the tables hold 250: the others have no rows and take no score.
TEST_F(SessionScores, LeaderboardsPastTheTableAreRefused)
{
    Scores scores;
    const TestProfile& rider = player(1);
    for (const uint8_t board : {250, 255}) {
        zvtest::LogCapture log;
        // A refused leaderboard gives 0, the same result as a failed save, and the log line tells
        // the two apart.
        EXPECT_EQ(add(scores, rider, board, standardScore(0, 1000)), 0);
        EXPECT_NE(log.finish().find("No session scores for leaderboard"), std::string::npos);
        EXPECT_EQ(scores.getRowCount(board), 0);
        EXPECT_EQ(scores.getRow(0, board), nullptr);
        EXPECT_TRUE(splitsOf(scores, board).empty());
    }
    EXPECT_FALSE(fs::exists(m_file));
    EXPECT_EQ(scores.getRow(-1, 5), nullptr);
    // A leaderboard has 12 rows, so 11 is the last valid index.
    EXPECT_EQ(scores.getRow(12, 5), nullptr);
}

// ---- Ranking ---------------------------------------------------------------------------------

TEST_F(SessionScores, RowsRankBestFirstAndEqualScoresLandBelow)
{
    Scores scores;
    const TestProfile& first = player(1);
    const TestProfile& second = player(2);
    add(scores, first, 4, standardScore(3, 5000));
    add(scores, second, 4, standardScore(3, 5000));
    add(scores, second, 4, standardScore(1, 9000));
    add(scores, first, 4, standardScore(3, 7000));
    // The first two scores tie and keep their order of arrival, 1 before 2. The run with 1 fault
    // then goes on top despite its longer time, and the 7000 ms run ends last. A player may hold
    // several rows.
    const uint64_t expected[] = {2, 1, 2, 1};
    ASSERT_EQ(scores.getRowCount(4), 4);
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(rowPlayer(scores, row, 4), expected[row]) << row;
    // Leaderboard 0 stands for the current one.
    scores.setCurrentLeaderboard(4);
    EXPECT_EQ(scores.getRowCount(0), 4);
    ASSERT_NE(scores.getRow(0, 0), nullptr);
    EXPECT_EQ(scores.getRow(0, 0)->value0, 1);
    EXPECT_EQ(scores.getRow(0, 0)->value1, 9000);
    EXPECT_EQ(scores.getRow(3, 0)->rank, 4);
}

TEST_F(SessionScores, AFullBoardIgnoresAScoreEqualToItsLastRowButRewritesTheFile)
{
    Scores scores;
    const TestProfile& first = player(1);
    const TestProfile& second = player(2);
    // Fills the board with 0 to 11 faults at 1000 ms each, so the last row has 11 faults.
    for (int row = 0; row < LocalSessionScores::kRowCount; ++row)
        add(scores, first, 6, standardScore(row, 1000));
    ASSERT_EQ(scores.getRowCount(6), 12);
    // With the file gone, finding it again below proves that the ignored score still caused a
    // save.
    fs::remove(m_file);
    zvtest::LogCapture log;
    // The result reports the save and not a placing: 1 comes back although the score entered no
    // row.
    EXPECT_EQ(add(scores, second, 6, standardScore(11, 1000)), 1);
    EXPECT_NE(log.finish().find("Session score rows 12, score \n"), std::string::npos);
    EXPECT_TRUE(fs::exists(m_file));
    for (int row = 0; row < LocalSessionScores::kRowCount; ++row)
        EXPECT_EQ(rowPlayer(scores, row, 6), 1u) << row;
    // One step better drops the last row.
    EXPECT_EQ(add(scores, second, 6, standardScore(10, 999)), 1);
    // 10 faults in 999 ms goes above the row with 10 faults in 1000 ms, which moves to row 11 and
    // pushes out the one with 11 faults.
    EXPECT_EQ(rowPlayer(scores, 10, 6), 2u);
    EXPECT_EQ(scores.getRow(11, 6)->value0, 10);
    EXPECT_EQ(scores.getRow(11, 6)->value1, 1000);
}

TEST_F(SessionScores, RaisedLeaderboardsShowTheirFaultsLessAMillion)
{
    Scores scores;
    const TestProfile& rider = player(3);
    for (const uint8_t board : {72, 74, 79, 81, 80}) {
        add(scores, rider, board, standardScore(1000005, 30000));
        const LocalScoreRow* shown = scores.getRow(0, board);
        ASSERT_NE(shown, nullptr);
        // Leaderboard 80 lies between raised ones but is not raised itself, so its faults appear
        // as stored.
        EXPECT_EQ(shown->value0, board == 80 ? 1000005 : 5) << int(board);
        EXPECT_EQ(shown->value1, 30000);
    }
}

// ---- Players ---------------------------------------------------------------------------------

// A 31st player takes the slot of the least recently used one, whose rows go from leaderboards
// 1-249 (the rows below move up) but not from leaderboard 0.
TEST_F(SessionScores, TheThirtyFirstPlayerEvictsTheLeastRecentlyUsed)
{
    Scores scores;
    const TestProfile& evicted = player(1);
    add(scores, evicted, 0, standardScore(0, 100));
    add(scores, evicted, 10, standardScore(0, 500));
    // This is the sole row of leaderboard 11, so the eviction must leave that board empty.
    add(scores, evicted, 11, standardScore(0, 100));
    // Everyone else gets a leaderboard of their own; eleven of them follow on leaderboard 10.
    for (uint64_t id = 2; id <= 30; ++id) {
        const TestProfile& other = player(id);
        // Players 2 to 12 fill leaderboard 10 behind player 1, with times of 2000 to 12000 ms in
        // id order. Once player 1 is gone, row 0 must be player 2, row 1 player 3 and so on.
        if (id <= 12)
            add(scores, other, 10, standardScore(0, static_cast<int32_t>(id * 1000)));
        add(scores, other, static_cast<uint8_t>(100 + id), standardScore(0, 1000));
    }
    // Player 2 is the oldest but for player 1; it comes back, so player 1 stays the oldest.
    add(scores, player(2), 12, standardScore(0, 100));
    // Checks the starting order, so the rows seen moving up later can be put down to the eviction.
    ASSERT_EQ(rowPlayer(scores, 0, 10), 1u);
    ASSERT_EQ(rowPlayer(scores, 1, 10), 2u);

    add(scores, player(31), 12, standardScore(0, 50));
    EXPECT_EQ(scores.getRowCount(11), 0);
    // Twelve rows less the evicted player's one.
    EXPECT_EQ(scores.getRowCount(10), 11);
    for (int row = 0; row < 11; ++row)
        EXPECT_EQ(rowPlayer(scores, row, 10), static_cast<uint64_t>(row + 2)) << row;
    EXPECT_EQ(rowPlayer(scores, 0, 12), 31u);
    EXPECT_EQ(rowPlayer(scores, 1, 12), 2u);
    // Leaderboard 0 keeps its row, which now names the slot's new player (no track describes
    // leaderboard 0, so its values are not decoded).
    ASSERT_EQ(scores.getRowCount(0), 1);
    // The row holds an entry number and not an id, so it follows whoever occupies that entry.
    EXPECT_EQ(rowPlayer(scores, 0, 0), 31u);
}

// The uses stamped in an earlier session stay older than this session's: the player who just came
// back is not the one evicted.
TEST_F(SessionScores, UseOrderCarriesOverBetweenSessions)
{
    {
        // The scope ends the first session with all 30 entries taken and player 1 the oldest. The
        // second object then starts from the saved file.
        Scores first;
        for (uint64_t id = 1; id <= 30; ++id)
            add(first, player(id), static_cast<uint8_t>(100 + id), standardScore(0, 1000));
    }
    Scores second;
    // If the use count began again at the start of a session, this stamp would look older than the
    // loaded ones and player 1 would be evicted next.
    add(second, player(1), 21, standardScore(0, 1000));
    add(second, player(31), 22, standardScore(0, 1000));
    EXPECT_EQ(rowPlayer(second, 0, 21), 1u);
    EXPECT_EQ(rowPlayer(second, 0, 101), 1u);
    // Player 1 has been used again, which leaves player 2 as the oldest, so its row goes with its
    // entry.
    EXPECT_EQ(second.getRowCount(102), 0) << "player 2 was the least recently used";
    EXPECT_EQ(rowPlayer(second, 0, 103), 3u);
}

// ---- Split runs ------------------------------------------------------------------------------

TEST_F(SessionScores, SplitsAreKeptOnlyForANewBestRow)
{
    Scores scores;
    const TestProfile& first = player(1);
    const TestProfile& second = player(2);
    const std::vector<SplitPair> best = splitRun(100);
    add(scores, first, 8, standardScore(0, 5000), best);
    EXPECT_TRUE(sameRun(splitsOf(scores, 8), best));
    // At 6000 ms this lands in row 1, so the run passed with it is dropped and the best row's run
    // stays.
    add(scores, second, 8, standardScore(0, 6000), splitRun(200));
    EXPECT_TRUE(sameRun(splitsOf(scores, 8), best));
    // Measured after the second player was added, so neither a new name nor a new row player can
    // account for a change in size below.
    const size_t size = scores.writeScores().size();
    const std::vector<SplitPair> better = splitRun(300);
    add(scores, second, 8, standardScore(0, 4000), better);
    EXPECT_TRUE(sameRun(splitsOf(scores, 8), better));
    EXPECT_EQ(scores.writeScores().size(), size) << "the run is written over in place";
    add(scores, second, 9, standardScore(0, 4000), splitRun(400));
    EXPECT_TRUE(sameRun(splitsOf(scores, 9), splitRun(400)));
    EXPECT_TRUE(sameRun(splitsOf(scores, 8), better));
    Scores reloaded;
    EXPECT_TRUE(sameRun(splitsOf(reloaded, 9), splitRun(400)));
    EXPECT_TRUE(sameRun(splitsOf(reloaded, 8), better));
    // A split pair is the two halves of the split word.
    const SplitPair pair = SplitPair::fromWord(0xFFFFFFFE00000005ull);
    // The low half of the word, 5, is the first value. The high half, 0xFFFFFFFE, is read as
    // signed and gives -2.
    EXPECT_EQ(pair.first, 5);
    EXPECT_EQ(pair.second, -2);
    EXPECT_EQ(pair.toWord(), 0xFFFFFFFE00000005ull);
}

// A run whose start loads but whose pairs for the leaderboard's mode do not fit the pool counts as
// no run; the next best gets a run of its own.
TEST_F(SessionScores, ARunThatDoesNotFitItsModeIsNoRun)
{
    Scores writer;
    add(writer, player(1), 3, standardScore(0, 1000), splitRun(10));
    std::vector<uint8_t> bytes = writer.writeScores();
    // Shrink the pool to 10 pairs: the start (0) still lies inside it.
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + 500);
    const uint8_t count[4] = {10, 0, 0, 0};
    cut.insert(cut.end(), count, count + 4);
    cut.insert(cut.end(), bytes.begin() + 504, bytes.begin() + 504 + 80);
    cut.insert(cut.end(), bytes.begin() + 504 + 240, bytes.end());
    placeFile(std::string(cut.begin(), cut.end()));

    Scores scores;
    ASSERT_EQ(scores.getRowCount(3), 1);
    // The run starts at pair 0 but needs 30 pairs and the pool has 10, so none is returned. The
    // row itself loads as usual.
    EXPECT_TRUE(splitsOf(scores, 3).empty());
    add(scores, player(2), 3, standardScore(0, 500), splitRun(50));
    EXPECT_TRUE(sameRun(splitsOf(scores, 3), splitRun(50)));
    // The new run is appended to the pool, adding 30 pairs of 8 bytes, and the new player adds the
    // 8 bytes of its name. The old 10 pairs stay in the file.
    EXPECT_EQ(scores.writeScores().size(), cut.size() + 8 * 30 + std::string("Player 2").size());
}

TEST_F(SessionScores, PairCountsFollowTheMode)
{
    struct Case {
        int32_t mode;
        int32_t pairs;
    };
    // The pair count depends on the mode, which is why a run's start alone does not tell whether
    // it fits the pool.
    for (const Case c : {Case{0, 30}, Case{1, 30}, Case{2, 1}, Case{4, 54}})
        EXPECT_EQ(LocalSessionScores::getPairCount(m_modes.getGameMode(c.mode)), c.pairs) << c.mode;
}

// ---- Saving ----------------------------------------------------------------------------------

TEST_F(SessionScores, AFailedSaveKeepsTheLastFileWhole)
{
    Scores scores;
    const TestProfile& rider = player(1);
    ASSERT_EQ(add(scores, rider, 5, standardScore(0, 1000)), 1);
    const std::string before = readFile(m_file);
    // A directory where the temporary goes: refused even for root.
    fs::create_directories(m_file + ".tmp/inside");
    zvtest::LogCapture log;
    EXPECT_EQ(add(scores, rider, 5, standardScore(0, 900)), 0);
    EXPECT_NE(log.finish().find("Fail to save scores\n"), std::string::npos);
    EXPECT_EQ(readFile(m_file), before);
    // The clean-up after the failed save must leave alone what it did not create.
    EXPECT_TRUE(fs::is_directory(m_file + ".tmp/inside"));
    EXPECT_EQ(scores.getRowCount(5), 2) << "the tables keep the score";
    fs::remove_all(m_file + ".tmp");
    zvtest::LogCapture saved;
    EXPECT_EQ(add(scores, rider, 5, standardScore(0, 800)), 1);
    EXPECT_NE(saved.finish().find("Score file saved in "), std::string::npos);
    // The later save writes the whole tables, so the score whose own save failed reaches the file
    // as well: 1000, 900 and 800 ms make three rows.
    EXPECT_EQ(Scores().getRowCount(5), 3);
}

// A save killed before its rename leaves its temporary beside the score file: the next start's
// load removes it and reads the last whole file.
TEST_F(SessionScores, AKilledSavesTemporaryIsRemovedAtTheNextStart)
{
    {
        Scores scores;
        ASSERT_EQ(add(scores, player(1), 5, standardScore(0, 1000)), 1);
    }
    const std::string saved = readFile(m_file);
    // Half of a valid file stands for a write that was cut short. It must not be loaded in place
    // of the whole file, nor stay behind.
    std::ofstream(m_file + ".tmp", std::ios::binary) << saved.substr(0, saved.size() / 2);
    zvtest::LogCapture log;
    Scores next;
    EXPECT_NE(log.finish().find("Removed the temporary of an unfinished score save"), std::string::npos);
    EXPECT_FALSE(fs::exists(m_file + ".tmp"));
    // Removing the temporary leaves the score file's bytes as they were, and the row below comes
    // from that file.
    EXPECT_EQ(readFile(m_file), saved);
    EXPECT_EQ(next.getRowCount(5), 1);
}

} // namespace session_scores_test
