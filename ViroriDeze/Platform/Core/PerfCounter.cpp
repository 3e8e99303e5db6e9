/*
 * Counts amounts over a sliding period and keeps the registered counters in one process-wide list.
 * Add first clears the buckets that have gone out of date, then books the amount and sums the
 * buckets again; Subtract corrects the latest bucket. One critical section guards both the list
 * and the numbers of every counter, but only between StartUp and ShutDown. PerfCounterBlock owns a
 * fixed set of registered counters and forwards to them by index.
 */
#include "ViroriDeze/Platform/Core/PerfCounter.h"

#include "ViroriDeze/Platform/Core/CriticalSection.h"
#include "ViroriDeze/Platform/Core/MemAllocator.h"
#include "ViroriDeze/Platform/Core/ScopedCS.h"
#include "ViroriDeze/Platform/Core/SpecialNewDelete.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"

#include <algorithm>
#include <atomic>
#include <list>

namespace Vexmar {

namespace {

using CounterList = std::list<PerfCounter*, MemAllocator<PerfCounter*>>;

struct Counters {
    CriticalSection m_cs;
    CounterList m_list;
    qUnsignedInt32 m_uiNextId = 0;
};

// Kept for the life of the process, so that counters in static storage can leave it in any order.
Counters& GetList()
{
    static Counters* counters = new Counters();
    return *counters;
}

// Read when a CountersLock is built; while false, the lock is given null instead of the critical
// section.
std::atomic<bool> s_bCountersLocking{false};

class CountersLock : public ScopedOptionalCS {
public:
    CountersLock() : ScopedOptionalCS(s_bCountersLocking.load(std::memory_order_acquire) ? &GetList().m_cs : nullptr) {}
};

} // namespace

PerfCounter::PerfCounter(const qChar* szName, Time tCreation, bool bNotRegistered, const qChar* szDescription)
    : m_strName(szName), m_strDescription(szDescription), m_tLastAddition(tCreation), m_tCreation(tCreation),
      m_bNotRegistered(bNotRegistered)
{
    // An unregistered counter keeps id 0, which the first registered one also gets, so an id
    // identifies registered counters only.
    if (m_bNotRegistered)
        return;
    CountersLock lock;
    Counters& counters = GetList();
    m_uiId = counters.m_uiNextId++;
    counters.m_list.push_back(this);
}

PerfCounter::~PerfCounter()
{
    // Unregistered counters never entered the list, so the search and its check don't apply to
    // them.
    if (m_bNotRegistered)
        return;
    CountersLock lock;
    CounterList& list = GetList().m_list;
    const auto it = std::find(list.begin(), list.end(), this);
    VX_SYSTEMCHECK_TEXT(it != list.end(), "it!=GetList().end()");
    if (it != list.end())
        list.erase(it);
}

void PerfCounter::Add(Time tNow, qUnsignedInt32 uiAmount)
{
    CountersLock lock;
    const qUnsignedInt64 width = m_uiPeriod / kNbBuckets;
    // Times become slot numbers of 100 ms, and a slot modulo 10 picks the bucket. With the last
    // addition at 1250 and now at 1480, the slots are 12 and 14: buckets 3 and 4 are cleared, and
    // the amount goes into bucket 4. Within the same slot nothing is cleared.
    const qUnsignedInt64 slotNow = tNow.GetValue() / width;
    const qUnsignedInt64 slotLast = m_tLastAddition.GetValue() / width;
    if (tNow - m_tLastAddition < static_cast<TimeInterval>(m_uiPeriod) && slotNow >= slotLast) {
        // The buckets after the last one used, up to and including the one of now.
        const qUnsignedInt64 stale = std::min<qUnsignedInt64>(slotNow - slotLast, kNbBuckets);
        for (qUnsignedInt64 i = 1; i <= stale; ++i)
            m_uiBuckets[(slotLast + i) % kNbBuckets] = 0;
    } else {
        // A whole period has passed, or the time given lies in an earlier slot than the last one,
        // so no bucket is worth keeping.
        std::fill(std::begin(m_uiBuckets), std::end(m_uiBuckets), 0u);
    }
    m_uiTotal += uiAmount;
    m_uiBuckets[slotNow % kNbBuckets] += uiAmount;
    m_tLastAddition = tNow;
    // Summed only when something is added, so GetCurrent reports the period as it stood at the
    // last Add, less later subtractions.
    m_uiCurrent = 0;
    for (qUnsignedInt32 bucket : m_uiBuckets)
        m_uiCurrent += bucket;
    // Until the counter is older than one period its sum covers only part of a period and would
    // make the lowest value too small. Up to then m_uiLowest stays at 0xFFFFFFFF.
    if (tNow - m_tCreation > static_cast<TimeInterval>(m_uiPeriod)) {
        m_uiLowest = std::min(m_uiLowest, m_uiCurrent);
        m_uiHighest = std::max(m_uiHighest, m_uiCurrent);
    }
}

void PerfCounter::StartUp()
{
    // Creates the list and its critical section before the flag tells other threads to use them.
    GetList();
    s_bCountersLocking.store(true, std::memory_order_release);
}

void PerfCounter::ShutDown()
{
    // Only the locking ends; the list stays, so counters destroyed later can still take themselves
    // out.
    s_bCountersLocking.store(false, std::memory_order_release);
}

qUnsignedInt32 PerfCounter::GetNbRegistered()
{
    CountersLock lock;
    return static_cast<qUnsignedInt32>(GetList().m_list.size());
}

PerfCounterBlock::PerfCounterBlock(const qChar* szPrefix)
{
    for (qUnsignedInt32 i = 0; i < kNbCounters; ++i) {
        String name;
        name.Format("%s %u", szPrefix, i);
        m_pCounters[i] = new PerfCounter(name.CStr(), Time::GetTime());
    }
}

PerfCounterBlock::PerfCounterBlock(const Naming (&aNaming)[kNbCounters])
{
    for (qUnsignedInt32 i = 0; i < kNbCounters; ++i)
        m_pCounters[i] = new PerfCounter(aNaming[i].m_szName, Time::GetTime(), false, aNaming[i].m_szDescription);
}

PerfCounterBlock::~PerfCounterBlock()
{
    // The block owns its counters; deleting each one also takes it off the process-wide list.
    for (PerfCounter* counter : m_pCounters)
        delete counter;
}

void PerfCounter::Subtract(qUnsignedInt32 uiAmount)
{
    CountersLock lock;
    m_uiTotal -= std::min<qUnsignedInt64>(m_uiTotal, uiAmount);
    qUnsignedInt32& uiBucket = m_uiBuckets[(m_tLastAddition.GetValue() / (m_uiPeriod / kNbBuckets)) % kNbBuckets];
    const qUnsignedInt32 uiTaken = std::min(uiBucket, uiAmount);
    uiBucket -= uiTaken;
    // Lowered by what the bucket really gave up, so it stays the sum of the buckets. Taking 50
    // from a bucket of 30 lowers both by 30, while a total of 200 falls to 150. Lowest and highest
    // are not revised.
    m_uiCurrent -= std::min(m_uiCurrent, uiTaken);
}

void PerfCounterBlock::Subtract(qUnsignedInt32 uiIndex, qUnsignedInt32 uiAmount)
{
    if (uiIndex < kNbCounters)
        m_pCounters[uiIndex]->Subtract(uiAmount);
}

void PerfCounterBlock::Add(qUnsignedInt32 uiIndex, qUnsignedInt32 uiAmount)
{
    if (uiIndex < kNbCounters)
        m_pCounters[uiIndex]->Add(Time::GetTime(), uiAmount);
}

} // namespace Vexmar
