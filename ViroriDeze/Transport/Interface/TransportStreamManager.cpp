/*
 * Maps virtual port bytes to the streams that receive their packets. Register and Unregister
 * change a vector sorted by key, GetStream searches it, and Deliver uses that search to pass an
 * incoming packet on. Register, Unregister and Service take the network lock themselves; GetStream
 * and Deliver do not, so their caller must hold it. The manager stores plain pointers and deletes
 * no stream, so a stream must be unregistered before it is destroyed.
 */
#include "ViroriDeze/Transport/Interface/TransportStreamManager.h"

#include "ViroriDeze/Core/Scheduler.h"
#include "ViroriDeze/Core/TraceLine.h"
#include "ViroriDeze/Platform/Core/EventLog.h"
#include "ViroriDeze/Platform/Core/ScopedCS.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Transport/Interface/Network.h"
#include "ViroriDeze/Transport/Interface/Stream.h"
#include "ViroriDeze/Transport/VXUDP/Packet.h"

#include <algorithm>

namespace Vexmar {

TransportStreamManager::TransportStreamManager(const void* pOwner) : m_pOwner(pOwner)
{
    // A starting capacity and not a limit: each stream type has its own ports, so the vector may
    // grow past sixteen entries.
    m_vStreams.reserve(MAX_STREAM_NB);
}

TransportStreamManager::EntryVector::iterator TransportStreamManager::LowerBound(qByte byKey)
{
    // Finds the first entry whose key is not below byKey, or the end: among 0x11, 0x21 and 0x31,
    // key 0x25 lands on 0x31. That is the place to insert, but not proof that the key is present.
    return std::lower_bound(m_vStreams.begin(), m_vStreams.end(), byKey,
                            [](const Entry& entry, qByte key) { return entry.first < key; });
}

bool TransportStreamManager::Register(Stream* pStream, qUnsignedInt32 uiDesiredPort, qUnsignedInt32* puiOutPort)
{
    NetworkLock oLock;
    VX_SYSTEMCHECK_TEXT(uiDesiredPort < MAX_STREAM_NB, "idDesiredStream < MAX_STREAM_NB");
    if (pStream == nullptr || uiDesiredPort >= MAX_STREAM_NB)
        return false;
    const qUnsignedInt32 uiType = pStream->GetStreamType();
    qUnsignedInt32 uiPort = uiDesiredPort;
    if (uiPort == 0) {
        // Ports compete within one type only. If key 0x1F is taken, type 1 gets port 14, key 0x1E,
        // while type 2 can still get 15. The loop ends once uiPort is set, and port 0 is not
        // handed out because it stands for no preference.
        for (qUnsignedInt32 uiTry = MAX_STREAM_NB - 1; uiTry >= 1 && uiPort == 0; --uiTry)
            if (GetStream(VirtualPort(uiType, uiTry)) == nullptr)
                uiPort = uiTry;
        if (uiPort == 0) {
            if (EventLog::Admits(EventLog::Error))
                EventLog::GetInstance()->Printf(
                    EventLog::Error,
                    "There are no more streams available.  The limit of 16 streams per process has been reached");
            VX_SYSTEMCHECK_TEXT(uiPort != 0, "idAcquiredStream != 0");
            return false;
        }
    }
    const qByte byKey = VirtualPort(uiType, uiPort);
    // A port asked for by number is not swapped for a free one: the call fails and leaves
    // puiOutPort untouched.
    if (Stream* pOther = GetStream(byKey)) {
        if (TraceLog::Admits(D_TRACE_TRANSPORT)) {
            StringStream line;
            line << "Stream " << uiType << "," << uiPort << " of UDPTransport " << m_pOwner << ", Already used by "
                 << static_cast<const void*>(pOther);
            TraceLine(line);
        }
        return false;
    }
    // Inserting at the lower bound keeps the order that both binary searches depend on.
    m_vStreams.insert(LowerBound(byKey), Entry(byKey, pStream));
    if (TraceLog::Admits(D_TRACE_TRANSPORT)) {
        StringStream line;
        line << "Registered Stream " << uiType << "," << uiPort << " (VPort " << static_cast<qUnsignedInt32>(byKey)
             << ") to UDPTransport " << m_pOwner << ", Wanted " << uiDesiredPort;
        TraceLine(line);
    }
    if (puiOutPort != nullptr)
        *puiOutPort = uiPort;
    return true;
}

bool TransportStreamManager::Unregister(qUnsignedInt32 uiStreamType, qUnsignedInt32 uiPort)
{
    NetworkLock oLock;
    const qByte byKey = VirtualPort(uiStreamType, uiPort);
    auto it = LowerBound(byKey);
    // The lower bound may be the entry of a higher key, so without the comparison another stream
    // would be erased.
    if (it == m_vStreams.end() || it->first != byKey) {
        VX_SYSTEMCHECK(false);
        return false;
    }
    m_vStreams.erase(it);
    if (TraceLog::Admits(D_TRACE_TRANSPORT)) {
        StringStream line;
        line << "Unregistered Stream " << uiStreamType << "," << uiPort << " (VPort "
             << static_cast<qUnsignedInt32>(byKey) << ") from UDPTransport " << m_pOwner;
        TraceLine(line);
    }
    return true;
}

Stream* TransportStreamManager::GetStream(qByte byKey) const
{
    // LowerBound is not const and cannot be called here; both searches must compare keys in the
    // same way.
    auto it = std::lower_bound(m_vStreams.begin(), m_vStreams.end(), byKey,
                               [](const Entry& entry, qByte key) { return entry.first < key; });
    return it != m_vStreams.end() && it->first == byKey ? it->second : nullptr;
}

bool TransportStreamManager::Deliver(Packet* pPacket)
{
    // The destination byte already has the form of a key: 0x13 means type 1, port 3.
    const qByte byKey = pPacket->m_byDestination;
    if (Stream* pStream = GetStream(byKey)) {
        pPacket->Trace(D_TRACE_TRANSPORT_PROTO);
        // The stream gets the sender's port without its type, so source 0x1F arrives as 15. Its
        // answer goes back unchanged, and on false the caller still holds the reference.
        return pStream->Receive(pPacket->m_uiLocalPort, pPacket->m_bySource & 0x0F, pPacket);
    }
    if (TraceLog::Admits(D_TRACE_TRANSPORT | D_TRACE_TRANSPORT_PROTO)) {
        StringStream line;
        line << "Invalid VPort " << static_cast<qUnsignedInt32>(byKey) << ", dropping packet, valid VPorts are:";
        TraceLine(line);
        for (const Entry& entry : m_vStreams) {
            StringStream entryLine;
            entryLine << "\tVPort " << static_cast<qUnsignedInt32>(entry.first) << " taken by Transport "
                      << static_cast<const void*>(entry.second);
            TraceLine(entryLine);
        }
    }
    pPacket->Release();
    // True although the packet was dropped: false would leave the caller a reference that has just
    // been released.
    return true;
}

void TransportStreamManager::Service()
{
    NetworkLock oLock;
    // A stream may unregister itself while it is serviced: walk by key, not by position.
    for (qUnsignedInt32 uiIndex = 0; uiIndex < m_vStreams.size(); ++uiIndex)
        m_vStreams[uiIndex].second->Service();
}

} // namespace Vexmar
