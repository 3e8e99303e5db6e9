/*
 * Checks the calls the game sends to the menus through the delayed operation queue. A test queues
 * an operation, directly or through FlashCallBacks, runs menu or main passes, and compares the
 * trace of what the movie received, where "row6" names the queue row that ran it. ready() comes
 * before the calls that are meant to arrive. The other cases cover what happens when the movie,
 * the texture or the storage device is absent, and how a queued call holds back the rebuilding of
 * the menus.
 */
#include "Source/DelayedOperation/tDOFlashCallBack.h"
#include "Source/DelayedOperation/tDOFlashCallBackWithDeviceCheck.h"
#include "Source/DelayedOperation/tDOMenuCall.h"
#include "Source/DelayedOperation/tDOSendScreenshot.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "kz/system/kzSystem.h"

#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/track/tTrack.h"

#include "tests/Source/UserInterface/ContractMovie.h"
#include "tests/Source/gameplay/TrackTestAccess.h"
#include "tests/support/ProcessStorageDevice.h"

namespace {

using zvtest::ContractMovie;

// The sprite goes over the player's bike only once it has crashed: shown at once by the queued
// operation's run in the third menu pass, with its two log lines; nothing without a track, a bike
// or the crash.
TEST_F(ContractMovie, TheOverlaySpriteShowsOverACrashedBikeInTheThirdMenuPass)
{
    struct Case {
        bool track;
        bool bike;
        bool crashed;
    };
    // After the full case each row takes away one more condition: the crash, then the bike, then
    // the track.
    const Case cases[] = {{true, true, true}, {true, true, false}, {true, false, false}, {false, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "track " << c.track << " bike " << c.bike << " crashed " << c.crashed);
        // The first case logs both lines, which would otherwise still be found by the cases that
        // expect none.
        m_log.clear();
        Track track;
        if (c.bike) {
            // The track owns its bikes.
            Bike* bike = new Bike(track, 0);
            TrackTestAccess::addLocalBike(track, bike);
            if (c.crashed)
                bike->addFlags(Bike::FlagCrashProcessed);
        }
        m_game->m_pTrack = c.track ? &track : nullptr;
        ready();
        FlashCallBacks::showInGameOverlaySprite(320.0f, 180.0f, 0.5f, true, true);
        menuPass();
        menuPass();
        EXPECT_TRUE(takeTrace().empty());
        menuPass();
        const bool shown = c.track && c.bike && c.crashed;
        EXPECT_EQ(takeTrace(), shown ? std::vector<std::string>{"row6 MenuManager.execute.showInGameBailoutSprite({type: 0, x: 320, y: 180})"}
                                     : std::vector<std::string>{});
        EXPECT_EQ(logged("X: 320.000000 Y: 180.000000"), shown);
        EXPECT_EQ(logged("show crash/bailout text! 0"), shown);
        // The track is local to this turn of the loop and is destroyed right after this line, so
        // the game must let go of it first.
        m_game->m_pTrack = nullptr;
    }
}

TEST_F(ContractMovie, AMenuCallWithoutTheMovieIsLost)
{
    ready();
    delete m_game->m_pMenuMovie;
    // The pointer is cleared along with the delete, because the queued operation looks at it to
    // decide that the call is lost.
    m_game->m_pMenuMovie = nullptr;
    FlashCallBacks::queueOperation(new DOFlashCallBack("MenuManager.execute.showCrashInfo"), 6);
    menuPass();
    EXPECT_EQ(takeTrace(), (std::vector<std::string>{"Lost MenuManager.execute.showCrashInfo"}));
}

// Every constructor keeps its values in order; the three-values form with frames waits.
TEST(DOFlashCallBack, EveryFormKeepsItsValuesInOrder)
{
    using V = gameswf::as_value;
    EXPECT_EQ(DOFlashCallBack("a").m_arguments.size(), 0u);
    EXPECT_EQ(DOFlashCallBack("a", V(1)).m_arguments.size(), 1u);
    EXPECT_EQ(DOFlashCallBack("a", V(1), V(2)).m_arguments.size(), 2u);
    const DOFlashCallBack three("MenuManager.execute.showFinishDialog", V(1), V(2), V("x"));
    EXPECT_EQ(three.m_arguments.size(), 3u);
    EXPECT_EQ(three.m_framesToWait, 0);
    // The type of the last argument picks the form: the plain 4 is a number of frames to wait,
    // while V(4) below is a fourth value.
    const DOFlashCallBack delayed("a", V(1), V(2), V(3), 4);
    EXPECT_EQ(delayed.m_arguments.size(), 3u);
    EXPECT_EQ(delayed.m_framesToWait, 4);
    const DOFlashCallBack four("a", V(1), V(2), V(3), V(4));
    EXPECT_EQ(four.m_arguments.size(), 4u);
    EXPECT_EQ(four.m_arguments[3].to_number(), 4.0f);
    MenuValueArray many;
    for (int i = 0; i < 40; ++i)
        appendMenuValue(many, V(i));
    // The array has room for 48 but holds 40, so the copy below has to go by the count and not by
    // the capacity.
    EXPECT_EQ(many.capacity(), 48u);
    const DOFlashCallBack copied("a", many);
    EXPECT_EQ(copied.m_arguments.size(), 40u);
    EXPECT_EQ(copied.m_arguments[39].to_number(), 39.0f);
    EXPECT_STREQ(three.m_path.getData(), "MenuManager.execute.showFinishDialog");
}

// With a device the values pass unchanged; without one, value 2 becomes the replacement.
TEST_F(ContractMovie, TheDeviceCheckReplacesItsValueOnlyWithoutADevice)
{
    zvtest::ProcessStorageDevice devices;
    ready();
    devices.select();
    // The last argument holds the call back by one menu pass, so the first pass sends nothing and
    // the second sends it. The later call passes 0 and goes out in the very next pass.
    FlashCallBacks::userTrackDownloadCompleted(true, 12, 0, true, 7, 1);
    menuPass();
    EXPECT_TRUE(takeTrace().empty());
    menuPass();
    // Without a system instance no storage device is found. Values are counted from 0, so the
    // third one, 0, is replaced by the 7 given after it.
    kz::system::System::setInstance(nullptr);
    FlashCallBacks::userTrackDownloadCompleted(true, 12, 0, true, 7, 0);
    menuPass();
    EXPECT_EQ(takeTrace(), (std::vector<std::string>{"row6 MenuManager.execute.userTrackDownloadCompleted(true, 12, 0)",
                                                     "row6 MenuManager.execute.userTrackDownloadCompleted(true, 12, 7)"}));
}

TEST_F(ContractMovie, AScreenshotWithoutTextureSendsTheFailureAtOnce)
{
    ready();
    // Queued on row 6 with no frames to wait, so one menu pass is enough. The number 42 reaches
    // the movie as the text "42".
    m_game->m_pDelayedOperationQueue->queueOperation(new DOSendScreenshot(nullptr, 42), 6, 0);
    menuPass();
    EXPECT_EQ(takeTrace(), (std::vector<std::string>{"row6 MenuManager.execute.userTrackScreenshotLoadFailed(\"42\")"}));
}

// A DOMenuCall still queued holds the re-initialisation back until it has run.
TEST_F(ContractMovie, APendingMenuCallBlocksTheReinitialisation)
{
    ready();
    // This leaves one DOMenuCall in the queue, the 1 in the log line below.
    m_game->m_pMenuMovie->callFunction("Contract.call", gameswf::as_value("loadWorld"), gameswf::as_value(2));
    m_game->requestReinitMenus();
    // Kept to show that the refused attempt left the movie in place and did not build another.
    kz::FlashMovie* before = m_game->m_pMenuMovie;
    m_game->prepareTick(false);
    EXPECT_TRUE(logged("Could not reinit menus due to pending DOMenuCalls (1)"));
    EXPECT_EQ(m_game->m_pMenuMovie, before);
    // The request outlives the refusal, so the next tick after the queue has drained carries it
    // out without being asked again.
    EXPECT_TRUE(m_game->isReinitMenusRequested());
    mainPass();
    m_game->prepareTick(false);
    EXPECT_FALSE(m_game->isReinitMenusRequested());
    EXPECT_TRUE(logged("Reinit Finished!"));
}

} // namespace
