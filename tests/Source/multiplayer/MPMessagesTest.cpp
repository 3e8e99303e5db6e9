/*
 * Checks which texts the multiplayer messages choose, how they are put together and how they reach
 * the menus. The fixture loads a language file of its own, so an expected string shows which text
 * id was read. Tests then look at a returned box or text, at the calls waiting on row 6, or at the
 * movie's trace once the passes have run. Session errors, matchmaking errors and the waiting
 * message go out as row 6 calls. The link boxes go through the dialog handler instead, and the
 * answer to a button comes back through one listener, which may queue a further row 6 call.
 */
#include "Source/DelayedOperation/tDOFlashCallBack.h"
#include "Source/UserInterface/tDialogHandler.h"
#include "Source/multiplayer/tMPMessages.h"
#include "kz/localization/kzLocalizatorImpl.h"
#include "kz/online/kzGameSession.h"
#include "tests/Source/UserInterface/ContractMovie.h"

#include <memory>
#include <string>
#include <vector>

// Named: unity builds put this file beside others with helpers of their own.
namespace mp_messages_test {

using kz::online::GameSession;

// Every id the messages use, with a text that shows which one it is.
const char* const kMessagesTestIds[][2] = {
    {"MP_SESSION_ERROR", "Session error"},
    {"MP_SESSION_INIT_FAILED", "Could not create"},
    {"MP_SESSION_JOIN_FAILED", "Could not join"},
    {"MP_SESSION_START_FAILED", "Could not start"},
    {"MP_SESSION_END_FAILED", "Could not end"},
    {"MP_SESSION_REGISTRATION_FAILED", "Could not register"},
    {"MP_STATISTICS_WRITING_FAILED", "Could not write statistics"},
    {"MP_SESSION_OPERATION_FAILED", "Operation failed"},
    {"MP_HOST_LEFT", "The host left"},
    {"MP_HOST_DISCONNECTION", "The host disconnected"},
    {"MP_HOST_MIGRATION_FAILED", "No new host"},
    {"MP_INVALID_SESSION_SETTINGS", "bad session settings"},
    {"MP_INVALID_GAME_SETTINGS", "bad game settings"},
    {"MP_SESSION_NO_HOST", "no host"},
    {"MP_SESSION_NOT_FOUND", "not found"},
    {"MP_SESSION_FULL", "full"},
    {"MP_SESSION_NOT_REGISTERED", "not registered"},
    {"MP_SESSION_ARBITRATION_FAILED", "arbitration failed"},
    {"MP_TOO_FEW_PLAYERS", "too few players"},
    {"MP_ILLEGAL_OPERATION", "illegal operation"},
    {"MP_USER_OFFLINE", "offline"},
    {"MP_HOST_CONNECTION_FAILED", "host connection failed"},
    {"MP_HOST_CONNECTION_REFUSED", "host connection refused"},
    {"MP_PEER_CONNECTION_FAILED", "peer connection failed"},
    {"MP_SESSION_OPERATION_TIMEOUTED", "timed out"},
    {"MP_NETWORK_ERROR", "network error"},
    {"MP_MATCHMAKING_ERROR", "Matchmaking error"},
    {"MP_MATCHMAKING_NOTIFICATION", "Matchmaking"},
    {"MP_SESSION_SEARCH_FAILED", "Search failed"},
    {"MP_MATCHMAKING_NOT_ALLOWED", "Not allowed"},
    {"MP_COULD_NOT_FIND_SESSIONS", "No races found"},
    {"MP_MATCHMAKING_PARTY_SESSION_DISBANDED", "Party disbanded"},
    {"MP_STATISTICS_QUERY_FAILED", "Statistics query failed"},
    {"MP_WAITING_LIVE", "Waiting for the network"},
    {"MP_NAT_OPEN", "Open"},
    {"MP_NAT_MODERATE", "Moderate"},
    {"MP_NAT_STRICT", "Strict"},
    {"MP_NAT_CLOSED", "Closed"},
    {"MP_NAT_NA", "Unknown"},
    {"MESSAGEBOX_STEAM_VELBY_LINK_COMFIRM_TITLE", "Link accounts"},
    {"MESSAGEBOX_STEAM_VELBY_LINK_COMFIRM_CONTENT", "Link %s with %s? 100%%"},
    {"MESSAGEBOX_STEAM_VELBY_DIFFERENT_LINK_TITLE", "Linked elsewhere"},
    {"MESSAGEBOX_STEAM_VELBY_DIFFERENT_LINK_CONTENT", "%s is linked to another account than %s"},
    {"MESSAGEBOX_STEAM_VELBY_DIFFERENT_LINK_CONTENT_1", "At log-in: %s is linked elsewhere, not %s %d %n %s"},
    {"MENU_GENERAL_CONTROLLER_INFO_YES", "Yes"},
    {"MENU_GENERAL_CONTROLLER_INFO_NO", "No"},
    {"MENU_GENERAL_CONTROLLER_INFO_OK", "OK"},
};

// Lends the game two of its own members, the texts and the dialog handler, and takes both back in
// TearDown while they still exist. The two readers differ: delivered() runs the queued operations
// and returns what the movie saw, while menuCalls() lists the row 6 calls without running them and
// throws the queue away. A dialog still waiting on row 0 is lost if menuCalls() comes first.
class MPMessages : public zvtest::ContractMovie {
protected:
    void SetUp() override
    {
        // The base goes first because the scratch directory and the game object used below come
        // from it.
        ContractMovie::SetUp();
        std::string document = "<root>\n";
        // The texts are pasted into the XML without escaping, so an entry added to the table must
        // not hold characters such as & or <.
        for (const auto& entry : kMessagesTestIds)
            document +=
                std::string("\t<string name=\"") + entry[0] + "\">\n\t\t<value>" + entry[1] + "</value>\n\t</string>\n";
        m_scratch.write("localization/english/mp.xml", document + "</root>\n");
        // A fatal failure here makes gtest skip the test body, so no test compares against texts
        // that were not loaded.
        ASSERT_TRUE(m_texts.loadLanguageFile(kz::String("localization/english/mp.xml"), -1));
        kz::registerService(&m_texts, kz::ServiceLocalizator);
        m_game->m_pDialogHandler = &m_dialogs;
        ready();
        // Drops whatever ready() left in the trace; otherwise the first delivered() would return
        // those lines along with the box.
        takeTrace();
    }
    void TearDown() override
    {
        // Both pointers lead to members of this fixture, so they are withdrawn before the base
        // tears down the game and before the members are destroyed.
        m_game->m_pDialogHandler = nullptr;
        kz::unregisterService(kz::ServiceLocalizator);
        ContractMovie::TearDown();
    }
    // What the main pass shows next (the dialogs travel on row 0).
    std::vector<std::string> delivered()
    {
        mainPass();
        menuPass();
        // Taking the trace also empties it, so a later call returns only what was shown since this
        // one.
        return takeTrace();
    }
    // The menu calls waiting on row 6, "row6 <path>(<values>)" each; the queue is emptied.
    std::vector<std::string> menuCalls()
    {
        std::vector<std::string> calls;
        DelayedOperationQueue& queue = *m_game->m_pDelayedOperationQueue;
        for (uint32_t i = 0; i < queue.getCount(6); ++i) {
            // Other kinds of operation on the row are left out of the list, yet they are discarded
            // with the queue below.
            const auto* call = dynamic_cast<const DOFlashCallBack*>(queue.getOperation(6, i));
            if (call == nullptr)
                continue;
            // The line is the path followed by the values as the menus would print them, with
            // texts in quotes: a path p with the values "x" and 3 gives row6 p("x", 3).
            std::string line = std::string("row6 ") + call->m_path.getData() + "(";
            for (size_t a = 0; a < call->m_arguments.size(); ++a)
                line += (a == 0 ? "" : ", ") + zvtest::menuValueText(call->m_arguments[a]);
            calls.push_back(line + ")");
        }
        // Replacing the whole queue empties every row, not just row 6, and runs none of the
        // operations. The lines were copied into strings beforehand, and the reference taken above
        // must not be used after this point.
        delete m_game->m_pDelayedOperationQueue;
        m_game->m_pDelayedOperationQueue = new DelayedOperationQueue();
        return calls;
    }

    kz::localization::LocalizatorImpl m_texts{GameBase::kEnglish};
    // gtest builds a new fixture for each test, so the handler starts afresh and the link test can
    // count on the ids 1, 2 and 3.
    DialogHandler m_dialogs;
};

// Each session error composes its message from the kind's text and the reason's, under the
// session error title; the host's disconnection reads the reason only.
TEST_F(MPMessages, SessionErrorTexts)
{
    // The message is the kind's text, a space and the reason's text: "Could not join" and "full"
    // give "Could not join full". The space stays when the reason is empty, and a reason without a
    // text of its own appears by name, as ReasonTwoHosts does. A host disconnection has its own
    // wording for three reasons and a general one for a full session, while a failed migration
    // leaves the reason out.
    const struct {
        int32_t error;
        int32_t reason;
        const char* message;
    } cases[] = {
        {GameSession::ErrorJoinFailed, GameSession::ReasonSessionFull, "Could not join full"},
        {GameSession::ErrorJoinFailed, GameSession::ReasonNone, "Could not join "},
        {GameSession::ErrorCreateFailed, GameSession::ReasonTwoHosts, "Could not create ReasonTwoHosts"},
        {GameSession::ErrorStartFailed, GameSession::ReasonTimeout, "Could not start timed out"},
        {GameSession::ErrorEndFailed, GameSession::ReasonNetwork, "Could not end network error"},
        {GameSession::ErrorArbitration, GameSession::ReasonArbitrationFailed, "Could not register arbitration failed"},
        {GameSession::ErrorStatisticsWriting, GameSession::ReasonUserOffline, "Could not write statistics offline"},
        {GameSession::ErrorInternal, GameSession::ReasonInvalidState, "Operation failed ReasonInvalidState"},
        {GameSession::ErrorLeaveFailed, GameSession::ReasonNoHost, "Operation failed no host"},
        {GameSession::ErrorHostDisconnect, GameSession::ReasonRemoteRequest, "The host left"},
        {GameSession::ErrorHostDisconnect, GameSession::ReasonHostConnectionFailed, "host connection failed"},
        {GameSession::ErrorHostDisconnect, GameSession::ReasonHostConnectionRefused, "host connection refused"},
        {GameSession::ErrorHostDisconnect, GameSession::ReasonSessionFull, "The host disconnected"},
        {GameSession::ErrorHostMigration, GameSession::ReasonSessionFull, "No new host"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(mpmessages::errorName(c.error)) + " " + mpmessages::reasonName(c.reason));
        const mpmessages::ErrorBox box = mpmessages::sessionErrorBox(c.error, c.reason);
        EXPECT_STREQ(box.message.getData(), c.message);
        EXPECT_STREQ(box.title.getData(), "Session error");
    }
    // The same pair as the first case, now sent: the box's message and title become the first two
    // values of one queued call, followed by 3.
    mpmessages::showSessionError(GameSession::ErrorJoinFailed, GameSession::ReasonSessionFull);
    EXPECT_EQ(menuCalls(), std::vector<std::string>{
                               "row6 MenuManager.execute.sessionError(\"Could not join full\", \"Session error\", 3)"});
}

// Every reason's text: its own localised text, its name where it has none, empty for none.
TEST_F(MPMessages, ReasonTextsAndNames)
{
    // The position in this list is the reason's number, so the order must follow the enum: entry 7
    // is "full" and entry 24, the last, is "network error".
    const char* const expected[] = {
        "",
        "bad session settings",
        "bad game settings",
        "ReasonInvalidState",
        "ReasonInvalidTransition",
        "no host",
        "not found",
        "full",
        "not registered",
        "ReasonArbitrationRequired",
        "arbitration failed",
        "too few players",
        "ReasonTwoHosts",
        "ReasonLocalRequest",
        "ReasonRemoteRequest",
        "ReasonInsufficientPrivileges",
        "illegal operation",
        "ReasonKeyGenerationFailed",
        "ReasonUserNotJoined",
        "offline",
        "host connection failed",
        "host connection refused",
        "peer connection failed",
        "timed out",
        "network error",
    };
    for (int32_t reason = 0; reason < static_cast<int32_t>(std::size(expected)); ++reason)
        EXPECT_STREQ(mpmessages::reasonText(reason).getData(), expected[reason]) << reason;
    // 25 is the first number past the list above and -1 lies below it; both must give the
    // placeholder instead of reading outside the names.
    EXPECT_STREQ(mpmessages::reasonName(25), "<invalid>");
    EXPECT_STREQ(mpmessages::reasonName(-1), "<invalid>");
    EXPECT_STREQ(mpmessages::errorName(GameSession::ErrorOperationRecovered), "ErrorOperationRecovered");
    EXPECT_STREQ(mpmessages::errorName(25), "<invalid>");
}

// Which session errors get a box.
TEST_F(MPMessages, ShownSessionErrors)
{
    std::string shown;
    // The loop runs one past the last named error, so it also shows that the invalid number 25
    // gets no box.
    for (int32_t error = 0; error <= 25; ++error)
        if (mpmessages::isShownSessionError(error))
            shown += std::to_string(error) + " ";
    EXPECT_EQ(shown, "2 3 5 7 12 14 17 18 24 ");
}

// The matchmaking errors: their title and message; the party host's cancel sends nothing.
TEST_F(MPMessages, MatchmakingErrorTexts)
{
    // Only error 4 carries the notification title. Errors 1 and 7 share one message, and 0 and 9
    // show the fallback to the network error text. Error 5 is missing here because it yields no
    // box.
    const struct {
        int32_t error;
        const char* title;
        const char* message;
    } cases[] = {
        {1, "Matchmaking error", "Search failed"},
        {2, "Matchmaking error", "network error"},
        {3, "Matchmaking error", "Not allowed"},
        {4, "Matchmaking", "No races found"},
        {6, "Matchmaking error", "Party disbanded"},
        {7, "Matchmaking error", "Search failed"},
        {8, "Matchmaking error", "Statistics query failed"},
        {0, "Matchmaking error", "network error"},
        {9, "Matchmaking error", "network error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        mpmessages::ErrorBox box;
        ASSERT_TRUE(mpmessages::matchmakingErrorBox(c.error, box));
        EXPECT_STREQ(box.title.getData(), c.title);
        EXPECT_STREQ(box.message.getData(), c.message);
    }
    mpmessages::ErrorBox none;
    EXPECT_FALSE(mpmessages::matchmakingErrorBox(5, none));
    // The refusal has to hold on the sending path too: no call is queued, not even one with empty
    // texts.
    mpmessages::showMatchmakingError(5);
    EXPECT_TRUE(menuCalls().empty());
    mpmessages::showMatchmakingError(4);
    EXPECT_EQ(menuCalls(), std::vector<std::string>{
                               "row6 MenuManager.execute.sessionError(\"No races found\", \"Matchmaking\", 4)"});
}

// The waiting message and the NAT type names.
TEST_F(MPMessages, LiveOperationMessageAndNatNames)
{
    mpmessages::showLiveOperationMessage();
    mpmessages::closeLiveOperationMessage();
    EXPECT_EQ(menuCalls(), (std::vector<std::string>{
                               "row6 MenuManager.execute.showLiveOperationMessage(\"Waiting for the network\")",
                               "row6 MenuManager.execute.closeLiveOperationMessage()"}));
    // Indexed by the NAT type: 1 to 4 have names, while 0, 5 and the negative value below all read
    // as unknown.
    const char* const names[] = {"Unknown", "Open", "Moderate", "Strict", "Closed", "Unknown"};
    for (int32_t nat = 0; nat < 6; ++nat)
        EXPECT_STREQ(mpmessages::natTypeText(nat).getData(), names[nat]) << nat;
    EXPECT_STREQ(mpmessages::natTypeText(-1).getData(), "Unknown");
}

// A template reads only its "%s" places, in order, and "%%"; nothing else is expanded.
TEST_F(MPMessages, TemplatesFillOnlyTwoTexts)
{
    // Only two texts are supplied, so a third "%s" becomes empty and "%s %s %s" gives "a b " with
    // its last space. Other specifiers stay as written, which keeps a "%d" or "%n" in a translated
    // text from reading arguments that do not exist. A lone "%" at the end is kept.
    const struct {
        const char* text;
        const char* result;
    } cases[] = {
        {"%s and %s", "a and b"},
        {"%s", "a"},
        {"none", "none"},
        {"%s %s %s", "a b "},
        {"%d %n %x 100%%", "%d %n %x 100%"},
        {"trailing %", "trailing %"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(mpmessages::fillTemplate(c.text, "a", "b").getData(), c.result) << c.text;
    // A null template gives an empty text, and a null argument fills its place with nothing.
    EXPECT_STREQ(mpmessages::fillTemplate(nullptr, "a", "b").getData(), "");
    EXPECT_STREQ(mpmessages::fillTemplate("%s-%s", nullptr, "b").getData(), "-b");
}

// The three link boxes as the menus receive them, and what each button leads to: only No in the
// confirmation and OK in the two mismatch boxes turn the Steam operations off.
TEST_F(MPMessages, LinkBoxesAndTheirButtons)
{
    // All three take the Steam name first, but the mismatch texts name the other account first, so
    // the expected strings also check that the arguments are swapped. The log-in text has a "%d",
    // a "%n" and a third "%s": the first two survive and the last becomes empty.
    const struct {
        void (*show)(const char*, const char*);
        const char* box;
    } boxes[] = {
        {mpmessages::showSteamLinkConfirm, "{id: 1, title: \"Link accounts\", message: \"Link steamer with velbyer? "
                                           "100%\", userChoises: [\"Yes\", \"No\"]}"},
        {mpmessages::showSteamLinkMismatch,
         "{id: 2, title: \"Linked elsewhere\", message: \"velbyer is linked to another account than steamer\", "
         "userChoises: [\"OK\"]}"},
        {mpmessages::showSteamLoginMismatch, "{id: 3, title: \"Linked elsewhere\", message: \"At log-in: velbyer is "
                                             "linked elsewhere, not steamer %d %n \", "
                                             "userChoises: [\"OK\"]}"},
    };
    // The order matters beyond this loop: the boxes receive the ids 1, 2 and 3 as they are shown,
    // and the answers below use those ids.
    for (const auto& b : boxes) {
        b.show("steamer", "velbyer");
        const std::vector<std::string> shown = delivered();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_NE(shown[0].find(b.box), std::string::npos) << shown[0];
    }
    // Dialog ids 1 to 3 are the three boxes: the confirmation (dialog 0) and two mismatches.
    mpmessages::FlashMessageResultListener::instance().onDialogResult(mpmessages::kDialogLinkConfirm, 0);
    // Button 0 is Yes. It went straight to the listener, so the handler's dialog 1 is still
    // unanswered when No is returned for it below. Without Steam the link attempt ends in a log
    // line, and the operations are not turned off.
    EXPECT_TRUE(menuCalls().empty());
    EXPECT_TRUE(logged("Steam not initialised: no account link"));
    const std::vector<std::string> off{"row6 MenuManager.execute.enableSteamOperation(false)"};
    // Button 1 of the confirmation is No; in the mismatch boxes, which have a single choice, OK is
    // button 0.
    m_dialogs.dialogReturn(1, 1);
    EXPECT_EQ(menuCalls(), off);
    m_dialogs.dialogReturn(2, 0);
    // menuCalls() emptied the queue after the previous answer, so the single call found here
    // belongs to this box alone.
    EXPECT_EQ(menuCalls(), off);
    m_dialogs.dialogReturn(3, 0);
    EXPECT_EQ(menuCalls(), off);
    // Other dialogs are not this listener's.
    mpmessages::FlashMessageResultListener::instance().onDialogResult(2, 0);
    // The 2 passed above is the listener's own dialog number, not the handler's id 2, whose OK did
    // turn the operations off.
    EXPECT_TRUE(menuCalls().empty());
}

} // namespace mp_messages_test
