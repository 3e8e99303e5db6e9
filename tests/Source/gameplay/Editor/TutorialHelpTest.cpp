// The tutorial help messages in a headless race on the sample data, with the contract movie as the
// menus: a checkpoint of the track fires a developer event of the tutorial kind, the race pauses
// under the message's dialog and resumes from the checkpoint once the dialog is answered; the
// message ids, a played-back recording, an answer while the pause is still on its way, the menus'
// queries and showing the message again.

#include "Source/UserInterface/tDialogHandler.h"
#include "Source/gameplay/Editor/tTutorialHandler.h"
#include "Source/gameplay/logic/Events/tEventDeveloper.h"
#include "Source/gameplay/logic/tImpulseSender.h"
#include "Source/gameplay/logic/tTriggerCheckpoint.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/replay/tUserInputRecorder.h"
#include "tests/Source/UserInterface/ContractMovie.h"
#include "tests/Source/gameplay/Editor/TestDriveWorld.h"
#include "tools/racefixture/AutoPilot.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <cstdio>
#include <string>
#include <vector>

namespace tutorial_help_test {

using zvtest::LogCapture;
using Vec3 = kz::Vector3<float>;

constexpr int32_t kHelpNumber = 7;
// Steps a ride may take to reach a point of the track (a minute and a half).
constexpr int32_t kRideSteps = 5400;
const char* const kDialogPath = "MenuManager.execute.openTutorialMessage";

// The game's developer event as a library object: the sample library places none.
const char* const kDeveloperEventLibrary =
    "<collection><categories><category name=\"Root\"><objects>"
    "<object name=\"Developer event\" filename=\"objects/marker.scn\" ID=\"0x8D0AE9D6\" type=\"0\" packageID=\"0\">"
    "<definition><creationDate value=\"0\"/><object gameGroupID=\"event\"><variations>"
    "<variation variation=\"1\"/></variations></object></definition></object>"
    "</objects></category></categories></collection>";

// The race world with a dialog handler, the tutorial handler and the contract movie as the menus,
// on track 1 whose middle checkpoint fires a tutorial event of message 7 (not again when the race
// restarts from it), the race started and recorded as the play state starts it.
class TutorialRace : public zvtest::SampleRaceWorld {
protected:
    void SetUp() override
    {
        m_extraLibrary = kDeveloperEventLibrary;
        SampleRaceWorld::SetUp();
        if (HasFatalFailure())
            return;
        m_pilot = std::make_unique<racefixture::AutoPilot>(m_world->pads(), 0);
        game().m_pDialogHandler = new DialogHandler();
        game().m_pTutorialHandler = new TutorialHandler();
        startContractMenus();
        loadEditedSampleTrack([this] {
            kz::BaseObject* help = place(librarytypes::kEventDeveloper, Vec3(2.0f, 0.0f, -6.0f));
            ASSERT_NE(help, nullptr);
            kz::BaseObject* middle = track().getCheckpointNodeAt(1)->m_value->m_object;
            TriggerSystemManager& triggers = *game().m_pTriggerSystemManager;
            auto* event = dynamic_cast<TriggerSystem::EventDeveloper*>(triggers.findEvent(help));
            auto* gate = dynamic_cast<TriggerSystem::TriggerCheckpoint*>(triggers.findTrigger(middle));
            ASSERT_NE(event, nullptr);
            ASSERT_NE(gate, nullptr);
            event->setDeveloperType(TriggerSystem::EventDeveloper::kTypeTutorial);
            event->setDeveloperId(kHelpNumber);
            gate->setSendInRestart(false);
            triggers.findSender(middle)->setOutput(0, triggers.findListener(help));
        });
        if (HasFatalFailure())
            return;
        LogCapture quiet;
        m_world->resetToStart(Track::ResetStartRecording);
        ASSERT_TRUE(m_world->stepUntilStarted(400));
        takeTrace();
    }
    void TearDown() override
    {
        if (m_previousSink != nullptr || zvtest::g_contractTrace != nullptr) {
            kz::setLogSink(m_previousSink);
            zvtest::g_contractTrace = nullptr;
            zvtest::g_contractLog = nullptr;
            UiStateManager::clear();
        }
        SampleRaceWorld::TearDown();
    }

    // The contract movie as the game's menus, found in a folder of the test's own.
    void startContractMenus()
    {
        m_scratch.write("TutorialContract.swf", zvtest::readWholeFile(ZV_CONTRACT_MOVIE));
        ASSERT_TRUE(data().files().mountDirectory(kz::String(m_scratch.path().c_str()), kz::String("contract:")));
        game().m_pMenuManager = new kz::FlashMenuHost();
        registerUserInterfaceBindings(game().m_pMenuManager);
        kz::FlashMenuHost::registerNativeFunction("__trace", zvtest::contractTrace);
        kz::FlashMenuHost::registerNativeFunction("__result", zvtest::contractResult);
        kz::FlashMenuHost::registerNativeFunction("__ready", zvtest::contractReady);
        game().m_pMenuMovie = game().m_pMenuManager->loadMovie("TutorialContract.swf");
        ASSERT_NE(game().m_pMenuMovie, nullptr);
        UiStateManager::clear();
        zvtest::g_contractTrace = &m_trace;
        zvtest::g_contractLog = &m_log;
        m_previousSink = kz::setLogSink(zvtest::contractLogSink);
        game().m_pMenuMovie->callFunction("Contract.ready");
    }

    TutorialHandler& help() { return *game().m_pTutorialHandler; }
    // One race step as the play state runs it, then the Menu thread's pass over rows 6 and 7.
    void step()
    {
        m_world->step();
        menuPass();
    }
    void steps(int count)
    {
        for (int i = 0; i < count; ++i)
            step();
    }
    void menuPass()
    {
        game().m_pDelayedOperationQueue->processRow(GameBase::kFirstMenuRow);
        game().m_pDelayedOperationQueue->processRow(GameBase::kSecondMenuRow);
    }
    std::vector<std::string> takeTrace() { return std::exchange(m_trace, {}); }
    // The trace lines of the tutorial dialog.
    std::vector<std::string> takeDialogs()
    {
        std::vector<std::string> dialogs;
        for (const std::string& line : takeTrace())
            if (line.find(kDialogPath) != std::string::npos)
                dialogs.push_back(line);
        return dialogs;
    }
    // The autopilot rides until the condition holds; false after the bound.
    bool rideUntil(const std::function<bool()>& done, int32_t bound = kRideSteps)
    {
        for (int32_t i = 0; i < bound; ++i) {
            if (done())
                return true;
            if (track().getState() == Track::StateStarted && !track().isPaused())
                m_pilot->drive(track(), *bike());
            step();
        }
        return done();
    }
    // Resets of the bike waiting on their row.
    uint32_t queuedResets() { return game().m_pDelayedOperationQueue->getCount(TutorialHandler::kResetRow); }

    zvtest::ScratchFolder m_scratch{"tutorial-contract"};
    std::vector<std::string> m_trace;
    std::vector<std::string> m_log;
    kz::LogSink m_previousSink = nullptr;
    std::unique_ptr<racefixture::AutoPilot> m_pilot;
};

// The rider reaches the middle checkpoint: the race pauses under message 7's dialog, stays paused
// while it is open, and goes on from the checkpoint once the player closes it, to the finish.
TEST_F(TutorialRace, TheCheckpointsHelpMessagePausesTheRaceUntilTheDialogIsClosed)
{
    EXPECT_FALSE(help().hasActiveTutorialHelp());
    ASSERT_TRUE(rideUntil([this] { return help().isMessageOpen(); })) << "the ride never reached the message";
    EXPECT_EQ(help().getCurrentMessage(), kHelpNumber);
    EXPECT_EQ(bikeCheckpoint(), 1);
    EXPECT_TRUE(game().isTutorialPopupShowing());
    // The pause is queued with the dialog and lands in the next frame.
    step();
    EXPECT_TRUE(track().isPaused());
    std::vector<std::string> dialogs = takeDialogs();
    zvtest::expectGolden("tutorialMessage", dialogs);
    ASSERT_EQ(dialogs.size(), 1u);

    const uint32_t ticks = track().getRaceTicks();
    const Vec3 held = bike()->getBikeBodyPosition();
    steps(60);
    EXPECT_TRUE(track().isPaused());
    EXPECT_EQ(track().getRaceTicks(), ticks);
    EXPECT_NEAR((bike()->getBikeBodyPosition() - held).getLength(), 0.0f, 1e-4f);
    EXPECT_TRUE(help().hasActiveTutorialHelp());

    // The menus report the dialog closed.
    game().m_pDialogHandler->dialogReturn(1, 0);
    EXPECT_FALSE(game().isTutorialPopupShowing());
    step();
    EXPECT_FALSE(track().isPaused());
    EXPECT_EQ(bikeCheckpoint(), 1);
    const Vec3 gate = track().getCheckpointNodeAt(1)->m_value->getLinePosition(bike()->getDrivingLine(), false);
    const Vec3 restart = bike()->getBikeBodyPosition();
    std::printf("[ tutorial ] paused at race tick %u at x %.2f; restarted at x %.2f, the checkpoint at x %.2f\n", ticks,
                static_cast<double>(held.x), static_cast<double>(restart.x), static_cast<double>(gate.x));
    EXPECT_NEAR(restart.x, gate.x, 2.0f) << "the bike goes on from the checkpoint";
    const bool finished = rideUntil([this] { return track().getState() >= Track::StateLocallyFinished; });
    EXPECT_TRUE(finished) << "the race did not go on to the finish";
    EXPECT_GT(track().getRaceTicks(), ticks);
    EXPECT_TRUE(takeDialogs().empty()) << "the restart at the checkpoint shows the message once only";
    // The message stays for the menus to show it again.
    EXPECT_EQ(help().getCurrentMessage(), kHelpNumber);
}

// The ids carry the number in at least three digits.
TEST_F(TutorialRace, MessagesAreLookedUpUnderTheirNumberInAtLeastThreeDigits)
{
    struct Case {
        int32_t number;
        const char* title;
        const char* text;
    } cases[] = {
        {7, "TUTORIAL_HELP_MESSAGE_TITLE_007", "TUTORIAL_HELP_MESSAGE_TEXT_007"},
        {1234, "TUTORIAL_HELP_MESSAGE_TITLE_1234", "TUTORIAL_HELP_MESSAGE_TEXT_1234"},
    };
    uint32_t dialog = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(std::string(TutorialHandler::messageId(TutorialHandler::kTitleFormat, c.number).getData()), c.title);
        EXPECT_EQ(std::string(TutorialHandler::messageId(TutorialHandler::kTextFormat, c.number).getData()), c.text);
        help().showMessage(c.number);
        // The dialog reaches the menus in this frame; the pause, queued a frame ahead, in the next.
        steps(2);
        ++dialog;
        const std::vector<std::string> dialogs = takeDialogs();
        ASSERT_EQ(dialogs.size(), 1u);
        // Without the localised texts the ids stand for them.
        EXPECT_EQ(dialogs[0], "row6 " + std::string(kDialogPath) + "({id: " + std::to_string(dialog) +
                                  ", tutorialId: " + std::to_string(c.number) + ", title: \"" + c.title +
                                  "\", message: \"" + c.text + "\", userChoises: [\"" + TutorialHandler::kButtonId +
                                  "\"]})");
        EXPECT_TRUE(track().isPaused());
        game().m_pDialogHandler->dialogReturn(dialog, 0);
        step();
        EXPECT_FALSE(track().isPaused());
    }
}

// A recording played back shows no dialog, but the number is kept and the race still pauses.
TEST_F(TutorialRace, PlaybackRemembersTheMessageAndPausesWithoutADialog)
{
    m_world->inputRecorder().startPlayback();
    help().showMessage(kHelpNumber);
    EXPECT_FALSE(help().isMessageOpen());
    EXPECT_FALSE(game().isTutorialPopupShowing());
    EXPECT_EQ(help().getCurrentMessage(), kHelpNumber);
    EXPECT_TRUE(bike()->hasFlag(Bike::FlagResetPending));
    // The rows between frames and the Menu thread's; the race's own step would play back.
    for (int i = 0; i < 2; ++i) {
        game().m_pDelayedOperationQueue->processAll();
        menuPass();
    }
    EXPECT_TRUE(takeDialogs().empty());
    EXPECT_TRUE(track().isPaused());
    EXPECT_EQ(game().m_pDialogHandler->getCounter(), 0u);
}

// Closing the dialog before its pause has landed: the reset is forced past the pending one, and
// the pause on its way does not hold the race afterwards.
TEST_F(TutorialRace, ClosingForcesTheCheckpointResetEvenWhileThePauseIsPending)
{
    ASSERT_TRUE(rideUntil([this] { return help().isMessageOpen(); })) << "the ride never reached the message";
    const int32_t reached = bikeCheckpoint();
    const uint32_t faults = bike()->getFaults();
    ASSERT_TRUE(bike()->hasFlag(Bike::FlagResetPending));
    ASSERT_EQ(queuedResets(), 1u);
    game().m_pDialogHandler->dialogReturn(1, 0);
    EXPECT_EQ(queuedResets(), 2u) << "the forced reset joins the pending one";
    EXPECT_FALSE(help().isMessageOpen());
    for (int i = 0; i < 5; ++i) {
        step();
        EXPECT_FALSE(track().isPaused()) << "frame " << i;
    }
    EXPECT_EQ(queuedResets(), 0u);
    EXPECT_FALSE(bike()->hasFlag(Bike::FlagResetPending));
    EXPECT_EQ(bikeCheckpoint(), reached);
    // The reset at the bike's checkpoint counts as one.
    EXPECT_EQ(bike()->getFaults(), faults + 1);
}

// The menus' queries: nothing before a message on the run; afterwards showing it again opens the
// dialog anew and pauses the race, and closing it resumes the race as the first time.
TEST_F(TutorialRace, TheMenusShowTheRunsMessageAgainOnlyOnceOneWasShown)
{
    EXPECT_FALSE(help().hasActiveTutorialHelp());
    help().showPreviousMessage();
    step();
    EXPECT_TRUE(takeDialogs().empty());
    EXPECT_EQ(queuedResets(), 0u);
    EXPECT_FALSE(track().isPaused());

    help().showMessage(kHelpNumber);
    steps(2);
    ASSERT_TRUE(track().isPaused());
    game().m_pDialogHandler->dialogReturn(1, 0);
    step();
    takeDialogs();
    ASSERT_FALSE(track().isPaused());
    EXPECT_TRUE(help().hasActiveTutorialHelp());

    help().showPreviousMessage();
    EXPECT_TRUE(help().isMessageOpen());
    steps(2);
    const std::vector<std::string> again = takeDialogs();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_NE(again[0].find("{id: 2, tutorialId: 7,"), std::string::npos) << again[0];
    EXPECT_TRUE(track().isPaused());
    game().m_pDialogHandler->dialogReturn(2, 0);
    step();
    EXPECT_FALSE(track().isPaused());
    EXPECT_TRUE(help().hasActiveTutorialHelp());

    // A profile change forgets the message; the bike without a checkpoint has none either.
    help().reset();
    EXPECT_FALSE(help().hasActiveTutorialHelp());
    help().showMessage(kHelpNumber);
    bike()->setCheckpoint(nullptr);
    EXPECT_FALSE(help().hasActiveTutorialHelp());
}

// Without a local bike the message only keeps its number and opens its dialog.
TEST_F(TutorialRace, WithoutALocalBikeNoResetIsAskedFor)
{
    track().removeLocalBike(bike(), true);
    ASSERT_EQ(bike(), nullptr);
    help().showMessage(kHelpNumber);
    EXPECT_EQ(queuedResets(), 0u);
    EXPECT_EQ(help().getCurrentMessage(), kHelpNumber);
    EXPECT_FALSE(help().hasActiveTutorialHelp());
    menuPass();
    EXPECT_EQ(takeDialogs().size(), 1u);
    game().m_pDialogHandler->dialogReturn(1, 0);
    EXPECT_EQ(queuedResets(), 0u);
    EXPECT_FALSE(help().isMessageOpen());
}

} // namespace tutorial_help_test
