#pragma once

#include "kz/network/kzNetworkSettings.h"
#include "kz/system/kzComponent.h"

#include <cstdint>

namespace kz::network {

// A platform layer of the network stack, created, configured and initialised by the network
// subsystem from its "Component" sections.
class NetworkTechnology : public Component {
public:
    using Settings = NetworkTechnologySettings;
    using Desc = NetworkTechnologySettings::Desc;

    static constexpr int32_t kDescCount = 13;

    enum State : int32_t {
        StateNone = 0,
        StateInitialized = 2,
    };

    // Names itself name and active (as the decimal text of the byte) until the configuration
    // replaces its settings.
    NetworkTechnology(int32_t desc, const char* name, uint8_t active);
    ~NetworkTechnology() override = default;
    NetworkTechnology(const NetworkTechnology&) = delete;
    NetworkTechnology& operator=(const NetworkTechnology&) = delete;

    // Fills the settings from the configuration section of that name.
    void configure(const String& name, ConfigLoader& loader) override;
    // True when the technology is not initialised yet: the derived class then does its work.
    bool init() override { return m_state == StateNone; }
    void uninit() override { m_state = StateNone; }

    int32_t getDesc() const { return m_desc; }
    int32_t getState() const { return m_state; }
    Settings& getSettings() { return m_settings; }
    const Settings& getSettings() const { return m_settings; }

    // "DescWin32", ...; "<invalid>" outside the table.
    static const char* getDescName(int32_t desc);
    // The component name in lower case ("common", "win32"); empty outside the table.
    static const char* getConfigName(int32_t desc);

protected:
    int32_t m_state = StateNone;
    int32_t m_desc;
    Settings m_settings;
};

} // namespace kz::network
