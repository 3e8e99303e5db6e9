/*
 * Registers the transport's static parts with the SDK's start-up as pairs of initialize and
 * teardown functions, each under its own step constant. Only function pointers are passed, so
 * Install does no set-up in its own body.
 */
#include "ViroriDeze/Transport/Interface/TransportModule.h"

#include "ViroriDeze/SDK.h"
#include "ViroriDeze/Transport/Interface/Message.h"
#include "ViroriDeze/Transport/Interface/RootTransport.h"
#include "ViroriDeze/Transport/Interface/TransportSettings.h"
#include "ViroriDeze/Transport/VXUDP/Packet.h"
#include "ViroriDeze/Transport/VXUDP/PacketDispatchQueue.h"
#include "ViroriDeze/Transport/VXUDP/SlidingWindow.h"

namespace Vexmar {

void TransportModule::Install()
{
    SDKInstallStaticStep(SdkStepMessages, &Message::StaticInitialize, &Message::StaticTeardown);
    SDKInstallStaticStep(SdkStepPackets, &Packet::StaticInitialize, &Packet::StaticTeardown);
    // Before this initialize function has run, and again after its teardown, the TransportSettings
    // getters answer with their built-in defaults, so code that reads them at those times still
    // gets a value.
    SDKInstallStaticStep(SdkStepTransportSettings, &TransportSettings::StaticInitialize,
                         &TransportSettings::StaticTeardown);
    SDKInstallStaticStep(SdkStepSlidingWindow, &SlidingWindow::StaticInitialize, &SlidingWindow::StaticTeardown);
    SDKInstallStaticStep(SdkStepDispatchQueue, &PacketDispatchQueue::StaticInitialize,
                         &PacketDispatchQueue::StaticTeardown);
    SDKInstallStaticStep(SdkStepRootTransport, &RootTransport::StaticInitialize, &RootTransport::StaticTeardown);
}

} // namespace Vexmar
