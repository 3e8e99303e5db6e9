/*
 * Gathers durations into per-unit totals and prints them as a summary. A unit enters a
 * process-wide list when constructed and leaves it when destroyed; an atomic flag, raised by
 * StartUp and lowered by ShutDown, decides for each list operation whether the list's lock is
 * taken. AddSample updates the figures and may trigger Dump when the clock enters a new period.
 * ProfilingTimer measures a duration on two clocks and chooses between them.
 */
#include "ViroriDeze/Platform/Core/ProfilingUnit.h"

#include "ViroriDeze/Platform/Core/EventLog.h"
#include "ViroriDeze/Platform/Core/ScopedCS.h"
#include "ViroriDeze/Platform/Core/SystemClock.h"
#include "ViroriDeze/Platform/Core/qProtectedList.h"

#include <atomic>

namespace Vexmar {

namespace {

using UnitList = qProtectedList<ProfilingUnit*>;

// Kept for the life of the process; the start-up switches its locking on.
UnitList& Units()
{
    // Never deleted, so a unit destroyed during static teardown still finds the list to remove
    // itself from.
    static UnitList* units = new UnitList();
    return *units;
}

std::atomic<bool> s_bUnitsLocking{false};
std::atomic<qUnsignedInt32> s_uiNextIndex{0};

class UnitsLock : public ScopedOptionalCS {
public:
    // The flag is read once, here. The base keeps the resulting pointer, so a lock that was
    // entered is also left when the flag changes in between.
    UnitsLock() : ScopedOptionalCS(s_bUnitsLocking.load(std::memory_order_acquire) ? &Units().m_csList : nullptr) {}
};

void LogInfo(const qChar* szFormat, auto... arguments)
{
    if (EventLog::Admits(EventLog::Info))
        EventLog::GetInstance()->Printf(EventLog::Info, szFormat, arguments...);
}

} // namespace

ProfilingUnit::ProfilingUnit(const qChar* szName, qUnsignedInt32 uiDumpPeriodMs, const qChar* szUnitText)
    : m_tStart(Time::GetTime()), m_uiDumpPeriod(uiDumpPeriodMs), m_strName(szName), m_strUnitText(szUnitText),
      m_uiIndex(s_uiNextIndex.fetch_add(1))
{
    // The index was already taken atomically in the initialiser list, so with several threads the
    // list order can differ from the index order.
    UnitsLock lock;
    Units().PushBack(this);
}

ProfilingUnit::~ProfilingUnit()
{
    // Printed before the list lock is taken, so logging does not hold up other units.
    if (m_bDumpSwitch)
        Dump();
    UnitsLock lock;
    Units().Remove(this);
}

ProfilingUnit& ProfilingUnit::operator=(const ProfilingUnit& other)
{
    if (this == &other)
        return *this;
    m_ui64Total = other.m_ui64Total;
    m_ui64SumOfSquares = other.m_ui64SumOfSquares;
    m_ui64Minimum = other.m_ui64Minimum;
    m_ui64Maximum = other.m_ui64Maximum;
    m_ui64Last = other.m_ui64Last;
    m_tStart = other.m_tStart;
    m_uiCount = other.m_uiCount;
    m_uiDumpPeriod = other.m_uiDumpPeriod;
    m_bDumpSwitch = other.m_bDumpSwitch;
    m_ui16LastPeriodIndex = other.m_ui16LastPeriodIndex;
    m_strName = other.m_strName.Copy();
    m_strUnitText = other.m_strUnitText.Copy();
    // Neither unit moves in the list, but both now answer the same index.
    m_uiIndex = other.m_uiIndex;
    return *this;
}

void ProfilingUnit::AddSample(qUnsignedInt64 ui64Microseconds)
{
    m_ui64Total += ui64Microseconds;
    m_ui64SumOfSquares += ui64Microseconds * ui64Microseconds;
    if (ui64Microseconds > m_ui64Maximum)
        m_ui64Maximum = ui64Microseconds;
    if (ui64Microseconds < m_ui64Minimum)
        m_ui64Minimum = ui64Microseconds;
    ++m_uiCount;
    m_ui64Last = ui64Microseconds;
    if (m_uiDumpPeriod == 0)
        return;
    // With a period of 1000 ms, a clock value of 125400 gives period 125. Only a change matters,
    // so the wrap from 65535 to 0 in 16 bits still counts as a new period.
    const auto period = static_cast<qUnsignedInt16>(Time::GetTime().GetValue() / m_uiDumpPeriod);
    if (period != m_ui16LastPeriodIndex) {
        // Stored even with the switch off, so turning it on waits for the next period change.
        m_ui16LastPeriodIndex = period;
        if (m_bDumpSwitch)
            Dump();
    }
}

void ProfilingUnit::Dump()
{
    const TimeInterval elapsed = Time::GetTime() - m_tStart;
    // Also keeps the divisions below from dividing by zero.
    if (m_uiCount == 0 || elapsed <= 0 || !EventLog::Admits(EventLog::Info))
        return;
    // The value is in milliseconds, which the factors below allow for: 250000 usec over 1000 ms
    // prints 25 percent, and 50 samples in 2000 ms print 25.0/sec.
    const double seconds = static_cast<double>(elapsed);
    LogInfo("Profiling Unit %s: ", m_strName.CStr());
    LogInfo("\tTotal Time : %10llu usec (%3.2f percent)", static_cast<unsigned long long>(m_ui64Total),
         (static_cast<double>(m_ui64Total) / 1000.0) / seconds * 100.0);
    LogInfo("\tOccurence  : %10u      (%5.1f/sec)", m_uiCount, static_cast<double>(m_uiCount) / seconds * 1000.0);
    LogInfo("\tMin Time   : %10llu usec", static_cast<unsigned long long>(m_ui64Minimum));
    LogInfo("\tMax Time   : %10llu usec", static_cast<unsigned long long>(m_ui64Maximum));
    LogInfo("\tAvg Time   : %10llu usec", static_cast<unsigned long long>(GetAverage()));
    LogInfo("\tLast Time  : %10llu usec", static_cast<unsigned long long>(m_ui64Last));
}

void ProfilingUnit::StartUp()
{
    Units();
    s_bUnitsLocking.store(true, std::memory_order_release);
}

void ProfilingUnit::ShutDown()
{
    // Units can still be added and removed afterwards, without the lock.
    s_bUnitsLocking.store(false, std::memory_order_release);
}

qUnsignedInt32 ProfilingUnit::GetNbUnits()
{
    UnitsLock lock;
    return static_cast<qUnsignedInt32>(Units().Size());
}

void ProfilingTimer::Start()
{
    m_ui64HighResolutionStart = HighResolutionClock::GetMicroseconds();
    m_tCoarseStart = Time::GetTime();
}

qUnsignedInt64 ProfilingTimer::Elapsed(bool bRestart)
{
    const qUnsignedInt64 h = HighResolutionClock::GetMicroseconds() - m_ui64HighResolutionStart;
    const qUnsignedInt64 c = static_cast<qUnsignedInt64>(Time::GetTime() - m_tCoarseStart) * 1000;
    // Subtracts the smaller from the larger, since an unsigned difference would wrap. With h =
    // 1500000 and c = 1200000 the gap is 300000, so c is answered; with h = 5300 and c = 0 it is
    // h, which keeps the finer resolution.
    const qUnsignedInt64 difference = h > c ? h - c : c - h;
    const qUnsignedInt64 answer = difference > 100000 ? c : h;
    if (bRestart)
        Start();
    return answer;
}

} // namespace Vexmar
