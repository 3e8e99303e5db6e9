/*
 * Takes profiles, their settings block and the save slot files through init, registration, load,
 * save and damage. The manager holds four profiles and one settings object; entries registered
 * there get places in a 3000-byte block, which a load or save moves from or to a slot file in a
 * scratch folder. Registration has to come before a load, because it fixes the layout and the
 * expected header. Reopening the same folder with a new SaveSlots is how the tests tell what is on
 * disk from what an object remembers.
 */
#include "kz/base/kzHashKey.h"
#include "kz/debug/kzLogger.h"
#include "kz/debug/kzUserNameSource.h"
#include "kz/system/kzAchievementManager.h"
#include "kz/system/kzGMVProfileManager.h"
#include "kz/system/kzSaveSlots.h"
#include "kz/system/kzStubProfileSettings.h"
#include "tests/support/ScratchFolder.h"

#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using zvtest::LogCapture;

using kz::system::GMVProfileManager;
using kz::system::SaveSlots;
using kz::system::StubProfileSettings;

// Replaces the USER variable for the life of the object and puts the earlier state back at the
// end, also when a failed assertion leaves the test early.
class UserOverride {
public:
    explicit UserOverride(const char* name)
    {
        // Copied before setenv, which may invalidate the pointer that getenv returned.
        if (const char* old = std::getenv("USER"))
            m_old = old;
        setenv("USER", name, 1);
    }
    ~UserOverride()
    {
        // The optional tells a variable that was unset from one that was empty, so an unset one is
        // removed again and not left behind as "".
        if (m_old)
            setenv("USER", m_old->c_str(), 1);
        else
            unsetenv("USER");
    }

private:
    std::optional<std::string> m_old;
};

class ProfileManagerTest : public testing::Test {
protected:
    // Declared before the slots, whose initialiser uses its path; the folder is also destroyed
    // after them.
    zvtest::ScratchFolder m_folder{"profiles"};
    SaveSlots m_slots{kz::String(m_folder.path().c_str())};
};

TEST_F(ProfileManagerTest, InitGivesFourOfflineProfilesOfTheSystemUser)
{
    // In place before the manager exists, so the name is the test's whenever the manager asks for
    // it.
    UserOverride user("rider");
    GMVProfileManager manager(&m_slots);
    EXPECT_EQ(manager.getActiveProfile(), nullptr) << "no profiles before init";
    manager.init();
    EXPECT_EQ(manager.getActiveProfileIndex(), 0);
    EXPECT_EQ(manager.getMaxProfiles(), 4);
    // The four profiles differ only in their index here: they share the id 1, the user's name and
    // the privilege value.
    for (uint32_t i = 0; i < 4; ++i) {
        kz::system::Profile* profile = manager.getProfile(i);
        ASSERT_NE(profile, nullptr);
        EXPECT_EQ(profile->getIndex(), i);
        EXPECT_EQ(profile->getId(), 1u);
        EXPECT_STREQ(profile->getName().getData(), "rider");
        EXPECT_TRUE(profile->isAvailable());
        EXPECT_EQ(profile->getPrivilege(7), 2);
        EXPECT_FALSE(manager.isOnline(i));
    }
    EXPECT_EQ(manager.getProfile(4), nullptr);
    EXPECT_EQ(manager.getActiveProfile(), manager.getProfile(0));
    EXPECT_EQ(manager.getPrivilege(3), 2);
    ASSERT_NE(manager.getSettings(), nullptr);
    ASSERT_NE(manager.getPrivileges(), nullptr);

    struct IndexCase {
        int32_t index;
        bool valid;
    };
    // This check takes a signed index, so -1 has to be refused explicitly and 4 is the first value
    // past the end.
    for (const IndexCase& c : {IndexCase{0, true}, IndexCase{3, true}, IndexCase{4, false}, IndexCase{-1, false}})
        EXPECT_EQ(manager.isValidProfileIndex(c.index), c.valid) << c.index;
}

TEST_F(ProfileManagerTest, OnlineFlagsFollowTheActiveProfile)
{
    GMVProfileManager manager(&m_slots);
    manager.init();
    manager.setActiveProfileIndex(2);
    EXPECT_FALSE(manager.isProfileOnline());
    // Marks whichever profile is active at the time. The mark stays with profile 2 when profile 1
    // becomes active, which is why isProfileOnline turns false and the later clear needs index 2
    // again.
    manager.setProfileOnline();
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(manager.isOnline(i), i == 2) << i;
    EXPECT_TRUE(manager.isProfileOnline());
    manager.setActiveProfileIndex(1);
    EXPECT_FALSE(manager.isProfileOnline());
    manager.setActiveProfileIndex(2);
    manager.clearProfileOnline();
    EXPECT_FALSE(manager.isProfileOnline());

    // An index past the profiles names no profile rather than memory past them.
    manager.setActiveProfileIndex(9);
    EXPECT_EQ(manager.getActiveProfile(), nullptr);
    manager.setProfileOnline();
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_FALSE(manager.isOnline(i));
}

TEST_F(ProfileManagerTest, HeaderKeyIsTheHashOfItsName)
{
    EXPECT_EQ(kz::hashString("_data_header_"), 0x6B587F6Eu);
    // Registering and querying work without a manager or slots; null is enough as long as nothing
    // is loaded or saved.
    StubProfileSettings settings(nullptr, nullptr);
    settings.init();
    EXPECT_EQ(settings.getHeaderKey(), 0x6B587F6Eu);
    // The expected header stays 0 until registerHeader is called.
    EXPECT_EQ(settings.getExpectedHeader(), 0u);
}

TEST_F(ProfileManagerTest, EntriesArePackedAndLaidOutInRegistrationOrder)
{
    GMVProfileManager manager(&m_slots);
    manager.init();
    StubProfileSettings& settings = *manager.getStubSettings();
    kz::system::Profile* profile = manager.getProfile(0);

    const uint8_t longDefault[5] = {9, 8, 7, 6, 5};
    // Low byte first, so the two bytes read as 0x1234.
    const uint8_t twoBytes[2] = {0x34, 0x12};
    const uint32_t keyByte = 1, keyShort = 2, keyWord = 3, keyLong = 4, keyUnflagged = 5;
    // Entries are packed with no alignment, so each offset is the sum of the lengths before it: 1,
    // then 1 + 2 = 3, then 3 + 4 = 7, then 7 + 5 = 12, and 15 bytes in total. The last argument is
    // the flag; without it the entry still takes room and is also added to the unflagged count,
    // here 3.
    settings.registerEntryValue(&keyByte, 1, 0xAB, true);
    settings.registerEntry(&keyShort, 2, twoBytes, true);
    settings.registerEntryValue(&keyWord, 4, 0xDEADBEEF, true);
    settings.registerEntry(&keyLong, 5, longDefault, true);
    settings.registerEntryValue(&keyUnflagged, 3, 0x00ABCDEF, false);

    struct Expected {
        uint32_t key;
        uint32_t offset;
        uint16_t length;
        // Holds either the default itself, for entries of up to four bytes, or the address of the
        // caller's bytes for longer ones. For those the array is not copied and must live as long
        // as the settings use it.
        uintptr_t defaultValue;
    };
    const Expected expected[] = {
        {keyByte, 0, 1, 0xAB},
        {keyShort, 1, 2, 0x1234},
        {keyWord, 3, 4, 0xDEADBEEF},
        {keyLong, 7, 5, reinterpret_cast<uintptr_t>(longDefault)},
        {keyUnflagged, 12, 3, 0xABCDEF},
    };
    for (const Expected& e : expected) {
        const auto* entry = settings.findEntry(e.key);
        ASSERT_NE(entry, nullptr) << e.key;
        EXPECT_EQ(entry->m_offset, e.offset) << e.key;
        EXPECT_EQ(entry->m_length, e.length) << e.key;
        EXPECT_EQ(settings.getDefaultValue(&e.key), e.defaultValue) << e.key;
    }
    EXPECT_EQ(settings.getUsedBytes(0), 15u);
    EXPECT_EQ(settings.getUnflaggedBytes(), 3u);

    // Reads and writes reach exactly the entry's bytes; null data writes zeros.
    settings.writeInt(&keyWord, 0x01020304, profile);
    EXPECT_EQ(settings.readInt(&keyWord, profile), 0x01020304u);
    EXPECT_EQ(settings.readInt(&keyWord, nullptr), 0u) << "no profile reads 0";
    const uint8_t five[5] = {1, 2, 3, 4, 5};
    // Five bytes are more than readInt can return, so this entry goes through the calls that copy
    // to and from a buffer.
    settings.write(&keyLong, five, profile);
    uint8_t out[5] = {};
    settings.read(&keyLong, out, profile);
    EXPECT_EQ(std::memcmp(out, five, 5), 0);
    settings.write(&keyLong, nullptr, profile);
    settings.read(&keyLong, out, profile);
    EXPECT_EQ(std::memcmp(out, "\0\0\0\0\0", 5), 0);
    // Reads the registered default and not the block, which was just zeroed, so the two cannot be
    // confused.
    settings.readDefault(&keyLong, out);
    EXPECT_EQ(std::memcmp(out, longDefault, 5), 0);

    // Unknown keys do nothing.
    const uint32_t unknown = 77;
    settings.writeInt(&unknown, 5, profile);
    EXPECT_EQ(settings.readInt(&unknown, profile), 0u);
    EXPECT_EQ(settings.getDefaultValue(&unknown), 0u);
}

TEST_F(ProfileManagerTest, RegistrationsThatDoNotFitAreRefused)
{
    StubProfileSettings settings(nullptr, nullptr);
    settings.init();
    // Static, because an entry of this length keeps the address of its default and not a copy.
    static uint8_t big[2990] = {};
    const uint32_t keyBig = 1, keyFits = 2, keyTooLong = 3, keyEmpty = 4;
    // 2990 + 10 fills the block exactly. One byte more is refused, as is an entry of length 0, and
    // neither leaves an entry to be found.
    settings.registerEntry(&keyBig, 2990, big, true);
    settings.registerEntry(&keyFits, 10, big, true);
    settings.registerEntryValue(&keyTooLong, 1, 0, true);
    settings.registerEntryValue(&keyEmpty, 0, 0, true);
    EXPECT_NE(settings.findEntry(keyFits), nullptr) << "exactly 3000 bytes fit";
    EXPECT_EQ(settings.findEntry(keyTooLong), nullptr);
    EXPECT_EQ(settings.findEntry(keyEmpty), nullptr);
    EXPECT_EQ(settings.getUsedBytes(0), 3000u);

    LogCapture log;
    StubProfileSettings other(nullptr, nullptr);
    other.init();
    const uint32_t key = 9;
    // The first registration of a key wins: the default stays 1 and the used size 2, even when the
    // third call asks for a different length.
    other.registerEntryValue(&key, 2, 1, true);
    other.registerEntryValue(&key, 2, 2, true);
    other.registerEntryValue(&key, 6, 2, true);
    EXPECT_NE(log.finish().find("already registered"), std::string::npos);
    EXPECT_EQ(other.getUsedBytes(0), 2u) << "a second registration takes no room";
    EXPECT_EQ(other.getDefaultValue(&key), 1u);
}

TEST_F(ProfileManagerTest, ResetWritesEveryDefaultAndZerosElsewhere)
{
    GMVProfileManager manager(&m_slots);
    manager.init();
    StubProfileSettings& settings = *manager.getStubSettings();
    const uint8_t longDefault[6] = {1, 2, 3, 4, 5, 6};
    const uint32_t a = 10, b = 11;
    settings.registerEntryValue(&a, 2, 0xBEEF, true);
    settings.registerEntry(&b, 6, longDefault, true);
    // Junk in the whole block first, so the test sees that the reset clears the bytes no entry
    // covers and does not rely on their being zero already.
    std::vector<uint8_t> junk(3000, 0x5A);
    uint32_t size = 0;
    // The block is handed out as writable memory, with its size returned through the last
    // argument.
    std::memcpy(settings.getBlock(nullptr, 0, size), junk.data(), 3000);
    EXPECT_EQ(size, 3000u);

    settings.resetToDefaults(manager.getProfile(0));
    std::vector<uint8_t> expected(3000, 0);
    // 0xBEEF is stored low byte first, and the six bytes of the second entry follow directly at
    // offset 2.
    const uint8_t front[8] = {0xEF, 0xBE, 1, 2, 3, 4, 5, 6};
    std::memcpy(expected.data(), front, sizeof(front));
    EXPECT_EQ(std::memcmp(settings.getData(), expected.data(), 3000), 0);
}

TEST_F(ProfileManagerTest, LoadWithoutStoredDataResetsLogsAndSaves)
{
    GMVProfileManager manager(&m_slots);
    manager.init();
    StubProfileSettings& settings = *manager.getStubSettings();
    const uint32_t volume = kz::hashString("volume");
    // Takes the first four bytes of the block and sets the value a stored block must begin with.
    // With no stored data nothing matches it, so the load falls back to the defaults.
    settings.registerHeader(4, 0x1234);
    settings.registerEntryValue(&volume, 1, 80, true);

    {
        LogCapture log;
        EXPECT_TRUE(manager.loadProfile(0));
        EXPECT_EQ(log.finish(), "Settings initialized, header 0x1234\n");
    }
    EXPECT_EQ(settings.readInt(&volume, manager.getProfile(0)), 80u);
    ASSERT_FALSE(m_slots.getSlotPath(1).isEmpty());
    // The whole block is written, not just the registered bytes, behind the slot file's own
    // header.
    EXPECT_EQ(m_folder.read("slot1.sav").size(), SaveSlots::kHeaderSize + 3000);

    // A changed value saved and loaded by a new manager over the same folder is kept; the
    // header now matches, so nothing is reset or logged.
    settings.writeInt(&volume, 35, manager.getProfile(0));
    manager.saveProfile(0);
    // A separate SaveSlots has nothing in memory, so the value 35 can only come from the file.
    SaveSlots reopened{kz::String(m_folder.path().c_str())};
    GMVProfileManager second(&reopened);
    second.init();
    // The same registrations in the same order as before: offsets follow from them, and a
    // different order would read other bytes of the stored block.
    second.getStubSettings()->registerHeader(4, 0x1234);
    second.getStubSettings()->registerEntryValue(&volume, 1, 80, true);
    // Started after the setup, so an empty log speaks for the load alone. The default of 80 would
    // come back if the block had been reset.
    LogCapture log;
    second.loadProfile(0);
    EXPECT_EQ(log.finish(), "");
    EXPECT_EQ(second.getStubSettings()->readInt(&volume, second.getProfile(0)), 35u);
}

TEST_F(ProfileManagerTest, DamagedSlotFilesAreReportedAndTreatedAsEmpty)
{
    const std::vector<uint8_t> block(3000, 7);
    ASSERT_TRUE(m_slots.writeSlot(1, block.data(), 3000, nullptr));
    const std::string good = m_folder.read("slot1.sav");

    struct Case {
        const char* name;
        std::string bytes;
        const char* problem;
    };
    // Each damaged variant starts from a copy of the good file and changes one byte, so a single
    // check is responsible for the refusal.
    std::string badHash = good;
    badHash[20] ^= 1;
    // The length sits after the four magic bytes, low byte first. 3000 is 0xBB8, and 0x7F in its
    // second byte makes 0x7FB8, or 32696: allowed for a slot, but more than the file holds.
    std::string lying = good;
    lying[5] = 0x7F; // length far beyond the file
    // Here the highest byte is changed, which gives a length over a billion, so the range check
    // answers before the file's size matters.
    std::string huge = good;
    huge[7] = 0x40; // length beyond any slot
    const Case cases[] = {
        {"empty", "", "not a save slot file"},
        {"wrong magic", "XXXX" + good.substr(4), "not a save slot file"},
        {"truncated", good.substr(0, good.size() - 1), "file shorter than its length"},
        {"trailing bytes", good + "x", "file longer than its length"},
        {"lying length", lying, "file shorter than its length"},
        {"oversized length", huge, "length out of range"},
        {"flipped byte", badHash, "contents do not match their hash"},
    };
    for (const Case& c : cases) {
        m_folder.write("slot1.sav", c.bytes);
        // Opened anew for each case, so the slot is read from the file just written and not from
        // what an earlier object already loaded.
        SaveSlots slots{kz::String(m_folder.path().c_str())};
        const uint8_t* data = nullptr;
        uint32_t length = 0;
        LogCapture log;
        EXPECT_FALSE(slots.getLoadedSlot(1, data, length)) << c.name;
        EXPECT_NE(log.finish().find(c.problem), std::string::npos) << c.name;
    }

    SaveSlots slots{kz::String(m_folder.path().c_str())};
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    // The count is one past the last valid slot number, so both reading and writing there must
    // fail.
    EXPECT_FALSE(slots.getLoadedSlot(SaveSlots::kSlotCount, data, length));
    LogCapture log;
    EXPECT_FALSE(slots.writeSlot(SaveSlots::kSlotCount, block.data(), 10, nullptr));
    // Must be refused on the length alone: the buffer has just 3000 bytes, so reading that many
    // from it would run past its end.
    EXPECT_FALSE(slots.writeSlot(2, block.data(), SaveSlots::kMaxSlotSize + 1, nullptr));
}

TEST_F(ProfileManagerTest, AFailedWriteKeepsTheEarlierContents)
{
    // The outcome is reported to the listener given with the write as well as returned, so both
    // attempts must appear, the failed one with false.
    struct Outcome : SaveSlots::Listener {
        void onSlotWritten(uint32_t slot, bool succeeded) override { m_results.push_back({slot, succeeded}); }
        std::vector<std::pair<uint32_t, bool>> m_results;
    } outcome;
    const uint8_t first[3] = {1, 2, 3};
    ASSERT_TRUE(m_slots.writeSlot(1, first, 3, &outcome));
    // A directory where the temporary file must go makes the next write fail.
    m_folder.write("slot1.sav.tmp/blocker", "x");
    const uint8_t second[3] = {4, 5, 6};
    LogCapture log;
    EXPECT_FALSE(m_slots.writeSlot(1, second, 3, &outcome));
    EXPECT_NE(log.finish().find("Could not write save slot 1"), std::string::npos);
    const std::vector<std::pair<uint32_t, bool>> expected = {{1, true}, {1, false}};
    EXPECT_EQ(outcome.m_results, expected);
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    // The object that failed to write must still give the first contents from memory, and the
    // reopened one below must find them in the file.
    ASSERT_TRUE(m_slots.getLoadedSlot(1, data, length));
    EXPECT_EQ(std::memcmp(data, first, 3), 0);
    SaveSlots reopened{kz::String(m_folder.path().c_str())};
    ASSERT_TRUE(reopened.getLoadedSlot(1, data, length));
    EXPECT_EQ(std::memcmp(data, first, 3), 0);
}

// A save killed between writing its temporary and renaming it leaves "<slot file>.tmp" beside the
// slot file, which still holds the earlier contents: the next run's first read or write of the
// slot removes the temporary and keeps those contents. Only a regular file is removed.
TEST_F(ProfileManagerTest, AKilledWritesTemporaryIsRemovedAndTheSlotFileKept)
{
    const uint8_t first[3] = {1, 2, 3};
    ASSERT_TRUE(m_slots.writeSlot(1, first, 3, nullptr));
    const std::string saved = m_folder.read("slot1.sav");
    // Five bytes are too few for a valid slot file, so these contents cannot be taken for a
    // finished save.
    const std::string halfWritten = saved.substr(0, 5);
    struct Case {
        const char* what;
        bool writeFirst;
    };
    // The leftover is dealt with on first use of a slot, whichever kind it is, so both are tried,
    // each with a new leftover and a new SaveSlots.
    for (const Case& c : {Case{"read first", false}, Case{"written first", true}}) {
        m_folder.write("slot1.sav.tmp", halfWritten);
        SaveSlots slots{kz::String(m_folder.path().c_str())};
        LogCapture log;
        const uint8_t* data = nullptr;
        uint32_t length = 0;
        if (c.writeFirst) {
            // Writes the same three bytes again, which lets one comparison with the saved file
            // serve both cases.
            EXPECT_TRUE(slots.writeSlot(1, first, 3, nullptr)) << c.what;
        } else {
            ASSERT_TRUE(slots.getLoadedSlot(1, data, length)) << c.what;
            EXPECT_EQ(length, 3u) << c.what;
            EXPECT_EQ(std::memcmp(data, first, 3), 0) << c.what;
        }
        EXPECT_NE(log.finish().find("removed the temporary of an unfinished write"), std::string::npos) << c.what;
        EXPECT_FALSE(std::filesystem::exists(m_folder / "slot1.sav.tmp")) << c.what;
        EXPECT_EQ(m_folder.read("slot1.sav"), saved) << c.what;
    }

    // A link at the temporary's name is not the program's: it and what it names stay.
    m_folder.write("elsewhere", "keep");
    std::filesystem::create_symlink(m_folder / "elsewhere", m_folder / "slot1.sav.tmp");
    SaveSlots slots{kz::String(m_folder.path().c_str())};
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    EXPECT_TRUE(slots.getLoadedSlot(1, data, length));
    // is_symlink looks at the link itself, while exists would follow it to its target and not
    // prove that the link was kept.
    EXPECT_TRUE(std::filesystem::is_symlink(m_folder / "slot1.sav.tmp"));
    EXPECT_EQ(m_folder.read("elsewhere"), "keep");
}

TEST_F(ProfileManagerTest, TheFirstWriteMakesTheMissingFolders)
{
    // Neither folder exists yet, so the write has to create two levels.
    SaveSlots nested{kz::String((m_folder / "one/two").c_str())};
    const uint8_t data[4] = {1, 2, 3, 4};
    EXPECT_TRUE(nested.writeSlot(3, data, 4, nullptr));
    EXPECT_EQ(m_folder.read("one/two/slot3.sav").size(), SaveSlots::kHeaderSize + 4);
}

TEST_F(ProfileManagerTest, ADamagedSlotFileIsKeptBesideBeforeItIsReplaced)
{
    const uint8_t first[4] = {1, 2, 3, 4};
    ASSERT_TRUE(m_slots.writeSlot(1, first, 4, nullptr));
    std::string damaged = m_folder.read("slot1.sav");
    // Past the length field, so the file keeps its right size and fails on its contents.
    damaged[13] ^= 1;

    // Read first (reported, treated as empty), or written over without a read: either way the
    // damaged file is moved aside once, replacing an older one, and the new contents stand.
    for (const bool readFirst : {true, false}) {
        // Both files are put back on each pass, since the pass before replaced the slot file with
        // good contents.
        m_folder.write("slot1.sav", damaged);
        m_folder.write("slot1.sav.damaged", "older");
        SaveSlots slots{kz::String(m_folder.path().c_str())};
        const uint8_t* data = nullptr;
        uint32_t length = 0;
        LogCapture log;
        if (readFirst) {
            EXPECT_FALSE(slots.getLoadedSlot(1, data, length));
        }
        const uint8_t second[2] = {9, 8};
        EXPECT_TRUE(slots.writeSlot(1, second, 2, nullptr)) << readFirst;
        // By now the slot file is good, so this write must move nothing aside: the message count
        // stays at 1 and the damaged copy is not overwritten. Its length of 1 shows below that the
        // last write stands.
        EXPECT_TRUE(slots.writeSlot(1, second, 1, nullptr)) << readFirst;
        const std::string text = log.finish();
        EXPECT_EQ(zvtest::countInLog(text, "damaged file kept as"), 1) << readFirst << text;
        EXPECT_EQ(m_folder.read("slot1.sav.damaged"), damaged) << readFirst;
        SaveSlots reopened{kz::String(m_folder.path().c_str())};
        ASSERT_TRUE(reopened.getLoadedSlot(1, data, length)) << readFirst;
        EXPECT_EQ(length, 1u);
    }

    // A good file is replaced in place, nothing kept.
    std::filesystem::remove(m_folder / "slot1.sav.damaged");
    SaveSlots slots{kz::String(m_folder.path().c_str())};
    EXPECT_TRUE(slots.writeSlot(1, first, 4, nullptr));
    EXPECT_FALSE(std::filesystem::exists(m_folder / "slot1.sav.damaged"));
}

struct RecordingListener : kz::UserNameSource::Listener {
    void onEvent(uint32_t type, uint32_t code) override { m_events.push_back({type, code}); }
    std::vector<std::pair<uint32_t, uint32_t>> m_events;
};

TEST_F(ProfileManagerTest, NamesLocalProfilesForTheLogRules)
{
    UserOverride user("rider");
    GMVProfileManager manager(&m_slots);
    kz::String name;
    // A failed lookup is reported by the return value, also for the indices 4 and -1 below, so the
    // name is used only after a true result.
    EXPECT_FALSE(manager.getLocalProfileName(0, name)) << "no profiles before init";
    manager.init();
    ASSERT_TRUE(manager.getLocalProfileName(0, name));
    EXPECT_STREQ(name.getData(), "rider");
    EXPECT_FALSE(manager.getLocalProfileName(4, name));
    EXPECT_FALSE(manager.getLocalProfileName(-1, name));

    RecordingListener listener;
    // The listener names the event type it wants to hear.
    manager.addListener(&listener, kz::UserNameSource::kUserEventType);
    EXPECT_EQ(manager.getUserNameListenerCount(), 1);
    // The first call changes the active profile from 0 to 1 and is announced; the repeat changes
    // nothing and stays silent.
    manager.setActiveProfileIndex(1);
    manager.setActiveProfileIndex(1);
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {kz::UserNameSource::kUserEventType, kz::UserNameSource::kUserChangedCode}};
    EXPECT_EQ(listener.m_events, expected) << "only a change of the active profile is announced";
    manager.removeListener(&listener);
    EXPECT_EQ(manager.getUserNameListenerCount(), 0);
    manager.setActiveProfileIndex(0);
    EXPECT_EQ(listener.m_events.size(), 1u);
}

// Every report a profile listener hears, as one line each.
struct HeardProfileReports : kz::system::ProfileManager::Listener {
    void onProfileSignedIn(uint32_t index) override { m_heard.push_back("in " + std::to_string(index)); }
    void onProfileSignedOut(uint32_t index) override { m_heard.push_back("out " + std::to_string(index)); }
    void onProfileChanged(uint32_t index) override { m_heard.push_back("changed " + std::to_string(index)); }
    void profileOpCompleted(int32_t kind, uint32_t index, bool created) override
    {
        m_heard.push_back("completed " + std::to_string(kind) + " " + std::to_string(index) + " " +
                          std::to_string(created));
    }
    void profileOpFailed(int32_t kind, uint32_t value0, uint32_t value1) override
    {
        m_heard.push_back("failed " + std::to_string(kind) + " " + std::to_string(value0) + " " +
                          std::to_string(value1));
    }
    void onlineStatusChanged(uint32_t index, int32_t status) override
    {
        m_heard.push_back("online " + std::to_string(index) + " " + std::to_string(status));
    }
    // Swapping hands over the lines and leaves the list empty, so the next check sees only what
    // came after.
    std::vector<std::string> take()
    {
        std::vector<std::string> heard;
        heard.swap(m_heard);
        return heard;
    }
    std::vector<std::string> m_heard;
};

// A load reports its completion with whether it made the settings block, a failed save of the
// slot its failure, and the active user's online changes theirs, to every listener of the list
// once; a removed listener hears nothing more.
TEST_F(ProfileManagerTest, ReportsReachEveryListenerOfTheListOnce)
{
    GMVProfileManager manager(&m_slots);
    manager.init();
    manager.getStubSettings()->registerHeader(4, 0x1234);
    HeardProfileReports first;
    HeardProfileReports second;
    manager.addListener(&first);
    manager.addListener(&second);
    // Added a second time to show that a listener is kept once: the count is 2, and its reports do
    // not come doubled.
    manager.addListener(&first);
    EXPECT_EQ(manager.getListenerCount(), 2);

    using Lines = std::vector<std::string>;
    manager.setActiveProfileIndex(1);
    {
        // Keeps the message about the newly made settings out of the test output.
        LogCapture log;
        manager.loadProfile(1);
    }
    EXPECT_EQ(first.take(), Lines{"completed 1 1 1"}) << "no stored block: a new one is made";
    manager.loadProfile(1);
    // This listener's lines were not taken before, so it shows both loads: the last digit is 1 for
    // the load that made the block and 0 for the one that found it saved.
    EXPECT_EQ(second.take(), (Lines{"completed 1 1 1", "completed 1 1 0"}));
    first.take();

    manager.saveProfile(1);
    EXPECT_EQ(first.take(), Lines{}) << "a save that is written reports nothing";
    // Profile 1 saves to slot1.sav, the same file as profile 0 in the load test. A directory in
    // place of its temporary makes the save fail, reported with kind 2.
    m_folder.write("slot1.sav.tmp/blocker", "x");
    {
        LogCapture log;
        manager.saveProfile(1);
    }
    EXPECT_EQ(first.take(), Lines{"failed 2 1 0"});

    // Profile 1 is active, and each call is made twice, so that only the first of each pair may
    // produce a line.
    manager.setProfileOnline();
    manager.setProfileOnline();
    manager.clearProfileOnline();
    manager.clearProfileOnline();
    EXPECT_EQ(first.take(), (Lines{"online 1 1", "online 1 0"})) << "only changes are reported";

    manager.removeListener(&first);
    manager.loadProfile(1);
    EXPECT_EQ(first.take(), Lines{});
    EXPECT_EQ(second.take().back(), "completed 1 1 0");
}

// Each award of the stub tells its listener: achievement awarded (kind 1) with the id, for the
// profile's user.
TEST_F(ProfileManagerTest, TheStubAchievementManagerReportsEachAwardedAchievement)
{
    struct Heard : kz::system::AchievementManager::Listener {
        void achievementOpCompleted(uint32_t user, int32_t kind, uint32_t value) override
        {
            m_heard.push_back(std::to_string(user) + " " + std::to_string(kind) + " " + std::to_string(value));
        }
        // Any failure would add a line and break the comparison at the end, so the test also
        // proves there was none.
        void achievementOpFailed(uint32_t, int32_t, uint32_t, uint32_t) override { m_heard.push_back("failed"); }
        std::vector<std::string> m_heard;
    } heard;
    GMVProfileManager profiles(&m_slots);
    profiles.init();
    kz::system::StubAchievementManager achievements;
    achievements.setListener(&heard);
    LogCapture log;
    achievements.awardAchievement(profiles.getProfile(2), 7);
    // Awarding a picture must add no line; the listener hears of achievements alone here.
    achievements.awardGamerPicture(profiles.getProfile(2), 1);
    // Null detaches the listener, so the award of 8 goes unreported. What remains is user 2, taken
    // from the profile, then kind 1 and id 7.
    achievements.setListener(nullptr);
    achievements.awardAchievement(profiles.getProfile(2), 8);
    EXPECT_EQ(heard.m_heard, std::vector<std::string>{"2 1 7"});
}

} // namespace
