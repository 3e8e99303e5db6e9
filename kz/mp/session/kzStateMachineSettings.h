#pragma once

// Configuration of the network-synchronised state machine: the machine holds states and default
// transitions, each state its own transitions, each transition its conditions. Each class is the
// standalone form of its owner's nested Settings (naming scheme: kz/system/kzComponentSettings.h):
//   ConditionSettings      kz::Condition
//   TransitionSettings     kz::Transition
//   StateSettings          kz::State
//   StateMachineSettings   kz::StateMachine
//
// State names are known only to the machine's owner, so the owner registers a converter (text to
// number) under a name in the class-wide registries of TransitionSettings, StateSettings and
// StateMachineSettings, with explicit registerConverter calls at start-up. A class consults its
// registry for a value key, or a table entry, of the converter's name before the plain
// conversion; a list of states or transitions selects its instance by the converter registered
// under the list's name ("state", "transition") in the registry of the instances' class, and
// appends when there is none.

#include "kz/base/kzSettings.h"

namespace kz {

// One condition clause of a transition; stored, not evaluated here.
class ConditionSettings : public SettingsOf<ConditionSettings> {
public:
    SettingValue m_clause;

    static const SettingsSchema& schema();
};

class TransitionSettings : public SettingsOf<TransitionSettings>, public SettingConvertersOf<TransitionSettings> {
public:
    KZ_SETTING_ENUM(Type, TypeNone, TypeSimple, TypeLocal, TypeHost, TypeHostManaged, TypeUserManaged,
                    TypeCollective, TypeSyncPoint, TypeAutoSyncPoint, TypeTransient, TypeAutomatic);
    KZ_SETTING_ENUM(RequestType, RequestTypeNone, RequestTypeManual, RequestTypeAutomatic);
    KZ_SETTING_ENUM(Activation, ActivationNone, ActivationManual, ActivationAutomatic);
    KZ_SETTING_ENUM(ConditionType, ConditionTypeNone, ConditionTypeUser, ConditionTypeTimeout);
    KZ_SETTING_ENUM(Sync, SyncNone, SyncUnsynchronized, SyncSynchronized, SyncTimeSynchronized);
    KZ_SETTING_ENUM(Control, ControlNone, ControlLocalUser, ControlAnyUser, ControlHost, ControlTimeout);
    KZ_SETTING_ENUM(Option, OptionNone, OptionState, OptionTimeout, OptionSyncDelay, OptionAutoTimeout);

    SettingNumber m_type;
    SettingNumber m_request;
    SettingNumber m_activation;
    SettingNumber m_activationCondition;
    SettingNumber m_activationSync;
    SettingNumber m_activationControl;
    SettingNumber m_activationDelay;
    SettingNumber m_execCondition;
    SettingNumber m_execSync;
    SettingNumber m_execControl;
    SettingNumber m_execDelay;
    SettingArray<SettingNumber> m_options;
    SettingArray<ConditionSettings> m_conditions;

    static const SettingsSchema& schema();

    // Gives the values that the transition's Type decides: OptionAutoTimeout defaults to 1 and
    // ActivationCondition to ConditionTypeUser for every type, then the type's own presets
    // overwrite (forced) or fill what the configuration left unset (default). Every value touched
    // is marked set, so a second application changes nothing; a value counts as modified only
    // when it changes. A Type outside the enumeration gets only the two leading defaults.
    void applyTypePresets();
};

class StateSettings : public SettingsOf<StateSettings>, public SettingConvertersOf<StateSettings> {
public:
    KZ_SETTING_ENUM(Parameter, ParameterNone, ParameterName);
    KZ_SETTING_ENUM(Option, OptionNone, OptionDefaultTransition, OptionTransient, OptionVirtual, OptionPolling);

    SettingArray<SettingValue> m_parameters;
    SettingArray<SettingNumber> m_options;
    SettingArray<TransitionSettings> m_transitions;

    static const SettingsSchema& schema();
};

// State i of the machine is configured by m_states[i]; m_transitions are the machine's default
// transitions, appended in order.
class StateMachineSettings : public SettingsOf<StateMachineSettings>, public SettingConvertersOf<StateMachineSettings> {
public:
    KZ_SETTING_ENUM(Option, OptionNone, OptionInitState, OptionLeaveOnPush, OptionStreamDesc);

    SettingArray<SettingNumber> m_options;
    SettingArray<StateSettings> m_states;
    SettingArray<TransitionSettings> m_transitions;

    static const SettingsSchema& schema();
};

// Lets the configuration name states instead of numbering them: registers the owner's one
// state-name converter under "initstate" (the machine's options), "state", "defaulttransition",
// "replaces", "pairs" (the states') and "state" (the transitions'). A later call replaces the
// earlier converter. False, registering nothing, for a null resolver.
bool registerStateNameResolver(SettingConverter resolver);

} // namespace kz
