#pragma once

#include "kz/base/kzSettings.h"

#include <cstdint>

namespace kz::network {

// The sizes of a transport window: the datagram size and the byte limits of the window.
class TransportWindowSettings : public SettingsOf<TransportWindowSettings> {
public:
    KZ_SETTING_ENUM(Option, OptionNone, OptionMTU, OptionSize, OptionMaximumSize);

    SettingArray<SettingNumber> m_options;

    // An option's value; one that is not set reads 0.
    int32_t get(int32_t option) const
    {
        return option >= 0 && option < m_options.getCount() ? m_options[option].value : 0;
    }
    void set(int32_t option, int32_t value) { m_options.at(option).set(value); }

    static const SettingsSchema& schema();
};

} // namespace kz::network
