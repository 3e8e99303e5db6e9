#include "Source/multiplayer/tLANGameProcessor.h"

#include "kz/base/kzLogSink.h"

LANGameProcessor::~LANGameProcessor() { forgetSessionClient(m_lanClient); }

void LANGameProcessor::init()
{
    KZ_LOG_INFO("Initializing LAN...\n");
    // [call site] kz::mp::LANSessionClient: the online subsystem's session-client slot marked
    // empty, then the LAN client's own init.
    installSessionClient(m_lanClient);
    MPGameProcessor::init();
}

void LANGameProcessor::reset()
{
    // [call site] kz::mp::LANSessionClient: the LAN client's deinit, before the session goes.
    MPGameProcessor::reset();
}
