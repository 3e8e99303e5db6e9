// The race flow's multiplayer menu calls against the contract movie: each call's path, its
// arguments as the movie sees them, the row and delay it travels on and the log line it writes.
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/multiplayer/tMPGameCallbacks.h"
#include "Source/multiplayer/tMPMenuData.h"
#include "tests/Source/UserInterface/ContractMovie.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using zvtest::ContractMovie;

struct MPSampleCall {
    const char* name;
    std::function<void()> send;
};

// A published session copy with two members, so the calls that name members by slot show their
// member ids.
MPMenuSnapshot mpCallsSnapshot()
{
    MPMenuSnapshot snapshot;
    snapshot.m_hasSession = true;
    MPMenuPlayer first;
    first.m_identifier = 0;
    first.m_memberId = 4;
    first.m_name = "Ann";
    first.m_memberState = 5;
    MPMenuPlayer second;
    second.m_identifier = 1;
    second.m_memberId = 2;
    second.m_name = "Bob";
    second.m_memberState = 5;
    second.m_flags = MPMenuPlayer::FlagRemote;
    snapshot.m_players = {first, second};
    MPMenuStanding lead;
    lead.m_slot = 1;
    lead.m_standing = 1;
    lead.m_order = 1;
    lead.m_flags = MPMenuStanding::FlagFinished;
    lead.m_timeMs = 62345;
    snapshot.m_standings[MPResultsFull] = {lead};
    return snapshot;
}

std::vector<MPSampleCall> mpSampleCalls()
{
    return {
        {"showInviteSent", [] { MPGameCallbacks::showInviteSent(); }},
        {"showInviteSendFailed", [] { MPGameCallbacks::showInviteSendFailed(); }},
        {"inviteAccepted", [] { MPGameCallbacks::inviteAccepted(7); }},
        {"updatePartyButtons", [] { MPGameCallbacks::updatePartyButtons(3, true); }},
        {"minPlayersJoined", [] { MPGameCallbacks::minPlayersJoined(); }},
        {"showNewPlayer", [] { MPGameCallbacks::showNewPlayer("Cy \"C\""); }},
        {"showPlayerRemoved", [] { MPGameCallbacks::showPlayerRemoved("Bob", 2); }},
        {"updateLiveControl", [] { MPGameCallbacks::updateLiveControl(true); }},
        {"playerVoted (slot 1)", [] { MPGameCallbacks::showPlayerVoted(1, 2); }},
        {"showVoteResult", [] { MPGameCallbacks::showVoteResult(1); }},
        {"voteTimeouted", [] { MPGameCallbacks::voteTimeouted(); }},
        {"moveToWaitingForPlayers", [] { MPGameCallbacks::moveToWaitingForPlayers(); }},
        {"moveToLiveLobby", [] { MPGameCallbacks::moveToLiveLobby(); }},
        {"moveToPreRace", [] { MPGameCallbacks::moveToPreRace(12, 1, 15000, true); }},
        {"playerReady", [] { MPGameCallbacks::showPlayerReady(3); }},
        {"startRaceLoading", [] { MPGameCallbacks::startRaceLoading(4001, true, 2); }},
        {"showStartCount", [] { MPGameCallbacks::showStartCount(3); }},
        {"hideHeatInfo", [] { MPGameCallbacks::hideHeatInfo(); }},
        {"updateSupercrossLabels cleared", [] { MPGameCallbacks::updateSupercrossLabels(nullptr); }},
        {"updateIngameOrder", [] { MPGameCallbacks::updateIngameOrder(); }},
        {"showPartyFault", [] { MPGameCallbacks::showPartyFault(960.0f, 490.0f, 2); }},
        {"showPlayerFinished (slot 0)", [] { MPGameCallbacks::showPlayerFinished(0, true); }},
        {"stopEndRaceCountdown", [] { MPGameCallbacks::stopEndRaceCountdown(); }},
        {"startEndRaceCountdown", [] { MPGameCallbacks::startEndRaceCountdown(10000); }},
        {"startNextHeat", [] { MPGameCallbacks::startNextHeat(); }},
        {"playerTalking", [] { MPGameCallbacks::playerTalking(2, true); }},
        {"playerLoggedOut", [] { MPGameCallbacks::playerLoggedOut(1); }},
        {"sessionError", [] { MPGameCallbacks::showSessionError("MP_SESSION_JOIN_FAILED full", "MP_ERROR", 2); }},
        {"closeLiveOperationMessage", [] { MPGameCallbacks::closeLiveOperationMessage(); }},
        {"showLiveOperationMessage", [] { MPGameCallbacks::showLiveOperationMessage("MP_WAITING_LIVE"); }},
        {"showMatchmakingStatus", [] { MPGameCallbacks::showMatchmakingStatus("Searching"); }},
        {"showMatchmakingConnectivity", [] { MPGameCallbacks::showMatchmakingConnectivity("NAT_OPEN", 4, 1); }},
        {"updateMatchmakingProgress", [] { MPGameCallbacks::updateMatchmakingProgress(250); }},
        {"SetSelectedBikeFromEngine", [] { MPGameCallbacks::setSelectedBikeFromEngine(2); }},
        {"enableSteamOperation", [] { MPGameCallbacks::enableSteamOperation(false); }},
        // Last: without a session they publish a copy without members.
        {"updateActivePlayers without a session", [] { MPGameCallbacks::updateActivePlayers(nullptr); }},
        {"showHeatInfo without a session", [] { MPGameCallbacks::showHeatInfo(nullptr); }},
    };
}

class MPGameCallbacksContract : public ContractMovie {
protected:
    void SetUp() override
    {
        ContractMovie::SetUp();
        publishMPMenuSnapshot(mpCallsSnapshot());
    }
    void TearDown() override
    {
        publishMPMenuSnapshot(MPMenuSnapshot());
        ContractMovie::TearDown();
    }
};

// Every call reaches the movie once, on row 6 (or at once), with its arguments; its log line comes
// before it. The golden is the table of the calls.
TEST_F(MPGameCallbacksContract, EachMultiplayerCallReachesTheMovieWithItsLogLine)
{
    ready();
    zvtest::g_contractLogInTrace = true;
    std::vector<std::string> lines;
    for (const MPSampleCall& call : mpSampleCalls()) {
        lines.push_back("# " + std::string(call.name));
        call.send();
        mainPass();
        menuPass();
        for (std::string& line : takeTrace())
            lines.push_back(std::move(line));
    }
    zvtest::expectGolden("mpcalls", lines);
}

// "moveToResults" waits 60 Menu passes, so calls queued after it arrive first; "hideFinishDialog"
// with 0 goes before it.
TEST_F(MPGameCallbacksContract, TheResultsScreenArrivesSixtyFramesLater)
{
    ready();
    MPGameCallbacks::moveToResults(9000, true, 1);
    EXPECT_TRUE(logged("-------- Moving to result screen (timeout=9000msec, last=1, results=1) ---------"));
    MPGameCallbacks::startNextHeat();
    std::vector<std::string> seen;
    int arrivedAt = -1;
    for (int pass = 1; pass <= 61 && arrivedAt < 0; ++pass) {
        mainPass();
        menuPass();
        for (std::string& line : takeTrace()) {
            if (line.find("moveToResults") != std::string::npos)
                arrivedAt = pass;
            seen.push_back(std::move(line));
        }
    }
    EXPECT_EQ(arrivedAt, 61);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], "row6 MenuManager.execute.hideFinishDialog(0)");
    EXPECT_EQ(seen[1], "row6 MenuManager.execute.startNextHeat()");
    EXPECT_EQ(seen[2].rfind("row6 MenuManager.execute.moveToResults(9000, {heat_results: {heat_curr: 0", 0), 0u)
        << seen[2];
    EXPECT_NE(seen[2].find("time: \"01:02.345\""), std::string::npos) << seen[2];
    EXPECT_NE(seen[2].find("}, 1)"), std::string::npos) << seen[2];
}

// The bike-selection timeout asks the movie at once and returns its bike; without the menus it is
// lost and gives bike 0.
TEST_F(MPGameCallbacksContract, TheBikeSelectionTimeoutAnswersTheMenusBikeAtOnce)
{
    EXPECT_EQ(MPGameCallbacks::bikeSelectionTimeouted(), 0);
    EXPECT_EQ(takeTrace(), (std::vector<std::string>{"Lost MenuManager.execute.bikeSelectionTimeouted"}));
    ready();
    EXPECT_EQ(MPGameCallbacks::bikeSelectionTimeouted(), 3);
    EXPECT_EQ(takeTrace(), (std::vector<std::string>{"now MenuManager.execute.bikeSelectionTimeouted()"}));
    EXPECT_TRUE(logged("--------- Bike selection timeouted! ----------"));
    EXPECT_EQ(m_game->m_pDelayedOperationQueue->getCount(FlashCallBacks::kMenuRow), 0u);
}

// The party buttons' second value says whether the party lists the active profile as a local
// member, read from the published party copy.
TEST_F(MPGameCallbacksContract, PartyButtonsTellWhetherThePartyListsTheActiveProfile)
{
    ready();
    MPMenuSnapshot snapshot;
    snapshot.m_activeProfileName = "Ann";
    snapshot.m_party = {{"Ann", MPMenuPartyMember::FlagIsRemote, 5}, {"Bob", 0, 5}};
    publishMPMenuSnapshot(snapshot);
    GameBase::updatePartyButtons(2);
    snapshot.m_party.push_back({"Ann", 0, 1});
    publishMPMenuSnapshot(snapshot);
    GameBase::updatePartyButtons(3);
    menuPass();
    EXPECT_EQ(takeTrace(), (std::vector<std::string>{"row6 MenuManager.execute.updatePartyButtons(2, 0)",
                                                     "row6 MenuManager.execute.updatePartyButtons(3, 1)"}));
}

} // namespace
