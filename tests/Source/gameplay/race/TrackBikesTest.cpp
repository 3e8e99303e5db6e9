/*
 * Drives a Track's local bike list through adding, removing, restoring, respawning, ranking and
 * single-player start, and checks the state that must stay in step with it. The central link is
 * the controller table, which maps a controller to a position in the local bike list, so a change
 * to the list has to renumber the table. Removed bikes wait in a list of their own with their
 * controller until they are restored, and bikes to respawn wait in a queue that a respawn empties.
 * Later tests cover pointers to checkpoint nodes, bike settings, and the catalogues and active
 * user that a single-player start reads. Those last tests swap in shared game state and reset it
 * before they end.
 */
#include "Source/ContentSupport/tBikeInfoManager.h"
#include "Source/DelayedOperation/tDOTrackReset.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/content/tTrackInfoManager.h"
#include "kz/file/kzFileManager.h"
#include "tests/Source/gameplay/BikeTrackFixture.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>
#include <string>

// Named: unity builds put this file beside others with helpers of their own.
namespace track_bikes_test {

using zvtest::LogCapture;

class TrackBikes : public BikeTrackFixture {
protected:
    Track& track() { return *m_track; }
    // The controller table as one vector, indexed by controller. An entry is the bike's position
    // in the local bike list, or -1 for a controller without a bike, so {-1, 0, 1, -1} means
    // controllers 1 and 2 drive the first and second bikes.
    std::vector<int32_t> slots() const
    {
        std::vector<int32_t> out;
        for (int c = 0; c < Track::kMaxBikes; ++c)
            out.push_back(m_track->getControllerSlot(c));
        return out;
    }
};

// Controllers run from 0 to 3, so 4 is the first index past the table. Adding returns null and
// adds no bike, and both adding and clearing log their own message.
TEST_F(TrackBikes, ControllerFourIsRefusedOnBothTables)
{
    LogCapture log;
    EXPECT_EQ(track().addLocalBike(4), nullptr);
    track().clearControllerSlot(4);
    const std::string text = log.finish();
    EXPECT_NE(text.find("Invalid bike controller index 4 when adding bike\n"), std::string::npos);
    EXPECT_NE(text.find("Invalid bike controller index 4 when removing bike\n"), std::string::npos);
    EXPECT_EQ(track().getLocalBikeCount(), 0u);
}

// Positions in the list close up after a removal, so table entries above the removed position drop
// by one. Controllers 0, 1, 2 start at positions 0, 1, 2; once position 0 goes, controller 0 reads
// -1 and the others read 0 and 1.
TEST_F(TrackBikes, RemovingSlotZeroOfThreeMovesTheOtherControllersDown)
{
    LogCapture quiet;
    Bike& first = localBike(0, 10);
    localBike(1, 11);
    localBike(2, 12);
    track().removeLocalBike(&first, false);
    EXPECT_EQ(slots(), (std::vector<int32_t>{-1, 0, 1, -1}));
    EXPECT_EQ(track().getLocalBikeCount(), 2u);
    EXPECT_EQ(track().getLocalBike(0)->getBikeNumber(), 11u);
    // The removed bike is kept with the controller it had, which is what lets a restore put it
    // back under the same one.
    ASSERT_EQ(track().getRemovedBikeCount(), 1u);
    EXPECT_EQ(track().getRemovedBike(0)->controllerIndex, 0);
    EXPECT_EQ(track().getRemovedBike(0)->bike, &first);
    EXPECT_FALSE(first.isAddedToTrack());
}

// Without force the call leaves a lone bike in place. With force the list may become empty, and
// the bike is still recorded as removed.
TEST_F(TrackBikes, TheLastLocalBikeIsRemovedOnlyWithForce)
{
    LogCapture quiet;
    Bike& only = localBike(1, 0);
    track().removeLocalBike(&only, false);
    EXPECT_EQ(track().getLocalBikeCount(), 1u);
    track().removeLocalBike(&only, true);
    EXPECT_EQ(track().getLocalBikeCount(), 0u);
    EXPECT_EQ(slots(), (std::vector<int32_t>{-1, -1, -1, -1}));
    EXPECT_EQ(track().getRemovedBikeCount(), 1u);
}

// Restored bikes are appended in the order they were removed, not at their old positions. Removing
// b and then a leaves c alone at position 0; b returns at 1 and a at 2, so controllers 0, 1, 2
// read 2, 1, 0.
TEST_F(TrackBikes, RestoredBikesComeBackInRemovalOrderUnderTheirControllers)
{
    LogCapture quiet;
    Bike& a = localBike(0, 10);
    Bike& b = localBike(1, 11);
    Bike& c = localBike(2, 12);
    track().removeLocalBike(&b, false);
    track().removeLocalBike(&a, false);
    track().restoreBikes();
    ASSERT_EQ(track().getLocalBikeCount(), 3u);
    EXPECT_EQ(track().getLocalBike(0), &c);
    EXPECT_EQ(track().getLocalBike(1), &b);
    EXPECT_EQ(track().getLocalBike(2), &a);
    EXPECT_EQ(slots(), (std::vector<int32_t>{2, 1, 0, -1}));
    EXPECT_EQ(track().getRemovedBikeCount(), 0u);
    EXPECT_TRUE(a.isAddedToTrack());
}

TEST_F(TrackBikes, EmptyRespawnLogsZeroAndDoesNothingElse)
{
    LogCapture log;
    track().respawnBikes(kz::Vector3<float>(5, 0, 0));
    EXPECT_NE(log.finish().find("Respawning 0 bikes!\n"), std::string::npos);
}

// All local bikes respawn at rest; one of two gets 0.68 of the asking bike's velocity along the
// line (+x here).
TEST_F(TrackBikes, RespawnOfAllBikesIsAtRestAndOfOneOfTwoAtASharedSpeed)
{
    addCheckpoint(0.0f, 50.0f);
    addCheckpoint(40.0f, 150.0f);
    LogCapture quiet;
    Bike& first = localBike(0, 0);
    Bike& second = localBike(1, 1);
    // Both bikes need a checkpoint and a place on the line before they respawn; 50.25 lies a
    // quarter of the way into segment 50.
    for (Bike* bike : {&first, &second}) {
        bike->setCheckpoint(node(0));
        BikeTestAccess::setLinePosition(*bike, 50, 50.25f);
    }
    EXPECT_TRUE(track().queueForRespawn(&first));
    // A bike already queued is refused, so the queue holds two entries here, the same number as
    // the local bikes, which makes this the respawn at rest.
    EXPECT_FALSE(track().queueForRespawn(&first));
    EXPECT_TRUE(track().queueForRespawn(&second));
    track().respawnBikes(kz::Vector3<float>(10, 0, 3));
    EXPECT_NEAR(first.getVelocity().getLength(), 0.0f, 1e-4f);
    EXPECT_NEAR(second.getVelocity().getLength(), 0.0f, 1e-4f);
    EXPECT_EQ(track().getRespawnCount(), 0u);

    track().queueForRespawn(&second);
    // Puts the bike back on segment 50, so the shared speed is measured along the same stretch of
    // line as before.
    BikeTestAccess::setLinePosition(second, 50, 50.25f);
    track().respawnBikes(kz::Vector3<float>(10, 0, 3));
    const kz::Vector3<float> v = second.getVelocity();
    // 0.68 of the 10 along +x gives 6.8. The 3 along z is across the line and adds nothing.
    EXPECT_NEAR(v.x, 6.8f, 0.05f);
    EXPECT_NEAR(v.z, 0.0f, 0.05f);
}

// A respawn on the last segment of the line reads no point beyond it.
TEST_F(TrackBikes, RespawnSpeedOnTheLastSegmentStaysInTheLine)
{
    LogCapture quiet;
    Bike& bike = localBike(0, 0);
    // Segment i joins samples i and i + 1, so the last segment starts at the sample count minus 2.
    // One higher would need a point past the end.
    const int32_t last = track().getDrivingLines().getLine(0)->getSampleCount() - 2;
    BikeTestAccess::setLinePosition(bike, last, static_cast<float>(last) + 0.5f);
    bike.setRespawnSpeed(kz::Vector3<float>(4, 0, 0));
    EXPECT_NEAR(bike.getVelocity().x, 4.0f, 0.05f);
}

// The active bikes in order of progress, the race position of each game type.
TEST_F(TrackBikes, ActiveBikesAreRankedByProgressAndFinishedOnesLeaveTheRanking)
{
    LogCapture quiet;
    Bike& a = localBike(0, 0);
    Bike& b = localBike(1, 1);
    Bike& c = localBike(2, 2);
    BikeTestAccess::setLinePosition(a, 10, 10.0f);
    BikeTestAccess::setLinePosition(b, 30, 30.0f);
    BikeTestAccess::setLinePosition(c, 20, 20.0f);
    // By position c (20) would rank between b (30) and a (10), but its race is over, so the
    // collected order is b, a.
    c.addFlags(Bike::FlagRaceOver);
    kz::DynamicArray<Bike*> active{2};
    track().collectActiveBikes(active);
    ASSERT_EQ(active.getCount(), 2);
    EXPECT_EQ(active[0], &b);
    EXPECT_EQ(active[1], &a);
    EXPECT_EQ(track().getLocalRacePosition(), 1);
    TrackTestAccess::setGameType(track(), Track::GameTypeLocalMultiplayer);
    b.addFlags(Bike::FlagFinishReached);
    EXPECT_EQ(track().getLocalRacePosition(), 1);
}

TEST_F(TrackBikes, ControllerBikeIdsAreKeptPerController)
{
    const int32_t ids[Track::kMaxBikes] = {4, 7, 9, 2};
    track().setControllerBikeIds(ids);
    EXPECT_EQ(track().getControllerBikeId(1), 7);
    // Controller 4 is past the four stored ids and gives -1.
    EXPECT_EQ(track().getControllerBikeId(4), -1);
}

// Removing a checkpoint or clearing them leaves no bike and no queued reset on a freed node.
TEST_F(TrackBikes, BikesAndQueuedResetsLeaveFreedCheckpointNodes)
{
    addCheckpoint(-10.0f, 0.0f);
    Checkpoint* second = addCheckpoint(1.0f, 20.0f);
    addCheckpoint(60.0f, 200.0f);
    LogCapture quiet;
    Bike& bike = localBike(0, 0);
    bike.setCheckpoint(node(1));
    // Queues a reset that holds node 1, the node about to be freed. The bike and the queued
    // operation each keep their own pointer to it, so both have to move to the checkpoint before
    // it.
    bike.startReset(false, 0x8, node(1), false);
    ASSERT_TRUE(track().removeCheckpoint(second->m_object));
    EXPECT_EQ(bike.getCheckpoint(), node(0));
    const auto* reset = static_cast<const DOTrackReset*>(queue().getOperation(3, 0));
    EXPECT_EQ(reset->m_pCheckpoint, node(0));
    // With no checkpoint left to fall back on, both pointers must become null. The operation
    // itself stays in the queue, so it can still be read here.
    track().clearCheckpoints();
    EXPECT_EQ(bike.getCheckpoint(), nullptr);
    EXPECT_EQ(reset->m_pCheckpoint, nullptr);
}

// A read record reaches every local bike; the saved one is the first local bike's.
TEST_F(TrackBikes, BikeSettingsReachEveryLocalBikeAndAreSavedFromTheFirst)
{
    LogCapture quiet;
    Bike& first = localBike(0, 0);
    Bike& second = localBike(1, 1);
    BikeSettingsRecord& record = track().getBikeSettingsRecord();
    record.store(BikeSettingsRecord::Power, 2.0f);
    record.store(BikeSettingsRecord::BikeLockToLine, 1.0f);
    record.setRead(true);
    track().applyBikeSettingsRecord();
    for (Bike* bike : {&first, &second}) {
        EXPECT_FLOAT_EQ(bike->m_powerFactor, 2.0f);
        EXPECT_TRUE(bike->m_bikeLockToDrivingLine);
        // The record was given no engine brake value, and the factor reads 1.
        EXPECT_FLOAT_EQ(bike->m_engineBrakeFactor, 1.0f);
    }
    // Different powers on the two bikes show which one is saved: 3 comes from the first, 5 would
    // mean the second.
    first.setPower(3.0f);
    second.setPower(5.0f);
    first.m_riderSounds = false;
    BikeSettingsRecord saved;
    ASSERT_TRUE(track().captureBikeSettings(saved));
    EXPECT_FLOAT_EQ(saved.value(BikeSettingsRecord::Power), 3.0f);
    EXPECT_FALSE(saved.flag(BikeSettingsRecord::RiderSounds));
    EXPECT_TRUE(saved.flag(BikeSettingsRecord::BikeLockToLine));
    EXPECT_EQ(saved.source(BikeSettingsRecord::RiderObjectGravity), BikeSettingsRecord::Source::Stored);
}

// The single-player start takes a built-in track's game mode from the game's track catalogue; a
// track the catalogue lacks keeps the mode it had and says so once.
TEST_F(TrackBikes, SinglePlayerStartTakesTheCatalogueGameMode)
{
    zvtest::ScratchFolder folder("catalogue-modes");
    const std::string path = folder.write("tracks.xml", "<Tracks>\n"
                                                        "<Track id=\"1\" mode=\"supercross\"/>\n"
                                                        "<Track id=\"2\" mode=\"endurance\"/>\n"
                                                        "</Tracks>\n");
    std::unique_ptr<kz::file::FileManager> files;
    // Creates a file manager just when none exists yet, and keeps it alive until the test ends.
    if (kz::file::g_fileManager == nullptr)
        files.reset(kz::file::createFileManager());
    ASSERT_TRUE(m_game->game->m_pTrackInfoManager->addTrackPack(0, kz::String(path.c_str())));
    struct Case {
        uint16_t trackId;
        int32_t expectedMode;
        bool warned;
    };
    // Tracks 1 and 2 are in the file written above. Track 3 is not, so it keeps the mode set
    // before the start and the log names it.
    const Case cases[] = {{1, Track::kGameModeSupercross, false}, {2, 4, false}, {3, 0, true}};
    for (const Case& c : cases) {
        // Clears the mode left by the previous case; otherwise track 3 would keep the 4 that track
        // 2 set.
        track().setGameMode(0);
        track().setTrackReference(false, c.trackId);
        LogCapture log;
        track().initSinglePlayer();
        const std::string text = log.finish();
        EXPECT_EQ(track().getGameMode(), c.expectedMode) << "track " << c.trackId;
        EXPECT_EQ(text.find("Could not find track info under " + std::to_string(c.trackId)) != std::string::npos,
                  c.warned)
            << text;
    }
}

// The single player rides with the active user's controller (the profile manager's active
// index); without an active user, or with an index past the four pads, with controller 0.
TEST_F(TrackBikes, SinglePlayerRidesWithTheActiveUsersController)
{
    const std::pair<uint32_t, int32_t> cases[] = {{0, 0}, {2, 2}, {3, 3}, {GameUtils::kNoActivePlayer, 0}, {7, 0}};
    for (const auto& [active, controller] : cases) {
        // The init capture copies the value into the lambda. C++17 does not allow a structured
        // binding to be captured by name, and the source stays installed after this iteration.
        GameUtils::setActivePlayerSource([active = active] { return active; });
        {
            LogCapture quiet;
            track().initSinglePlayer();
        }
        ASSERT_NE(track().getLocalBike(0), nullptr) << active;
        EXPECT_EQ(track().getLocalBike(0)->getControllerIndex(), controller) << active;
        // The lone bike is first in the list, so the chosen controller's entry is 0 whichever
        // controller that is.
        EXPECT_EQ(track().getControllerSlot(controller), 0) << active;
    }
    // The source is shared by the whole process, so it is removed before other tests run.
    GameUtils::setActivePlayerSource(nullptr);
}

// A bike type the catalogue lacks, or one without a usable configuration, would leave the bike
// without its physics values, unable to move off the start: the local bike rides the free bike
// (4) instead, and the log says so.
TEST_F(TrackBikes, ABikeTypeTheCatalogueCannotBuildRidesTheFreeBike)
{
    std::unique_ptr<BikeInfoManager> catalogue = readCatalogue();
    m_game->game->m_pBikeInfoManager = catalogue.get();
    const struct {
        int32_t asked;
        bool replaced;
    } cases[] = {{4, false}, {0, true}, {5, true}, {77, true}, {-1, true}};
    for (const auto& c : cases) {
        // The same id for all four controllers makes the result independent of which one the
        // single player rides with.
        const int32_t ids[Track::kMaxBikes] = {c.asked, c.asked, c.asked, c.asked};
        track().setControllerBikeIds(ids);
        LogCapture log;
        track().initSinglePlayer();
        const std::string text = log.finish();
        ASSERT_NE(track().getLocalBike(0), nullptr) << c.asked;
        EXPECT_EQ(track().getLocalBike(0)->getBikeId(), 4) << c.asked;
        const std::string line =
            "Bike type " + std::to_string(c.asked) + " is not one the catalogue can build: bike 0 rides bike type 4\n";
        EXPECT_EQ(text.find(line) != std::string::npos, c.replaced) << text;
    }
    // The game holds a plain pointer, so it is cleared before the catalogue is destroyed at the
    // end of the test.
    m_game->game->m_pBikeInfoManager = nullptr;
}

} // namespace track_bikes_test
