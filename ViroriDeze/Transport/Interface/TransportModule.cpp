#include "ViroriDeze/Transport/Interface/TransportModule.h"

#include "ViroriDeze/SDK.h"
#include "ViroriDeze/Transport/Interface/RootTransport.h"
#include "ViroriDeze/Transport/VXUDP/Packet.h"

namespace Vexmar {

void TransportModule::Install()
{
    SDKInstallStaticStep(SdkStepPackets, &Packet::StaticInitialize, &Packet::StaticTeardown);
    SDKInstallStaticStep(SdkStepRootTransport, &RootTransport::StaticInitialize, &RootTransport::StaticTeardown);
}

} // namespace Vexmar
