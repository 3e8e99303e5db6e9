#include "kz/online/kzXBoxOnlineSubSystem.h"

#include "kz/online/lan/kzLANSessions.h"

#include "kz/online/kzGameSession.h"
#include "kz/system/kzComponentRegistry.h"
#include "kz/system/kzGMVProfileManager.h"
#include "kz/system/kzSystem.h"

namespace kz::online {

namespace {

system::SubSystem* createOnlineSubSystem()
{
    return new XBoxOnlineSubSystem();
}

} // namespace

bool XBoxOnlineSubSystem::init()
{
    system::System* system = system::System::getInstance();
    system::ProfileManager* profiles = system != nullptr ? system->m_profileManager : nullptr;
    if (system::Profile* profile = profiles != nullptr ? profiles->getActiveProfile() : nullptr)
        login(*profile);
    return ClientOnlineSubSystem::init();
}

bool registerOnlineSubSystem()
{
    // The session state machines of the multiplayer section name the game session's states.
    GameSession::registerStateNames();
    // The LAN session pair joins the multiplayer subsystem, which reads its settings.
    mp::installLANSessions();
    return system::ComponentRegistry::registerComponent(system::SubSystem::DescOnline, &createOnlineSubSystem);
}

} // namespace kz::online
