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
    };
    void setParty(const std::vector<Member>& members)
    {
        std::vector<kz::online::User*> users;
        for (const Member& member : members) {
            auto* user = new kz::online::User(0, -1, kz::String(member.name), nullptr);
            user->m_state = member.state;
            if (member.talking)
                user->m_settings.m_flags |= 1u << kz::online::UserSettings::FlagIsTalking;
            users.push_back(user);
        }
        replacePartyMembers(users);
    }
    void holdInvite(const char* name)
    {
        auto invite = std::make_unique<kz::online::Invite>();
        invite->m_session = std::make_unique<kz::online::SessionDescription>();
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
