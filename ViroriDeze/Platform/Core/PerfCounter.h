#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"
#include "ViroriDeze/Platform/Core/RootObject.h"
#include "ViroriDeze/Platform/Core/String.h"
#include "ViroriDeze/Platform/Core/Time.h"

namespace Vexmar {

// A sliding per-period counter: ten buckets of a tenth of the period each (the period is 1000 ms),
// whose sum is the amount added during the last period. Registered counters sit in one
// process-wide list, numbered in order of registration.
class PerfCounter : public RootObject {
public:
    static constexpr qUnsignedInt32 kNbBuckets = 10;
    static constexpr qUnsignedInt64 kPeriodMs = 1000;

    PerfCounter(const qChar* szName, Time tCreation, bool bNotRegistered = false, const qChar* szDescription = "");
    ~PerfCounter();
    PerfCounter(const PerfCounter&) = delete;
    PerfCounter& operator=(const PerfCounter&) = delete;

    void Add(Time tNow, qUnsignedInt32 uiAmount);
    // Takes back an amount counted before, from the total and the latest bucket; neither goes
    // below 0.
    void Subtract(qUnsignedInt32 uiAmount);

    qUnsignedInt32 GetCurrent() const { return m_uiCurrent; }
    qUnsignedInt64 GetTotal() const { return m_uiTotal; }
    qUnsignedInt32 GetLowest() const { return m_uiLowest; }
    qUnsignedInt32 GetHighest() const { return m_uiHighest; }
    qUnsignedInt32 GetId() const { return m_uiId; }
    const String& GetName() const { return m_strName; }
    const String& GetDescription() const { return m_strDescription; }

    // The lock of the counters (skipped in single-threaded mode) and the list; made by the SDK's
    // start-up. Before it, counters work unlocked.
    static void StartUp();
    static void ShutDown();
    // Registered counters now.
    static qUnsignedInt32 GetNbRegistered();

private:
    qUnsignedInt32 m_uiId = 0;
    String m_strName;
    String m_strDescription;
    qUnsignedInt32 m_uiBuckets[kNbBuckets] = {};
    qUnsignedInt32 m_uiLowest = 0xFFFFFFFFu;
    qUnsignedInt32 m_uiHighest = 0;
    qUnsignedInt32 m_uiCurrent = 0;
    qUnsignedInt64 m_uiTotal = 0;
    Time m_tLastAddition;
    Time m_tCreation;
    qUnsignedInt64 m_uiPeriod = kPeriodMs;
    bool m_bNotRegistered;
};

// The transport's block of 13 counters.
class PerfCounterBlock : public RootObject {
public:
    static constexpr qUnsignedInt32 kNbCounters = 13;

    struct Naming {
        const qChar* m_szName;
        const qChar* m_szDescription;
    };
    // The counters are named "<prefix> <index>".
    explicit PerfCounterBlock(const qChar* szPrefix);
    // Each counter with its own name and description.
    explicit PerfCounterBlock(const Naming (&aNaming)[kNbCounters]);
    ~PerfCounterBlock();
    PerfCounterBlock(const PerfCounterBlock&) = delete;
    PerfCounterBlock& operator=(const PerfCounterBlock&) = delete;

    // At the current SDK time; an index above 12 does nothing.
    void Add(qUnsignedInt32 uiIndex, qUnsignedInt32 uiAmount);
    void Subtract(qUnsignedInt32 uiIndex, qUnsignedInt32 uiAmount);
    const PerfCounter* Get(qUnsignedInt32 uiIndex) const { return uiIndex < kNbCounters ? m_pCounters[uiIndex] : nullptr; }

private:
    PerfCounter* m_pCounters[kNbCounters];
};

} // namespace Vexmar
