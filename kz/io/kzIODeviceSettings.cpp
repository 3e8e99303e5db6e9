/*
 * Builds the settings schema once, on first use, tying m_mode to its mode names.
 */
#include "kz/io/kzIODeviceSettings.h"

namespace kz::io {

const SettingsSchema& IODeviceSettings::schema()
{
    using S = IODeviceSettings;
    static const SettingsSchema schema = SettingsSchema::of<S>().value<&S::m_mode>(S::kModeNames);
    return schema;
}

} // namespace kz::io
