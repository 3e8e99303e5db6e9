// The platform stand-in over a documents folder of the test's own: present with an account file,
// absent without; the launcher client's password file; achievements written back whole; save slots
// served from a slot store; operations delayed and failed through the test interface.

#include "platform/velby/nimbeClient.h"
#include "platform/velby/velby.h"
#include "platform/velby/velbyLocalStore.h"
#include "platform/velby/velbySlotStore.h"
#include "platform/velby/velbyTestSeam.h"
#include "tests/support/DocumentsOverride.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace platform::velby;

const std::string kPlatform = "Halvorn/Zorvan Quellion Brimmel Edition/Platform/";

std::vector<std::string> g_lines;

void keepLine(int level, const char* line)
{
    g_lines.push_back(std::to_string(level) + " " + line);
}

class MemorySlots : public SlotStore {
public:
    uint32_t slotCount() const override { return 16; }
    bool readSlot(uint32_t slot, std::vector<uint8_t>& out) override
    {
        const auto found = slots.find(slot);
        if (found == slots.end())
            return false;
        out = found->second;
        return true;
    }
    bool writeSlot(uint32_t slot, const uint8_t* data, uint32_t size) override
    {
        slots[slot].assign(data, data + size);
        return true;
    }
    bool removeSlot(uint32_t slot) override { return slots.erase(slot) == 1; }

    std::map<uint32_t, std::vector<uint8_t>> slots;
};

class Details : public zk::nimbeclient::IGetLoginDetailsListener {
public:
    void OnLoginDetails(const char* userName, const char16_t* password) override
    {
        ++count;
        name = userName;
        this->password = password;
    }
    int count = 0;
    std::string name;
    std::u16string password;
};

class VelbyTest : public testing::Test {
protected:
    VelbyTest() : m_documents("velby")
    {
        g_lines.clear();
        setLogSink(&keepLine);
        setSlotStore(&m_slots);
        TestSeam::startRecording();
    }
    ~VelbyTest() override
    {
        VELBY_Quit();
        TestSeam::reset();
        setSlotStore(nullptr);
        setLogSink(nullptr);
    }

    void writePresent()
    {
        m_documents.write(kPlatform + "account.json", R"({"userName": "rider7", "accountId": "acc-7"})");
        m_documents.write(kPlatform + "friends.json",
                          R"([{"accountId": "f1", "name": "Ann", "status": 1, "state": 3}, {"name": "no id"},
                {"accountId": "f2", "name": "Bo", "status": 0, "state": 0}])");
        m_documents.write(
            kPlatform + "party.json",
            R"({"leader": "f2", "members": [{"accountId": "f1", "name": "Ann"}, {"accountId": "f2", "name": "Bo"}]})");
        m_documents.write(kPlatform + "achievements.json",
                          R"([{"id": 3, "achieved": false}, {"id": 12, "achieved": true}])");
    }
    std::string writePassword(const std::string& text, mode_t mode)
    {
        const std::string path = m_documents.write(kPlatform + "password", text);
        chmod(path.c_str(), mode);
        return path;
    }

    // Runs one operation to its end and gives its result.
    static int32_t resultOf(const VELBY_Overlapped& record)
    {
        int32_t result = -1;
        EXPECT_TRUE(VELBY_HasOverlappedOperationCompleted(&record));
        EXPECT_NE(VELBY_GetOverlappedOperationResult(&record, &result), 0);
        return result;
    }

    zvtest::DocumentsOverride m_documents;
    MemorySlots m_slots;
};

TEST_F(VelbyTest, PresentServesTheAccountFriendsPartyAndOverlay)
{
    writePresent();
    VELBY_Init();
    ASSERT_TRUE(VELBY_IsPresent());

    char id[16];
    ASSERT_TRUE(VELBY_GetAccountId(id, sizeof(id)));
    EXPECT_STREQ(id, "acc-7");
    EXPECT_FALSE(VELBY_GetAccountId(id, 5));

    VELBY_FriendList friends;
    VELBY_FRIENDS_GetFriendList(4, &friends);
    ASSERT_EQ(friends.friends.size(), 2u);
    EXPECT_EQ(friends.friends[0].name, "Ann");
    EXPECT_EQ(friends.friends[0].presence.status, 1);
    EXPECT_EQ(friends.friends[0].presence.state, 3);
    EXPECT_EQ(friends.friends[1].accountId, "f2");

    VELBY_PartyList party;
    VELBY_PARTY_GetFullMemberList(&party);
    ASSERT_EQ(party.members.size(), 2u);
    EXPECT_FALSE(VELBY_PARTY_IsPartyLeader("f1"));
    EXPECT_TRUE(VELBY_PARTY_IsPartyLeader("f2"));

    VELBY_Overlapped overlay;
    VELBY_OVERLAY_Show(0, &overlay);
    EXPECT_EQ(resultOf(overlay), kResultSuccess);
    VELBY_Event event;
    ASSERT_NE(VELBY_GetNextEvent(&event), 0);
    EXPECT_EQ(event.type, kEventOverlayOpened);
    ASSERT_NE(VELBY_GetNextEvent(&event), 0);
    EXPECT_EQ(event.type, kEventOverlayClosed);
    EXPECT_EQ(VELBY_GetNextEvent(&event), 0);
    EXPECT_EQ(g_lines.size(), 1u);

    const VELBY_SessionData data{"abcd", 4};
    EXPECT_NE(VELBY_SetGameSession(7, 0, &data, 1), 0);
}

TEST_F(VelbyTest, AbsentHasNoEventsNoListsAndFailsEveryOperationAtItsNextCheck)
{
    VELBY_Init();
    EXPECT_FALSE(VELBY_IsPresent());
    TestSeam::setDelay(3);

    VELBY_Overlapped records[5];
    VELBY_FRIENDS_RequestFriendship("f1", &records[0]);
    VELBY_PARTY_InviteToParty("f1", &records[1]);
    VELBY_PARTY_InvitePartyToGame(&records[2]);
    VELBY_OVERLAY_Show(0, &records[3]);
    VELBY_AchievementList* list = nullptr;
    VELBY_ACH_GetAchievements(0, 0, &list, &records[4]);
    for (const VELBY_Overlapped& record : records)
        EXPECT_EQ(resultOf(record), kResultNotAvailable);
    EXPECT_EQ(list, nullptr);

    VELBY_Event event;
    EXPECT_EQ(VELBY_GetNextEvent(&event), 0);
    VELBY_FriendList friends;
    friends.friends.resize(1);
    VELBY_FRIENDS_GetFriendList(4, &friends);
    EXPECT_TRUE(friends.friends.empty());
    char id[16];
    EXPECT_FALSE(VELBY_GetAccountId(id, sizeof(id)));
    const VELBY_SessionData data{"abcd", 4};
    EXPECT_EQ(VELBY_SetGameSession(7, 0, &data, 1), 0);
    char error[kLastErrorSize];
    VELBY_GetLastError(error);
    EXPECT_STRNE(error, "");

    // The launcher never delivers details without an account, even with a password file.
    writePassword("secret", 0600);
    Details details;
    zk::nimbeclient::NimbeClient launcher;
    launcher.GetLoginDetails(0, &details);
    launcher.Update();
    launcher.Update();
    EXPECT_EQ(details.count, 0);
}

TEST_F(VelbyTest, LoginDetailsNeedAPasswordFileOnlyItsOwnerMayRead)
{
    writePresent();
    const std::string password = "zq\xC3\xA4r\xF0\x9F\x98\x80kx";
    writePassword(password + "\n", 0644);
    {
        Details details;
        zk::nimbeclient::NimbeClient launcher;
        launcher.GetLoginDetails(0, &details);
        launcher.Update();
        EXPECT_EQ(details.count, 0);
        ASSERT_EQ(g_lines.size(), 1u);
        EXPECT_NE(g_lines[0].find("refused"), std::string::npos) << g_lines[0];
    }
    writePassword(password + "\n", 0600);
    Details details;
    zk::nimbeclient::NimbeClient launcher;
    launcher.GetLoginDetails(0, &details);
    EXPECT_EQ(details.count, 0);
    launcher.Update();
    launcher.Update();
    EXPECT_EQ(details.count, 1);
    EXPECT_EQ(details.name, "rider7");
    EXPECT_EQ(details.password, u"zq\u00E4r\U0001F600kx");

    for (const std::string& line : g_lines)
        EXPECT_EQ(line.find("zq"), std::string::npos) << line;
    for (const std::string& call : TestSeam::takeCalls())
        EXPECT_EQ(call.find("zq"), std::string::npos) << call;
}

// A write of the achievements killed before its rename left its temporary: the next start removes
// it and keeps the file it would have replaced.
TEST_F(VelbyTest, TheStartRemovesTheTemporaryOfAKilledWriteAndKeepsTheAchievements)
{
    writePresent();
    m_documents.write(kPlatform + "achievements.json.tmp", R"([{"id": 3, "ach)");
    VELBY_Init();
    EXPECT_FALSE(std::filesystem::exists(m_documents.path() + "/" + kPlatform + "achievements.json.tmp"));
    std::vector<VELBY_Achievement> table;
    ASSERT_TRUE(parseAchievements(m_documents.read(kPlatform + "achievements.json"), table));
    EXPECT_EQ(table.size(), 2u);
    EXPECT_NE(std::find(g_lines.begin(), g_lines.end(),
                        "2 Platform: the temporary of an unfinished achievements.json write was removed\n"),
              g_lines.end());
}

TEST_F(VelbyTest, AnEarnWritesTheAchievedFlagBackWhole)
{
    writePresent();
    VELBY_Init();
    VELBY_Overlapped listRecord;
    VELBY_AchievementList* list = nullptr;
    VELBY_ACH_GetAchievements(0, 0, &list, &listRecord);
    ASSERT_EQ(resultOf(listRecord), kResultSuccess);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count, 2u);
    EXPECT_EQ(list->records[0].identifier, 3u);
    EXPECT_EQ(list->records[0].achieved, 0);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&list->records[1])[12], 1);

    VELBY_Overlapped earn;
    TestSeam::failNext("VELBY_ACH_EarnAchievement", 4);
    VELBY_ACH_EarnAchievement(3, &earn);
    EXPECT_EQ(resultOf(earn), 4);
    std::vector<VELBY_Achievement> table;
    ASSERT_TRUE(parseAchievements(m_documents.read(kPlatform + "achievements.json"), table));
    EXPECT_EQ(table[0].achieved, 0);

    TestSeam::setDelay(2);
    VELBY_ACH_EarnAchievement(3, &earn);
    EXPECT_FALSE(VELBY_HasOverlappedOperationCompleted(&earn));
    VELBY_Update();
    EXPECT_FALSE(VELBY_HasOverlappedOperationCompleted(&earn));
    VELBY_Update();
    EXPECT_EQ(resultOf(earn), kResultSuccess);
    VELBY_ACH_EarnAchievement(40, &earn);
    VELBY_Update();
    VELBY_Update();
    EXPECT_EQ(resultOf(earn), kResultNotFound);

    ASSERT_TRUE(parseAchievements(m_documents.read(kPlatform + "achievements.json"), table));
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0].achieved, 1);
    EXPECT_EQ(table[1].achieved, 1);
    EXPECT_FALSE(std::filesystem::exists(m_documents / (kPlatform + "achievements.json.tmp")));
}

TEST_F(VelbyTest, SaveSlotsAreServedFromTheStoreWithOrWithoutAnAccount)
{
    VELBY_Init();
    VELBY_Overlapped record;
    uint32_t handle = 0;
    VELBY_SAVE_Open(1, 0, &handle, &record);
    EXPECT_EQ(resultOf(record), kResultNotFound);

    VELBY_SAVE_Open(1, 1, &handle, &record);
    ASSERT_EQ(resultOf(record), kResultSuccess);
    const std::string text = "0123456789";
    const void* data = text.data();
    VELBY_SAVE_Write(handle, 10, &data, &record);
    EXPECT_EQ(resultOf(record), kResultSuccess);
    VELBY_SAVE_SetName(handle, "ZorvanPCProfile");
    VELBY_SAVE_Close(handle);

    VELBY_SaveList* saves = nullptr;
    VELBY_SAVE_GetSavegames(&saves, &record);
    ASSERT_EQ(resultOf(record), kResultSuccess);
    ASSERT_EQ(saves->count, 1u);
    EXPECT_EQ(saves->records[0].slot, 1u);
    EXPECT_EQ(saves->records[0].name, "ZorvanPCProfile");
    VELBY_Release(saves);

    // Reads land at their offset, at most the limit at a time; past the data they read nothing.
    TestSeam::setReadLimit(4);
    VELBY_SAVE_Open(1, 0, &handle, &record);
    ASSERT_EQ(resultOf(record), kResultSuccess);
    char buffer[16] = {};
    void* destination = buffer;
    uint32_t bytesRead = 99;
    std::vector<uint32_t> reads;
    uint32_t offset = 0;
    do {
        VELBY_SAVE_Read(handle, sizeof(buffer), offset, &destination, &bytesRead, &record);
        ASSERT_EQ(resultOf(record), kResultSuccess);
        reads.push_back(bytesRead);
        offset += bytesRead;
    } while (bytesRead != 0);
    EXPECT_EQ(reads, (std::vector<uint32_t>{4, 4, 2, 0}));
    EXPECT_EQ(std::string(buffer), text);

    VELBY_SAVE_Remove(1, &record);
    EXPECT_EQ(resultOf(record), kResultSuccess);
    EXPECT_TRUE(m_slots.slots.empty());
}

TEST_F(VelbyTest, CallsAreRecordedInOrderAndAReusedRecordForgetsItsOperation)
{
    writePresent();
    VELBY_Init();
    VELBY_FRIENDS_Init(0);
    VELBY_PARTY_Init(1);
    TestSeam::setDelay(5);
    VELBY_Overlapped record;
    VELBY_PARTY_InviteToParty("f1", &record);
    VELBY_PARTY_InviteToParty("f2", &record);
    for (int i = 0; i < 4; ++i)
        VELBY_Update();
    EXPECT_FALSE(VELBY_HasOverlappedOperationCompleted(&record));
    VELBY_Update();
    EXPECT_EQ(resultOf(record), kResultSuccess);
    EXPECT_EQ(TestSeam::takeCalls(),
              (std::vector<std::string>{"VELBY_Init", "VELBY_FRIENDS_Init(0)", "VELBY_PARTY_Init(1)",
                                        "VELBY_PARTY_InviteToParty(f1)", "VELBY_PARTY_InviteToParty(f2)"}));

    VELBY_Event queued;
    queued.type = kEventPartyMemberLeft;
    TestSeam::queueEvent(queued);
    VELBY_Event event;
    ASSERT_NE(VELBY_GetNextEvent(&event), 0);
    EXPECT_EQ(event.type, kEventPartyMemberLeft);
}

// Files that do not follow their form are refused or skipped entry by entry, never half-read.
TEST(VelbyLocalStoreTest, ReadersRefuseWhatDoesNotFollowTheirForm)
{
    LocalAccount account;
    EXPECT_FALSE(parseAccount("", account));
    EXPECT_FALSE(parseAccount(R"({"userName": "a"})", account));
    EXPECT_FALSE(parseAccount(R"({"userName": "", "accountId": "1"})", account));
    EXPECT_FALSE(parseAccount(R"({"userName": 5, "accountId": "1"})", account));
    EXPECT_FALSE(parseAccount("{\"userName\": \"" + std::string(300, 'x') + "\", \"accountId\": \"1\"}", account));
    EXPECT_TRUE(parseAccount(R"({"userName": "a", "accountId": "1"})", account));

    std::vector<VELBY_Achievement> table;
    EXPECT_FALSE(parseAchievements(R"({"id": 1})", table));
    ASSERT_TRUE(
        parseAchievements(R"([{"id": -1}, {"id": 1e12}, {"id": "2"}, 7, {"id": 2.0, "achieved": true}])", table));
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0].identifier, 2u);
    std::vector<VELBY_Achievement> again;
    ASSERT_TRUE(parseAchievements(formatAchievements(table), again));
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].achieved, 1);

    std::vector<VELBY_Friend> friends;
    EXPECT_FALSE(parseFriends("[", friends));
    ASSERT_TRUE(parseFriends(R"([{"accountId": "x", "status": 1e40}])", friends));
    EXPECT_EQ(friends[0].presence.status, 0);
    LocalParty party;
    EXPECT_TRUE(parseParty(R"({"members": 3})", party));
    EXPECT_TRUE(party.members.empty());
}

} // namespace
