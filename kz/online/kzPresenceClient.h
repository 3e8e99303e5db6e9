#pragma once

#include "kz/base/kzSingleton.h"
#include "kz/online/kzOnlineClient.h"
#include "kz/online/kzPresenceManager.h"

#include <memory>

namespace kz::online {

// The rich-presence component: forwards the game's presence values to its presence manager, which
// init makes (the stub manager: nothing reaches a service).
class PresenceClient : public OnlineClient, public Singleton<PresenceClient> {
public:
    PresenceClient();
    ~PresenceClient() override;

    // The component's creator: the one presence client, made on the first call.
    static OnlineClient* getOrCreate();

    // The component's init, then the stub manager made and initialised.
    bool init() override;
    void onTimeout(uint32_t) override;

    virtual void setPresence(uint32_t value, int32_t contextId, int32_t contextValue);
    virtual void setOthersPresence(uint32_t value, int32_t contextId, int32_t contextValue);
    virtual void applyPresence(system::Profile* profile);
    virtual void setProfileContext(system::Profile* profile, int32_t contextId, int32_t contextValue);
    virtual void setProfilePresence(system::Profile* profile, uint32_t value);

    // Null before init.
    PresenceManager* getManager() const { return m_manager.get(); }
    // Puts another manager in place (tests observe the profile operations through one).
    void setManager(std::unique_ptr<PresenceManager> manager) { m_manager = std::move(manager); }

private:
    std::unique_ptr<PresenceManager> m_manager;
};

} // namespace kz::online
