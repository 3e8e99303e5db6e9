#pragma once

#include "ViroriDeze/Platform/Core/String.h"

namespace Vexmar {

class ByteStream;
class Data;

// The generated half of the base of extensible records: no fields, the type identity "Data".
// Generated records derive from the application class of their base and override every
// operation below.
class _DDL_Data {
public:
    _DDL_Data() = default;
    _DDL_Data(const _DDL_Data&) = default;
    _DDL_Data& operator=(const _DDL_Data&) = default;
    virtual ~_DDL_Data() = default;

    // A new object of the same class with the same field values.
    virtual Data* Clone() const;
    virtual String GetDataType() const { return String("Data"); }
    virtual bool IsA(const String& strType) const { return String::AreEqual(strType.CStr(), "Data"); }
    // Each class answers for its own name and asks its base: IsA would answer for the most derived one.
    virtual bool IsAKindOf(const String& strType) const { return String::AreEqual(strType.CStr(), "Data"); }
    virtual void WriteFields(ByteStream* pMessageToSend) const;
    virtual bool ReadFields(ByteStream* pReceivedMessage);

    // The pair the encoding uses for a record that travels by value.
    void AddFields(ByteStream* pMessageToSend) const { WriteFields(pMessageToSend); }
    bool ExtractFields(ByteStream* pReceivedMessage) { return ReadFields(pReceivedMessage); }
};

class Data : public _DDL_Data {};

} // namespace Vexmar
