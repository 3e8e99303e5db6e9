// The profile block's layout against an independent reference (profile_layout.py), and what a
// first start reads from it.
#include "tests/Source/metagame/ProfileFixture.h"

#include "Source/metagame/tOptionsHandler.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace profile_layout_test {

namespace fs = std::filesystem;

// Runs the script to write keys.txt and defaults.bin into the folder. It returns an empty string
// on success and a text that is not empty on any failure, so the caller can compare with "" and
// get the reason printed.
std::string runLayoutScript(const std::string& folder)
{
    // The script is looked up beside this source file through the path the compiler was given, so
    // the source tree must still be there when the test runs.
    const fs::path script = fs::path(__FILE__).parent_path() / "profile_layout.py";
    // popen hands back standard output alone, so 2>&1 is what brings the script's error messages
    // into the returned text.
    const std::string command = "python3 '" + script.string() + "' write '" + folder + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return "cannot run python3";
    std::string output;
    char buffer[256];
    // Reads to the end before pclose, so a script with much to print cannot block on a full pipe.
    while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr)
        output += buffer;
    return pclose(pipe) == 0 ? std::string() : "profile_layout.py failed: " + output;
}

// One line of keys.txt: four fields parted by white space, with the numbers in decimal.
struct ReferenceKey {
    std::string name;
    uint32_t hash = 0;
    uint32_t offset = 0;
    uint32_t length = 0;
};

TEST(ProfileLayoutTest, TheBlockAndEveryKeyMatchTheReference)
{
    zvtest::ScratchFolder folder("profile-layout");
    ASSERT_EQ(runLayoutScript(folder / "reference"), "");
    std::vector<ReferenceKey> reference;
    {
        std::ifstream keys(folder / "reference/keys.txt");
        std::string line;
        while (std::getline(keys, line)) {
            std::istringstream fields(line);
            ReferenceKey key;
            fields >> key.name >> key.hash >> key.offset >> key.length;
            reference.push_back(key);
        }
    }
    // Without this count, an empty or short keys.txt would let the loop over the reference pass
    // while checking little or nothing.
    ASSERT_EQ(reference.size(), 71u);
    const std::string expectedBlock = folder.read("reference/defaults.bin");
    ASSERT_EQ(expectedBlock.size(), 3000u);

    profiletest::ProfileWorld world(folder / "saves");
    world.signIn();
    kz::system::StubProfileSettings& settings = world.settings();
    EXPECT_EQ(settings.getUsedBytes(0), 2487u);
    // Two more than the 71 lines of the reference.
    EXPECT_EQ(settings.getEntryCount(), 73) << "the keys, the header and the two reserved ranges";
    for (const ReferenceKey& key : reference) {
        EXPECT_EQ(kz::hashString(key.name.c_str()), key.hash) << key.name;
        const auto* entry = settings.findEntry(key.hash);
        // An assertion and not an expectation, because the next lines read through the pointer.
        ASSERT_NE(entry, nullptr) << key.name;
        EXPECT_EQ(entry->m_offset, key.offset) << key.name;
        EXPECT_EQ(entry->m_length, key.length) << key.name;
    }
    const std::string block(reinterpret_cast<const char*>(settings.getData()), 3000);
    // Compared byte by byte so that a failure names the first offset that differs, which can be
    // looked up in keys.txt. Casting through uint8_t prints values from 0 to 255.
    for (size_t i = 0; i < block.size(); ++i)
        ASSERT_EQ(static_cast<int>(static_cast<uint8_t>(block[i])), static_cast<int>(static_cast<uint8_t>(expectedBlock[i])))
            << "first difference at byte " << i;

    // The first start stored that block with the header the store checks.
    EXPECT_EQ(world.readInt("_data_header_"), 0xF1FAu);
    // Nothing in this test commits, so the file exists because the first sign-in stored the
    // defaults.
    const std::string saved = (folder / "saves/slot1.sav");
    std::ifstream file(saved, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The file is 12 bytes followed by the whole block of 3000, including the part that no key
    // uses.
    ASSERT_EQ(bytes.size(), 12u + 3000u);
    EXPECT_EQ(bytes.substr(12), expectedBlock);
}

// Follows the defaults one step further than the test above: from the block into the option
// members.
TEST(ProfileLayoutTest, AFirstStartReadsTheRegisteredDefaults)
{
    zvtest::ScratchFolder folder("profile-first-start");
    profiletest::ProfileWorld world(folder);
    world.signIn();
    world.profile.loadAll();
    const OptionsHandler& options = *world.profile.m_options;

    struct Case {
        const char* what;
        uint32_t value;
        uint32_t expected;
    };
    // The rows down to the voice-over come from the options section after loading. The matchmaking
    // and editor rows are read straight from the block by key name.
    const Case cases[] = {
        {"vibration", options.m_vibration, 1},
        {"window mode", options.m_windowMode, 1},
        {"vsync", options.m_vsync, 1},
        {"anti-aliasing", options.m_antiAliasing, 1},
        {"foliage", options.m_foliage, 1},
        {"advanced effects", options.m_advancedEffects, 0},
        {"music volume", options.m_musicVolume, 255},
        {"effects volume", options.m_effectsVolume, 255},
        {"editor music volume", options.m_editorMusicVolume, 128},
        {"brightness", options.m_brightness, 128},
        {"view distance", options.m_viewDistance, 2},
        {"ghost opponent", options.m_ghostOpponent, 4},
        {"voice-over", options.m_voiceOver, 0},
        {"matchmaking connection quality", world.readInt("OptionConnectionQuality"), 50},
        {"matchmaking match quality", world.readInt("OptionMatchQuality"), 50},
        {"editor sensitivity", world.readInt("editorSensitivity"), 50},
        {"editor rotation step", world.readInt("editorRotateDegrees"), 90},
        {"editor snapping distance", world.readInt("editorSnappingDistance"), 100},
        {"editor minimap", world.readInt("editorMinimap"), 1},
        {"driving line alpha", world.readInt("editorDrivingLineHundredMinusAlpha"), 50},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.value, c.expected) << c.what;
    // Each device has a row of ten controls, compared with the same row of the default table.
    for (uint32_t kind = 0; kind < OptionsHandler::kDeviceCount; ++kind)
        EXPECT_EQ(std::memcmp(options.m_bindings[kind], OptionsHandler::kDefaultBindings[kind], 10), 0) << kind;
    const uint8_t assignment[6] = {4, 5, 0, 1, 2, 3};
    EXPECT_EQ(std::memcmp(options.m_controllerAssignment, assignment, 6), 0);
}

// The keys use 2487 of the 3000 bytes, which leaves 513. A new key of the game lowers that number,
// and both lengths here must follow it. No sign-in is needed to register an entry.
TEST(ProfileLayoutTest, TheBlockHasRoomForOneMoreKeyOfUpTo513Bytes)
{
    zvtest::ScratchFolder folder("profile-room");
    profiletest::ProfileWorld world(folder);
    kz::system::StubProfileSettings& settings = world.settings();
    const uint32_t tooLong = kz::hashString("oneKeyTooLong"), fits = kz::hashString("oneKeyThatFits");
    // One byte too many: the entry is refused as a whole and takes no room, so the next one still
    // starts at 2487.
    settings.registerEntry(&tooLong, 514, nullptr, true);
    EXPECT_EQ(settings.findEntry(tooLong), nullptr);
    settings.registerEntry(&fits, 513, nullptr, true);
    ASSERT_NE(settings.findEntry(fits), nullptr);
    // The entry begins right behind the last used byte and ends at 2487 + 513 = 3000, exactly the
    // end of the block.
    EXPECT_EQ(settings.findEntry(fits)->m_offset, 2487u);
}

} // namespace profile_layout_test
