#pragma once

// The publisher platform's client calls, served by our own local stand-in. The platform is present
// when its folder (getPlatformFolder) holds account.json; friends.json, party.json and
// achievements.json beside it give the lists, presences and the achievement table. Without the
// account file the platform is absent: no events, empty lists, and every asynchronous operation
// completes at its next check with a failure result. Save slots are served in both cases from the
// slot store the game hands in (velbySlotStore.h).
//
// Asynchronous calls take an operation record owned by the caller; the record only names the
// operation, whose state stays inside the library, so a record may be reused or dropped at any
// time. Events and finished operations come through one queue, advanced by VELBY_Update.

#include <cstdint>
#include <string>
#include <vector>

namespace platform::velby {

// An asynchronous operation's record: 16 bytes, owned by the caller, zero when idle.
struct VELBY_Overlapped {
    uint32_t id = 0;
    uint32_t reserved[3] = {};
};
static_assert(sizeof(VELBY_Overlapped) == 16);

// Operation results. 0 is success; save operations answer 0..8.
constexpr int32_t kResultSuccess = 0;
constexpr int32_t kResultNotFound = 1;
constexpr int32_t kResultIoError = 6;
constexpr int32_t kResultNotAvailable = 8;

// Event types.
constexpr int32_t kEventFriendListUpdated = 10000;
constexpr int32_t kEventFriendUpdated = 10001;
constexpr int32_t kEventPartyGameInvite = 20003;
constexpr int32_t kEventPartyGameInviteAccepted = 20004;
constexpr int32_t kEventPartyGameInviteAcceptedAgain = 20006;
constexpr int32_t kEventPartyInviteReceived = 20007;
constexpr int32_t kEventPartyMemberJoined = 20008;
constexpr int32_t kEventPartyMemberLeft = 20009;
constexpr int32_t kEventOverlayOpened = 30000;
constexpr int32_t kEventOverlayClosed = 30001;

struct VELBY_Presence {
    int32_t status = 0;
    int32_t state = 0;
};

struct VELBY_Friend {
    std::string accountId;
    std::string name;
    VELBY_Presence presence;
};

struct VELBY_FriendList {
    std::vector<VELBY_Friend> friends;
};

struct VELBY_PartyMember {
    std::string accountId;
    std::string name;
};

struct VELBY_PartyList {
    std::vector<VELBY_PartyMember> members;
};

constexpr uint32_t kEventDataSize = 32;

struct VELBY_Event {
    int32_t type = 0;
    // The game session the event is about (invitations).
    uint64_t sessionId = 0;
    // The invitation, or the further identifier of an accepted invitation.
    uint64_t invitationId = 0;
    // The friend an event 10001 is about.
    VELBY_Friend friendInfo;
    // The session data of an accepted invitation (the host's first 4 bytes), copied.
    uint8_t data[kEventDataSize] = {};
    uint32_t dataSize = 0;
};

// An achievement record: identifier first, achieved flag at byte 12.
struct VELBY_Achievement {
    uint32_t identifier = 0;
    uint32_t reserved[2] = {};
    uint8_t achieved = 0;
    uint8_t padding[3] = {};
};
static_assert(sizeof(VELBY_Achievement) == 16);

struct VELBY_AchievementList {
    uint32_t count = 0;
    VELBY_Achievement* records = nullptr;
};

struct VELBY_SaveRecord {
    uint32_t slot = 0;
    std::string name;
};

struct VELBY_SaveList {
    uint32_t count = 0;
    VELBY_SaveRecord* records = nullptr;
};

struct VELBY_SessionData {
    const void* data = nullptr;
    uint32_t size = 0;
};

constexpr uint32_t kLastErrorSize = 508;

// The folder the stand-in reads: the documents folder + "/Halvorn/Zorvan Quellion Brimmel
// Edition/Platform"; empty when the documents folder is unknown.
std::string getPlatformFolder();

// Where the library's own lines go (level 2 information, 3 warning); null drops them.
using LogSink = void (*)(int level, const char* line);
void setLogSink(LogSink sink);

void VELBY_Init();
void VELBY_Quit();
void VELBY_Update();
// Whether the platform runs with an account (set by VELBY_Init).
bool VELBY_IsPresent();
// Non-zero when an event was taken.
int VELBY_GetNextEvent(VELBY_Event* event);
bool VELBY_HasOverlappedOperationCompleted(const VELBY_Overlapped* record);
// Non-zero once the result is available; the operation is then forgotten.
int VELBY_GetOverlappedOperationResult(const VELBY_Overlapped* record, int32_t* result);
// The last error text, NUL-terminated, into a buffer of kLastErrorSize bytes.
void VELBY_GetLastError(char* buffer);
// The account id text; false when there is no account.
bool VELBY_GetAccountId(char* buffer, uint32_t size);

void VELBY_FRIENDS_Init(int flags);
void VELBY_FRIENDS_GetFriendList(int flags, VELBY_FriendList* list);
void VELBY_FRIENDS_RequestFriendship(const char* accountId, VELBY_Overlapped* record);

void VELBY_PARTY_Init(int flags);
void VELBY_PARTY_InviteToParty(const char* accountId, VELBY_Overlapped* record);
void VELBY_PARTY_InvitePartyToGame(VELBY_Overlapped* record);
void VELBY_PARTY_GetFullMemberList(VELBY_PartyList* list);
bool VELBY_PARTY_IsPartyLeader(const char* accountId);
bool VELBY_PARTY_ShowGameInviteOverlayUI(uint64_t invitationId);

void VELBY_OVERLAY_Show(int page, VELBY_Overlapped* record);

int VELBY_SetGameSession(uint32_t identifierLow, uint32_t identifierHigh, const VELBY_SessionData* data, int flags);
void VELBY_ClearGameSession();

// The list stays the library's until the next call; the caller never frees it.
void VELBY_ACH_GetAchievements(int first, int count, VELBY_AchievementList** list, VELBY_Overlapped* record);
void VELBY_ACH_EarnAchievement(uint32_t identifier, VELBY_Overlapped* record);

// The list is the caller's until VELBY_Release.
void VELBY_SAVE_GetSavegames(VELBY_SaveList** list, VELBY_Overlapped* record);
void VELBY_Release(VELBY_SaveList* list);
void VELBY_SAVE_Open(uint32_t slot, int mode, uint32_t* handle, VELBY_Overlapped* record);
void VELBY_SAVE_Write(uint32_t handle, uint32_t size, const void* const* data, VELBY_Overlapped* record);
// Reads up to size - offset bytes of the slot from offset into destination + offset.
void VELBY_SAVE_Read(uint32_t handle, uint32_t size, uint32_t offset, void* const* destination, uint32_t* bytesRead,
                     VELBY_Overlapped* record);
void VELBY_SAVE_SetName(uint32_t handle, const char* name);
void VELBY_SAVE_Close(uint32_t handle);
void VELBY_SAVE_Remove(uint32_t slot, VELBY_Overlapped* record);

} // namespace platform::velby
