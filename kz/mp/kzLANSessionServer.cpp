/*
 * Builds the schema once, on first call, tying the m_parameters table to its parameter names.
 */
#include "kz/mp/kzLANSessionServer.h"

namespace kz::mp {

const SettingsSchema& LANSessionServerSettings::schema()
{
    using S = LANSessionServerSettings;
    static const SettingsSchema schema = SettingsSchema::of<S>().table<&S::m_parameters>(S::kParameterNames);
    return schema;
}

} // namespace kz::mp
