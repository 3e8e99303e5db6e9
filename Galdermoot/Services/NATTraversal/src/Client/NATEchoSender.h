#pragma once

#include "ViroriDeze/Transport/Interface/StationURL.h"
#include "ViroriDeze/Transport/NAT/NATEchoProvider.h"

namespace Vexmar {

// The NAT engine's echo target: each echo request goes, wrapped in a reliable-UDP USER packet of
// the NAT echo stream (port 1 at both ends), to the back end's secure server at its udp address.
class NATEchoSender : public NATEchoProvider {
public:
    // Stream type 7 (NAT echo) << 4 | port 1.
    static constexpr qByte kEchoStreamPort = 0x71;

    bool Build(Buffer& oInput, Buffer& oOutput, StationURL& oDestination) override;

    StationURL& GetTarget() { return m_oTarget; }
    void SetTarget(const StationURL& oTarget) { m_oTarget = oTarget; }

private:
    StationURL m_oTarget{"udp:/"};
};

} // namespace Vexmar
