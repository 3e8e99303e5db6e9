#include "kz/mp/kzLANSessionServer.h"

namespace kz::mp {

const SettingsSchema& LANSessionServer::Settings::schema()
{
    using S = LANSessionServer::Settings;
    static const SettingsSchema schema = SettingsSchema::of<S>().table<&S::m_parameters>(S::kParameterNames);
    return schema;
}

} // namespace kz::mp
