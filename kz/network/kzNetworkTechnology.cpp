/*
 * Holds what the technologies share: default settings set at construction, their replacement from
 * a configuration section, and descriptor-to-name lookups.
 */
#include "kz/network/kzNetworkTechnology.h"

#include "kz/base/kzConfigLoader.h"

namespace kz::network {

namespace {

// Indexed by descriptor, so order matters: 12 gives "win32". Dropping a name still compiles but
// leaves a null pointer at the end.
const char* const kConfigNames[NetworkTechnology::kDescCount] = {
    "none", "common", "sdl", "gamespy", "snap", "snapmobile", "ngage", "psp", "nds", "series60", "linux", "xbox",
    "win32",
};

} // namespace

NetworkTechnology::NetworkTechnology(int32_t desc, const char* name, uint8_t active) : m_desc(desc)
{
    m_settings.m_parameters.at(ComponentSettings::ParameterName) = name;
    // The cast has the byte formatted as a number, not a character.
    m_settings.m_parameters.at(ComponentSettings::ParameterActive) = String(static_cast<unsigned>(active));
}

void NetworkTechnology::configure(const String& name, ConfigLoader& loader)
{
    loader.loadSettings(name, &m_settings);
}

const char* NetworkTechnology::getDescName(int32_t desc)
{
    // Built once, on the first call.
    static const SettingEnumeration names(Settings::kDescNames);
    return names.getName(desc);
}

const char* NetworkTechnology::getConfigName(int32_t desc)
{
    return desc >= 0 && desc < kDescCount ? kConfigNames[desc] : "";
}

} // namespace kz::network
