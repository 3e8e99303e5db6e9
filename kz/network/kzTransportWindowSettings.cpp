/*
 * Builds the schema on the first call and returns that same object on every later one.
 */
#include "kz/network/kzTransportWindowSettings.h"

namespace kz::network {

const SettingsSchema& TransportWindowSettings::schema()
{
    using S = TransportWindowSettings;
    static const SettingsSchema schema = SettingsSchema::of<S>().table<&S::m_options>(S::kOptionNames);
    return schema;
}

} // namespace kz::network
