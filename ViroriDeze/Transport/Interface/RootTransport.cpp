/*
 * Supplies the parts that transports share: default answers for the virtual calls, the naming of
 * the statistics and three process-wide pointers. The default port and the drop list exist between
 * StaticInitialize and StaticTeardown; outside that span GetDefaultPort falls back to the
 * constant, while GetDropIPList returns null and its callers must test for it. The virtual-NAT
 * device is merely pointed at, so whoever registers it keeps ownership and must unregister it
 * before it goes.
 */
#include "ViroriDeze/Transport/Interface/RootTransport.h"

#include "ViroriDeze/Core/PseudoGlobalVariable.h"
#include "ViroriDeze/Platform/Core/Result.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"

namespace Vexmar {

namespace {
// Rows are matched to RootTransport::Counter by position: BitsSent is 0 and names the first row,
// UnreliableSendsRefused is 12 and names the thirteenth. A new counter needs its row at the same
// place as its enumerator.
const PerfCounterBlock::Naming kCounterNaming[PerfCounterBlock::kNbCounters] = {
    {"bits sent", "Counts the number of bits sent per second by the transport layer"},
    {"bits received", "Counts the number of bits received per second by the transport layer"},
    {"packets sent", "Counts the total number of packets sent per second by the transport layer"},
    {"packets received", "Counts the total number of packets received per second by the transport layer"},
    {"packets lost", "Counts the total number of transport packets lost over one second"},
    {"unreliable packets xmit", "Counts the number of unreliable (UDP) packets transmitted per second"},
    {"reliable packets xmit", "Counts the number of reliable (VXUDP) packets transmitted per second"},
    {"reliable packets rexmit", "Counts the number of reliable (VXUDP) packets retransmitted per second"},
    {"Routed packets xmit", "Counts the number of packets routed per second by the transport layer"},
    {"Routed bits xmit", "Counts the number of routed packets in bits per second"},
    {"Forwarded packets xmit", "Counts the number of packets forwarded per second"},
    {"Forwarded bits xmit", "Counts the number forwarded packets in bits per second"},
    {"unreliable sends refused", "Counts the number of unreliable messages refused for their size per second"},
};

PseudoGlobalVariable<qUnsignedInt16>* s_pDefaultPort = nullptr;
std::vector<qUnsignedInt32>* s_pDropIPList = nullptr;
VNATDevice* s_pVNATDevice = nullptr;
} // namespace

// The stream manager receives this before any derived part exists, so a virtual call made through
// it during construction would reach RootTransport's own version.
RootTransport::RootTransport() : m_oCounters(kCounterNaming), m_oTransportStreamManager(this) {}

RootTransport::~RootTransport() = default;

qResult RootTransport::Initialize() { return QResult::Success; }

qResult RootTransport::SendRaw(StationURL*, Buffer*) { return QResult::NotImplemented; }

void RootTransport::StaticInitialize()
{
    s_pDefaultPort = new PseudoGlobalVariable<qUnsignedInt16>(kDefaultPort);
    s_pDropIPList = new std::vector<qUnsignedInt32>();
}

void RootTransport::StaticTeardown()
{
    delete s_pDefaultPort;
    // The null brings GetDefaultPort back to its constant, 3074.
    s_pDefaultPort = nullptr;
    delete s_pDropIPList;
    s_pDropIPList = nullptr;
}

qUnsignedInt16 RootTransport::GetDefaultPort()
{
    return s_pDefaultPort != nullptr ? s_pDefaultPort->GetCurrent() : kDefaultPort;
}

void RootTransport::SetDefaultPort(qUnsignedInt16 uiPort)
{
    VX_SYSTEMCHECK(s_pDefaultPort != NULL);
    // Before StaticInitialize there is nowhere to keep the port, so the value is dropped.
    // Otherwise it is set for the calling context alone.
    if (s_pDefaultPort != nullptr)
        s_pDefaultPort->GetCurrent() = uiPort;
}

std::vector<qUnsignedInt32>* RootTransport::GetDropIPList() { return s_pDropIPList; }

void RootTransport::RegisterVNATDevice(VNATDevice* pDevice) { s_pVNATDevice = pDevice; }

void RootTransport::UnregisterVNATDevice(VNATDevice* pDevice)
{
    VX_SYSTEMCHECK_TEXT(pDevice == s_pVNATDevice, "pDevice == m_pVNATDevice");
    s_pVNATDevice = nullptr;
}

VNATDevice* RootTransport::GetVNATDevice() { return s_pVNATDevice; }

const RootTransport::CounterNaming& RootTransport::GetCounterNaming() { return kCounterNaming; }

} // namespace Vexmar
