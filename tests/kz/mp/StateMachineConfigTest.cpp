/*
 * Covers reading a state machine's settings, from single attributes up to a whole XML file. State
 * names mean nothing to the settings themselves: the owner registers a resolver that turns a name
 * into a number, and that number is both the value of an option and the index of the state in the
 * machine. The resolver therefore has to be registered before any entry is read. Results are
 * checked mostly through the printed text form, and complaints through captured stderr. The
 * converter registries are static, so the fixture empties them around each test.
 */
#include "kz/mp/kzStateMachineSettings.h"

#include "kz/base/kzXMLConfigLoader.h"
#include "kz/file/kzFileManager.h"
#include "tests/kz/system/SettingsFill.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace state_machine_config_test {

using kz::StateMachineSettings;
using kz::StateSettings;
using kz::String;
using kz::TransitionSettings;
using settings_test::fillAttributes;
using settings_test::stderrOf;
using settings_test::textOf;

// The owner's state names: idle 1, lobby 2, racing 3, results 4; anything else 0.
int32_t raceStateNumber(const char* text)
{
    // Index 0 is only a placeholder: the loop starts at 1, so "none" yields 0 like any unknown
    // name. The comparison is exact, so upper case does not match.
    static const char* const kNames[] = {"none", "idle", "lobby", "racing", "results"};
    for (int32_t i = 1; i < 5; ++i)
        if (std::strcmp(text, kNames[i]) == 0)
            return i;
    return 0;
}

// Returns a number that raceStateNumber cannot return, so the two resolvers can be told apart.
int32_t alwaysNine(const char*) { return 9; }

class StateMachineConfigTest : public testing::Test {
protected:
    // Clearing before as well as after keeps a resolver registered by an earlier test from
    // deciding the outcome of this one.
    void SetUp() override { clearRegistries(); }
    void TearDown() override { clearRegistries(); }

    static void clearRegistries()
    {
        TransitionSettings::converterRegistry().clear();
        StateSettings::converterRegistry().clear();
        StateMachineSettings::converterRegistry().clear();
    }
};

TEST_F(StateMachineConfigTest, TheResolverServesEveryStateNameAndTheLastOneRegisteredWins)
{
    EXPECT_TRUE(kz::registerStateNameResolver(&alwaysNine));
    EXPECT_TRUE(kz::registerStateNameResolver(&raceStateNumber));
    // A null resolver is refused and leaves the registered one in place, as the table below shows.
    // Anything printed is captured to keep the test output quiet.
    stderrOf([] { EXPECT_FALSE(kz::registerStateNameResolver(nullptr)); });

    struct Case {
        kz::SettingConverter (*get)(const kz::StringBase&);
        const char* name;
    };
    const Case cases[] = {
        {&StateMachineSettings::getConverter, "initstate"}, {&StateSettings::getConverter, "state"},
        {&StateSettings::getConverter, "defaulttransition"}, {&StateSettings::getConverter, "replaces"},
        {&StateSettings::getConverter, "pairs"},             {&TransitionSettings::getConverter, "state"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.get(String(c.name)), &raceStateNumber) << c.name;
    // Only options that name a state get the resolver; other names have no converter at all.
    EXPECT_EQ(TransitionSettings::getConverter(String("transition")), nullptr);

    // The resolver is found by the option's own name, however the entry was spelled; it sees the
    // value as written.
    TransitionSettings transition;
    // The plural "states" still reaches OptionState, and below "default_transition" reaches
    // OptionDefaultTransition despite the underscore.
    fillAttributes(transition, {{"states", "racing"}});
    EXPECT_EQ(transition.m_options[TransitionSettings::OptionState].value, 3);
    StateSettings state;
    fillAttributes(state, {{"default_transition", "results"}});
    EXPECT_EQ(state.m_options[StateSettings::OptionDefaultTransition].value, 4);
    StateMachineSettings machine;
    fillAttributes(machine, {{"initstate", "Lobby"}});
    // The value is not lowered on its way to the resolver, so "Lobby" does not match "lobby" and
    // gives 0.
    EXPECT_EQ(kz::Settings::optionAt(machine.m_options, StateMachineSettings::OptionInitState).value, 0);
}

// A race's state machine as the engine configuration writes it: four states named through the
// owner's resolver, each with its transitions, and one default transition of the machine.
const char kMachineXml[] = R"(<multiplayer>
  <statemachine initstate="idle" streamdesc="12">
    <states>
      <idle name="idle" defaulttransition="lobby">
        <transition type="local" state="lobby" timeout="3000" autotimeout="0"/>
      </idle>
      <lobby name="lobby" transient="1">
        <transitions>
          <transition type="hostmanaged" state="racing" activationcontrol="anyuser">
            <condition clause="players &gt;= 2"/>
          </transition>
          <transition type="autosyncpoint" state="idle" execcondition="none"/>
        </transitions>
      </lobby>
      <racing name="racing">
        <transition type="host" state="results" activationcontrol="anyuser" activationdelay="250"/>
      </racing>
      <results name="results" virtual="1"/>
    </states>
    <transition type="transient" state="idle"/>
    <bogus value="1"/>
  </statemachine>
</multiplayer>
)";

TEST_F(StateMachineConfigTest, AFourStateMachineLoadsFromXmlAndPrintsItsTextForm)
{
    zvtest::ScratchFolder folder("state-machine");
    folder.write("multiplayer.xml", kMachineXml);
    std::unique_ptr<kz::file::FileManager> files(kz::file::createFileManager());
    files->setWorkingDirectory(String(folder.path().c_str()));
    // This has to happen before loadSettings, because names are turned into numbers while the file
    // is read.
    kz::registerStateNameResolver(&raceStateNumber);

    StateMachineSettings machine;
    {
        kz::XMLConfigLoader loader;
        // The file contains an unknown bogus element with a value, and the empty stderr shows that
        // it is skipped without a message. An ASSERT inside the lambda leaves only the lambda, not
        // the test.
        EXPECT_EQ(stderrOf([&] {
                      ASSERT_TRUE(loader.load(String("multiplayer.xml")));
                      ASSERT_TRUE(loader.loadSettings(String("statemachine"), &machine));
                  }),
                  "");
    }
    // The loader and the file manager are both gone from here on, so the settings must hold their
    // own copies of all the text checked below.
    files.reset();

    // States are stored under their resolved numbers, so results at 4 makes the list five long and
    // leaves an empty entry at index 0.
    ASSERT_EQ(machine.m_states.getCount(), 5);
    EXPECT_EQ(machine.m_options[StateMachineSettings::OptionInitState].value, 1);
    // Index 2 is the lobby. Its two transitions stand inside a transitions element, while other
    // states hold a bare transition; both spellings end up in the same list.
    EXPECT_EQ(machine.m_states[2].m_transitions.getCount(), 2);
    EXPECT_EQ(machine.m_states[2].m_transitions[1].m_options[TransitionSettings::OptionState].value, 1);
    EXPECT_STREQ(machine.m_states[2].m_transitions[0].m_conditions[0].m_clause.text.getData(), "players >= 2");

    // Options print up to the highest one set, and the gaps show as 0: OptionLeaveOnPush appears
    // only because OptionStreamDesc comes after it. The settings print depth first, each state
    // followed by its transitions, and the machine's own transition comes last.
    const char* const expected =
        "Options: { OptionInitState=1 OptionLeaveOnPush=0 OptionStreamDesc=12 }; "
        // state 0 has no section of its own
        "Parameters: { }; Options: { }; "
        "Parameters: { ParameterName=idle }; Options: { OptionDefaultTransition=2 }; "
        "Type: 2; Request: 0; Activation: 0; ActivationCondition: 0; ActivationSync: 0; ActivationControl: 0; "
        "ActivationDelay: 0; ExecCondition: 0; ExecSync: 0; ExecControl: 0; ExecDelay: 0; "
        "Options: { OptionState=2 OptionTimeout=3000 OptionSyncDelay=0 OptionAutoTimeout=0 }; "
        "Parameters: { ParameterName=lobby }; Options: { OptionDefaultTransition=0 OptionTransient=1 }; "
        "Type: 4; Request: 0; Activation: 0; ActivationCondition: 0; ActivationSync: 0; ActivationControl: 2; "
        "ActivationDelay: 0; ExecCondition: 0; ExecSync: 0; ExecControl: 0; ExecDelay: 0; "
        "Options: { OptionState=3 }; Clause: players >= 2; "
        "Type: 8; Request: 0; Activation: 0; ActivationCondition: 0; ActivationSync: 0; ActivationControl: 0; "
        "ActivationDelay: 0; ExecCondition: 0; ExecSync: 0; ExecControl: 0; ExecDelay: 0; "
        "Options: { OptionState=1 }; "
        "Parameters: { ParameterName=racing }; Options: { }; "
        "Type: 3; Request: 0; Activation: 0; ActivationCondition: 0; ActivationSync: 0; ActivationControl: 2; "
        "ActivationDelay: 250; ExecCondition: 0; ExecSync: 0; ExecControl: 0; ExecDelay: 0; "
        "Options: { OptionState=4 }; "
        "Parameters: { ParameterName=results }; Options: { OptionDefaultTransition=0 OptionTransient=0 "
        "OptionVirtual=1 }; "
        "Type: 9; Request: 0; Activation: 0; ActivationCondition: 0; ActivationSync: 0; ActivationControl: 0; "
        "ActivationDelay: 0; ExecCondition: 0; ExecSync: 0; ExecControl: 0; ExecDelay: 0; "
        "Options: { OptionState=1 }; ";
    EXPECT_EQ(textOf(machine), expected);

    // With the presets applied, the configured values meet the types.
    TransitionSettings& managed = machine.m_states[2].m_transitions[0];
    TransitionSettings& syncPoint = machine.m_states[2].m_transitions[1];
    TransitionSettings& host = machine.m_states[3].m_transitions[0];
    // Presets run after loading, so they have the last word where the type fixes a value. The host
    // transition was configured with anyuser and ends up host controlled, and the sync point's
    // condition none becomes the user condition, while the host managed transition keeps its
    // anyuser.
    for (TransitionSettings* t : {&managed, &syncPoint, &host})
        t->applyTypePresets();
    EXPECT_EQ(managed.m_activationControl.value, TransitionSettings::ControlAnyUser);
    EXPECT_EQ(syncPoint.m_execCondition.value, TransitionSettings::ConditionTypeUser);
    EXPECT_EQ(host.m_activationControl.value, TransitionSettings::ControlHost);
}

TEST_F(StateMachineConfigTest, BadEntriesAreReportedAndReadingGoesOn)
{
    kz::registerStateNameResolver(&raceStateNumber);
    StateMachineSettings machine;
    StateSettings* lobby = nullptr;
    // A configuration block as the settings receive it, with an unknown option and a sub-section
    // that a machine does not have between good entries.
    const std::string printed = stderrOf([&] {
        machine.setEntry(String("option"), String("initstate"), String("lobby"));
        // A machine has no such option, so the entry is reported with its name and value and
        // nothing is stored.
        machine.setEntry(String("option"), String("startstate"), String("idle"));
        // The message names the section in the singular, 'condition', although the plural was
        // asked for.
        EXPECT_EQ(machine.createMultiSubsection(String("conditions")), nullptr);
        // The name resolves to 2, so the list grows to three states and the new one is returned
        // from index 2.
        lobby = static_cast<StateSettings*>(machine.createMultiSubsection(String("states"), String("lobby")));
        // This entry comes after both failures, and its value in the text below shows that they
        // did not stop the reading.
        machine.setEntry(String("option"), String("leaveonpush"), String("1"));
    });
    EXPECT_EQ(printed, "Invalid setting 'option' (tried to set startstate=idle)\n"
                       "Could not create multi-subsection under 'condition'\n");
    // No state is added after this one was created, so the list has not grown since and the
    // pointer still refers to its element.
    EXPECT_EQ(lobby, &machine.m_states[2]);
    // All three states print as empty, the lobby too: its name only chose the index and was not
    // stored as a parameter.
    EXPECT_EQ(textOf(machine), "Options: { OptionInitState=2 OptionLeaveOnPush=1 }; "
                               "Parameters: { }; Options: { }; Parameters: { }; Options: { }; "
                               "Parameters: { }; Options: { }; ");
}

} // namespace state_machine_config_test
