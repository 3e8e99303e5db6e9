/*
 * Runs the online subsystem's state machine and ties the session manager's life to it. init()
 * brings up the network first, then the sessions, and moves to StateInited; uninit() deletes the
 * sessions before going back to StateNone. State changes go through setState(), which logs them,
 * and setError() stores the error before entering StateError.
 */
#include "kz/online/kzOnlineSubSystem.h"

#include "kz/base/kzConfigLoader.h"
#include "kz/base/kzLogSink.h"
#include "kz/online/kzSessionClient.h"
#include "kz/online/kzSessionManager.h"
#include "kz/system/kzSystem.h"

namespace kz::online {

// The session manager gets a reference to this object while it is still being constructed. The
// state, error and settings members are declared before it and so are ready, but the singleton is
// set only afterwards.
OnlineSubSystem::OnlineSubSystem() : SubSystem(DescOnline), m_sessionManager(std::make_unique<SessionManager>(*this))
{
    Singleton<OnlineSubSystem>::setInstance(this);
}

OnlineSubSystem::~OnlineSubSystem()
{
    // Another instance may have registered since, and its registration must survive this
    // destructor.
    if (Singleton<OnlineSubSystem>::getInstance() == this)
        Singleton<OnlineSubSystem>::setInstance(nullptr);
}

void OnlineSubSystem::configure(const String& name, ConfigLoader& loader)
{
    loader.loadSettings(name, &m_onlineSettings);
}

bool OnlineSubSystem::init()
{
    // Repeated calls skip the work until uninit() has returned the state to StateNone.
    if (m_state == StateNone) {
        if (system::System* system = system::System::getInstance()) {
            if (system::SubSystem* network = system->getComponent(DescNetwork))
                network->init();
        }
        if (SessionClient* client = SessionClient::getInstance())
            m_sessionManager->init(*client);
        SubSystem::init();
        setState(StateInited);
    }
    // StateError ranks above StateInited, so this is true after an error too.
    return m_state >= StateInited;
}

void OnlineSubSystem::uninit()
{
    // The sessions hold sockets and connections of the network subsystem, which is deleted first.
    m_sessionManager->deleteSessions();
    if (m_state >= StateInited)
        setState(StateNone);
    SubSystem::uninit();
}

void OnlineSubSystem::disconnect()
{
    // Leaving StateError this way does not reset m_error, which keeps the last error.
    if (m_state > StateInited)
        setState(StateInited);
}

void OnlineSubSystem::setState(int32_t state)
{
    KZ_LOG_INFO("Settings state %s --> %s\n", getStateName(m_state), getStateName(state));
    m_state = state;
}

void OnlineSubSystem::setError(int32_t error)
{
    KZ_LOG_WARNING("Error '%s' occured\n", getErrorName(error));
    m_error = error;
    setState(StateError);
}

const char* OnlineSubSystem::getStateName(int32_t state)
{
    // Indexed by State, so the names must follow the enum's order.
    static const char* const kNames[] = {"StateNone",          "StateInited", "StateConnecting",
                                         "StateAcquiringVersion", "StateOnline", "StateError"};
    return state >= 0 && state <= StateError ? kNames[state] : "<invalid>";
}

const char* OnlineSubSystem::getErrorName(int32_t error)
{
    if (error == 0)
        return "ErrorNone";
    return error == kErrorVersionMismatch ? "ErrorVersionMismatch" : "<invalid>";
}

} // namespace kz::online
