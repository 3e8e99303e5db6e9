/*
 * Fills the network subsystem with its registries and adds RDP sockets to them. Registration
 * supplies the creating function, configure installs the registries that are absent and passes on
 * the subsystem's settings, and init then extends what they hold. configure has to come before
 * init, which skips a registry that is not there.
 */
#include "kz/network/kzCommonTechnology.h"

#include "kz/network/kzAddressFactory.h"
#include "kz/network/kzConnectionFactory.h"
#include "kz/network/kzConnectionManager.h"
#include "kz/network/kzNetworkSubSystem.h"
#include "kz/network/kzProtocolFactory.h"
#include "kz/network/kzRDPSocketFactory.h"
#include "kz/network/kzServiceFactory.h"

namespace kz::network {

namespace {

NetworkTechnology* createCommonTechnology()
{
    return CommonTechnology::createInstance();
}

} // namespace

CommonTechnology::CommonTechnology() : NetworkTechnology(Settings::DescCommon, "", 1) {}

CommonTechnology::~CommonTechnology()
{
    // Only the registered instance clears the singleton; destroying another one leaves the pointer
    // as it is.
    if (Singleton<CommonTechnology>::getInstance() == this)
        Singleton<CommonTechnology>::setInstance(nullptr);
}

void CommonTechnology::configure(const String& name, ConfigLoader& loader)
{
    NetworkTechnology::configure(name, loader);
    NetworkSubSystem* network = NetworkSubSystem::getInstance();
    if (network == nullptr)
        return;
    // A registry that is already installed is kept, so one set earlier takes the place of the
    // standard one.
    if (network->getServiceFactory() == nullptr)
        network->setServiceFactory(new ServiceFactory());
    if (network->getProtocolFactory() == nullptr)
        network->setProtocolFactory(new ProtocolFactory());
    // The connection factory is built with the protocol factory's pointer, so the protocol factory
    // has to be in place by now.
    if (network->getConnectionFactory() == nullptr)
        network->setConnectionFactory(new ConnectionFactory(network->getProtocolFactory()));
    if (network->getConnectionManager() == nullptr)
        network->setConnectionManager(new ConnectionManager());
    if (network->getAddressFactory() == nullptr)
        network->setAddressFactory(new AddressFactory());

    NetworkSubSystem::Settings& settings = network->getNetworkSettings();
    // The registries get pointers into the subsystem's own settings, not to locals, and a registry
    // that was kept is given them as well.
    network->getAddressFactory()->configure(&settings.m_addresses);
    network->getConnectionFactory()->configure(&settings.m_connection, &settings.m_sockets, &settings.m_streams);
    network->getProtocolFactory()->setDescriptors(&settings.m_protocols);
    network->getServiceFactory()->configure(&settings.m_services);
}

bool CommonTechnology::init()
{
    // A false from the base is not by itself a failure: a technology that is already initialised
    // still answers true, without adding a second socket factory.
    if (!NetworkTechnology::init())
        return m_state == StateInitialized;
    if (NetworkSubSystem* network = NetworkSubSystem::getInstance()) {
        if (ConnectionFactory* connections = network->getConnectionFactory())
            connections->addSocketFactory(new RDPSocketFactory());
        if (ProtocolFactory* protocols = network->getProtocolFactory())
            protocols->setProtocolOption(ProtocolSettings::DescRUDP, ProtocolSettings::OptionSocket,
                                         SocketSettings::DescRDP);
    }
    m_state = StateInitialized;
    return true;
}

bool registerCommonTechnology()
{
    return NetworkSubSystem::registerTechnology(NetworkTechnologySettings::DescCommon, &createCommonTechnology);
}

} // namespace kz::network
