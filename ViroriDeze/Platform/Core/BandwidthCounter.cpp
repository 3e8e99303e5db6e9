/*
 * Keeps named traffic statistics and a process-wide list through which they are found by name. A
 * counter links itself into the list when constructed and takes itself out when destroyed. The
 * pair and map classes build on this, so each pair that Lookup() makes registers two counters.
 * List changes and searches go through ListLock; samples do not.
 */
#include "ViroriDeze/Platform/Core/BandwidthCounter.h"

#include "ViroriDeze/Platform/Core/CriticalSection.h"
#include "ViroriDeze/Platform/Core/ScopedCS.h"
#include "ViroriDeze/Platform/Core/SpecialNewDelete.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"
#include "ViroriDeze/Platform/Core/qChain.h"

#include <atomic>

namespace Vexmar {

namespace {

using CounterChain = qChain<BandwidthCounter, qMemberLinks<BandwidthCounter>>;

// Kept for the life of the process, so that counters in static storage can leave it in any order.
CounterChain& s_lstBWCounters()
{
    // Built on the first call, so a counter constructed during another file's static
    // initialisation finds the list ready.
    static CounterChain* chain = new CounterChain();
    return *chain;
}

std::atomic<CriticalSection*> s_pCountersLock{nullptr};

// The list's lock when it exists (before the start-up the list is used unlocked).
class ListLock : public ScopedOptionalCS {
public:
    ListLock() : ScopedOptionalCS(s_pCountersLock.load(std::memory_order_acquire)) {}
};

} // namespace

BandwidthCounter::BandwidthCounter(const qChar* szName) : m_strName(szName)
{
    ListLock lock;
    s_lstBWCounters().PushBack(this);
}

BandwidthCounter::~BandwidthCounter()
{
    ListLock lock;
    CounterChain& list = s_lstBWCounters();
    BandwidthCounter* it = list.Begin();
    // The walk makes sure that Erase() is reached only for a counter that is linked.
    while (it != list.End() && it != this)
        it = it->m_pNext;
    VX_SYSTEMCHECK_TEXT(it != list.End(), "it != s_lstBWCounters.end()");
    if (it != list.End())
        list.Erase(it);
}

void BandwidthCounter::AddSample(qUnsignedInt32 uiValue)
{
    m_uiTotal += uiValue;
    ++m_uiCount;
    // Two separate tests, because the first sample must set both limits: 40 is below the starting
    // 0xFFFFFFFF and above the starting 0.
    if (uiValue < m_uiMinimum)
        m_uiMinimum = uiValue;
    if (uiValue > m_uiMaximum)
        m_uiMaximum = uiValue;
}

const BandwidthCounter* BandwidthCounter::Find(const qChar* szName)
{
    ListLock lock;
    CounterChain& list = s_lstBWCounters();
    for (BandwidthCounter* it = list.Begin(); it != list.End(); it = it->m_pNext) {
        // Names need not be unique; the counter registered earliest wins.
        if (String::AreEqual(it->m_strName.CStr(), szName))
            return it;
    }
    return nullptr;
}

void BandwidthCounter::StartUp()
{
    if (s_pCountersLock.load(std::memory_order_acquire) == nullptr)
        s_pCountersLock.store(qSpecialNew<CriticalSection>(0x40000000u), std::memory_order_release);
}

void BandwidthCounter::ShutDown()
{
    qSpecialDelete(s_pCountersLock.exchange(nullptr, std::memory_order_acq_rel));
}

namespace {
String Suffixed(const String& name, const qChar* szSuffix)
{
    String text(name);
    text += szSuffix;
    return text;
}
} // namespace

BandwidthCounterPair::BandwidthCounterPair(const String& strName)
    : m_incoming(Suffixed(strName, "/Incoming").CStr()), m_outgoing(Suffixed(strName, "/Outgoing").CStr())
{
}

BandwidthCounterMap::BandwidthCounterMap(const qChar* szPrefix) : m_strPrefix(szPrefix) {}

BandwidthCounterMap::~BandwidthCounterMap()
{
    for (auto& entry : m_pairs)
        delete entry.second;
}

BandwidthCounterPair& BandwidthCounterMap::Lookup(qUnsignedInt16 ui16ProtocolId)
{
    // For a new id operator[] adds a null entry, which the reference then fills. Prefix "P" and id
    // 10 give "P 10/Incoming" and "P 10/Outgoing". The pair keeps its address until the map is
    // destroyed.
    BandwidthCounterPair*& pair = m_pairs[ui16ProtocolId];
    if (pair == nullptr) {
        String name;
        name.Format("%s %d", m_strPrefix.CStr(), int(ui16ProtocolId));
        pair = new BandwidthCounterPair(name);
    }
    return *pair;
}

} // namespace Vexmar
