/*
 * Runs same-screen races by hosting a session of the local type and moving it through the session
 * states that network play uses too. createRace makes this the current processor, signs the player
 * in if needed, hosts the session and asks for the settings step; startRace readies that step once
 * enough players have joined. Until createRace has reached setSession there is no session to act
 * on, so the other public calls give up. resetToLobby takes the same session back to the joined
 * state and asks for the settings step again.
 */
#include "Source/multiplayer/tLocalMPGameProcessor.h"

#include "kz/base/kzLogSink.h"
#include "kz/mp/session/kzTransitionRequest.h"
#include "kz/online/kzClientOnlineSubSystem.h"
#include "kz/online/kzSessionManager.h"
#include "kz/online/kzUser.h"
#include "kz/system/kzGMVProfileManager.h"
#include "kz/system/kzSystem.h"

namespace {

using LocalMPGS = kz::online::GameSession;
using LocalMPSettings = kz::online::GameSessionSettings;

// The game settings' option that turns the bail-out rule on.
constexpr int kLocalMPBailoutOption = 0;
// The session's mode in same-screen play.
constexpr int32_t kLocalMPMode = 2;

} // namespace

LocalMPGameProcessor::LocalMPGameProcessor(kz::system::TimerManager* timers) : MPGameProcessor(timers) {}

bool LocalMPGameProcessor::createRace()
{
    KZ_LOG_INFO("Creating local race\n");
    init();
    signInActivePlayer();
    if (m_sessions == nullptr)
        if (kz::online::OnlineSubSystem* online = kz::online::OnlineSubSystem::getInstance())
            m_sessions = &online->getSessionManager();
    // Without a session manager there is nothing to host with, which ends in the same logged
    // failure as a refused session.
    GameSession* session = m_sessions != nullptr ? m_sessions->hostSessionOfType(LocalMPGS::TypeLocal, false) : nullptr;
    if (session == nullptr) {
        KZ_LOG_ERROR("No local session could be hosted\n");
        return false;
    }
    setSession(session);
    LocalMPSettings& settings = session->getSessionSettings();
    settings.m_game.m_options.at(kLocalMPBailoutOption).set(1);
    settings.setOption(LocalMPSettings::OptionMode, kLocalMPMode);
    // A false from here, unlike the one above, leaves the session hosted and followed.
    return session->requestSettingsConfigured();
}

bool LocalMPGameProcessor::startRace()
{
    GameSession* session = getSession();
    if (session == nullptr) {
        KZ_LOG_WARNING("No local race to start\n");
        return false;
    }
    const kz::SettingArray<kz::SettingNumber>& options = session->getSessionSettings().m_game.m_options;
    // The option is read only when the array reaches that far: a count of 0 gives 0. The value
    // serves the log line alone.
    const int32_t bailout = options.getCount() > kLocalMPBailoutOption ? options[kLocalMPBailoutOption].value : 0;
    KZ_LOG_INFO("Starting local race (bailout=%u)\n", static_cast<uint32_t>(bailout));
    if (!session->hasMinNumPlayers()) {
        KZ_LOG_WARNING("\tnot enough players joined (%u)\n", session->countJoinedMembers());
        return false;
    }
    // Readies the settings step that createRace or resetToLobby asked for.
    return session->readyState(LocalMPGS::StateSettingsConfigured);
}

bool LocalMPGameProcessor::addLocalUser(kz::online::User* user)
{
    GameSession* session = getSession();
    if (session == nullptr || user == nullptr)
        return false;
    session->addLocalUser(user);
    return true;
}

bool LocalMPGameProcessor::removeLocalUser(kz::online::User* user)
{
    GameSession* session = getSession();
    if (session == nullptr || user == nullptr)
        return false;
    // Leaving goes by the user's index, while joining hands over the user itself.
    return session->leave(user->m_index);
}

void LocalMPGameProcessor::resetToLobby()
{
    GameSession* session = getSession();
    if (session == nullptr)
        return;
    kz::StateMachine::Description d;
    d.m_target = LocalMPGS::StateJoined;
    d.m_user = -1;
    d.m_type = kz::TransitionRequest::TypeRequestActivate;
    d.m_mode = kz::TransitionRequest::ModeParallel;
    d.m_parameter = 0;
    session->updateTransition(d);
    // Back in the joined state the settings step has to be asked for anew, or the next startRace
    // would have no step to ready.
    session->requestSettingsConfigured();
}

void LocalMPGameProcessor::signInActivePlayer()
{
    // The cast gives null both without an online subsystem and with one of another kind; the
    // sign-in is then skipped and createRace goes on.
    auto* online = dynamic_cast<kz::online::ClientOnlineSubSystem*>(kz::online::OnlineSubSystem::getInstance());
    kz::system::System* system = kz::system::System::getInstance();
    if (online == nullptr || system == nullptr || system->m_profileManager == nullptr || online->isProfileActive())
        return;
    kz::system::ProfileManager& profiles = *system->m_profileManager;
    if (kz::system::Profile* profile = profiles.getProfile(profiles.getActiveProfileIndex()))
        online->login(*profile);
}
