// The platform-rewards client and its manager against the loopback back end: the initialisation
// chain keeps what the service offers on "PC" and the positions of what is done there, an
// unlinked account and a Welcome that cannot be sent, the timeouts of a stalled request (the
// back end drops the method), the masks, and the single requests with what they send.

#include "tests/Source/GMVOnlineService/RewardsLoopback.h"

#include "Galdermoot/Services/VelbyWin/src/Client/VelbyWinClient.h"

#include "ViroriDeze/Core/CallContext.h"

#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace velbywinloopbacktest {

using Vexmar::CallContext;
using Vexmar::String;
using namespace rewardstest;

// Runs whole requests through the manager and its client: a test scripts the back end's answers,
// starts a call, polls until the game context ends, then compares the lists, masks, log lines and
// recorded calls. The answers have to be scripted before the call that asks for them. Recorded
// calls are read per protocol in the order they arrived, so a test that skips one reads it later
// in place of the call it expects. Positions count what the service listed, while the kept lists
// hold just the entries for "PC", and several expected values rest on that difference.
class VelbyWinLoopbackTest : public RewardsLoopback {
protected:
    VelbyWinLoopbackTest() : RewardsLoopback("velbywin-loopback") {}
    // A fatal failure in the log-in makes SetUp fail, and GoogleTest then skips the test body, so
    // no test runs without a session.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(logIn()); }

    static std::vector<std::string> texts(const std::vector<String>& values)
    {
        std::vector<std::string> out;
        // A String may hand out a null pointer, and building a std::string from null is undefined,
        // so null becomes the empty text.
        for (const String& value : values)
            out.emplace_back(value.CStr() != nullptr ? value.CStr() : "");
        return out;
    }
    static std::vector<std::string> texts(const std::list<String>* values)
    {
        // A missing list compares as an empty one, so a null pointer shows up as a failed
        // comparison instead of a crash.
        return values != nullptr ? texts(std::vector<String>(values->begin(), values->end()))
                                 : std::vector<std::string>{};
    }
    // The game context's end as "<state> 0x<outcome>".
    std::string gameOutcome()
    {
        char text[64];
        // The code is padded to eight hex digits, so 0x10001 reads "0x00010001" and the expected
        // texts have a fixed form.
        std::snprintf(text, sizeof(text), "%s 0x%08x", CallContext::GetStateName(manager().getGameContext().GetState()),
                      static_cast<unsigned>(manager().getGameContext().GetOutcome().GetReturnCode()));
        return text;
    }
};

TEST_F(VelbyWinLoopbackTest, TheChainKeepsWhatIsOfferedOnThePlatformAndCountsEveryPosition)
{
    scriptAccount(true);
    scriptService(
        {
            actionJson("1", "Finish a track", 10, {{"PC", false}, {"X360", true}}),
            // Not offered on this platform: it still takes position 1.
            actionJson("2", "Win online", 20, {{"X360", true}}),
            actionJson("3", "Ride far", 30, {{"PS", false}, {"PC", true}}),
            // Listed twice for this platform: appended twice.
            actionJson("4", "Double", 40, {{"PC", true}, {"PC", true}}),
        },
        {
            rewardJson("R1", "Gold rims", 100, {{"PC", true}}),
            rewardJson("R2", "Elsewhere", 200, {{"X360", true}}),
            rewardJson("R3", "Helmet", 300, {{"PC", false}, {"X360", true}}),
            rewardJson("R4", "Twice", 400, {{"PC", true}, {"PC", true}}),
        });
    zvtest::LogCapture log;
    EXPECT_TRUE(initialise("fr-FR"));
    const std::string text = log.finish();

    EXPECT_EQ(gameOutcome(), "CallSuccess 0x00010001");
    EXPECT_EQ(client().getState(), Velby::VelbyWinIngameImp::StateReady);
    // The account look-up is recorded under its own protocol, so its order relative to the three
    // rewards calls is not checked here; the order of those three among themselves is.
    EXPECT_EQ(nextCall(kAccountProtocol), "LookupHovAccountIDsByPids [[" + std::to_string(principal()) + "]]");
    EXPECT_EQ(nextCall(kRewardsProtocol), "VelbyWelcome [\"fr-FR\",\"PC\",\"ZV\"]");
    EXPECT_EQ(nextCall(kRewardsProtocol), "GetActions [0,100,\"Code\",\"fr-FR\",\"PC\",\"ZV\"]");
    EXPECT_EQ(nextCall(kRewardsProtocol), "GetRewards [0,100,\"Code\",\"fr-FR\",\"PC\",\"ZV\"]");

    Velby::VelbyWinIngame& holder = Velby::VelbyWinIngame::getInstance();
    EXPECT_EQ(texts(holder.getActionCodes()), (std::vector<std::string>{"1", "3", "4", "4"}));
    EXPECT_EQ(texts(holder.getActionNames()),
              (std::vector<std::string>{"Finish a track", "Ride far", "Double", "Double"}));
    EXPECT_EQ(holder.getActionValues(), (std::vector<int32_t>{10, 30, 40, 40}));
    // These are positions in the service's list, not in the kept one. "Ride far" is the third
    // action listed, so it counts as 2 although the kept list holds it at 1, and "Double" at 3
    // appears twice because it was appended twice.
    EXPECT_EQ(holder.getCompletedActions(), (std::vector<int32_t>{2, 3, 3}));
    EXPECT_EQ(texts(holder.getRewardCodes()), (std::vector<std::string>{"R1", "R3", "R4", "R4"}));
    EXPECT_EQ(holder.getPurchasedRewards(), (std::vector<int32_t>{0, 3, 3}));

    // Starts with bits 0 to 2 set, so bits left over from the caller would show. Positions 2, 3
    // and 3 give 0b1100: a repeated position sets the same bit again. The rewards' 0, 3 and 3 give
    // 0b1001.
    uint32_t mask = 7;
    EXPECT_TRUE(manager().GetActionsCompleted(mask));
    EXPECT_EQ(mask, 0b1100u);
    EXPECT_TRUE(manager().GetRewardsPurchased(mask));
    EXPECT_EQ(mask, 0b1001u);

    char name[256] = "untouched";
    int32_t value = -5;
    // The index here counts kept entries: 1 is "Ride far", because "Win online" was left out. The
    // same action is bit 2 of the mask, so a mask bit cannot be used directly as this index.
    EXPECT_TRUE(manager().getActionInfo(1, name, sizeof(name), value));
    EXPECT_STREQ(name, "Ride far");
    EXPECT_EQ(value, 30);
    // At the count, and below 0: false, the outputs as they were.
    std::strcpy(name, "untouched");
    value = -5;
    // Four entries were kept, so 4 is the first index past the end.
    for (int32_t index : {4, -1}) {
        EXPECT_FALSE(manager().getActionInfo(index, name, sizeof(name), value)) << index;
        EXPECT_STREQ(name, "untouched");
        EXPECT_EQ(value, -5);
    }

    zvtest::expectInOrder(text, {
                                    "VelbyWinIngame : GetAccount Success \n",
                                    "VelbyWinClient Client Initialized successfully !!!\n",
                                    "VelbyWinIngame : Get actions Success !!!\n",
                                    "Action name : Finish a track, code = 1 , m_value = 10\n",
                                    "Action completed name : Ride far, code = 3 , m_value = 30 , index = 2\n",
                                    "VelbyWinIngame : Get rewards Success !!!\n",
                                    "Reward purchased name : Twice, code = R4 , m_value = 400, index = 3\n",
                                    "Velby init Call successful !!!\n",
                                });
    // A poll with nothing in flight does nothing.
    EXPECT_TRUE(manager().poll());
}

TEST_F(VelbyWinLoopbackTest, AnActionNameLongerThanTheMessageTextIsCutAndTerminated)
{
    // One character of two bytes in UTF-8. The buffer of 256 leaves 255 bytes for text: 254
    // letters plus this character need 256 and lose it, while 253 plus it fill the 255 exactly.
    const std::string accent = "\xc3\xa9";
    struct Case {
        std::string name;
        std::string shown;
    };
    const Case cases[] = {
        {std::string(300, 'a'), std::string(255, 'a')},
        // The two bytes of the last character would not both fit: it is left out whole.
        {std::string(254, 'b') + accent, std::string(254, 'b')},
        {std::string(253, 'c') + accent, std::string(253, 'c') + accent},
        {"Short " + accent, "Short " + accent},
    };
    std::vector<std::string> actions;
    for (const Case& c : cases)
        actions.push_back(actionJson(std::to_string(actions.size() + 1), c.name, 7, {{"PC", false}}));
    scriptAccount(true);
    scriptService(actions, {});
    ASSERT_TRUE(initialise());
    for (int32_t index = 0; index < 4; ++index) {
        SCOPED_TRACE(index);
        char text[256];
        // Filled with a letter, so a terminating zero found afterwards must have been written by
        // the call.
        std::memset(text, 'x', sizeof(text));
        int32_t value = 0;
        ASSERT_TRUE(manager().getActionInfo(index, text, sizeof(text), value));
        // Has to come before the std::string below, which would read past the array if there were
        // no terminator.
        ASSERT_NE(std::memchr(text, '\0', sizeof(text)), nullptr);
        EXPECT_EQ(std::string(text), cases[index].shown);
        EXPECT_EQ(value, 7);
    }
}

TEST_F(VelbyWinLoopbackTest, MasksTakeEachPositionAsABitAndRefuseCorruptLists)
{
    struct Case {
        const char* what;
        int count;
        std::vector<int> done;
        bool ok;
        uint32_t mask;
        bool corrupt;
    };
    // All of 0 to 32 done makes 33 entries. The list is refused for its length although position
    // 32 alone is accepted, and this refusal logs no corrupt-data line.
    std::vector<int> thirtyThree;
    for (int i = 0; i < 33; ++i)
        thirtyThree.push_back(i);
    // Position 32 is the highest one accepted and shares bit 0 with position 0, since 32 modulo 32
    // is 0. Position 33 is refused as corrupt. A list with nothing done also returns false, so
    // false by itself does not mean that the data was bad.
    const Case cases[] = {
        {"positions 0 and 2", 3, {0, 2}, true, 0b101u, false},
        {"position 32 wraps to bit 0", 33, {32}, true, 0b1u, false},
        {"position 33", 34, {33}, false, 0u, true},
        {"more than 32 positions", 33, thirtyThree, false, 0u, false},
        {"no position", 2, {}, false, 0u, false},
    };
    scriptAccount(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> rewards;
        for (int i = 0; i < c.count; ++i) {
            const bool bought = std::find(c.done.begin(), c.done.end(), i) != c.done.end();
            // The rewards are bought at the same positions as the actions are done, so one
            // expected result and mask serve both calls.
            rewards.push_back(rewardJson("R" + std::to_string(i), "Reward", 1, {{"PC", bought}}));
        }
        scriptService(numberedActions(c.count, c.done), rewards);
        // Switched off first, so that the initialisation below runs the chain anew on this case's
        // lists.
        m_wrapper->setRewardsEnabled(false);
        ASSERT_TRUE(initialise());
        zvtest::LogCapture log;
        // Set to a value that no case expects, so a refused call has to clear the mask to pass.
        uint32_t actions = 0xFFu;
        uint32_t bought = 0xFFu;
        EXPECT_EQ(manager().GetActionsCompleted(actions), c.ok);
        EXPECT_EQ(manager().GetRewardsPurchased(bought), c.ok);
        EXPECT_EQ(actions, c.mask);
        EXPECT_EQ(bought, c.mask);
        const std::string text = log.finish();
        EXPECT_EQ(zvtest::countInLog(text, "Get Actions Completed Failure (data corrupt)!!!"), c.corrupt ? 1 : 0);
        EXPECT_EQ(zvtest::countInLog(text, "Get Rewards Purchased Failure (data corrupt)!!!"), c.corrupt ? 1 : 0);
    }
    // Disabled, the masks are not read.
    m_wrapper->setRewardsEnabled(false);
    // A disabled manager also clears the mask, so a caller that ignores the result sees nothing as
    // done.
    uint32_t mask = 5;
    EXPECT_FALSE(manager().GetActionsCompleted(mask));
    EXPECT_EQ(mask, 0u);
}

TEST_F(VelbyWinLoopbackTest, AnUnlinkedAccountFailsTheGameContextAndLeavesTheClientUnset)
{
    scriptAccount(false);
    zvtest::LogCapture log;
    EXPECT_FALSE(initialise());
    const std::string text = log.finish();
    EXPECT_EQ(gameOutcome(), "CallFailure 0x801c0064");
    // The chain stops at the account step, so the client goes back to not being set up and a later
    // initialisation has to start from the beginning.
    EXPECT_EQ(client().getState(), Velby::VelbyWinIngameImp::StateNotSetUp);
    EXPECT_NE(text.find("VelbyWinIngame : 1est party Account Not Linked to an HOV Account \n"), std::string::npos);
    EXPECT_NE(text.find("Velby init Call completed with error:: 0x801c0064\n"), std::string::npos);
    // The manager stays enabled; a request is refused by the client that is not ready.
    EXPECT_TRUE(manager().isEnabled());
    zvtest::LogCapture refused;
    EXPECT_FALSE(manager().SetActionCompleted(1));
    EXPECT_NE(refused.finish().find("VelbyWinIngame : Set Action Completed Failed; VelbyWinIngame is not ready\n"),
              std::string::npos);

    // A failing look-up fails the context with the back end's result.
    scriptSecureError(kAccountProtocol, kLookupByPids, "80030064");
    m_wrapper->setRewardsEnabled(false);
    EXPECT_FALSE(initialise());
    EXPECT_EQ(gameOutcome(), "CallFailure 0x80030064");
    EXPECT_EQ(client().getState(), Velby::VelbyWinIngameImp::StateNotSetUp);
}

// A client whose Welcome can never be sent.
class UnsentWelcome : public Velby::VelbyWinIngameImp {
protected:
    // Takes the failure path of this one step while the rest of the client runs its real code.
    bool sendWelcome() override { return false; }
};

TEST_F(VelbyWinLoopbackTest, AWelcomeThatCannotBeSentStillFetchesTheActionsAndRewards)
{
    scriptAccount(true);
    scriptService(numberedActions(3, {1}), {rewardJson("R1", "Rims", 5, {{"PC", true}})});
    UnsentWelcome client;
    CallContext game;
    // The caller owns the code lists and passes their addresses, and here the test drives the
    // client itself, without the manager.
    std::list<String> actionCodes;
    std::list<String> rewardCodes;
    zvtest::LogCapture log;
    ASSERT_TRUE(client.Initialize(&game, m_wrapper->authClient(), "en-US", "PC", "ZV", &actionCodes, &rewardCodes));
    EXPECT_EQ(game.GetState(), CallContext::CallInProgress);
    // Without the manager, this loop waits for an answer and then lets the client act on it. The
    // limit of 20 rounds ends the test with a failed state check if the context stays in progress.
    for (int i = 0; i < 20 && game.GetState() == CallContext::CallInProgress; ++i) {
        waitForAnswer(client);
        client.update();
    }
    const std::string text = log.finish();
    EXPECT_EQ(game.GetState(), CallContext::CallSuccess);
    // The failure is only logged: the context has already ended in success above, so the Welcome
    // is not a condition for the rest of the chain.
    EXPECT_NE(text.find("VelbyWinIngame Welcome call has failed: 0x80010001\n"), std::string::npos);
    // The first request the service saw is GetActions.
    EXPECT_EQ(nextCall(kRewardsProtocol), "GetActions [0,100,\"Code\",\"en-US\",\"PC\",\"ZV\"]");
    EXPECT_EQ(nextCall(kRewardsProtocol), "GetRewards [0,100,\"Code\",\"en-US\",\"PC\",\"ZV\"]");
    EXPECT_EQ(client.getCompletedActions(), (std::vector<int32_t>{1}));
    EXPECT_EQ(client.getPurchasedRewards(), (std::vector<int32_t>{0}));

    // Arguments missing: refused with its line, nothing started.
    zvtest::LogCapture refused;
    Velby::VelbyWinIngameImp other;
    CallContext untouched;
    // The null game code is the missing argument. The context must stay Available, because nothing
    // would be left to end it if it had been started.
    EXPECT_FALSE(
        other.Initialize(&untouched, m_wrapper->authClient(), "en-US", "PC", nullptr, &actionCodes, &rewardCodes));
    EXPECT_EQ(untouched.GetState(), CallContext::Available);
    EXPECT_NE(refused.finish().find("VelbyWinIngame : Initialize Failed; invalid function parameters\n"),
              std::string::npos);
}

TEST_F(VelbyWinLoopbackTest, AStalledRequestIsCancelledOnItsTimeoutPollAndTheClientLetsItGo)
{
    struct Case {
        const char* what;
        unsigned method;
        int timeoutPoll;
        const char* timeoutLine;
        const char* clientLine;
    };
    // The poll given is the one that cancels: the initialisation stands 60 polls and ends on the
    // 61st, a single action stands 20 and ends on the 21st. The second case needs the first to run
    // before it, since it uses the enabled manager and the ready client that the first leaves
    // behind.
    const Case cases[] = {
        {"the initialisation", kGetActions, 61, "Velby init Call exceeded timeout!!!\n",
         "VelbyWinIngame, GetActions Failed :GameCallContext is not in progress \n"},
        {"an action", kSetActionCompleted, 21, "Set Action Completed exceeded timeout!!!\n",
         "VelbyWinIngame, SetAction Failed :GameCallContext is not in progress \n"},
    };
    scriptAccount(true);
    scriptService(numberedActions(2, {}), {});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string which = std::to_string(kRewardsProtocol) + " " + std::to_string(c.method);
        // The back end's reply is checked before the request starts, so the drop is in force when
        // the request arrives.
        ASSERT_EQ(ask("drop " + which, "dropping"), "dropping " + which);
        if (c.method == kGetActions) {
            // Started by hand instead of through the helper, because the polls have to be counted
            // here from the first one.
            manager().setLocale("en-US", 5);
            m_wrapper->setRewardsEnabled(true);
        } else {
            ASSERT_TRUE(manager().SetActionCompleted(2));
        }
        ASSERT_TRUE(manager().isInFlight());
        zvtest::LogCapture log;
        // The answers that come are waited for; the dropped one never comes.
        int polls = 0;
        while (polls < c.timeoutPoll - 1) {
            ++polls;
            ASSERT_TRUE(manager().poll()) << "poll " << polls;
            // Waits for an answer as long as the client has not reached the step whose request is
            // dropped. In that step it polls on at once, since waiting would be for an answer that
            // does not come.
            if (client().getState() != static_cast<int32_t>(c.method == kGetActions
                                                                ? Velby::VelbyWinIngameImp::StateGetActions
                                                                : Velby::VelbyWinIngameImp::StateSetAction))
                waitForAnswer(client());
        }
        EXPECT_EQ(log.finish().find("exceeded timeout"), std::string::npos);
        EXPECT_TRUE(manager().isInFlight());
        zvtest::LogCapture last;
        EXPECT_FALSE(manager().poll()) << "poll " << c.timeoutPoll;
        const std::string text = last.finish();
        EXPECT_NE(text.find(c.timeoutLine), std::string::npos) << text;
        EXPECT_NE(text.find(c.clientLine), std::string::npos) << text;
        // Finding the text at position 0 tests the beginning only, so the outcome code after the
        // state's name is left open.
        EXPECT_EQ(gameOutcome().rfind("CallCancelled", 0), 0u) << gameOutcome();
        EXPECT_FALSE(manager().isInFlight());
        EXPECT_TRUE(manager().isEnabled());
        // Even a cancelled initialisation leaves the client ready, unlike an unlinked account, so
        // the next request can start without a new chain.
        EXPECT_EQ(client().getState(), Velby::VelbyWinIngameImp::StateReady);
        // Puts the method back in service; the request after the loop uses SetActionCompleted
        // again and needs its answer.
        ASSERT_EQ(ask("serve " + which, "serving"), "serving " + which);
    }

    // The next request is answered as its own.
    scriptActionAnswer("3", 33);
    ASSERT_TRUE(manager().SetActionCompleted(3));
    EXPECT_TRUE(pollUntilIdle());
    EXPECT_EQ(manager().getActionValue(), 33);
    EXPECT_EQ(gameOutcome(), "CallSuccess 0x00010001");
}

TEST_F(VelbyWinLoopbackTest, SingleRequestsSendTheirCodesAndReportTheirAnswers)
{
    scriptAccount(true);
    scriptService(numberedActions(4, {}), {});
    ASSERT_TRUE(initialise("de-DE"));
    // Discards the chain's Welcome, GetActions and GetRewards, so the calls read below begin with
    // the single requests.
    for (int i = 0; i < 3; ++i)
        nextRequest(kRewardsProtocol);

    // A completion's value; the service's -1 says it was done before, the value stays cleared.
    struct Completion {
        int32_t action;
        uint32_t answered;
        int32_t value;
        bool alreadyDone;
    };
    // 0xFFFFFFFF is -1 as a signed 32-bit number. For action 3 it sets the already-done flag and
    // leaves the value at 0, not at the 25 of the completion before it.
    for (const Completion& c : {Completion{2, 25, 25, false}, Completion{3, 0xFFFFFFFFu, 0, true}}) {
        SCOPED_TRACE(c.action);
        scriptActionAnswer(std::to_string(c.action), c.answered);
        zvtest::LogCapture log;
        ASSERT_TRUE(manager().SetActionCompleted(c.action));
        EXPECT_EQ(manager().getRequestKind(), VelbyWinManager::KindAction);
        // The refused code 4 must not reach the service either: if it did, the next recorded call
        // read would be that one instead of the expected one.
        EXPECT_FALSE(manager().SetActionCompleted(4)) << "one request at a time";
        EXPECT_TRUE(pollUntilIdle());
        EXPECT_EQ(manager().getActionValue(), c.value);
        EXPECT_EQ(manager().isActionAlreadyDone(), c.alreadyDone);
        EXPECT_EQ(nextCall(kRewardsProtocol),
                  "SetActionCompleted [\"" + std::to_string(c.action) + "\",\"de-DE\",\"PC\",\"ZV\"]");
        const std::string text = log.finish();
        EXPECT_NE(text.find("Set Action Completed successful !!!\nAction Name : \nAction Value : " +
                            std::to_string(c.value) + "\n"),
                  std::string::npos)
            << text;
    }

    // The mask's bits as codes, lowest first; an empty mask sends nothing and succeeds.
    scriptSecureAnswer(kRewardsProtocol, kSetActionsList, listAnswer({}));
    // Bit n stands for code n + 1, so bits 1 and 3 of 0b1010 become "2" and "4". The scripted
    // answer is an empty list, which still counts as success.
    ASSERT_TRUE(manager().SetActionsCompleted(0b1010u));
    EXPECT_TRUE(pollUntilIdle());
    EXPECT_EQ(nextCall(kRewardsProtocol), "SetActionsList [[\"2\",\"4\"],\"de-DE\",\"PC\",\"ZV\"]");
    // That nothing is sent shows further down, where the next recorded call is the one for the
    // currency.
    ASSERT_TRUE(manager().SetActionsCompleted(0));
    EXPECT_TRUE(pollUntilIdle());
    EXPECT_EQ(gameOutcome(), "CallSuccess 0x00010001");
    // The client's codes are the manager's again.
    EXPECT_EQ(Velby::VelbyWinIngame::getInstance().getActionCodes()->size(), 4u);

    scriptSecureAnswer(kRewardsProtocol, kVirtualCurrency, "{\"outs\":[1234]}");
    zvtest::LogCapture currency;
    ASSERT_TRUE(manager().GetVirtualCurrency());
    EXPECT_TRUE(pollUntilIdle());
    EXPECT_EQ(manager().getVirtualCurrency(), 1234);
    EXPECT_NE(currency.finish().find("user virtual currency : 1234\n"), std::string::npos);
    EXPECT_EQ(nextCall(kRewardsProtocol), "GetVirtualCurrencyUserBalance [\"PC\"]");

    scriptSecureAnswer(
        kRewardsProtocol, kSections,
        "{\"outs\":[[{\"m_sectionKey\":\"600\",\"m_sectionName\":\"News\",\"m_sectionType\":\"list\","
        "\"m_menuTypeName\":\"tiles\",\"m_contents\":[],\"m_gameCode\":\"ZV\",\"m_platformCode\":\"PC\"}]]}");
    zvtest::LogCapture sections;
    ASSERT_TRUE(manager().GetSectionInfos());
    EXPECT_TRUE(pollUntilIdle());
    EXPECT_NE(sections.finish().find("Section Name : News\nSection Key : 600\ngame code : ZV\nplatform code : PC\n"
                                     "Section type : list\nmenu type name : tiles\n"),
              std::string::npos);
    // The section key "600" is supplied by the code under test, as the caller passes no arguments.
    EXPECT_EQ(nextCall(kRewardsProtocol), "GetSectionsByKey [\"de-DE\",\"PC\",\"600\",\"ZV\"]");

    // A failed request ends its game context with the service's result.
    scriptSecureError(kRewardsProtocol, kSetActionCompleted, "80010001");
    zvtest::LogCapture failed;
    ASSERT_TRUE(manager().SetActionCompleted(1));
    // The poll that ends a failed request returns false, so the caller learns of the failure
    // without reading the context.
    EXPECT_FALSE(pollUntilIdle());
    EXPECT_NE(failed.finish().find("Set Action Completed completed with error:: 0x80010001\n"), std::string::npos);

    // Disabled, nothing starts.
    m_wrapper->setRewardsEnabled(false);
    EXPECT_FALSE(manager().SetActionCompleted(1));
    EXPECT_FALSE(manager().GetVirtualCurrency());
    // When disabled, poll returns false, whereas an enabled manager with nothing in flight returns
    // true.
    EXPECT_FALSE(manager().poll());
}

} // namespace velbywinloopbacktest
