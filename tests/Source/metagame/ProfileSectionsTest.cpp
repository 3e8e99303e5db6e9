// The money, statistics and permanent-variable sections of the profile.
#include "tests/Source/metagame/ProfileFixture.h"

#include "Source/metagame/tGamePermanentVariables.h"
#include "Source/metagame/tMoneyHandler.h"
#include "Source/metagame/tProfileNotices.h"
#include "Source/metagame/tProfileStatsHandler.h"
#include "Source/metagame/tUserGearHandler.h"
#include "Source/tGameBase.h"
#include "tests/support/IdleGameState.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace profile_sections_test {

using profiletest::ProfileWorld;

// The tests change a section through its methods and then compare its members with the block. Two
// ways of reading the block back are used: directly by key name, or through a second section
// object over the same store. Most begin with a sign-in, since without a current profile a section
// works in memory only.
class ProfileSectionsTest : public testing::Test {
protected:
    zvtest::ScratchFolder m_folder{"profile-sections"};
};

// Reads an entry as a little-endian number, independently of the section that wrote it. The call
// passes no buffer length, so use it for entries of at most eight bytes.
uint64_t storedU64(ProfileWorld& world, const char* name)
{
    uint8_t bytes[8] = {};
    const uint32_t key = kz::hashString(name);
    world.settings().read(&key, bytes, world.current());
    uint64_t value = 0;
    // Goes from the highest byte down, shifting what it has so far. For 660 the bytes are 0x94,
    // 0x02, then zeros: the 2 becomes 512, and 512 + 148 = 660.
    for (int i = 7; i >= 0; --i)
        value = value << 8 | bytes[i];
    return value;
}

TEST_F(ProfileSectionsTest, ElevenIncomesLeaveTheLastTen)
{
    ProfileWorld world(m_folder);
    world.signIn();
    MoneyHandler& money = *world.profile.m_money;
    money.load();
    // The amounts run from 10 to 110 and add up to 660. The list has ten places, so the eleventh
    // income wraps to place 0 and overwrites the 10, which moves the head on to 1.
    for (int32_t i = 1; i <= 11; ++i)
        money.earnMoney(i * 10, MoneyHandler::SourceMedal, i % 4);
    EXPECT_EQ(money.m_lastIncomesHead, 1u);
    EXPECT_EQ(money.m_lastIncomesNext, 1u);
    EXPECT_EQ(money.m_lastIncomesCount, 10u);
    std::vector<int32_t> amounts;
    // Walks from the oldest to the newest: with the head at 1, the first step reads place 1 (20)
    // and the last reads (1 + 9) % 10 = 0 (110).
    for (uint32_t i = 0; i < money.m_lastIncomesCount; ++i)
        amounts.push_back(money.m_lastIncomes[(money.m_lastIncomesHead + i) % MoneyHandler::kIncomeCount].m_amount);
    EXPECT_EQ(amounts, (std::vector<int32_t>{20, 30, 40, 50, 60, 70, 80, 90, 100, 110}));
    EXPECT_EQ(money.m_lastIncomes[0].m_detail, 11 % 4);
    EXPECT_EQ(money.m_money, 660);
    EXPECT_EQ(money.m_moneyEarned, 660);
    EXPECT_EQ(money.m_moneyBeforeRun, 0) << "earning does not move the counter's start";
    // No commit was asked for: earnMoney itself writes the totals into the block.
    EXPECT_EQ(storedU64(world, "Money"), 660u);
    EXPECT_EQ(storedU64(world, "MoneyEarned"), 660u);
}

// The notices the profile's records give, in the order given.
class HeardProfileNotices : public ProfileNotices {
public:
    // Each notice becomes one line of text, so a single comparison checks the calls, their
    // arguments and their order.
    void showSavingIndicator(uint16_t kind) override { heard.push_back("show " + std::to_string(kind)); }
    void hideSavingIndicator(uint16_t kind) override { heard.push_back("hide " + std::to_string(kind)); }
    void moneyEarned(int32_t amount, int32_t source, int32_t detail) override
    {
        heard.push_back("earned " + std::to_string(amount) + " " + std::to_string(source) + " " +
                        std::to_string(detail));
    }

    std::vector<std::string> heard;
};

TEST_F(ProfileSectionsTest, EachIncomeIsToldOnceAndSpendingIsNot)
{
    ProfileWorld world(m_folder);
    world.signIn();
    HeardProfileNotices notices;
    // Set for the whole program and not for this world, so it has to be taken back before the
    // notices object goes out of scope.
    setProfileNotices(&notices);
    MoneyHandler& money = *world.profile.m_money;
    money.earnMoney(120, MoneyHandler::SourceMedal, 3);
    money.spendMoney(20);
    // A negative income is still an income and is told like the others.
    money.earnMoney(-5, MoneyHandler::SourceGrind, 0);
    setProfileNotices(nullptr);
    // Null brings the default notices back. The balance still takes the 7: 120 - 20 - 5 + 7 = 102.
    money.earnMoney(7, MoneyHandler::SourceGrind, 0);
    EXPECT_EQ(notices.heard, (std::vector<std::string>{"earned 120 1 3", "earned -5 0 0"}));
    EXPECT_EQ(money.m_money, 102) << "the default notices tell nobody and keep the income";
}

TEST_F(ProfileSectionsTest, TheGearsSaveShowsItsSavingIndicatorWhileItWrites)
{
    ProfileWorld world(m_folder);
    world.signIn();
    HeardProfileNotices notices;
    setProfileNotices(&notices);
    world.profile.m_gear->save();
    setProfileNotices(nullptr);
    // The order matters here: the indicator is shown before it is hidden, with the same kind both
    // times.
    EXPECT_EQ(notices.heard, (std::vector<std::string>{"show 1", "hide 1"}));
}

TEST_F(ProfileSectionsTest, SpendingNeverLeavesANegativeBalance)
{
    ProfileWorld world(m_folder);
    world.signIn();
    MoneyHandler& money = *world.profile.m_money;
    money.earnMoney(300, MoneyHandler::SourceGrind, 0);
    // Starts from a total that is not zero, to show that spending adds to it.
    money.m_moneySpent = 40;
    // Spends more than the 300 there is. The balance stops at 0, yet the full price is counted as
    // spent: 40 + 500 = 540.
    money.spendMoney(500);
    EXPECT_EQ(money.m_money, 0);
    EXPECT_EQ(money.m_moneySpent, 540);
    // Spending moves the counter's start to the balance held just before it. Earning had left it
    // at 0.
    EXPECT_EQ(money.m_moneyBeforeRun, 300);
    EXPECT_EQ(storedU64(world, "Money"), 0u);
    EXPECT_EQ(storedU64(world, "MoneySpent"), 540u);

    // A negative income lowers both, without a floor.
    money.earnMoney(-25, MoneyHandler::SourceGrind, 0);
    EXPECT_EQ(money.m_money, -25);
    EXPECT_EQ(money.m_moneyEarned, 275);

    // The reset clears the members and writes the zeros to the block too, as the stored value
    // below shows.
    money.reset();
    EXPECT_EQ(money.m_money, 0);
    EXPECT_EQ(money.m_moneySpent, 0);
    EXPECT_EQ(money.m_lastIncomesCount, 0u);
    EXPECT_EQ(storedU64(world, "MoneyEarned"), 0u);
}

TEST_F(ProfileSectionsTest, MoneyLoadsFromTheProfileOrGivesZeros)
{
    ProfileWorld world(m_folder);
    world.signIn();
    MoneyHandler& money = *world.profile.m_money;
    money.earnMoney(1000, MoneyHandler::SourceSponsor, 0);
    money.spendMoney(100);
    // A wrong value on purpose: load must replace it with the loaded balance, 1000 - 100 = 900.
    money.m_moneyBeforeRun = 5;
    money.load();
    EXPECT_EQ(money.m_money, 900);
    EXPECT_EQ(money.m_moneyEarned, 1000);
    EXPECT_EQ(money.m_moneySpent, 100);
    EXPECT_EQ(money.m_moneyBeforeRun, 900);
    // The list of last incomes is not restored by a load. It comes back empty although an income
    // was earned above.
    EXPECT_EQ(money.m_lastIncomesCount, 0u);

    world.signOut();
    // Loading with no current profile clears the members instead of keeping the 900 from before.
    money.load();
    EXPECT_EQ(money.m_money, 0);
    EXPECT_EQ(money.m_moneyEarned, 0);
    EXPECT_EQ(money.m_moneySpent, 0);
    EXPECT_EQ(money.m_moneyBeforeRun, 0);
    // Without a profile the members still change, and nothing is written.
    money.earnMoney(10, MoneyHandler::SourceGrind, 0);
    EXPECT_EQ(money.m_money, 10);
    // Changes the current index without loading, so the block is still the one from before the
    // sign-out: 900, not the 10 earned meanwhile.
    world.m_system.profiles->setActiveProfileIndex(0);
    EXPECT_EQ(storedU64(world, "Money"), 900u);
}

TEST_F(ProfileSectionsTest, PlaytimeGrowsOutsideReplaysOnly)
{
    ProfileWorld world(m_folder);
    world.signIn();
    ProfileStatsHandler& stats = *world.profile.m_stats;
    zvtest::LogCapture log;
    // No game instance is set yet, and the ticks count all the same: 10 x 60 = 600.
    for (int i = 0; i < 10; ++i)
        stats.addTicksToPlaytime(60);
    EXPECT_EQ(stats.m_playtime, 600u);
    EXPECT_EQ(zvtest::countInLog(log.finish(), "------Ticks added 60\n"), 10);

    GameBase game;
    GameBase::setInstance(&game);
    // From here the type of the game's state decides whether ticks count.
    game.m_pGameState = new zvtest::IdleGameState(GameState::TypeReplay);
    stats.addTicksToPlaytime(60);
    EXPECT_EQ(stats.m_playtime, 600u) << "ticks of a replay are dropped";
    // Static, as it looks at the running game and not at one statistics object.
    EXPECT_FALSE(ProfileStatsHandler::isCounting());
    delete game.m_pGameState;
    game.m_pGameState = new zvtest::IdleGameState(GameState::TypePlay);
    stats.addTicksToPlaytime(30);
    EXPECT_EQ(stats.m_playtime, 630u);
    // Cleared while the game still exists, so that later tests do not find a dead instance.
    GameBase::setInstance(nullptr);
}

// The check needs neither a sign-in nor a load, since it looks at the member alone. Four wins are
// not enough and the fifth is.
TEST_F(ProfileSectionsTest, FiveWinsAskForTheAchievement)
{
    ProfileWorld world(m_folder);
    ProfileStatsHandler& stats = *world.profile.m_stats;
    stats.m_multiplayerWins = 4;
    EXPECT_FALSE(stats.checkWinsAchievement());
    stats.m_multiplayerWins = 5;
    EXPECT_TRUE(stats.checkWinsAchievement());
}

TEST_F(ProfileSectionsTest, StatisticsAreWrittenWholeAndReadBack)
{
    ProfileWorld world(m_folder);
    world.signIn();
    ProfileStatsHandler& stats = *world.profile.m_stats;
    // Has bits in both halves, so a playtime cut to 32 bits would come back as 1. The values set
    // here all differ, so two fields stored under each other's key would show as well.
    stats.m_playtime = 0x1'0000'0001ull;
    stats.m_multiplayerPlaytime = 7;
    stats.m_multiplayerWins = 3;
    stats.m_multiplayerRaces = 9;
    stats.m_bPresses = 11;
    stats.m_timesPlayed = 2;
    stats.m_tracksPlayed = 13;
    stats.m_timesDied = 21;
    stats.m_distanceDriven = 123456789012ull;
    stats.m_nemesis = ~0ull;
    // Gives 1 when the statistics were written and 0, as further down, when no profile is current.
    EXPECT_EQ(stats.writeData(), 1);
    // A second handler over the same store shares no members with the first, so what it loads must
    // have come from the block.
    ProfileStatsHandler copy(world.profile.getStore());
    copy.load();
    EXPECT_EQ(copy.m_playtime, 0x1'0000'0001ull);
    EXPECT_EQ(copy.m_multiplayerPlaytime, 7u);
    EXPECT_EQ(copy.m_multiplayerWins, 3u);
    EXPECT_EQ(copy.m_multiplayerRaces, 9u);
    EXPECT_EQ(copy.m_bPresses, 11u);
    EXPECT_EQ(copy.m_timesPlayed, 2u);
    EXPECT_EQ(copy.m_tracksPlayed, 13u);
    EXPECT_EQ(copy.m_timesDied, 21u);
    EXPECT_EQ(copy.m_distanceDriven, 123456789012ull);
    EXPECT_EQ(copy.m_nemesis, ~0ull);

    stats.reset();
    EXPECT_EQ(stats.m_playtime, 0u);
    EXPECT_EQ(storedU64(world, "Playtime"), 0u);
    world.signOut();
    EXPECT_EQ(stats.writeData(), 0);
    copy.load();
    EXPECT_EQ(copy.m_timesDied, 0u) << "no profile loads zeros";
}

TEST_F(ProfileSectionsTest, PermanentVariablesChangeTheirPartsOnly)
{
    ProfileWorld world(m_folder);
    world.signIn();
    GamePermanentVariables& variables = *world.profile.m_permanentVariables;
    // Word 3 is the top one, bits 48 to 63, so all its 16 bits set give 0xFFFF followed by twelve
    // zero digits.
    EXPECT_TRUE(variables.setWord(3, 3, 65535));
    EXPECT_EQ(variables.countBits(3), 16u);
    EXPECT_EQ(variables.getWord(3, 3), 65535u);
    EXPECT_EQ(variables.get(3), 0xFFFF'0000'0000'0000ull);
    EXPECT_EQ(variables.countWordBits(3, 3), 16u);
    EXPECT_EQ(variables.countWordBits(3, 2), 0u);

    // Three writes of different widths into one variable. Dword 1 fills the upper half with
    // 0x80000001, and the next two must leave it alone.
    EXPECT_TRUE(variables.setDword(5, 1, 0x80000001u));
    // Only the low eight bits are taken: byte 0 becomes 0xFF and the ninth bit of 0x1FF does not
    // spill into byte 1.
    EXPECT_TRUE(variables.setByte(5, 0, 0x1FF));
    // A value of 3 sets bit 8 alone and leaves bit 9 clear. The lower half is then 0xFF + 0x100 =
    // 0x1FF.
    EXPECT_TRUE(variables.setBit(5, 8, 3));
    EXPECT_EQ(variables.get(5), 0x8000'0001'0000'01FFull);
    EXPECT_EQ(variables.getDword(5, 1), 0x80000001u);
    EXPECT_EQ(variables.getByte(5, 0), 0xFFu);
    EXPECT_EQ(variables.countByteBits(5, 1), 1u);
    // The lower half holds eight bits from the byte write and one from the bit write.
    EXPECT_EQ(variables.countDwordBits(5, 0), 9u);
    EXPECT_EQ(variables.getBit(5, 63), 1u);

    // The stored block: variable 0 first, each little-endian.
    uint8_t bytes[64] = {};
    const uint32_t key = kz::hashString("GamePermanentVariables");
    world.settings().read(&key, bytes, world.current());
    // Variable 3 starts at byte 24, and its highest byte comes last, at 31. Byte 29 belongs to
    // word 2, which was not set.
    EXPECT_EQ(bytes[3 * 8 + 7], 0xFF);
    EXPECT_EQ(bytes[3 * 8 + 5], 0x00);
    EXPECT_EQ(bytes[5 * 8 + 0], 0xFF);
    EXPECT_EQ(bytes[5 * 8 + 7], 0x80);
    GamePermanentVariables copy(world.profile.getStore());
    copy.load();
    EXPECT_EQ(copy.get(5), variables.get(5));
    EXPECT_EQ(copy.get(3), variables.get(3));
}

// Guards against skipping the write when the value in memory does not change: the section would
// then hold the bit while the block lacks it.
TEST_F(ProfileSectionsTest, SettingASetBitStillStores)
{
    ProfileWorld world(m_folder);
    world.signIn();
    GamePermanentVariables& variables = *world.profile.m_permanentVariables;
    ASSERT_TRUE(variables.setBit(0, 33, 1));
    // The block loses the bit behind the section's back; setting it again writes it back.
    const uint32_t key = kz::hashString("GamePermanentVariables");
    // A write with null data clears the entry in the block, while the section's own copy keeps the
    // bit.
    world.settings().write(&key, nullptr, world.current());
    EXPECT_TRUE(variables.setBit(0, 33, 1));
    // Asking the first object would prove nothing, as it had the bit all along. A fresh one has to
    // find it in the block.
    GamePermanentVariables copy(world.profile.getStore());
    copy.load();
    EXPECT_EQ(copy.getBit(0, 33), 1u);
}

TEST_F(ProfileSectionsTest, OutOfRangeChangesNothingAndReadsZero)
{
    ProfileWorld world(m_folder);
    world.signIn();
    GamePermanentVariables& variables = *world.profile.m_permanentVariables;
    // No two digits are alike, so a stray write to any part of the variable changes the comparison
    // below.
    variables.set(7, 0x0123'4567'89AB'CDEFull);
    struct Case {
        const char* what;
        bool stored;
    };
    // The calls run while the table is being built, so all of them are done before the first
    // check. Most use the first index past the end: a variable has bits 0 to 63, dwords 0 and 1,
    // words 0 to 3 and bytes 0 to 7.
    const Case cases[] = {
        {"index 8", variables.set(8, 1)},
        {"bit 64", variables.setBit(7, 64, 1)},
        {"dword 2", variables.setDword(7, 2, 1)},
        {"word 4", variables.setWord(7, 4, 1)},
        {"byte 8", variables.setByte(7, 8, 1)},
        {"index past the end", variables.setByte(1000, 0, 1)},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(c.stored) << c.what;
    EXPECT_EQ(variables.get(7), 0x0123'4567'89AB'CDEFull);
    // The other variables are checked too, since a refused write must not land in a neighbour.
    for (uint32_t i = 0; i < 7; ++i)
        EXPECT_EQ(variables.get(i), 0u) << i;
    EXPECT_EQ(variables.get(8), 0u);
    EXPECT_EQ(variables.getBit(7, 64), 0u);
    EXPECT_EQ(variables.getDword(7, 2), 0u);
    EXPECT_EQ(variables.getWord(7, 4), 0u);
    EXPECT_EQ(variables.getByte(7, 8), 0u);
    EXPECT_EQ(variables.countBits(9), 0u);

    // Without a profile a change stays in memory only.
    world.signOut();
    // The result tells whether the change was stored, not whether it was made: here it is false,
    // though the variable now holds 5.
    EXPECT_FALSE(variables.set(1, 5));
    EXPECT_EQ(variables.get(1), 5u);
    // Replaces the whole set in memory, so variable 7 loses its value and so does the 5 that was
    // never stored.
    variables.load();
    EXPECT_EQ(variables.get(7), 0u) << "no profile loads zeros";
}

} // namespace profile_sections_test
