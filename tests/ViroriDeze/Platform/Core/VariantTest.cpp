/*
 * Checks which Variant getters accept which stored types, and that assignment copies strings
 * instead of sharing them. A table drives the getter test: a row builds a variant, names a getter
 * and states the text expected from it. The helper read turns the answers into strings so that one
 * table can hold them all. A refused call must return a default value, log an error and fail a
 * check, while an accepted one must leave both the log and the checks empty.
 */
#include "ViroriDeze/Platform/Core/String.h"
#include "ViroriDeze/Platform/Core/Variant.h"

#include "SdkTestFixture.h"

#include <cstdint>
#include <functional>
#include <string>

namespace {

using namespace Vexmar;
using VariantTest = vxtest::SdkTest;

// The order has to match the names array in getterName, which is indexed by the enumerator's
// value.
enum class Getter { Int64, UInt64, Int32, UInt32, Double, Bool, String, DateTime };

// Gives the name both for test labels and for the error line expected from a refused getter, so it
// must equal the method's real name.
const char* getterName(Getter getter)
{
    static const char* const names[] = {"GetInt64Value",  "GetUInt64Value", "GetInt32Value",  "GetUInt32Value",
                                        "GetDoubleValue", "GetBoolValue",   "GetStringValue", "GetDateTimeValue"};
    return names[static_cast<int>(getter)];
}

// The getter's answer as text, so that one table holds every kind.
std::string read(const Variant& v, Getter getter)
{
    // A refused getter's default comes out as "0", "false" or an empty text. Doubles go through
    // std::to_string, which prints six decimals, so 2.5 reads "2.500000".
    switch (getter) {
    case Getter::Int64: return std::to_string(v.GetInt64Value());
    case Getter::UInt64: return std::to_string(v.GetUInt64Value());
    case Getter::Int32: return std::to_string(v.GetInt32Value());
    case Getter::UInt32: return std::to_string(v.GetUInt32Value());
    case Getter::Double: return std::to_string(v.GetDoubleValue());
    case Getter::Bool: return v.GetBoolValue() ? "true" : "false";
    case Getter::String: return v.GetStringValue().CStr();
    case Getter::DateTime: return std::to_string(v.GetDateTimeValue().GetValue());
    }
    return "";
}

TEST_F(VariantTest, GettersAcceptTheirTagsAndRefuseTheRest)
{
    const struct {
        // A factory rather than a finished variant, so that the variant is made inside the loop,
        // where the lines logged on the way can be discarded.
        std::function<Variant()> m_make;
        // The tag depends on signedness, not on width: 32-bit integers are stored as their 64-bit
        // kind. Integer getters then go by whether the value fits, so 2^63 is refused by
        // GetInt64Value, while 12 stored as signed is accepted by GetUInt64Value.
        Variant::DataType m_tag;
        Getter m_getter;
        // Needed next to m_value because a refusal returns 0 or false, which could also be a
        // stored value.
        bool m_accepted;
        std::string m_value;
    } cases[] = {
        {[] { return Variant(qInt64(-5)); }, Variant::TypeInt64, Getter::Int64, true, "-5"},
        {[] { return Variant(qInt32(-7)); }, Variant::TypeInt64, Getter::Int64, true, "-7"},
        {[] { return Variant(qUnsignedInt64(INT64_MAX)); }, Variant::TypeUInt64, Getter::Int64, true, "9223372036854775807"},
        {[] { return Variant(qUnsignedInt64(1) << 63); }, Variant::TypeUInt64, Getter::Int64, false, "0"},
        {[] { return Variant(qUnsignedInt32(0xFFFFFFFFu)); }, Variant::TypeUInt64, Getter::UInt64, true, "4294967295"},
        {[] { return Variant(qInt64(12)); }, Variant::TypeInt64, Getter::UInt64, true, "12"},
        {[] { return Variant(qInt64(-1)); }, Variant::TypeInt64, Getter::UInt64, false, "0"},
        {[] { return Variant(qInt64(INT32_MIN)); }, Variant::TypeInt64, Getter::Int32, true, "-2147483648"},
        {[] { return Variant(qInt64(0x80000000ll)); }, Variant::TypeInt64, Getter::Int32, false, "0"},
        {[] { return Variant(qUnsignedInt64(0x7FFFFFFF)); }, Variant::TypeUInt64, Getter::Int32, true, "2147483647"},
        {[] { return Variant(qUnsignedInt64(0x80000000u)); }, Variant::TypeUInt64, Getter::Int32, false, "0"},
        {[] { return Variant(qInt64(0xFFFFFFFFll)); }, Variant::TypeInt64, Getter::UInt32, true, "4294967295"},
        {[] { return Variant(qInt64(-1)); }, Variant::TypeInt64, Getter::UInt32, false, "0"},
        {[] { return Variant(qUnsignedInt64(0x100000000ull)); }, Variant::TypeUInt64, Getter::UInt32, false, "0"},
        {[] { return Variant(2.5); }, Variant::TypeDouble, Getter::Double, true, "2.500000"},
        {[] { return Variant(2.5); }, Variant::TypeDouble, Getter::Int64, false, "0"},
        {[] { return Variant(true); }, Variant::TypeBool, Getter::Bool, true, "true"},
        {[] { return Variant(qInt64(1)); }, Variant::TypeInt64, Getter::Bool, false, "false"},
        {[] { return Variant("text"); }, Variant::TypeString, Getter::String, true, "text"},
        {[] { return Variant(true); }, Variant::TypeBool, Getter::String, false, ""},
        {[] { return Variant(DateTime(2011, 2, 3, 4, 5, 6)); }, Variant::TypeDateTime, Getter::DateTime, true,
         std::to_string(DateTime(2011, 2, 3, 4, 5, 6).GetValue())},
        {[] { return Variant("2011"); }, Variant::TypeString, Getter::DateTime, false, "0"},
        {[] { return Variant(); }, Variant::TypeNone, Getter::Int64, false, "0"},
    };
    for (const auto& c : cases) {
        const Variant v = c.m_make();
        m_log.take(); // copying an unset variant logs its own line
        const std::string label = std::string(getterName(c.m_getter)) + " of tag " + std::to_string(c.m_tag);
        EXPECT_EQ(v.GetDataType(), c.m_tag) << label;
        // This single call produces the log lines and checks examined below. A second read of a
        // refused getter would double them.
        EXPECT_EQ(read(v, c.m_getter), c.m_value) << label;
        if (c.m_accepted) {
            EXPECT_TRUE(m_log.take().empty()) << label;
            EXPECT_TRUE(m_checks.take().empty()) << label;
        } else {
            // The refusal's own line, then the failed check's.
            const std::vector<std::string> lines = m_log.take();
            // Stops the test on a wrong count, since the next lines index both entries.
            ASSERT_EQ(lines.size(), 2u) << label;
            EXPECT_EQ(lines[0], "(Error) Calling " + std::string(getterName(c.m_getter)) + " while dataType is " +
                                    std::to_string(c.m_tag));
            // Compared as a prefix, because the source location follows.
            EXPECT_EQ(lines[1].rfind("(Info) false : System check failed (", 0), 0u) << lines[1];
            EXPECT_EQ(m_checks.take(), std::vector<std::string>{"false"}) << label;
        }
    }
}

TEST_F(VariantTest, AssignmentCopiesDeeplyAndFreesTheOldString)
{
    Variant a("first");
    Variant b("second");
    // Replaces a string with a string, so a must give up "first" and take its own copy of
    // "second".
    a = b;
    b = Variant("third"); // the copy must not share characters with b
    EXPECT_STREQ(a.GetStringValue().CStr(), "second");
    EXPECT_STREQ(b.GetStringValue().CStr(), "third");

    // Self-assignment must not free the characters before they are copied.
    a = a;
    EXPECT_STREQ(a.GetStringValue().CStr(), "second");

    // Goes from a string to a number, so both the tag and the value have to change.
    Variant number(qInt32(5));
    a = number;
    EXPECT_EQ(a.GetDataType(), Variant::TypeInt64);
    EXPECT_EQ(a.GetInt64Value(), 5);
    const Variant copy(b);
    EXPECT_STREQ(copy.GetStringValue().CStr(), "third");

    // An unset variant copies its tag, keeps the old value and says so.
    Variant target(qInt64(9));
    // The tag alone decides what a getter does, so the 9 that remains inside can no longer be read
    // as an integer.
    target = Variant();
    EXPECT_EQ(target.GetDataType(), Variant::TypeNone);
    EXPECT_EQ(m_log.take(),
              (std::vector<std::string>{"(Warning) Calling op= for invalid variant type. rhs type is: 0"}));
}

} // namespace
