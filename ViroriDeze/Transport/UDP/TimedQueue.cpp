/*
 * Holds datagrams sorted by release time, so a look at the front entry tells whether anything is
 * due. Each entry with a buffer counts as one reference to it: copying adds one and destruction
 * drops one, which lets the list and the copies from GetHead live independently.
 */
#include "ViroriDeze/Transport/UDP/TimedQueue.h"

#include "ViroriDeze/Core/Buffer.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"

namespace Vexmar {

TimedEntry::TimedEntry(Buffer* pBuffer, const SocketAddress& oAddress, Time tRelease)
    : m_pBuffer(pBuffer), m_oAddress(oAddress), m_tRelease(tRelease)
{
    if (m_pBuffer != nullptr)
        m_pBuffer->AddRef();
}

TimedEntry::TimedEntry(const TimedEntry& other) : TimedEntry(other.m_pBuffer, other.m_oAddress, other.m_tRelease) {}

TimedEntry& TimedEntry::operator=(const TimedEntry& other)
{
    // Taking the new reference before dropping the old keeps the buffer alive when both entries
    // hold the same one, self-assignment included.
    if (other.m_pBuffer != nullptr)
        other.m_pBuffer->AddRef();
    if (m_pBuffer != nullptr)
        m_pBuffer->Release();
    m_pBuffer = other.m_pBuffer;
    m_oAddress = other.m_oAddress;
    m_tRelease = other.m_tRelease;
    return *this;
}

TimedEntry::~TimedEntry()
{
    if (m_pBuffer != nullptr)
        m_pBuffer->Release();
}

void TimedQueue::Push(const TimedEntry& oEntry, Time) { Insert(oEntry); }

bool TimedQueue::Ready(Time tNow) const { return !m_lstQueue.empty() && m_lstQueue.front().GetReleaseTime() <= tNow; }

TimedEntry TimedQueue::GetHead(Time tNow) const
{
    VX_SYSTEMCHECK_TEXT(Ready(tNow), "Ready(tiNow)");
    return m_lstQueue.front();
}

void TimedQueue::Pop(Buffer* pBuffer)
{
    VX_SYSTEMCHECK_TEXT(!m_lstQueue.empty(), "!m_lstQueue.empty()");
    if (m_lstQueue.empty())
        return;
    VX_SYSTEMCHECK_TEXT(m_lstQueue.front().GetBuffer() == pBuffer, "m_lstQueue.front().GetNode() == refNode");
    m_lstQueue.pop_front();
}

void TimedQueue::Insert(const TimedEntry& oEntry)
{
    std::list<TimedEntry>::iterator it = m_lstQueue.end();
    // Walks back from the end past later entries: with 10, 20 and 30 queued, another 20 goes
    // between 20 and 30.
    while (it != m_lstQueue.begin() && std::prev(it)->GetReleaseTime() > oEntry.GetReleaseTime())
        --it;
    m_lstQueue.insert(it, oEntry);
}

} // namespace Vexmar
