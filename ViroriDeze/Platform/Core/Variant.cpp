/*
 * Holds one of several scalar types in a union whose tag decides which member may be read and
 * whether there is a string to release. The getters test the tag, and for integers the range,
 * before they touch the union; whatever does not fit goes through RefuseGetter. Copying runs
 * through operator=, which reads the source with those same getters.
 */
#include "ViroriDeze/Platform/Core/Variant.h"

#include "ViroriDeze/Platform/Core/EventLog.h"
#include "ViroriDeze/Platform/Core/String.h"
#include "ViroriDeze/Platform/Core/StringStream.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"

namespace Vexmar {

namespace {

// The getter's refusal: its line, when the log admits errors, and the failed check.
void RefuseGetter(const char* szGetter, qUnsignedInt32 dataType)
{
    if (EventLog::Admits(EventLog::Error)) {
        StringStream line;
        line << "Calling " << szGetter << " while dataType is " << dataType;
        EventLog::GetInstance()->Printf(EventLog::Error, "%s", line.CStr());
    }
    // The reported text is "false" with this place in the source, whichever getter refused, so
    // only the log line names it. The getters' fallback values are reached only when the handler
    // returns, as it can with a user hook.
    VX_SYSTEMCHECK(false);
}

constexpr qUnsignedInt64 kInt64Max = 0x7FFFFFFFFFFFFFFFull;

} // namespace

Variant::Variant(const String& value) : Variant(value.CStr()) {}

Variant::Variant(const qChar* szValue) : m_dataType(TypeString)
{
    // Detach takes the characters out of the temporary String, and this object then owns them
    // until FreeString.
    m_value.sz = String(szValue).Detach();
}

// The default member values, an empty tag and a zero value, are set before the body runs, so the
// FreeString inside operator= finds nothing to release.
Variant::Variant(const Variant& other)
{
    *this = other;
}

Variant::~Variant()
{
    FreeString();
}

void Variant::FreeString()
{
    if (m_dataType == TypeString) {
        // Gives the characters back to String, the counterpart of the Detach that took them out.
        String::Adopt(m_value.sz);
        m_value.sz = nullptr;
    }
}

Variant& Variant::operator=(const Variant& other)
{
    // Without this, assigning a string Variant to itself would release the characters before
    // reading them.
    if (this == &other)
        return *this;
    FreeString();
    m_dataType = other.m_dataType;
    // Each case calls the getter of its own tag, so none of these reads can be refused.
    switch (other.m_dataType) {
    case TypeInt64:
        m_value.i64 = other.GetInt64Value();
        break;
    case TypeDouble:
        m_value.d = other.GetDoubleValue();
        break;
    case TypeBool:
        m_value.b = other.GetBoolValue();
        break;
    case TypeString:
        m_value.sz = other.GetStringValue().Detach();
        break;
    case TypeDateTime:
        m_value.ui64 = other.GetDateTimeValue().GetValue();
        break;
    case TypeUInt64:
        m_value.ui64 = other.GetUInt64Value();
        break;
    default:
        // The tag has already been copied, so copying a default-made Variant also logs this
        // warning. The old value bytes stay, but no getter reads them under such a tag.
        if (EventLog::Admits(EventLog::Warning)) {
            StringStream line;
            line << "Calling op= for invalid variant type. rhs type is: " << other.m_dataType;
            EventLog::GetInstance()->Printf(EventLog::Warning, "%s", line.CStr());
        }
        break;
    }
    return *this;
}

qInt64 Variant::GetInt64Value() const
{
    // Up to 2^63 - 1 both integer members share the same bits; 2^63 itself would read as a
    // negative number and is refused.
    if (m_dataType == TypeInt64 || (m_dataType == TypeUInt64 && m_value.ui64 <= kInt64Max))
        return m_value.i64;
    RefuseGetter("GetInt64Value", m_dataType);
    return 0;
}

qUnsignedInt64 Variant::GetUInt64Value() const
{
    // A negative value is refused, as -1 would read as 18446744073709551615.
    if (m_dataType == TypeUInt64 || (m_dataType == TypeInt64 && m_value.i64 >= 0))
        return m_value.ui64;
    RefuseGetter("GetUInt64Value", m_dataType);
    return 0;
}

qInt32 Variant::GetInt32Value() const
{
    // -2147483648 and 2147483647 pass; 2147483648 is refused under either tag rather than cut
    // down.
    if ((m_dataType == TypeInt64 && m_value.i64 >= -0x80000000ll && m_value.i64 <= 0x7FFFFFFFll) ||
        (m_dataType == TypeUInt64 && m_value.ui64 <= 0x7FFFFFFFull))
        return static_cast<qInt32>(m_value.i64);
    RefuseGetter("GetInt32Value", m_dataType);
    return 0;
}

qUnsignedInt32 Variant::GetUInt32Value() const
{
    // 4294967295 passes, while 4294967296 is refused instead of being cut to 0.
    if ((m_dataType == TypeInt64 && m_value.i64 >= 0 && m_value.i64 <= 0xFFFFFFFFll) ||
        (m_dataType == TypeUInt64 && m_value.ui64 <= 0xFFFFFFFFull))
        return static_cast<qUnsignedInt32>(m_value.ui64);
    RefuseGetter("GetUInt32Value", m_dataType);
    return 0;
}

qDouble Variant::GetDoubleValue() const
{
    // Integers are not converted: a Variant holding the integer 5 is refused here.
    if (m_dataType == TypeDouble)
        return m_value.d;
    RefuseGetter("GetDoubleValue", m_dataType);
    return 0;
}

bool Variant::GetBoolValue() const
{
    if (m_dataType == TypeBool)
        return m_value.b;
    RefuseGetter("GetBoolValue", m_dataType);
    return false;
}

String Variant::GetStringValue() const
{
    if (m_dataType == TypeString)
        return String(m_value.sz);
    RefuseGetter("GetStringValue", m_dataType);
    return String();
}

DateTime Variant::GetDateTimeValue() const
{
    if (m_dataType == TypeDateTime)
        return DateTime(m_value.ui64);
    RefuseGetter("GetDateTimeValue", m_dataType);
    return DateTime(0);
}

} // namespace Vexmar
