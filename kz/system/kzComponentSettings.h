#pragma once

// Configuration classes of engine components and of the network, online and state-machine
// layers are written before most of their owners. Each is therefore a standalone class named
// after its owner with the suffix "Settings", in the owner's namespace (kz::ComponentSettings for
// kz::Component, kz::network::StreamSettings for kz::network::Stream,
// kz::network::PriorityQueueSettings for kz::network::PacketSendQueue::PriorityQueue, ...). The
// owner, when it is written, declares
//
//     using Settings = ComponentSettings;
//
// so that the nested name Owner::Settings and the standalone name denote the same class. Code
// that exists before the owner uses the standalone name.

#include "kz/base/kzSettings.h"

namespace kz {

// The parameters that every engine component takes from its configuration. All are texts that
// their readers interpret: a component whose "ParameterActive" is exactly "yes" is created, one
// whose "ParameterThreaded" is exactly "yes" runs on a thread named by "ParameterThreadName".
class ComponentSettings : public SettingsOf<ComponentSettings> {
public:
    KZ_SETTING_ENUM(Parameter, ParameterNone, ParameterName, ParameterActive, ParameterOrder, ParameterLinking,
                    ParameterLibName, ParameterThreaded, ParameterThreadName);

    SettingArray<SettingValue> m_parameters;

    static const SettingsSchema& schema();
};

} // namespace kz
