/*
 * Checks how applyTypePresets turns a transition's type into concrete activation and execution
 * settings. For each type some values are forced, even over configured ones, while others are
 * filled in only where nothing was configured. The type and the configured values therefore have
 * to be in place before the presets are applied. One test sets the values directly and goes
 * through the types, and the other fills them from attribute text.
 */
#include "kz/mp/session/kzStateMachineSettings.h"

#include "tests/kz/system/SettingsFill.h"

#include <gtest/gtest.h>

#include <string>

namespace transition_presets_test {

using kz::SettingNumber;
using kz::TransitionSettings;
using T = kz::TransitionSettings;

// The five values that the presets decide, with both control keys.
struct Decided {
    // The tables below fill these fields by position, so their order matters: {2, 1, 1, 1, 1, 3}
    // means activation 2, execCondition 1 and execSync 3.
    int activation;
    int activationCondition;
    int activationControl;
    int execControl;
    int execCondition;
    int execSync;
};

// Takes the values without their flags, so whether a setting counts as set has to be checked
// separately.
Decided decidedOf(const TransitionSettings& t)
{
    return {t.m_activation.value,    t.m_activationCondition.value, t.m_activationControl.value,
            t.m_execControl.value,   t.m_execCondition.value,       t.m_execSync.value};
}

bool operator==(const Decided& a, const Decided& b)
{
    return a.activation == b.activation && a.activationCondition == b.activationCondition &&
           a.activationControl == b.activationControl && a.execControl == b.execControl &&
           a.execCondition == b.execCondition && a.execSync == b.execSync;
}

// GoogleTest uses this operator to print a failing row as six readable numbers instead of raw
// bytes.
std::ostream& operator<<(std::ostream& out, const Decided& d)
{
    return out << "{" << d.activation << ", " << d.activationCondition << ", " << d.activationControl << ", "
               << d.execControl << ", " << d.execCondition << ", " << d.execSync << "}";
}

// A value outside every enumeration, so that a kept configured value cannot be mistaken for a
// preset.
constexpr int kGiven = 7;

TEST(TransitionPresetsTest, EachTypeForcesSomeValuesAndDefaultsTheOthers)
{
    struct Case {
        int type;
        Decided absent; // nothing configured
        Decided given;  // every decided key configured as kGiven
    };
    // In the second column kGiven marks a value the preset only defaults, and another number marks
    // one it forces. TypeLocal, for example, resets both controls to 1 and keeps the other four.
    // TypeHost and TypeHostManaged give the same values when nothing is configured, but only
    // TypeHost overrides configured controls and execSync.
    const Case cases[] = {
        {T::TypeNone, {0, 1, 0, 0, 0, 0}, {0, kGiven, 0, 0, 0, 0}},
        {T::TypeSimple, {1, 1, 1, 1, 0, 1}, {kGiven, kGiven, 1, 1, 0, kGiven}},
        {T::TypeLocal, {1, 1, 1, 1, 1, 1}, {kGiven, kGiven, 1, 1, kGiven, kGiven}},
        {T::TypeHost, {1, 1, 3, 3, 1, 1}, {kGiven, kGiven, 3, 3, kGiven, 1}},
        {T::TypeHostManaged, {1, 1, 3, 3, 1, 1}, {kGiven, kGiven, kGiven, kGiven, kGiven, kGiven}},
        {T::TypeUserManaged, {1, 1, 2, 2, 1, 1}, {kGiven, kGiven, kGiven, kGiven, kGiven, kGiven}},
        {T::TypeCollective, {1, 1, 1, 1, 1, 2}, {kGiven, kGiven, kGiven, kGiven, kGiven, 2}},
        {T::TypeSyncPoint, {1, 1, 1, 1, 0, 3}, {kGiven, kGiven, kGiven, kGiven, kGiven, 3}},
        {T::TypeAutoSyncPoint, {2, 1, 1, 1, 1, 3}, {kGiven, kGiven, kGiven, kGiven, 1, 3}},
        {T::TypeTransient, {2, 0, 1, 1, 0, 1}, {2, 0, 1, 1, 0, 1}},
        {T::TypeAutomatic, {2, 1, 1, 1, 1, 1}, {2, kGiven, kGiven, kGiven, kGiven, kGiven}},
        // Outside the enumeration only the two leading defaults apply.
        {11, {0, 1, 0, 0, 0, 0}, {kGiven, kGiven, kGiven, kGiven, kGiven, kGiven}},
        {-1, {0, 1, 0, 0, 0, 0}, {kGiven, kGiven, kGiven, kGiven, kGiven, kGiven}},
    };
    for (const Case& c : cases) {
        // Each type runs twice on a new object, because values set by one run would count as
        // configured in the next.
        for (bool configured : {false, true}) {
            SCOPED_TRACE(testing::Message() << "type " << c.type << (configured ? ", configured" : ", absent"));
            TransitionSettings transition;
            transition.m_type.set(c.type);
            if (configured)
                for (SettingNumber* holder : {&transition.m_activation, &transition.m_activationCondition,
                                              &transition.m_activationControl, &transition.m_execControl,
                                              &transition.m_execCondition, &transition.m_execSync})
                    holder->set(kGiven);
            transition.applyTypePresets();
            EXPECT_EQ(decidedOf(transition), configured ? c.given : c.absent);

            // The presets mark what they decide as set; a type outside the enumeration decides
            // nothing past the two leading defaults.
            const bool known = c.type >= T::TypeNone && c.type <= T::TypeAutomatic;
            // Holds for types 11 and -1 too, since this is one of the two leading defaults. The
            // automatic time-out checked further down is the other.
            EXPECT_TRUE(transition.m_activationCondition.isSet());
            // Separates a decided 0 from an untouched one. TypeNone and type 11 both show 0 for
            // these five when nothing is configured, but only TypeNone marks them as set.
            for (const SettingNumber* holder : {&transition.m_activation, &transition.m_activationControl,
                                                &transition.m_execControl, &transition.m_execCondition,
                                                &transition.m_execSync})
                EXPECT_EQ(holder->isSet(), known || configured);
            EXPECT_EQ(transition.m_options[T::OptionAutoTimeout].value, 1);

            // Never touched by a preset.
            for (const SettingNumber* holder : {&transition.m_request, &transition.m_activationSync,
                                                &transition.m_activationDelay, &transition.m_execDelay})
                EXPECT_EQ(holder->flags, 0u);
            // OptionAutoTimeout is left out because it is defaulted to 1 for every type in the
            // table.
            for (int option : {T::OptionState, T::OptionTimeout, T::OptionSyncDelay})
                EXPECT_EQ(transition.m_options[option].flags, 0u);

            // A second application finds everything decided.
            const std::string once = settings_test::textOf(transition);
            // Without this, changes made by the first application would still be reported, and the
            // last check could not tell whether the second one changed anything.
            transition.clearModified();
            transition.applyTypePresets();
            EXPECT_EQ(settings_test::textOf(transition), once);
            EXPECT_FALSE(transition.isModified());
        }
    }
}

TEST(TransitionPresetsTest, ConfiguredTextMeetsThePresets)
{
    struct Case {
        const char* what;
        settings_test::Attributes attributes;
        // A pointer to member lets each row name the setting it checks. Rows about an option leave
        // it null and give the option's index instead.
        SettingNumber TransitionSettings::*holder;
        int option; // in place of the holder when it is null
        int value;
    };
    // The first two rows configure the same control: the host type overrides it, while the
    // host-managed type keeps it. The last two show that an explicit 0 counts as configured and
    // survives, whereas a missing attribute becomes 1.
    const Case cases[] = {
        {"host forces its control", {{"type", "host"}, {"activationcontrol", "anyuser"}},
         &T::m_activationControl, 0, T::ControlHost},
        {"a host-managed transition keeps it", {{"type", "hostmanaged"}, {"activationcontrol", "anyuser"}},
         &T::m_activationControl, 0, T::ControlAnyUser},
        {"an automatic sync point forces a user condition", {{"type", "autosyncpoint"}, {"execcondition", "none"}},
         &T::m_execCondition, 0, T::ConditionTypeUser},
        {"auto time-out given as 0", {{"type", "local"}, {"autotimeout", "0"}}, nullptr, T::OptionAutoTimeout, 0},
        {"auto time-out absent", {{"type", "local"}}, nullptr, T::OptionAutoTimeout, 1},
    };
    for (const Case& c : cases) {
        TransitionSettings transition;
        // Has to come before the presets, which look at what is already set to decide what they
        // may fill in.
        settings_test::fillAttributes(transition, c.attributes);
        transition.applyTypePresets();
        const SettingNumber& holder =
            c.holder != nullptr ? transition.*c.holder : transition.m_options[c.option];
        EXPECT_EQ(holder.value, c.value) << c.what;
    }
}

} // namespace transition_presets_test
