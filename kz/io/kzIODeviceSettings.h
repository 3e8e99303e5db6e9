#pragma once

// Standalone name of kz::io::IODevice::Settings (naming scheme: kz/system/kzComponentSettings.h).

#include "kz/base/kzSettings.h"

namespace kz::io {

// How an I/O device delivers its events: on the producing thread, through the main thread's
// queue, or through an interrupt.
class IODeviceSettings : public SettingsOf<IODeviceSettings> {
public:
    KZ_SETTING_ENUM(Mode, ModeNone, ModeDirect, ModeBuffered, ModeConcurrent);

    SettingNumber m_mode;

    static const SettingsSchema& schema();
};

} // namespace kz::io
