/*
 * Checks the table that maps setting names to converter functions, and its use in choosing list
 * instances. The first test works on a registry of its own. The second goes through PlanSettings,
 * whose list looks up a converter in the registry of StepSettings and takes the returned number as
 * the instance index. That registry belongs to the class and outlives a single test, so the test
 * clears it before and after use.
 */
#include "kz/base/kzSettings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kz::SettingArray;
using kz::SettingConverterRegistry;
using kz::SettingsSchema;
using kz::String;

int32_t one(const char*) { return 1; }
int32_t two(const char*) { return 2; }
// Gives an index that is easy to predict from the text: "abc" gives 2, "a" gives 0 and the empty
// text gives -1.
int32_t length(const char* text) { return static_cast<int32_t>(std::string(text).size()) - 1; }

TEST(SettingConverterRegistry, FindsExactlyTheNamesRegistered)
{
    SettingConverterRegistry registry;
    EXPECT_FALSE(registry.hasConverter(String("state")));
    EXPECT_EQ(registry.getConverter(String("")), nullptr);

    // Enough names to make the table grow several times; every one stays reachable.
    for (int i = 0; i < 300; ++i)
        ASSERT_TRUE(registry.registerConverter(String(("name" + std::to_string(i)).c_str()), i % 2 ? &one : &two));
    EXPECT_EQ(registry.getCount(), 300);
    for (int i = 0; i < 300; ++i)
        EXPECT_EQ(registry.getConverter(String(("name" + std::to_string(i)).c_str())), i % 2 ? &one : &two) << i;

    struct Case {
        const char* name;
        bool found;
    };
    // Names match exactly: another case, a trailing space, a mere prefix and the first number past
    // the registered ones all fail.
    const Case cases[] = {{"name7", true}, {"Name7", false}, {"name7 ", false}, {"name", false}, {"name300", false}};
    for (const Case& c : cases)
        EXPECT_EQ(registry.hasConverter(String(c.name)), c.found) << c.name;

    // Registering a known name replaces its converter: name7 had &one, as 7 is odd, and the count
    // stays at 300.
    ASSERT_TRUE(registry.registerConverter(String("name7"), &two));
    EXPECT_EQ(registry.getConverter(String("name7")), &two);
    EXPECT_EQ(registry.getCount(), 300);

    registry.clear();
    EXPECT_EQ(registry.getCount(), 0);
    EXPECT_FALSE(registry.hasConverter(String("name7")));
}

// Instances of a class that is not described are selected through the converter that their
// class's registry holds under the list's name.
class StepSettings : public kz::SettingsOf<StepSettings>, public kz::SettingConvertersOf<StepSettings> {
public:
    kz::SettingValue m_name;

    static const SettingsSchema& schema()
    {
        using S = StepSettings;
        // The schema is built on the first call and shared afterwards. Passing getConverter ties
        // the lists of this class to its own registry.
        static const SettingsSchema schema =
            SettingsSchema::of<S>().value<&S::m_name>("Name").converters(&S::getConverter);
        return schema;
    }
};

class PlanSettings : public kz::SettingsOf<PlanSettings> {
public:
    SettingArray<StepSettings> m_steps;

    static const SettingsSchema& schema()
    {
        using S = PlanSettings;
        static const SettingsSchema schema = SettingsSchema::of<S>().list<&S::m_steps>("Step");
        return schema;
    }
};

TEST(SettingConverterRegistry, ListsSelectInstancesThroughTheConverterOfTheirName)
{
    StepSettings::converterRegistry().clear();
    PlanSettings plan;
    // Without a converter there is no way to turn "abc" into an index, so nothing is created.
    EXPECT_EQ(plan.createMultiSubsection("steps", "abc"), nullptr);

    // Registered in the singular, yet the call below with "steps" finds it: the plural is dropped
    // before the look-up.
    ASSERT_TRUE(StepSettings::registerConverter(String("step"), &length));
    // Index 2 lies past the end of the empty list, which grows to three instances to reach it.
    kz::Settings* third = plan.createMultiSubsection("steps", "abc");
    ASSERT_EQ(third, &plan.m_steps[2]);
    EXPECT_EQ(plan.m_steps.getCount(), 3);
    // Another text of the same length gives the same index, so the existing instance is returned
    // and the list does not grow.
    EXPECT_EQ(plan.createMultiSubsection("step", "xyz"), third);
    EXPECT_EQ(plan.createMultiSubsection("step", "a"), &plan.m_steps[0]);
    // A negative number selects nothing; the list name must match in lower case.
    EXPECT_EQ(plan.createMultiSubsection("step", ""), nullptr);
    EXPECT_EQ(plan.createMultiSubsection("Step", "abc"), nullptr);
    EXPECT_EQ(plan.m_steps.getCount(), 3);

    // A converter under another name does not select.
    StepSettings::converterRegistry().clear();
    // The look-up uses the singular "step" even when the call says "steps", so a converter stored
    // under the plural is not reached.
    ASSERT_TRUE(StepSettings::registerConverter(String("steps"), &length));
    EXPECT_EQ(plan.createMultiSubsection("steps", "abc"), nullptr);
    StepSettings::converterRegistry().clear();
}

} // namespace
