// The online processor keeps the menus' copy of the party and the invites: after each messaging
// event the menus' party buttons, "getPartyMembers" and "getGameInvites" read what the messaging
// client holds, with the active profile's name.
#include "Source/multiplayer/tLiveGameProcessor.h"
#include "Source/multiplayer/tMPMenuData.h"
#include "kz/online/kzUser.h"
#include "kz/online/messaging/kzInvite.h"
#include "kz/online/kzSessionDescription.h"
#include "kz/system/kzGMVProfileManager.h"
#include "kz/system/kzSystem.h"
#include "kz/system/kzTimerManager.h"
#include "tests/Source/UserInterface/ContractMovie.h"

#include <memory>
#include <string>
#include <vector>

// Named: unity builds put this file beside others with helpers of their own.
namespace mp_party_lists_publish_test {

// A messaging client whose party and invites the test sets, and whose events it raises.
class PartyListsMessaging : public kz::online::MessagingClient {
public:
    struct Member {
        const char* name;
        int32_t state;
        bool talking;
        bool remote = false;
    };
    void setParty(const std::vector<Member>& members)
    {
        std::vector<kz::online::User*> users;
        for (const Member& member : members) {
            auto* user = new kz::online::User(0, -1, kz::String(member.name), nullptr);
            user->m_state = member.state;
            if (member.talking)
                user->m_settings.m_flags |= 1u << kz::online::UserSettings::FlagIsTalking;
            if (member.remote)
                user->m_settings.m_flags |= 1u << kz::online::UserSettings::FlagIsRemote;
            users.push_back(user);
        }
        replacePartyMembers(users);
    }
    void holdInvite(const char* name, uint64_t roomId = 0)
    {
        auto invite = std::make_unique<kz::online::Invite>();
        invite->m_session = std::make_unique<kz::online::SessionDescription>();
        invite->m_session->m_sessionId = roomId;
        invite->m_name = name;
        appendInvite(std::move(invite));
    }
    void raise(uint8_t type) { raiseEvent(type); }
};

class MPPartyListsPublish : public zvtest::ContractMovie {
protected:
    void SetUp() override
    {
        ContractMovie::SetUp();
        if (kz::system::System::getInstance() == nullptr) {
            m_system = std::make_unique<kz::system::System>();
            kz::system::System::setInstance(m_system.get());
        }
        kz::system::System* system = kz::system::System::getInstance();
        ASSERT_NE(system, nullptr);
        m_previousProfiles = system->m_profileManager;
        system->m_profileManager = &m_profiles;
        m_profiles.init();
        auto* profile = dynamic_cast<kz::system::GMVProfile*>(m_profiles.getActiveProfile());
        ASSERT_NE(profile, nullptr);
        profile->setName(kz::String("Ann"));
        m_live = std::make_unique<LiveGameProcessor>(&m_timers);
        m_live->setMessaging(&m_messaging);
        publishMPMenuSnapshot(MPMenuSnapshot());
        ready();
    }
    void TearDown() override
    {
        if (m_live != nullptr)
            m_live->setMessaging(nullptr);
        m_live.reset();
        publishMPMenuSnapshot(MPMenuSnapshot());
        if (kz::system::System* system = kz::system::System::getInstance())
            system->m_profileManager = m_previousProfiles;
        if (m_system != nullptr)
            kz::system::System::setInstance(nullptr);
        m_system.reset();
        ContractMovie::TearDown();
    }
    // The menus ask a native through the movie: its answer.
    std::string menusAsk(const char* name)
    {
        takeTrace();
        m_game->m_pMenuMovie->callFunction("Contract.call", gameswf::as_value(name));
        const std::vector<std::string> trace = takeTrace();
        return trace.empty() ? "" : trace.back();
    }
    // The Menu row's calls after the event.
    std::vector<std::string> menuCalls()
    {
        takeTrace();
        mainPass();
        menuPass();
        return takeTrace();
    }

    std::unique_ptr<kz::system::System> m_system;
    kz::system::TimerManager m_timers;
    kz::system::GMVProfileManager m_profiles;
    kz::system::GMVProfileManager* m_previousProfiles = nullptr;
    PartyListsMessaging m_messaging;
    std::unique_ptr<LiveGameProcessor> m_live;
};

// A party update: the copy holds the members in order with the profile's name, so the buttons
// count the local profile, and the menus' member list names them.
TEST_F(MPPartyListsPublish, APartyUpdateReachesTheMenusCopyAndItsButtons)
{
    m_messaging.setParty({{"Ann", 5, false}, {"Bob", 1, true}});
    m_messaging.raise(kz::online::MessagingClient::MessageTypePartyUpdated);
    const std::shared_ptr<const MPMenuSnapshot> copy = readMPMenuSnapshot();
    ASSERT_EQ(copy->m_party.size(), 2u);
    EXPECT_EQ(copy->m_party[0].m_name, "Ann");
    EXPECT_EQ(copy->m_party[0].m_state, MPMenuPartyMember::kStateInSession);
    EXPECT_EQ(copy->m_party[1].m_name, "Bob");
    EXPECT_EQ(copy->m_party[1].m_flags, MPMenuPartyMember::FlagIsTalking);
    EXPECT_EQ(copy->m_activeProfileName, "Ann");
    EXPECT_EQ(menuCalls(), std::vector<std::string>{"row6 MenuManager.execute.updatePartyButtons(2, 1)"});
    const std::string members = menusAsk("getPartyMembers");
    EXPECT_NE(members.find("\"Ann\""), std::string::npos) << members;
    EXPECT_NE(members.find("\"Bob\""), std::string::npos) << members;
    EXPECT_LT(members.find("\"Ann\""), members.find("\"Bob\"")) << members;

    // The profile leaves the party: the next update shows one member without it.
    m_messaging.setParty({{"Bob", 5, false}});
    m_messaging.raise(kz::online::MessagingClient::MessageTypePartyUpdated);
    EXPECT_EQ(readMPMenuSnapshot()->m_party.size(), 1u);
    EXPECT_EQ(menuCalls(), std::vector<std::string>{"row6 MenuManager.execute.updatePartyButtons(1, 0)"});
    EXPECT_EQ(menusAsk("getPartyMembers").find("\"Ann\""), std::string::npos);
}

// The platform marks every member but the party's leader remote: a remote entry with the
// profile's name is someone else of that name, so the buttons do not count the local profile.
TEST_F(MPPartyListsPublish, ARemoteMemberOfTheProfilesNameIsNotTheLocalUser)
{
    const struct {
        std::vector<PartyListsMessaging::Member> party;
        std::vector<uint32_t> flags;
        const char* buttons;
    } cases[] = {
        {{{"Bob", 5, false}, {"Ann", 2, true, true}},
         {0u, MPMenuPartyMember::FlagIsTalking | MPMenuPartyMember::FlagIsRemote},
         "row6 MenuManager.execute.updatePartyButtons(2, 0)"},
        {{{"Ann", 2, false, true}, {"Ann", 5, false}},
         {MPMenuPartyMember::FlagIsRemote, 0u},
         "row6 MenuManager.execute.updatePartyButtons(2, 1)"},
    };
    for (const auto& c : cases) {
        m_messaging.setParty(c.party);
        m_messaging.raise(kz::online::MessagingClient::MessageTypePartyUpdated);
        const std::shared_ptr<const MPMenuSnapshot> copy = readMPMenuSnapshot();
        std::vector<uint32_t> flags;
        for (const MPMenuPartyMember& member : copy->m_party)
            flags.push_back(member.m_flags);
        EXPECT_EQ(flags, c.flags) << c.buttons;
        EXPECT_EQ(menuCalls(), std::vector<std::string>{c.buttons});
    }
}

// The messaging client tells the party buttons right after its re-read, before any messaging
// event: the buttons see the party just read, not the copy of the last event.
TEST_F(MPPartyListsPublish, ThePartyButtonsHookSeesThePartyJustRead)
{
    kz::Singleton<LiveGameProcessor>::setInstance(m_live.get());
    m_messaging.setParty({{"Bob", 2, false}, {"Ann", 2, false, true}});
    GameBase::updatePartyButtons(2);
    m_messaging.setParty({{"Ann", 2, false}});
    GameBase::updatePartyButtons(1);
    kz::Singleton<LiveGameProcessor>::setInstance(nullptr);
    EXPECT_EQ(menuCalls(), (std::vector<std::string>{"row6 MenuManager.execute.updatePartyButtons(2, 0)",
                                                     "row6 MenuManager.execute.updatePartyButtons(1, 1)"}));
}

// Each invite's value in the copy is the low 32 bits of the session id of the room it joins,
// in list order; the menus see it as the invite's name number.
TEST_F(MPPartyListsPublish, TheInvitesCarryTheLowWordOfTheirRoom)
{
    m_messaging.holdInvite("Cy", 0x0000000700012000ull);
    m_messaging.holdInvite("Di", 0xFFFFFFFF00000005ull);
    m_messaging.raise(kz::online::MessagingClient::MessageTypeInviteAccepted);
    EXPECT_EQ(readMPMenuSnapshot()->m_invites, (std::vector<uint32_t>{0x12000u, 5u}));
    EXPECT_EQ(m_messaging.getInviteValues(), (std::vector<uint64_t>{0x0000000700012000ull, 0xFFFFFFFF00000005ull}));
    const std::string invites = menusAsk("getGameInvites");
    ASSERT_NE(invites.find("name: 73728"), std::string::npos) << invites;
    ASSERT_NE(invites.find("name: 5}"), std::string::npos) << invites;
    EXPECT_LT(invites.find("name: 73728"), invites.find("name: 5}")) << invites;
}

// An accepted invitation joins the copy's invites before the menus hear of it; accepting it
// empties them again. The party copy stays as it was.
TEST_F(MPPartyListsPublish, AnInviteReachesTheMenusCopyAndLeavesItWhenAccepted)
{
    m_messaging.setParty({{"Ann", 5, false}});
    m_messaging.raise(kz::online::MessagingClient::MessageTypePartyUpdated);
    EXPECT_EQ(readMPMenuSnapshot()->m_invites.size(), 0u);
    m_messaging.holdInvite("Cy");
    m_messaging.raise(kz::online::MessagingClient::MessageTypeInviteAccepted);
    EXPECT_EQ(readMPMenuSnapshot()->m_invites.size(), 1u);
    EXPECT_EQ(readMPMenuSnapshot()->m_party.size(), 1u);
    const std::string invites = menusAsk("getGameInvites");
    EXPECT_EQ(invites.rfind("=> [", 0), 0u) << invites;
    EXPECT_NE(invites, "=> []") << invites;

    m_live->acceptInvite(0);
    EXPECT_EQ(m_messaging.getInviteCount(), 0u);
    EXPECT_EQ(readMPMenuSnapshot()->m_invites.size(), 0u);
    EXPECT_EQ(menusAsk("getGameInvites"), "=> []");
}

} // namespace mp_party_lists_publish_test
