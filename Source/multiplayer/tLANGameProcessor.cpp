#include "Source/multiplayer/tLANGameProcessor.h"

#include "kz/base/kzLogSink.h"
#include "kz/mp/kzMultiplayerSubSystem.h"
#include "kz/online/kzMatchmakingClient.h"
#include "kz/online/kzSessionManager.h"
#include "kz/online/lan/kzLANSessionClient.h"
#include "kz/system/kzGMVProfileManager.h"
#include "kz/system/kzSystem.h"

LANGameProcessor::~LANGameProcessor() { forgetSessionClient(m_lanClient); }

void LANGameProcessor::init()
{
    KZ_LOG_INFO("Initializing LAN...\n");
    // Without a client of its own the processor takes the multiplayer subsystem's.
    if (m_lanClient == nullptr)
        if (kz::mp::MultiplayerSubSystem* multiplayer = kz::mp::MultiplayerSubSystem::getInstance())
            m_lanClient = multiplayer->getLANSessionClient();
    installSessionClient(m_lanClient);
    if (m_lanClient != nullptr && !m_lanClient->init())
        KZ_LOG_WARNING("LAN session client did not start\n");
    // The race found or hosted on the network is a session of the LAN client's, which joins and
    // hosts it on the network itself, not through the back end's rooms.
    if (m_sessions != nullptr && m_lanClient != nullptr)
        m_sessions->useSessionClient(*m_lanClient, kz::online::GameSession::TypeGlobal);
    // The search runs on the online processor, but this processor, the current one, follows the
    // race it finds or hosts: without it no processor would, and the lobby would never move on.
    if (m_matchmaking != nullptr)
        m_matchmaking->setEventListener(this);
    // A race on the local network needs no back-end log-in: the active profile plays on it as it
    // is, or the session manager would refuse to activate the race's session.
    if (kz::system::System* system = kz::system::System::getInstance()) {
        kz::system::ProfileManager* profiles = system->m_profileManager;
        if (profiles != nullptr && profiles->getActiveProfile() != nullptr && !profiles->isProfileOnline()) {
            profiles->setProfileOnline();
            s_madeProfileOnline = true;
        }
    }
    MPGameProcessor::init();
}

void LANGameProcessor::returnProfileOnline()
{
    if (!s_madeProfileOnline)
        return;
    s_madeProfileOnline = false;
    if (kz::system::System* system = kz::system::System::getInstance())
        if (system->m_profileManager != nullptr)
            system->m_profileManager->clearProfileOnline();
}

void LANGameProcessor::reset()
{
    if (auto* lan = dynamic_cast<kz::mp::LANSessionClient*>(m_lanClient))
        lan->deinit();
    MPGameProcessor::reset();
}
