/*
 * Fills online settings from key and value text, then checks what they store, print, refuse and
 * copy. Server process entries, the online subsystem that keeps an array of them, and tracks are
 * filled through shared helpers, and the result is compared as printed text, raw flag words or
 * messages on stderr. Several tests run a table of cases; some build a new object for each row,
 * while the track flag test carries one object through its rows, so their order counts there. The
 * last test turns to the byte buffer inside a track, where the read position decides which bytes a
 * copy receives.
 */
#include "kz/online/kzOnlineSettings.h"

#include "tests/kz/system/SettingsFill.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

using kz::online::OnlineSubSystemSettings;
using kz::online::ServerProcessSettings;
using kz::online::TrackDataBuffer;
using kz::online::TrackSettings;
using settings_test::fillAttributes;
using settings_test::fillTableElement;
using settings_test::stderrOf;
using settings_test::textOf;

// Returns a std::string so that EXPECT_EQ compares characters; two plain char pointers would be
// compared by address.
std::string text(const kz::SettingValue& holder) { return holder.text.getData(); }

// The expected texts fix how entry lists print. A list runs up to its highest set entry and shows
// the skipped ones empty: setting only the name gives ParameterActive= and ParameterVersion=
// before it, while setting only active ends the list right there.
TEST(OnlineSettings, ConfiguredElementsPrintTheirTextForm)
{
    struct Case {
        const char* what;
        // Runs inside the stderr capture below, so a complaint raised while filling or printing
        // fails the case.
        std::function<std::string()> fill;
        const char* text;
    };
    const Case cases[] = {
        {"new server process", [] { return textOf(ServerProcessSettings()); },
         "Parameters: { }; Options: { }; Propertys: { }; "},
        {"server process",
         [] {
             ServerProcessSettings process;
             // The desc entry is accepted without complaint but does not show up in the printed
             // text.
             fillAttributes(process, {{"desc", "authentication"}, {"name", "auth"}, {"pollfrequency", "30"},
                                      {"pollable", "1"}});
             return textOf(process);
         },
         "Parameters: { ParameterActive= ParameterVersion= ParameterName=auth }; Options: { OptionPollFrequency=30 }; "
         "Propertys: { PropertyAuthenticated= PropertyPollable=1 }; "},
        {"server process with its stream",
         [] {
             ServerProcessSettings process;
             fillAttributes(process, {{"active", "yes"}, {"authenticated", "true"}});
             // The stream is filled here, yet the expected text holds the process's own three
             // lists and nothing of sysinfo.
             fillAttributes(*process.getSubsection("stream"), {{"name", "sysinfo"}});
             return textOf(process);
         },
         "Parameters: { ParameterActive=yes }; Options: { }; Propertys: { PropertyAuthenticated=true }; "},
        {"new track", [] { return textOf(TrackSettings()); },
         "Id: 0; Type: 0; Name: ; Description: ; Difficulty: 0; NumRounds: 0; Flag: 0x0; "},
        {"track",
         [] {
             TrackSettings track;
             fillAttributes(track, {{"id", "17"}, {"numrounds", "3"}});
             // The flag goes in as a table element and comes out as a bit of the printed mask,
             // 0x2.
             fillTableElement(track, "flags", {{"isusercreated", "1"}});
             return textOf(track);
         },
         "Id: 17; Type: 0; Name: ; Description: ; Difficulty: 0; NumRounds: 3; Flag: 0x2; "},
        {"track with every value",
         [] {
             TrackSettings track;
             // Out-of-range numbers are cut to the field's width: type 258 is 0x102 and keeps 2,
             // numrounds 300 is 0x12c and keeps 44, and id -1 prints as the unsigned 4294967295.
             // The word given for difficulty converts to 0.
             fillAttributes(track, {{"id", "-1"}, {"type", "258"}, {"name", "Dune Loop"}, {"description", "a; b"},
                                    {"difficulty", "hard"}, {"numrounds", "300"}});
             return textOf(track);
         },
         "Id: 4294967295; Type: 2; Name: Dune Loop; Description: a; b; Difficulty: 0; NumRounds: 44; Flag: 0x0; "},
        {"online subsystem",
         [] {
             OnlineSubSystemSettings online;
             // Creating messaging alone yields four process entries, because the array is filled
             // up to the described position. The three before it print as empty groups, behind the
             // subsystem's own Propertys and Options.
             fillAttributes(*online.createMultiSubsection("serverprocesses", "messaging"), {{"name", "msg"}});
             return textOf(online);
         },
         "Propertys: { }; Options: { }; "
         "Parameters: { }; Options: { }; Propertys: { }; Parameters: { }; Options: { }; Propertys: { }; "
         "Parameters: { }; Options: { }; Propertys: { }; "
         "Parameters: { ParameterActive= ParameterVersion= ParameterName=msg }; Options: { }; Propertys: { }; "},
    };
    for (const Case& c : cases) {
        std::string printed;
        EXPECT_EQ(stderrOf([&] { printed = c.fill(); }), "") << c.what;
        EXPECT_EQ(printed, c.text) << c.what;
    }
}

TEST(OnlineSettings, ServerProcessesTakeEntriesAndOneStreamSubsection)
{
    ServerProcessSettings process;
    EXPECT_TRUE(process.isDescribed());
    EXPECT_STREQ(process.getDescKeyName(), "Desc");
    // A leading 0x is read as hexadecimal, so the option holds 32, while parameters and properties
    // keep their text as given.
    fillAttributes(process, {{"pollfrequency", "0x20"}, {"active", "yes"}, {"authenticated", "1"}, {"desc", "x"}});
    EXPECT_EQ(process.m_options[ServerProcessSettings::OptionPollFrequency].value, 32);
    EXPECT_EQ(text(process.m_parameters[ServerProcessSettings::ParameterActive]), "yes");
    EXPECT_EQ(text(process.m_properties[ServerProcessSettings::PropertyAuthenticated]), "1");

    // The stream is a single sub-section: its name is not made singular and must be lower case.
    struct Case {
        const char* name;
        bool accepted;
    };
    const Case cases[] = {{"stream", true}, {"streams", false}, {"Stream", false}, {"priority", false}};
    for (const Case& c : cases) {
        EXPECT_EQ(process.isSubsection(c.name), c.accepted) << c.name;
        // The address of the member itself comes back, so values written through the pointer land
        // in this process.
        EXPECT_EQ(process.getSubsection(c.name), c.accepted ? &process.m_stream : nullptr) << c.name;
        EXPECT_FALSE(process.isMultiSubsection(c.name)) << c.name;
    }
    EXPECT_EQ(stderrOf([&] { process.setValue("name", "auth"); }), "Invalid setting type 'name' (tried to set auth)\n");
    // The message names 'stream' although 'streams' was asked for: the plural is reduced before
    // the lookup fails.
    EXPECT_EQ(stderrOf([&] { EXPECT_EQ(process.createMultiSubsection("streams"), nullptr); }),
              "Could not create multi-subsection under 'stream'\n");
    EXPECT_EQ(process.createMultiSubsection("streams", "systeminfo"), nullptr);

    // Modified tracking reaches into the embedded stream; the copy carries it.
    process.clearModified();
    EXPECT_FALSE(process.isModified());
    // This writes to the stream directly, past the process, so the process can report the change
    // only by asking its stream.
    process.m_stream.setEntry("parameter", "name", "s");
    EXPECT_TRUE(process.isModified());
    const ServerProcessSettings copy(process);
    EXPECT_EQ(text(copy.m_stream.m_parameters[kz::network::StreamSettings::ParameterName]), "s");
    // Clearing goes down the same way; otherwise the process would still count as modified through
    // its stream.
    process.clearModified();
    EXPECT_FALSE(process.m_stream.isModified());
}

TEST(OnlineSettings, OnlineSubSystemIndexesServerProcessesByDescription)
{
    OnlineSubSystemSettings online;
    // Each creation may move the array, so the instance is compared after it.
    kz::Settings* instance = online.createMultiSubsection("serverprocess", "systeminfo");
    EXPECT_EQ(instance, &online.m_serverProcesses[ServerProcessSettings::DescSystemInfo]);
    instance = online.createMultiSubsection("serverprocesses", "authentication");
    EXPECT_EQ(instance, &online.m_serverProcesses[ServerProcessSettings::DescAuthentication]);
    // Two creations give five entries, since the array reaches to the highest described index and
    // does not count calls. The singular and the plural name lead to the same array.
    EXPECT_EQ(online.m_serverProcesses.getCount(), 5);
    // A description that is not known for server processes gives null instead of an entry.
    EXPECT_EQ(online.createMultiSubsection("serverprocess", "ranking"), nullptr);
    // Sub-section names are taken in any case.
    instance = online.createMultiSubsection("ServerProcess", "messaging");
    EXPECT_EQ(instance, &online.m_serverProcesses[ServerProcessSettings::DescMessaging]);
    // This entry lands at index 5, directly behind the five described positions.
    instance = settings_test::createInstance(online, "serverprocesses", "process");
    EXPECT_EQ(instance, &online.m_serverProcesses[5]);
    EXPECT_EQ(stderrOf([&] { EXPECT_EQ(online.createMultiSubsection("masterservers"), nullptr); }),
              "Could not create multi-subsection under 'masterserver'\n");
}

TEST(OnlineSettings, TrackValuesKeepTheirDeclaredWidths)
{
    struct Case {
        const char* key;
        const char* value;
        const char* printed;
    };
    // Each row checks one conversion. The numrounds and type fields keep the low 8 bits, so 300
    // leaves 44, -1 leaves 255 and 0x1ff leaves 255. The id keeps 32 unsigned bits, a plural or
    // mixed-case key is taken too, and a name keeps its outer spaces.
    const Case cases[] = {
        {"numrounds", "300", "NumRounds: 44; "}, {"NumRounds", "-1", "NumRounds: 255; "},
        {"id", "-1", "Id: 4294967295; "},       {"ids", "0x80000000", "Id: 2147483648; "},
        {"type", "0x1ff", "Type: 255; "},       {"difficulty", "hard", "Difficulty: 0; "},
        {"difficulty", "4", "Difficulty: 4; "}, {"name", " Spaced Name ", "Name:  Spaced Name ; "},
    };
    for (const Case& c : cases) {
        TrackSettings track;
        track.setValue(c.key, c.value);
        EXPECT_NE(textOf(track).find(c.printed), std::string::npos) << c.key << "=" << c.value << ": " << textOf(track);
        EXPECT_TRUE(track.isModified()) << c.key;
    }
    // An unconvertible text still counts as set.
    TrackSettings track;
    track.setValue("difficulty", "hard");
    EXPECT_EQ(track.m_difficulty.value, 0);
    // These are the same flags a successfully filled name carries in the copy test below, so they
    // do not tell whether the conversion worked.
    EXPECT_EQ(track.m_difficulty.flags, 3u);
}

TEST(OnlineSettings, TrackFlagsAreAMaskOutsideModifiedTracking)
{
    struct Case {
        const char* key;
        const char* entry;
        const char* value;
        uint32_t mask;
        const char* message;
    };
    // The rows build on each other. The first sets the bit, the second clears it, the third sets
    // it again through a nonzero hexadecimal number, and "yes" clears it because it is no number.
    // The refused rows must then leave the mask at 0. Underscores in the entry name are ignored,
    // but upper case is not accepted.
    const Case cases[] = {
        {"flags", "isusercreated", "1", 0x2, ""},
        {"flags", "isusercreated", "0", 0x0, ""},
        {"flag", "is_user_created", "0x10", 0x2, ""},
        {"flag", "isusercreated", "yes", 0x0, ""},
        {"flag", "IsUserCreated", "1", 0x0, "Invalid setting 'flag' (tried to set IsUserCreated=1)\n"},
        {"options", "isusercreated", "1", 0x0, "Invalid setting 'option' (tried to set isusercreated=1)\n"},
    };
    TrackSettings track;
    for (const Case& c : cases) {
        EXPECT_EQ(stderrOf([&] { track.setEntry(c.key, c.entry, c.value); }), c.message) << c.entry << "=" << c.value;
        EXPECT_EQ(track.m_flags, c.mask) << c.entry << "=" << c.value;
    }
    // The mask has no modified mark of its own, so after all these changes the track still counts
    // as unmodified.
    EXPECT_FALSE(track.isModified());
    EXPECT_EQ(stderrOf([&] { track.setValue("Flag", "1"); }), "Invalid setting type 'Flag' (tried to set 1)\n");

    // The owner keeps further bits there, such as the bikes a heat allows.
    track.m_flags = 0x2u | (1u << ((30 + 1) & 31)) | (1u << ((31 + 1) & 31));
    EXPECT_NE(textOf(track).find("Flag: 0x80000003; "), std::string::npos);

    // The buffer's flags word counts as modified; clearing clears it with the rest.
    track.m_dataFlags = kz::kSettingSet | kz::kSettingModified;
    EXPECT_TRUE(track.isModified());
    track.clearModified();
    EXPECT_FALSE(track.isModified());
    // Clearing removes the modified bit alone and leaves the set bit standing.
    EXPECT_EQ(track.m_dataFlags, kz::kSettingSet);
}

TEST(OnlineSettings, TrackCopiesTakeOnlyTheUnreadBytesOfTheBuffer)
{
    TrackSettings track;
    fillAttributes(track, {{"id", "9"}, {"name", "Quarry"}});
    track.m_flags = 0x6;
    // A new buffer has no storage until something is written to it.
    EXPECT_EQ(track.m_data.getCapacity(), 0);
    track.m_data.write("trackfile", 9);
    char head[6] = {};
    // Reading five of the nine bytes leaves "file" unread. The sixth byte of head stays zero and
    // ends the string.
    EXPECT_EQ(track.m_data.read(head, 5), 5);
    EXPECT_STREQ(head, "track");

    TrackSettings copy(track);
    EXPECT_EQ(textOf(copy), textOf(track));
    EXPECT_EQ(copy.m_name.flags, 3u);
    // The copy starts reading at 0, with the four unread bytes moved to the front; the bytes
    // already read are not carried over.
    EXPECT_EQ(copy.m_data.getReadPosition(), 0);
    ASSERT_EQ(copy.m_data.getUnreadCount(), 4);
    EXPECT_EQ(std::memcmp(copy.m_data.getUnread(), "file", 4), 0);

    // Assignment empties the destination's buffer first.
    TrackSettings other;
    other.m_data.write("old bytes", 9);
    other = track;
    // Four and not thirteen: the nine old bytes are gone instead of standing before the new ones.
    EXPECT_EQ(other.m_data.getWritePosition(), 4);
    EXPECT_EQ(std::memcmp(other.m_data.getUnread(), "file", 4), 0);

    // A fully read source gives an empty buffer; reads stop at the written end.
    char rest[16] = {};
    // Sixteen bytes are asked for and four are delivered, which also shows that copying the track
    // did not advance its own read position.
    EXPECT_EQ(track.m_data.read(rest, 16), 4);
    EXPECT_EQ(track.m_data.read(rest, 16), 0);
    EXPECT_EQ(TrackSettings(track).m_data.getUnreadCount(), 0);

    // Many small writes keep every byte in order.
    TrackDataBuffer buffer;
    for (int i = 0; i < 1000; ++i) {
        // The cast wraps at 256, so the pattern repeats: write 256 stores 0 again.
        const unsigned char byte = static_cast<unsigned char>(i);
        buffer.write(&byte, 1);
    }
    // An assertion, because the loop below would index past the unread bytes if the count were
    // short.
    ASSERT_EQ(buffer.getUnreadCount(), 1000);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(buffer.getUnread()[i], static_cast<unsigned char>(i)) << i;
}

} // namespace
