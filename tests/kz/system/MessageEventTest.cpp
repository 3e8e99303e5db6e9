/*
 * Sets message event settings by text entries and checks the resulting flag bits, the printed form
 * and the log, then checks what the event's constructors and its copy carry over. The settings
 * have their own flag mask, separate from the flags in the event's header, and both are followed
 * through the copy. The value is the one thing set here that a copy drops.
 */
#include "kz/base/kzString.h"
#include "kz/system/kzMessageEvent.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace messageeventtest {
namespace {

using kz::MessageEvent;
using Settings = kz::MessageEvent::Settings;

// Builds the string from pointer and length, so the comparison covers the full output even if it
// held a zero byte.
std::string printed(const Settings& settings)
{
    kz::String out;
    settings.toString(out);
    return std::string(out.getData(), out.getLength());
}

TEST(MessageEventTest, FlagEntriesSetAndClearTheirBitsAndPrintInHexadecimal)
{
    Settings settings;
    EXPECT_FALSE(settings.isModified());
    EXPECT_TRUE(settings.isEntry("flag", "raiselocally"));
    EXPECT_FALSE(settings.isValueKey("flag"));
    settings.setEntry("flag", "raiselocally", "1");
    EXPECT_EQ(settings.m_flags, 0x4u);
    // These three entries add 0x1A to the 0x4 already set, giving 0x1E. Clearing raiselocally
    // later takes out 0x4 alone and leaves 0x1A.
    settings.setEntry("flag", "isremote", "1");
    settings.setEntry("flag", "raiseremotely", "1");
    settings.setEntry("flag", "serialize", "1");
    EXPECT_EQ(settings.m_flags, 0x1Eu);
    EXPECT_EQ(printed(settings), "Flag: 0x1e; ");
    settings.setEntry("flag", "raiselocally", "0");
    EXPECT_EQ(settings.m_flags, 0x1Au);
    EXPECT_FALSE(settings.hasFlag(Settings::FlagRaiseLocally));
    EXPECT_TRUE(settings.hasFlag(Settings::FlagIsRemote));
    // A flag mask marks nothing modified: only the settings' own mark counts.
    EXPECT_FALSE(settings.isModified());
    settings.m_modified = true;
    EXPECT_TRUE(settings.isModified());

    // Captured from here because both calls below are expected to fail with a log line; the mask
    // must still be 0x1A afterwards.
    zvtest::LogCapture log;
    settings.setValue("flag", "3");
    EXPECT_EQ(settings.createMultiSubsection("Anything"), nullptr);
    const std::string text = log.finish();
    EXPECT_NE(text.find("Invalid setting type"), std::string::npos) << text;
    EXPECT_NE(text.find("Could not create multi-subsection under 'Anything'"), std::string::npos) << text;
    EXPECT_EQ(settings.m_flags, 0x1Au);
}

TEST(MessageEventTest, ConstructorsSetTheHeaderAndACopyStartsWithoutAValue)
{
    const MessageEvent typed(0x21);
    EXPECT_EQ(typed.m_group, 3);
    EXPECT_EQ(typed.m_type, 0x21);
    EXPECT_EQ(typed.m_sender, 0xFF);
    EXPECT_EQ(typed.m_flags, 0);
    EXPECT_EQ(typed.m_target, kz::Message::Target());
    EXPECT_EQ(typed.m_sendOption, 0u);
    EXPECT_EQ(typed.getSettings().m_flags, 0u);
    EXPECT_FALSE(typed.getSettings().m_modified);
    EXPECT_EQ(typed.getValue(), -1);

    // Built from settings, the event keeps group and type at 0, unlike the constructor that takes
    // a type, which puts it in group 3.
    Settings settings;
    settings.m_flags = 0x0C;
    settings.m_modified = true;
    MessageEvent configured(settings);
    EXPECT_EQ(configured.m_group, 0);
    EXPECT_EQ(configured.m_type, 0);
    EXPECT_EQ(configured.m_sender, 0xFF);
    EXPECT_EQ(configured.getSettings().m_flags, 0x0Cu);
    EXPECT_TRUE(configured.getSettings().m_modified);
    EXPECT_EQ(configured.getValue(), -1);

    // The header's flags, 0x03, differ from the settings' 0x0C on purpose, so a copy that mixed
    // the two up would show. The value 42 must come back as -1, the same as in an event that was
    // never given one.
    configured.m_flags = 0x03;
    configured.m_target = kz::Message::Target(kz::Message::Target::TypeMember);
    configured.m_target.m_id = 0x10;
    configured.m_sendOption = 16;
    configured.setValue(42);
    const MessageEvent copy(configured);
    EXPECT_EQ(copy.m_flags, 0x03);
    EXPECT_EQ(copy.m_target, configured.m_target);
    EXPECT_EQ(copy.m_sendOption, 16u);
    EXPECT_EQ(copy.getSettings().m_flags, 0x0Cu);
    EXPECT_TRUE(copy.getSettings().m_modified);
    EXPECT_EQ(copy.getValue(), -1);
}

} // namespace
} // namespace messageeventtest
