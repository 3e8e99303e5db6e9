// What the game reads of the profile through GameBase: riding bindings and the sections.
#include "tests/Source/metagame/ProfileFixture.h"

#include "Source/metagame/tMoneyHandler.h"
#include "Source/metagame/tOptionsHandler.h"
#include "Source/metagame/tProfileStatsHandler.h"
#include "Source/tGameBase.h"

#include <gtest/gtest.h>

#include <cstring>

namespace profile_joins_test {

// The using declaration makes readRidingBindings public, so the test can call it directly.
class BindingsGame : public GameBase {
public:
    using GameBase::readRidingBindings;
};

TEST(ProfileJoinsTest, TheGameReadsTheProfileOnceItHasOne)
{
    zvtest::ScratchFolder folder("profile-joins");
    profiletest::ProfileWorld world(folder);
    world.signIn();
    BindingsGame game;
    GameBase::setInstance(&game);

    // The game has no profile yet, so the bindings come back as zeros and the three static getters
    // give null.
    const ControlLayout::RidingBindings none = game.readRidingBindings(2);
    for (uint8_t control : none.m_controls)
        EXPECT_EQ(control, 0);
    EXPECT_EQ(PlayerProfileData::gameOptions(), nullptr);
    EXPECT_EQ(PlayerProfileData::gameStatistics(), nullptr);
    EXPECT_EQ(PlayerProfileData::gameMoney(), nullptr);

    // The profile is the world's: the game only borrows it here.
    game.m_pProfile = &world.profile;
    // loadAll was not called, so the first of these reads has to load the options itself. Each
    // slot should then give the ten default controls of its own row.
    for (uint32_t slot : {0u, 1u, 2u, 5u}) {
        const ControlLayout::RidingBindings bindings = game.readRidingBindings(slot);
        EXPECT_EQ(std::memcmp(bindings.m_controls, OptionsHandler::kDefaultBindings[slot], 10), 0) << slot;
    }
    EXPECT_TRUE(world.profile.m_options->isLoaded()) << "the first reader applied the defaults";
    EXPECT_EQ(PlayerProfileData::gameOptions(), world.profile.m_options);
    EXPECT_EQ(PlayerProfileData::gameStatistics(), world.profile.m_stats);
    EXPECT_EQ(PlayerProfileData::gameMoney(), world.profile.m_money);
    // Slot 6 lies outside the bindings and gives zeros even with a profile present.
    const ControlLayout::RidingBindings outside = game.readRidingBindings(6);
    for (uint8_t control : outside.m_controls)
        EXPECT_EQ(control, 0);

    // Locals die in reverse order, the game before the world. Clearing both pointers first means
    // the game ends without its borrowed profile and no instance pointer outlives it.
    game.m_pProfile = nullptr;
    GameBase::setInstance(nullptr);
}

} // namespace profile_joins_test
