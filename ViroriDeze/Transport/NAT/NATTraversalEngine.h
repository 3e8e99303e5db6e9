#pragma once

#include "ViroriDeze/Platform/Core/CriticalSection.h"
#include "ViroriDeze/Platform/Core/MemAllocator.h"
#include "ViroriDeze/Platform/Core/RootObject.h"
#include "ViroriDeze/Platform/Core/Time.h"
#include "ViroriDeze/Transport/Interface/TransportAdapter.h"
#include "ViroriDeze/Transport/NAT/URLProbe.h"

#include <functional>
#include <list>
#include <set>

namespace Vexmar {

class CallContext;
class JobGetPublicURL;
class NATEchoProvider;
class NATRelayInterface;
class NATStreamHandler;
class NATTransportAdapter;

// Lets two stations behind address-translating routers find addresses at which they reach each
// other: it probes candidate URLs of remote stations, asks the back end (through a relay) to make
// them probe back, learns this station's public URL from an echo server and keeps the mapping
// open. Messages of udp URLs go through the application's adapter, those of vxudp URLs through
// the NAT stream of the network's transport. One per Network.
class NATTraversalEngine : public RootObject {
public:
    enum MessageType : qByte { PROBE = 0, PROBE_REPLY = 1, ECHO = 2, KEEP_ALIVE = 3 };
    static constexpr qUnsignedInt32 kProbeMessageSize = 13;
    static constexpr qUnsignedInt32 kUpdatePeriodMs = 500;
    static constexpr qUnsignedInt32 kProbeLifetimeMs = 60000;
    static constexpr qUnsignedInt32 kMaxUnansweredProbes = 10;
    // After an answer a probe goes once in this period.
    static constexpr qUnsignedInt32 kAnsweredProbePeriodMs = 60000;
    static constexpr qUnsignedInt32 kDefaultKeepAlivePeriodMs = 30000;
    static constexpr qUnsignedInt32 kNoKeepAlive = 0xFFFFFFFFu;
    static constexpr qUnsignedInt32 kEchoCapacity = 1024;

    NATTraversalEngine();
    virtual ~NATTraversalEngine();
    NATTraversalEngine(const NATTraversalEngine&) = delete;
    NATTraversalEngine& operator=(const NATTraversalEngine&) = delete;

    // Probes every URL of the list, asking the back end to make each target probe back; true when
    // any URL was taken.
    virtual bool PrepareNATTraversal(StationURLList& lstURLs);
    virtual bool PrepareNATTraversal(StationURL& oURL);
    // The network's hooks after creating the engine and before destroying it.
    virtual bool OnNetworkStart() { return true; }
    virtual bool OnNetworkStop() { return true; }

    void RegisterCID(qUnsignedInt32 cid);
    void UnregisterCID(qUnsignedInt32 cid);
    bool RegisterRelay(NATRelayInterface* pRelay);
    bool UnregisterRelay(NATRelayInterface* pRelay);
    bool RegisterEcho(NATEchoProvider* pEcho);
    bool UnregisterEcho(NATEchoProvider* pEcho);
    bool RegisterNATTransportAdapter(qUnsignedInt32 uiURLType, NATTransportAdapter* pAdapter);
    bool UnregisterNATTransportAdapter(qUnsignedInt32 uiURLType);

    // A new probe of the URL (true), or the matching one's lifetime renewed (false). False without
    // a relay, and for a URL of another type than the probes already listed.
    bool AddURLToProbe(StationURL& oURL, bool bRelayRequest);
    // The matching probe's ping time (none: 0xFFFFFFFF) and whether its probes are spent (no
    // probe: spent).
    qUnsignedInt32 GetPingTime(StationURL& oURL, bool* pbFinished);
    // The matching probe's URL, when it differs from the given one (its port moved).
    bool GetUpdatedURL(StationURL& oURL, StationURL& oUpdated);

    // Learns the public udp URL from the echo server; completes the call context.
    bool FetchPublicURL(CallContext* pContext, qUnsignedInt32 uiURLType, qInt32 iJobKind);
    bool GetPublicURL(qUnsignedInt32 uiURLType, StationURL* pURL);

    // One NAT message from a station (a udp source through the adapter, a vxudp one through the
    // NAT stream).
    void HandleMessage(StationURL& oSource, const qByte* pData, qUnsignedInt32 uiSize);
    // The periodic work: probes, relay requests and keep-alives.
    void Update();

    qUnsignedInt32 GetLocalCID() const { return m_cidLocal; }
    qUnsignedInt32 GetNbCIDs() const { return static_cast<qUnsignedInt32>(m_setCIDs.size()); }
    NATTransportAdapter* GetAdapter() const { return m_pAdapter; }
    NATStreamHandler* GetStreamHandler() const { return m_pStreamHandler; }
    qUnsignedInt32 GetNbProbes();
    qUnsignedInt32 GetKeepAlivePeriod() const { return m_uiKeepAlivePeriod; }
    void SetKeepAlivePeriod(qUnsignedInt32 uiPeriodMs) { m_uiKeepAlivePeriod = uiPeriodMs; }

    // The public-URL job's calls.
    void SendEcho(MessageType eType);
    void OnPublicURLJobGone(JobGetPublicURL* pJob);

private:
    template <typename T>
    using PointerSet = std::set<T*, std::less<T*>, MemAllocator<T*>>;
    using CIDSet = std::set<qUnsignedInt32, std::less<qUnsignedInt32>, MemAllocator<qUnsignedInt32>>;
    using ProbeList = std::list<URLProbe, MemAllocator<URLProbe>>;

    // True with a relay; traces the refusal otherwise.
    bool HasRelayForPreparing();
    void SendProbe(bool bReply, StationURL& oURL, qUnsignedInt64 uiTime);
    // Header (when the adapter gives one) and message to a udp URL through the adapter.
    void SendThroughAdapter(StationURL& oURL, const qByte* pData, qUnsignedInt32 uiSize);
    void HandleEchoReply(StationURL& oSource, const qByte* pData, qUnsignedInt32 uiSize);
    void HandleProbe(bool bReply, StationURL& oSource, qUnsignedInt32 cidSender, qUnsignedInt64 uiTime);
    void UpdateProbe(StationURL& oSource, qUnsignedInt64 uiTime);
    void UpdateProbes(StationURLList& lstVXUDPRequests, StationURLList& lstUDPRequests);
    void TraceCIDs(const qChar* szVerb, qUnsignedInt32 cid);

    qUnsignedInt32 m_cidLocal = 0;
    CIDSet m_setCIDs;
    NATStreamHandler* m_pStreamHandler = nullptr;
    CriticalSection m_csList;
    ProbeList m_lstProbes;
    Time m_tNextUpdate;
    qUnsignedInt32 m_uiKeepAlivePeriod = kDefaultKeepAlivePeriodMs;
    Time m_tNextKeepAlive;
    NATTransportAdapter* m_pAdapter = nullptr;
    JobGetPublicURL* m_pJobGetPublicURL = nullptr;
    PointerSet<NATRelayInterface> m_setRelays;
    PointerSet<NATEchoProvider> m_setEchoes;
};

} // namespace Vexmar
