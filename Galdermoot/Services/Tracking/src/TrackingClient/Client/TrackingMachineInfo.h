#pragma once

#include "ViroriDeze/Platform/Core/String.h"

#include <cstdint>
#include <vector>

namespace Vexmar {

class BackEndServices;

// The machine as the tracking service knows it: the MAC address of the adapter that reaches the
// service (12 lower-case hex digits) and the IPv4 number the back end sees the client at.
class TrackingMachineInfo {
public:
    static constexpr const qChar* kDefaultMac = "DEADDEADBEEF";

    // The tracking service's address (dotted text; a host name gives no best interface).
    void SetDestination(const String& strAddress) { m_strDestination = strAddress; }
    void SetBackEndServices(BackEndServices* pServices) { m_pServices = pServices; }

    // The MAC text; on failure it is kDefaultMac.
    bool RetrieveMachineID();
    // The MAC text and the IP number; true only when the back-end object is known and the MAC was
    // found.
    bool RetrieveMachineInfo();

    const String& GetMac() const { return m_strMac; }
    qUnsignedInt32 GetIPN() const { return m_uiIPN; }
    const String& GetDestination() const { return m_strDestination; }

    // A MAC the service can tell machines by: 6 bytes, globally administered unicast, and not one
    // of a virtual machine's adapters.
    static bool IsUsableMac(const std::vector<std::uint8_t>& hardware);
    static String FormatMac(const std::vector<std::uint8_t>& hardware);

private:
    String m_strMac;
    qUnsignedInt32 m_uiIPN = 0;
    String m_strDestination;
    BackEndServices* m_pServices = nullptr;
};

} // namespace Vexmar
