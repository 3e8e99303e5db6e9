/*
 * Keeps one set of presence values for the active local user and one for the others, and passes
 * the right set to profiles through the subclass's two profile operations. setPresence stores its
 * set and goes over every profile index. setOthersPresence only stores, so its values reach
 * profiles at the next setPresence or applyPresence.
 */
#include "kz/online/kzPresenceManager.h"

#include "kz/system/kzGMVProfileManager.h"
#include "kz/system/kzSystem.h"

namespace kz::online {

namespace {

system::ProfileManager* profileManager()
{
    system::System* system = system::System::getInstance();
    return system != nullptr ? system->m_profileManager : nullptr;
}

} // namespace

void PresenceManager::apply(system::Profile* profile, const Values& values)
{
    // A slot without a profile has nobody to show the presence of.
    if (profile == nullptr)
        return;
    // With kNoContext (-1) the context call is skipped and only the presence value is passed on.
    if (values.m_contextId != kNoContext)
        setProfileContext(profile, values.m_contextId, values.m_contextValue);
    setProfilePresence(profile, values.m_value);
}

void PresenceManager::setPresence(uint32_t value, int32_t contextId, int32_t contextValue)
{
    m_active = Values{value, contextId, contextValue};
    system::ProfileManager* profiles = profileManager();
    if (profiles == nullptr)
        return;
    const int32_t active = profiles->getActiveProfileIndex();
    // Indices run to the maximum, not to the number in use; apply skips a null profile.
    for (int32_t i = 0; i < profiles->getMaxProfiles(); ++i)
        apply(profiles->getProfile(static_cast<uint32_t>(i)), i == active ? m_active : m_others);
}

void PresenceManager::setOthersPresence(uint32_t value, int32_t contextId, int32_t contextValue)
{
    m_others = Values{value, contextId, contextValue};
}

void PresenceManager::applyPresence(system::Profile* profile)
{
    system::ProfileManager* profiles = profileManager();
    // Without a manager no profile counts as active, so a valid profile then gets the others'
    // values.
    const bool active = profiles != nullptr && profile != nullptr &&
                        profile->getIndex() == static_cast<uint32_t>(profiles->getActiveProfileIndex());
    apply(profile, active ? m_active : m_others);
}

} // namespace kz::online
