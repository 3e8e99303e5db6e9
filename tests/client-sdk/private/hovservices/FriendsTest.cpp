// The friends client against the HTTP peer: the platforms, the kill switch, the request body, the
// relationships answer's records, the content check, the pool's bound and the server faults; the
// merge and the verdicts on their own.

#include <chrono>
#include <thread>
#include "tests/client-sdk/private/hovservices/ServicesTestSupport.h"

#include "client-sdk/private/hovservices/services/friends/FriendClient.h"
#include "client-sdk/private/hovservices/services/friends/JobRequestFriends.h"
#include "client-sdk/private/hovservices/services/friends/UserContentChecker.h"
#include "client-sdk/private/hovservices/settings/OnlineSettings.h"

namespace hstest_friends {

using namespace hs;
using Vexmar::String;
using hstest::hasLine;

// An element with the six members a record needs, and more.
std::string element(const std::string& name, const std::string& extra = "")
{
    // The extra text goes behind the standard members and must start with its own comma. A name
    // repeated in it therefore comes second in the object, which is how tests override a member: a
    // later "OnBlacklist": true replaces the false written here.
    return R"({"HovAccountIdFrom": "me", "HovAccountIdTo": "id-)" + name + R"(", "Relation": 2, "OnBlacklist": false, )" +
           R"("FriendsDate": "2031-01-01", "ChangeId": 9, "HovAccountUsernameTo": ")" + name + "\"" + extra + "}";
}

std::string answer(const std::vector<std::string>& elements)
{
    // With no elements the array is empty but the named member is still present, so the answer
    // keeps its expected shape.
    std::string text = R"({"GetRelationshipsWithPresenceByTokenResult": [)";
    for (std::size_t i = 0; i < elements.size(); ++i)
        text += (i ? ", " : "") + elements[i];
    return text + "]}";
}

// Gives each test a configured, logged-in player, so that a test only has to script the peer's
// answer and call request(). Settings and credentials live in the facade's shared instances; a
// test that needs other conditions calls configure() again or resets the credentials.
class FriendsTest : public hstest::ServicesTest {
protected:
    FriendsTest()
    {
        configure({});
        logIn();
    }
    void logIn()
    {
        auto* pCredentials = new PlayerCredentials(String("rider"), String("pass"));
        // Base64 for the bytes 1, 2, 3, which the request body later shows as [1,2,3].
        pCredentials->token = "AQID";
        authentication().storeCredentials(pCredentials);
    }
    // Settings as a fetch leaves them, with these entries added.
    void configure(const OnlineSettings::Values& extra, bool bKeepContentCheck = false)
    {
        OnlineSettings::Values values = {{"RequestFriends", url("/friends")}, {"VindleId", "vindle-key"}};
        values.insert(extra.begin(), extra.end());
        OnlineSettings& settings = *m_pFacade->getOnlineSettings();
        settings.replaceValues(values);
        // Needed after replaceValues(): the switches are derived from the values, so a kill switch
        // entry takes effect, or is lifted again, through this call.
        settings.updateKillSwitches();
        // With the content check on, an answer holding any friend would end in the profanity
        // error, so it is turned off unless a test asks to keep it.
        if (!bKeepContentCheck)
            settings.clearBit(OnlineSettings::ContentFiltering);
    }
    AsyncResult<FriendsList> request(const std::vector<Vexmar::qInt32>& platforms)
    {
        AsyncResult<FriendsList> result = m_pFacade->getFriendClient()->requestFriends(platforms);
        // A result that never finishes is recorded as a failure here but is still returned, so the
        // caller's own expectations run as well.
        EXPECT_TRUE(pump(result));
        return result;
    }
};

TEST_F(FriendsTest, PlatformsThatNeedNoRequestCompleteEmpty)
{
    // No platform at all, and two platforms that this build skips: all three end in success with
    // an empty list rather than an error.
    for (const std::vector<Vexmar::qInt32>& platforms : {std::vector<Vexmar::qInt32>{}, {2}, {3}}) {
        const AsyncResult<FriendsList> result = request(platforms);
        EXPECT_TRUE(result.hasSucceeded()) << result.toString().CStr();
        EXPECT_TRUE(result.getResult().empty());
    }
    // Completing empty is decided on the client's side; the peer saw no traffic.
    EXPECT_TRUE(received().empty());
    const std::vector<std::string> lines = m_log.take();
    EXPECT_TRUE(hasLine(lines, "[HS -Friend] Fetching X360 friends is not possible on the current platform so skipping this request."));
    EXPECT_TRUE(hasLine(lines, "[HS -Friend] Fetching PS3 friends is not possible on the current platform so skipping this request."));
    EXPECT_TRUE(hasLine(lines, "[HS -Friend] FriendClient creation."));
    m_pFacade.reset();
    EXPECT_TRUE(hasLine(m_log.take(), "[HS -Friend] FriendClient destruction."));
}

TEST_F(FriendsTest, TheKillSwitchAndAMissingLogInRefuse)
{
    configure({{"killSwitch_friendsRequest", "true"}});
    // The same empty platform list succeeds when the switch is off, so the kill switch is looked
    // at before the platforms are.
    EXPECT_EQ(request({}).getError().code, Vexmar::qResult(0x81000031u));
    // Lifts the kill switch, so that the next refusal can come only from the missing log-in.
    configure({});
    authentication().resetCredentials();
    const AsyncResult<FriendsList> result = request({1});
    EXPECT_EQ(result.getError().code, Vexmar::qResult(0x81000102u));
    EXPECT_EQ(result.getError().description.CStr(), std::string("The player is not logged in to HovServices."));
    EXPECT_TRUE(received().empty());
}

TEST_F(FriendsTest, TheAnswerBecomesTheListAndBadRecordsAreDroppedAlone)
{
    // Four elements: one whose presence names another account than id-ann, one with five members
    // where six are the minimum, a bob with null members, and a bob whose OnBlacklist is a number.
    // The peer answers 200, yet the request as a whole ends with an error.
    script("/friends", 200,
           answer({element("ann", R"(, "HovAccountPresenceTo": {"AccountId": "someone-else", "Online": true})"),
                   R"({"HovAccountIdTo": "x", "Relation": 1, "OnBlacklist": false, "FriendsDate": "d", "HovAccountUsernameTo": "five"})",
                   element("bob", R"(, "FriendsDate": null, "OnBlacklist": true, "Mood": null)"), element("bob", R"(, "OnBlacklist": 1)")}));
    const AsyncResult<FriendsList> result = request({1});
    EXPECT_EQ(result.getError().code, Vexmar::qResult(0x81000203u));
    EXPECT_EQ(result.getError().description.CStr(), std::string("Failed to request Velby friends."));
    const std::vector<std::string> lines = m_log.take();

    const std::vector<hstest::ReceivedRequest> requests = received();
    // An assertion and not an expectation, since the lines below index into the list.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    // The body is compared by position, so the order vindleId, token, locale is fixed here along
    // with the values.
    ASSERT_EQ(requests[0].json.size(), 3u);
    EXPECT_EQ(requests[0].json[0], std::make_pair(std::string("vindleId"), std::string("vindle-key")));
    // The stored base64 token is decoded and sent as an array of numbers.
    EXPECT_EQ(requests[0].json[1], std::make_pair(std::string("token"), std::string("[1,2,3]")));
    EXPECT_EQ(requests[0].json[2].first, "locale");
    // Compared with the client's own code instead of a literal, because the value depends on the
    // locale of the machine running the test.
    EXPECT_EQ(requests[0].json[2].second, m_pFacade->getLocalizationClient()->getLocaleCode().CStr());

    EXPECT_TRUE(hasLine(lines, "Parsing a JSON value with less attributes than the minimum expected."));
    EXPECT_TRUE(hasLine(lines, "[HS -Friend] Parsing an inconsistent JSON value."));
    EXPECT_TRUE(hasLine(lines, "Parsing a JSON value with unexpected number of attributes."));
    EXPECT_TRUE(hasLine(lines, "Ignoring the following JSON member: Mood"));
    // The number 1 is not taken as a boolean; the member is logged and skipped.
    EXPECT_TRUE(hasLine(lines, "Ignoring the following JSON member: OnBlacklist"));
}

TEST_F(FriendsTest, RecordsKeepTheirFieldsAndDuplicateNames)
{
    script("/friends", 200,
           answer({element("ann"), element("bob", R"(, "FriendsDate": null, "OnBlacklist": true)"),
                   element("bob", R"(, "OnBlacklist": 1)")}));
    const AsyncResult<FriendsList> result = request({1});
    ASSERT_TRUE(result.hasSucceeded()) << result.toString().CStr();
    // Held in a local so that the reference to ann's record stays valid for the checks below.
    const FriendsList list = result.getResult();
    ASSERT_EQ(list.size(), 3u);
    const VelbyInfo& ann = *list[0].velby;
    EXPECT_EQ(ann.accountIdFrom.CStr(), std::string("me"));
    EXPECT_EQ(ann.accountIdTo.CStr(), std::string("id-ann"));
    EXPECT_EQ(ann.userNameTo.CStr(), std::string("ann"));
    EXPECT_EQ(ann.relation, 2);
    EXPECT_EQ(ann.friendsDate.CStr(), std::string("2031-01-01"));
    EXPECT_FALSE(ann.onBlacklist);
    EXPECT_TRUE(ann.valid);
    // The null comes after the date written by element() and leaves the field empty, while the
    // record itself is kept.
    EXPECT_EQ(list[1].velby->friendsDate.CStr(), std::string(""));
    EXPECT_TRUE(list[1].velby->onBlacklist);
    // The numeric OnBlacklist is ignored, so the false from the earlier member stands.
    EXPECT_FALSE(list[2].velby->onBlacklist);
    // Two records with the same name in one answer both stay in the list.
    EXPECT_EQ(list[2].velby->userNameTo.CStr(), std::string("bob"));
    EXPECT_EQ(list[0].console, nullptr);
}

TEST_F(FriendsTest, FailedAnswersGiveTheirCodes)
{
    // The fault number in the body can decide the code: status 400 gives 0x81000209 with number 1
    // but 0x81000213 with number 11. A 202 counts as success for a plain HTTP job, but here it
    // brings no list and is a failure. A 200 whose body is not JSON has a code of its own.
    const struct {
        int m_iStatus;
        const char* m_szBody;
        Vexmar::qResult m_iCode;
    } cases[] = {
        {400, R"({"ErrorNumber": 1, "Description": "x"})", Vexmar::qResult(0x81000209u)},
        {400, R"({"ErrorNumber": 11, "Description": "x"})", Vexmar::qResult(0x81000213u)},
        {401, R"({"ErrorNumber": 77, "Description": "x"})", Vexmar::qResult(0x81000202u)},
        {202, "", Vexmar::qResult(0x8100005Du)},
        {200, "{not json", Vexmar::qResult(0x8100005Cu)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_szBody);
        script("/friends", c.m_iStatus, c.m_szBody);
        const AsyncResult<FriendsList> result = request({1});
        EXPECT_EQ(result.getError().code, c.m_iCode) << result.toString().CStr();
        EXPECT_TRUE(result.getResult().empty());
    }
    // An answer of another shape is an empty list.
    script("/friends", 200, "[1]");
    // Unlike the unparsable body above, this is valid JSON that lacks the expected member; it is
    // logged and treated as having no friends.
    EXPECT_TRUE(request({1}).hasSucceeded());
    EXPECT_TRUE(hasLine(m_log.take(), "Malformed JSON returned from 'GetRelationshipsWithPresenceByTokenResult'."));
}

TEST_F(FriendsTest, TheContentCheckRefusesAnyFriendBeforeTheFirstFetch)
{
    // New instance settings, as before the first fetch.
    m_pFacade.reset();
    m_pFacade = std::make_unique<Facade>();
    logIn();
    // Keeps the content check on; the fixture's default would clear it again.
    configure({}, true);
    ASSERT_TRUE(m_pFacade->getOnlineSettings()->isAllowed(OnlineSettings::ContentFiltering));
    script("/friends", 200, answer({element("ann")}));
    const AsyncResult<FriendsList> result = request({1});
    EXPECT_EQ(result.getError().code, Vexmar::qResult(0x81000019u));
    EXPECT_EQ(result.getError().description.CStr(), std::string("Profanity filtering failed."));
    // Without texts there is nothing to check.
    script("/friends", 200, answer({}));
    EXPECT_TRUE(request({1}).hasSucceeded());
}

TEST_F(FriendsTest, AThirdRequestIsRefusedAndADroppedHandleEndsWithoutAValue)
{
    script("/friends", 200, answer({element("ann")}), 300);
    FriendClient& client = *m_pFacade->getFriendClient();
    // The three requests are made without dispatching in between, so the first two still hold
    // their places in the pool when the third arrives. Its refusal can be read at once, without
    // pumping.
    AsyncResult<FriendsList> first = client.requestFriends({1});
    {
        // At the end of this scope the caller's only handle is gone while the request is still
        // under way. It must notice that nobody waits for its result and finish without setting
        // one.
        AsyncResult<FriendsList> dropped = client.requestFriends({1});
        const AsyncResult<FriendsList> third = client.requestFriends({1});
        EXPECT_EQ(third.getError().code, kTooManyJobs);
    }
    ASSERT_TRUE(pump(first));
    EXPECT_TRUE(first.hasSucceeded());
    EXPECT_EQ(first.getResult().size(), 1u);
    // The dropped request's own transfer ends on the engine's thread in its own time.
    std::vector<std::string> lines;
    // Either line counts, so the test does not depend on which of the two places in the job
    // notices the missing handle.
    const auto skipped = [&lines] {
        return hasLine(lines, "Skip setting the friends result Velby") || hasLine(lines, "Skip setting the Velby friend result");
    };
    // Each take() is added to what was gathered before, because the awaited line may come in any
    // round. The number of rounds is bounded so that a line that never comes fails the test
    // instead of hanging it.
    for (int round = 0; round < 4000 && !skipped(); ++round) {
        rounds(1);
        const std::vector<std::string> more = m_log.take();
        lines.insert(lines.end(), more.begin(), more.end());
        if (!skipped())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(skipped()) << hstest::joined(lines);
    // The dropped request has ended: the pool takes two again.
    AsyncResult<FriendsList> again = client.requestFriends({});
    EXPECT_TRUE(pump(again));
    EXPECT_TRUE(again.hasSucceeded());
}

using FriendsMergeTest = hstest::HsTest;

// A list entry with only the Velby record set; the console side stays null, as in a list built
// from the server's answer.
FriendInfo velby(const char* szName)
{
    auto info = std::make_shared<VelbyInfo>();
    info->userNameTo = szName;
    return FriendInfo{info, nullptr};
}

// The opposite case: no Velby record, which the merge and its check treat differently.
FriendInfo console(const char* szName)
{
    auto info = std::make_shared<ConsoleFriendInfo>();
    info->name = szName;
    return FriendInfo{nullptr, info};
}

TEST_F(FriendsMergeTest, MergingSkipsKnownNamesAndAnEntryWithoutARecordFailsTheCheck)
{
    FriendsList result = {velby("ann")};
    // The incoming ann is dropped because the list already holds her, and the other three are
    // appended: 1 + 3 = 4. Both bobs survive, so incoming names are compared with the list as it
    // was before the merge and not with each other.
    JobRequestFriends::mergeFriends(result, {velby("ann"), console("cat"), velby("bob"), velby("bob")});
    ASSERT_EQ(result.size(), 4u);
    EXPECT_EQ(result[1].console->name.CStr(), std::string("cat"));
    EXPECT_EQ(result[2].velby->userNameTo.CStr(), std::string("bob"));
    EXPECT_EQ(result[3].velby->userNameTo.CStr(), std::string("bob"));
    EXPECT_TRUE(hasLine(m_log.take(), "This should never be reached for a non PS3 or X360 build."));
    // The appended cat has no Velby record, yet no check fires; that requirement applies to
    // entries already in the list when the merge starts.
    EXPECT_TRUE(m_checks.take().empty());

    // Here the entry without a Velby record is in the target list, where the known names are
    // collected, so the system check fires.
    FriendsList broken = {console("cat")};
    JobRequestFriends::mergeFriends(broken, {velby("ann")});
    EXPECT_EQ(m_checks.take(), std::vector<std::string>{"conditionResult"});
    EXPECT_TRUE(hasLine(m_log.take(), "HovServices ASSERT: The Velby info list must contain Velby info !!!"));
}

TEST_F(FriendsMergeTest, VerdictsReplaceRefusedNamesInCopies)
{
    FriendInfo both = velby("ann");
    both.console = console("annie").console;
    const FriendsList source = {both, velby("bob")};
    // Two texts from the first entry, which has both records, and one from the second.
    EXPECT_EQ(UserContentChecker::collectTexts(source).size(), 3u);
    FriendsList list = source;
    // Verdicts follow the order of the collected texts: ann is accepted, annie and bob are
    // refused. Within an entry the Velby name comes before the console name.
    UserContentChecker::applyVerdicts(list, {true, false, false});
    EXPECT_EQ(list[0].velby->userNameTo.CStr(), std::string("ann"));
    EXPECT_EQ(list[0].console->name.CStr(), std::string("(Forbidden Terms)"));
    EXPECT_EQ(list[1].velby->userNameTo.CStr(), std::string("(Forbidden Terms)"));
    // Copying a list copies shared pointers, so both lists start out with the same records. A
    // refused name must go into a fresh record, or the source would change as well.
    EXPECT_EQ(source[1].velby->userNameTo.CStr(), std::string("bob"));
    EXPECT_TRUE(m_checks.take().empty());

    // One verdict for three texts: the counts have to match, and a mismatch raises the system
    // check.
    UserContentChecker::applyVerdicts(list, {true});
    EXPECT_EQ(m_checks.take(), std::vector<std::string>{"conditionResult"});
    EXPECT_TRUE(hasLine(m_log.take(), "HovServices ASSERT: Unexpected state"));
}

} // namespace hstest_friends
