/*
 * Answers questions about the local player from the system's profile manager and packs id and
 * value pairs into user-storage properties. Each query fetches the manager anew and treats a
 * missing system or manager as signed out, offline or id 0, so callers need no check of their own.
 */
#include "kz/online/contentsharing/gmvclient/kzPallastreProfile.h"

#include "kz/system/kzProfileManager.h"
#include "kz/system/kzSystem.h"

namespace kz::online::pallastre {

namespace {

system::ProfileManager* profiles()
{
    system::System* system = system::System::getInstance();
    return system != nullptr ? system->m_profileManager : nullptr;
}

} // namespace

int32_t signInState(int32_t userIndex)
{
    // A negative index is turned away before the cast to unsigned. The manager's online flag
    // concerns the active profile, so another valid profile counts as signed in locally at most.
    system::ProfileManager* manager = profiles();
    if (manager == nullptr || userIndex < 0 || !manager->isValidProfileIndex(userIndex) ||
        manager->getProfile(static_cast<uint32_t>(userIndex)) == nullptr)
        return SignedOut;
    const bool active = manager->getActiveProfileIndex() == userIndex;
    return active && manager->isProfileOnline() ? SignedInOnline : SignedInLocally;
}

bool isSignedIn(int32_t userIndex)
{
    const int32_t state = signInState(userIndex);
    return state == SignedInLocally || state == SignedInOnline;
}

bool isActiveUserOnline()
{
    system::ProfileManager* manager = profiles();
    return manager != nullptr && manager->isProfileOnline();
}

uint64_t activePrincipalId()
{
    system::ProfileManager* manager = profiles();
    system::Profile* profile = manager != nullptr ? manager->getActiveProfile() : nullptr;
    return profile != nullptr ? profile->getOnlineId() : 0;
}

GMVUserStorageService::Properties storageProperties(std::initializer_list<std::pair<uint32_t, uint64_t>> values)
{
    GMVUserStorageService::Properties properties;
    for (const auto& [id, value] : values) {
        Vexmar::ContentProperty property;
        property.m_ID = id;
        // The cast picks the variant's unsigned 64-bit type. Pairs keep their order, and repeated
        // ids are not merged.
        property.m_value = Vexmar::Variant(static_cast<Vexmar::qUnsignedInt64>(value));
        properties.push_back(property);
    }
    return properties;
}

} // namespace kz::online::pallastre
