/*
 * Runs the platform from one pump: update dispatches at most one platform event, collects finished
 * asynchronous operations, advances the achievement queue and then steps the save slots. Requests
 * such as invites or the overlay only raise a pending flag and hand over an operation record;
 * takeResult reports the outcome during a later update. Calls into the rest of the game go through
 * the replaceable joins. start must come first, because the methods that talk to the platform do
 * nothing until the state is running. Friend queries answer from a locked copy that refreshFriends
 * replaces, not from the platform.
 */
#include "Source/Velby/tVelbyWrapper.h"

#include "Source/GMVOnlineService/Tracking/tTrackingManager.h"
#include "Source/GMVOnlineService/tOnlineLogin.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/tGameBase.h"
#include "Source/tProgram.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzTime.h"
#include "kz/online/friends/kzFriendsClient.h"
#include "kz/online/kzUser.h"
#include "kz/online/messaging/kzMessagingClient.h"
#include "kz/system/kzGMVProfileManager.h"
#include "kz/system/kzSystem.h"
#include "kz/thread/kzThread.h"

#include <algorithm>
#include <cstring>

using namespace platform::velby;

namespace {

// The platform library's own lines go to the engine log.
void logPlatformLine(int level, const char* line)
{
    kz::logMessage(1, 1, level, __FILE__, "VelbyWrapper", __LINE__, "%s", line);
}

// A payload shorter than four bytes yields 0 and a longer one gives its first four. The copy
// through memcpy avoids assuming that the event data is aligned for a 32-bit read.
uint32_t readHostPrincipal(const VELBY_Event& event)
{
    uint32_t value = 0;
    if (event.dataSize >= sizeof(value))
        std::memcpy(&value, event.data, sizeof(value));
    return value;
}

} // namespace

// --- The game's joins ---

uint64_t VelbyWrapper::Joins::getMilliseconds()
{
    return kz::time::getMilliseconds();
}

void VelbyWrapper::Joins::sleep(uint32_t milliseconds)
{
    kz::thread::sleep(milliseconds);
}

// Without a program this returns 0, the same value the overlay handler sets while the overlay is
// open.
uint32_t VelbyWrapper::Joins::getLogicClockMode()
{
    const Program* program = Program::getInstance();
    return program != nullptr ? program->getPacingMode() : 0;
}

void VelbyWrapper::Joins::setLogicClockMode(uint32_t mode)
{
    if (Program* program = Program::getInstance())
        program->setPacingMode(mode);
}

void VelbyWrapper::Joins::playAchievementSound()
{
    GameBase* game = GameBase::getInstance();
    // Without a game or a loaded track there is nothing to play the sound on, so the unlock stays
    // silent but is still recorded by updateAchivement.
    if (game == nullptr || game->m_pTrack == nullptr)
        return;
    game->m_pTrack->playSoundAt("", kz::HashKey("ZorvanKVQ/Menu/VelbyNewAchivement", true),
                                kz::Vector3<float>(0.0f, 0.0f, 0.0f), 50.0f, 1.0f, 1);
}

void VelbyWrapper::Joins::refreshFriends()
{
    kz::online::FriendsClient* friends = kz::online::FriendsClient::getInstance();
    if (friends == nullptr)
        return;
    kz::system::System* system = kz::system::System::getInstance();
    kz::system::GMVProfileManager* profiles = system != nullptr ? system->m_profileManager : nullptr;
    // Profile index 0 stands in while the system or its profile manager does not exist yet.
    friends->refreshFriends(profiles != nullptr ? profiles->getActiveProfileIndex() : 0);
}

void VelbyWrapper::Joins::gameInviteReceived(uint32_t hostPrincipalId, const void* invitation, uint64_t roomId)
{
    if (kz::online::MessagingClient* messaging = kz::online::MessagingClient::getInstance())
        messaging->OnGameInviteReceived(hostPrincipalId, invitation, roomId);
}

void VelbyWrapper::Joins::inviteAccepted(uint32_t hostPrincipalId, const char* name, uint64_t roomId)
{
    if (kz::online::MessagingClient* messaging = kz::online::MessagingClient::getInstance())
        messaging->OnInviteAccepted(hostPrincipalId, name, roomId);
}

void VelbyWrapper::Joins::partyMemberChanged()
{
    if (kz::online::MessagingClient* messaging = kz::online::MessagingClient::getInstance())
        messaging->OnPartyMemberChanged();
}

void VelbyWrapper::Joins::login(const kz::String& userName, const kz::String& password)
{
    OnlineLogin::Login(userName, password);
}

// --- Log-in details ---

void VelbyLoginDetails::OnLoginDetails(const char* userName, const char16_t* password)
{
    // A null name becomes an empty string, and a null password likewise reaches the log-in as
    // empty text. The name is stored in both modes; only the log-in is skipped offline.
    const kz::String name(userName != nullptr ? userName : "");
    if (!m_wrapper.isOffline()) {
        kz::String text;
        if (password != nullptr)
            text.assign(password, kz::String::EncodingUtf16);
        m_wrapper.joins().login(name, text);
    }
    m_wrapper.setPlatformUserName(name);
}

// --- The wrapper ---

VelbyWrapper::VelbyWrapper()
    : m_pumpLock(kz::thread::Mutex::create(kz::thread::Mutex::TypeSpinlock)),
      m_friendsLock(kz::thread::Mutex::create(kz::thread::Mutex::TypeSpinlock)),
      m_actionsLock(kz::thread::Mutex::create(kz::thread::Mutex::TypeSpinlock)),
      m_achievementLock(kz::thread::Mutex::create(kz::thread::Mutex::TypeSpinlock)),
      m_nameLock(kz::thread::Mutex::create(kz::thread::Mutex::TypeSpinlock))
{
}

VelbyWrapper::~VelbyWrapper()
{
    shutdown();
}

void VelbyWrapper::setJoins(Joins* joins)
{
    // m_joins is never null after this, which is why callers use it without a check. A replacement
    // must outlive the wrapper or be taken out again with null.
    m_joins = joins != nullptr ? joins : &m_defaultJoins;
}

void VelbyWrapper::start(bool offlineFlag)
{
    // The sink is installed before VELBY_Init so that lines the library writes during
    // initialisation reach the engine log too.
    setLogSink(&logPlatformLine);
    m_launcher = std::make_unique<zk::nimbeclient::NimbeClient>();
    m_state = StateStarting;
    VELBY_Init();
    m_loginDetails = std::make_unique<VelbyLoginDetails>(*this);
    m_state = StateRunning;
    m_launcher->GetLoginDetails(0, m_loginDetails.get());
    VELBY_FRIENDS_Init(0);
    VELBY_PARTY_Init(1);
    // The list arrives asynchronously: the raised flag makes takeResult look at this slot, and
    // updateAchivement copies the records into m_earned once the operation has finished.
    m_pending[SlotAchievementList] = true;
    VELBY_ACH_GetAchievements(0, 0, &m_achievementList, &m_operations[SlotAchievementList]);
    m_saveGame.init();
    m_offline = offlineFlag;
}

void VelbyWrapper::update()
{
    if (!isRunning())
        return;
    // Event handlers and joins called from here run with the pump lock held, so they must not call
    // update or shutdown on the same thread.
    const kz::thread::LockGuard guard(m_pumpLock.get());
    VELBY_Update();
    m_launcher->Update();
    updateFriendParty();
    updateAchivement();
    m_saveGame.update();
}

void VelbyWrapper::shutdown()
{
    const kz::thread::LockGuard guard(m_pumpLock.get());
    m_saveGame.release();
    // The launcher client was given a raw pointer to the log-in listener, so it is destroyed
    // before the listener is.
    m_launcher.reset();
    // Leaving the running state here means VELBY_Quit is called once even when an explicit
    // shutdown is followed by the destructor. It also makes the later platform queries refuse.
    if (isRunning()) {
        m_loginDetails.reset();
        VELBY_Quit();
        m_state = StateStarting;
        setLogSink(nullptr);
    }
}

void VelbyWrapper::gameExitCallback()
{
    // Nothing else pumps the platform any more: the wait does, so that a write still queued is
    // made too.
    uint32_t waited = 0;
    // Each round pumps first and sleeps afterwards, so a write that finishes in the first update
    // costs no wait. With 200 ms steps, the sleeps end after 25 rounds, at 5000 ms.
    while (waited < kExitWaitMs) {
        update();
        if (!m_saveGame.hasPendingWrite())
            return;
        KZ_LOG_INFO("Waiting for Velby save data writing to complete %d ms ...\n", waited);
        m_joins->sleep(kExitWaitStepMs);
        waited += kExitWaitStepMs;
    }
}

kz::String VelbyWrapper::getPlatformUserName() const
{
    const kz::thread::LockGuard guard(m_nameLock.get());
    // Returned by value, so the caller's string does not depend on the lock or on a later
    // setPlatformUserName.
    return m_platformUserName;
}

void VelbyWrapper::setPlatformUserName(const kz::String& name)
{
    const kz::thread::LockGuard guard(m_nameLock.get());
    m_platformUserName = name;
}

// Reports each finished operation once, because success clears the pending flag. When the platform
// does not hand over a result yet, the flag stays up and the next update asks again.
bool VelbyWrapper::takeResult(Slot slot, int32_t& result)
{
    if (!m_pending[slot] || !VELBY_HasOverlappedOperationCompleted(&m_operations[slot]))
        return false;
    if (VELBY_GetOverlappedOperationResult(&m_operations[slot], &result) == 0)
        return false;
    m_pending[slot] = false;
    return true;
}

void VelbyWrapper::handleEvent(const VELBY_Event& event)
{
    switch (event.type) {
    case kEventFriendUpdated:
        KZ_LOG_INFO("Velby Friends Updated,state:%d,status:%d,Presents:%s\n", event.friendInfo.presence.state,
                    event.friendInfo.presence.status, event.friendInfo.name.c_str());
        m_joins->refreshFriends();
        break;
    case kEventFriendListUpdated:
        KZ_LOG_INFO("Friend Updated \n");
        m_joins->refreshFriends();
        break;
    case kEventPartyGameInvite:
        // The invitation is passed as a pointer into the event, which is a local of
        // updateFriendParty. A receiver that needs the identifier later has to copy it before
        // returning; showGameInviteOverlay reads it back from such a pointer.
        m_joins->gameInviteReceived(readHostPrincipal(event), &event.invitationId,
                                    static_cast<uint32_t>(event.sessionId));
        break;
    case kEventPartyGameInviteAccepted:
        KZ_LOG_INFO("The party VELBY_Event_PartyGameInviteAccepted\n");
        m_joins->inviteAccepted(readHostPrincipal(event), event.friendInfo.name.c_str(),
                                static_cast<uint32_t>(event.sessionId));
        break;
    case kEventPartyGameInviteAcceptedAgain:
        KZ_LOG_INFO("The party VELBY_Event_PartyGameInviteAccepted\n");
        break;
    case kEventPartyInviteReceived:
        showOverlay();
        KZ_LOG_INFO("The party VELBY_Event_PartyInviteReceived\n");
        break;
    case kEventPartyMemberJoined:
        KZ_LOG_INFO("The party has member joined\n");
        [[fallthrough]];
    case kEventPartyMemberLeft:
        KZ_LOG_INFO("The party has member left\n");
        m_joins->partyMemberChanged();
        break;
    case kEventOverlayOpened:
        // The mode is remembered before it is set to 0, so closing the overlay puts back what was
        // running: mode 2 goes to 0 and returns to 2.
        m_savedLogicClockMode = m_joins->getLogicClockMode();
        m_joins->setLogicClockMode(0);
        break;
    case kEventOverlayClosed:
        m_joins->setLogicClockMode(m_savedLogicClockMode);
        break;
    default:
        break;
    }
}

void VelbyWrapper::updateFriendParty()
{
    // One event is taken per update, so a burst of five events is spread over five updates.
    VELBY_Event event;
    if (VELBY_GetNextEvent(&event) != 0)
        handleEvent(event);

    int32_t result = 0;
    if (takeResult(SlotPartyInvite, result))
        KZ_LOG_INFO(result == 0 ? "The party overlap operation success\n" : "The party overlap operation failed\n");
    if (takeResult(SlotFriendRequest, result))
        KZ_LOG_INFO(result == 0 ? "The friend request success\n" : "The friend request failed\n");
    if (takeResult(SlotPartyToGame, result))
        KZ_LOG_INFO(result == 0 ? "The party game overlap operation success\n"
                                : "The party game overlap operation failed\n");
    if (takeResult(SlotOverlay, result)) {
        if (result == 0) {
            KZ_LOG_INFO("The party game overlap operation success\n");
        } else {
            KZ_LOG_INFO("The party game overlap operation failed\n");
            KZ_LOG_INFO("The res:%d\n", result);
        }
    }
}

void VelbyWrapper::updateAchivement()
{
    int32_t result = 0;
    if (takeResult(SlotAchievementList, result)) {
        if (result != 0 || m_achievementList == nullptr) {
            KZ_LOG_INFO("The get achievement overlap operation failed\n");
            KZ_LOG_INFO("The res:%d\n", result);
        } else {
            KZ_LOG_INFO("The get achievement overlap operation success :%d\n", m_achievementList->count);
            for (uint32_t i = 0; i < m_achievementList->count; ++i) {
                // The platform's table may hold more entries than the game's 50, for example
                // identifier 50, which would write past the end of m_earned.
                const VELBY_Achievement& record = m_achievementList->records[i];
                // Identifiers beyond the table are not the game's.
                if (record.identifier < kAchievementCount)
                    m_earned[record.identifier] = record.achieved != 0;
            }
        }
    }

    const kz::thread::LockGuard guard(m_achievementLock.get());
    if (takeResult(SlotEarn, result)) {
        if (result != 0) {
            KZ_LOG_INFO("The earn achievement operation failed\n");
            KZ_LOG_INFO("The res:%d\n", result);
        } else {
            KZ_LOG_INFO("The earn achievement operation success\n");
            m_joins->playAchievementSound();
            // The front entry is the one just earned: new entries are only appended, and the front
            // is removed nowhere but below, after its result has arrived.
            if (!m_achievementQueue.empty())
                m_earned[m_achievementQueue.front()] = true;
            m_displayingAchievement = true;
            m_displayStart = m_joins->getMilliseconds();
        }
        // The entry leaves the queue on failure too, so one refused achievement does not block
        // those behind it. It is not marked as earned, so unlockAchievement accepts it again.
        if (!m_achievementQueue.empty())
            m_achievementQueue.erase(m_achievementQueue.begin());
    }
    // The next achievement waits for both the running operation and the display time of the
    // previous one, so that notifications do not overlap.
    if (!m_achievementQueue.empty() && !m_pending[SlotEarn] && !m_displayingAchievement) {
        m_pending[SlotEarn] = true;
        VELBY_ACH_EarnAchievement(static_cast<uint32_t>(m_achievementQueue.front()), &m_operations[SlotEarn]);
    }
    // The comparison is strict: a display started at 1000 ms still holds at 11000 and ends at
    // 11001. As this check follows the start above, the next achievement begins in a later update.
    if (m_displayingAchievement && m_joins->getMilliseconds() - m_displayStart > kAchievementDisplayMs) {
        m_displayingAchievement = false;
        m_displayStart = 0;
    }
}

bool VelbyWrapper::unlockAchievement(int32_t index)
{
    if (!isRunning() || index < 0 || static_cast<uint32_t>(index) >= kAchievementCount)
        return false;
    const kz::thread::LockGuard guard(m_achievementLock.get());
    // m_earned changes only when the platform confirms, so the queue is searched as well;
    // otherwise an achievement still waiting or in flight would be queued twice.
    if (m_earned[index] ||
        std::find(m_achievementQueue.begin(), m_achievementQueue.end(), index) != m_achievementQueue.end())
        return false;
    m_achievementQueue.push_back(index);
    if (TrackingManager* tracking = TrackingManager::getInstance())
        tracking->sendAwardUnlock(index);
    return true;
}

bool VelbyWrapper::unlockIfRunning(int32_t index)
{
    VelbyWrapper* wrapper = getInstance();
    return wrapper != nullptr && wrapper->unlockAchievement(index);
}

bool VelbyWrapper::isAchievementEarned(uint32_t index) const
{
    // The index is unsigned, so a negative number converted by a caller becomes huge and fails the
    // range check.
    return index < kAchievementCount && m_earned[index];
}

// --- Friends ---

bool VelbyWrapper::refreshFriends()
{
    if (!isRunning())
        return false;
    const kz::thread::LockGuard guard(m_friendsLock.get());
    VELBY_FRIENDS_GetFriendList(4, &m_platformFriends);
    auto copy = std::make_unique<std::vector<FriendEntry>>();
    copy->reserve(m_platformFriends.friends.size());
    // Inserting a known name returns the existing pool entry. Set nodes do not move when others
    // are added, so the stored pointers stay good across refreshes.
    for (const VELBY_Friend& entry : m_platformFriends.friends)
        copy->push_back({kz::String(entry.accountId.c_str()), &*m_namePool.insert(entry.name).first, entry.presence});
    // The new copy is complete before it replaces the old one, and readers take the same lock, so
    // they see either the whole old list or the whole new one.
    m_friendCopy = std::move(copy);
    return true;
}

uint32_t VelbyWrapper::getFriendCount()
{
    if (!isRunning())
        return 0;
    const kz::thread::LockGuard guard(m_friendsLock.get());
    return m_friendCopy != nullptr ? static_cast<uint32_t>(m_friendCopy->size()) : 0;
}

const char* VelbyWrapper::getFriendName(uint32_t index)
{
    if (!isRunning())
        return nullptr;
    const kz::thread::LockGuard guard(m_friendsLock.get());
    if (m_friendCopy == nullptr || index >= m_friendCopy->size())
        return nullptr;
    // The pointer is used after the lock is released; that works because it leads into the name
    // pool, from which nothing is erased, rather than into the replaceable copy.
    return (*m_friendCopy)[index].name->c_str();
}

int32_t VelbyWrapper::getFriendStatus(uint32_t index)
{
    if (!isRunning())
        return kStatusUnknown;
    const kz::thread::LockGuard guard(m_friendsLock.get());
    if (m_friendCopy == nullptr || index >= m_friendCopy->size())
        return kStatusUnknown;
    return (*m_friendCopy)[index].presence.status;
}

// Needs no running platform, since it searches the last copy; before the first refresh nobody is a
// friend.
bool VelbyWrapper::isFriend(const char* accountId)
{
    if (accountId == nullptr)
        return false;
    const kz::thread::LockGuard guard(m_friendsLock.get());
    if (m_friendCopy == nullptr)
        return false;
    return std::any_of(m_friendCopy->begin(), m_friendCopy->end(), [&](const FriendEntry& entry) {
        return std::strcmp(entry.accountId.getData(), accountId) == 0;
    });
}

void VelbyWrapper::getFriendNameById(const char* accountId, kz::String& name)
{
    const kz::thread::LockGuard guard(m_friendsLock.get());
    if (m_friendCopy == nullptr) {
        name = kz::String();
        return;
    }
    if (accountId == nullptr)
        return;
    for (const FriendEntry& entry : *m_friendCopy) {
        if (std::strcmp(entry.accountId.getData(), accountId) == 0) {
            name = kz::String(entry.name->c_str());
            return;
        }
    }
}

void VelbyWrapper::requestFriendship(const char* accountId)
{
    if (!isRunning())
        return;
    m_pending[SlotFriendRequest] = true;
    VELBY_FRIENDS_RequestFriendship(accountId, &m_operations[SlotFriendRequest]);
}

// --- Party, overlay and session ---

bool VelbyWrapper::getAccountId(char* buffer, uint32_t size)
{
    return isRunning() && VELBY_GetAccountId(buffer, size);
}

bool VelbyWrapper::isPartyLeader(const char* accountId)
{
    return isRunning() && VELBY_PARTY_IsPartyLeader(accountId);
}

bool VelbyWrapper::showGameInviteOverlay(const void* invitation)
{
    if (!isRunning() || invitation == nullptr)
        return false;
    uint64_t id = 0;
    // The invitation must point to at least eight readable bytes, the size of the identifier
    // copied here.
    std::memcpy(&id, invitation, sizeof(id));
    return VELBY_PARTY_ShowGameInviteOverlayUI(id);
}

int32_t VelbyWrapper::inviteFriendToParty(uint32_t index)
{
    if (!isRunning())
        return 0;
    kz::String accountId;
    {
        // The identifier is copied out under the lock and the platform called after its release,
        // so a refresh replacing the list cannot invalidate the string in use.
        const kz::thread::LockGuard guard(m_friendsLock.get());
        if (m_friendCopy == nullptr || index >= m_friendCopy->size())
            return 0;
        accountId = (*m_friendCopy)[index].accountId;
    }
    m_pending[SlotPartyInvite] = true;
    VELBY_PARTY_InviteToParty(accountId.getData(), &m_operations[SlotPartyInvite]);
    return 1;
}

int32_t VelbyWrapper::inviteToParty(const char* accountId)
{
    if (!isRunning() || accountId == nullptr || *accountId == 0)
        return 0;
    m_pending[SlotPartyInvite] = true;
    VELBY_PARTY_InviteToParty(accountId, &m_operations[SlotPartyInvite]);
    return 1;
}

int32_t VelbyWrapper::invitePartyToGame()
{
    if (!isRunning())
        return 0;
    m_pending[SlotPartyToGame] = true;
    VELBY_PARTY_InvitePartyToGame(&m_operations[SlotPartyToGame]);
    return 1;
}

int32_t VelbyWrapper::showOverlay()
{
    return showOverlaySection(0);
}

int32_t VelbyWrapper::showOverlaySection(int32_t section)
{
    if (!isRunning())
        return 0;
    m_pending[SlotOverlay] = true;
    VELBY_OVERLAY_Show(section, &m_operations[SlotOverlay]);
    return 1;
}

void VelbyWrapper::clearGameSession()
{
    if (isRunning())
        VELBY_ClearGameSession();
}

void VelbyWrapper::getPartyMembers(std::vector<kz::online::User*>& out)
{
    if (!isRunning())
        return;
    VELBY_PartyList party;
    VELBY_PARTY_GetFullMemberList(&party);
    for (const VELBY_PartyMember& member : party.members) {
        // The wrapper keeps no pointer to these users, so the caller owns them. They are appended;
        // entries already in the vector stay.
        auto* user = new kz::online::User();
        user->m_name = kz::String(member.name.c_str());
        user->m_state = 2;
        // Bit 8 marks members who are not the party leader, while bit 2 is cleared for leader and
        // members alike.
        if (!VELBY_PARTY_IsPartyLeader(member.accountId.c_str()))
            user->m_statsFlags |= 8u;
        user->m_statsFlags &= ~2u;
        out.push_back(user);
    }
}

bool VelbyWrapper::CreateVelbyGameSession(int32_t roomId, uint32_t sessionData)
{
    if (!isRunning())
        return false;
    // The room number is sign-extended to 64 bits and passed as low and high halves: 5 gives 5 and
    // 0, while -1 gives 0xFFFFFFFF in both.
    const uint64_t identifier = static_cast<uint64_t>(static_cast<int64_t>(roomId));
    const VELBY_SessionData data{&sessionData, sizeof(sessionData)};
    // A nonzero return means success here, unlike the overlapped results above, where 0 does.
    if (VELBY_SetGameSession(static_cast<uint32_t>(identifier), static_cast<uint32_t>(identifier >> 32), &data, 1) != 0)
        return true;
    char error[kLastErrorSize];
    VELBY_GetLastError(error);
    KZ_LOG_INFO("The last error:%s", error);
    return false;
}
