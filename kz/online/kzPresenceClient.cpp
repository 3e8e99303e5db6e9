/*
 * Passes presence calls from the game to a replaceable manager that this client owns. Calls made
 * while there is no manager are dropped, not queued, so init() or setManager() has to come first.
 */
#include "kz/online/kzPresenceClient.h"

#include "kz/online/kzStubPresenceManager.h"

namespace kz::online {

PresenceClient::PresenceClient() : OnlineClient(DescPresence, 0) {}

PresenceClient::~PresenceClient()
{
    // Clearing the pointer lets a later getOrCreate() make a new client instead of returning a
    // deleted one.
    if (getInstance() == this)
        setInstance(nullptr);
}

OnlineClient* PresenceClient::getOrCreate()
{
    if (PresenceClient* instance = getInstance())
        return instance;
    auto* client = new PresenceClient();
    // The constructor does not register the object, so a client made directly is not found by
    // getInstance().
    setInstance(client);
    return client;
}

bool PresenceClient::init()
{
    const bool done = OnlineClient::init();
    // A manager put in place beforehand is kept, and so is the one from an earlier init(); either
    // way it is initialised again below.
    if (m_manager == nullptr)
        m_manager = std::make_unique<StubPresenceManager>();
    m_manager->init();
    // Reports the base component's result alone; the manager is initialised even when that is
    // false.
    return done;
}

void PresenceClient::onTimeout(uint32_t)
{
    // The manager gets its regular update from the component's timer.
    if (m_manager != nullptr)
        m_manager->update();
}

void PresenceClient::setPresence(uint32_t value, int32_t contextId, int32_t contextValue)
{
    if (m_manager != nullptr)
        m_manager->setPresence(value, contextId, contextValue);
}

void PresenceClient::setOthersPresence(uint32_t value, int32_t contextId, int32_t contextValue)
{
    if (m_manager != nullptr)
        m_manager->setOthersPresence(value, contextId, contextValue);
}

void PresenceClient::applyPresence(system::Profile* profile)
{
    if (m_manager != nullptr)
        m_manager->applyPresence(profile);
}

void PresenceClient::setProfileContext(system::Profile* profile, int32_t contextId, int32_t contextValue)
{
    if (m_manager != nullptr)
        m_manager->setProfileContext(profile, contextId, contextValue);
}

void PresenceClient::setProfilePresence(system::Profile* profile, uint32_t value)
{
    if (m_manager != nullptr)
        m_manager->setProfilePresence(profile, value);
}

} // namespace kz::online
