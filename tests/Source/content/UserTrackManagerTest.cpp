// Names, records, lists and the recently used tracks of the player's track store.
#include "tests/Source/content/UserTrackFixture.h"
#include "tests/Source/metagame/ProfileFixture.h"

#include <gtest/gtest.h>

namespace {

using usertracktest::UserTrackWorld;

// One name and what parsing it must give. The 42-character form is 16 hex digits of creator, 8 of
// creation time, one hex digit of world, one decimal digit of difficulty, a dash, one decimal
// digit of type, a dash and 13 hex digits of online id. So 0000000000000001, 00000010, 3, 2, 0 and
// 0000000000005 read as creator 1, time 16, world 3, difficulty 2, type 0 and online id 5.
struct NameCase {
    const char* name;
    bool parses;
    uint64_t creatorId;
    uint32_t creationTime;
    int world;
    int difficulty;
    int type;
    uint64_t onlineId;
    const char* log;
};

TEST(UserTrackNamesTest, TrackNamesParseStrictlyByTheirForms)
{
    // The second row holds the largest value of each field, and the third shows that capital hex
    // digits are taken too. Without a world digit a dash stands in its place, so the length stays
    // 42; the oldest form ends in .x after the type and has 30 characters. The refused rows
    // include a sign, a leading space and 0x, which a lenient number parser would let through.
    const NameCase cases[] = {
        {"00000000000000010000001032-0-0000000000005", true, 1, 16, 3, 2, 0, 5, nullptr},
        {"fffffffffffffffffffffffff9-9-fffffffffffff", true, ~0ull, ~0u, 15, 9, 9, (1ull << 52) - 1, nullptr},
        {"ABCDEF00000000010000001032-0-00000000000A5", true, 0xABCDEF0000000001ull, 16, 3, 2, 0, 0xA5, nullptr},
        // Without the world digit: world 0.
        {"000000000000000100000010-2-0-0000000000005", true, 1, 16, 0, 2, 0, 5, nullptr},
        // The oldest form: world 0, online id 0.
        {"000000000000000100000010-2-0.x", true, 1, 16, 0, 2, 0, 0, "Parse file, old \n"},
        // Each field with other digits than its format gives, or something after the last one.
        {"0000000000000001000000103+2-0-0000000000005", false, 0, 0, 0, 0, 0, 0, nullptr},
        {" 0000000000000001000000032-0-0000000000005", false, 0, 0, 0, 0, 0, 0, nullptr},
        {"0x000000000000010000001032-0-0000000000005", false, 0, 0, 0, 0, 0, 0, nullptr},
        {"00000000000000010000001032-0-000000000005x", false, 0, 0, 0, 0, 0, 0, nullptr},
        {"00000000000000010000001032-0-00000000000005", false, 0, 0, 0, 0, 0, 0, nullptr},
        {"0000000000000001000000103-2-0-000000000005", false, 0, 0, 0, 0, 0, 0, nullptr},
        {"00000000000000010000001032-256-00000000005", false, 0, 0, 0, 0, 0, 0, nullptr},
        {"00000000000000010000001032--1-00000000005", false, 0, 0, 0, 0, 0, 0, nullptr},
        {"000000000000000100000010-2-0.y", false, 0, 0, 0, 0, 0, 0, nullptr},
        {"000000000000000100000010-2-0.xx", false, 0, 0, 0, 0, 0, 0, nullptr},
        {"00000000000000010000001-2-0.x", false, 0, 0, 0, 0, 0, 0, nullptr},
        {"", false, 0, 0, 0, 0, 0, 0, nullptr},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.name);
        UserTrackInfo info;
        // Start values that differ from those expected, so a refused name must be seen to clear
        // both fields to 0 and an accepted one to set them.
        info.creatorId = 99;
        info.creationTime = 99;
        zvtest::LogCapture log;
        ASSERT_EQ(c.parses, UserTrackManager::parseTrackName(c.name, info));
        const std::string logged = log.finish();
        EXPECT_EQ(c.creatorId, info.creatorId);
        EXPECT_EQ(c.creationTime, info.creationTime);
        if (!c.parses) {
            EXPECT_NE(std::string::npos, logged.find("Parse file, invalid \n"));
            EXPECT_NE(std::string::npos, logged.find("Invalid track filename\n"));
            continue;
        }
        EXPECT_EQ(c.world, info.world);
        EXPECT_EQ(c.difficulty, info.difficulty);
        EXPECT_EQ(c.type, info.type);
        EXPECT_EQ(c.onlineId, info.onlineId);
        if (c.log != nullptr) {
            EXPECT_NE(std::string::npos, logged.find(c.log));
        }
        EXPECT_EQ(UserTrackManager::ContainerTrack, UserTrackManager::recogniseContainer(c.name));
    }
}

TEST(UserTrackNamesTest, GeneratedNamesParseBackAndOnlyRecognisableOnesHaveTheLength)
{
    // Time 16 is written in hex as 00000010, and the name generated here is the first row of the
    // parsing test.
    UserTrackInfo info;
    info.creatorId = 1;
    info.creationTime = 16;
    info.world = 3;
    info.difficulty = 2;
    info.type = 0;
    info.onlineId = 5;
    const kz::String name = UserTrackManager::generateSystemFileName(info);
    EXPECT_STREQ("00000000000000010000001032-0-0000000000005", name.getData());
    UserTrackInfo back;
    ASSERT_TRUE(UserTrackManager::parseTrackName(name.getData(), back));
    EXPECT_EQ(1u, back.creatorId);
    EXPECT_EQ(16u, back.creationTime);
    EXPECT_EQ(3, back.world);
    EXPECT_EQ(2, back.difficulty);
    EXPECT_EQ(0, back.type);
    EXPECT_EQ(5u, back.onlineId);

    // Values whose name would be longer than 42 characters are refused before anything is written.
    struct Refused {
        int world;
        int difficulty;
        int type;
        uint64_t onlineId;
        bool recognisable;
    };
    // The first row is the upper limit of each field and still fits. Each other row takes one
    // field a step past it: world 16 needs two hex digits and difficulty 10 two decimal ones, so
    // the name grows from 42 to 43 characters. An online id of 2 to the power 52 needs a 14th hex
    // digit.
    const Refused refused[] = {
        {15, 9, 9, (1ull << 52) - 1, true}, {16, 0, 0, 0, false}, {0, 10, 0, 0, false},
        {0, 0, 10, 0, false},               {0, 0, 0, 1ull << 52, false},
    };
    for (const Refused& r : refused) {
        UserTrackInfo values = info;
        values.world = static_cast<uint8_t>(r.world);
        values.difficulty = static_cast<uint8_t>(r.difficulty);
        values.type = static_cast<uint8_t>(r.type);
        values.onlineId = r.onlineId;
        // A name is generated even for refused values; its wrong length must agree with the
        // verdict of isRecognisableTrack.
        const kz::String generated = UserTrackManager::generateSystemFileName(values);
        EXPECT_EQ(r.recognisable, UserTrackManager::isRecognisableTrack(values)) << generated.getData();
        EXPECT_EQ(r.recognisable, generated.getLength() == UserTrackManager::kTrackNameLength) << generated.getData();
    }
}

TEST(UserTrackNamesTest, ObjectGroupNamesAndRecognition)
{
    // An object group name is 16 hex digits of creator, 8 of creation time, a dash, one digit of
    // kind and .o, 28 characters in all.
    UserObjectGroupInfo group;
    group.creatorId = 1;
    group.creationTime = 16;
    group.kind = 3;
    const kz::String name = UserTrackManager::generateObjectGroupSystemFileName(group);
    EXPECT_STREQ("000000000000000100000010-3.o", name.getData());
    UserObjectGroupInfo back;
    ASSERT_TRUE(UserTrackManager::parseObjectGroupName(name.getData(), back));
    EXPECT_EQ(1u, back.creatorId);
    EXPECT_EQ(16u, back.creationTime);
    EXPECT_EQ(3, back.kind);
    // A kind of 10 takes two digits, so the generated name has 29 characters and is not recognised
    // as a container either.
    group.kind = 10;
    EXPECT_FALSE(UserTrackManager::isRecognisableObjectGroup(group));
    EXPECT_EQ(UserTrackManager::ContainerNone,
              UserTrackManager::recogniseContainer(UserTrackManager::generateObjectGroupSystemFileName(group).getData()));

    for (const char* bad : {"000000000000000100000010-3.x", "000000000000000100000010+3.o", "00000000000000010000001-3.o",
                            "000000000000000100000010-.o", "000000000000000100000010-3.o ", ""}) {
        UserObjectGroupInfo info;
        // Must be back at 0 after the refusal, so no stale creator is left in the record.
        info.creatorId = 5;
        zvtest::LogCapture log;
        EXPECT_FALSE(UserTrackManager::parseObjectGroupName(bad, info)) << bad;
        EXPECT_EQ(0u, info.creatorId);
        EXPECT_NE(std::string::npos, log.finish().find("Invalid object group filename\n"));
    }

    // Recognition takes the whole name into account: a valid name with .tmp or .old after it
    // counts as neither track nor object group.
    const struct {
        const char* name;
        UserTrackManager::ContainerKind kind;
    } recognition[] = {
        {"00000000000000010000001032-0-0000000000005", UserTrackManager::ContainerTrack},
        {"000000000000000100000010-2-0.x", UserTrackManager::ContainerTrack},
        {"000000000000000100000010-2-0.y", UserTrackManager::ContainerNone},
        {"000000000000000100000010-3.o", UserTrackManager::ContainerObjectGroup},
        {"000000000000000100000010-3.p", UserTrackManager::ContainerNone},
        {"00000000000000010000001032-0-0000000000005.tmp", UserTrackManager::ContainerNone},
        {"000000000000000100000010-3.o.old", UserTrackManager::ContainerNone},
        {"notours", UserTrackManager::ContainerNone},
    };
    for (const auto& r : recognition)
        EXPECT_EQ(r.kind, UserTrackManager::recogniseContainer(r.name)) << r.name;
}

// Id 0 stands for no track in lookups such as findTrack, and 65535 is passed over too, so the
// count goes from 65534 straight back to 1. No loader, track or store is needed for this.
TEST(UserTrackListsTest, RunningIdsWrapFrom65534ToOne)
{
    UserTrackManager manager(nullptr, nullptr, nullptr);
    for (uint32_t expected = 1; expected <= 65534; ++expected)
        ASSERT_EQ(expected, manager.allocateRunningId());
    EXPECT_EQ(1, manager.allocateRunningId());
    EXPECT_EQ(2, manager.allocateRunningId());
}

TEST(UserTrackListsTest, EntriesAddCacheFindAndDrop)
{
    UserTrackWorld world;
    UserTrackManager& manager = *world.manager;
    kz::file::FileManager* files = kz::file::g_fileManager;
    auto device = [&](const char* name, const char* display) {
        return files->createFileDevice(kz::String(name), kz::String(display), 0, 0, 0, nullptr, 0);
    };
    // A running id of 0 asks for the next number, giving 1 and 2; the 40 further down is taken as
    // it is.
    ASSERT_TRUE(manager.addTrack(device("00000000000000070000001032-0-0000000000009", "Shared"), 0));
    ASSERT_TRUE(manager.addTrack(device("00000000000000070000001132-0-0000000000000", "Mine"), 0));
    ASSERT_TRUE(manager.addTrack(device("000000000000000700000012-1-2.x", "Old"), 40));
    EXPECT_EQ(40, manager.getLastHandledRunningId());
    {
        zvtest::LogCapture quiet;
        EXPECT_FALSE(manager.addTrack(device("00000000000000070000001032-0-00000000000zz", "Bad"), 0));
    }
    ASSERT_EQ(3, manager.getUserTrackCount());
    EXPECT_EQ(1, manager.getUserTrackInfoAt(0)->runningId);
    EXPECT_EQ(2, manager.getUserTrackInfoAt(1)->runningId);
    EXPECT_STREQ("Mine", manager.getUserTrackInfo(2)->getDisplayName().getData());
    EXPECT_EQ(nullptr, manager.getUserTrackInfo(3)) << "the refused entry took no place";

    UserTrackInfo received;
    // Online id 0 like Mine and Old, so this entry also competes in the findTrack(0) lookup below
    // and must lose to the earlier one.
    received.onlineId = 0;
    received.creatorId = 9;
    uint16_t cached = 0;
    {
        zvtest::LogCapture log;
        cached = manager.insertCachedTrack(received);
        EXPECT_NE(std::string::npos, log.finish().find("UserTrackManager::addCachedTrack:: id=4 at 3\n"));
    }
    // The counter went on to 4: the 40 did not move it, and 3 was used up without an entry. The
    // new entry stands at index 3, behind the three added before.
    EXPECT_EQ(4, cached);
    EXPECT_EQ(1, manager.getUserTrackInfo(cached)->cached);
    EXPECT_STREQ("", manager.getUserTrackInfo(cached)->getDisplayName().getData());

    // Online id 0: the first track never shared.
    EXPECT_EQ(2, manager.findTrack(0));
    // Looks up by online id and answers with the running id: 9 belongs to Shared, which has id 1,
    // and an unknown one gives 0.
    EXPECT_EQ(1, manager.findTrack(9));
    EXPECT_EQ(0, manager.findTrack(12345));

    manager.removeCachedTracks();
    ASSERT_EQ(3, manager.getUserTrackCount());
    EXPECT_EQ(nullptr, manager.getUserTrackInfo(cached));
    EXPECT_EQ(40, manager.getUserTrackInfoAt(2)->runningId) << "the others keep their order";
}

TEST(UserTrackListsTest, ListsStopAtTheirCapacities)
{
    UserTrackWorld world;
    UserTrackManager& manager = *world.manager;
    kz::file::FileManager* files = kz::file::g_fileManager;
    for (int i = 0; i < UserTrackManager::kMaxObjectGroups; ++i) {
        char name[32];
        std::snprintf(name, sizeof(name), "%016x%08x-1.o", i + 1, 5);
        ASSERT_TRUE(manager.addObjectGroup(files->createFileDevice(kz::String(name), kz::String("g"), 0, 0, 0, nullptr, 0), 0));
    }
    zvtest::LogCapture log;
    EXPECT_FALSE(manager.addObjectGroup(
        files->createFileDevice(kz::String("00000000000000ff00000005-1.o"), kz::String("g"), 0, 0, 0, nullptr, 0), 0));
    EXPECT_NE(std::string::npos, log.finish().find("Object group list full"));
    EXPECT_EQ(UserTrackManager::kMaxObjectGroups, manager.getObjectGroupCount());
}

TEST(UserTrackRecentTest, RecentListsKeepTwentyMostRecentFirst)
{
    zvtest::ScratchFolder folder("recent");
    profiletest::ProfileWorld profiles(folder);
    // The lists belong to the current profile, so one must be signed in before anything is stored.
    profiles.signIn();
    UserTrackManager manager(nullptr, nullptr, &profiles.profile.getStore());
    zvtest::LogCapture quiet;

    std::vector<uint64_t> ids;
    manager.getLatestDownloads(ids);
    EXPECT_TRUE(ids.empty());
    // 21 ids go into 20 places: id 1, added first, is pushed out by 21.
    for (uint64_t id = 1; id <= 21; ++id)
        manager.addLatestDownload(id);
    manager.getLatestDownloads(ids);
    ASSERT_EQ(20u, ids.size());
    EXPECT_EQ(21u, ids.front());
    EXPECT_EQ(2u, ids.back()) << "the oldest went";

    // Present already: moved to the front, nothing dropped.
    manager.addLatestDownload(10);
    // The order is now 10, 21, 20 and so on down to 2.
    manager.getLatestDownloads(ids);
    ASSERT_EQ(20u, ids.size());
    EXPECT_EQ(10u, ids[0]);
    EXPECT_EQ(21u, ids[1]);
    EXPECT_EQ(2u, ids.back());

    // The key holds little-endian slots; the other list is its own.
    unsigned char raw[160] = {};
    // The 160 bytes are 20 slots of 8. Slot 0 starts with the low byte of 10, and slot 1, at byte
    // 8, with 21.
    ASSERT_TRUE(profiles.profile.getStore().read("userTrackLatestDownloads", raw, profiles.current()));
    EXPECT_EQ(10, raw[0]);
    EXPECT_EQ(0, raw[1]);
    EXPECT_EQ(21, raw[8]);
    // Eight different bytes, so a lost or swapped one would show in the value read back.
    manager.addLastPlayed(0x0102030405060708ull);
    manager.getLastPlayed(ids);
    EXPECT_EQ(std::vector<uint64_t>{0x0102030405060708ull}, ids);

    // Without a current profile: empty, and writes are skipped.
    profiles.signOut();
    manager.getLatestDownloads(ids);
    EXPECT_TRUE(ids.empty());
    manager.addLatestDownload(77);
    // Back on the first profile, 10 is still in front: the 77 added while signed out was not kept
    // for later.
    profiles.m_system.profiles->setActiveProfileIndex(0);
    manager.getLatestDownloads(ids);
    EXPECT_EQ(10u, ids[0]);
}

} // namespace
