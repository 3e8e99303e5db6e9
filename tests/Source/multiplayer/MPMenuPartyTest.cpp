#include "Source/DelayedOperation/tDOMPMenuRequest.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/multiplayer/tLiveGameProcessor.h"
#include "Source/multiplayer/tMPMenuData.h"
#include "Source/multiplayer/tMPMenuFunctions.h"
#include "Source/tGameBase.h"
#include "kz/online/kzOnlineSubSystem.h"
#include "kz/online/kzSessionClient.h"
#include "kz/online/kzSessionDescription.h"
#include "kz/online/kzSessionManager.h"
#include "kz/system/kzGMVProfileManager.h"
#include "tests/Source/UserInterface/ContractMovie.h"
#include "tests/kz/online/SessionLoopback.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

// Named: unity builds put this file beside others with helpers of their own.
namespace mp_menu_party_test {

using namespace sessionloopback;

// A party hosted on the loopback machine 127.0.0.2 and, at 127.0.0.3, a player's session manager
// whose party session has joined it: the online processor the menus' natives reach is that
// player's, with the game object's delayed operations.
class MPMenuParty : public SessionLoopback {
public:
    // The player's sessions, on the player's own connection factory and address.
    class Sessions : public kz::online::SessionClient {
    public:
        explicit Sessions(kz::network::ConnectionFactory& factory) : m_factory(factory) {}
        bool init() override
        {
            const bool done = SessionClient::init();
            for (int type = GameSession::TypeSingle; type <= GameSession::TypeStats; ++type)
                getGameSettings(type).m_parameters.at(S::ParameterListeningAddress) = "rudp://127.0.0.3:0";
            return done;
        }
        GameSession* createSession(const S& settings) override
        {
            auto* session = new GameSession(settings, &kz::system::System::getInstance()->getTimerManager());
            session->setConnectionFactory(&m_factory);
            session->init();
            return session;
        }
        kz::network::ConnectionFactory& m_factory;
    };
    class Online : public kz::online::OnlineSubSystem {
    public:
        kz::online::User* getActiveUser() override { return &m_user; }
        kz::online::User m_user{0x377, 0, kz::String("rider"), nullptr};
    };

    MPMenuParty()
    {
        m_game = kz::Singleton<GameBase>::createInstance();
        m_game->m_pDelayedOperationQueue = &m_queue;
        // Online sessions are only activated for a signed-in profile.
        m_profiles.setProfileOnline();
        kz::system::System::getInstance()->m_profileManager = &m_profiles;
    }
    ~MPMenuParty() override
    {
        zvtest::LogCapture quiet;
        publishMPMenuSnapshot(MPMenuSnapshot());
        kz::Singleton<LiveGameProcessor>::setInstance(nullptr);
        m_live.reset();
        m_manager.reset();
        m_sessions.reset();
        m_online.reset();
        m_factory.reset();
        m_game->m_pDelayedOperationQueue = nullptr;
        kz::Singleton<GameBase>::destroyInstance();
        kz::system::System::getInstance()->m_profileManager = nullptr;
    }

    // The host's party joined, then the player's party session joined to it.
    void joinParty()
    {
        zvtest::LogCapture quiet;
        addMachine(1);
        ASSERT_TRUE(join(0));
        m_factory = std::make_unique<kz::network::ConnectionFactory>(m_network->getProtocolFactory());
        m_factory->configure(&m_connection, &m_sockets, &m_streams);
        m_factory->addSocketFactory(new kz::network::RDPSocketFactory());
        m_factory->setWaitRound([this] { m_loop.round(); });
        m_online = std::make_unique<Online>();
        m_sessions = std::make_unique<Sessions>(*m_factory);
        ASSERT_TRUE(m_sessions->init());
        m_manager = std::make_unique<kz::online::SessionManager>(*m_online);
        m_manager->init(*m_sessions);
        m_live = std::make_unique<LiveGameProcessor>(&kz::system::System::getInstance()->getTimerManager());
        m_live->setServices(m_manager.get(), nullptr);
        kz::Singleton<LiveGameProcessor>::setInstance(m_live.get());

        kz::online::SessionDescription description;
        description.m_settings = session(0).getSessionSettings();
        description.m_settings.setFlag(S::FlagBackground, false);
        description.m_hostAddress = session(0).getHostAddress();
        GameSession* party = m_manager->joinSession(description);
        ASSERT_NE(party, nullptr);
        ASSERT_TRUE(m_loop.runUntil([&] { return party->isStateSet(GameSession::StateJoined); }, 20000))
            << quiet.finish();
    }
    gameswf::as_value call(std::string_view name)
    {
        return zvtest::callNative(kMPMenuNatives, kMPMenuNativeCount, name, {});
    }

    GameBase* m_game = nullptr;
    DelayedOperationQueue m_queue;
    kz::system::GMVProfileManager m_profiles;
    std::unique_ptr<kz::network::ConnectionFactory> m_factory;
    std::unique_ptr<Online> m_online;
    std::unique_ptr<Sessions> m_sessions;
    std::unique_ptr<kz::online::SessionManager> m_manager;
    std::unique_ptr<LiveGameProcessor> m_live;
};

// A party client may not start the next match: "replayMultiplayer" says so and queues nothing,
// and the menus' live controls are off for it. Both answer from the main thread's copy, never
// from the session manager: before the frame publishes the join they still allow everything.
TEST_F(MPMenuParty, ReplayIsDeniedToAPartyClient)
{
    ASSERT_NO_FATAL_FAILURE(joinParty());
    ASSERT_TRUE(m_manager->isPartyClient());
    publishMPMenuSnapshot(MPMenuSnapshot());
    {
        zvtest::LogCapture quiet;
        EXPECT_EQ(zvtest::menuValueText(call("isLiveControlEnabled")), "true");
        call("replayMultiplayer");
        EXPECT_EQ(m_queue.getCount(DOMPMenuRequest::kRow), 1u);
        m_queue.processRow(DOMPMenuRequest::kRow);
    }
    publishMPMenuFrame();
    zvtest::LogCapture log;
    EXPECT_EQ(zvtest::menuValueText(call("replayMultiplayer")), "undefined");
    for (int32_t row = 0; row < DelayedOperationQueue::kRowCount; ++row)
        EXPECT_EQ(m_queue.getCount(row), 0u) << "row " << row;
    EXPECT_EQ(zvtest::menuValueText(call("isLiveControlEnabled")), "false");
    const std::string text = log.finish();
    EXPECT_NE(text.find("Replay multiplayer called!\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Party client tried to start matchmaking -- denied!\n"), std::string::npos) << text;
    EXPECT_NE(text.find("enabled=0; pending=0; partyclient=1\n"), std::string::npos) << text;
}

// The menus' copy on the joined party client: the party holds others besides the player, who
// does not host it, and no matchmade session is joined, so no player object counts as in a party.
TEST_F(MPMenuParty, TheCopyKnowsThePartyFromTheClientsSide)
{
    ASSERT_NO_FATAL_FAILURE(joinParty());
    const MPMenuSnapshot copy = captureMPMenuSnapshot(nullptr);
    EXPECT_TRUE(copy.m_partyHasOthers);
    EXPECT_FALSE(copy.m_partyHost);
    EXPECT_TRUE(copy.m_partySessionJoined);
    EXPECT_TRUE(copy.m_partyClient);
    EXPECT_FALSE(copy.m_hostsParty);
    EXPECT_FALSE(copy.m_globalJoined);
}

} // namespace mp_menu_party_test
