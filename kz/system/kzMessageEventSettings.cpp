/*
 * Builds the settings schema once, on the first call, and returns that same object afterwards.
 */
#include "kz/system/kzMessageEventSettings.h"

namespace kz {

const SettingsSchema& MessageEventSettings::schema()
{
    using S = MessageEventSettings;
    static const SettingsSchema schema = SettingsSchema::of<S>().flags<&S::m_flags>(S::kFlagNames);
    return schema;
}

} // namespace kz
