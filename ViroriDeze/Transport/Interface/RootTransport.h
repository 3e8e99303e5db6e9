#pragma once

#include "ViroriDeze/Platform/Core/PerfCounter.h"
#include "ViroriDeze/Platform/Core/RootObject.h"
#include "ViroriDeze/Transport/Interface/EmulationDevice.h"
#include "ViroriDeze/Transport/Interface/TransportStreamManager.h"

#include <vector>

namespace Vexmar {

class Buffer;
class StationURL;
class VNATDevice;

// What every transport has whatever carries its datagrams: the MTU, the delivery mode, the
// per-second statistics, the two emulation devices and the preferred port; and, process-wide, the
// default port, the drop list and the virtual-NAT device.
class RootTransport : public RootObject {
public:
    // The statistics, in the order of the counter block.
    enum Counter : qUnsignedInt32 {
        BitsSent,
        BitsReceived,
        PacketsSent,
        PacketsReceived,
        PacketsLost,
        UnreliablePacketsXmit,
        ReliablePacketsXmit,
        ReliablePacketsRexmit,
        RoutedPacketsXmit,
        RoutedBitsXmit,
        ForwardedPacketsXmit,
        ForwardedBitsXmit,
        UnreliableSendsRefused,
    };
    static constexpr qUnsignedInt32 kDefaultMTU = 1000;
    static constexpr qUnsignedInt16 kDefaultPort = 3074;

    RootTransport();
    virtual ~RootTransport();
    RootTransport(const RootTransport&) = delete;
    RootTransport& operator=(const RootTransport&) = delete;

    virtual qResult Initialize();
    // The base transport sends nothing raw.
    virtual qResult SendRaw(StationURL* pStationURL, Buffer* pBuffer);

    qUnsignedInt32 GetMTU() const { return m_uiMTU; }
    void SetMTU(qUnsignedInt32 uiMTU) { m_uiMTU = uiMTU; }
    bool IsSynchronousDelivery() const { return m_bSynchronousDelivery; }
    void SetSynchronousDelivery(bool bOn) { m_bSynchronousDelivery = bOn; }
    qUnsignedInt16 GetPreferredPort() const { return m_uiPreferredPort; }
    void SetPreferredPort(qUnsignedInt16 uiPort) { m_uiPreferredPort = uiPort; }

    void AddToCounter(Counter eCounter, qUnsignedInt32 uiAmount) { m_oCounters.Add(eCounter, uiAmount); }
    void SubtractFromCounter(Counter eCounter, qUnsignedInt32 uiAmount) { m_oCounters.Subtract(eCounter, uiAmount); }
    const PerfCounter& GetCounter(Counter eCounter) const { return *m_oCounters.Get(eCounter); }

    EmulationDevice& GetOutgoingDevice() { return m_oOutgoingDevice; }
    EmulationDevice& GetIncomingDevice() { return m_oIncomingDevice; }
    TransportStreamManager& GetStreamManager() { return m_oTransportStreamManager; }

    // The default port and the drop list, made by the SDK's start-up and undone by its shutdown.
    static void StaticInitialize();
    static void StaticTeardown();
    // The calling context's default UDP port (3074 unless changed).
    static qUnsignedInt16 GetDefaultPort();
    static void SetDefaultPort(qUnsignedInt16 uiPort);
    // IPv4 addresses in host order whose datagrams are ignored; null outside the start-up.
    static std::vector<qUnsignedInt32>* GetDropIPList();
    static void RegisterVNATDevice(VNATDevice* pDevice);
    static void UnregisterVNATDevice(VNATDevice* pDevice);
    static VNATDevice* GetVNATDevice();
    // The names and descriptions of the counters, which every end point's own copy shares.
    using CounterNaming = PerfCounterBlock::Naming[PerfCounterBlock::kNbCounters];
    static const CounterNaming& GetCounterNaming();

private:
    qUnsignedInt32 m_uiMTU = kDefaultMTU;
    bool m_bSynchronousDelivery = true;
    PerfCounterBlock m_oCounters;
    EmulationDevice m_oOutgoingDevice;
    EmulationDevice m_oIncomingDevice;
    TransportStreamManager m_oTransportStreamManager;
    qUnsignedInt16 m_uiPreferredPort = 0;
};

} // namespace Vexmar
