#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"
#include "ViroriDeze/Platform/Core/String.h"

#include <mutex>

namespace Vexmar {

// A named counter with its extremes since the last reset. Counts are 32-bit unsigned and wrap;
// a water mark made unstarted starts, with a reset, at its first change. Registered water marks
// sit in one process-wide chain, in order of construction. Any thread may change or read one: packet
// counts change on the application's threads and on the transport thread alike.
class WaterMark {
public:
    static constexpr qUnsignedInt32 kDefaultPeriodMs = 60000;

    WaterMark(const qChar* szName, bool bStarted = true, bool bRegister = true,
              qUnsignedInt32 uiPeriodMs = kDefaultPeriodMs);
    ~WaterMark();
    WaterMark(const WaterMark&) = delete;
    WaterMark& operator=(const WaterMark&) = delete;

    void Add(qUnsignedInt32 uiAmount);
    void Subtract(qUnsignedInt32 uiAmount);
    // High and low become the current value; the reset time becomes now.
    void Reset();

    bool IsStarted() const { return Read(m_bStarted); }
    qUnsignedInt32 GetCurrent() const { return Read(m_uiCurrent); }
    qUnsignedInt32 GetHigh() const { return Read(m_uiHigh); }
    qUnsignedInt32 GetLow() const { return Read(m_uiLow); }
    const String& GetName() const { return m_strName; }
    const String& GetDescription() const { return m_strDescription; }
    qUnsignedInt32 GetResetTime() const { return Read(m_uiResetTime); }
    qUnsignedInt32 GetPeriod() const { return m_uiPeriod; }
    qReal GetValueAtReset() const { return Read(m_fValueAtReset); }
    qReal GetWeight() const { return Read(m_fWeight); }
    qUnsignedInt32 GetSequenceNumber() const { return m_uiSequenceNumber; }
    bool IsRegistered() const { return m_bRegistered; }

    // The registered water mark with the name, or null. For hosts' reports and tests.
    static const WaterMark* Find(const qChar* szName);

    // Chain links, for the registry.
    WaterMark* m_pNext = nullptr;
    WaterMark* m_pPrevious = nullptr;

private:
    template <typename T>
    T Read(const T& field) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return field;
    }
    // Under the lock.
    void ResetLocked();
    // Starts (with a reset) a water mark that has not started; answers whether it did. Under the lock.
    bool StartIfNeeded();

    mutable std::mutex m_mutex;

    bool m_bStarted;
    qUnsignedInt32 m_uiCurrent = 0;
    qUnsignedInt32 m_uiHigh = 0;
    qUnsignedInt32 m_uiLow = 0;
    String m_strName;
    String m_strDescription;
    qUnsignedInt32 m_uiResetTime = 0;
    qUnsignedInt32 m_uiPeriod;
    qReal m_fValueAtReset = 0.0f;
    qReal m_fWeight = 1.0f;
    qUnsignedInt32 m_uiSequenceNumber;
    bool m_bRegistered;
};

} // namespace Vexmar
