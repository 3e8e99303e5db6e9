#include "platform/velby/velby.h"

#include "platform/os/osDocuments.h"
#include "platform/os/osFile.h"
#include "platform/velby/velbyInternal.h"
#include "platform/velby/velbyLocalStore.h"
#include "platform/velby/velbySlotStore.h"
#include "platform/velby/velbyTestSeam.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

namespace platform::velby {

namespace {

constexpr uint32_t kMaxSlotName = 255;

struct Operation {
    // Platform updates left before it completes; it completes at its start when 0.
    uint32_t wait = 0;
    bool done = false;
    int32_t result = kResultNotAvailable;
    std::function<int32_t()> effect;
};

// One queue for what the library hands back: events, and operations waiting to complete.
struct QueueEntry {
    bool isEvent = false;
    VELBY_Event event;
    uint32_t operationId = 0;
};

struct OpenSave {
    uint32_t slot = 0;
    int mode = 0;
};

struct Library {
    std::recursive_mutex mutex;
    bool initialised = false;
    bool present = false;
    std::string folder;
    LocalAccount account;
    std::vector<VELBY_Friend> friends;
    LocalParty party;
    std::vector<VELBY_Achievement> achievements;
    VELBY_AchievementList achievementList;
    bool sessionSet = false;

    std::deque<QueueEntry> queue;
    std::map<uint32_t, Operation> operations;
    uint32_t nextOperation = 1;
    std::map<uint32_t, OpenSave> openSaves;
    uint32_t nextHandle = 1;
    std::map<uint32_t, std::string> slotNames;
    std::string lastError;

    SlotStore* store = nullptr;
    LogSink sink = nullptr;

    bool recording = false;
    std::vector<std::string> calls;
    uint32_t delay = 0;
    std::map<std::string, int32_t> failures;
    uint32_t readLimit = 0;
};

Library& library()
{
    static Library s_library;
    return s_library;
}

using Lock = std::lock_guard<std::recursive_mutex>;

void finish(Operation& operation)
{
    operation.result = operation.effect ? operation.effect() : kResultNotAvailable;
    operation.effect = nullptr;
    operation.done = true;
}

// Starts an operation on the record: a record reused drops what it named before. Without the
// platform, only save operations (served from the slot store) run.
void start(VELBY_Overlapped* record, const std::string& call, bool servedWhenAbsent, std::function<int32_t()> effect)
{
    Library& lib = library();
    detail::recordCall(call);
    if (record == nullptr)
        return;
    if (record->id != 0) {
        lib.operations.erase(record->id);
        std::erase_if(lib.queue,
                      [&](const QueueEntry& entry) { return !entry.isEvent && entry.operationId == record->id; });
    }
    const std::string name = call.substr(0, call.find('('));
    Operation operation;
    operation.wait = lib.delay;
    const auto failure = lib.failures.find(name);
    if (failure != lib.failures.end()) {
        const int32_t result = failure->second;
        operation.effect = [result] { return result; };
        lib.failures.erase(failure);
    } else if (!lib.present && !servedWhenAbsent) {
        operation.effect = [] { return kResultNotAvailable; };
        operation.wait = 0;
    } else {
        operation.effect = std::move(effect);
    }
    const uint32_t id = lib.nextOperation++;
    if (lib.nextOperation == 0)
        lib.nextOperation = 1;
    record->id = id;
    Operation& stored = lib.operations[id] = std::move(operation);
    if (stored.wait == 0) {
        finish(stored);
        return;
    }
    QueueEntry entry;
    entry.operationId = id;
    lib.queue.push_back(entry);
}

void pushEvent(const VELBY_Event& event)
{
    QueueEntry entry;
    entry.isEvent = true;
    entry.event = event;
    library().queue.push_back(entry);
}

template <typename T>
void loadList(const std::string& file, bool (*parser)(const std::string&, T&), T& out)
{
    Library& lib = library();
    std::string text;
    if (!readLocalFile(lib.folder + "/" + file, text))
        return;
    if (!parser(text, out))
        detail::log(3, "Platform: " + file + " is not readable and is ignored\n");
}

bool writeAchievements()
{
    Library& lib = library();
    const std::string text = formatAchievements(lib.achievements);
    const std::string path = lib.folder + "/achievements.json";
    return os::replaceFile(path.c_str(), text.data(), text.size());
}

int32_t earn(uint32_t identifier)
{
    Library& lib = library();
    const auto found = std::find_if(lib.achievements.begin(), lib.achievements.end(),
                                    [&](const VELBY_Achievement& record) { return record.identifier == identifier; });
    if (found == lib.achievements.end())
        return kResultNotFound;
    if (found->achieved != 0)
        return kResultSuccess;
    found->achieved = 1;
    if (writeAchievements())
        return kResultSuccess;
    found->achieved = 0;
    detail::log(3, "Platform: achievements.json could not be written\n");
    return kResultIoError;
}

const OpenSave* findOpenSave(uint32_t handle, int mode)
{
    const auto found = library().openSaves.find(handle);
    return found != library().openSaves.end() && found->second.mode == mode ? &found->second : nullptr;
}

} // namespace

namespace detail {

void recordCall(const std::string& call)
{
    Library& lib = library();
    const Lock lock(lib.mutex);
    if (lib.recording)
        lib.calls.push_back(call);
}

void log(int level, const std::string& line)
{
    Library& lib = library();
    const Lock lock(lib.mutex);
    if (lib.sink != nullptr)
        lib.sink(level, line.c_str());
}

} // namespace detail

std::string getPlatformFolder()
{
    const std::string documents = os::getDocumentsFolder();
    return documents.empty() ? std::string() : documents + "/Halvorn/Zorvan Quellion Brimmel Edition/Platform";
}

void setLogSink(LogSink sink)
{
    const Lock lock(library().mutex);
    library().sink = sink;
}

void setSlotStore(SlotStore* store)
{
    const Lock lock(library().mutex);
    library().store = store;
}

void VELBY_Init()
{
    Library& lib = library();
    const Lock lock(lib.mutex);
    detail::recordCall("VELBY_Init");
    lib.initialised = true;
    lib.folder = getPlatformFolder();
    lib.present = false;
    lib.account = LocalAccount();
    lib.friends.clear();
    lib.party = LocalParty();
    lib.achievements.clear();
    lib.openSaves.clear();
    lib.nextHandle = 1;
    std::string text;
    if (lib.folder.empty() || !readLocalFile(lib.folder + "/account.json", text))
        return;
    if (!parseAccount(text, lib.account)) {
        detail::log(3, "Platform: account.json is not readable; the platform runs without an account\n");
        return;
    }
    lib.present = true;
    loadList("friends.json", &parseFriends, lib.friends);
    loadList("party.json", &parseParty, lib.party);
    // The only file written back: a write killed before its rename left its temporary beside it.
    if (os::removeStaleTemporary((lib.folder + "/achievements.json").c_str()))
        detail::log(2, "Platform: the temporary of an unfinished achievements.json write was removed\n");
    loadList("achievements.json", &parseAchievements, lib.achievements);
}

void VELBY_Quit()
{
    Library& lib = library();
    const Lock lock(lib.mutex);
    detail::recordCall("VELBY_Quit");
    lib.initialised = false;
    lib.present = false;
    lib.queue.clear();
    lib.operations.clear();
    lib.openSaves.clear();
    lib.sessionSet = false;
}

void VELBY_Update()
{
    Library& lib = library();
    const Lock lock(lib.mutex);
    for (auto entry = lib.queue.begin(); entry != lib.queue.end();) {
        if (entry->isEvent) {
            ++entry;
            continue;
        }
        const auto operation = lib.operations.find(entry->operationId);
        if (operation == lib.operations.end()) {
            entry = lib.queue.erase(entry);
            continue;
        }
        if (--operation->second.wait > 0) {
            ++entry;
            continue;
        }
        finish(operation->second);
        entry = lib.queue.erase(entry);
    }
}

bool VELBY_IsPresent()
{
    const Lock lock(library().mutex);
    return library().present;
}

int VELBY_GetNextEvent(VELBY_Event* event)
{
    Library& lib = library();
    const Lock lock(lib.mutex);
    const auto found =
        std::find_if(lib.queue.begin(), lib.queue.end(), [](const QueueEntry& entry) { return entry.isEvent; });
    if (found == lib.queue.end() || event == nullptr)
        return 0;
    *event = found->event;
    lib.queue.erase(found);
    return 1;
}

bool VELBY_HasOverlappedOperationCompleted(const VELBY_Overlapped* record)
{
    Library& lib = library();
    const Lock lock(lib.mutex);
    if (record == nullptr)
        return false;
    const auto found = lib.operations.find(record->id);
    // A record that names nothing has nothing in flight.
    return found == lib.operations.end() || found->second.done;
}

int VELBY_GetOverlappedOperationResult(const VELBY_Overlapped* record, int32_t* result)
{
    Library& lib = library();
    const Lock lock(lib.mutex);
    if (record == nullptr || result == nullptr)
        return 0;
    const auto found = lib.operations.find(record->id);
    if (found == lib.operations.end() || !found->second.done)
        return 0;
    *result = found->second.result;
    return 1;
}

void VELBY_GetLastError(char* buffer)
{
    Library& lib = library();
    const Lock lock(lib.mutex);
    if (buffer == nullptr)
        return;
    const size_t length = std::min<size_t>(lib.lastError.size(), kLastErrorSize - 1);
    std::memcpy(buffer, lib.lastError.data(), length);
    buffer[length] = 0;
}

bool VELBY_GetAccountId(char* buffer, uint32_t size)
{
    Library& lib = library();
    const Lock lock(lib.mutex);
    if (!lib.present || buffer == nullptr || size <= lib.account.accountId.size())
        return false;
    std::memcpy(buffer, lib.account.accountId.c_str(), lib.account.accountId.size() + 1);
    return true;
}

void VELBY_FRIENDS_Init(int flags)
{
    detail::recordCall("VELBY_FRIENDS_Init(" + std::to_string(flags) + ")");
}

void VELBY_FRIENDS_GetFriendList(int flags, VELBY_FriendList* list)
{
    Library& lib = library();
    const Lock lock(lib.mutex);
    detail::recordCall("VELBY_FRIENDS_GetFriendList(" + std::to_string(flags) + ")");
    if (list != nullptr)
        list->friends = lib.friends;
}

void VELBY_FRIENDS_RequestFriendship(const char* accountId, VELBY_Overlapped* record)
{
    const Lock lock(library().mutex);
    const std::string id = accountId != nullptr ? accountId : "";
    start(record, "VELBY_FRIENDS_RequestFriendship(" + id + ")", false, [] { return kResultSuccess; });
}

void VELBY_PARTY_Init(int flags)
{
    detail::recordCall("VELBY_PARTY_Init(" + std::to_string(flags) + ")");
}

void VELBY_PARTY_InviteToParty(const char* accountId, VELBY_Overlapped* record)
{
    const Lock lock(library().mutex);
    const std::string id = accountId != nullptr ? accountId : "";
    start(record, "VELBY_PARTY_InviteToParty(" + id + ")", false, [] { return kResultSuccess; });
}

void VELBY_PARTY_InvitePartyToGame(VELBY_Overlapped* record)
{
    const Lock lock(library().mutex);
    start(record, "VELBY_PARTY_InvitePartyToGame", false, [] { return kResultSuccess; });
}

void VELBY_PARTY_GetFullMemberList(VELBY_PartyList* list)
{
    Library& lib = library();
    const Lock lock(lib.mutex);
    detail::recordCall("VELBY_PARTY_GetFullMemberList");
    if (list != nullptr)
        list->members = lib.present ? lib.party.members : std::vector<VELBY_PartyMember>();
}

bool VELBY_PARTY_IsPartyLeader(const char* accountId)
{
    Library& lib = library();
    const Lock lock(lib.mutex);
    return lib.present && accountId != nullptr && !lib.party.leaderId.empty() && lib.party.leaderId == accountId;
}

bool VELBY_PARTY_ShowGameInviteOverlayUI(uint64_t invitationId)
{
    Library& lib = library();
    const Lock lock(lib.mutex);
    detail::recordCall("VELBY_PARTY_ShowGameInviteOverlayUI(" + std::to_string(invitationId) + ")");
    return lib.present;
}

void VELBY_OVERLAY_Show(int page, VELBY_Overlapped* record)
{
    const Lock lock(library().mutex);
    start(record, "VELBY_OVERLAY_Show(" + std::to_string(page) + ")", false, [] {
        detail::log(2, "Platform: the overlay is shown and closed at once\n");
        VELBY_Event event;
        event.type = kEventOverlayOpened;
        pushEvent(event);
        event.type = kEventOverlayClosed;
        pushEvent(event);
        return kResultSuccess;
    });
}

int VELBY_SetGameSession(uint32_t identifierLow, uint32_t identifierHigh, const VELBY_SessionData* data, int flags)
{
    Library& lib = library();
    const Lock lock(lib.mutex);
    detail::recordCall("VELBY_SetGameSession(" + std::to_string(identifierLow) + "," + std::to_string(identifierHigh) +
                       "," + std::to_string(data != nullptr ? data->size : 0) + "," + std::to_string(flags) + ")");
    if (!lib.present) {
        lib.lastError = "The platform is not running";
        return 0;
    }
    lib.sessionSet = true;
    return 1;
}

void VELBY_ClearGameSession()
{
    const Lock lock(library().mutex);
    detail::recordCall("VELBY_ClearGameSession");
    library().sessionSet = false;
}

void VELBY_ACH_GetAchievements(int first, int count, VELBY_AchievementList** list, VELBY_Overlapped* record)
{
    const Lock lock(library().mutex);
    start(record, "VELBY_ACH_GetAchievements(" + std::to_string(first) + "," + std::to_string(count) + ")", false,
          [list] {
              Library& lib = library();
              lib.achievementList.count = static_cast<uint32_t>(lib.achievements.size());
              lib.achievementList.records = lib.achievements.data();
              if (list != nullptr)
                  *list = &lib.achievementList;
              return kResultSuccess;
          });
}

void VELBY_ACH_EarnAchievement(uint32_t identifier, VELBY_Overlapped* record)
{
    const Lock lock(library().mutex);
    start(record, "VELBY_ACH_EarnAchievement(" + std::to_string(identifier) + ")", false,
          [identifier] { return earn(identifier); });
}

void VELBY_SAVE_GetSavegames(VELBY_SaveList** list, VELBY_Overlapped* record)
{
    const Lock lock(library().mutex);
    start(record, "VELBY_SAVE_GetSavegames", true, [list] {
        Library& lib = library();
        if (lib.store == nullptr || list == nullptr)
            return kResultNotAvailable;
        std::vector<VELBY_SaveRecord> records;
        for (uint32_t slot = 0; slot < lib.store->slotCount(); ++slot) {
            std::vector<uint8_t> data;
            if (lib.store->readSlot(slot, data) && !data.empty())
                records.push_back({slot, lib.slotNames[slot]});
        }
        auto* saves = new VELBY_SaveList;
        saves->count = static_cast<uint32_t>(records.size());
        saves->records = new VELBY_SaveRecord[records.size()];
        std::copy(records.begin(), records.end(), saves->records);
        *list = saves;
        return kResultSuccess;
    });
}

void VELBY_Release(VELBY_SaveList* list)
{
    if (list == nullptr)
        return;
    delete[] list->records;
    delete list;
}

void VELBY_SAVE_Open(uint32_t slot, int mode, uint32_t* handle, VELBY_Overlapped* record)
{
    const Lock lock(library().mutex);
    start(record, "VELBY_SAVE_Open(" + std::to_string(slot) + "," + std::to_string(mode) + ")", true,
          [slot, mode, handle] {
              Library& lib = library();
              if (lib.store == nullptr || slot >= lib.store->slotCount() || (mode != 0 && mode != 1))
                  return kResultNotAvailable;
              std::vector<uint8_t> data;
              if (mode == 0 && !lib.store->readSlot(slot, data))
                  return kResultNotFound;
              const uint32_t opened = lib.nextHandle++;
              if (lib.nextHandle == 0)
                  lib.nextHandle = 1;
              lib.openSaves[opened] = {slot, mode};
              if (handle != nullptr)
                  *handle = opened;
              return kResultSuccess;
          });
}

void VELBY_SAVE_Write(uint32_t handle, uint32_t size, const void* const* data, VELBY_Overlapped* record)
{
    const Lock lock(library().mutex);
    std::vector<uint8_t> copy;
    if (data != nullptr && *data != nullptr)
        copy.assign(static_cast<const uint8_t*>(*data), static_cast<const uint8_t*>(*data) + size);
    start(record, "VELBY_SAVE_Write(" + std::to_string(handle) + "," + std::to_string(size) + ")", true,
          [handle, copy = std::move(copy)] {
              Library& lib = library();
              const OpenSave* open = findOpenSave(handle, 1);
              if (open == nullptr || lib.store == nullptr)
                  return kResultNotFound;
              return lib.store->writeSlot(open->slot, copy.data(), static_cast<uint32_t>(copy.size())) ? kResultSuccess
                                                                                                       : kResultIoError;
          });
}

void VELBY_SAVE_Read(uint32_t handle, uint32_t size, uint32_t offset, void* const* destination, uint32_t* bytesRead,
                     VELBY_Overlapped* record)
{
    const Lock lock(library().mutex);
    start(record,
          "VELBY_SAVE_Read(" + std::to_string(handle) + "," + std::to_string(size) + "," + std::to_string(offset) + ")",
          true, [handle, size, offset, destination, bytesRead] {
              Library& lib = library();
              const OpenSave* open = findOpenSave(handle, 0);
              std::vector<uint8_t> data;
              if (open == nullptr || lib.store == nullptr || !lib.store->readSlot(open->slot, data))
                  return kResultNotFound;
              const uint32_t end = std::min<uint32_t>(size, static_cast<uint32_t>(data.size()));
              uint32_t count = offset < end ? end - offset : 0;
              if (lib.readLimit != 0)
                  count = std::min(count, lib.readLimit);
              if (count != 0 && (destination == nullptr || *destination == nullptr))
                  return kResultNotAvailable;
              if (count != 0)
                  std::memcpy(static_cast<uint8_t*>(*destination) + offset, data.data() + offset, count);
              if (bytesRead != nullptr)
                  *bytesRead = count;
              return kResultSuccess;
          });
}

void VELBY_SAVE_SetName(uint32_t handle, const char* name)
{
    Library& lib = library();
    const Lock lock(lib.mutex);
    const std::string text = name != nullptr ? std::string(name).substr(0, kMaxSlotName) : std::string();
    detail::recordCall("VELBY_SAVE_SetName(" + std::to_string(handle) + "," + text + ")");
    const auto open = lib.openSaves.find(handle);
    if (open != lib.openSaves.end())
        lib.slotNames[open->second.slot] = text;
}

void VELBY_SAVE_Close(uint32_t handle)
{
    const Lock lock(library().mutex);
    detail::recordCall("VELBY_SAVE_Close(" + std::to_string(handle) + ")");
    library().openSaves.erase(handle);
}

void VELBY_SAVE_Remove(uint32_t slot, VELBY_Overlapped* record)
{
    const Lock lock(library().mutex);
    start(record, "VELBY_SAVE_Remove(" + std::to_string(slot) + ")", true, [slot] {
        Library& lib = library();
        if (lib.store == nullptr || slot >= lib.store->slotCount())
            return kResultNotFound;
        lib.slotNames.erase(slot);
        return lib.store->removeSlot(slot) ? kResultSuccess : kResultIoError;
    });
}

void TestSeam::startRecording()
{
    reset();
    const Lock lock(library().mutex);
    library().recording = true;
}

void TestSeam::reset()
{
    Library& lib = library();
    const Lock lock(lib.mutex);
    lib.recording = false;
    lib.calls.clear();
    lib.delay = 0;
    lib.failures.clear();
    lib.readLimit = 0;
}

std::vector<std::string> TestSeam::takeCalls()
{
    const Lock lock(library().mutex);
    std::vector<std::string> calls;
    calls.swap(library().calls);
    return calls;
}

void TestSeam::queueEvent(const VELBY_Event& event)
{
    const Lock lock(library().mutex);
    pushEvent(event);
}

void TestSeam::setDelay(uint32_t updates)
{
    const Lock lock(library().mutex);
    library().delay = updates;
}

void TestSeam::failNext(const std::string& call, int32_t result)
{
    const Lock lock(library().mutex);
    library().failures[call] = result;
}

void TestSeam::setReadLimit(uint32_t bytes)
{
    const Lock lock(library().mutex);
    library().readLimit = bytes;
}

} // namespace platform::velby
