#pragma once

#include "Galdermoot/Core/Common/Data.h"
#include "ViroriDeze/Core/Buffer.h"

namespace Vexmar {

// A record of a type this program does not know: it keeps the type name it arrived with and its
// field bytes as they were, and writes them back unchanged. Registered as the prototype
// "DynamicData", it stands in for every type without a prototype of its own.
class DynamicData : public Data {
public:
    static constexpr const qChar* kTypeName = "DynamicData";

    DynamicData() : m_strType(kTypeName) {}

    Data* Clone() const override { return new DynamicData(*this); }
    String GetDataType() const override { return m_strType; }
    bool IsA(const String& strType) const override { return String::AreEqual(strType.CStr(), m_strType.CStr()); }
    bool IsAKindOf(const String& strType) const override { return IsA(strType) || Data::IsAKindOf(strType); }
    void WriteFields(ByteStream* pMessageToSend) const override;
    bool ReadFields(ByteStream* pReceivedMessage) override;

    void SetDataType(const String& strType) { m_strType = strType; }
    const Buffer& GetFieldBytes() const { return m_oFields; }

private:
    String m_strType;
    Buffer m_oFields;
};

} // namespace Vexmar
