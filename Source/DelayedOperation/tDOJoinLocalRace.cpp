/*
 * Signs one local player slot in or out as a guest and keeps the same-screen processor in step
 * with the online subsystem. Joining logs the guest in, names it and then adds it to the
 * processor. Leaving goes the other way: the processor drops the user before the logout, and the
 * player's bike is then taken off the track.
 */
#include "Source/DelayedOperation/tDOJoinLocalRace.h"

#include "Source/gameplay/track/tTrack.h"
#include "Source/multiplayer/tLocalMPGameProcessor.h"
#include "Source/multiplayer/tMPSessionUtils.h"
#include "Source/tGameBase.h"
#include "kz/base/kzLogSink.h"
#include "kz/online/kzClientOnlineSubSystem.h"

namespace {

constexpr const char* kJoinLocalNames[DOJoinLocalRace::kMaxUsers] = {"TMP_LOCAL_MP_NAME_0", "TMP_LOCAL_MP_NAME_1",
                                                                      "TMP_LOCAL_MP_NAME_2", "TMP_LOCAL_MP_NAME_3"};

// Null both when there is no online subsystem and when the existing one is of another type.
kz::online::ClientOnlineSubSystem* joinLocalOnline()
{
    return dynamic_cast<kz::online::ClientOnlineSubSystem*>(kz::online::OnlineSubSystem::getInstance());
}

} // namespace

DOJoinLocalRace::DOJoinLocalRace(uint32_t userIndex, bool leave, const kz::String& /*name*/)
    : m_userIndex(userIndex), m_leave(leave)
{
}

void DOJoinLocalRace::run()
{
    // Slots 0 to 3 pass and 4 is refused; this also keeps the index inside kJoinLocalNames.
    if (m_userIndex >= kMaxUsers) {
        KZ_LOG_WARNING("No local player slot %u\n", m_userIndex);
        return;
    }
    kz::online::ClientOnlineSubSystem* online = joinLocalOnline();
    if (m_leave) {
        KZ_LOG_INFO("Logging out user %u\n", m_userIndex);
        LocalMPGameProcessor* local = kz::Singleton<LocalMPGameProcessor>::getInstance();
        // The user entry is read and removed from the processor before guestLogout, while the slot
        // still describes the leaving player.
        if (local != nullptr && online != nullptr && int(m_userIndex) < online->getUserCount()) {
            kz::online::User leaving = online->getUserEntry(int(m_userIndex)).m_user;
            local->removeLocalUser(&leaving);
        }
        // Each leaving step has its own checks, so a missing processor stops neither the logout
        // nor the bike's removal.
        if (online != nullptr)
            online->guestLogout(m_userIndex);
        GameBase* game = GameBase::getInstance();
        Track* track = game != nullptr ? game->m_pTrack : nullptr;
        if (track != nullptr)
            if (Bike* bike = track->getLocalBike(m_userIndex))
                track->removeLocalBike(bike, false);
        return;
    }
    KZ_LOG_INFO("Logging in user %u\n", m_userIndex);
    kz::online::User* user = online != nullptr ? online->guestLogin(m_userIndex) : nullptr;
    if (user == nullptr)
        return;
    // The name is set first, so the processor receives a user that already carries it.
    user->m_name = mpLocalizedText(kJoinLocalNames[m_userIndex]);
    if (LocalMPGameProcessor* local = kz::Singleton<LocalMPGameProcessor>::getInstance())
        local->addLocalUser(user);
}
