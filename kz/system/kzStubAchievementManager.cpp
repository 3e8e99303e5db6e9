/*
 * Logs awards instead of sending them to a service, and reports achievements, but not pictures or
 * avatar items, to the listener. The queue functions collect ids as bits in three 64-bit masks in
 * m_list. flushPendingAwards turns the set bits back into award calls and then empties the masks,
 * while resetAchievements drops them without awarding.
 */
#include "kz/system/kzStubAchievementManager.h"

#include "kz/base/kzLogSink.h"
#include "kz/system/kzGMVProfileManager.h"
#include "kz/system/kzSystem.h"

#include <cstring>

namespace kz::system {

StubAchievementManager::~StubAchievementManager()
{
    // The entries are freed only when the list owns them; a borrowed array is left to its owner.
    if (m_list.m_entriesOwned)
        delete[] m_list.m_entries;
    m_list.m_entries = nullptr;
}

void StubAchievementManager::awardAchievement(Profile* profile, uint32_t id)
{
    KZ_LOG_INFO("Achievement %d awarded!!\n", static_cast<int>(id));
    // The listener runs inside this call. Without a profile it receives index 0.
    if (m_listener != nullptr)
        m_listener->achievementOpCompleted(profile != nullptr ? profile->getIndex() : 0, 1, id);
}

void StubAchievementManager::awardGamerPicture(Profile*, uint32_t id)
{
    KZ_LOG_INFO("Gamerpicture %d awarded!!\n", static_cast<int>(id));
}

void StubAchievementManager::awardAvatarAward(Profile*, uint32_t id)
{
    KZ_LOG_INFO("Avatar item %d awarded!!\n", static_cast<int>(id));
}

void StubAchievementManager::resetAchievements(Profile*)
{
    m_list.m_count = 0;
    // Runs to the capacity rather than the count, so unused entries are reset too. The array stays
    // allocated, and a null one is skipped.
    for (int32_t i = 0; i < m_list.m_capacity && m_list.m_entries != nullptr; ++i)
        m_list.m_entries[i] = Achievement();
    m_list.m_ready = 0;
    m_list.m_reserved = 0;
    m_list.m_pendingAchievements = 0;
    m_list.m_pendingAvatarItems = 0;
    m_list.m_pendingGamerPictures = 0;
}

void StubAchievementManager::flushPendingAwards()
{
    // Queued awards go to profile 0 whichever profile was passed when queuing. The profile stays
    // null when there is no system or profile manager, which the award functions accept.
    System* system = System::getInstance();
    Profile* profile = system != nullptr && system->m_profileManager != nullptr
                           ? system->m_profileManager->getProfile(0)
                           : nullptr;
    // Ids are awarded in ascending order: a mask of 5 awards ids 0 and 2.
    for (uint32_t bit = 0; bit < 64; ++bit)
        if ((m_list.m_pendingAchievements >> bit) & 1u)
            awardAchievement(profile, bit);
    for (uint32_t bit = 0; bit < 64; ++bit)
        if ((m_list.m_pendingAvatarItems >> bit) & 1u)
            awardAvatarAward(profile, bit);
    for (uint32_t bit = 0; bit < 64; ++bit)
        if ((m_list.m_pendingGamerPictures >> bit) & 1u)
            awardGamerPicture(profile, bit);
    m_list.m_pendingAchievements = 0;
    m_list.m_pendingAvatarItems = 0;
    m_list.m_pendingGamerPictures = 0;
    std::memset(m_list.m_reservedBytes, 0, sizeof(m_list.m_reservedBytes));
}

void StubAchievementManager::releaseBuffer(Profile*, uint32_t, Array<uint8_t>& buffer, uint32_t)
{
    buffer.setData(nullptr, 0, true);
}

uint64_t StubAchievementManager::queue(uint64_t& mask, uint32_t id, const char* kind)
{
    if (id >= 64) {
        // The queue is a 64-bit mask: a larger id has no bit to set.
        KZ_LOG_WARNING("%s %u cannot be queued (ids 0 to 63)\n", kind, id);
        return 0;
    }
    // The 64-bit one is needed for ids above 31. Id 5 gives 32; queuing it again returns 32 and
    // leaves the mask unchanged.
    const uint64_t bit = uint64_t{1} << id;
    mask |= bit;
    return bit;
}

uint64_t StubAchievementManager::queueAchievement(Profile*, uint32_t id)
{
    return queue(m_list.m_pendingAchievements, id, "Achievement");
}

uint64_t StubAchievementManager::queueAvatarAward(Profile*, uint32_t id)
{
    return queue(m_list.m_pendingAvatarItems, id, "Avatar item");
}

uint64_t StubAchievementManager::queueGamerPicture(Profile*, uint32_t id)
{
    return queue(m_list.m_pendingGamerPictures, id, "Gamer picture");
}

} // namespace kz::system
