// The usage tracking over the back end's real tracking client, set up by the back-end wrapper's
// configuration, against both roles of the loopback back end (the tracking protocol's answers
// scripted from the independent wire check, its requests decoded there): the tags as the back end
// receives them, the flush that waits for an internet route (the machine's interface tables), and
// the exit's wait that gives up on a back end that never answers.

#include "Source/GMVOnlineService/GMVOnline.h"
#include "Source/GMVOnlineService/Tracking/tTrackingManager.h"

#include "Galdermoot/Services/Tracking/src/TrackingClient/Client/Tracking.h"
#include "Galdermoot/Services/Tracking/src/TrackingClient/Client/TrackingCookie.h"

#include "platform/net/netInterfaces.h"

#include "tests/Galdermoot/Core/LoopbackClient.h"
#include "tests/Source/GMVOnlineService/TrackingTestJoins.h"
#include "tests/Source/GMVOnlineService/WrapperLoopback.h"
#include "tests/support/DocumentsOverride.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PythonOracle.h"

#include <cJSON.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace trackingloopbacktest {

using namespace Vexmar;
using Tag = std::pair<std::string, std::string>;

constexpr unsigned kTrackingProtocol = 36;
// Given both to the client and to the back end's "Tracking" account; the two must agree for the
// tracking's own log-in.
constexpr const char* kTrackingPassword = "tracking pass";
constexpr uint32_t kLoopbackAddress = 0x7F000001u;
constexpr uint32_t kGateway = 0x7F0000FEu;

// The machine's interface tables as the test gives them, in place before the wrapper first reads
// them: one interface, whose adapter has a default gateway while the internet is there.
class TrackingNetwork {
protected:
    TrackingNetwork()
    {
        // Interface, adapter and host entries share the loopback address, so the adapter that
        // carries the gateway matches the interface, and the back end stays reachable by either
        // host name.
        m_net.interfaces = {{kLoopbackAddress, 0xFF000000u, platform::net::kInterfaceBroadcast}};
        m_net.adapters = {{1, "eth0", kLoopbackAddress, kGateway, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}}};
        m_net.hosts = {{"127.0.0.1", kLoopbackAddress}, {"localhost", kLoopbackAddress}};
        // The fixture is installed by address, so m_net must outlive its use; the destructor
        // uninstalls it before the member goes.
        platform::net::setNetFixture(&m_net);
    }
    ~TrackingNetwork() { platform::net::setNetFixture(nullptr); }
    // A gateway of 0 means no default route. The loopback interface itself stays, so the back end
    // can still be reached while the wrapper reports no internet. The change is made in the
    // installed tables, and the tests call onTimeout() afterwards to have the wrapper take it up.
    void setInternet(bool connected) { m_net.adapters[0].gateway = connected ? kGateway : 0; }

    platform::net::NetFixture m_net;
};

// The wrapper without the menus' dialogs and the engine's timers.
class TrackingTestWrapper : public Zor_GMVOnline {
public:
    using Zor_GMVOnline::Zor_GMVOnline;

protected:
    void showLostConnectionDialog() override {}
    void setMenuOnlineStatus(bool) override {}
    // With no watch running, nothing calls onTimeout() behind the test's back; the tests call it
    // themselves with times of their choosing.
    void startWatch() override {}
    void stopWatch() override {}
};

// TrackingNetwork comes first among the bases because bases are built in that order and destroyed
// in reverse: the interface tables are in place before the wrapper exists and remain until it is
// gone.
class TrackingLoopbackTest : protected TrackingNetwork, public gmvtest::WrapperLoopbackTest<TrackingTestWrapper> {
protected:
    TrackingLoopbackTest() : gmvtest::WrapperLoopbackTest<TrackingTestWrapper>("tracking-loopback")
    {
        // The password, the cookie address, the account and the scripted answers must all be ready
        // before InitConfig() below, which starts the tracking.
        EXPECT_TRUE(SetTrackingPassword(kTrackingPassword));
        EXPECT_TRUE(TrackingCookie::SetCookieUrl("http://cookies.zorvan.test/"));
        // The back end echoes the account without its password, which confirms that it exists
        // before the client tries to log in with it.
        EXPECT_EQ(m_backend.process().ask(std::string("account Tracking 4321 ") + kTrackingPassword, "account"),
                  "account Tracking 4321");
        // The tags the service takes, the player's introduction and the batches' success.
        scriptSecureAnswer(kTrackingProtocol, 4,
                           R"({"outs": [["GAME_START", "PC_SPECS", "GAME_STOP", "TRACK_STOP", "AWARD_UNLOCK",
                               "TX_EARN", "TX_SPEND"]]})");
        scriptSecureAnswer(kTrackingProtocol, 3,
                           R"({"outs": [{"ipn": 1, "userId": "u-1", "machineId": "001122334455", "visitorId": "v-1",
                               "utsVersion": "3"}, 4242]})");
        // Call 5 is the one that delivers a batch; it returns no values, so an empty object is a
        // full success.
        scriptSecureAnswer(kTrackingProtocol, 5, "{}");
        m_tracking = TrackingManager::createInstance();
        // The joins supply the player, the machine's details and the clock, and are put in place
        // before the set-up can ask for them.
        m_tracking->setJoins(&m_joins);
        // The wrapper's configuration sets the tracking up on its access key.
        m_wrapper->InitConfig();
        EXPECT_TRUE(m_tracking->isSetUp());
    }
    // This body runs before the members and bases are destroyed, so the tracking shuts down while
    // its joins and the wrapper still exist. The session index, cookie address and password are
    // static settings of the client and are put back so that they don't reach the next test.
    ~TrackingLoopbackTest() override
    {
        m_tracking->shutdown();
        TrackingManager::destroyInstance();
        Tracking::SetMasterSessionIndex(-1);
        TrackingCookie::SetCookieUrl(nullptr);
        SetTrackingPassword(nullptr);
    }

    // Flushes and waits (on the real clock) until the client has delivered everything.
    void deliver()
    {
        // SendTag() hands the queued tags to the client, and waitForDelivery() then returns true
        // once none is pending; false means that its time limit ran out.
        m_tracking->SendTag();
        EXPECT_TRUE(m_tracking->waitForDelivery());
    }
    // The tags of the next tracking batches the back end received, until there are count of them.
    std::vector<Tag> receivedTags(std::size_t count)
    {
        // Batches are taken whole, so the result can hold more than count tags. It holds fewer
        // when the back end prints no further request, and callers therefore compare the size or
        // the full list.
        std::vector<Tag> tags;
        const std::string prefix = "request " + std::to_string(kTrackingProtocol) + " ";
        while (tags.size() < count) {
            const std::string line = m_secure->process().NextLineStartingWith(prefix);
            // A line no longer than the prefix carries no request bytes: "request 36 " is 11
            // characters, so an empty or bare line ends the search instead of being decoded.
            if (line.size() <= prefix.size())
                break;
            const std::string decoded =
                gmtest::DecodedByWireCheck(kTrackingProtocol, gmtest::FromHex(line.substr(prefix.size())));
            std::unique_ptr<cJSON, void (*)(cJSON*)> root(cJSON_Parse(decoded.c_str()), cJSON_Delete);
            const cJSON* name = root ? cJSON_GetObjectItemCaseSensitive(root.get(), "name") : nullptr;
            // The same protocol also carries the request for the accepted tags and the player's
            // introduction; these are passed over.
            if (!cJSON_IsString(name) || std::string(name->valuestring) != "SendTags")
                continue;
            // The batch is the call's first argument, an array of records with a tag name and an
            // attribute string.
            const cJSON* batch = cJSON_GetArrayItem(cJSON_GetObjectItemCaseSensitive(root.get(), "args"), 0);
            const cJSON* tag = nullptr;
            cJSON_ArrayForEach(tag, batch)
            {
                const cJSON* tagName = cJSON_GetObjectItemCaseSensitive(tag, "tag");
                const cJSON* attributes = cJSON_GetObjectItemCaseSensitive(tag, "attributes");
                // A missing or non-text field becomes "?", so it shows up as a mismatch in the
                // comparison and no null pointer is read. The strings are copied here because the
                // parsed tree is freed at the end of the pass.
                tags.emplace_back(cJSON_IsString(tagName) ? tagName->valuestring : "?",
                                  cJSON_IsString(attributes) ? attributes->valuestring : "?");
            }
        }
        return tags;
    }

    zvtest::DocumentsOverride m_documents{"tracking-loopback-docs"};
    zvtest::FixedGameTrackingJoins m_joins;
    // Borrowed from the singleton; destroyInstance() in the destructor frees it.
    TrackingManager* m_tracking = nullptr;
};

// GAME_STOP's usage keys in their order, each with the usage id that counts it.
const std::pair<const char*, int32_t> kGameStopKeys[] = {
    {"HELPCONTROLS", 27},
    {"REWARDS", 4},
    {"HELPCREDITS", 29},
    {"HELPHOWTOPLAY", 26},
    {"XBOXLIVESCREEN", 19},
    {"HELPSETTINGS", 28},
    {"XPROMO", 47},
    {"USERTRACKDETAILS", 30},
    {"BIKESELECT", 12},
    {"RESULTSUSER", 18},
    {"STATS", 1},
    {"PLAYTOURNAMENTS", 35},
    {"EDITORPRO", 32},
    {"GARAGERIDER", 45},
    {"TRACKSELECT", 11},
    {"INGAMECAREER", 13},
    {"GARAGEBIKE", 46},
    {"STARTSCREEN", -1},
    {"EDITORLITE", 31},
    {"GETUSERTRACKS", 2},
    {"PLAYUSERTRACKS", 3},
    {"RESULTSCAREER", 16},
    {"LEADERBOARDS", 25},
    {"PLAYUSERSKILLGAMES", 37},
    {"EVENTSELECT", 10},
    {"MAINMENUAREA", 9},
    {"PLAYPUBLICSPCROSS", 41},
    {"PLAYSKILLGAMES", 34},
    {"PLAYUSERZORVAN", 36},
    {"PLAYLOCALMATCH", 43},
    {"PLAYPRIVATEMATCH", 42},
    {"GAMEPAUSED", 44},
    {"PLAYPUBLICQUICKRACE", 38},
    {"PLAYPUBLICZORVAN", 39},
    {"PLAYPUBLICHCZORVAN", 40},
    {"PLAYZORVAN", 33},
};

// Every tag is queued first and the expected list grows alongside in the same order; a single
// delivery at the end then sends them all, and the two lists are compared place by place. A tag
// added to the test needs its expected entry at the same point.
TEST_F(TrackingLoopbackTest, TheTagsAsTheBackEndReceivesThem)
{
    std::vector<Tag> expected;
    m_joins.specs.processor = "GenuineIntel";
    m_joins.specs.processors = 2;
    m_joins.specs.speedMHz = 2400;
    // The units are converted for the tag: 8388608 KiB / 1048576 is 8.00GB, 2400 MHz is 2.40GHz,
    // 2048 << 20 bytes of video memory is 2048MB and 1000000000 bits per second is 1000.00Mbps.
    m_joins.specs.memoryKiB = 8388608;
    m_joins.specs.os = "Fixture Linux 3 (kernel 6.1.0), 64-bit";
    m_joins.specs.padConnected = true;
    m_joins.specs.video.adapterCompatibility = "NVIDIA";
    m_joins.specs.video.videoProcessor = "adapter 0";
    m_joins.specs.video.adapterRam = 2048ull << 20;
    m_joins.specs.video.videoModeDescription = "1920 x 1080";
    m_joins.specs.video.monitorCount = 2;
    m_joins.specs.bandwidth = 1000000000;
    m_tracking->sendGameStart();
    m_tracking->sendPCSpecs();
    expected.emplace_back("GAME_START",
                          "PLAYERID=rider7&VERSION=1.0.5&EXEC=zorvan&LANGUAGE=English&COUNTRY=United States");
    expected.emplace_back("PC_SPECS", "PLAYERID=rider7&PROC=GenuineIntel&CPUS=2&PROCSPEED=2.40GHz&RAM=8.00GB&"
                                      "OS=Fixture Linux 3 (kernel 6.1.0), 64-bit&CONTR=Y&VIDEO=NVIDIA&VCARD=adapter 0&"
                                      "VRAM=2048MB&NETSPEED=1000.00Mbps&RESOL=1920 x 1080&NUMDISP=2");

    // The usage counters: each key's usage id counted as many times as its place; ids outside the
    // table are not counted. Two GAME_STOPs in a row: the second reports 0 everywhere.
    for (std::size_t i = 0; i < std::size(kGameStopKeys); ++i)
        for (std::size_t n = 0; n <= i; ++n)
            m_tracking->countUsage(kGameStopKeys[i].second);
    // Gaps between the known ids, plus 48, one past the highest. The negative one is -2 because -1
    // is a real key, STARTSCREEN.
    for (int32_t outside : {0, 5, 8, 14, 15, 17, 20, 24, 48, -2})
        m_tracking->countUsage(outside);
    // In the order of the tag's keys from TTP to ONLINEWINS. The earnings of 5000000000 don't fit
    // in 32 bits, so a narrowed value would show.
    m_joins.profile = TrackingProfileValues{3600, 600, 5000000000ll, 1200, 42, 7, 55, 9, 4};
    m_tracking->sendGameStop();
    m_tracking->sendGameStop();
    std::string counted;
    std::string zeros;
    // The key at place i was counted i + 1 times, so HELPCONTROLS is 1, REWARDS is 2 and
    // PLAYZORVAN, the last of 36, is 36. Different counts reveal two swapped keys, which equal
    // counts would hide.
    for (std::size_t i = 0; i < std::size(kGameStopKeys); ++i) {
        counted += std::string("&") + kGameStopKeys[i].first + "=" + std::to_string(i + 1);
        zeros += std::string("&") + kGameStopKeys[i].first + "=0";
    }
    // Both GAME_STOPs share this part: sending resets the usage counters but not the profile's
    // values.
    const std::string profile = "PLAYERID=rider7&TTP=3600&TTPO=600&EARNED=5000000000&SPENT=1200&MEDALS=42&LEVEL=7&"
                                "SPCOMPLETE=55&ONLINEMATCHES=9&ONLINEWINS=4";
    expected.emplace_back("GAME_STOP", profile + counted);
    expected.emplace_back("GAME_STOP", profile + zeros);
    // Without the profile's sections nothing is queued.
    m_joins.hasProfileSections = false;
    m_tracking->sendGameStop();
    // Restored for the tags that follow. No expected entry was added for the call above, so a tag
    // sent by it would shift the final comparison.
    m_joins.hasProfileSections = true;

    // Runs: their medal, finish, secret, money, mode and track.
    struct Run {
        const char* name;
        bool ignored;
        bool finish;
        int32_t medal; // -2: none won
        // Matters for medal 3 alone in these runs: at stage 5 it is reported as PLATINUM, at stage
        // 4 as GOLD.
        int32_t unlockStage;
        bool secret;
        int32_t earned;
        TrackingRunValues values;
        const char* attributes; // null: no TRACK_STOP
    };
    // Tries, time in milliseconds, bike, mode, user track and track number. The time is cut to
    // whole seconds, so 65432 gives TIME=65 and 1999 further down gives TIME=1.
    const TrackingRunValues single{3, 65432, 2, 0, false, 12};
    // TROPHY depends on the finish before the medal: an unfinished run reports NA even with medal
    // 1 set, and a finished one without a medal reports NO. A user track reports UGC in place of
    // its number 40, and mode 7, which has no name, leaves MPTYPE empty.
    const Run runs[] = {
        {"left before the finish", false, false, 1, 0, false, 0, single,
         "LVLNAME=12&MPTYPE=SP&ISCOMPLETE=0&TROPHY=NA&NUMTRIES=3&TIME=65&SQRL=0&MONEY=0&BIKE=2"},
        {"finished without a medal", false, true, -2, 0, false, 0, single,
         "LVLNAME=12&MPTYPE=SP&ISCOMPLETE=1&TROPHY=NO&NUMTRIES=3&TIME=65&SQRL=0&MONEY=0&BIKE=2"},
        {"bronze, a secret and money", false, true, 0, 0, true, 150, single,
         "LVLNAME=12&MPTYPE=SP&ISCOMPLETE=1&TROPHY=BRONZE&NUMTRIES=3&TIME=65&SQRL=1&MONEY=150&BIKE=2"},
        {"silver", false, true, 1, 0, false, 0, single,
         "LVLNAME=12&MPTYPE=SP&ISCOMPLETE=1&TROPHY=SILVER&NUMTRIES=3&TIME=65&SQRL=0&MONEY=0&BIKE=2"},
        {"gold", false, true, 2, 0, false, 0, single,
         "LVLNAME=12&MPTYPE=SP&ISCOMPLETE=1&TROPHY=GOLD&NUMTRIES=3&TIME=65&SQRL=0&MONEY=0&BIKE=2"},
        {"platinum at the fifth stage", false, true, 3, 5, false, 0, single,
         "LVLNAME=12&MPTYPE=SP&ISCOMPLETE=1&TROPHY=PLATINUM&NUMTRIES=3&TIME=65&SQRL=0&MONEY=0&BIKE=2"},
        {"platinum before it, capped", false, true, 3, 4, false, 0, single,
         "LVLNAME=12&MPTYPE=SP&ISCOMPLETE=1&TROPHY=GOLD&NUMTRIES=3&TIME=65&SQRL=0&MONEY=0&BIKE=2"},
        {"a user track on one screen", false, true, 0, 0, false, 0, TrackingRunValues{0, 1999, 5, 1, true, 40},
         "LVLNAME=UGC&MPTYPE=Local MP&ISCOMPLETE=1&TROPHY=BRONZE&NUMTRIES=0&TIME=1&SQRL=0&MONEY=0&BIKE=5"},
        {"over the network", false, true, -2, 0, false, 0, TrackingRunValues{7, 30000, 1, 2, false, 3},
         "LVLNAME=3&MPTYPE=Global MP&ISCOMPLETE=1&TROPHY=NO&NUMTRIES=7&TIME=30&SQRL=0&MONEY=0&BIKE=1"},
        {"an unknown mode", false, false, -2, 0, false, 0, TrackingRunValues{0, 0, 0, 7, false, 3},
         "LVLNAME=3&MPTYPE=&ISCOMPLETE=0&TROPHY=NA&NUMTRIES=0&TIME=0&SQRL=0&MONEY=0&BIKE=0"},
        {"reset with flag 4: not tracked", true, true, 2, 0, true, 0, single, nullptr},
    };
    for (const Run& run : runs) {
        m_joins.run = run.values;
        m_joins.unlockStage = run.unlockStage;
        // Starting a track must clear the previous run: the bronze run ends with SQRL=1 and
        // MONEY=150, and the silver run after it expects 0 for both.
        m_tracking->startTrack(run.ignored);
        if (run.medal != -2)
            m_tracking->setTrophy(run.medal);
        if (run.secret)
            m_tracking->setSecretFound();
        if (run.earned != 0) {
            // One earning has two effects: a TX_EARN tag of its own, queued at once and thus ahead
            // of the run's TRACK_STOP, and an addition to the run's MONEY.
            m_tracking->sendEarn(run.earned, 0, 0);
            expected.emplace_back("TX_EARN",
                                  "PLAYERID=rider7&AMOUNT=" + std::to_string(run.earned) + "&ACTIVITY=Grind&ITEM=0");
        }
        // In a multiplayer mode the finish sends the run at once; the play state's end then
        // finds nothing left to send.
        if (run.finish)
            m_tracking->trackFinished();
        m_tracking->sendTrackStop();
        // The second call must send nothing, as each tracked run has a single expected entry; a
        // repeat would put the lists out of step.
        m_tracking->sendTrackStop();
        if (run.attributes != nullptr)
            expected.emplace_back("TRACK_STOP", std::string("PLAYERID=rider7&") + run.attributes);
    }

    m_tracking->sendAwardUnlock(17);
    expected.emplace_back("AWARD_UNLOCK", "PLAYERID=rider7&AWDNAME=17");
    // The item is reported for some activities only. Medal turns item 3 into PLATINUM and item 7
    // into 0, MP_Level passes 12 through, and Platinum_Group_Bonus gives 0 whatever the item.
    // Activity 9 has no name and leaves the value empty.
    const struct {
        int32_t amount;
        int32_t activity;
        int32_t item;
        const char* attributes;
    } earnings[] = {
        {250, 1, 7, "AMOUNT=250&ACTIVITY=Medal&ITEM=0"},
        {250, 1, 3, "AMOUNT=250&ACTIVITY=Medal&ITEM=PLATINUM"},
        {40, 6, 12, "AMOUNT=40&ACTIVITY=MP_Level&ITEM=12"},
        {30, 5, 9, "AMOUNT=30&ACTIVITY=Platinum_Group_Bonus&ITEM=0"},
        {10, 9, 4, "AMOUNT=10&ACTIVITY=&ITEM=0"},
    };
    for (const auto& earning : earnings) {
        m_tracking->sendEarn(earning.amount, earning.activity, earning.item);
        expected.emplace_back("TX_EARN", std::string("PLAYERID=rider7&") + earning.attributes);
    }
    // Names that would break the keys.
    m_joins.player = "Ann & Bo=1+%";
    m_tracking->sendSpend(300, kz::String("Helmets & Visors"), kz::String("Red=Fast+1"));
    // The characters &, =, + and % are escaped while spaces stay as they are. The player's name is
    // taken when a tag is queued, so the earlier tags still say rider7 although they are delivered
    // after the change.
    expected.emplace_back("TX_SPEND",
                          "PLAYERID=Ann %26 Bo%3D1%2B%25&AMOUNT=300&TYPE=Helmets %26 Visors&ITEM=Red%3DFast%2B1");

    // Capturing starts after the last tag is queued, so the line looked for below must be written
    // during delivery.
    zvtest::LogCapture log;
    deliver();
    const std::string text = log.finish();
    EXPECT_NE(text.find("send tracking tag:TRACK_STOP   attributes:PLAYERID=rider7&LVLNAME=12"), std::string::npos);
    const std::vector<Tag> received = receivedTags(expected.size());
    // Stops the test before the loop indexes past a short list, and also catches surplus tags in
    // the last batch.
    ASSERT_EQ(received.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(received[i].first, expected[i].first) << i;
        EXPECT_EQ(received[i].second, expected[i].second) << i << " " << expected[i].first;
    }

    // A reader of query strings gets the same keys and values back.
    const std::string parsed = zvtest::runPython("from urllib.parse import parse_qsl\n"
                                                 "print(parse_qsl(r'''" +
                                                 received.back().second + "''', keep_blank_values=True))\n");
    // TX_SPEND was queued last, so it is the one parsed here. Getting exactly four pairs back
    // shows that the & in the names did not split a value.
    EXPECT_EQ(parsed, "[('PLAYERID', 'Ann & Bo=1+%'), ('AMOUNT', '300'), ('TYPE', 'Helmets & Visors'), ('ITEM', "
                      "'Red=Fast+1')]\n");
}

TEST_F(TrackingLoopbackTest, TheQueueWaitsForAnInternetRoute)
{
    setInternet(false);
    // The wrapper looks at the interface tables again in this call; changing the tables alone
    // would not be enough for the check that follows.
    m_wrapper->onTimeout(1000);
    ASSERT_FALSE(m_wrapper->isConnectedToInternet());
    m_tracking->sendAwardUnlock(4);
    m_tracking->SendTag();
    // Without a route SendTag() leaves the tag in the queue and hands nothing to the client, so
    // nothing is lost and nothing is pending.
    EXPECT_EQ(m_tracking->queuedCount(), 1u);
    EXPECT_EQ(m_tracking->pendingCount(), 0u);

    setInternet(true);
    m_wrapper->onTimeout(2000);
    ASSERT_TRUE(m_wrapper->isConnectedToInternet());
    deliver();
    EXPECT_EQ(m_tracking->queuedCount(), 0u);
    // The held tag arrives with its original attributes and needs no second sendAwardUnlock().
    EXPECT_EQ(receivedTags(1), (std::vector<Tag>{{"AWARD_UNLOCK", "PLAYERID=rider7&AWDNAME=4"}}));
}

TEST_F(TrackingLoopbackTest, TheExitWaitGivesUpOnABackEndThatNeverAnswers)
{
    // Tells the back end to take the batch call, 5 of protocol 36, without answering it.
    ASSERT_EQ(m_secure->process().ask("drop 36 5", "dropping"), "dropping 36 5");
    m_tracking->sendAwardUnlock(9);
    m_tracking->SendTag();
    // The batch leaves and is never answered.
    receivedTags(1);
    ASSERT_GT(m_tracking->pendingCount(), 0u);
    // Switched on only after the batch has really reached the back end, which needs real time.
    // From here the wait's sleeps move the test's clock, so the whole limit passes without a real
    // delay.
    m_joins.manualClock = true;
    EXPECT_FALSE(m_tracking->waitForDelivery());
    // Giving up exactly at the limit after 50 sleeps shows that the wait neither stops early nor
    // runs on past it.
    EXPECT_EQ(m_joins.now, TrackingManager::kDeliveryLimitMs);
    EXPECT_EQ(m_joins.sleeps, 50);
    // The batch call is answered again before the fixture's destructor shuts the tracking down.
    ASSERT_EQ(m_secure->process().ask("serve 36 5", "serving"), "serving 36 5");
}

} // namespace trackingloopbacktest
