/*
 * Keeps a list of remote URLs to punch holes towards, and fetches this station's own public URL.
 * PrepareNATTraversal adds a URL to the list; a due Update first hands a new URL to a relay, which
 * asks the other side to probe back, and later sends it PROBEs. HandleMessage takes what arrives:
 * a PROBE is answered, a PROBE_REPLY gives the ping time, an ECHO gives the public URL. The
 * network lock guards the registrations and is taken before the list lock, which guards the
 * probes; readers of the probe list take the list lock alone.
 */
#include "ViroriDeze/Transport/NAT/NATTraversalEngine.h"

#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Core/ByteStream.h"
#include "ViroriDeze/Core/CallContext.h"
#include "ViroriDeze/Core/CallContextRegister.h"
#include "ViroriDeze/Core/Core.h"
#include "ViroriDeze/Core/Scheduler.h"
#include "ViroriDeze/Core/TraceLine.h"
#include "ViroriDeze/Platform/Core/ScopedCS.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Transport/Interface/Network.h"
#include "ViroriDeze/Transport/NAT/JobGetPublicURL.h"
#include "ViroriDeze/Transport/NAT/NATEchoProvider.h"
#include "ViroriDeze/Transport/NAT/NATRelayInterface.h"
#include "ViroriDeze/Transport/NAT/NATStreamHandler.h"
#include "ViroriDeze/Transport/NAT/NATTransportAdapter.h"

#include <cstring>

namespace Vexmar {

namespace {

constexpr qInt32 kPublicTypeBit = 0x2;
// The flag of the traces that report bad messages and a relay without engine.
constexpr qUnsignedInt32 kTraceErrors = TRACE_ALWAYS;

void TraceNAT(const StringStream& line) { TraceLine(TRACE_NAT, line); }

const qChar* ProbeName(bool bReply) { return bReply ? "PROBE_REPLY" : "PROBE"; }

} // namespace

NATTraversalEngine::NATTraversalEngine() = default;

NATTraversalEngine::~NATTraversalEngine()
{
    NetworkLock oLock;
    {
        ScopedCS oList(m_csList);
        while (!m_lstProbes.empty())
            m_lstProbes.pop_front();
    }
    // UnregisterRelay erases from this set, so the loop starts again from begin each time instead
    // of keeping an iterator. The last call also deletes the stream handler. It takes the network
    // lock a second time, so that lock must allow nesting.
    while (!m_setRelays.empty())
        UnregisterRelay(*m_setRelays.begin());
    m_setEchoes.clear();
    m_setCIDs.clear();
    m_cidLocal = 0;
    // The job may outlive the engine; without this its destructor would call OnPublicURLJobGone on
    // a dead object.
    if (m_pJobGetPublicURL != nullptr)
        m_pJobGetPublicURL->DetachEngine();
    m_pJobGetPublicURL = nullptr;
}

// --- Registration -------------------------------------------------------------------------------

void NATTraversalEngine::TraceCIDs(const qChar* szVerb, qUnsignedInt32 cid)
{
    if (!TraceLog::Admits(TRACE_NAT))
        return;
    StringStream line;
    line << szVerb << " CID " << Hex << cid << Dec << ", count " << static_cast<qUnsignedInt32>(m_setCIDs.size())
         << ", LocalCID " << Hex << m_cidLocal;
    TraceNAT(line);
}

void NATTraversalEngine::RegisterCID(qUnsignedInt32 cid)
{
    VX_SYSTEMCHECK_TEXT(cid != 0, "cidLocal!=INVALID_CONNECTIONID");
    NetworkLock oLock;
    if (cid == 0 || m_setCIDs.count(cid) != 0)
        return;
    // The first id registered becomes the local one that probes carry; with 5 and then 7
    // registered it stays 5.
    if (m_setCIDs.empty())
        m_cidLocal = cid;
    m_setCIDs.insert(cid);
    TraceCIDs("Registering", cid);
}

void NATTraversalEngine::UnregisterCID(qUnsignedInt32 cid)
{
    VX_SYSTEMCHECK_TEXT(cid != 0, "cidLocal!=INVALID_CONNECTIONID");
    if (TraceLog::Admits(TRACE_NAT)) {
        StringStream line;
        line << "Unregistering CID " << Hex << cid << " on Engine " << static_cast<const void*>(this);
        TraceNAT(line);
    }
    NetworkLock oLock;
    if (m_setCIDs.erase(cid) == 0)
        return;
    // A local id of 0 stops probes, probe replies and keep-alives until an id is registered again.
    if (m_setCIDs.empty())
        m_cidLocal = 0;
    TraceCIDs("Unregistering", cid);
}

bool NATTraversalEngine::RegisterRelay(NATRelayInterface* pRelay)
{
    VX_SYSTEMCHECK_TEXT(pRelay != NULL, "pRelay!=NULL");
    if (pRelay == nullptr)
        return false;
    NetworkLock oLock;
    if (TraceLog::Admits(TRACE_NAT)) {
        StringStream line;
        line << "Registering Relay " << static_cast<const void*>(pRelay) << " on Engine "
             << static_cast<const void*>(this);
        TraceNAT(line);
    }
    // A relay already in the set is refused and nothing else changes. The set stores the plain
    // pointer, so the relay must stay alive until it is unregistered.
    if (!m_setRelays.insert(pRelay).second)
        return false;
    pRelay->m_pEngine = this;
    // The first relay brings up the stream handler, whose Service drives Update; the first probe
    // pass waits one full update period.
    if (m_setRelays.size() == 1) {
        m_tNextUpdate = Time::GetTime() + static_cast<qInt32>(kUpdatePeriodMs);
        Network* pNetwork = Network::GetInstance();
        m_pStreamHandler = new NATStreamHandler(this, pNetwork != nullptr ? pNetwork->GetTransport() : nullptr);
    }
    return true;
}

bool NATTraversalEngine::UnregisterRelay(NATRelayInterface* pRelay)
{
    NetworkLock oLock;
    // Erased by pointer value before anything is read through it, so an unknown or null relay just
    // gives false.
    if (m_setRelays.erase(pRelay) == 0)
        return false;
    pRelay->m_pEngine = nullptr;
    if (m_setRelays.empty()) {
        delete m_pStreamHandler;
        m_pStreamHandler = nullptr;
    }
    return true;
}

bool NATTraversalEngine::RegisterEcho(NATEchoProvider* pEcho)
{
    VX_SYSTEMCHECK_TEXT(pEcho != NULL, "pEcho!=NULL");
    if (pEcho == nullptr)
        return false;
    NetworkLock oLock;
    if (TraceLog::Admits(TRACE_NAT)) {
        StringStream line;
        line << "Registering Echo " << static_cast<const void*>(pEcho) << " on Engine " << static_cast<const void*>(this);
        TraceNAT(line);
    }
    return m_setEchoes.insert(pEcho).second;
}

bool NATTraversalEngine::UnregisterEcho(NATEchoProvider* pEcho)
{
    NetworkLock oLock;
    return m_setEchoes.erase(pEcho) != 0;
}

bool NATTraversalEngine::RegisterNATTransportAdapter(qUnsignedInt32 uiURLType, NATTransportAdapter* pAdapter)
{
    // The transport thread sends through the adapter under the same lock.
    NetworkLock oLock;
    if (TraceLog::Admits(TRACE_NAT)) {
        StringStream line;
        line << "Registering Adapter " << static_cast<const void*>(pAdapter) << " on Engine "
             << static_cast<const void*>(this);
        TraceNAT(line);
    }
    // One adapter at a time, for udp alone: a second one is refused until the first is
    // unregistered.
    if (uiURLType != StationURL::UDP || pAdapter == nullptr || m_pAdapter != nullptr)
        return false;
    m_pAdapter = pAdapter;
    return true;
}

bool NATTraversalEngine::UnregisterNATTransportAdapter(qUnsignedInt32 uiURLType)
{
    // Once this returns no update is using the adapter: its owner may delete it.
    NetworkLock oLock;
    if (uiURLType != StationURL::UDP || m_pAdapter == nullptr)
        return false;
    m_pAdapter = nullptr;
    return true;
}

// --- Probes -------------------------------------------------------------------------------------

bool NATTraversalEngine::HasRelayForPreparing()
{
    if (!m_setRelays.empty())
        return true;
    TraceLine(TRACE_NAT, "PrepareNATTraversal: no NATRelayInterface registered");
    return false;
}

bool NATTraversalEngine::PrepareNATTraversal(StationURLList& lstURLs)
{
    NetworkLock oLock;
    if (!HasRelayForPreparing())
        return false;
    bool bAny = false;
    // The call stands before bAny, so it runs for every URL even after one has succeeded; the
    // other way round, short-circuiting would skip the rest.
    for (StationURL& oURL : lstURLs)
        bAny = PrepareNATTraversal(oURL) || bAny;
    return bAny;
}

bool NATTraversalEngine::PrepareNATTraversal(StationURL& oURL)
{
    NetworkLock oLock;
    if (!HasRelayForPreparing())
        return false;
    if (oURL.GetGVCID() == 0) {
        if (TraceLog::Admits(TRACE_NAT)) {
            StringStream line;
            line << "NAT: Ignoring target " << oURL.GetText() << ", no GVCID found";
            TraceNAT(line);
        }
        return false;
    }
    if (TraceLog::Admits(TRACE_NAT)) {
        StringStream line;
        line << "NAT: PrepareNATTraversal for target = " << oURL.GetText();
        TraceNAT(line);
    }
    AddURLToProbe(oURL, true);
    return true;
}

bool NATTraversalEngine::AddURLToProbe(StationURL& oURL, bool bRelayRequest)
{
    NetworkLock oLock;
    if (m_setRelays.empty())
        return false;
    // Taken after the network lock, the same order as in Update and HandleProbe; the reverse order
    // could deadlock against them.
    ScopedCS oList(m_csList);
    // Every probe of the list has one URL type: the update relies on it.
    if (!m_lstProbes.empty() && m_lstProbes.front().m_oURL.GetURLType() != oURL.GetURLType()) {
        if (TraceLog::Admits(TRACE_NAT)) {
            StringStream line;
            line << "NAT (AddURLToProbe): refusing URL " << oURL.GetText()
                 << ", its type differs from the URLs already probed";
            TraceNAT(line);
        }
        return false;
    }
    const Time tExpiry = Time::GetTime() + static_cast<qInt32>(kProbeLifetimeMs);
    // A URL already listed keeps its ping time and probe count and gets a fresh expiry; false
    // means that no new entry was made.
    for (URLProbe& oProbe : m_lstProbes) {
        if (oProbe.Matches(oURL)) {
            oProbe.m_tExpiry = tExpiry;
            if (TraceLog::Admits(TRACE_NAT)) {
                StringStream line;
                line << "NAT (AddURLToProbe): A probe was already cached for URL " << oURL.GetText();
                TraceNAT(line);
            }
            return false;
        }
    }
    m_lstProbes.emplace_back(oURL, tExpiry, bRelayRequest);
    return true;
}

// Reads the state of the first probe that matches the URL. The finished flag compares the count of
// probes sent, which also grows while an answered probe is repeated.
qUnsignedInt32 NATTraversalEngine::GetPingTime(StationURL& oURL, bool* pbFinished)
{
    ScopedCS oList(m_csList);
    for (URLProbe& oProbe : m_lstProbes) {
        if (oProbe.Matches(oURL)) {
            if (pbFinished != nullptr)
                *pbFinished = oProbe.m_uiProbesSent >= kMaxUnansweredProbes;
            return oProbe.m_uiPingTime;
        }
    }
    // A URL that was never added or has expired counts as finished, so that a poller does not wait
    // for it without end.
    if (pbFinished != nullptr)
        *pbFinished = true;
    return URLProbe::kNoPingTime;
}

bool NATTraversalEngine::GetUpdatedURL(StationURL& oURL, StationURL& oUpdated)
{
    ScopedCS oList(m_csList);
    for (URLProbe& oProbe : m_lstProbes) {
        if (oProbe.Matches(oURL)) {
            // The texts differ once UpdateProbe has stored another port. An entry found unchanged
            // returns false just like no entry, and oUpdated is left alone.
            if (String::AreEqual(oProbe.m_oURL.GetText().CStr(), oURL.GetText().CStr()))
                return false;
            oUpdated = oProbe.m_oURL;
            return true;
        }
    }
    return false;
}

qUnsignedInt32 NATTraversalEngine::GetNbProbes()
{
    ScopedCS oList(m_csList);
    return static_cast<qUnsignedInt32>(m_lstProbes.size());
}

// --- Sending ------------------------------------------------------------------------------------

void NATTraversalEngine::SendThroughAdapter(StationURL& oURL, const qByte* pData, qUnsignedInt32 uiSize)
{
    if (m_pAdapter == nullptr)
        return;
    const qByte* pHeader = nullptr;
    qUnsignedInt32 uiHeaderSize = 0;
    Buffer* pMessage = new Buffer(uiSize + 16);
    if (m_pAdapter->GetPacketHeader(&pHeader, &uiHeaderSize)) {
        VX_SYSTEMCHECK_TEXT(pHeader != NULL, "pPacketHeader != NULL");
        VX_SYSTEMCHECK_TEXT(uiHeaderSize != 0, "uiHeaderSize != 0");
        if (pHeader != nullptr)
            pMessage->Write(pHeader, uiHeaderSize);
    }
    pMessage->Write(pData, uiSize);
    // The buffer is released right after, so the adapter must be done with the bytes, or have
    // copied them, when Send returns.
    m_pAdapter->Send(oURL, pMessage->GetData(), pMessage->GetContentSize());
    pMessage->Release();
}

// For a PROBE the time is the moment of sending; for a reply it is the time copied from the PROBE,
// so the asker can work out the round trip without remembering what it sent.
void NATTraversalEngine::SendProbe(bool bReply, StationURL& oURL, qUnsignedInt64 uiTime)
{
    if (TraceLog::Admits(TRACE_NAT)) {
        StringStream line;
        line << "NAT: Sending " << ProbeName(bReply) << " to " << oURL.GetText();
        TraceNAT(line);
    }
    // The message is the type byte, the 4-byte local id and the 8-byte time, 13 bytes in all;
    // HandleMessage reads them back in this order.
    Buffer* pMessage = new Buffer(kProbeMessageSize);
    {
        ByteStream oStream(pMessage);
        oStream.AppendByte(bReply ? PROBE_REPLY : PROBE);
        oStream.AppendUInt32(m_cidLocal);
        oStream.Append(&uiTime, 8, 1);
    }
    // A udp URL travels through the application's adapter, others through the NAT stream; with the
    // carrier missing the message is dropped.
    if (oURL.GetURLType() == StationURL::UDP)
        SendThroughAdapter(oURL, pMessage->GetData(), pMessage->GetContentSize());
    else if (m_pStreamHandler != nullptr)
        m_pStreamHandler->Send(oURL, pMessage->GetData(), pMessage->GetContentSize());
    pMessage->Release();
}

void NATTraversalEngine::SendEcho(MessageType eType)
{
    NetworkLock oLock;
    // Nothing is sent and nothing is reported without a provider and an adapter; JobGetPublicURL
    // counts such an attempt like a sent echo.
    if (m_setEchoes.empty() || m_pAdapter == nullptr)
        return;
    Buffer* pInput = new Buffer(16);
    const qByte* pHeader = nullptr;
    qUnsignedInt32 uiHeaderSize = 0;
    // The provider gets the header followed by the type byte and writes the complete message
    // itself, so the output below goes straight to the adapter, not through SendThroughAdapter,
    // which would add the header again.
    if (m_pAdapter->GetPacketHeader(&pHeader, &uiHeaderSize) && pHeader != nullptr)
        pInput->Write(pHeader, uiHeaderSize);
    const qByte byType = eType;
    pInput->Write(&byType, 1);
    Buffer* pOutput = new Buffer(kEchoCapacity);
    StationURL oDestination;
    (*m_setEchoes.begin())->Build(*pInput, *pOutput, oDestination);
    if (TraceLog::Admits(TRACE_NAT)) {
        StringStream line;
        line << "NAT: Sending " << (eType == ECHO ? "ECHO" : "KEEP_ALIVE") << " to " << oDestination.GetText() << " ("
             << pOutput->GetContentSize() << ")";
        TraceNAT(line);
    }
    if (oDestination.GetURLType() == StationURL::UDP)
        m_pAdapter->Send(oDestination, pOutput->GetData(), pOutput->GetContentSize());
    pOutput->Release();
    pInput->Release();
}

// --- Receiving ----------------------------------------------------------------------------------

void NATTraversalEngine::HandleMessage(StationURL& oSource, const qByte* pData, qUnsignedInt32 uiSize)
{
    NetworkLock oLock;
    // The shortest message let through has two bytes; this also keeps the length passed to memchr
    // in HandleEchoReply at 1 or more.
    if (pData == nullptr || uiSize < 2)
        return;
    const qByte byType = pData[0];
    if (byType > KEEP_ALIVE) {
        if (TraceLog::Admits(kTraceErrors)) {
            StringStream line;
            line << "NAT: Received an invalid message of size " << uiSize << " from " << oSource.GetText();
            TraceLine(line);
        }
        return;
    }
    if (byType == ECHO) {
        HandleEchoReply(oSource, pData, uiSize);
        return;
    }
    if (byType == KEEP_ALIVE) {
        if (TraceLog::Admits(TRACE_NAT)) {
            StringStream line;
            line << "NAT: Received KEEP_ALIVE from " << oSource.GetText();
            TraceNAT(line);
        }
        return;
    }
    if (uiSize < kProbeMessageSize)
        return;
    Buffer* pMessage = new Buffer(uiSize);
    pMessage->Write(pData, uiSize);
    qUnsignedInt32 cidSender = 0;
    qUnsignedInt64 uiTime = 0;
    {
        // Seek steps over the type byte to the sender's id at offset 1; the time follows at offset
        // 5. The block ends the stream's life before its buffer is released.
        ByteStream oStream(pMessage);
        oStream.Seek(1);
        oStream.Extract(&cidSender, 4, 1);
        oStream.ExtractUInt64(uiTime);
    }
    pMessage->Release();
    HandleProbe(byType == PROBE_REPLY, oSource, cidSender, uiTime);
}

void NATTraversalEngine::HandleEchoReply(StationURL& oSource, const qByte* pData, qUnsignedInt32 uiSize)
{
    // The reported URL is network text: it must end inside the message, and its address must be
    // a dotted quad so that nothing is looked up by name here.
    const qByte* pText = pData + 1;
    if (std::memchr(pText, 0, uiSize - 1) == nullptr ||
        !StationURL::HasDottedAddress(reinterpret_cast<const qChar*>(pText))) {
        if (TraceLog::Admits(kTraceErrors)) {
            StringStream line;
            line << "NAT: Received an invalid message of size " << uiSize << " from " << oSource.GetText();
            TraceLine(line);
        }
        return;
    }
    StationURL oReported(reinterpret_cast<const qChar*>(pText));
    if (TraceLog::Admits(TRACE_NAT)) {
        StringStream line;
        line << "NAT: Received ECHO from " << oSource.GetText() << ", reporting " << oReported.GetText();
        TraceNAT(line);
    }
    // With no fetch running an echo answer changes nothing, so one that comes late leaves the
    // stored public URL as it was.
    if (m_pJobGetPublicURL == nullptr)
        return;
    oReported.SetGVCID(static_cast<qInt32>(m_cidLocal));
    if (m_pAdapter != nullptr)
        m_pAdapter->m_oPublicURL = oReported;
    // Comes after the URL is stored: once the call succeeds, GetPublicURL must already find it.
    m_pJobGetPublicURL->NotifyURLReceived();
}

void NATTraversalEngine::HandleProbe(bool bReply, StationURL& oSource, qUnsignedInt32 cidSender, qUnsignedInt64 uiTime)
{
    if (cidSender == 0)
        return;
    ScopedCS oList(m_csList);
    StationURL oFrom(oSource);
    oFrom.SetGVCID(static_cast<qInt32>(cidSender));
    if (TraceLog::Admits(TRACE_NAT)) {
        StringStream line;
        line << "NAT: Received " << ProbeName(bReply) << " from " << oFrom.GetText();
        TraceNAT(line);
    }
    if (bReply) {
        UpdateProbe(oFrom, uiTime);
        return;
    }
    // A PROBE measures no round trip; 0 tells UpdateProbe to take over the port and the moment of
    // contact but no ping time.
    UpdateProbe(oFrom, 0);
    // The reply goes to where the PROBE came from and carries its time back unchanged.
    if (m_cidLocal != 0)
        SendProbe(true, oFrom, uiTime);
}

void NATTraversalEngine::UpdateProbe(StationURL& oSource, qUnsignedInt64 uiTime)
{
    const Time tNow = Time::GetTime();
    // Also keeps the subtraction for the ping time below from going under zero.
    if (uiTime > tNow.GetValue()) {
        // The time comes from the peer: one from the future measures nothing.
        if (TraceLog::Admits(TRACE_NAT)) {
            StringStream line;
            line << "NAT: Ignoring a reply from " << oSource.GetText() << " whose time " << uiTime
                 << " lies after now (" << tNow.GetValue() << ")";
            TraceNAT(line);
        }
        return;
    }
    TraceLine(TRACE_NAT, "NAT: Probe Update");
    for (URLProbe& oProbe : m_lstProbes) {
        if (!oProbe.Matches(oSource))
            continue;
        auto traceProbe = [&oProbe]() {
            if (!TraceLog::Admits(TRACE_NAT))
                return;
            StringStream line;
            line << "  NAT: " << oProbe.m_oURL.GetText() << ", PingTime = " << oProbe.m_uiPingTime;
            TraceNAT(line);
        };
        traceProbe();
        // The port seen on the wire replaces the stored one, as a NAT may have mapped the station
        // to another; GetUpdatedURL then reports the change.
        oProbe.m_oURL.SetPort(oSource.GetPort());
        // A time of 1000 received back at 1045 gives a ping time of 45.
        if (uiTime != 0)
            oProbe.m_uiPingTime = static_cast<qUnsignedInt32>(tNow.GetValue() - uiTime);
        oProbe.m_tLastUpdate = tNow;
        traceProbe();
        return;
    }
}

// --- Periodic work ------------------------------------------------------------------------------

void NATTraversalEngine::UpdateProbes(StationURLList& lstVXUDPRequests, StationURLList& lstUDPRequests)
{
    ScopedCS oList(m_csList);
    if (m_lstProbes.empty())
        return;
    const Time tNow = Time::GetTime();
    const StationURL::URLType eFirstType = m_lstProbes.front().m_oURL.GetURLType();
    for (auto it = m_lstProbes.begin(); it != m_lstProbes.end();) {
        URLProbe& oProbe = *it;
        VX_SYSTEMCHECK_TEXT(eFirstType == oProbe.m_oURL.GetURLType(),
                            "oFirstURLType == it->GetURL().GetURLType() && _T(\"Only one URLType is permitted when "
                            "doing NAT traversal, please make sure that all StationURLs passed to ProbeStation all "
                            "have the same URLType.\")");
        // A new entry asking for a relay request spends its first pass on that and is probed from
        // the next pass on, which leaves an update period for the other side to be told. Clearing
        // the flag makes it one request per entry.
        if (oProbe.m_bRelayRequest && oProbe.m_oURL.GetGVCID() != 0) {
            if (oProbe.m_oURL.GetURLType() == StationURL::UDP)
                lstUDPRequests.push_back(oProbe.m_oURL);
            else if (oProbe.m_oURL.GetURLType() == StationURL::VXUDP)
                lstVXUDPRequests.push_back(oProbe.m_oURL);
            oProbe.m_bRelayRequest = false;
            ++it;
            continue;
        }
        if (oProbe.m_tExpiry < tNow) {
            it = m_lstProbes.erase(it);
            continue;
        }
        // Without an answer a probe goes out on each pass until the limit is reached.
        const bool bUnanswered =
            oProbe.m_uiPingTime == URLProbe::kNoPingTime && oProbe.m_uiProbesSent < kMaxUnansweredProbes;
        // Once answered, a probe is due when the last contact is older than the period. It stays
        // due on each later pass until something arrives, since sending does not touch
        // m_tLastUpdate.
        const bool bDueAgain = oProbe.m_uiPingTime != URLProbe::kNoPingTime &&
                               tNow - oProbe.m_tLastUpdate > static_cast<TimeInterval>(kAnsweredProbePeriodMs);
        // A probe carries the local id, and HandleProbe drops an id of 0; nothing is counted as
        // sent while there is none.
        if ((bUnanswered || bDueAgain) && m_cidLocal != 0) {
            SendProbe(false, oProbe.m_oURL, tNow.GetValue());
            ++oProbe.m_uiProbesSent;
        }
        ++it;
    }
}

void NATTraversalEngine::Update()
{
    NetworkLock oLock;
    const Time tNow = Time::GetTime();
    if (tNow >= m_tNextUpdate) {
        m_tNextUpdate = tNow + static_cast<qInt32>(kUpdatePeriodMs);
        StationURLList lstVXUDPRequests;
        StationURLList lstUDPRequests;
        // Gathers the requests first and calls the relay after UpdateProbes has let go of the list
        // lock; the network lock is still held.
        UpdateProbes(lstVXUDPRequests, lstUDPRequests);
        if (!m_setRelays.empty()) {
            NATRelayInterface* pRelay = *m_setRelays.begin();
            if (!lstVXUDPRequests.empty())
                pRelay->RequestVXUDPProbes(lstVXUDPRequests);
            if (m_pAdapter != nullptr && !lstUDPRequests.empty())
                pRelay->RequestUDPProbes(lstUDPRequests, m_pAdapter->m_oPublicURL);
        }
    }
    if (m_cidLocal != 0 && m_pAdapter != nullptr && m_uiKeepAlivePeriod != kNoKeepAlive && tNow >= m_tNextKeepAlive) {
        m_tNextKeepAlive = tNow + static_cast<qInt64>(m_uiKeepAlivePeriod);
        SendEcho(KEEP_ALIVE);
    }
}

// --- Public URL ---------------------------------------------------------------------------------

bool NATTraversalEngine::FetchPublicURL(CallContext* pContext, qUnsignedInt32 uiURLType, qInt32 iJobKind)
{
    NetworkLock oLock;
    // One fetch at a time: the pointer is cleared when the job is destroyed, which may be a little
    // later than the end of the call.
    if (m_pJobGetPublicURL != nullptr) {
        TraceLine(TRACE_NAT, "FetchPublicURL error: call already in progress");
        return false;
    }
    if (uiURLType != StationURL::UDP) {
        TraceLine(TRACE_NAT, "FetchPublicURL error: URL type must be StationURL::udp");
        return false;
    }
    if (m_pAdapter == nullptr) {
        TraceLine(TRACE_NAT, "FetchPublicURL error: NATTransportAdapter not registered");
        return false;
    }
    Scheduler* pScheduler = Scheduler::GetInstance();
    if (pContext == nullptr || pScheduler == nullptr || !pContext->InitiateCall())
        return false;
    Core* pCore = Core::_GetInstance();
    CallContextRegister* pRegister = pCore != nullptr ? pCore->GetCallContextRegister() : nullptr;
    // The job finds its call through the register by id, so a context not entered there could not
    // be completed by it.
    VX_SYSTEMCHECK_TEXT(pRegister != nullptr && pRegister->GetCallContext(pContext->GetCallId()) == pContext,
                        "CallContextRegister::GetInstance()->GetCallContext(pCallContext->GetCallID()) == pCallContext");
    m_pJobGetPublicURL = new JobGetPublicURL(pContext->GetCallId(), this, iJobKind);
    pScheduler->Queue(m_pJobGetPublicURL);
    return true;
}

void NATTraversalEngine::OnPublicURLJobGone(JobGetPublicURL* pJob)
{
    NetworkLock oLock;
    VX_SYSTEMCHECK_TEXT(m_pJobGetPublicURL != NULL, "m_pJobGetPublicURL != NULL");
    // Compared first, so a job that goes away cannot clear the pointer to another one.
    if (m_pJobGetPublicURL == pJob)
        m_pJobGetPublicURL = nullptr;
}

bool NATTraversalEngine::GetPublicURL(qUnsignedInt32 uiURLType, StationURL* pURL)
{
    if (pURL == nullptr)
        return false;
    if (uiURLType == StationURL::VXUDP) {
        Network* pNetwork = Network::GetInstance();
        StationURLList lstLocal;
        if (pNetwork != nullptr)
            pNetwork->GetStationURLs(lstLocal);
        // Takes the first local URL whose type parameter has the public bit: type 3 has it, type 1
        // has not, and a missing parameter counts as 0 and does not match.
        for (StationURL& oURL : lstLocal) {
            if ((oURL.GetIntParameter("type", 0) & kPublicTypeBit) != 0) {
                *pURL = oURL;
                return true;
            }
        }
        TraceLine(TRACE_NAT, "GetPublicURL error: no public VXUDP URL found");
        return false;
    }
    // True tells that an adapter is registered; the URL is a copy of what the adapter holds at
    // that moment.
    if (uiURLType == StationURL::UDP) {
        NetworkLock oLock;
        if (m_pAdapter == nullptr) {
            TraceLine(TRACE_NAT, "GetPublicURL error: NATTransportAdapter not registered");
            return false;
        }
        *pURL = m_pAdapter->m_oPublicURL;
        return true;
    }
    return false;
}

} // namespace Vexmar
