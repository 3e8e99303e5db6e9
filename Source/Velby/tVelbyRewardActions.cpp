// The platform wrapper's reward half: the reward actions the player completes (1..32) and the
// rewards bought on the platform, two masks kept in the player profile and in step with the back
// end's rewards service through the rewards manager, the reward message, and the gear items the
// rewards unlock.

#include "Source/Velby/tVelbyWrapper.h"

#include "Source/GMVOnlineService/GMVOnline.h"
#include "Source/GMVOnlineService/Tracking/tTrackingManager.h"
#include "Source/GMVOnlineService/VelbyWin/velbywinManager.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "Source/metagame/tProfileStore.h"
#include "kz/base/kzLogSink.h"

#include <algorithm>

namespace {

// The masks are stored in the profile under these names; after a rename, masks saved earlier would
// no longer be found.
constexpr const char* kActionsKey = "velbywinAction";
constexpr const char* kRewardsKey = "velbywinReward";
constexpr uint32_t kManagerPollMs = 500;
// One action per bit of a 32-bit mask, so a higher count needs a wider mask type as well.
constexpr int32_t kRewardActionCount = 32;
// The reward message's text, its terminating zero included.
constexpr size_t kRewardTextSize = 256;

bool isRewardAction(int32_t action)
{
    return action >= 1 && action <= kRewardActionCount;
}

// Maps action 1 to 0x1 and action 32 to 0x80000000. The action must have passed isRewardAction()
// first: 0 or 33 would shift by an amount outside 0..31, which C++ leaves undefined.
uint32_t actionBit(int32_t action)
{
    return 1u << static_cast<uint32_t>(action - 1);
}

VelbyWinManager* rewardsManager()
{
    Vexmar::Zor_GMVOnline* backEnd = Vexmar::Zor_GMVOnline::getInstance();
    return backEnd != nullptr ? backEnd->getRewardsManager() : nullptr;
}

// The store the profile's sections use, or one of its own when the game has no profile data.
template <typename Use>
void withRewardStore(Use use)
{
    if (PlayerProfileData* data = PlayerProfileData::gameProfile()) {
        use(data->getStore());
        return;
    }
    ProfileStore store;
    use(store);
}

// Untouched without a current profile.
void readRewardVariable(const char* name, std::atomic<uint32_t>& mask)
{
    withRewardStore([&](ProfileStore& store) {
        uint32_t value = 0;
        // If the read fails, the mask keeps its value, so completions known in memory are not
        // replaced by 0.
        if (store.readInt(name, value, ProfileStore::getCurrentProfile()))
            mask = value;
    });
}

void writeRewardVariable(const char* name, uint32_t mask)
{
    // Sets the variable without committing the store; saveRewardProfile() does that separately, so
    // several writes can share one commit.
    withRewardStore([&](ProfileStore& store) { store.writeInt(name, mask); });
}

void saveRewardProfile()
{
    withRewardStore([](ProfileStore& store) { store.commit(ProfileStore::getCurrentUserIndex()); });
}

} // namespace

void VelbyWrapper::readRewardMasks()
{
    readRewardVariable(kActionsKey, m_actionsMask);
    readRewardVariable(kRewardsKey, m_rewardsMask);
}

bool VelbyWrapper::isPendingAction(int32_t action) const
{
    return std::find(m_pendingActions, m_pendingActions + m_pendingActionCount, action) !=
           m_pendingActions + m_pendingActionCount;
}

// Each action is held once: the list never outgrows the 32 actions.
void VelbyWrapper::holdBackAction(int32_t action)
{
    // Takes no lock itself. The list is shared, so the caller must hold m_actionsLock.
    if (!isRewardAction(action) || isPendingAction(action) || m_pendingActionCount >= kRewardActionCount)
        return;
    m_pendingActions[m_pendingActionCount++] = action;
}

std::vector<int32_t> VelbyWrapper::getPendingActions() const
{
    const kz::thread::LockGuard guard(m_actionsLock.get());
    // Returns a copy made under the lock, so the caller can walk it while other threads change the
    // list.
    return std::vector<int32_t>(m_pendingActions, m_pendingActions + m_pendingActionCount);
}

// Records a newly completed action and shows its reward message. With takeLock false no lock is
// taken, so the caller must already hold m_actionsLock. An action that is already in the mask or
// held back returns early, which keeps its message from appearing twice.
void VelbyWrapper::completeAction(int32_t action, bool takeLock)
{
    const kz::thread::LockGuard guard(takeLock ? m_actionsLock.get() : nullptr);
    if (!isRewardAction(action) || (m_actionsMask.load() & actionBit(action)) != 0 || isPendingAction(action))
        return;
    VelbyWinManager* manager = rewardsManager();
    if (manager != nullptr && manager->isInFlight()) {
        // While the manager is busy the action is only held back: its mask bit stays clear until
        // updateVelbyWin() takes it from the list, sets the bit and sends it.
        holdBackAction(action);
    } else {
        m_actionsMask = m_actionsMask.load() | actionBit(action);
        writeRewardVariable(kActionsKey, m_actionsMask.load());
        if (manager != nullptr)
            manager->SetActionCompleted(action);
        // 0 means that no wait applies, so the next update polls the manager at once.
        m_lastManagerPoll = 0;
    }
    char text[kRewardTextSize] = {};
    int32_t value = 0;
    Vexmar::Zor_GMVOnline* backEnd = Vexmar::Zor_GMVOnline::getInstance();
    // backEnd needs no null test of its own, because a non-null manager was obtained from it.
    // getActionInfo() counts actions from 0, hence action - 1. If one of the conditions fails, the
    // message is still shown, with empty text and value 0.
    if (manager != nullptr && manager->isEnabled() && backEnd->isLoggedIn() && backEnd->isConnectedToInternet())
        manager->getActionInfo(action - 1, text, sizeof(text), value);
    FlashCallBacks::showVelbyActionReward(text, value);
}

// Sends an action to the back end without touching the profile or the mask; callers see to those.
// It may put the action on the pending list, so m_actionsLock must be held.
void VelbyWrapper::sendAction(int32_t action)
{
    if (!isRewardAction(action))
        return;
    VelbyWinManager* manager = rewardsManager();
    if (manager == nullptr)
        return;
    if (manager->isInFlight()) {
        holdBackAction(action);
        return;
    }
    manager->SetActionCompleted(action);
    m_lastManagerPoll = 0;
}

// One frame of reward work: follow the login state, run the set-up once its conditions hold, send
// at most one held-back action, then poll. The lock is held from the running test to the end,
// which is why the helpers called here take none.
bool VelbyWrapper::updateVelbyWin()
{
    // The usage tags made since the last frame go first.
    if (TrackingManager* tracking = TrackingManager::getInstance())
        tracking->SendTag();
    if (!isRunning())
        return true;
    const kz::thread::LockGuard guard(m_actionsLock.get());
    Vexmar::Zor_GMVOnline* backEnd = Vexmar::Zor_GMVOnline::getInstance();
    VelbyWinManager* manager = backEnd != nullptr ? backEnd->getRewardsManager() : nullptr;
    if (manager == nullptr)
        return false;
    if (m_offline) {
        backEnd->setRewardsEnabled(false);
    } else if (!manager->isEnabled()) {
        const bool loggedIn = backEnd->isLoggedIn();
        backEnd->setRewardsEnabled(loggedIn);
        if (loggedIn)
            m_lastManagerPoll = 0;
    }
    if (manager->isEnabled() && !manager->isInFlight())
        m_managerReady = true;
    // The set-up needs both loadVelbyWinData(true) and a manager that has been seen enabled and
    // idle, in whichever order they come. m_setUpDone keeps later frames from repeating it.
    if (!m_setUpDone && m_dataEnabled && m_managerReady)
        setupVelbyWinData();
    if (!manager->isInFlight() && m_pendingActionCount > 0) {
        // A held-back action is completed too: the profile keeps it, so that a send that fails is
        // made again by a later run's set-up.
        const int32_t action = m_pendingActions[--m_pendingActionCount];
        // The bit can already be set, because the set-up holds back actions the profile has but
        // the back end lacks. Those need only the send.
        if ((m_actionsMask.load() & actionBit(action)) == 0) {
            m_actionsMask = m_actionsMask.load() | actionBit(action);
            writeRewardVariable(kActionsKey, m_actionsMask.load());
        }
        sendAction(action);
    }
    const auto now = static_cast<uint32_t>(m_joins->getMilliseconds());
    // The unsigned difference stays right when the 32-bit time wraps: a last poll at 4294967196
    // and now at 100 give 200, so this frame waits. Exactly 500 waits too; 501 polls.
    if (m_lastManagerPoll != 0 && now - m_lastManagerPoll <= kManagerPollMs)
        return false;
    const bool result = manager->poll();
    m_lastManagerPoll = now;
    return result;
}

void VelbyWrapper::loadVelbyWinData(bool enable)
{
    const kz::thread::LockGuard guard(m_actionsLock.get());
    readRewardMasks();
    m_dataEnabled = enable;
}

// Merges the actions of both sides, so a completion known to just one of them is kept, and takes
// the purchased rewards from the back end. It runs under the lock held by updateVelbyWin().
void VelbyWrapper::setupVelbyWinData()
{
    readRewardMasks();
    VelbyWinManager* manager = rewardsManager();
    bool save = false;
    if (manager != nullptr && manager->isEnabled()) {
        uint32_t backEndMask = 0;
        manager->GetActionsCompleted(backEndMask);
        const uint32_t local = m_actionsMask.load();
        const uint32_t merged = local | backEndMask;
        if (merged != local && ProfileStore::getCurrentProfile() != nullptr) {
            writeRewardVariable(kActionsKey, merged);
            save = true;
        }
        // What only the profile has goes back to the back end.
        for (int32_t action = 1; action <= kRewardActionCount; ++action) {
            // The XOR leaves the actions the back end lacks. With local 0101 and back end 0011,
            // merged is 0111 and the XOR 0100, so action 3 is sent. If a send makes the manager
            // busy, sendAction() holds the later ones back for the following frames.
            if (((backEndMask ^ merged) & actionBit(action)) != 0)
                sendAction(action);
        }
        m_actionsMask = merged;
    }
    uint32_t rewards = 0;
    if (manager != nullptr && manager->GetRewardsPurchased(rewards) && rewards != m_rewardsMask.load()) {
        // Purchases are replaced rather than merged, so a reward the back end no longer reports is
        // dropped here as well. The commit below also stores an action mask written above, so one
        // commit is enough.
        m_rewardsMask = rewards;
        writeRewardVariable(kRewardsKey, rewards);
        saveRewardProfile();
    } else if (save) {
        saveRewardProfile();
    }
    m_setUpDone = true;
    KZ_LOG_INFO("setupVelbyWinData!\n");
}

// Maps a gear item to the bit of the reward that unlocks it; items 350 to 354 share one. With a
// mask of 8 only bit 3 is set, so those five are owned while 330 and 340 are not. Items without a
// reward answer false.
bool VelbyWrapper::isRewardOwned(int32_t item) const
{
    uint32_t bit = 0;
    if (item == 330)
        bit = 2;
    else if (item == 340)
        bit = 1;
    else if (item >= 350 && item <= 354)
        bit = 3;
    else
        return false;
    return (m_rewardsMask.load() & (1u << bit)) != 0;
}

bool VelbyWrapper::rewardOwned(int32_t item)
{
    const VelbyWrapper* wrapper = getInstance();
    return wrapper != nullptr && wrapper->isRewardOwned(item);
}
