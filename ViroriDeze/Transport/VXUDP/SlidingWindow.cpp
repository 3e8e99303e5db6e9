/*
 * Push numbers and stores packets however full the window is; GetNextToSend then hands them out in
 * id order while there is room. A packet stays in the map after it is handed out, until
 * Acknowledged or Purge removes it. Ids from the left edge up to the right edge have been handed
 * out, and those from the right edge up to the next id still wait. Acknowledging the packet at the
 * left edge moves that edge and so makes room. Changes to the map also feed a process-wide count
 * that the watchdog checks.
 */
#include "ViroriDeze/Transport/VXUDP/SlidingWindow.h"

#include "ViroriDeze/Core/TraceLine.h"
#include "ViroriDeze/Platform/Core/EventLog.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Platform/Core/WaterMark.h"
#include "ViroriDeze/Transport/Interface/Network.h"
#include "ViroriDeze/Transport/VXUDP/PacketOut.h"
#include "ViroriDeze/Transport/VXUDP/VXUDPEndPoint.h"

namespace Vexmar {

namespace {
using Registry = std::map<qUnsignedInt32, SlidingWindow*, std::less<qUnsignedInt32>,
                          MemAllocator<std::pair<const qUnsignedInt32, SlidingWindow*>>>;

WaterMark* s_pWindowPackets = nullptr;
// The packet count that triggers the next warning; it rises by a step with each warning and falls
// back on a reset.
qUnsignedInt32 s_uiThreshold = SlidingWindow::kWatchdogStep;
qUnsignedInt32 s_uiNextWindowID = 1;
Registry* s_pRegistry = nullptr;

void Warn(const StringStream& line)
{
    // The text goes in as an argument, so a percent sign in it is not read as a format.
    if (EventLog::Admits(EventLog::Warning))
        EventLog::GetInstance()->Printf(EventLog::Warning, "%s", line.CStr());
}
} // namespace

void SlidingWindow::StaticInitialize()
{
    s_pWindowPackets = new WaterMark("VXUDP Sliding Window");
    s_uiThreshold = kWatchdogStep;
    s_uiNextWindowID = 1;
    s_pRegistry = new Registry();
}

void SlidingWindow::StaticTeardown()
{
    delete s_pWindowPackets;
    s_pWindowPackets = nullptr;
    s_uiThreshold = kWatchdogStep;
    s_uiNextWindowID = 1;
    delete s_pRegistry;
    s_pRegistry = nullptr;
}

const WaterMark* SlidingWindow::GetWaterMark() { return s_pWindowPackets; }

qUnsignedInt32 SlidingWindow::GetWatchdogThreshold() { return s_uiThreshold; }

SlidingWindow::SlidingWindow(qUnsignedInt16 uiWindowSize, VXUDPEndPoint* pEndPoint)
    : m_uiWindowSize(uiWindowSize), m_pEndPoint(pEndPoint)
{
    // The id counter and the registry are shared by all windows, so both are touched under the
    // lock.
    NetworkLock oLock;
    m_uiID = s_uiNextWindowID++;
    if (s_pRegistry != nullptr)
        (*s_pRegistry)[m_uiID] = this;
}

SlidingWindow::~SlidingWindow()
{
    NetworkLock oLock;
    // Purge takes the network lock again while it is held here, so the lock has to be re-entrant.
    Purge();
    if (s_pRegistry != nullptr)
        s_pRegistry->erase(m_uiID);
}

void SlidingWindow::CheckEdges() const
{
    VX_SYSTEMCHECK_TEXT(SequenceDistance(m_lcLeftEdge, m_lcRightEdge) <= 0, "m_lcLeftEdge <= m_lcRightEdge");
}

void SlidingWindow::TracePush(const qChar* szPrefix) const
{
    if (!TraceLog::Admits(D_TRACE_TRANSPORT))
        return;
    StringStream line;
    line << szPrefix << "Left Edge = " << static_cast<qUnsignedInt32>(m_lcLeftEdge)
         << ", Right Edge = " << static_cast<qUnsignedInt32>(m_lcRightEdge)
         << ", Next = " << static_cast<qUnsignedInt32>(m_lcNextSeqId) << ", Packets Pending = " << m_uiNbDataPacketsPending;
    TraceLine(line);
}

void SlidingWindow::Push(PacketOut* pPacket)
{
    NetworkLock oLock;
    CheckEdges();
    if (pPacket == nullptr)
        return;
    // This reference belongs to the map and is given back by Acknowledged or Purge.
    pPacket->AddRef();
    if (s_pWindowPackets != nullptr)
        s_pWindowPackets->Add(1);
    // The packet carries the id it is filed under, and Find checks that the two still agree.
    pPacket->m_uiSequenceID = m_lcNextSeqId++;
    // The new id follows every id held: the end is where it goes.
    m_mapPackets.insert_or_assign(m_mapPackets.end(), pPacket->m_uiSequenceID, pPacket);
    if (pPacket->GetType() == Packet::TYPE_DATA)
        ++m_uiNbDataPacketsPending;
    Watchdog("Push");
    TracePush("Push: ");
}

PacketOut* SlidingWindow::GetNextToSend()
{
    NetworkLock oLock;
    CheckEdges();
    // The span between the edges counts, not the number of packets unacknowledged. With a window
    // size of 4 and both edges at 1, ids 1 to 4 go out and the right edge stops at 5; once 1 is
    // acknowledged and the left edge is 2, id 5 may follow.
    if (SequenceDistance(m_lcRightEdge, m_lcLeftEdge) < static_cast<qInt32>(m_uiWindowSize)) {
        auto it = m_mapPackets.find(m_lcRightEdge);
        // There is room, but nothing has been pushed that was not already handed out.
        if (it == m_mapPackets.end())
            return nullptr;
        ++m_lcRightEdge;
        // No reference is added: the map's own keeps the packet alive, so a caller that holds it
        // past its acknowledgement needs one of its own.
        return it->second;
    }
    StringStream prefix;
    prefix << "[SlidingWindow] - Window is full - GetNextToSend 0: ";
    TracePush(prefix.CStr());
    return nullptr;
}

PacketOut* SlidingWindow::Find(qUnsignedInt16 uiSequenceID)
{
    NetworkLock oLock;
    CheckEdges();
    auto it = m_mapPackets.find(uiSequenceID);
    if (it == m_mapPackets.end())
        return nullptr;
    if (it->second->m_uiSequenceID != uiSequenceID) {
        if (TraceLog::Admits(TRACE_ALWAYS)) {
            StringStream line;
            line << "Bad SeqId: " << static_cast<qUnsignedInt32>(uiSequenceID) << ","
                 << static_cast<qUnsignedInt32>(it->second->m_uiSequenceID);
            TraceLine(line);
        }
        VX_SYSTEMCHECK(false);
    }
    return it->second;
}

void SlidingWindow::Acknowledged(qUnsignedInt16 uiSequenceID)
{
    NetworkLock oLock;
    CheckEdges();
    auto it = m_mapPackets.find(uiSequenceID);
    if (it == m_mapPackets.end())
        return;
    PacketOut* pPacket = it->second;
    m_mapPackets.erase(it);
    // Only the oldest packet moves the edge. With 1, 2 and 3 held, acknowledging 2 leaves the edge
    // at 1; acknowledging 1 then moves it straight to 3.
    if (uiSequenceID == m_lcLeftEdge) {
        if (m_mapPackets.empty()) {
            m_lcLeftEdge = m_lcNextSeqId;
            // An empty map means that every numbered packet was sent and acknowledged, so all
            // three positions must meet.
            VX_SYSTEMCHECK_TEXT(m_lcLeftEdge == m_lcRightEdge && m_lcRightEdge == m_lcNextSeqId,
                                "(m_lcLeftEdge == m_lcRightEdge) && (m_lcRightEdge == m_lcNextSeqId)");
        } else {
            m_lcLeftEdge = m_mapPackets.begin()->first;
        }
    }
    if (pPacket->GetType() == Packet::TYPE_DATA) {
        VX_SYSTEMCHECK_TEXT(m_uiNbDataPacketsPending > 0, "m_uiNbDataPacketsPending>0");
        // Tested again after the check so that the unsigned count cannot wrap below zero.
        if (m_uiNbDataPacketsPending > 0)
            --m_uiNbDataPacketsPending;
    }
    if (s_pWindowPackets != nullptr)
        s_pWindowPackets->Subtract(1);
    Watchdog("Acknowledged");
    // This may be the last reference, so it comes after the packet's type has been read.
    pPacket->Release();
}

void SlidingWindow::Purge()
{
    NetworkLock oLock;
    while (!m_mapPackets.empty()) {
        PacketOut* pPacket = m_mapPackets.begin()->second;
        // The packet leaves the map before it is released, because the watchdog may trace the
        // first packet of any large window, this one included.
        m_mapPackets.erase(m_mapPackets.begin());
        if (s_pWindowPackets != nullptr)
            s_pWindowPackets->Subtract(1);
        Watchdog("Purge");
        pPacket->Release();
    }
    // Both edges move up to the next id instead of going back to 1, so ids already used are not
    // handed out again right away.
    m_lcLeftEdge = m_lcNextSeqId;
    m_lcRightEdge = m_lcNextSeqId;
    m_uiNbDataPacketsPending = 0;
}

// The count covers all windows. The 5001st packet warns and lifts the threshold to 10000, so the
// next warning comes at 10001. Falling to 499 reports once and restores 5000; the gap between the
// two limits keeps a count that hovers near one of them from filling the log.
void SlidingWindow::Watchdog(const qChar* szOperation)
{
    if (s_pWindowPackets == nullptr)
        return;
    const qUnsignedInt32 uiCount = s_pWindowPackets->GetCurrent();
    StringStream line;
    if (uiCount > s_uiThreshold) {
        line << "VXUDP SlidingWindow::" << szOperation << " going above threshold value of " << s_uiThreshold;
        s_uiThreshold += kWatchdogStep;
    } else if (uiCount < kWatchdogReset && s_uiThreshold != kWatchdogStep) {
        line << "VXUDP SlidingWindow::" << szOperation << " going below reset value of " << kWatchdogReset;
        s_uiThreshold = kWatchdogStep;
    } else {
        return;
    }
    Warn(line);
    qUnsignedInt32 uiSmall = 0;
    if (s_pRegistry != nullptr) {
        for (const auto& [uiID, pWindow] : *s_pRegistry) {
            if (pWindow->GetNbPackets() < kLargeWindow) {
                ++uiSmall;
                continue;
            }
            StringStream large;
            large << "VXUDP SlidingWindow::" << szOperation << " sliding window with ID = " << uiID
                  << " size = " << pWindow->GetNbPackets() << " and EndPoint + Sample Packet:";
            Warn(large);
            if (pWindow->m_pEndPoint != nullptr)
                pWindow->m_pEndPoint->TraceState(TRACE_ALWAYS);
            // A window that gets here holds at least kLargeWindow packets, so its map has a first
            // entry.
            pWindow->m_mapPackets.begin()->second->Trace(TRACE_ALWAYS);
        }
    }
    StringStream summary;
    summary << "VXUDP SlidingWindow::" << szOperation << " Number sliding windows with less than " << kLargeWindow
            << " queued packets: " << uiSmall;
    Warn(summary);
}

} // namespace Vexmar
