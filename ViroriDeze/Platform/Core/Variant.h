#pragma once

#include "ViroriDeze/Platform/Core/DateTime.h"
#include "ViroriDeze/Platform/Core/PlatformTypes.h"

namespace Vexmar {

class String;

// A tagged scalar: an 8-byte value and a 32-bit tag. Tag 4 owns its string's characters.
class Variant {
public:
    enum DataType : qUnsignedInt32 {
        TypeNone = 0,
        TypeInt64 = 1,
        TypeDouble = 2,
        TypeBool = 3,
        TypeString = 4,
        TypeDateTime = 5,
        TypeUInt64 = 6,
    };

    Variant() = default;
    explicit Variant(const String& value);
    explicit Variant(const qChar* szValue);
    explicit Variant(qInt64 value) : m_dataType(TypeInt64) { m_value.i64 = value; }
    explicit Variant(qInt32 value) : m_dataType(TypeInt64) { m_value.i64 = value; }
    explicit Variant(qUnsignedInt64 value) : m_dataType(TypeUInt64) { m_value.ui64 = value; }
    explicit Variant(qUnsignedInt32 value) : m_dataType(TypeUInt64) { m_value.ui64 = value; }
    explicit Variant(qDouble value) : m_dataType(TypeDouble) { m_value.d = value; }
    // Only the first byte of the value is written.
    explicit Variant(bool value) : m_dataType(TypeBool) { m_value.b = value; }
    explicit Variant(const DateTime& value) : m_dataType(TypeDateTime) { m_value.ui64 = value.GetValue(); }
    Variant(const Variant& other);
    ~Variant();

    Variant& operator=(const Variant& other);

    DataType GetDataType() const { return DataType(m_dataType); }

    // Each getter accepts its own tags (the integer ones also the other integer tag, while the value
    // fits); on any other tag it logs, fails a check and answers 0 (an empty string, the date 0).
    qInt64 GetInt64Value() const;
    qUnsignedInt64 GetUInt64Value() const;
    qInt32 GetInt32Value() const;
    qUnsignedInt32 GetUInt32Value() const;
    qDouble GetDoubleValue() const;
    bool GetBoolValue() const;
    String GetStringValue() const;
    DateTime GetDateTimeValue() const;

private:
    void FreeString();

    union Value {
        qInt64 i64;
        qUnsignedInt64 ui64;
        qDouble d;
        bool b;
        qChar* sz;
    };
    Value m_value{};
    qUnsignedInt32 m_dataType = TypeNone;
};

} // namespace Vexmar
