/*
 * Keeps a running count with the highest and lowest values seen since the last reset. Each change
 * runs under the counter's own mutex, adjusts the count and then either starts the mark or moves
 * one extreme. The chain of registered marks has a separate lock, taken on registration, removal
 * and lookup by name.
 */
#include "ViroriDeze/Platform/Core/WaterMark.h"

#include "ViroriDeze/Platform/Core/CriticalSection.h"
#include "ViroriDeze/Platform/Core/ScopedCS.h"
#include "ViroriDeze/Platform/Core/Time.h"
#include "ViroriDeze/Platform/Core/qChain.h"

#include <atomic>

namespace Vexmar {

namespace {

struct WaterMarkRegistry {
    CriticalSection m_cs;
    qChain<WaterMark, qMemberLinks<WaterMark>> m_chain;
};

// Made on first use and kept for the life of the process, so that water marks in static storage
// can unregister whatever the order of static destruction.
WaterMarkRegistry& WaterMarks()
{
    static WaterMarkRegistry* registry = new WaterMarkRegistry();
    return *registry;
}

// Constant-initialized, so marks constructed during the static initialization of other source
// files can already draw numbers.
std::atomic<qUnsignedInt32> s_uiNextSequenceNumber{0};

} // namespace

WaterMark::WaterMark(const qChar* szName, bool bStarted, bool bRegister, qUnsignedInt32 uiPeriodMs)
    : m_bStarted(bStarted), m_strName(szName), m_strDescription(""), m_uiPeriod(uiPeriodMs),
      m_uiSequenceNumber(s_uiNextSequenceNumber.fetch_add(1)), m_bRegistered(bRegister)
{
    Reset();
    // Registration comes last: once in the chain the mark is visible to Find on other threads, so
    // its fields must be set by then.
    if (m_bRegistered) {
        WaterMarkRegistry& registry = WaterMarks();
        ScopedCS lock(registry.m_cs);
        registry.m_chain.PushBack(this);
    }
}

WaterMark::~WaterMark()
{
    if (m_bRegistered) {
        WaterMarkRegistry& registry = WaterMarks();
        ScopedCS lock(registry.m_cs);
        registry.m_chain.Erase(this);
    }
}

void WaterMark::Reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ResetLocked();
}

void WaterMark::ResetLocked()
{
    m_uiHigh = m_uiCurrent;
    m_uiLow = m_uiCurrent;
    m_uiResetTime = static_cast<qUnsignedInt32>(Time::GetTime().GetValue());
    m_fValueAtReset = static_cast<qReal>(m_uiCurrent);
    m_fWeight = 1.0f;
}

// Runs after the count has changed, so the first change is the baseline: an unstarted mark given
// Add(5) gets high and low 5, whereas a started one at 0 gets high 5 and keeps low 0.
bool WaterMark::StartIfNeeded()
{
    if (m_bStarted)
        return false;
    m_bStarted = true;
    ResetLocked();
    return true;
}

void WaterMark::Add(qUnsignedInt32 uiAmount)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_uiCurrent += uiAmount;
    if (!StartIfNeeded() && m_uiCurrent > m_uiHigh)
        m_uiHigh = m_uiCurrent;
}

void WaterMark::Subtract(qUnsignedInt32 uiAmount)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_uiCurrent -= uiAmount;
    if (!StartIfNeeded() && m_uiCurrent < m_uiLow)
        m_uiLow = m_uiCurrent;
}

const WaterMark* WaterMark::Find(const qChar* szName)
{
    WaterMarkRegistry& registry = WaterMarks();
    ScopedCS lock(registry.m_cs);
    // With duplicate names the earliest in the chain wins.
    for (WaterMark* it = registry.m_chain.Begin(); it != registry.m_chain.End(); it = it->m_pNext) {
        if (String::AreEqual(it->m_strName.CStr(), szName))
            return it;
    }
    return nullptr;
}

} // namespace Vexmar
