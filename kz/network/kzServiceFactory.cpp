/*
 * Goes through the configured service descriptors and looks up a service for the active ones; the
 * lookup returns only null, so no connection gains a service here.
 */
#include "kz/network/kzServiceFactory.h"

#include "kz/base/kzLogSink.h"
#include "kz/network/kzConnection.h"
#include "kz/network/kzService.h"

namespace kz::network {

Service* ServiceFactory::getService(int32_t index)
{
    if (index == ServiceSettings::DescPingPonger)
        KZ_LOG_FATAL("Not implemented\n");
    return nullptr;
}

void ServiceFactory::attachServices(Connection& connection)
{
    if (m_services == nullptr)
        return;
    for (int i = 0; i < m_services->getCount(); ++i) {
        ServiceSettings& descriptor = (*m_services)[i];
        // An inactive descriptor is skipped before the lookup, so it can't set off the fatal log
        // there.
        if (Settings::parameterAt(descriptor.m_parameters, ServiceSettings::ParameterActive).value == 0)
            continue;
        if (Service* service = getService(i))
            connection.addService(service);
    }
}

} // namespace kz::network
