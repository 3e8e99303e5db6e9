/*
 * Maps the settings of a state machine, its states, their transitions and conditions to the names
 * they are read by, and fills in what a transition's type implies. Each schema is built on the
 * first call and shared from then on; list entries nest the levels, machine to states to
 * transitions to conditions. A transition's type picks a row of presets, which either override a
 * setting or fill it only when it is not yet set. So the type and the explicit values must be in
 * place before applyTypePresets runs.
 */
#include "kz/mp/session/kzStateMachineSettings.h"

namespace kz {

namespace {

using T = TransitionSettings;

// How a preset gives its value.
enum class Preset : uint8_t { None, Forced, Default };

// The value is the setting's number, usually an enumerator, and is ignored when the preset is
// None.
struct PresetValue {
    Preset how;
    int32_t value;
};

// One row of the type table. Activation sync and both delays have no column, so a type never
// changes them.
struct TypePresets {
    PresetValue activation;
    PresetValue activationCondition;
    PresetValue control; // ActivationControl and ExecControl
    PresetValue execCondition;
    PresetValue execSync;
};

// Wins even over a value that was set explicitly.
constexpr PresetValue forced(int32_t value) { return {Preset::Forced, value}; }
// Gives way to a value that is already set, whatever that value is.
constexpr PresetValue byDefault(int32_t value) { return {Preset::Default, value}; }
constexpr PresetValue kUntouched{Preset::None, 0};

// Indexed by Type.
constexpr TypePresets kTypePresets[] = {
    // TypeNone
    {forced(T::ActivationNone), kUntouched, forced(T::ControlNone), forced(T::ConditionTypeNone), forced(T::SyncNone)},
    // TypeSimple
    {byDefault(T::ActivationManual), kUntouched, forced(T::ControlLocalUser), forced(T::ConditionTypeNone),
     byDefault(T::SyncUnsynchronized)},
    // TypeLocal
    {byDefault(T::ActivationManual), kUntouched, forced(T::ControlLocalUser), byDefault(T::ConditionTypeUser),
     byDefault(T::SyncUnsynchronized)},
    // TypeHost
    {byDefault(T::ActivationManual), kUntouched, forced(T::ControlHost), byDefault(T::ConditionTypeUser),
     forced(T::SyncUnsynchronized)},
    // TypeHostManaged
    {byDefault(T::ActivationManual), kUntouched, byDefault(T::ControlHost), byDefault(T::ConditionTypeUser),
     byDefault(T::SyncUnsynchronized)},
    // TypeUserManaged
    {byDefault(T::ActivationManual), kUntouched, byDefault(T::ControlAnyUser), byDefault(T::ConditionTypeUser),
     byDefault(T::SyncUnsynchronized)},
    // TypeCollective
    {byDefault(T::ActivationManual), kUntouched, byDefault(T::ControlLocalUser), byDefault(T::ConditionTypeUser),
     forced(T::SyncSynchronized)},
    // TypeSyncPoint
    {byDefault(T::ActivationManual), kUntouched, byDefault(T::ControlLocalUser), byDefault(T::ConditionTypeNone),
     forced(T::SyncTimeSynchronized)},
    // TypeAutoSyncPoint
    {byDefault(T::ActivationAutomatic), kUntouched, byDefault(T::ControlLocalUser), forced(T::ConditionTypeUser),
     forced(T::SyncTimeSynchronized)},
    // TypeTransient
    {forced(T::ActivationAutomatic), forced(T::ConditionTypeNone), forced(T::ControlLocalUser),
     forced(T::ConditionTypeNone), forced(T::SyncUnsynchronized)},
    // TypeAutomatic
    {forced(T::ActivationAutomatic), kUntouched, byDefault(T::ControlLocalUser), byDefault(T::ConditionTypeUser),
     byDefault(T::SyncUnsynchronized)},
};
// Catches a missing or surplus row when a type is added, but not rows in the wrong order: they
// must follow the enumerators, since the type's number is used as the index.
static_assert(sizeof(kTypePresets) / sizeof(kTypePresets[0]) == T::TypeAutomatic + 1, "one preset per type");

// Leaves the setting marked as set even when its value was already right, so a later default
// preset can no longer change it, while a forced one still can.
void applyPreset(SettingNumber& holder, PresetValue preset)
{
    if (preset.how == Preset::None || (preset.how == Preset::Default && holder.isSet()))
        return;
    // An equal value is not written again; only the flag is raised.
    if (holder.value != preset.value)
        holder.set(preset.value);
    else
        holder.flags |= kSettingSet;
}

} // namespace

const SettingsSchema& ConditionSettings::schema()
{
    using S = ConditionSettings;
    // A function-local static is initialised once, even when several threads make the first call,
    // so the returned reference stays good for later callers.
    static const SettingsSchema schema = SettingsSchema::of<S>().value<&S::m_clause>("Clause");
    return schema;
}

// The enumerations of "Request" and of the condition, sync and control keys carry their own
// prefixes, which the second attempt of a value's conversion puts in front of the text.
const SettingsSchema& TransitionSettings::schema()
{
    using S = TransitionSettings;
    // The type and the activation are given only a table of names and no key, unlike the other
    // enumerated values, which have both.
    static const SettingsSchema schema = SettingsSchema::of<S>()
                                             .value<&S::m_type>(S::kTypeNames)
                                             .value<&S::m_request>("Request", S::kRequestTypeNames)
                                             .value<&S::m_activation>(S::kActivationNames)
                                             .value<&S::m_activationCondition>("ActivationCondition",
                                                                               S::kConditionTypeNames)
                                             .value<&S::m_activationSync>("ActivationSync", S::kSyncNames)
                                             .value<&S::m_activationControl>("ActivationControl", S::kControlNames)
                                             .value<&S::m_activationDelay>("ActivationDelay")
                                             .value<&S::m_execCondition>("ExecCondition", S::kConditionTypeNames)
                                             .value<&S::m_execSync>("ExecSync", S::kSyncNames)
                                             .value<&S::m_execControl>("ExecControl", S::kControlNames)
                                             .value<&S::m_execDelay>("ExecDelay")
                                             .table<&S::m_options>(S::kOptionNames)
                                             .list<&S::m_conditions>("Condition")
                                             .converters(&S::getConverter);
    return schema;
}

const SettingsSchema& StateSettings::schema()
{
    using S = StateSettings;
    static const SettingsSchema schema = SettingsSchema::of<S>()
                                             .table<&S::m_parameters>(S::kParameterNames)
                                             .table<&S::m_options>(S::kOptionNames)
                                             .list<&S::m_transitions>("Transition")
                                             .converters(&S::getConverter);
    return schema;
}

const SettingsSchema& StateMachineSettings::schema()
{
    using S = StateMachineSettings;
    // Transitions can be listed here as well as inside a state, under the same key at both levels.
    static const SettingsSchema schema = SettingsSchema::of<S>()
                                             .table<&S::m_options>(S::kOptionNames)
                                             .list<&S::m_states>("State")
                                             .list<&S::m_transitions>("Transition")
                                             .converters(&S::getConverter);
    return schema;
}

// Running this again after a type change does not start afresh: defaults filled in earlier now
// count as set. Going from TypeAutoSyncPoint to TypeLocal, for example, keeps the automatic
// activation, because TypeLocal only offers manual as a default, while the control is forced to
// the local user.
void TransitionSettings::applyTypePresets()
{
    applyPreset(Settings::optionAt(m_options, OptionAutoTimeout), byDefault(1));
    // Comes before the range check, so it holds for an unknown type too. As the setting then
    // counts as set, a row can change it only with a forced value; TypeTransient does so, turning
    // the user condition into none.
    applyPreset(m_activationCondition, byDefault(ConditionTypeUser));
    if (m_type.value < TypeNone || m_type.value > TypeAutomatic)
        return;
    // The check above keeps the index inside the table.
    const TypePresets& presets = kTypePresets[m_type.value];
    applyPreset(m_activation, presets.activation);
    applyPreset(m_activationCondition, presets.activationCondition);
    applyPreset(m_activationControl, presets.control);
    // Uses the same entry as the activation control. TypeHost therefore forces both to the host,
    // even if one was set to the local user, whereas TypeHostManaged fills in the host only for
    // whichever of the two is unset.
    applyPreset(m_execControl, presets.control);
    applyPreset(m_execCondition, presets.execCondition);
    applyPreset(m_execSync, presets.execSync);
}

// Installs one resolver for the settings that name a state, at machine, state and transition
// level. The result reports the first registration alone; those that follow are not checked.
bool registerStateNameResolver(SettingConverter resolver)
{
    // The first registration refuses a null resolver, with its log line, before anything is kept.
    if (!StateMachineSettings::registerConverter(String("initstate"), resolver))
        return false;
    for (const char* name : {"state", "defaulttransition", "replaces", "pairs"})
        StateSettings::registerConverter(String(name), resolver);
    TransitionSettings::registerConverter(String("state"), resolver);
    return true;
}

} // namespace kz
