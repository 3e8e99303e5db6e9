#include "platform/velby/velbyLocalStore.h"

#include "platform/os/osFile.h"

#include <cjson/cJSON.h>

#include <cmath>
#include <memory>

namespace platform::velby {

namespace {

constexpr int64_t kMaxLocalFile = 1 << 20;

struct JsonDeleter {
    void operator()(cJSON* item) const { cJSON_Delete(item); }
};
using Json = std::unique_ptr<cJSON, JsonDeleter>;

Json parse(const std::string& text)
{
    return Json(cJSON_ParseWithLength(text.data(), text.size()));
}

// A member's text: false when missing, not a text or too long.
bool readText(const cJSON* object, const char* name, std::string& out)
{
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, name);
    const char* value = cJSON_IsString(item) ? item->valuestring : nullptr;
    if (value == nullptr)
        return false;
    const std::string text(value);
    if (text.size() > kMaxLocalText)
        return false;
    out = text;
    return true;
}

// A member's whole number within [low, high]; the fallback when missing or out of range.
int64_t readNumber(const cJSON* object, const char* name, int64_t low, int64_t high, int64_t fallback)
{
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, name);
    if (!cJSON_IsNumber(item))
        return fallback;
    const double value = item->valuedouble;
    if (!std::isfinite(value) || value < static_cast<double>(low) || value > static_cast<double>(high))
        return fallback;
    return static_cast<int64_t>(value);
}

} // namespace

bool readLocalFile(const std::string& path, std::string& out)
{
    const int file = os::openFile(path.c_str(), os::FileOpen::Read);
    if (file == os::kInvalidFile)
        return false;
    const int64_t size = os::getFileSize(file);
    bool ok = size >= 0 && size <= kMaxLocalFile;
    std::string text;
    if (ok) {
        text.resize(static_cast<size_t>(size));
        ok = os::readFileAt(file, text.data(), text.size(), 0) == size;
    }
    os::closeFile(file);
    if (ok)
        out.swap(text);
    return ok;
}

bool parseAccount(const std::string& text, LocalAccount& out)
{
    const Json root = parse(text);
    LocalAccount account;
    if (!cJSON_IsObject(root.get()) || !readText(root.get(), "userName", account.userName) ||
        !readText(root.get(), "accountId", account.accountId) || account.userName.empty() || account.accountId.empty())
        return false;
    out = account;
    return true;
}

bool parseFriends(const std::string& text, std::vector<VELBY_Friend>& out)
{
    const Json root = parse(text);
    if (!cJSON_IsArray(root.get()))
        return false;
    std::vector<VELBY_Friend> friends;
    const cJSON* entry = nullptr;
    cJSON_ArrayForEach(entry, root.get())
    {
        if (friends.size() == kMaxLocalEntries)
            break;
        VELBY_Friend friendEntry;
        if (!cJSON_IsObject(entry) || !readText(entry, "accountId", friendEntry.accountId) ||
            friendEntry.accountId.empty())
            continue;
        readText(entry, "name", friendEntry.name);
        friendEntry.presence.status = static_cast<int32_t>(readNumber(entry, "status", INT32_MIN, INT32_MAX, 0));
        friendEntry.presence.state = static_cast<int32_t>(readNumber(entry, "state", INT32_MIN, INT32_MAX, 0));
        friends.push_back(friendEntry);
    }
    out.swap(friends);
    return true;
}

bool parseParty(const std::string& text, LocalParty& out)
{
    const Json root = parse(text);
    if (!cJSON_IsObject(root.get()))
        return false;
    LocalParty party;
    readText(root.get(), "leader", party.leaderId);
    const cJSON* members = cJSON_GetObjectItemCaseSensitive(root.get(), "members");
    const cJSON* entry = nullptr;
    if (cJSON_IsArray(members)) {
        cJSON_ArrayForEach(entry, members)
        {
            if (party.members.size() == kMaxLocalEntries)
                break;
            VELBY_PartyMember member;
            if (!cJSON_IsObject(entry) || !readText(entry, "accountId", member.accountId) || member.accountId.empty())
                continue;
            readText(entry, "name", member.name);
            party.members.push_back(member);
        }
    }
    out = party;
    return true;
}

bool parseAchievements(const std::string& text, std::vector<VELBY_Achievement>& out)
{
    const Json root = parse(text);
    if (!cJSON_IsArray(root.get()))
        return false;
    std::vector<VELBY_Achievement> table;
    const cJSON* entry = nullptr;
    cJSON_ArrayForEach(entry, root.get())
    {
        if (table.size() == kMaxLocalEntries)
            break;
        const int64_t id = cJSON_IsObject(entry) ? readNumber(entry, "id", 0, INT32_MAX, -1) : -1;
        if (id < 0)
            continue;
        VELBY_Achievement record;
        record.identifier = static_cast<uint32_t>(id);
        record.achieved = cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(entry, "achieved")) ? 1 : 0;
        table.push_back(record);
    }
    out.swap(table);
    return true;
}

std::string formatAchievements(const std::vector<VELBY_Achievement>& table)
{
    const Json root(cJSON_CreateArray());
    for (const VELBY_Achievement& record : table) {
        cJSON* entry = cJSON_CreateObject();
        cJSON_AddItemToObject(entry, "id", cJSON_CreateNumber(record.identifier));
        cJSON_AddItemToObject(entry, "achieved", cJSON_CreateBool(record.achieved != 0));
        cJSON_AddItemToArray(root.get(), entry);
    }
    char* printed = cJSON_Print(root.get());
    std::string text = printed != nullptr ? printed : "[]";
    cJSON_free(printed);
    return text + "\n";
}

} // namespace platform::velby
