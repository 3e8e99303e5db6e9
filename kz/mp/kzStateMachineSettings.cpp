/*
 * Ties the members of four settings classes to the names under which they are read. Each schema()
 * assembles its table from member pointers and hands out the same object on later calls. The
 * tables nest by name: a state machine lists "State" and "Transition", a state lists its own
 * "Transition", and a transition lists "Condition". A name changed here changes which stored
 * settings are matched, so the two must stay in agreement.
 */
#include "kz/mp/kzStateMachineSettings.h"

namespace kz {

const SettingsSchema& ConditionSettings::schema()
{
    using S = ConditionSettings;
    // A function-local static is built once, on the first call, even if several threads arrive
    // together, so the returned reference stays valid until the program ends.
    static const SettingsSchema schema = SettingsSchema::of<S>().value<&S::m_clause>("Clause");
    return schema;
}

// The enumerations of "Request" and of the condition, sync and control keys carry their own
// prefixes, which the second attempt of a value's conversion puts in front of the text.
const SettingsSchema& TransitionSettings::schema()
{
    using S = TransitionSettings;
    // m_type and m_activation get a name table but no key, unlike the other single values. Some
    // keys share a table: "ActivationCondition" and "ExecCondition" both use kConditionTypeNames,
    // so a name added there applies to both.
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
    // The transitions listed here belong to the machine itself, apart from those in each state's
    // own list.
    static const SettingsSchema schema = SettingsSchema::of<S>()
                                             .table<&S::m_options>(S::kOptionNames)
                                             .list<&S::m_states>("State")
                                             .list<&S::m_transitions>("Transition")
                                             .converters(&S::getConverter);
    return schema;
}

} // namespace kz
