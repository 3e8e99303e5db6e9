/*
 * Checks how component settings take their parameters from attributes, print them and copy them.
 * Attributes are matched by name to entries of one parameter table, where each entry holds a text
 * and flags at a fixed index. Unknown attributes are passed over quietly during filling, while
 * direct calls with a wrong key or group print a message. Copies must not share texts or the
 * modified mark with their source.
 */
#include "kz/system/kzComponentSettings.h"

#include "tests/kz/system/SettingsFill.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kz::ComponentSettings;
using settings_test::Attributes;
using settings_test::fillAttributes;
using settings_test::stderrOf;
using settings_test::textOf;

// Returns a std::string so that the checks compare the characters and not the pointers.
std::string parameter(const ComponentSettings& settings, int index)
{
    return settings.m_parameters[index].text.getData();
}

TEST(ComponentSettings, AttributesFillTheParameterTableAndPrintIt)
{
    struct Case {
        Attributes attributes;
        const char* text;
    };
    // Printing goes as far as the highest entry that was set and shows the gaps as empty. For
    // example, "libname" has index 4, so five entries appear although two were given, and
    // "threadname" at index 6 brings out all seven.
    const Case cases[] = {
        {{}, "Parameters: { }; "},
        {{{"name", "io"}, {"active", "yes"}}, "Parameters: { ParameterName=io ParameterActive=yes }; "},
        {{{"name", "io"}, {"active", "yes"}, {"threaded", "yes"}, {"threadname", "io"}},
         "Parameters: { ParameterName=io ParameterActive=yes ParameterOrder= ParameterLinking= ParameterLibName= "
         "ParameterThreaded=yes ParameterThreadName=io }; "},
        // Texts are kept as written; only the readers give them a meaning.
        {{{"order", "0x10"}, {"libname", "Net Lib"}},
         "Parameters: { ParameterName= ParameterActive= ParameterOrder=0x10 ParameterLinking= ParameterLibName=Net Lib }; "},
        // Names that are no entry (entry names match in lower case only) are ignored quietly.
        {{{"desc", "io"}, {"bogus", "1"}, {"Name", "x"}}, "Parameters: { }; "},
    };
    for (const Case& c : cases) {
        ComponentSettings settings;
        EXPECT_EQ(stderrOf([&] { fillAttributes(settings, c.attributes); }), "");
        EXPECT_EQ(textOf(settings), c.text);
    }

    // A capital letter is kept, so "Yes" does not read as "yes" to a subsystem.
    ComponentSettings settings;
    fillAttributes(settings, {{"threaded", "Yes"}, {"active", "yes"}});
    EXPECT_EQ(parameter(settings, ComponentSettings::ParameterThreaded), "Yes");
    EXPECT_EQ(parameter(settings, ComponentSettings::ParameterActive), "yes");
    EXPECT_EQ(settings.m_parameters[ComponentSettings::ParameterActive].flags, 3u);
    // The order entry exists because a later one, threaded, was set, but its flags stay 0; an
    // entry that was given a text has 3.
    EXPECT_EQ(settings.m_parameters[ComponentSettings::ParameterOrder].flags, 0u);
}

TEST(ComponentSettings, HasNoValueKeysAndNoSections)
{
    ComponentSettings settings;
    EXPECT_FALSE(settings.isDescribed());
    EXPECT_STREQ(settings.getDescKeyName(), "");
    EXPECT_FALSE(settings.isValueKey("name"));
    EXPECT_FALSE(settings.isSubsection("parameter"));
    EXPECT_FALSE(settings.isMultiSubsection("parameters"));
    EXPECT_TRUE(settings.isEntry("parameters", "threadname"));
    // Fails because of the capitals in the entry name: the singular group name "parameter" is
    // accepted, as setEntry in the next test shows.
    EXPECT_FALSE(settings.isEntry("parameter", "ThreadName"));
    EXPECT_EQ(stderrOf([&] { settings.setValue("Name", "io"); }), "Invalid setting type 'Name' (tried to set io)\n");
    EXPECT_EQ(stderrOf([&] { settings.setEntry("options", "name", "io"); }),
              "Invalid setting 'option' (tried to set name=io)\n");
    EXPECT_EQ(stderrOf([&] { EXPECT_EQ(settings.createMultiSubsection("components"), nullptr); }),
              "Could not create multi-subsection under 'component'\n");
    // None of the refused calls above has left anything in the table.
    EXPECT_EQ(textOf(settings), "Parameters: { }; ");
}

TEST(ComponentSettings, ComponentsTakeTheirSettingsByCopy)
{
    ComponentSettings storage;
    fillAttributes(storage, {{"name", "io"}, {"threadname", "io_thread"}});
    // Set by hand so that the copy has a mark to take over.
    storage.m_modified = true;

    ComponentSettings component;
    component = storage;
    EXPECT_EQ(textOf(component), textOf(storage));
    EXPECT_TRUE(component.m_modified);
    // Room for 8 entries although the highest one in use has index 6.
    EXPECT_EQ(component.m_parameters.getCapacity(), 8);
    EXPECT_EQ(component.m_parameters[ComponentSettings::ParameterThreadName].flags, 3u);

    // Changes the source after the copy; the component still reads "io", so it holds its own text.
    storage.setEntry("parameter", "name", "changed");
    EXPECT_EQ(parameter(component, ComponentSettings::ParameterName), "io");

    // The mark belongs to each object separately, so clearing it on the component leaves the
    // storage marked.
    component.clearModified();
    EXPECT_FALSE(component.isModified());
    EXPECT_TRUE(storage.isModified());
}

} // namespace
