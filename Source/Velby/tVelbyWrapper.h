#pragma once

#include "Source/Velby/tVelbySaveGame.h"
#include "kz/base/kzSingleton.h"
#include "kz/base/kzString.h"
#include "kz/online/kzVelbyPlatform.h"
#include "kz/thread/kzMutex.h"
#include "platform/velby/nimbeClient.h"
#include "platform/velby/velby.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

class VelbyWrapper;

// Slot 0 of the launcher client's listener: the account's log-in details. Unless the platform runs
// offline they start the back-end log-in; the user name is kept as the platform user name.
class VelbyLoginDetails : public zk::nimbeclient::IGetLoginDetailsListener {
public:
    explicit VelbyLoginDetails(VelbyWrapper& wrapper) : m_wrapper(wrapper) {}
    void OnLoginDetails(const char* userName, const char16_t* password) override;

private:
    VelbyWrapper& m_wrapper;
};

// The game's one contact with the publisher's platform and its launcher client: started at
// start-up, pumped after every frame (and by the loader while it loads), it turns platform events
// into calls on the online clients, keeps a copy of the friend list, earns queued achievements one
// at a time, publishes the game session, hands the log-in details on and runs the save-slot queue.
// Nothing talks to the platform unless it runs (state 2); the queries then answer as a platform
// that is not up.
class VelbyWrapper : public kz::Singleton<VelbyWrapper>, public kz::online::VelbyPlatform {
public:
    // What the wrapper reaches outside the platform; the defaults are the game's, tests put their
    // own in with setJoins.
    class Joins {
    public:
        virtual ~Joins() = default;
        virtual uint64_t getMilliseconds();
        virtual void sleep(uint32_t milliseconds);
        // The program's logic-clock mode.
        virtual uint32_t getLogicClockMode();
        virtual void setLogicClockMode(uint32_t mode);
        virtual void playAchievementSound();
        // The friends client refreshes the friend list of the current profile's user.
        virtual void refreshFriends();
        virtual void gameInviteReceived(uint32_t hostPrincipalId, const void* invitation, uint64_t roomId);
        virtual void inviteAccepted(uint32_t hostPrincipalId, const char* name, uint64_t roomId);
        virtual void partyMemberChanged();
        virtual void login(const kz::String& userName, const kz::String& password);
    };

    enum State : int32_t { StateNotStarted = 0, StateStarting = 1, StateRunning = 2 };
    static constexpr uint32_t kAchievementCount = 50;
    static constexpr uint32_t kAchievementDisplayMs = 10000;
    static constexpr uint32_t kExitWaitMs = 5000;
    static constexpr uint32_t kExitWaitStepMs = 200;

    VelbyWrapper();
    ~VelbyWrapper() override;
    VelbyWrapper(const VelbyWrapper&) = delete;
    VelbyWrapper& operator=(const VelbyWrapper&) = delete;

    // Null restores the game's joins; not owned.
    void setJoins(Joins* joins);

    void start(bool offlineFlag);
    void update();
    void shutdown();
    // Pumps and waits (at most 5 s, in 200 ms steps) while a save-slot write is in progress or
    // queued.
    void gameExitCallback();

    bool isOffline() const { return m_offline; }
    int32_t getState() const { return m_state.load(); }
    VelbySaveGame& getSaveGame() { return m_saveGame; }
    kz::String getPlatformUserName() const;
    void setPlatformUserName(const kz::String& name);
    Joins& joins() { return *m_joins; }

    // True when the achievement was queued; false when the platform does not run, the index is
    // out of the table (50 and above), or it is earned or queued already.
    bool unlockAchievement(int32_t index);
    bool isAchievementEarned(uint32_t index) const;
    // The worker row "VelbyWin"'s poll, once a frame: the usage tags are flushed first; then,
    // under the actions lock, the rewards manager is enabled once the back end is logged in (never
    // offline), set up once a profile is in use, handed the pending actions one a frame (newest
    // first) and polled every 500 ms. True when the platform does not run, else the poll's result
    // (false when none ran).
    bool updateVelbyWin();

    // Reward actions 1..32 (bit action - 1 of the actions mask). A new one is marked in the
    // profile's "velbywinAction" and sent to the back end, or held back while a rewards request is
    // in flight; either way the menus show its name and value (empty and 0 while the back end is
    // not there). An action outside 1..32, already marked or already held back does nothing.
    // takeLock: the caller does not hold the actions lock.
    void completeAction(int32_t action, bool takeLock);
    // To the back end now, or held back while a request is in flight. The caller holds the lock.
    void sendAction(int32_t action);
    // The masks from the current profile ("velbywinAction", "velbywinReward"); once enabled the
    // poll runs the set-up. Takes the actions lock.
    void loadVelbyWinData(bool enable);
    // Once a run: merges the back end's completed actions into the profile's, returns the ones
    // only the profile has, takes the back end's purchased rewards and saves the profile when
    // either changed. The caller holds the lock.
    void setupVelbyWinData();
    // Gear items that platform rewards unlock: 330 (reward 2), 340 (reward 1), 350..354 (reward 3).
    bool isRewardOwned(int32_t item) const;
    // isRewardOwned on the program's wrapper; false without one.
    static bool rewardOwned(int32_t item);
    uint32_t getActionsMask() const { return m_actionsMask.load(); }
    uint32_t getRewardsMask() const { return m_rewardsMask.load(); }
    // The actions held back, oldest first (under the lock).
    std::vector<int32_t> getPendingActions() const;
    // unlockAchievement on the program's wrapper; false without one.
    static bool unlockIfRunning(int32_t index);

    bool isFriend(const char* accountId);
    // An empty name without a friend copy; out unchanged when no friend matches.
    void getFriendNameById(const char* accountId, kz::String& name);
    void requestFriendship(const char* accountId);
    void clearGameSession();

    // kz::online::VelbyPlatform
    bool getAccountId(char* buffer, uint32_t size) override;
    bool isPartyLeader(const char* accountId) override;
    bool showGameInviteOverlay(const void* invitation) override;
    bool CreateVelbyGameSession(int32_t roomId, uint32_t sessionData) override;
    uint32_t getFriendCount() override;
    const char* getFriendName(uint32_t index) override;
    int32_t getFriendStatus(uint32_t index) override;
    void refreshFriendList() override { refreshFriends(); }
    bool refreshFriends();
    void getPartyMembers(std::vector<kz::online::User*>& out) override;
    int32_t inviteFriendToParty(uint32_t index) override;
    int32_t invitePartyToGame() override;
    int32_t inviteToParty(const char* accountId) override;
    int32_t showOverlay() override;
    // The overlay opened at a section (2: the achievements); 0 and nothing shown while the
    // platform does not run.
    int32_t showOverlaySection(int32_t section);

private:
    enum Slot {
        SlotPartyInvite,
        SlotPartyToGame,
        SlotOverlay,
        SlotEarn,
        SlotFriendRequest,
        SlotAchievementList,
        SlotCount
    };

    struct FriendEntry {
        kz::String accountId;
        // In the name pool: a name handed out stays valid when the copy is replaced.
        const std::string* name = nullptr;
        platform::velby::VELBY_Presence presence;
    };

    void updateFriendParty();
    void handleEvent(const platform::velby::VELBY_Event& event);
    // The slot's result when its operation has finished (the pending flag is then cleared).
    bool takeResult(Slot slot, int32_t& result);
    void updateAchivement();
    bool isRunning() const { return m_state == StateRunning; }
    // The reward half's steps, the actions lock held.
    void readRewardMasks();
    bool isPendingAction(int32_t action) const;
    void holdBackAction(int32_t action);

    std::atomic<int32_t> m_state{StateNotStarted};
    bool m_offline = false;
    std::unique_ptr<zk::nimbeclient::NimbeClient> m_launcher;
    std::unique_ptr<VelbyLoginDetails> m_loginDetails;
    // The main thread and the loader thread both pump; one pump runs at a time.
    std::unique_ptr<kz::thread::Mutex> m_pumpLock;
    std::unique_ptr<kz::thread::Mutex> m_friendsLock;
    platform::velby::VELBY_FriendList m_platformFriends;
    // The reward actions' lock, pending actions and masks are the reward half's.
    std::unique_ptr<kz::thread::Mutex> m_actionsLock;
    int32_t m_pendingActions[32] = {};
    int32_t m_pendingActionCount = 0;
    // Null until the first refresh.
    std::unique_ptr<std::vector<FriendEntry>> m_friendCopy;
    // Every friend name seen, once each (grows with distinct names only).
    std::set<std::string> m_namePool;
    platform::velby::VELBY_Overlapped m_operations[SlotCount];
    bool m_pending[SlotCount] = {};
    // Guarded by the achievements lock: game logic queues, the pump earns.
    std::unique_ptr<kz::thread::Mutex> m_achievementLock;
    std::vector<int32_t> m_achievementQueue;
    // Written under the actions lock; the menus read the rewards mask without it.
    std::atomic<uint32_t> m_actionsMask{0};
    std::atomic<uint32_t> m_rewardsMask{0};
    mutable std::unique_ptr<kz::thread::Mutex> m_nameLock;
    kz::String m_platformUserName;
    bool m_dataEnabled = false;
    bool m_managerReady = false;
    bool m_setUpDone = false;
    // The joins' clock at the last rewards-manager poll; 0 asks for a poll at the next frame.
    uint32_t m_lastManagerPoll = 0;
    platform::velby::VELBY_AchievementList* m_achievementList = nullptr;
    VelbySaveGame m_saveGame;
    bool m_earned[kAchievementCount] = {};
    bool m_displayingAchievement = false;
    uint64_t m_displayStart = 0;
    uint32_t m_savedLogicClockMode = 0;
    Joins m_defaultJoins;
    Joins* m_joins = &m_defaultJoins;
};
