/*
 * Checks the settings tree of a state machine, from single values through states, transitions and
 * conditions up to a tree loaded from XML. Text goes in through entries, values and named
 * sub-sections, and the tests compare the stored numbers, the printed form and whatever reached
 * stderr on the way. State names become numbers through converters kept in registries that belong
 * to the settings classes, not to an instance, so a registration would leak into the next test if
 * the fixture did not empty them. Tests that use state names therefore register the parser before
 * they fill or create the sections that need it.
 */
#include "kz/mp/session/kzStateMachineSettings.h"

#include "kz/base/kzXMLConfigLoader.h"
#include "kz/file/kzFileManager.h"
#include "tests/kz/system/SettingsFill.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

using kz::ConditionSettings;
using kz::Settings;
using kz::StateMachineSettings;
using kz::StateSettings;
using kz::String;
using kz::TransitionSettings;
using settings_test::Attributes;
using settings_test::fillAttributes;
using settings_test::stderrOf;
using settings_test::textOf;

// Stand-in for the game session's state-name parser: the number of a state name, 0 when unknown.
KZ_SETTING_ENUM(State, StateNone, StateInited, StateJoined, StateLobby, StateRacing);

// Matches the exact spelling of a name: "lobby" gives 3, while "Lobby" and even the digit text "3"
// give 0. Several tests below depend on this strictness to tell the converter's answer from a
// plain number parse.
int32_t parseStateName(const char* text)
{
    // A converter is a bare function pointer and can carry no state, so the table lives here as a
    // static, built on the first call.
    static const kz::SettingEnumeration states(kStateNames);
    // An unknown name gives the same 0 as StateNone, so callers cannot tell the two apart; as a
    // list index it selects element 0 instead of being refused.
    return states.parse(String(text));
}

// Gives a number that is no valid index, for the case where a converter must select nothing.
int32_t minusOne(const char*) { return -1; }
// Ignores its text. The result lies outside the parser's range of 0 to 4, so a stored 42 shows
// which converter ran.
int32_t fortyTwo(const char*) { return 42; }

// The eleven plain values print even when nothing was set, whereas options that were never stored
// leave the braces empty. The closing space belongs to the form, because elements are printed one
// after another without a further separator.
const char kNewTransition[] = "Type: 0; Request: 0; Activation: 0; ActivationCondition: 0; ActivationSync: 0; "
                              "ActivationControl: 0; ActivationDelay: 0; ExecCondition: 0; ExecSync: 0; "
                              "ExecControl: 0; ExecDelay: 0; Options: { }; ";

// The registries are class-wide: every test starts and ends with them empty.
class StateMachineSettingsTest : public testing::Test {
protected:
    // Clearing before the test as well as after it keeps the result independent of registrations
    // made elsewhere in the same process.
    void SetUp() override { clearRegistries(); }
    void TearDown() override { clearRegistries(); }

    // Static, so that a test can also call it between the rows of its own table. The three classes
    // hold separate registries, and clearing one leaves the others filled.
    static void clearRegistries()
    {
        TransitionSettings::converterRegistry().clear();
        StateSettings::converterRegistry().clear();
        StateMachineSettings::converterRegistry().clear();
    }

    // What the session registers at start-up.
    static void registerStateNames() { EXPECT_TRUE(kz::registerStateNameResolver(&parseStateName)); }
};

// ------------------------------------------------------------------------------------------------
// Printed forms

TEST_F(StateMachineSettingsTest, ConfiguredElementsPrintTheirTextForm)
{
    // The element is built inside the function, so elements of different types share one table and
    // their construction runs while stderr is being captured.
    struct Case {
        const char* what;
        std::function<std::string()> fill;
        std::string text;
    };
    // Options are stored by position, and setting one extends the list up to it. Setting "state"
    // (position 0) and "autotimeout" (position 3) prints four options, the two between them as 0;
    // setting just "defaulttransition" prints one.
    const Case cases[] = {
        {"condition",
         [] {
             ConditionSettings condition;
             fillAttributes(condition, {{"clause", "players >= 2"}});
             return textOf(condition);
         },
         "Clause: players >= 2; "},
        {"new transition", [] { return textOf(TransitionSettings()); }, kNewTransition},
        {"transition",
         [] {
             // Each value differs from the 0 of a new transition, except the automatic timeout,
             // which is set to 0 to show that it still extends the option list. The delay of -5
             // shows that delays keep their sign.
             TransitionSettings transition;
             fillAttributes(transition, {{"type", "hostmanaged"}, {"request", "automatic"}, {"activation", "manual"},
                                         {"activationcondition", "timeout"}, {"activationsync", "timesynchronized"},
                                         {"activationcontrol", "host"}, {"activationdelay", "250"},
                                         {"execcondition", "user"}, {"execsync", "synchronized"},
                                         {"execcontrol", "anyuser"}, {"execdelay", "-5"}, {"state", "3"},
                                         {"autotimeout", "0"}});
             // The plural and the singular section name feed the same list, so the clauses print
             // as a and then b, in the order of creation.
             fillAttributes(*transition.createMultiSubsection("conditions"), {{"clause", "a"}});
             fillAttributes(*transition.createMultiSubsection("condition"), {{"clause", "b"}});
             return textOf(transition);
         },
         "Type: 4; Request: 2; Activation: 1; ActivationCondition: 2; ActivationSync: 3; ActivationControl: 3; "
         "ActivationDelay: 250; ExecCondition: 1; ExecSync: 2; ExecControl: 2; ExecDelay: -5; "
         "Options: { OptionState=3 OptionTimeout=0 OptionSyncDelay=0 OptionAutoTimeout=0 }; Clause: a; Clause: b; "},
        {"state",
         [] {
             // The transition is printed straight after its state's options, with no marker
             // between them. A state's text therefore ends with the text of its transitions.
             StateSettings state;
             fillAttributes(state, {{"name", "lobby"}, {"defaulttransition", "2"}});
             fillAttributes(*state.createMultiSubsection("transition"), {{"type", "simple"}});
             return textOf(state);
         },
         "Parameters: { ParameterName=lobby }; Options: { OptionDefaultTransition=2 }; Type: 1; Request: 0; "
         "Activation: 0; ActivationCondition: 0; ActivationSync: 0; ActivationControl: 0; ActivationDelay: 0; "
         "ExecCondition: 0; ExecSync: 0; ExecControl: 0; ExecDelay: 0; Options: { }; "},
        {"new state machine", [] { return textOf(StateMachineSettings()); }, "Options: { }; "},
        {"state machine",
         [] {
             // "streamdesc" is the third option, so the unset second one appears as 0. The state
             // prints before the machine's own transition, although nothing in the text marks
             // where one ends.
             StateMachineSettings machine;
             fillAttributes(machine, {{"initstate", "2"}, {"streamdesc", "12"}});
             fillAttributes(*machine.createMultiSubsection("states"), {{"name", "inited"}});
             fillAttributes(*machine.createMultiSubsection("transitions"), {{"type", "transient"}});
             return textOf(machine);
         },
         std::string("Options: { OptionInitState=2 OptionLeaveOnPush=0 OptionStreamDesc=12 }; "
                     "Parameters: { ParameterName=inited }; Options: { }; "
                     "Type: 9; Request: 0; Activation: 0; ActivationCondition: 0; ActivationSync: 0; "
                     "ActivationControl: 0; ActivationDelay: 0; ExecCondition: 0; ExecSync: 0; ExecControl: 0; "
                     "ExecDelay: 0; Options: { }; ")},
    };
    for (const Case& c : cases) {
        std::string printed;
        // The text is passed out through a captured variable because stderrOf returns what was
        // written to stderr, which must be empty for entries that are all valid.
        EXPECT_EQ(stderrOf([&] { printed = c.fill(); }), "") << c.what;
        EXPECT_EQ(printed, c.text) << c.what;
    }
}

// ------------------------------------------------------------------------------------------------
// Conversions

TEST_F(StateMachineSettingsTest, TransitionValuesConvertByTheirEnumeration)
{
    // The member pointer names the field that the key should reach, so one loop can check both the
    // spelling of the key and the conversion of the value.
    struct ValueCase {
        const char* key;
        const char* value;
        kz::SettingNumber TransitionSettings::*holder;
        int number;
    };
    // The enumeration of "Request" is "RequestType": its prefix, not the key, is put in front
    // of the text on the second attempt, so the full name is no name at all.
    const ValueCase cases[] = {
        {"Request", "automatic", &TransitionSettings::m_request, 2},
        {"Request", "Automatic", &TransitionSettings::m_request, 2},
        {"Request", "2", &TransitionSettings::m_request, 2},
        {"Request", "RequestTypeAutomatic", &TransitionSettings::m_request, 0},
        {"activationcondition", "timeout", &TransitionSettings::m_activationCondition, 2},
        {"activationcondition", "ConditionTypeTimeout", &TransitionSettings::m_activationCondition, 0},
        {"ExecConditions", "user", &TransitionSettings::m_execCondition, 1},
        {"activationsync", "Unsynchronized", &TransitionSettings::m_activationSync, 1},
        {"execsync", "time_synchronized", &TransitionSettings::m_execSync, 3},
        {"activationcontrol", "localuser", &TransitionSettings::m_activationControl, 1},
        {"execcontrol", "Timeout", &TransitionSettings::m_execControl, 4},
        {"type", "automatic", &TransitionSettings::m_type, 10},
        {"Type", "SyncPoint", &TransitionSettings::m_type, 7},
        {"type", "autosyncpoint", &TransitionSettings::m_type, 8},
        {"activation", "automatic", &TransitionSettings::m_activation, 2},
        {"activationdelay", "0x10", &TransitionSettings::m_activationDelay, 16},
        {"execdelay", "soon", &TransitionSettings::m_execDelay, 0},
    };
    for (const ValueCase& c : cases) {
        // A new transition for each row keeps a number stored by an earlier row from satisfying a
        // later one.
        TransitionSettings transition;
        EXPECT_EQ(stderrOf([&] { transition.setValue(c.key, c.value); }), "") << c.key;
        EXPECT_EQ((transition.*c.holder).value, c.number) << c.key << "=" << c.value;
        // Rows that expect 0 look the same by number as a transition that was never touched, so
        // the flags are checked as well. They are the same after a failed conversion such as
        // "soon" as after a good one.
        EXPECT_EQ((transition.*c.holder).flags, 3u) << c.key << "=" << c.value;
    }

    // What follows is refused rather than converted: the text form taken here must be unchanged
    // afterwards, and the transition must not count as modified.
    TransitionSettings transition;
    const std::string before = textOf(transition);
    // "Sync" alone matches neither the activation nor the execution field; a key has to name one
    // of them in full.
    EXPECT_EQ(stderrOf([&] { transition.setValue("Sync", "synchronized"); }),
              "Invalid setting type 'Sync' (tried to set synchronized)\n");
    EXPECT_EQ(stderrOf([&] { transition.setValue("Option", "1"); }), "Invalid setting type 'Option' (tried to set 1)\n");
    // Option names depend on case, unlike the keys of plain values: "Request" and "type" were
    // accepted above, but "State" is refused where "state" would be taken.
    EXPECT_EQ(stderrOf([&] { transition.setEntry("option", "State", "1"); }),
              "Invalid setting 'option' (tried to set State=1)\n");
    EXPECT_EQ(stderrOf([&] { transition.setEntry("parameter", "name", "x"); }),
              "Invalid setting 'parameter' (tried to set name=x)\n");
    EXPECT_EQ(textOf(transition), before);
    EXPECT_FALSE(transition.isModified());
}

// Runs the same text through an option of each of the three classes, with and without the parser.
// "3" shows the difference best: it is 3 as a plain number but 0 once the parser is registered,
// because it is not a state name.
TEST_F(StateMachineSettingsTest, RegisteredConvertersTurnStateNamesIntoNumbers)
{
    struct Case {
        bool registered;
        const char* value;
        int number;
    };
    // Without a converter the value is a plain number; an unknown name gives what the converter says.
    const Case cases[] = {
        {false, "joined", 0}, {false, "3", 3},     {false, "0x3", 3}, {true, "joined", StateJoined},
        {true, "racing", StateRacing}, {true, "Lobby", 0}, {true, "3", 0},
    };
    for (const Case& c : cases) {
        // The fixture clears the registries just around the whole test, so without this call a row
        // marked as unregistered would still see the parser of the row before it.
        clearRegistries();
        if (c.registered)
            registerStateNames();
        TransitionSettings transition;
        fillAttributes(transition, {{"state", c.value}});
        EXPECT_EQ(transition.m_options[TransitionSettings::OptionState].value, c.number) << c.value;

        StateSettings state;
        // "transient" has no converter in either case and serves as the control: with the parser
        // registered, "3" becomes 0 for the default transition but stays 3 here.
        fillAttributes(state, {{"defaulttransition", c.value}, {"transient", c.value}});
        EXPECT_EQ(state.m_options[StateSettings::OptionDefaultTransition].value, c.number) << c.value;
        EXPECT_EQ(state.m_options[StateSettings::OptionTransient].value, kz::parseInt(c.value)) << c.value;

        StateMachineSettings machine;
        fillAttributes(machine, {{"initstate", c.value}});
        EXPECT_EQ(machine.m_options[StateMachineSettings::OptionInitState].value, c.number) << c.value;
    }

    // A converter named like a parameter entry stores its number as text.
    StateSettings::registerConverter(String("name"), &fortyTwo);
    StateSettings state;
    fillAttributes(state, {{"name", "lobby"}});
    // The parameter holds text, so the converter's number is written back as digits and the given
    // "lobby" is lost.
    EXPECT_STREQ(state.m_parameters[StateSettings::ParameterName].text.getData(), "42");
}

// Looks at the registries themselves: which class knows which name, what a second registration
// does, and that a converter alone does not create an entry.
TEST_F(StateMachineSettingsTest, RegistriesMatchExactNamesAndKeepTheLastConverter)
{
    // Holds because the fixture has just emptied the registries; the same name is found after the
    // next registration.
    EXPECT_FALSE(TransitionSettings::hasConverter(String("state")));
    EXPECT_EQ(TransitionSettings::getConverter(String("state")), nullptr);
    registerStateNames();

    struct Case {
        kz::SettingConverter (*get)(const kz::StringBase&);
        const char* name;
        bool found;
    };
    // The rows call the getter of a given class, because a name known to one class is unknown to
    // the others: "defaulttransition" is found for states but not for transitions.
    const Case cases[] = {
        {&TransitionSettings::getConverter, "state", true},
        {&TransitionSettings::getConverter, "State", false},
        {&TransitionSettings::getConverter, "states", false},
        {&TransitionSettings::getConverter, "defaulttransition", false},
        {&StateSettings::getConverter, "defaulttransition", true},
        {&StateSettings::getConverter, "replaces", true},
        {&StateSettings::getConverter, "pairs", true},
        {&StateSettings::getConverter, "initstate", false},
        {&StateMachineSettings::getConverter, "initstate", true},
        {&StateMachineSettings::getConverter, "state", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.get(String(c.name)), c.found ? &parseStateName : nullptr) << c.name;
    EXPECT_TRUE(StateSettings::hasConverter(String("pairs")));
    EXPECT_FALSE(StateSettings::hasConverter(String("Pairs")));
    // One resolver registration adds four names to the states' registry, the three found in the
    // table above among them.
    EXPECT_EQ(StateSettings::converterRegistry().getCount(), 4);

    // Registering again replaces; a missing converter is refused.
    EXPECT_TRUE(TransitionSettings::registerConverter(String("state"), &fortyTwo));
    EXPECT_EQ(TransitionSettings::getConverter(String("state")), &fortyTwo);
    // The count stays at 1, so the second registration replaced the first instead of standing
    // beside it.
    EXPECT_EQ(TransitionSettings::converterRegistry().getCount(), 1);
    // The capture keeps a possible message out of the test output; its text is not compared. The
    // next check shows that the refusal left the earlier converter in place.
    stderrOf([] { EXPECT_FALSE(TransitionSettings::registerConverter(String("state"), nullptr)); });
    EXPECT_EQ(TransitionSettings::getConverter(String("state")), &fortyTwo);

    // "replaces" and "pairs" name no entry of a state.
    StateSettings state;
    EXPECT_FALSE(state.isEntry("option", "replaces"));
    // The section was given as "options" but is reported in the singular, so the message shows the
    // resolved name and not the spelling of the caller.
    EXPECT_EQ(stderrOf([&] { state.setEntry("options", "pairs", "lobby"); }),
              "Invalid setting 'option' (tried to set pairs=lobby)\n");
}

// States store parameters and options as entries and have no plain values, so setValue refuses
// even "name" and "defaulttransition", which are valid as entries. The message repeats the key as
// written, capital included.
TEST_F(StateMachineSettingsTest, StatesTakeNoPlainValues)
{
    registerStateNames();
    StateSettings state;
    struct Case {
        const char* key;
        const char* value;
    };
    const Case cases[] = {{"name", "lobby"}, {"Parameter", "1"}, {"defaulttransition", "lobby"}, {"state", "lobby"}};
    for (const Case& c : cases)
        EXPECT_EQ(stderrOf([&] { state.setValue(c.key, c.value); }),
                  "Invalid setting type '" + std::string(c.key) + "' (tried to set " + c.value + ")\n");
    // Four refused values must not mark the state as modified.
    EXPECT_FALSE(state.isModified());
    // Setting the third and fourth options brings in the first two as 0, which the printed form
    // below shows.
    fillAttributes(state, {{"virtual", "1"}, {"polling", "1"}});
    EXPECT_EQ(textOf(state), "Parameters: { }; Options: { OptionDefaultTransition=0 OptionTransient=0 OptionVirtual=1 "
                             "OptionPolling=1 }; ");
}

// ------------------------------------------------------------------------------------------------
// Lists

TEST_F(StateMachineSettingsTest, ListsAppendUnlessAConverterSelectsTheInstance)
{
    // Conditions: a list element with children gives one condition per child, a condition
    // element without children one condition.
    TransitionSettings transition;
    for (const char* clause : {"a", "b"})
        fillAttributes(*settings_test::createInstance(transition, "conditions", "condition"), {{"clause", clause}});
    fillAttributes(*settings_test::createInstance(transition, "condition", "condition"), {{"clause", "c"}});
    ASSERT_EQ(transition.m_conditions.getCount(), 3);
    // Three elements give a capacity of exactly three: the list grows without spare room, so an
    // append may move the elements and leave earlier pointers dangling.
    EXPECT_EQ(transition.m_conditions.getCapacity(), 3);
    // A name asks for selection through a converter. None is registered here, so the call gives
    // null and the caller has to append by calling without a name.
    EXPECT_EQ(transition.createMultiSubsection("conditions", "a"), nullptr);

    // Without a converter, states and transitions are appended in file order.
    StateMachineSettings machine;
    EXPECT_EQ(machine.createMultiSubsection("states", "lobby"), nullptr);
    Settings* first = settings_test::createInstance(machine, "states", "lobby");
    // Index 0 also shows that the refused named call two steps earlier left no empty state behind.
    EXPECT_EQ(first, &machine.m_states[0]);
    EXPECT_EQ(stderrOf([&] { EXPECT_EQ(machine.createMultiSubsection("conditions"), nullptr); }),
              "Could not create multi-subsection under 'condition'\n");

    // With the session's converters the machine's states are indexed by name.
    registerStateNames();
    StateMachineSettings named;
    // The parser turns "lobby" into 3, so the list grows to four states and the new one is the
    // last; 0 to 2 are filled with default states.
    Settings* lobby = named.createMultiSubsection("states", "lobby");
    ASSERT_EQ(lobby, &named.m_states[StateLobby]);
    EXPECT_EQ(named.m_states.getCount(), StateLobby + 1);
    EXPECT_EQ(named.m_states.getCapacity(), StateLobby + 1);
    fillAttributes(*lobby, {{"name", "lobby"}});
    // Index 2 already exists from the growth above, so this returns the filler state and does not
    // lengthen the list.
    Settings* joined = named.createMultiSubsection("state", "joined");
    EXPECT_EQ(joined, &named.m_states[StateJoined]);
    // Asking for the same name again returns the existing state, so a repeated section adds to it
    // instead of making a second one.
    EXPECT_EQ(named.createMultiSubsection("state", "lobby"), &named.m_states[StateLobby]);
    // An unknown name is what the converter makes of it: the session's parser says 0.
    EXPECT_EQ(named.createMultiSubsection("state", "nowhere"), &named.m_states[0]);
    // Upper and lower case matter in the section name as well when an instance is selected by
    // name.
    EXPECT_EQ(named.createMultiSubsection("State", "lobby"), nullptr);
    // Transitions stay appended: "transition" is not registered.
    EXPECT_EQ(named.createMultiSubsection("transitions", "lobby"), nullptr);

    // Once "transition" is registered, a state's transitions are selected by it too; a negative
    // number selects nothing.
    TransitionSettings::registerConverter(String("transition"), &parseStateName);
    // (Each creation may move the array, so an instance is compared after it.)
    StateSettings state;
    // "racing" is 4, so the list jumps from empty to five transitions.
    Settings* racing = state.createMultiSubsection("transitions", "racing");
    EXPECT_EQ(racing, &state.m_transitions[StateRacing]);
    EXPECT_EQ(state.m_transitions.getCount(), StateRacing + 1);
    TransitionSettings::registerConverter(String("transition"), &minusOne);
    // With the converter now answering -1 the request gives null, and the count below shows that
    // nothing was added.
    EXPECT_EQ(state.createMultiSubsection("transition", "racing"), nullptr);
    EXPECT_EQ(state.m_transitions.getCount(), StateRacing + 1);
    // Without a name the registered converter is not consulted: the transition goes to the end, at
    // index 5.
    Settings* appended = state.createMultiSubsection("transition");
    EXPECT_EQ(appended, &state.m_transitions[StateRacing + 1]);
}

// ------------------------------------------------------------------------------------------------
// Copies and modified tracking

TEST_F(StateMachineSettingsTest, CopiesAreDeepThroughStatesTransitionsAndConditions)
{
    // Builds one element on each level, with a text, an option and an enumerated value among them,
    // so that a level copied by reference would show in the checks below.
    StateMachineSettings machine;
    fillAttributes(machine, {{"initstate", "1"}});
    Settings* state = machine.createMultiSubsection("state");
    fillAttributes(*state, {{"name", "inited"}, {"transient", "1"}});
    Settings* transition = state->createMultiSubsection("transition");
    fillAttributes(*transition, {{"type", "local"}, {"timeout", "3000"}});
    fillAttributes(*transition->createMultiSubsection("condition"), {{"clause", "ready"}});
    // Set by hand so that the copy has a flag to carry over.
    machine.m_modified = true;

    StateMachineSettings copy(machine);
    EXPECT_EQ(textOf(copy), textOf(machine));
    EXPECT_TRUE(copy.m_modified);
    ConditionSettings& condition = copy.m_states[0].m_transitions[0].m_conditions[0];
    EXPECT_STREQ(condition.m_clause.text.getData(), "ready");
    // The copy keeps the flags of a value along with its text.
    EXPECT_EQ(condition.m_clause.flags, 3u);

    // The copy is changed on two levels, and the original is then read to prove that the nested
    // lists are not shared.
    condition.setValue("clause", "changed");
    copy.m_states[0].m_transitions[0].setValue("type", "host");
    EXPECT_STREQ(machine.m_states[0].m_transitions[0].m_conditions[0].m_clause.text.getData(), "ready");
    EXPECT_EQ(machine.m_states[0].m_transitions[0].m_type.value, TransitionSettings::TypeLocal);

    // Assignment is a separate path from the copy constructor and is checked on a state that has
    // both a transition and a condition below it.
    StateSettings assigned;
    assigned = machine.m_states[0];
    EXPECT_EQ(textOf(assigned), textOf(machine.m_states[0]));
}

// A change at any depth must show at the machine, and clearing at the machine must reach it again.
// The rows go from the machine's own option down to a condition below one of its transitions.
TEST_F(StateMachineSettingsTest, ModifiedTrackingCoversTheWholeMachine)
{
    struct Case {
        const char* what;
        std::function<void(StateMachineSettings&)> change;
    };
    // The fixed index 0 in these changes relies on the tree that the loop builds: one state with a
    // transition, and one machine transition with a condition.
    const Case cases[] = {
        {"machine option", [](StateMachineSettings& m) { m.setEntry("option", "leaveonpush", "1"); }},
        {"state parameter", [](StateMachineSettings& m) { m.m_states[0].setEntry("parameter", "name", "x"); }},
        {"state option", [](StateMachineSettings& m) { m.m_states[0].setEntry("option", "virtual", "1"); }},
        {"transition value", [](StateMachineSettings& m) { m.m_states[0].m_transitions[0].setValue("execdelay", "1"); }},
        {"transition option",
         [](StateMachineSettings& m) { m.m_transitions[0].setEntry("option", "syncdelay", "1"); }},
        {"condition", [](StateMachineSettings& m) { m.m_transitions[0].m_conditions[0].setValue("clause", "x"); }},
        {"own flag of a condition", [](StateMachineSettings& m) { m.m_transitions[0].m_conditions[0].m_modified = true; }},
    };
    for (const Case& c : cases) {
        StateMachineSettings machine;
        machine.createMultiSubsection("state")->createMultiSubsection("transition");
        machine.createMultiSubsection("transition")->createMultiSubsection("condition");
        // Creating sub-sections does not count as a modification, so the flag seen after the
        // change comes from the change alone.
        EXPECT_FALSE(machine.isModified()) << c.what;
        c.change(machine);
        EXPECT_TRUE(machine.isModified()) << c.what;
        machine.clearModified();
        // Fails if clearing stopped at the machine, since in most rows the change lies in a nested
        // element.
        EXPECT_FALSE(machine.isModified()) << c.what;
    }
}

// ------------------------------------------------------------------------------------------------
// The resolver and a machine read from its configuration file

TEST_F(StateMachineSettingsTest, TheLastResolverWinsAndIsFoundByTheOptionsOwnName)
{
    // A second resolver replaces the first under every name; a null one is refused.
    EXPECT_TRUE(kz::registerStateNameResolver(&fortyTwo));
    // This registration comes second and has to win. With fortyTwo still in place, "racing" below
    // would give 42 instead of 4.
    registerStateNames();
    stderrOf([] { EXPECT_FALSE(kz::registerStateNameResolver(nullptr)); });
    EXPECT_EQ(StateMachineSettings::getConverter(String("initstate")), &parseStateName);
    EXPECT_EQ(StateSettings::getConverter(String("pairs")), &parseStateName);
    EXPECT_EQ(TransitionSettings::getConverter(String("state")), &parseStateName);
    // The counts are those of a single registration, so registering twice added no names.
    EXPECT_EQ(StateMachineSettings::converterRegistry().getCount(), 1);
    EXPECT_EQ(StateSettings::converterRegistry().getCount(), 4);
    EXPECT_EQ(TransitionSettings::converterRegistry().getCount(), 1);

    // The resolver is found by the option's own name, however the entry was spelled; it sees the
    // value as written.
    TransitionSettings transition;
    // The entry is written in the plural and the converter is registered as "state", yet the
    // parser is found and gives 4.
    fillAttributes(transition, {{"states", "racing"}});
    EXPECT_EQ(transition.m_options[TransitionSettings::OptionState].value, StateRacing);
    StateSettings state;
    fillAttributes(state, {{"default_transition", "lobby"}});
    EXPECT_EQ(state.m_options[StateSettings::OptionDefaultTransition].value, StateLobby);
    StateMachineSettings machine;
    // The capital reaches the parser unchanged, which does not know "Lobby" and answers 0;
    // lower-casing on the way would have given 3.
    fillAttributes(machine, {{"initstate", "Lobby"}});
    EXPECT_EQ(kz::Settings::optionAt(machine.m_options, StateMachineSettings::OptionInitState).value, 0);
}

// A race's state machine as the engine configuration writes it: four states named through the
// owner's resolver, each with its transitions, and one default transition of the machine.
const char kMachineXml[] = R"(<multiplayer>
  <statemachine initstate="inited" streamdesc="12">
    <states>
      <inited name="inited" defaulttransition="joined">
        <transition type="local" state="joined" timeout="3000" autotimeout="0"/>
      </inited>
      <joined name="joined" transient="1">
        <transitions>
          <transition type="hostmanaged" state="lobby" activationcontrol="anyuser">
            <condition clause="players &gt;= 2"/>
          </transition>
          <transition type="autosyncpoint" state="inited" execcondition="none"/>
        </transitions>
      </joined>
      <lobby name="lobby">
        <transition type="host" state="racing" activationcontrol="anyuser" activationdelay="250"/>
      </lobby>
      <racing name="racing" virtual="1"/>
    </states>
    <transition type="transient" state="inited"/>
    <bogus value="1"/>
  </statemachine>
</multiplayer>
)";

// Takes the whole path from file to settings: the parser must be registered before loading,
// because the element names under "states" choose the index of each state.
TEST_F(StateMachineSettingsTest, AFourStateMachineLoadsFromXmlAndPrintsItsTextForm)
{
    zvtest::ScratchFolder folder("state-machine");
    folder.write("multiplayer.xml", kMachineXml);
    std::unique_ptr<kz::file::FileManager> files(kz::file::createFileManager());
    // The loader is given a bare file name, which is meant to resolve against the scratch folder.
    files->setWorkingDirectory(String(folder.path().c_str()));
    registerStateNames();

    StateMachineSettings machine;
    {
        kz::XMLConfigLoader loader;
        // A failing ASSERT inside the lambda leaves just the lambda, and the test goes on to the
        // count check below. The empty stderr also shows that the unknown "bogus" section is
        // passed over without a message.
        EXPECT_EQ(stderrOf([&] {
                      ASSERT_TRUE(loader.load(String("multiplayer.xml")));
                      ASSERT_TRUE(loader.loadSettings(String("statemachine"), &machine));
                  }),
                  "");
    }
    // The loader is already gone at the end of its block. The checks below run without it and
    // without the file manager, so the settings must hold their own copies of the text.
    files.reset();

    // Four named states take the indices 1 to 4, and index 0 is a default state. This is an ASSERT
    // because the lines below index into the list.
    ASSERT_EQ(machine.m_states.getCount(), 5);
    EXPECT_EQ(machine.m_options[StateMachineSettings::OptionInitState].value, 1);
    EXPECT_EQ(machine.m_states[2].m_transitions.getCount(), 2);
    EXPECT_EQ(machine.m_states[2].m_transitions[1].m_options[TransitionSettings::OptionState].value, 1);
    // The file writes the comparison as an XML entity; the stored clause has the plain character.
    EXPECT_STREQ(machine.m_states[2].m_transitions[0].m_conditions[0].m_clause.text.getData(), "players >= 2");

    // The order is the machine's options, then the states by index, each followed by its
    // transitions, and last the machine's own transition. Target names appear as numbers, for
    // example "racing" as 4.
    const char* const expected =
        "Options: { OptionInitState=1 OptionLeaveOnPush=0 OptionStreamDesc=12 }; "
        // state 0 has no section of its own
        "Parameters: { }; Options: { }; "
        "Parameters: { ParameterName=inited }; Options: { OptionDefaultTransition=2 }; "
        "Type: 2; Request: 0; Activation: 0; ActivationCondition: 0; ActivationSync: 0; ActivationControl: 0; "
        "ActivationDelay: 0; ExecCondition: 0; ExecSync: 0; ExecControl: 0; ExecDelay: 0; "
        "Options: { OptionState=2 OptionTimeout=3000 OptionSyncDelay=0 OptionAutoTimeout=0 }; "
        "Parameters: { ParameterName=joined }; Options: { OptionDefaultTransition=0 OptionTransient=1 }; "
        "Type: 4; Request: 0; Activation: 0; ActivationCondition: 0; ActivationSync: 0; ActivationControl: 2; "
        "ActivationDelay: 0; ExecCondition: 0; ExecSync: 0; ExecControl: 0; ExecDelay: 0; "
        "Options: { OptionState=3 }; Clause: players >= 2; "
        "Type: 8; Request: 0; Activation: 0; ActivationCondition: 0; ActivationSync: 0; ActivationControl: 0; "
        "ActivationDelay: 0; ExecCondition: 0; ExecSync: 0; ExecControl: 0; ExecDelay: 0; "
        "Options: { OptionState=1 }; "
        "Parameters: { ParameterName=lobby }; Options: { }; "
        "Type: 3; Request: 0; Activation: 0; ActivationCondition: 0; ActivationSync: 0; ActivationControl: 2; "
        "ActivationDelay: 250; ExecCondition: 0; ExecSync: 0; ExecControl: 0; ExecDelay: 0; "
        "Options: { OptionState=4 }; "
        "Parameters: { ParameterName=racing }; Options: { OptionDefaultTransition=0 OptionTransient=0 "
        "OptionVirtual=1 }; "
        "Type: 9; Request: 0; Activation: 0; ActivationCondition: 0; ActivationSync: 0; ActivationControl: 0; "
        "ActivationDelay: 0; ExecCondition: 0; ExecSync: 0; ExecControl: 0; ExecDelay: 0; "
        "Options: { OptionState=1 }; ";
    EXPECT_EQ(textOf(machine), expected);

    // With the presets applied, the configured values meet the types.
    TransitionSettings& managed = machine.m_states[2].m_transitions[0];
    TransitionSettings& syncPoint = machine.m_states[2].m_transitions[1];
    TransitionSettings& host = machine.m_states[3].m_transitions[0];
    // Pointers are used so that the presets change the machine's own transitions and not copies.
    for (TransitionSettings* t : {&managed, &syncPoint, &host})
        t->applyTypePresets();
    EXPECT_EQ(managed.m_activationControl.value, TransitionSettings::ControlAnyUser);
    // The file says "none" here and the preset turns it into the user condition, so a type can
    // override what was configured.
    EXPECT_EQ(syncPoint.m_execCondition.value, TransitionSettings::ConditionTypeUser);
    // The two transitions were both configured with "anyuser": the host-managed one still has it,
    // while the host type replaces it with host control.
    EXPECT_EQ(host.m_activationControl.value, TransitionSettings::ControlHost);
}

// A refused entry must cost nothing but its message: the good entries before and after it still
// take effect.
TEST_F(StateMachineSettingsTest, BadEntriesAreReportedAndReadingGoesOn)
{
    registerStateNames();
    StateMachineSettings machine;
    StateSettings* lobby = nullptr;
    // A configuration block as the settings receive it, with an unknown option and a sub-section
    // that a machine does not have between good entries.
    const std::string printed = stderrOf([&] {
        machine.setEntry(String("option"), String("initstate"), String("lobby"));
        machine.setEntry(String("option"), String("startstate"), String("idle"));
        EXPECT_EQ(machine.createMultiSubsection(String("conditions")), nullptr);
        // The call returns the base type, so the cast is needed to keep the result as a state; it
        // holds because the "states" list contains StateSettings.
        lobby = static_cast<StateSettings*>(machine.createMultiSubsection(String("states"), String("lobby")));
        machine.setEntry(String("option"), String("leaveonpush"), String("1"));
    });
    // Comparing the whole output shows that the two bad entries reported once each, in order, and
    // that the good ones stayed silent.
    EXPECT_EQ(printed, "Invalid setting 'option' (tried to set startstate=idle)\n"
                       "Could not create multi-subsection under 'condition'\n");
    EXPECT_EQ(lobby, &machine.m_states[StateLobby]);
    // "lobby" selects index 3, so four default states are printed. Both good options are present,
    // including the one set after the errors.
    EXPECT_EQ(textOf(machine), "Options: { OptionInitState=3 OptionLeaveOnPush=1 }; "
                               "Parameters: { }; Options: { }; Parameters: { }; Options: { }; "
                               "Parameters: { }; Options: { }; Parameters: { }; Options: { }; ");
}

} // namespace
