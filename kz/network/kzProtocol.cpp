/*
 * Answers questions about a protocol layer from its configured descriptor. The static readers work
 * on any descriptor, so a table can be searched without creating layers, and the member getters
 * apply them to the layer's own copy, which is also what setOption writes to.
 */
#include "kz/network/kzProtocol.h"

#include "kz/base/kzLogSink.h"
#include "kz/system/kzComponent.h"

namespace kz::network {

Protocol::Protocol(int32_t desc, const Settings& descriptor) : m_desc(desc), m_descriptor(descriptor) {}

bool Protocol::init()
{
    // Calling init again is harmless: the state stays initialised and the result is true again.
    if (m_protocolState == StateNew)
        m_protocolState = StateInitialized;
    return m_protocolState == StateInitialized;
}

bool Protocol::hasOption(int32_t option, int32_t value) const
{
    // An option that was not configured reads 0, so asking for the value 0 is true for it as well;
    // isOptionSet tells the two apart.
    return getOption(option) == value;
}

int32_t Protocol::onOptionReceived(int32_t option, int32_t value)
{
    KZ_LOG_INFO("Option %u received (val=%u)\n", static_cast<unsigned>(option), static_cast<unsigned>(value));
    return 0;
}

int32_t Protocol::onOptionRequested(int32_t option, int32_t& ret)
{
    ret = getOption(option);
    KZ_LOG_INFO("Option %u requested (ret=%u)\n", static_cast<unsigned>(option), static_cast<unsigned>(ret));
    return 0;
}

void Protocol::setOption(int32_t option, int32_t value)
{
    if (option > 0)
        Settings::optionAt(m_descriptor.m_options, option).set(value);
}

uint32_t Protocol::propertySetOf(const Settings& descriptor)
{
    uint32_t set = 0;
    const int count = descriptor.m_properties.getCount();
    // Properties 0 and 3 non-zero give 1 | 8 = 9. Entries from the thirteenth on do not enter the
    // set.
    for (int i = 0; i < count && i < 12; ++i)
        if (descriptor.m_properties[i].value != 0)
            set |= 1u << i;
    return set;
}

int32_t Protocol::layerOf(const Settings& descriptor)
{
    return parseInt(Component::parameterText(descriptor.m_parameters, Settings::ParameterLayer).getData());
}

const String& Protocol::nameOf(const Settings& descriptor)
{
    return Component::parameterText(descriptor.m_parameters, Settings::ParameterName);
}

int32_t Protocol::optionOf(const Settings& descriptor, int32_t option)
{
    // The bounds are checked before indexing, so an unknown option yields 0.
    return option >= 0 && option < descriptor.m_options.getCount() ? descriptor.m_options[option].value : 0;
}

bool Protocol::optionIsSet(const Settings& descriptor, int32_t option)
{
    return option >= 0 && option < descriptor.m_options.getCount() && descriptor.m_options[option].isSet();
}

const char* Protocol::getLayerName(int32_t layer)
{
    static const SettingEnumeration names(Settings::kLayerNames);
    return names.getName(layer);
}

const char* Protocol::getPropertyName(int32_t property)
{
    static const SettingEnumeration names(Settings::kPropertyNames);
    return names.getName(property);
}

} // namespace kz::network
