/*
 * Drives the online components through their public calls and checks what they pass on, raise, log
 * and keep. The messaging tests share a fixture that installs a scripted platform and a scripted
 * wrapper globally, so the client's platform calls end up in lists that the tests compare. Events
 * come back through a listener that records them in order. The plain tests further down build
 * their own objects for the registry, the NAT resolver, presence and voice chat, and replace a
 * collaborator with a recording one where the order of calls matters. Several tests reuse one
 * client for many cases, so recorded lists have to be cleared between steps.
 */
#include "kz/online/kzClientOnlineSubSystem.h"
#include "kz/online/kzNATResolver.h"
#include "kz/online/kzOnlineClientRegistry.h"
#include "kz/online/kzPresenceClient.h"
#include "kz/online/kzSessionClient.h"
#include "kz/online/kzVoiceChat.h"
#include "kz/online/kzVoiceChatSession.h"
#include "kz/online/messaging/kzGMVMessagingClient.h"
#include "kz/system/kzGMVProfileManager.h"
#include "kz/system/kzMessageEvent.h"
#include "kz/system/kzSystem.h"
#include "tests/kz/online/OnlineFixture.h"
#include "tests/kz/online/ScriptedPlatform.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace messaging {
namespace {

using kz::online::GMVMessagingClient;
using kz::online::MessagingClient;
using kz::online::User;
using kz::online::UserSettings;
using scriptedplatform::ScriptedPlatform;
using scriptedplatform::URLWrapper;

// Type and value are pushed together, so equal indexes in the two lists belong to one event. Tests
// that clear only m_types between steps break that pairing and therefore compare the types alone
// afterwards.
class Recorder : public MessagingClient::EventListener {
public:
    void onMessagingClientEvent(const kz::MessageEvent& event) override
    {
        m_types.push_back(event.m_type);
        m_values.push_back(event.getValue());
    }
    std::vector<int> m_types;
    std::vector<int32_t> m_values;
};

class MessagingTest : public testing::Test {
public:
    // The members are already constructed when this body runs, so m_client's constructor cannot
    // count on the platform or wrapper being installed by this fixture; both are in place before a
    // test body starts.
    MessagingTest()
    {
        kz::online::VelbyPlatform::install(&m_platform);
        kz::online::GMVWrapper::install(&m_wrapper);
        m_client.addEventListener(&m_recorder);
    }
    // The body runs before the members are destroyed, so the global pointers are cleared while
    // m_platform and m_wrapper still exist and the next test does not inherit them.
    ~MessagingTest() override
    {
        kz::online::GMVWrapper::install(nullptr);
        kz::online::VelbyPlatform::install(nullptr);
    }

    ScriptedPlatform m_platform;
    URLWrapper m_wrapper;
    GMVMessagingClient m_client;
    Recorder m_recorder;
};

TEST_F(MessagingTest, OutOfRangeInvitesWarnAndADuplicateListenerIsKeptOnce)
{
    zvtest::LogCapture log;
    // No invite has been stored yet, so even index 0 is out of range; the answer is null plus a
    // log line.
    EXPECT_EQ(m_client.acceptInvite(0), nullptr);
    m_client.rejectInvite(3);
    // The fixture's constructor has already added this listener, which makes this the second
    // registration.
    m_client.addEventListener(&m_recorder);
    // Sends one event on purpose: had the listener been stored twice, the recorder would hold two
    // entries instead of one.
    m_client.inviteParty();
    const std::string text = log.finish();
    EXPECT_EQ(zvtest::countInLog(text, "Trying to accept invalid invite 0"), 1) << text;
    EXPECT_EQ(zvtest::countInLog(text, "Trying to reject invalid invite 3"), 1);
    EXPECT_EQ(zvtest::countInLog(text, "Tried to add a duplicate event listener"), 1);
    // One listener entry: the event is heard once, with the value 0.
    EXPECT_EQ(m_recorder.m_types, std::vector<int>{MessagingClient::MessageTypeInviteSent});
    EXPECT_EQ(m_recorder.m_values, std::vector<int32_t>{0});
}

// The return value says nothing about success here: each case answers true, and the presence or
// absence of the InviteSent event is what separates an accepted invitation from a refused one.
TEST_F(MessagingTest, InvitationsRaiseInviteSentOnlyWhenThePlatformTookThemAndAnswerTrue)
{
    struct Case {
        const char* what;
        bool up;
        // A callable for each case lets the table mix the overloads of inviteFriend taking a
        // number and a string with inviteParty.
        std::function<bool(GMVMessagingClient&)> call;
        bool sent;
        const char* platformCall;
    };
    // For example, 0x500000001 has high word 5 and low word 1, so the platform is expected to see
    // "friend 1", exactly as for the plain 1. Index 2 is still passed to the platform and is
    // refused there.
    const Case cases[] = {
        {"friend in range", true, [](GMVMessagingClient& c) { return c.inviteFriend(uint64_t{1}); }, true, "friend 1"},
        // The low word is the friend's index.
        {"friend high word", true, [](GMVMessagingClient& c) { return c.inviteFriend(uint64_t{0x500000001}); }, true,
         "friend 1"},
        {"friend out of range", true, [](GMVMessagingClient& c) { return c.inviteFriend(uint64_t{2}); }, false,
         "friend 2"},
        {"account", true, [](GMVMessagingClient& c) { return c.inviteFriend(kz::String("pal")); }, true, "account pal"},
        {"empty account", true, [](GMVMessagingClient& c) { return c.inviteFriend(kz::String("")); }, false, "account "},
        {"party", true, [](GMVMessagingClient& c) { return c.inviteParty(); }, true, "party to game"},
        {"party, platform down", false, [](GMVMessagingClient& c) { return c.inviteParty(); }, false, "party to game"},
    };
    for (const Case& c : cases) {
        // All cases run on the same platform and recorder, so state left by the previous case
        // would otherwise be counted in this one.
        m_platform.m_up = c.up;
        m_platform.m_calls.clear();
        m_recorder.m_types.clear();
        EXPECT_TRUE(c.call(m_client)) << c.what;
        // The platform is asked exactly once even when it refuses, so the client does not filter
        // out the bad index or the empty account beforehand.
        EXPECT_EQ(m_platform.m_calls, std::vector<std::string>{c.platformCall}) << c.what;
        EXPECT_EQ(m_recorder.m_types.size(), c.sent ? 1u : 0u) << c.what;
    }
    // The overlays always answer true; the base component does nothing.
    m_platform.m_calls.clear();
    // m_up is still false from the last case, so these calls answer true with the platform down.
    EXPECT_TRUE(m_client.showGameInviteUI());
    EXPECT_TRUE(m_client.showPartyUI());
    m_client.OnGameInviteReceived(7, "game-invite", 9);
    EXPECT_EQ(m_platform.m_calls,
              (std::vector<std::string>{"overlay", "overlay", "invite overlay game-invite", "overlay"}));
    // The base class answers false to the same calls that the derived client answers with true,
    // which lets a caller tell that nothing was done.
    MessagingClient base;
    EXPECT_FALSE(base.inviteParty());
    EXPECT_FALSE(base.showPartyUI());
}

TEST_F(MessagingTest, AnInviteIsStoredWithItsHostAddressOnlyWhileLoggedIn)
{
    // The session client's private settings listen on UDP port 3074 over the reliable transport.
    kz::online::SessionClient sessions;
    sessions.getGameSettings(kz::online::GameSession::TypePrivate)
        .m_parameters.at(kz::online::GameSessionSettings::ParameterListeningAddress) = "rudp://0.0.0.0:3074";
    m_client.setSessionClient(&sessions);
    // Principal 11 is the local side: its station list is filled from c.local below, while each
    // host gets a principal of its own from 100 upwards.
    m_wrapper.m_principal = 11;
    struct Case {
        const char* what;
        std::vector<const char*> local;
        std::vector<const char*> host;
        const char* address;
    };
    const Case cases[] = {
        {"behind one public address: the host's private URL",
         {"vxudp:/address=81.2.3.4;port=3074", "vxudp:/address=192.168.1.20;port=3074"},
         {"vxudp:/address=81.2.3.4;port=3074", "vxudp:/address=192.168.1.30;port=3074"},
         "192.168.1.30"},
        {"different public addresses: the host's first URL",
         {"vxudp:/address=81.2.3.4;port=3074", "vxudp:/address=192.168.1.20;port=3074"},
         {"vxudp:/address=90.1.1.1;port=3074", "vxudp:/address=10.0.0.5;port=3074"},
         "90.1.1.1"},
        {"a lone local URL: the host's first", {"vxudp:/address=81.2.3.4;port=3074"},
         {"vxudp:/address=81.2.3.4;port=3074", "vxudp:/address=192.168.1.30;port=3074"}, "81.2.3.4"},
    };
    zvtest::LogCapture log;
    // Runs through 100, 101 and 102. The room passed with each invite is 0x7000000000 plus this
    // number, which does not fit in 32 bits, so cutting it to a 32-bit value would show up in the
    // getInviteValues check.
    uint32_t principal = 100;
    for (const Case& c : cases) {
        // The local list is started afresh because key 11 is reused by every case; otherwise URLs
        // of earlier cases would pile up in it.
        m_wrapper.m_stations[11] = URLWrapper::urls({});
        for (const char* url : c.local)
            m_wrapper.m_stations[11].emplace_back(url);
        m_wrapper.m_stations[principal] = URLWrapper::urls({});
        for (const char* url : c.host)
            m_wrapper.m_stations[principal].emplace_back(url);
        // The case's label doubles as the invite's name, so the stored invites can be matched to
        // their cases by index later.
        m_client.OnInviteAccepted(principal, c.what, 0x7000000000ull + principal);
        ++principal;
    }
    ASSERT_EQ(m_client.getInviteCount(), 3u);
    // Parentheses matter here: they build three copies of one event type, whereas braces would
    // make a list of two numbers.
    EXPECT_EQ(m_recorder.m_types, std::vector<int>(3, MessagingClient::MessageTypeInviteAccepted));
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_STREQ(m_client.getInviteName(i).getData(), cases[i].what);
    // Index 3 is one past the last invite and yields an empty string.
    EXPECT_STREQ(m_client.getInviteName(3).getData(), "");

    // Logged out: rejected, not stored.
    m_wrapper.m_loggedIn = false;
    m_recorder.m_types.clear();
    // Principal 100 still has its station list from the first case, so the login state is what
    // turns this accept into a rejection.
    m_client.OnInviteAccepted(100, "late", 5);
    EXPECT_EQ(m_recorder.m_types, std::vector<int>{MessagingClient::MessageTypeInviteRejected});
    EXPECT_EQ(m_client.getInviteCount(), 3u);

    // Rejecting the middle one moves the last down.
    m_client.rejectInvite(1);
    ASSERT_EQ(m_client.getInviteCount(), 2u);
    // With invites 0, 1 and 2 stored, removing 1 leaves the third case at index 1, so an index
    // held by a caller can go stale after a rejection.
    EXPECT_STREQ(m_client.getInviteName(1).getData(), cases[2].what);
    // Each invite's value is the room it joins.
    EXPECT_EQ(m_client.getInviteValues(), (std::vector<uint64_t>{0x7000000000ull + 100, 0x7000000000ull + 102}));
    // The capture has been running since before the accepts, so a count of one also shows that the
    // logged-out rejection did not write this line.
    EXPECT_EQ(zvtest::countInLog(log.finish(), "Rejecting invite 1"), 1);
}

TEST_F(MessagingTest, ThePartyReReadReplacesTheMembersAndReachesThePartyButtons)
{
    // Static storage lets the hook's lambda use the list without a capture. The list outlives the
    // test, so it is emptied first in case the test is run again in the same process.
    static std::vector<uint32_t> counts;
    counts.clear();
    MessagingClient::setPartyButtonsHook([](uint32_t count) { counts.push_back(count); });
    m_platform.m_party = {"lead", "second", "third"};
    m_client.refreshPartyMembers();
    m_platform.m_party = {"lead", "second"};
    // Capturing starts after the first read, so the log text checked below can only come from
    // OnPartyMemberChanged.
    zvtest::LogCapture log;
    m_client.OnPartyMemberChanged();
    // The hook is set on the class rather than on m_client, so it would stay in force for later
    // tests if it were not removed here.
    MessagingClient::setPartyButtonsHook(nullptr);
    const std::string text = log.finish();
    // The hook hears the party's size after both reads, 3 and then 2. The second list replaces the
    // first instead of being appended, which would have given 5.
    EXPECT_EQ(counts, (std::vector<uint32_t>{3, 2}));
    const std::vector<MessagingClient::PartyMember> members = m_client.getPartyMembers();
    ASSERT_EQ(members.size(), 2u);
    EXPECT_STREQ(members[1].m_name.getData(), "second");
    EXPECT_FALSE(members[1].m_talking);
    EXPECT_FALSE(members[1].m_inSession);
    // The leader is the local entry, the other members remote.
    EXPECT_FALSE(members[0].m_remote);
    EXPECT_TRUE(members[1].m_remote);
    // Two reads took place but only one PartyUpdated event was raised, unlike the hook, which was
    // called for both.
    EXPECT_EQ(m_recorder.m_types, std::vector<int>{MessagingClient::MessageTypePartyUpdated});
    EXPECT_NE(text.find("Party members updated!"), std::string::npos);
}

TEST(OnlineComponents, MessagingPresenceVoiceAndTheNATResolverAreRegisteredAsOneInstanceEach)
{
    ASSERT_TRUE(kz::online::registerOnlineComponents());
    using kz::online::OnlineClient;
    using kz::online::OnlineClientRegistry;
    for (int32_t kind : {OnlineClient::DescPresence, OnlineClient::DescMessaging, OnlineClient::DescVoiceChat,
                         OnlineClient::DescNATResolver}) {
        OnlineClient* first = OnlineClientRegistry::create(kind);
        ASSERT_NE(first, nullptr) << kind;
        EXPECT_EQ(first->getKind(), kind);
        // A second create hands back the same object, so there is one instance to delete per kind,
        // not two.
        EXPECT_EQ(OnlineClientRegistry::create(kind), first) << kind;
        delete first;
    }
    // Deleting the object must also clear the class's instance pointer, or getInstance would
    // return a dangling one.
    EXPECT_EQ(MessagingClient::getInstance(), nullptr);
    EXPECT_EQ(kz::online::VoiceChat::getInstance(), nullptr);
}

// Running completes at once with 1 and sets the done flag, but type 0 is the same before and
// after, so a set flag does not mean that a type was determined.
TEST(NATResolver, RunningMarksItDoneAndTheTypeStaysUnknown)
{
    kz::online::NATResolver resolver;
    EXPECT_EQ(resolver.getNATType(), 0u);
    EXPECT_EQ(resolver.run(), 1);
    EXPECT_EQ(resolver.getFlags(), kz::online::NATResolver::kFlagDone);
    EXPECT_EQ(resolver.getNATType(), 0u);
}

// Records what the presence manager applies to each profile.
class RecordingPresence : public kz::online::PresenceManager {
public:
    void init() override {}
    void update() override {}
    // Context and presence lines go into one list, so a test can check their order relative to
    // each other as well as their values.
    void setProfileContext(kz::system::Profile* profile, int32_t id, int32_t value) override
    {
        m_lines.push_back("context " + std::to_string(profile->getIndex()) + " " + std::to_string(id) + " " +
                          std::to_string(value));
    }
    void setProfilePresence(kz::system::Profile* profile, uint32_t value) override
    {
        m_lines.push_back("presence " + std::to_string(profile->getIndex()) + " " + std::to_string(value));
    }
    std::vector<std::string> m_lines;
};

TEST(PresenceClient, TheActiveUsersValuesGoToTheActiveProfileAndTheOthersToTheRest)
{
    // Has to come first, because the next line reads the profile manager from the System instance.
    onlinetest::SystemScope system;
    kz::system::GMVProfileManager& profiles = *kz::system::System::getInstance()->m_profileManager;
    kz::online::PresenceClient client;
    client.init();
    ASSERT_NE(client.getManager(), nullptr);
    auto recording = std::make_unique<RecordingPresence>();
    // The raw pointer is taken before ownership moves into the client; it stays usable because the
    // client keeps the recorder until the end of the test.
    RecordingPresence* seen = recording.get();
    client.setManager(std::move(recording));

    const int32_t active = profiles.getActiveProfileIndex();
    const int32_t count = profiles.getMaxProfiles();
    // With a single profile there would be no "others" to check.
    ASSERT_GE(count, 2);
    // No context on either side: only presence values.
    client.setPresence(5, -1, -1);
    // With two profiles and profile 0 active this gives "presence 0 5", then "presence 1 0": the
    // other profiles receive 0 as long as no value has been set for them.
    std::vector<std::string> expected;
    for (int32_t i = 0; i < count; ++i)
        expected.push_back("presence " + std::to_string(i) + " " + (i == active ? "5" : "0"));
    EXPECT_EQ(seen->m_lines, expected);

    seen->m_lines.clear();
    // Merely stores the values for the other profiles; they are applied by the next setPresence,
    // which is why no line appears yet.
    client.setOthersPresence(9, 3, 4);
    EXPECT_TRUE(seen->m_lines.empty());
    client.setPresence(6, 1, 2);
    expected.clear();
    // Context comes before presence for each profile. With two profiles and 0 active: "context 0 1
    // 2", "presence 0 6", "context 1 3 4", "presence 1 9".
    for (int32_t i = 0; i < count; ++i) {
        expected.push_back(i == active ? "context " + std::to_string(i) + " 1 2" : "context " + std::to_string(i) + " 3 4");
        expected.push_back("presence " + std::to_string(i) + " " + (i == active ? "6" : "9"));
    }
    EXPECT_EQ(seen->m_lines, expected);
}

class TalkingRecorder : public kz::online::VoiceChatSession::EventListener {
public:
    void talkingChanged(User*, bool) override { ++m_heard; }
    int m_heard = 0;
};

TEST(VoiceChat, TheUserListHoldsSixteenAndASessionThirtyTwoTalkers)
{
    zvtest::LogCapture log;
    kz::online::VoiceChat voice;
    std::vector<std::unique_ptr<User>> users;
    // Each user is a separate heap object, so the pointers given to the voice chat stay valid
    // while the vector grows.
    for (int i = 0; i < 40; ++i)
        users.push_back(std::make_unique<User>(i, 0, kz::String(("u" + std::to_string(i)).c_str()), nullptr));
    User remote(99, 0, kz::String("remote"), nullptr);
    remote.m_settings.m_flags = 1u << UserSettings::FlagIsRemote;

    // Twice the same user keeps one entry; a flagged user is neither added nor removed.
    EXPECT_TRUE(voice.addUser(users[0].get()));
    EXPECT_TRUE(voice.addUser(users[0].get()));
    EXPECT_TRUE(voice.addUser(&remote));
    EXPECT_EQ(voice.getUserCount(), 1u);
    // Users 1 to 15 join users[0] and fill the list to its limit of 16, so users[16] is the first
    // one refused.
    for (int i = 1; i < 16; ++i)
        EXPECT_TRUE(voice.addUser(users[static_cast<size_t>(i)].get()));
    EXPECT_EQ(voice.getUserCount(), 16u);
    EXPECT_FALSE(voice.addUser(users[16].get()));
    EXPECT_EQ(voice.getUserCount(), 16u);
    voice.removeUser(users[3].get());
    // Removal closes the gap: users[4] moves from position 4 to 3.
    EXPECT_EQ(voice.getUser(3), users[4].get());

    // A session: 32 talkers, the 33rd refused; an index in use is kept.
    voice.disconnect();
    EXPECT_EQ(voice.getUserCount(), 0u);
    kz::online::VoiceChatSession* session = voice.createSession();
    TalkingRecorder listener;
    session->setEventListener(&listener);
    // Talkers are keyed by member index, not by user. The user list holds only 16, so i % 16
    // reuses each user twice; users[5], for instance, speaks for members 5 and 21.
    for (uint32_t i = 0; i < 32; ++i)
        EXPECT_TRUE(session->addLocalTalker(i, users[i % 16].get()));
    // Answers true although nothing changes: member 5 keeps users[5], and users[20] is dropped.
    EXPECT_TRUE(session->addLocalTalker(5, users[20].get()));
    EXPECT_EQ(session->getTalker(5)->m_user, users[5].get());
    EXPECT_FALSE(session->addLocalTalker(32, users[33].get()));
    EXPECT_EQ(session->getUsedCount(), 32u);
    EXPECT_EQ(session->getFreeTalkers(), 0u);
    EXPECT_NE(log.finish().find("Voice session has no free talker for member 32"), std::string::npos);

    // Two local and one remote talker: removing all frees every slot and tells the listener nothing.
    voice.destroySession(session);
    voice.destroySession(nullptr);
    // Empties the user list again, so that the count of 3 below comes from the new session's
    // talkers alone.
    voice.disconnect();
    session = voice.createSession();
    session->setEventListener(&listener);
    User farAway(50, 0, kz::String("far"), nullptr);
    session->addLocalTalker(0, users[0].get());
    session->addLocalTalker(1, users[1].get());
    // Member indexes may leave gaps, here 0, 1 and 4. Adding a remote talker also puts its user on
    // the list, even though addUser skipped the user that was already flagged as remote.
    session->addRemoteTalker(4, &farAway, nullptr);
    EXPECT_EQ(session->getUsedCount(), 3u);
    EXPECT_EQ(voice.getUserCount(), 3u);
    session->open(7);
    session->removeAllTalkers();
    EXPECT_EQ(session->getUsedCount(), 0u);
    EXPECT_EQ(session->getFreeTalkers(), 32u);
    EXPECT_EQ(session->getValue(), 0u);
    // The same listener was set on both sessions and its counter is not reset, so zero covers the
    // adding of talkers as well as their removal.
    EXPECT_EQ(listener.m_heard, 0);
    // The remote user was flagged and so stays listed; the local ones stay too (only the remote
    // removal asks the list).
    EXPECT_NE(farAway.m_settings.m_flags & 0x8u, 0u);
    EXPECT_EQ(voice.getUserCount(), 3u);
    EXPECT_EQ(voice.getSessionCount(), 1u);
}

} // namespace
} // namespace messaging
