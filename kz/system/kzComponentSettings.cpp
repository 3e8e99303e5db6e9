/*
 * Describes the parameter table to the settings code, built once on first use.
 */
#include "kz/system/kzComponentSettings.h"

namespace kz {

const SettingsSchema& ComponentSettings::schema()
{
    using S = ComponentSettings;
    static const SettingsSchema schema = SettingsSchema::of<S>().table<&S::m_parameters>(S::kParameterNames);
    return schema;
}

} // namespace kz
