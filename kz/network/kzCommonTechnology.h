#pragma once

#include "kz/base/kzSingleton.h"
#include "kz/network/kzNetworkTechnology.h"

namespace kz::network {

// The platform-independent technology: makes the registries of the network subsystem and hands
// them their configuration; carries the reliable UDP protocol over RDP sockets.
class CommonTechnology : public NetworkTechnology, public Singleton<CommonTechnology> {
public:
    CommonTechnology();
    ~CommonTechnology() override;

    // The base configure, then the registries the subsystem lacks, each with its settings.
    void configure(const String& name, ConfigLoader& loader) override;
    // Once: the reliable UDP protocol's socket type becomes RDP. True when initialised.
    bool init() override;
};

// Lets the network subsystem create the common technology. Called from start-up.
bool registerCommonTechnology();

} // namespace kz::network
