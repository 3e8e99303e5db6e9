// Loading, committing and resetting the whole profile.
#include "tests/Source/metagame/ProfileFixture.h"

#include "Source/metagame/tGamePermanentVariables.h"
#include "Source/metagame/tMoneyHandler.h"
#include "Source/metagame/tOptionsHandler.h"
#include "Source/metagame/tProfileStatsHandler.h"
#include "Source/metagame/tProfileStore.h"
#include "kz/graphics/kzGraphicConfig.h"
#include "kz/system/kzSaveSlots.h"
#include "platform/display/displayInfo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

namespace player_profile_test {

using profiletest::ProfileWorld;

// Each test gets a fixture of its own, and so a scratch folder of its own. A ProfileWorld opened
// on that folder keeps its save slot there, so a second world over the same folder plays the part
// of a later run of the game. The tests sign in, load the sections, change them or the block, and
// then look at three places: the section members, the block in memory and the slot file.
class PlayerProfileDataTest : public testing::Test {
protected:
    zvtest::ScratchFolder m_folder{"player-profile"};
};

// loadOnFirstEntry returns true when it loads and false once the sections are loaded.
TEST_F(PlayerProfileDataTest, EnteringTheGameTwiceLoadsOnce)
{
    ProfileWorld world(m_folder);
    world.signIn();
    // Written after the sign-in and before the first entry. 17 differs from the default of 255, so
    // finding it in the options shows that the block was read.
    world.writeInt("MusicVol", 17);
    EXPECT_TRUE(world.profile.loadOnFirstEntry());
    EXPECT_EQ(world.profile.m_options->m_musicVolume, 17);
    EXPECT_EQ(world.profile.m_sharingResets, 1);

    // A second entry keeps what the sections hold, even where the block changed since.
    world.profile.m_money->m_money = 900;
    // The block now says 99 and the 900 was set in the member alone, so a second load would show
    // up in both values.
    world.writeInt("MusicVol", 99);
    EXPECT_FALSE(world.profile.loadOnFirstEntry());
    EXPECT_EQ(world.profile.m_options->m_musicVolume, 17);
    EXPECT_EQ(world.profile.m_money->m_money, 900);
    EXPECT_EQ(world.profile.m_sharingResets, 1);
}

TEST_F(PlayerProfileDataTest, SavingWithoutAProfileShowsTheIndicatorAndChangesNoSection)
{
    ProfileWorld world(m_folder);
    world.signIn();
    world.profile.loadAll();
    // The sections stay loaded, but from here no profile is current.
    world.signOut();
    ProfileStatsHandler& stats = *world.profile.m_stats;
    stats.m_playtime = 1234;
    stats.m_timesDied = 7;
    // earnMoney changes the member to 250 and, with no current profile, stores nothing.
    world.profile.m_money->earnMoney(250, MoneyHandler::SourceGrind, 0);
    world.profile.m_permanentVariables->set(2, 0xABCD);

    // Capturing starts right before the save, so the search covers the lines of saveProgress
    // alone. "Updated to" begins the text logged when the playtime is written, as the next test
    // shows.
    zvtest::LogCapture log;
    world.profile.saveProgress();
    EXPECT_EQ(log.finish().find("Updated to"), std::string::npos) << "no statistics are written";
    EXPECT_EQ(world.profile.m_shown, 1);
    EXPECT_EQ(world.profile.m_hidden, 1);
    EXPECT_EQ(stats.m_playtime, 1234u);
    EXPECT_EQ(stats.m_timesDied, 7u);
    EXPECT_EQ(world.profile.m_money->m_money, 250);
    EXPECT_EQ(world.profile.m_permanentVariables->get(2), 0xABCDu);

    // Nothing of it reached the block.
    world.m_system.profiles->setActiveProfileIndex(0);
    // Making index 0 current again does not reload anything. It gives readInt a profile to read
    // through, and the block still holds the zeros of the first start.
    EXPECT_EQ(world.readInt("Playtime"), 0u);
    EXPECT_EQ(world.readInt("Money"), 0u);
    EXPECT_EQ(world.readInt("GamePermanentVariables"), 0u);
}

TEST_F(PlayerProfileDataTest, SavingWritesTheStatisticsAndCommitsTheBlock)
{
    {
        // The inner scope ends this world before the next one opens the folder, so the second
        // world can take its values from the slot file alone.
        ProfileWorld world(m_folder);
        world.signIn();
        world.profile.loadAll();
        world.profile.m_stats->m_playtime = 3600;
        // All eight bytes differ, so a value cut to 32 bits or stored with swapped halves would
        // not compare equal.
        world.profile.m_stats->m_nemesis = 0x1122334455667788ull;
        world.profile.m_money->earnMoney(75, MoneyHandler::SourceMedal, 2);
        zvtest::LogCapture log;
        world.profile.saveProgress();
        EXPECT_NE(log.finish().find("Updated to 3600\n"), std::string::npos);
        EXPECT_EQ(world.profile.m_shown, 1);
        EXPECT_EQ(world.profile.m_hidden, 1);
    }
    // A new run reads what was committed.
    ProfileWorld world(m_folder);
    world.signIn();
    world.profile.loadAll();
    EXPECT_EQ(world.profile.m_stats->m_playtime, 3600u);
    EXPECT_EQ(world.profile.m_stats->m_nemesis, 0x1122334455667788ull);
    EXPECT_EQ(world.profile.m_money->m_money, 75);
    // Loading moves the counter's start to the loaded balance of 75. Earning alone would have left
    // it at 0.
    EXPECT_EQ(world.profile.m_money->m_moneyBeforeRun, 75);
}

TEST_F(PlayerProfileDataTest, ResettingGivesEveryDefaultBackAndCommits)
{
    ProfileWorld world(m_folder);
    world.signIn();
    // A copy, because getData points into the live block that the steps below change. It is taken
    // straight after the first sign-in, when the block holds nothing but defaults.
    const std::vector<uint8_t> defaults(world.settings().getData(), world.settings().getData() + 3000);
    world.profile.loadAll();
    world.profile.m_money->earnMoney(500, MoneyHandler::SourceGrind, 0);
    world.profile.m_stats->m_playtime = 99;
    // Puts the 99 into the block as well, so the reset has both a member and a stored value to
    // clear.
    world.profile.m_stats->writeData();
    world.profile.m_permanentVariables->setBit(1, 40, 1);
    world.profile.m_options->m_musicVolume = 3;
    world.profile.m_options->m_bindings[2][0] = 77;
    world.profile.m_options->save();
    // This key goes straight into the block and not through a section, so the reset has to cover
    // the whole block and not just what the sections write. Its default is 50.
    world.writeInt("editorSensitivity", 9);
    // The first commit brings both indicator counts to 1. The reset commits again, which makes the
    // 2 expected below.
    world.profile.saveProgress();

    world.profile.resetProfile();
    EXPECT_EQ(std::memcmp(world.settings().getData(), defaults.data(), 3000), 0);
    EXPECT_EQ(world.profile.m_shown, 2);
    EXPECT_EQ(world.profile.m_hidden, 2);
    EXPECT_EQ(world.profile.m_money->m_money, 0);
    EXPECT_EQ(world.profile.m_stats->m_playtime, 0u) << "the old statistics are not written back";
    EXPECT_EQ(world.profile.m_permanentVariables->get(1), 0u);
    EXPECT_EQ(world.profile.m_options->m_musicVolume, 255);
    EXPECT_EQ(world.profile.m_options->getBinding(0, OptionsHandler::DevicePad1), 16);

    // Committed: a new run reads the defaults.
    kz::system::SaveSlots slots{kz::String(m_folder.path().c_str())};
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    // These slots were opened after the reset and share nothing with the world but the folder, so
    // the bytes compared are the committed ones.
    ASSERT_TRUE(slots.getLoadedSlot(1, data, length));
    ASSERT_EQ(length, 3000u);
    EXPECT_EQ(std::memcmp(data, defaults.data(), 3000), 0);
}

// Where the first run found a software rasteriser, a new profile's graphics start light (no
// anti-aliasing, no foliage, low shadows); elsewhere they start as the key table gives them.
TEST_F(PlayerProfileDataTest, ANewProfileOnASoftwareRasteriserStartsWithLightGraphics)
{
    struct Case {
        bool software;
        uint8_t antiAliasing, foliage, shadowQuality, advancedEffects;
    };
    // Shadow quality runs against the other columns: 1 is the light setting and 0 the normal
    // default. Advanced effects are off in both cases.
    for (const Case& c : {Case{false, 1, 1, 0, 0}, Case{true, 0, 0, 1, 0}}) {
        SCOPED_TRACE(c.software ? "software rasteriser" : "graphics chip");
        platform::display::DisplayInfo machine(m_folder.path() + "/no-drm");
        kz::graphics::GraphicConfig config(machine);
        // Set by hand, so the case does not depend on the graphics of the machine running the
        // test.
        config.m_softwareRasteriser = c.software;
        // Has to be in place before the world is built and signed in, since that first start is
        // what gives the profile its defaults.
        kz::Singleton<kz::graphics::GraphicConfig>::setInstance(&config);
        {
            // One folder per case: with a shared one, the second case would load the slot stored
            // by the first instead of starting a new profile.
            zvtest::ScratchFolder folder{"player-profile-light"};
            ProfileWorld world(folder);
            world.signIn();
            world.profile.loadAll();
            const OptionsHandler& options = *world.profile.m_options;
            EXPECT_EQ(options.m_antiAliasing, c.antiAliasing);
            EXPECT_EQ(options.m_foliage, c.foliage);
            EXPECT_EQ(options.m_shadowQuality, c.shadowQuality);
            EXPECT_EQ(options.m_advancedEffects, c.advancedEffects);
            EXPECT_EQ(ProfileStore::getDefaultInt("Foliage"), c.foliage) << "the Video page's Reset gives the same";
        }
        // The world is gone by now. The pointer is cleared before config goes out of scope, or the
        // singleton would keep pointing at a dead object.
        kz::Singleton<kz::graphics::GraphicConfig>::setInstance(nullptr);
    }
}

TEST_F(PlayerProfileDataTest, ACommitNeverCopiesAHalfWrittenKey)
{
    ProfileWorld world(m_folder);
    world.signIn();
    world.profile.loadAll();
    OptionsHandler& options = *world.profile.m_options;
    // The two tokens have the same length and differ in every character, so any mixture of them
    // equals neither.
    const std::string first(127, 'a');
    const std::string second(127, 'b');
    // Stored before the thread starts, so even the first commit finds a whole token.
    options.setYoutubeRefreshToken(first.c_str());
    // The Menu thread stores tokens while the main thread commits.
    std::atomic<bool> stop{false};
    std::thread menu([&] {
        for (int i = 0; !stop.load(std::memory_order_relaxed); ++i)
            options.setYoutubeRefreshToken((i % 2 == 0 ? first : second).c_str());
    });
    // The slot file has 12 bytes in front of the block, and the token starts at byte 2359 of the
    // block, so it is read from byte 2371 of the file. Moving the key in the layout means changing
    // this number.
    constexpr size_t kTokenInFile = 12 + 2359;
    int torn = 0;
    for (int commit = 0; commit < 60; ++commit) {
        world.profile.saveProgress();
        const std::string token = m_folder.read("slot1.sav").substr(kTokenInFile, 127);
        // The loop counts and does not assert: returning from the test while the thread is still
        // joinable would terminate the program.
        torn += token != first && token != second ? 1 : 0;
    }
    stop.store(true);
    // The thread uses stop, the tokens and the options by reference, so it must have ended before
    // any of them is destroyed.
    menu.join();
    EXPECT_EQ(torn, 0);
}

} // namespace player_profile_test
