/*
 * Builds, for each settings class, the table that ties configuration keys to the members they
 * fill. Each schema() builds its table in a function-local static on the first call and returns
 * the same object afterwards, so no caller depends on the order in which source files are
 * initialised. Members are given as template arguments and checked by the compiler, while the key
 * strings are not. Nested sections follow the member types: a connection holds a send queue, which
 * holds a list of priority queues.
 */
#include "kz/network/kzNetworkSettings.h"

namespace kz::network {

const SettingsSchema& AddressSettings::schema()
{
    using S = AddressSettings;
    static const SettingsSchema schema = SettingsSchema::of<S>().declared("Type").value<&S::m_name>("Name");
    return schema;
}

const SettingsSchema& PrioritySettings::schema()
{
    using S = PrioritySettings;
    // The class names given to conversion are what lets a table of numbers accept a word such as
    // "high".
    static const SettingsSchema schema =
        SettingsSchema::of<S>().conversion(S::kClassNames).table<&S::m_parameters>(S::kParameterNames);
    return schema;
}

const SettingsSchema& ProtocolSettings::schema()
{
    using S = ProtocolSettings;
    // The layer shares its table with the protocol's name, which is text, so its converted number
    // has to be kept as text too.
    static const SettingsSchema schema = SettingsSchema::of<S>()
                                             .description(S::kDescNames)
                                             .conversion(S::kLayerNames)
                                             .table<&S::m_parameters>(S::kParameterNames)
                                             .table<&S::m_options>(S::kOptionNames)
                                             .table<&S::m_properties>(S::kPropertyNames);
    return schema;
}

const SettingsSchema& StreamSettings::schema()
{
    using S = StreamSettings;
    // The flags go into one plain integer mask that starts at 0, not into a table with an entry
    // for each name.
    static const SettingsSchema schema = SettingsSchema::of<S>()
                                             .description(S::kDescNames)
                                             .conversion(S::kTypeNames)
                                             .flags<&S::m_flags>(S::kFlagNames)
                                             .table<&S::m_parameters>(S::kParameterNames)
                                             .subsection<&S::m_priority>("Priority");
    return schema;
}

const SettingsSchema& ServiceSettings::schema()
{
    using S = ServiceSettings;
    // The name is a key of its own here, not an entry of the parameter table as it is for
    // protocols and streams.
    static const SettingsSchema schema = SettingsSchema::of<S>()
                                             .description(S::kDescNames)
                                             .table<&S::m_parameters>(S::kParameterNames)
                                             .value<&S::m_name>("Name");
    return schema;
}

const SettingsSchema& PriorityQueueSettings::schema()
{
    using S = PriorityQueueSettings;
    // The class names stand in for a description, which gives the list in PacketSendQueueSettings
    // an index for each queue.
    static const SettingsSchema schema =
        SettingsSchema::of<S>().description(S::kTypeNames).table<&S::m_options>(S::kOptionNames);
    return schema;
}

const SettingsSchema& PacketSendQueueSettings::schema()
{
    using S = PacketSendQueueSettings;
    static const SettingsSchema schema = SettingsSchema::of<S>().list<&S::m_priorityQueues>("PriorityQueue");
    return schema;
}

const SettingsSchema& SocketSettings::schema()
{
    using S = SocketSettings;
    static const SettingsSchema schema = SettingsSchema::of<S>()
                                             .description(S::kDescNames)
                                             .table<&S::m_options>(S::kOptionNames)
                                             .table<&S::m_parameters>(S::kParameterNames);
    return schema;
}

const SettingsSchema& NetworkTechnologySettings::schema()
{
    using S = NetworkTechnologySettings;
    // The class adds no data members to ComponentSettings, so only the description is declared.
    static const SettingsSchema schema = SettingsSchema::of<S>().description(S::kDescNames);
    return schema;
}

const SettingsSchema& ConnectionSettings::schema()
{
    using S = ConnectionSettings;
    static const SettingsSchema schema = SettingsSchema::of<S>()
                                             .table<&S::m_properties>(S::kPropertyNames)
                                             .table<&S::m_options>(S::kOptionNames)
                                             .subsection<&S::m_packetSendQueue>("PacketSendQueue");
    return schema;
}

const SettingsSchema& NetworkSubSystemSettings::schema()
{
    using S = NetworkSubSystemSettings;
    // AddressSettings declares no description, so its entries have nothing to be indexed by and
    // can only be appended.
    static const SettingsSchema schema = SettingsSchema::of<S>()
                                             .list<&S::m_networkTechnologies>("NetworkTechnology")
                                             .list<&S::m_sockets>("Socket")
                                             .list<&S::m_protocols>("Protocol")
                                             .list<&S::m_streams>("Stream")
                                             .list<&S::m_services>("Service")
                                             .list<&S::m_addresses>("Address");
    return schema;
}

} // namespace kz::network
