/*
 * Checks how program arguments, a frame limit text and a list of display modes are turned into
 * settings. The tests keep their cases in a local table and run each row through one static
 * function, so a new rule usually means a new row. Command line rows pass their vector's size and
 * data as argc and argv, with the program name first except where a row leaves it out on purpose.
 * Where a row expects a refusal, only the request and the refusal text are compared, and the loop
 * moves on before the parsed fields are looked at.
 */
#include "Source/tCommandLine.h"
#include "Source/tDisplayModeChoice.h"
#include "Source/tProgram.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The option must equal a whole argument, case included, so neither a longer text such as "=1" nor
// a shortened one counts. Its position is free, even index 0, and an empty list is simply false.
TEST(CommandLine, OnlyTheExactOptionSelectsOfflineMode)
{
    struct Case {
        std::vector<const char*> m_args;
        bool m_offline;
    } cases[] = {
        {{"zorvan", "-velby_offline_mode"}, true},
        {{"-velby_offline_mode"}, true}, // as the program path too
        {{"zorvan", "-x", "-velby_offline_mode", "-y"}, true},
        {{"zorvan", "-Velby_offline_mode"}, false},
        {{"zorvan", "-velby_offline_mode=1"}, false},
        {{"zorvan", "-velby_offline_mod"}, false},
        {{"zorvan", "velby_offline_mode"}, false},
        {{"zorvan"}, false},
        {{}, false},
    };
    // The arguments are joined into one text because the rows have no names; a failure then shows
    // which command line caused it.
    for (const Case& c : cases) {
        std::string shown;
        for (const char* arg : c.m_args)
            shown += std::string(arg) + " ";
        EXPECT_EQ(CommandLine::hasOfflineModeOption(int(c.m_args.size()), c.m_args.data()), c.m_offline) << shown;
    }
    // A count of 3 with no array behind it must give false, so the pointer has to be tested before
    // the count is used to index.
    EXPECT_FALSE(CommandLine::hasOfflineModeOption(3, nullptr));
}

// An address is four numbers up to 255 and a port from 1 to 65535, with no scheme before it and
// nothing after it. Hosting stands alone, while joining and listening need each other, in either
// order. Giving the same option twice is refused. A misspelt option is not refused: it and the
// address after it end up in the ignored list, each in single quotes.
TEST(CommandLine, TheOnlineRaceOptionsTakeAnAddressEachAndFitTogether)
{
    struct Case {
        std::vector<const char*> m_args;
        // Null and "" differ here: null expects the command line to be refused, "" expects it to
        // run without a host, as in the rows that join.
        const char* m_host; // null: refused
        const char* m_join;
        const char* m_listen;
        const char* m_ignored;
    } cases[] = {
        {{"zorvan", "-online_host", "127.0.0.2:27910"}, "127.0.0.2:27910", "", "", ""},
        {{"zorvan", "-online_join", "127.0.0.2:27910", "-x", "-online_listen", "127.0.0.3:27911"},
         "",
         "127.0.0.2:27910",
         "127.0.0.3:27911",
         "'-x'"},
        {{"zorvan", "-online_listen", "127.0.0.3:1", "-online_join", "10.1.2.255:65535"},
         "",
         "10.1.2.255:65535",
         "127.0.0.3:1",
         ""},
        {{"zorvan", "-Online_host", "127.0.0.2:27910"}, "", "", "", "'-Online_host' '127.0.0.2:27910'"},
        {{"zorvan", "-online_host"}, nullptr, "", "", ""},
        {{"zorvan", "-online_host", "127.0.0.2"}, nullptr, "", "", ""},
        {{"zorvan", "-online_host", "127.0.0.256:1"}, nullptr, "", "", ""},
        {{"zorvan", "-online_host", "127.0.0.2:0"}, nullptr, "", "", ""},
        {{"zorvan", "-online_host", "127.0.0.2:65536"}, nullptr, "", "", ""},
        {{"zorvan", "-online_host", "127.0.0.2:27910x"}, nullptr, "", "", ""},
        {{"zorvan", "-online_host", "rudp://127.0.0.2:27910"}, nullptr, "", "", ""},
        {{"zorvan", "-online_host", "127.0.0.2:1", "-online_host", "127.0.0.2:2"}, nullptr, "", "", ""},
        {{"zorvan", "-online_host", "127.0.0.2:1", "-online_join", "127.0.0.2:2", "-online_listen", "127.0.0.3:2"},
         nullptr,
         "",
         "",
         ""},
        {{"zorvan", "-online_join", "127.0.0.2:27910"}, nullptr, "", "", ""},
        {{"zorvan", "-online_listen", "127.0.0.3:27911"}, nullptr, "", "", ""},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const char* arg : c.m_args)
            shown += std::string(arg) + " ";
        const CommandLine::Reading reading = CommandLine::read(int(c.m_args.size()), c.m_args.data());
        // The continue also keeps the null m_host away from the string comparison below.
        if (c.m_host == nullptr) {
            EXPECT_EQ(reading.m_request, CommandLine::Request::Refuse) << shown;
            // Searching backwards from position 0 can only match at the start, so this is a
            // starts-with test: the refusal must begin with the program name and an option of this
            // group.
            EXPECT_EQ(reading.m_refusal.rfind("zorvan: -online_", 0), 0u) << shown << reading.m_refusal;
            EXPECT_EQ(reading.m_refusal.back(), '\n') << shown;
            continue;
        }
        EXPECT_EQ(reading.m_request, CommandLine::Request::Run) << shown << reading.m_refusal;
        EXPECT_EQ(reading.m_online.m_host, c.m_host) << shown;
        EXPECT_EQ(reading.m_online.m_join, c.m_join) << shown;
        EXPECT_EQ(reading.m_online.m_listen, c.m_listen) << shown;
        EXPECT_EQ(reading.m_ignored, c.m_ignored) << shown;
    }
}

// Where LAN play meets: an address each, the LAN options with the online race's or alone.
TEST(CommandLine, TheLANOptionsTakeAnAddressEach)
{
    // Unlike the online race's listen option, "-lan_listen" is accepted alone, and the address
    // then stays "". Each option may come first, but port 0, a missing port, a scheme and a
    // repeated option are refused.
    struct Case {
        std::vector<const char*> m_args;
        const char* m_address; // null: refused
        const char* m_listen;
    } cases[] = {
        {{"zorvan", "-lan_address", "127.255.255.255:27900"}, "127.255.255.255:27900", ""},
        {{"zorvan", "-lan_listen", "127.0.0.2:27920", "-lan_address", "127.255.255.255:1"},
         "127.255.255.255:1",
         "127.0.0.2:27920"},
        {{"zorvan", "-lan_listen", "127.0.0.3:27921"}, "", "127.0.0.3:27921"},
        {{"zorvan", "-lan_address"}, nullptr, ""},
        {{"zorvan", "-lan_address", "127.255.255.255"}, nullptr, ""},
        {{"zorvan", "-lan_address", "udp://127.255.255.255:27900"}, nullptr, ""},
        {{"zorvan", "-lan_listen", "127.0.0.2:0"}, nullptr, ""},
        {{"zorvan", "-lan_address", "127.255.255.255:1", "-lan_address", "127.255.255.255:2"}, nullptr, ""},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const char* arg : c.m_args)
            shown += std::string(arg) + " ";
        const CommandLine::Reading reading = CommandLine::read(int(c.m_args.size()), c.m_args.data());
        if (c.m_address == nullptr) {
            EXPECT_EQ(reading.m_request, CommandLine::Request::Refuse) << shown;
            EXPECT_EQ(reading.m_refusal.rfind("zorvan: -lan_", 0), 0u) << shown << reading.m_refusal;
            continue;
        }
        EXPECT_EQ(reading.m_request, CommandLine::Request::Run) << shown << reading.m_refusal;
        EXPECT_EQ(reading.m_lan.m_address, c.m_address) << shown;
        EXPECT_EQ(reading.m_lan.m_listen, c.m_listen) << shown;
        // Every argument in the accepted rows belongs to an option, so a value left over here
        // would mean that an address was not consumed with its option.
        EXPECT_TRUE(reading.m_ignored.empty()) << shown << reading.m_ignored;
    }
}

// An online id is a plain decimal number from 1 to 18446744073709551615, the largest 64-bit value;
// one more is refused instead of wrapping to 0. Upload and fetch exclude each other, may not be
// repeated and do not go with the online race options. The offline option does go with them and is
// not listed as ignored.
TEST(CommandLine, TheSharedTrackOptionsAskForOneRunAndAFetchTakesAnOnlineId)
{
    struct Case {
        std::vector<const char*> m_args;
        bool m_refused;
        bool m_upload;
        // 0 stands for no fetch, which is why "-share_fetch 0" has to be refused: it could not be
        // told from a run without the option.
        uint64_t m_fetch;
        const char* m_ignored;
    } cases[] = {
        {{"zorvan", "-share_upload"}, false, true, 0, ""},
        {{"zorvan", "-share_fetch", "777"}, false, false, 777, ""},
        {{"zorvan", "-x", "-share_fetch", "18446744073709551615", "y"},
         false,
         false,
         18446744073709551615ull,
         "'-x' 'y'"},
        {{"zorvan", "-velby_offline_mode", "-share_upload"}, false, true, 0, ""},
        {{"zorvan", "-Share_upload"}, false, false, 0, "'-Share_upload'"},
        {{"zorvan", "-share_fetch"}, true, false, 0, ""},
        {{"zorvan", "-share_fetch", "0"}, true, false, 0, ""},
        {{"zorvan", "-share_fetch", "18446744073709551616"}, true, false, 0, ""},
        {{"zorvan", "-share_fetch", "-5"}, true, false, 0, ""},
        {{"zorvan", "-share_fetch", "12x"}, true, false, 0, ""},
        {{"zorvan", "-share_fetch", ""}, true, false, 0, ""},
        {{"zorvan", "-share_fetch", "-share_upload"}, true, false, 0, ""},
        {{"zorvan", "-share_upload", "-share_upload"}, true, false, 0, ""},
        {{"zorvan", "-share_fetch", "1", "-share_fetch", "2"}, true, false, 0, ""},
        {{"zorvan", "-share_upload", "-share_fetch", "2"}, true, false, 0, ""},
        {{"zorvan", "-share_upload", "-online_host", "127.0.0.2:27910"}, true, false, 0, ""},
        {{"zorvan", "-online_join", "127.0.0.2:1", "-online_listen", "127.0.0.3:2", "-share_fetch", "3"},
         true,
         false,
         0,
         ""},
    };
    for (const Case& c : cases) {
        std::string shown;
        // Quotes around each argument make the row with an empty id readable in a failure message.
        for (const char* arg : c.m_args)
            shown += std::string("'") + arg + "' ";
        const CommandLine::Reading reading = CommandLine::read(int(c.m_args.size()), c.m_args.data());
        if (c.m_refused) {
            EXPECT_EQ(reading.m_request, CommandLine::Request::Refuse) << shown;
            // The refusal names a share option even where an online race option is the other half
            // of the clash.
            EXPECT_EQ(reading.m_refusal.rfind("zorvan: -share_", 0), 0u) << shown << reading.m_refusal;
            EXPECT_EQ(reading.m_refusal.back(), '\n') << shown;
            continue;
        }
        EXPECT_EQ(reading.m_request, CommandLine::Request::Run) << shown << reading.m_refusal;
        EXPECT_EQ(reading.m_shared.m_upload, c.m_upload) << shown;
        EXPECT_EQ(reading.m_shared.m_fetchId, c.m_fetch) << shown;
        EXPECT_EQ(reading.m_shared.isAsked(), c.m_upload || c.m_fetch != 0) << shown;
        EXPECT_EQ(reading.m_ignored, c.m_ignored) << shown;
    }
}

// 0 is the answer for whatever is not a whole positive decimal number that fits 32 bits.
// 4294967295 is the largest accepted; the next number and one too large even for 64 bits both give
// 0, so neither a wrapped nor a clamped value may come out.
TEST(Program, MaxFramesTakesOnlyPlainPositiveCounts)
{
    struct Case {
        const char* m_text;
        uint32_t m_frames;
    } cases[] = {{"600", 600},  {"1", 1},       {"0", 0},  {"", 0},           {nullptr, 0},
                 {"-5", 0},     {"12abc", 0},   {" 7", 0}, {"4294967295", 4294967295u}, {"4294967296", 0},
                 {"99999999999999999999", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(Program::parseMaxFrames(c.m_text), c.m_frames) << (c.m_text ? c.m_text : "(null)");
}

// The choice goes by list order, not by size: for 1280x720 the ascending list gives index 1, but
// the descending one gives index 2, 800x600, since that also fits and comes later. When nothing
// fits, the result is fullscreen at the desktop's size.
TEST(DisplayModeChoice, KeepsTheLastModeWithinTheConfiguredSize)
{
    using Size = DisplayModeChoice::Size;
    const Size desktop = {1920, 1080};
    const Size ascending[] = {{800, 600}, {1280, 720}, {1920, 1080}};
    const Size descending[] = {{1920, 1080}, {1280, 720}, {800, 600}};
    // Neither the configured size nor the desktop has room for these, so no index can be given.
    const Size large[] = {{2560, 1440}, {3840, 2160}};
    struct Case {
        const char* m_name;
        Size m_configured;
        bool m_fullscreen;
        const Size* m_modes;
        int32_t m_count;
        // -1 means that no listed mode was chosen; the display size is still filled, from the
        // desktop.
        int32_t m_index;
        bool m_resultFullscreen;
        Size m_display;
    } cases[] = {
        {"ascending", {1280, 720}, false, ascending, 3, 1, false, {1280, 720}},
        {"descending", {1280, 720}, false, descending, 3, 2, false, {800, 600}},
        {"fullscreen takes the desktop", {1280, 720}, true, ascending, 3, 1, true, {1920, 1080}},
        {"too small: desktop, fullscreen", {640, 480}, false, ascending, 3, 2, true, {1920, 1080}},
        {"no mode at all", {1280, 720}, false, nullptr, 0, -1, true, {1920, 1080}},
        {"every mode larger than the desktop", {640, 480}, false, large, 2, -1, true, {1920, 1080}},
    };
    for (const Case& c : cases) {
        const DisplayModeChoice choice = DisplayModeChoice::choose(c.m_configured, c.m_fullscreen, c.m_modes, c.m_count, desktop);
        EXPECT_EQ(choice.m_modeIndex, c.m_index) << c.m_name;
        EXPECT_EQ(choice.m_fullscreen, c.m_resultFullscreen) << c.m_name;
        EXPECT_EQ(choice.m_displaySize.m_width, c.m_display.m_width) << c.m_name;
        EXPECT_EQ(choice.m_displaySize.m_height, c.m_display.m_height) << c.m_name;
    }
}

} // namespace
