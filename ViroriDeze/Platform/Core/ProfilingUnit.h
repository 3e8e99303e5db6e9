#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"
#include "ViroriDeze/Platform/Core/RootObject.h"
#include "ViroriDeze/Platform/Core/String.h"
#include "ViroriDeze/Platform/Core/Time.h"

namespace Vexmar {

// The durations of one recurring piece of work, in microseconds, with a summary printed to the
// event log at Info. Every unit is listed process-wide while it lives. Samples are not locked:
// callers serialise their own.
class ProfilingUnit : public RootObject {
public:
    // A dump period of 0 counts no periods.
    ProfilingUnit(const qChar* szName, qUnsignedInt32 uiDumpPeriodMs, const qChar* szUnitText);
    // Dumps first when the dump switch is on.
    ~ProfilingUnit();
    ProfilingUnit(const ProfilingUnit&) = delete;
    // Copies every field, the texts deeply, the index included.
    ProfilingUnit& operator=(const ProfilingUnit& other);

    void AddSample(qUnsignedInt64 ui64Microseconds);
    // Nothing without samples or before a millisecond has passed since the start.
    void Dump();

    void SetDumpSwitch(bool bOn) { m_bDumpSwitch = bOn; }
    qUnsignedInt64 GetTotal() const { return m_ui64Total; }
    qUnsignedInt64 GetSumOfSquares() const { return m_ui64SumOfSquares; }
    qUnsignedInt64 GetMinimum() const { return m_ui64Minimum; }
    qUnsignedInt64 GetMaximum() const { return m_ui64Maximum; }
    qUnsignedInt64 GetLast() const { return m_ui64Last; }
    qUnsignedInt32 GetCount() const { return m_uiCount; }
    qUnsignedInt64 GetAverage() const { return m_uiCount != 0 ? m_ui64Total / m_uiCount : 0; }
    qUnsignedInt32 GetIndex() const { return m_uiIndex; }
    const String& GetName() const { return m_strName; }

    // The process-wide list's lock; made by the SDK's start-up, gone after its last teardown
    // (units alive then are not dumped). Units made outside it are listed unlocked.
    static void StartUp();
    static void ShutDown();
    static qUnsignedInt32 GetNbUnits();

private:
    qUnsignedInt64 m_ui64Total = 0;
    qUnsignedInt64 m_ui64SumOfSquares = 0;
    qUnsignedInt64 m_ui64Minimum = ~qUnsignedInt64(0);
    qUnsignedInt64 m_ui64Maximum = 0;
    qUnsignedInt64 m_ui64Last = 0;
    Time m_tStart;
    qUnsignedInt32 m_uiCount = 0;
    qUnsignedInt32 m_uiDumpPeriod;
    bool m_bDumpSwitch = false;
    qUnsignedInt16 m_ui16LastPeriodIndex = 0;
    String m_strName;
    String m_strUnitText;
    qUnsignedInt32 m_uiIndex;
};

// One duration in microseconds from the performance counter, checked against the SDK's
// millisecond clock: when the two differ by more than 100 ms (the counter jumped), the clock's
// reading is answered.
class ProfilingTimer {
public:
    ProfilingTimer() { Start(); }
    void Start();
    qUnsignedInt64 Elapsed(bool bRestart = false);

private:
    qUnsignedInt64 m_ui64HighResolutionStart = 0;
    Time m_tCoarseStart;
};

} // namespace Vexmar
