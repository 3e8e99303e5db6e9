#pragma once

#include "ViroriDeze/Platform/Core/MemAllocator.h"
#include "ViroriDeze/Platform/Core/PlatformTypes.h"
#include "ViroriDeze/Platform/Core/RootObject.h"
#include "ViroriDeze/Platform/Core/String.h"

#include <map>

namespace Vexmar {

// A named statistic over 32-bit samples, listed process-wide while it lives. The total wraps at
// 2^32; samples are not locked (one thread writes them).
class BandwidthCounter : public RootObject {
public:
    explicit BandwidthCounter(const qChar* szName);
    ~BandwidthCounter();
    BandwidthCounter(const BandwidthCounter&) = delete;
    BandwidthCounter& operator=(const BandwidthCounter&) = delete;

    void AddSample(qUnsignedInt32 uiValue);

    const String& GetName() const { return m_strName; }
    qUnsignedInt32 GetMinimum() const { return m_uiMinimum; }
    qUnsignedInt32 GetMaximum() const { return m_uiMaximum; }
    qUnsignedInt32 GetTotal() const { return m_uiTotal; }
    qUnsignedInt32 GetCount() const { return m_uiCount; }

    // The registered counter with the name, or null.
    static const BandwidthCounter* Find(const qChar* szName);
    // The lock of the process-wide list (made by the SDK's start-up with level 0x40000000).
    static void StartUp();
    static void ShutDown();

    BandwidthCounter* m_pNext = nullptr;
    BandwidthCounter* m_pPrevious = nullptr;

private:
    String m_strName;
    qUnsignedInt32 m_uiMinimum = 0xFFFFFFFFu;
    qUnsignedInt32 m_uiMaximum = 0;
    qUnsignedInt32 m_uiTotal = 0;
    qUnsignedInt32 m_uiCount = 0;
};

// The counters of one kind of traffic: name + "/Incoming" and name + "/Outgoing".
class BandwidthCounterPair : public RootObject {
public:
    explicit BandwidthCounterPair(const String& strName);

    BandwidthCounter m_incoming;
    BandwidthCounter m_outgoing;
};

// Pairs by 16-bit protocol id, made on first use and named "<prefix> <id>".
class BandwidthCounterMap : public RootObject {
public:
    explicit BandwidthCounterMap(const qChar* szPrefix);
    ~BandwidthCounterMap();
    BandwidthCounterMap(const BandwidthCounterMap&) = delete;
    BandwidthCounterMap& operator=(const BandwidthCounterMap&) = delete;

    BandwidthCounterPair& Lookup(qUnsignedInt16 ui16ProtocolId);

private:
    String m_strPrefix;
    std::map<qUnsignedInt16, BandwidthCounterPair*, std::less<qUnsignedInt16>,
             MemAllocator<std::pair<const qUnsignedInt16, BandwidthCounterPair*>>>
        m_pairs;
};

} // namespace Vexmar
