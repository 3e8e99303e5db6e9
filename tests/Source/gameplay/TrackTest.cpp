/*
 * Checks the parts of a track that work without a physics world or services: its state after
 * construction, the game mode it shares with its settings, and the ordering of bikes by progress.
 * Each test builds what it needs and shares nothing with the others.
 */
#include "Source/gameplay/tTrack.h"
#include "kz/input/kzEvent.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

TEST(TrackTest, NewTrackStandsAloneWithItsDefaults)
{
    // No GameBase, no services, no renderer: construction and destruction touch none of them.
    auto track = std::make_unique<Track>();
    EXPECT_EQ(track->getState(), Track::StateNone);
    EXPECT_EQ(track->getGameType(), Track::GameTypeSinglePlayer);
    EXPECT_EQ(track->getGameMode(), -1);
    // The largest value a uint16_t can hold, which is the type the track keeps its id in.
    EXPECT_EQ(track->getTrackId(), 65535);
    EXPECT_EQ(track->getActivationMargin(), 20);
    EXPECT_EQ(track->getRaceTicks(), 0u);
    EXPECT_FALSE(track->isPaused());
    EXPECT_EQ(track->getLocalBikeCount(), 0u);
    EXPECT_EQ(track->getRemovedBikeCount(), 0u);
    EXPECT_EQ(track->getRespawnCount(), 0u);
    EXPECT_EQ(track->getRemoteBikeCount(), 0u);
    // Runs from -1 to 4 inclusive, so a controller number of -1 is also answered with -1.
    for (int controller = -1; controller <= 4; ++controller)
        EXPECT_EQ(track->getControllerSlot(controller), -1) << controller;
    EXPECT_EQ(track->getSceneObjectTable(), nullptr);
    EXPECT_EQ(track->getRenderer(), nullptr);
    EXPECT_TRUE(track->getObjects().isEmpty());
    EXPECT_EQ(track->getObjects().getIndex().getCapacity(), 4);
    EXPECT_EQ(track->getDrivingLines().getLineCount(), 0);
    EXPECT_FALSE(track->onEvent(kz::event::Event(kz::event::Event::TypeSystem, nullptr)));
    track.reset();
}

TEST(TrackTest, SettingsGameModeIsTheTracksGameMode)
{
    Track track;
    for (int32_t mode : {2, 0, 3}) {
        track.getSettings().setGameMode(mode);
        EXPECT_EQ(track.getGameMode(), mode);
    }
    // Settings standing alone keep the mode to themselves.
    TrackSettings alone;
    // The track's last mode was 3, so a 2 set here would show up below if separate settings
    // reached it.
    alone.setGameMode(2);
    EXPECT_EQ(track.getGameMode(), 3);
}

TEST(TrackTest, BikesSortByProgressFurthestFirst)
{
    // Made-up addresses that serve as identities only; sorting must compare the progress values
    // and never look into a bike.
    Bike* const a = reinterpret_cast<Bike*>(0x10);
    Bike* const b = reinterpret_cast<Bike*>(0x20);
    Bike* const c = reinterpret_cast<Bike*>(0x30);
    Track::BikeProgress bikes[] = {{a, 12.5f}, {b, 80.0f}, {c, -1.0f}};
    Track::sortByProgress(bikes, 3);
    EXPECT_EQ(bikes[0].bike, b);
    EXPECT_EQ(bikes[1].bike, a);
    EXPECT_EQ(bikes[2].bike, c);
}

}  // namespace
