#include "Source/multiplayer/tLANGameProcessor.h"

#include "kz/base/kzLogSink.h"
#include "kz/mp/kzMultiplayerSubSystem.h"
#include "kz/online/lan/kzLANSessionClient.h"

LANGameProcessor::~LANGameProcessor() { forgetSessionClient(m_lanClient); }

void LANGameProcessor::init()
{
    KZ_LOG_INFO("Initializing LAN...\n");
    // Without a client of its own the processor takes the multiplayer subsystem's.
    if (m_lanClient == nullptr)
        if (kz::mp::MultiplayerSubSystem* multiplayer = kz::mp::MultiplayerSubSystem::getInstance())
            m_lanClient = multiplayer->getLANSessionClient();
    installSessionClient(m_lanClient);
    if (m_lanClient != nullptr && !m_lanClient->init())
        KZ_LOG_WARNING("LAN session client did not start\n");
    MPGameProcessor::init();
}

void LANGameProcessor::reset()
{
    if (auto* lan = dynamic_cast<kz::mp::LANSessionClient*>(m_lanClient))
        lan->deinit();
    MPGameProcessor::reset();
}
