#pragma once

#include "Galdermoot/Services/MatchMaking/src/Common/MatchMakingProtocolDDL.h"

namespace Vexmar {

// Stands in for every gathering type without a prototype of its own: it keeps the type name it
// arrived with and every byte after the ten gathering fields, and writes them back unchanged.
class DynamicGathering : public Gathering {
public:
    static constexpr const qChar* kTypeName = "DynamicGathering";
    static constexpr qUnsignedInt32 kTailCapacity = 1024;

    DynamicGathering() : m_strGatheringType(kTypeName) { m_bufTail.m_oBuffer = Buffer(kTailCapacity); }

    Gathering* Clone() const override { return new DynamicGathering(); }
    String GetDataType() const override { return m_strGatheringType; }
    bool IsA(const String& strType) const override { return String::AreEqual(strType.CStr(), kTypeName); }
    bool IsAKindOf(const String& strType) const override { return IsA(strType) || Gathering::IsAKindOf(strType); }
    void WriteFields(ByteStream* pMessageToSend) const override;
    bool ReadFields(ByteStream* pReceivedMessage) override;

    const String& GetGatheringType() const { return m_strGatheringType; }
    void SetGatheringType(const String& strType) { m_strGatheringType = strType; }
    const Buffer& GetTail() const { return m_bufTail.m_oBuffer; }

private:
    BufferTail m_bufTail;
    String m_strGatheringType;
};

} // namespace Vexmar
