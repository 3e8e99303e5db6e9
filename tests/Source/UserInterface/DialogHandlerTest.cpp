/*
 * Follows dialogs from the game to the menus and their answers back. DialogHandler numbers a
 * dialog, keeps it pending and queues its message for the movie; dialogReturn with that number
 * then passes the caller's user value and the choice to the listener and ends the dialog. The
 * tests play the menus' part by calling dialogReturn themselves. The last one checks the messages
 * for the results of saving favourites, which go through FlashCallBacks alone.
 */
#include "Source/UserInterface/tDialogHandler.h"
#include "Source/UserInterface/tFlashCallbacks.h"

#include "tests/Source/UserInterface/ContractMovie.h"
#include "tests/support/ProcessStorageDevice.h"

namespace {

using zvtest::ContractMovie;

// Records each answer as "userValue:choice", so 7 answered with 2 reads "7:2". The handler keeps a
// plain pointer to it, and removeListener ends that use.
struct Answers : DialogHandler::DialogResultListener {
    void onDialogResult(uint32_t userValue, int32_t choice) override
    {
        lines.push_back(std::to_string(userValue) + ":" + std::to_string(choice));
    }
    std::vector<std::string> lines;
};

const kz::String kEmpty("");

TEST_F(ContractMovie, DialogsAreNumberedFromOneAndAnsweredOnce)
{
    ready();
    DialogHandler dialogs;
    Answers answers;
    // 7 is the caller's own value and comes back with the answer; the returned 1 is the dialog's
    // number. The choice passed as kEmpty is left out of the list the movie gets.
    EXPECT_EQ(dialogs.showDialog(7, &answers, kz::String("TITLE"), kz::String("TEXT"), kz::String("YES"), kEmpty,
                                 kz::String("NO"), false),
              1u);
    EXPECT_EQ(dialogs.showSimpleDialog(1, 12, &answers, kz::String("TIP"), kz::String("HELP"), kz::String("OK")), 2u);
    // The two messages wait on different rows: the main pass delivers row 0 and the menu pass row
    // 6.
    mainPass();
    menuPass();
    EXPECT_EQ(takeTrace(), (std::vector<std::string>{
                               "row0 MenuManager.AddFromGamecodeMessageB({id: 1, title: \"TITLE\", message: \"TEXT\", "
                               "userChoises: [\"YES\", \"NO\"]})",
                               "row6 MenuManager.execute.openTutorialMessage({id: 2, tutorialId: 12, title: \"TIP\", "
                               "message: \"HELP\", userChoises: [\"OK\"]})"}));
    dialogs.dialogReturn(1, 2);
    // The first answer ended dialog 1, so this one finds no match: it is logged and the listener
    // is not called again.
    dialogs.dialogReturn(1, 0);
    EXPECT_EQ(answers.lines, (std::vector<std::string>{"7:2"}));
    EXPECT_TRUE(logged("Dialog id did not match"));
    EXPECT_FALSE(dialogs.isPending(1));
    EXPECT_TRUE(dialogs.isPending(2));

    // Without a listener the answer only ends the dialog; a departed listener hears nothing.
    const uint32_t silent = dialogs.showDialog(0, nullptr, kz::String("T"), kz::String("M"), kz::String("OK"), kEmpty,
                                               kEmpty, false);
    dialogs.dialogReturn(silent, 0);
    EXPECT_FALSE(dialogs.isPending(silent));
    // Dialog 2 was still waiting for this listener and ends with it, unanswered.
    dialogs.removeListener(&answers);
    EXPECT_FALSE(dialogs.isPending(2));
    // The same message was logged by the repeated answer above and would satisfy the check below.
    m_log.clear();
    dialogs.dialogReturn(2, 0);
    EXPECT_EQ(answers.lines.size(), 1u);
    EXPECT_TRUE(logged("Dialog id did not match"));
}

// A dialog queued before the menus are ready waits for them instead of being lost; other calls
// are lost as before.
TEST_F(ContractMovie, ADialogQueuedBeforeReadyReachesTheMovieOnceReady)
{
    DialogHandler dialogs;
    Answers answers;
    dialogs.showDialog(3, &answers, kz::String("T"), kz::String("M"), kz::String("OK"), kEmpty, kEmpty, false);
    FlashCallBacks::addMessage("T", "M", true);
    mainPass();
    // The second pass shows that the dialog is still held and that the other message was lost
    // once, not kept for another try.
    mainPass();
    EXPECT_EQ(takeTrace(), (std::vector<std::string>{"Lost MenuManager.AddMessageA"}));
    ready();
    mainPass();
    EXPECT_EQ(takeTrace(), (std::vector<std::string>{
                               "row0 MenuManager.AddFromGamecodeMessageB({id: 1, title: \"T\", message: \"M\", "
                               "userChoises: [\"OK\"]})"}));
    // Once delivered the dialog has left the queue, so another pass sends nothing.
    mainPass();
    EXPECT_TRUE(takeTrace().empty());
}

TEST_F(ContractMovie, FavouriteSaveResultsNameTheirMessages)
{
    zvtest::ProcessStorageDevice devices;
    devices.select();
    ready();
    std::vector<std::string> lines;
    // Every line is prefixed with its kind, so the golden file shows which message belongs to
    // which result.
    for (int32_t kind = 0; kind <= 7; ++kind) {
        FlashCallBacks::showFavouriteSaveResult(kind);
        // Kind 3 is sent twice, first with the device and then without it. The system instance is
        // not put back, so kinds 4 to 7 run without a device too.
        if (kind == 3) {
            // Without a device the disk-full message becomes the removed device's.
            kz::system::System::setInstance(nullptr);
            FlashCallBacks::showFavouriteSaveResult(kind);
        }
        mainPass();
        for (std::string& line : takeTrace())
            lines.push_back(std::to_string(kind) + " " + line);
    }
    zvtest::expectGolden("favourites", lines);
}

} // namespace
