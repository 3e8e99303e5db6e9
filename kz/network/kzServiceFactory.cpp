#include "kz/network/kzServiceFactory.h"

#include "kz/base/kzLogSink.h"

namespace kz::network {

Service* ServiceFactory::getService(int32_t index)
{
    if (index == ServiceSettings::DescPingPonger)
        KZ_LOG_FATAL("Not implemented\n");
    return nullptr;
}

} // namespace kz::network
