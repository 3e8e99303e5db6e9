/*
 * Exercises the typed value class DBValue and the tree node class DBNode through their public
 * calls. Small helpers build values of a chosen type and flatten text, child names and value
 * entries into standard containers that can be compared whole. The value tests go from types and
 * conversions to malformed input, size limits and ownership of the bytes; the node tests go from
 * keys and values to child links, searches, copies, deletion and size estimates. Tables of cases
 * run in loops under SCOPED_TRACE, so a failure names its row. Parents own their children, so
 * child nodes come from new and are deleted by hand only after being unlinked or to check
 * unlinking.
 */
#include "kz/base/kzDBNode.h"
#include "kz/base/kzDBValue.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzString.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using kz::DBNode;
using kz::DBValue;
using kz::HashKey;

// The parameter type picks the setValue overload, so dword(7) is stored as DB_TYPE_DWORD although
// the literal 7 is an int.
DBValue dword(unsigned v)
{
    DBValue value;
    value.setValue(v);
    return value;
}

DBValue integer(int v)
{
    DBValue value;
    value.setValue(v);
    return value;
}

DBValue real(float v)
{
    DBValue value;
    value.setValue(v);
    return value;
}

// Stores bytes under any type number, even one that does not suit them. The result of setData is
// dropped here, so callers have to check type and size themselves.
DBValue raw(const std::vector<unsigned char>& bytes, int type)
{
    DBValue value;
    value.setData(bytes.data(), static_cast<int>(bytes.size()), type);
    return value;
}

// Copies the characters up to the first NUL while the temporary returned by toString is still
// alive; keeping its getData pointer instead would leave it dangling.
std::string text(const DBValue& value) { return value.toString().getData(); }

// Names of a node's children in order.
std::vector<std::string> childNames(const DBNode& node)
{
    std::vector<std::string> names;
    // Reads the stored name, not the hash, so it is meant for children whose keys kept their
    // names, such as DBNode("a") or HashKey("d", true).
    for (const DBNode* child : node.childList())
        names.push_back(child->getKey().getName().getData());
    return names;
}

// The value entries of a node in order.
struct DBValueEntryList : std::vector<const kz::DBValueEntry*> {
    // Gives the list indexed access. It holds pointers into the node, so it must not outlive the
    // entries and does not see ones added later.
    explicit DBValueEntryList(const DBNode& node)
    {
        for (const kz::DBValueEntry* entry : node.valueList())
            push_back(entry);
    }
};

// ---------------------------------------------------------------------------------------------
// DBValue

TEST(DBValue, TypesAndSizes)
{
    kz::String heapText("abcd");
    struct Case {
        const char* what;
        DBValue value;
        int type;
        int size;
    };
    const unsigned char bytes[] = {1, 2, 3, 4, 5};
    DBValue fromString;
    fromString.setValue(heapText);
    // Text sizes count the closing NUL: "hi" takes 3 bytes and "abcd" takes 5. A null text pointer
    // is stored like an empty text, as a STRING of one byte, and is not the same as a default
    // value.
    const Case cases[] = {
        {"default", DBValue(), kz::DB_TYPE_NOT_INITIALIZED, 0},
        {"text", DBValue("hi"), kz::DB_TYPE_STRING, 3},
        {"empty text", DBValue(""), kz::DB_TYPE_STRING, 1},
        {"null text", DBValue(static_cast<const char*>(nullptr)), kz::DB_TYPE_STRING, 1},
        {"String", fromString, kz::DB_TYPE_STRING, 5},
        {"bytes", DBValue(bytes, 5), kz::DB_TYPE_BINARY, 5},
        {"no bytes", DBValue(bytes, 0), kz::DB_TYPE_BINARY, 0},
        {"unsigned", dword(7), kz::DB_TYPE_DWORD, 4},
        {"signed", integer(-7), kz::DB_TYPE_INTEGER, 4},
        {"float", real(1.5f), kz::DB_TYPE_FLOAT, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.value.getType(), c.type);
        EXPECT_EQ(c.value.getSize(), c.size);
        // The data pointer is null exactly when the size is 0. That includes a BINARY of no bytes,
        // which still keeps its type, so type and presence of data have to be checked separately.
        EXPECT_EQ(c.value.getData() == nullptr, c.size == 0);
    }
}

TEST(DBValue, Conversions)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        DBValue value;
        unsigned dwordValue;
        int integerValue;
        float floatValue;
        bool booleanValue;
        const char* string;
    };
    // Floats are cut toward zero and clamped to the target range: -2.7 gives -2, and 3e9 fits a
    // DWORD but stops at 2147483647 as an INTEGER. For text, the integer conversion wants the
    // whole string to be a number while the float one takes a leading part, so "12a" gives 0 and
    // 12.0. Booleans have rules of their own: "FALSEHOOD" is false by its first five letters,
    // "fals" is true, and "0x1F" is false although it converts to 31.
    const Case cases[] = {
        {"no data", DBValue(), 0, 0, 0.0f, false, ""},
        {"DWORD max", dword(4294967295u), 0xFFFFFFFFu, -1, 4294967296.0f, true, "4294967295"},
        {"DWORD 0", dword(0), 0, 0, 0.0f, false, "0"},
        {"INTEGER -5", integer(-5), 0xFFFFFFFBu, -5, -5.0f, true, "-5"},
        {"FLOAT -2.7", real(-2.7f), 0xFFFFFFFEu, -2, -2.7f, true, "-2.700000"},
        {"FLOAT 1.0", real(1.0f), 1, 1, 1.0f, true, "1.000000"},
        {"FLOAT 0.0", real(0.0f), 0, 0, 0.0f, false, "0.000000"},
        {"FLOAT 3e9", real(3e9f), 3000000000u, 2147483647, 3e9f, true, "3000000000.000000"},
        {"FLOAT 1e10", real(1e10f), 0xFFFFFFFFu, 2147483647, 1e10f, true, "10000000000.000000"},
        {"FLOAT -1e10", real(-1e10f), 0x80000000u, -2147483647 - 1, -1e10f, true,
         "-10000000000.000000"},
        {"FLOAT NaN", real(nan), 0, 0, nan, true, "nan"},
        {"empty STRING", DBValue(""), 0, 0, 0.0f, true, ""},
        {"STRING False", DBValue("False"), 0, 0, 0.0f, false, "False"},
        {"STRING FALSEHOOD", DBValue("FALSEHOOD"), 0, 0, 0.0f, false, "FALSEHOOD"},
        {"STRING fals", DBValue("fals"), 0, 0, 0.0f, true, "fals"},
        {"STRING 0.5", DBValue("0.5"), 0, 0, 0.5f, false, "0.5"},
        {"STRING yes", DBValue("yes"), 0, 0, 0.0f, true, "yes"},
        {"STRING space 5", DBValue(" 5"), 0, 0, 5.0f, true, " 5"},
        {"STRING 0x1F", DBValue("0x1F"), 31, 31, 31.0f, false, "0x1F"},
        {"STRING -12", DBValue("-12"), 0xFFFFFFF4u, -12, -12.0f, true, "-12"},
        {"STRING 12a", DBValue("12a"), 0, 0, 12.0f, true, "12a"},
        {"BINARY", DBValue("\x01\x02\x03\x04", 4), 0, 0, 0.0f, false, ""},
        {"BINARY of digits", DBValue("12", 3), 0, 0, 0.0f, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.value.getDWORDValue(), c.dwordValue);
        EXPECT_EQ(c.value.getIntegerValue(), c.integerValue);
        // NaN compares unequal even to itself, so the float comparison below would fail for a
        // correct result.
        if (std::isnan(c.floatValue))
            EXPECT_TRUE(std::isnan(c.value.getFloatValue()));
        else
            EXPECT_FLOAT_EQ(c.value.getFloatValue(), c.floatValue);
        EXPECT_EQ(c.value.getBooleanValue(), c.booleanValue);
        EXPECT_EQ(text(c.value), c.string);
        // Wrapping the pointer in std::string makes this compare characters; two bare char
        // pointers would be compared by address.
        EXPECT_EQ(std::string(c.value.getStringValue().getData()), c.string);
        // The game code's names give the same results.
        EXPECT_EQ(c.value.getUInt(), c.dwordValue);
        EXPECT_EQ(c.value.getInt(), c.integerValue);
        EXPECT_EQ(c.value.getBool(), c.booleanValue);
    }
}

TEST(DBValue, LongTextConvertsWhole)
{
    // A minus sign and 39 ones, far outside the int range. The expected number is therefore taken
    // from parseInt, which ties the conversion to that parser without fixing the result here.
    std::string digits(40, '1');
    digits[0] = '-';
    const DBValue value(digits.c_str());
    EXPECT_EQ(text(value), digits); // beyond the 32 characters held inline
    EXPECT_EQ(value.getIntegerValue(), kz::parseInt(digits.c_str()));
}

// Data from files may carry any type with any size; no conversion reads past the size.
TEST(DBValue, MismatchedTypeAndSizeStayInside)
{
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
        int type;
        unsigned dwordValue;
        float floatValue;
        bool booleanValue;
        const char* string;
    };
    // A numeric type converts only when it has exactly 4 bytes; otherwise it yields zero, false
    // and empty text. A STRING ends at its first NUL or at its size, whichever comes first. Having
    // no bytes at all differs from holding an empty text: the 0-byte STRING is false, while
    // DBValue(""), which holds one NUL, is true.
    const Case cases[] = {
        {"DWORD of 2 bytes", {1, 2}, kz::DB_TYPE_DWORD, 0, 0.0f, false, ""},
        {"INTEGER of 8 bytes", {1, 0, 0, 0, 0, 0, 0, 0}, kz::DB_TYPE_INTEGER, 0, 0.0f, false, ""},
        {"FLOAT of 0 bytes", {}, kz::DB_TYPE_FLOAT, 0, 0.0f, false, ""},
        {"STRING without NUL", {'1', '2', '3'}, kz::DB_TYPE_STRING, 123, 123.0f, true, "123"},
        {"STRING of 0 bytes", {}, kz::DB_TYPE_STRING, 0, 0.0f, false, ""},
        {"STRING with inner NUL", {'4', 0, '5', 0}, kz::DB_TYPE_STRING, 4, 4.0f, true, "4"},
        {"STRING without NUL, false", {'f', 'a', 'l', 's', 'e'}, kz::DB_TYPE_STRING, 0, 0.0f,
         false, "false"},
        {"unknown type", {1, 2, 3, 4}, 9, 0, 0.0f, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Exact-size heap copies so that AddressSanitizer sees any read past the end.
        const DBValue value = raw(c.bytes, c.type);
        EXPECT_EQ(value.getType(), c.type);
        EXPECT_EQ(value.getSize(), static_cast<int>(c.bytes.size()));
        EXPECT_EQ(value.getDWORDValue(), c.dwordValue);
        EXPECT_FLOAT_EQ(value.getFloatValue(), c.floatValue);
        EXPECT_EQ(value.getBooleanValue(), c.booleanValue);
        EXPECT_EQ(text(value), c.string);
    }

    // Setting a number over a short numeric value makes a proper 4-byte block.
    DBValue shortDword = raw({1, 2}, kz::DB_TYPE_DWORD);
    // The type already matches, so the size must be looked at too: reusing the value on type alone
    // would leave it at 2 bytes, and the conversion would then return 0.
    shortDword.setValue(0x01020304u);
    EXPECT_EQ(shortDword.getSize(), 4);
    EXPECT_EQ(shortDword.getDWORDValue(), 0x01020304u);
}

TEST(DBValue, CountedTextInput)
{
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
        bool accepted;
        const char* string;
    };
    // The first two bytes hold the length, low byte first: {3, 0} means 3 characters. {0x01, 0x01}
    // means 257, with only one byte behind it, so it is turned down.
    const Case cases[] = {
        {"three characters", {3, 0, 'a', 'b', 'c'}, true, "abc"},
        {"bytes beyond the length are ignored", {1, 0, 'a', 'b'}, true, "a"},
        {"length 0", {0, 0}, true, ""},
        {"little-endian length", {0x01, 0x01, 'x'}, false, ""},
        {"length beyond the bytes", {5, 0, 'a'}, false, ""},
        {"no room for the length", {3}, false, ""},
        {"nothing", {}, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starting with content shows that refused input also clears what the value held before,
        // rather than leaving "old" in place.
        DBValue value("old");
        testing::internal::CaptureStderr();
        EXPECT_EQ(value.setData(c.bytes.data(), static_cast<int>(c.bytes.size()),
                                kz::DB_TYPE_COUNTED_STRING),
                  c.accepted);
        const std::string log = testing::internal::GetCapturedStderr();
        // Ties the log to the result in both directions: a refusal has to write a message and an
        // accepted input has to stay silent.
        EXPECT_EQ(log.empty(), c.accepted) << log;
        // The counted form exists only on input. Once accepted it is an ordinary STRING with a NUL
        // added, so three characters after the length give a size of 4.
        EXPECT_EQ(value.getType(), c.accepted ? kz::DB_TYPE_STRING : kz::DB_TYPE_NOT_INITIALIZED);
        EXPECT_EQ(value.getSize(), c.accepted ? static_cast<int>(std::strlen(c.string)) + 1 : 0);
        EXPECT_EQ(text(value), c.string);
    }
}

TEST(DBValue, DataThatDoesNotFitIsRefused)
{
    // Longer than any count used below, so a refused row fails on its count or type and not
    // because the buffer was too short.
    const std::vector<unsigned char> big(70000, 'x');
    struct Case {
        const char* what;
        const void* bytes;
        int count;
        int type;
    };
    // The edges are tight: 65536 is the first count over the limit, and 0x10000 is the first type
    // number that does not fit in 16 bits.
    const Case cases[] = {
        {"negative count", big.data(), -1, kz::DB_TYPE_BINARY},
        {"over 65535 bytes", big.data(), 65536, kz::DB_TYPE_BINARY},
        {"null bytes", nullptr, 4, kz::DB_TYPE_BINARY},
        {"type beyond 16 bits", big.data(), 4, 0x10000},
        {"negative type", big.data(), 4, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Begins as a valid number so that the checks after the refusal can tell a cleared value
        // from an untouched one.
        DBValue value = dword(5);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(value.setData(c.bytes, c.count, c.type));
        EXPECT_NE(testing::internal::GetCapturedStderr().find("refused"), std::string::npos);
        EXPECT_EQ(value.getType(), kz::DB_TYPE_NOT_INITIALIZED);
        EXPECT_EQ(value.getSize(), 0);
        EXPECT_EQ(value.getData(), nullptr);
    }

    DBValue limit;
    EXPECT_TRUE(limit.setData(big.data(), 65535, kz::DB_TYPE_BINARY));
    EXPECT_EQ(limit.getSize(), 65535);

    // A text needs one byte more than its characters for the NUL.
    const std::string longest(65534, 'y');
    EXPECT_TRUE(limit.setValue(longest.c_str()));
    EXPECT_EQ(limit.getSize(), 65535);
    const std::string tooLong(65535, 'y');
    testing::internal::CaptureStderr();
    // 65535 characters plus the NUL make 65536 bytes, one too many. The failed call also drops the
    // 65535-byte text stored just before.
    EXPECT_FALSE(limit.setValue(tooLong.c_str()));
    EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
    EXPECT_EQ(limit.getType(), kz::DB_TYPE_NOT_INITIALIZED);
}

TEST(DBValue, NumbersOverwriteInPlace)
{
    DBValue value = dword(1);
    const void* block = value.getData();
    value.setValue(2u);
    // Same type and same size, so the bytes are overwritten where they are and pointers from
    // getData remain usable. This holds only for such a set; a change of type gives no such
    // promise.
    EXPECT_EQ(value.getData(), block);
    EXPECT_EQ(value.getDWORDValue(), 2u);

    value.setValue(-3); // another type: a new block
    EXPECT_EQ(value.getType(), kz::DB_TYPE_INTEGER);
    EXPECT_EQ(value.getIntegerValue(), -3);

    value.setValue("text");
    // Going from a 5-byte text to a float has to reset type and size together, or the float would
    // be read with the wrong length.
    value.setValue(2.5f);
    EXPECT_EQ(value.getType(), kz::DB_TYPE_FLOAT);
    EXPECT_EQ(value.getSize(), 4);
    EXPECT_EQ(value.getFloatValue(), 2.5f);
}

TEST(DBValue, EqualityAndCopies)
{
    EXPECT_EQ(DBValue(), DBValue());
    EXPECT_EQ(DBValue("ab"), DBValue("ab"));
    EXPECT_NE(DBValue("ab"), DBValue("ac"));
    EXPECT_NE(dword(1), integer(1));               // same bytes, other type
    EXPECT_NE(DBValue("a"), DBValue("a", 2));      // same bytes, STRING against BINARY
    EXPECT_NE(DBValue("ab", 2), DBValue("ab", 1)); // other size

    DBValue original("first");
    DBValue copy(original);
    EXPECT_EQ(copy, original);
    // Each value has its own bytes, which is why changing the original below leaves the copy at
    // "first".
    EXPECT_NE(copy.getData(), original.getData());
    original.setValue("second");
    EXPECT_EQ(text(copy), "first");

    copy = original;
    EXPECT_EQ(text(copy), "second");
    // Source and destination are one object here, so releasing the old data before reading the
    // source would lose the text. The setValue call below meets the same condition by another
    // route.
    copy = copy;
    EXPECT_EQ(text(copy), "second");
    copy.setValue(copy);
    EXPECT_EQ(text(copy), "second");

    DBValue moved(std::move(copy));
    EXPECT_EQ(text(moved), "second");
    // Reading a moved-from value is intended: DBValue leaves it in the default state, not merely
    // in some valid one.
    EXPECT_EQ(copy.getType(), kz::DB_TYPE_NOT_INITIALIZED);
}

// Sizes on both sides of the in-place limit: copies, moves and sets from the value's own data
// must keep every byte whichever way the data is held.
TEST(DBValue, DataOfEverySizeSurvivesCopiesMovesAndSelfSets)
{
    constexpr int kLimit = DBValue::kInlineSize;
    // The stored size is the length plus the NUL, so kLimit - 1 characters fill kInlineSize bytes
    // exactly and kLimit characters need one more. The last length reaches kMaxSize in the same
    // way.
    for (const int length : {1, kLimit - 2, kLimit - 1, kLimit, kLimit + 1, 300, DBValue::kMaxSize - 1}) {
        SCOPED_TRACE(length);
        std::string content(static_cast<size_t>(length), 'x');
        // A repeating alphabet shows shifted or cut copies, which a run of one letter would hide
        // when the sizes agree.
        for (int i = 0; i < length; ++i)
            content[static_cast<size_t>(i)] = static_cast<char>('a' + i % 26);
        DBValue value(content.c_str());
        ASSERT_EQ(value.getSize(), length + 1);
        EXPECT_EQ(std::string(static_cast<const char*>(value.getData())), content);

        DBValue copy(value);
        EXPECT_EQ(copy, value);
        // Must hold for small values too: data kept inside the object has to be addressed through
        // the copy, not through a pointer carried over from the source.
        EXPECT_NE(copy.getData(), value.getData());
        DBValue moved(std::move(copy));
        EXPECT_EQ(moved, value);
        EXPECT_EQ(copy.getSize(), 0);
        EXPECT_EQ(copy.getData(), nullptr);
        DBValue assigned = dword(7);
        assigned = std::move(moved);
        EXPECT_EQ(assigned, value);

        // From the value's own bytes: the whole text, then all but its first character.
        assigned.setValue(static_cast<const char*>(assigned.getData()));
        EXPECT_EQ(assigned, value);
        // Source and destination overlap, shifted by one byte. The count is length, not length -
        // 1, because the remaining text is followed by its NUL: for "abc" the bytes kept are 'b',
        // 'c' and 0.
        assigned.setData(static_cast<const char*>(assigned.getData()) + 1, length, kz::DB_TYPE_BINARY);
        EXPECT_EQ(assigned.getSize(), length);
        EXPECT_EQ(std::memcmp(assigned.getData(), content.c_str() + 1, static_cast<size_t>(length)), 0);

        // Back to a number and to text again.
        assigned.setValue(5);
        EXPECT_EQ(assigned.getIntegerValue(), 5);
        assigned = value;
        EXPECT_EQ(assigned, value);
        EXPECT_TRUE(text(assigned) == content);
    }
}

// ---------------------------------------------------------------------------------------------
// DBNode

TEST(DBNode, AddValueTakesOverMovedValues)
{
    // Long enough to be held in a heap block. Data stored inside the object would change its
    // address on a move, and the pointer comparison below would mean nothing.
    const std::string longText(100, 'q');
    DBNode node("n");
    DBValue first(longText.c_str());
    const void* block = first.getData();
    DBValue* stored = node.addValue(HashKey("a"), std::move(first));
    EXPECT_EQ(stored->getData(), block); // the heap block itself, not a copy
    EXPECT_EQ(first.getSize(), 0);

    // A name with a moved value is not ambiguous and replaces the first value of the hash.
    node.addValue(HashKey("a", true), DBValue("short"));
    node.addValue("a", DBValue("again"));
    ASSERT_EQ(node.getNumberOfValues(), 1);
    // The first call stored the key without a name. Later calls with the same hash replace only
    // the value, so the name offered by HashKey("a", true) is not taken over.
    EXPECT_FALSE(node.getValues()->m_value->m_key.hasName());
    EXPECT_EQ(text(*node.getValue(HashKey("a"))), "again");

    // Keys made in place keep their name only when asked.
    node.addValue("kept", true, dword(1));
    node.addValue("dropped", false, dword(2));
    node.addValue("kept", false, dword(3)); // replaces; the stored key stays
    ASSERT_EQ(node.getNumberOfValues(), 3);
    // Built after the last change to the node. Entry 0 is "a", so "kept" and "dropped" are at 1
    // and 2, in the order they were first added.
    const DBValueEntryList entries(node);
    EXPECT_EQ(std::string(entries[1]->m_key.getName().getData()), "kept");
    EXPECT_EQ(entries[1]->m_value.getDWORDValue(), 3u);
    EXPECT_FALSE(entries[2]->m_key.hasName());
    EXPECT_EQ(entries[2]->m_key.getHash(), HashKey("dropped").getHash());
}

TEST(DBNode, Keys)
{
    EXPECT_EQ(DBNode().getKey().getHash(), 0u);
    EXPECT_FALSE(DBNode().getKey().hasName());
    EXPECT_EQ(DBNode(1234u).getKey().getHash(), 1234u);
    EXPECT_FALSE(DBNode(1234u).getKey().hasName());
    // A node made from text keeps the name, while one made from HashKey("gear") or a number has
    // only a hash. Value keys differ: addValue with plain text drops the name.
    const DBNode named("track");
    EXPECT_EQ(named.getKey().getHash(), kz::hashString("track"));
    EXPECT_EQ(named.getKey().getName(), "track");
    EXPECT_EQ(DBNode(HashKey("gear", true)).getKey().getName(), "gear");
    EXPECT_FALSE(DBNode(HashKey("gear")).getKey().hasName());

    // The cast selects the constructor that takes a stream; a null stream gives an empty node.
    const DBNode fromNothing(static_cast<kz::InputStream*>(nullptr));
    EXPECT_EQ(fromNothing.getChildCount(), 0);
    EXPECT_EQ(fromNothing.getNumberOfValues(), 0);
}

TEST(DBNode, AddValueReplacesOrAppends)
{
    DBNode node("n");
    // The returned pointer leads to the stored value and stays the same when a later call replaces
    // the data under this hash.
    DBValue* width = node.addValue(HashKey("width", true), dword(1));
    node.addValue("height", dword(2));
    ASSERT_EQ(node.getNumberOfValues(), 2);

    // Same hash: the first entry's data is replaced in place, its key (with its name) stays.
    EXPECT_EQ(node.addValue(HashKey("width"), integer(-3)), width);
    EXPECT_EQ(node.getNumberOfValues(), 2);
    EXPECT_EQ(node.getValues()->m_value->m_key.getName(), "width");
    EXPECT_EQ(node.getValue("width")->getIntegerValue(), -3);

    // New key: appended at the end, its name not kept when given as text.
    DBValue* label = node.addValue("label", "fast");
    EXPECT_EQ(node.getNumberOfValues(), 3);
    EXPECT_EQ(label->getType(), kz::DB_TYPE_STRING);
    EXPECT_EQ(node.valueList().getTail()->m_value->m_key.getHash(), kz::hashString("label"));
    EXPECT_FALSE(node.valueList().getTail()->m_value->m_key.hasName());

    std::vector<std::string> order;
    for (const kz::DBValueEntry* entry : node.valueList())
        order.push_back(text(entry->m_value));
    EXPECT_EQ(order, (std::vector<std::string>{"-3", "2", "fast"}));

    // Adding a node's own value to itself is harmless.
    EXPECT_EQ(node.addValue("label", *label), label);
    // The argument refers to the very value being replaced, so its text must survive until the new
    // content is in place.
    EXPECT_EQ(text(*label), "fast");

    EXPECT_EQ(node.getValue("missing"), nullptr);
    EXPECT_EQ(node.setValue("height", dword(5))->getDWORDValue(), 5u);
    EXPECT_EQ(node.findValue("height")->getDWORDValue(), 5u);
}

TEST(DBNode, SharedValueKeys)
{
    DBNode node;
    node.addValue("a", dword(1));
    node.addValue("b", dword(2));
    node.addValue("c", dword(3));
    // Renaming does not check whether the new hash is already taken. It is the way to get two
    // values under one hash, since addValue would replace the first one.
    node.setValueKey(HashKey("b"), HashKey("a", true));
    EXPECT_EQ(node.getNumberOfValues(), 3);
    // The earlier of the two is found, and searchValue can tell them apart.
    EXPECT_EQ(node.getValue("a")->getDWORDValue(), 1u);
    // The lookup compares key and value together, so it passes over the first "a", which holds 1,
    // and returns the second. The value 3 exists only under "c" and is not found.
    EXPECT_EQ(node.searchValue("a", dword(2)), &node.getValues()->m_next->m_value->m_value);
    EXPECT_EQ(node.searchValue("a", dword(3)), nullptr);
    EXPECT_EQ(node.getValues()->m_next->m_value->m_key.getName(), "a");

    // Renaming with a key that is itself one of the renamed keys.
    node.setValueKey(node.getValues()->m_value->m_key, HashKey("z"));
    // Every entry with the old hash is renamed, not just the first. The old key was passed by
    // reference to the first entry's own key, so its hash must be saved before writing: otherwise
    // it would already read "z" when the second entry is compared, and that entry would stay "a".
    EXPECT_EQ(node.getValue("a"), nullptr);
    EXPECT_EQ(node.getValue("z")->getDWORDValue(), 1u);

    EXPECT_TRUE(node.removeValue("z")); // the first of the two
    EXPECT_EQ(node.getValue("z")->getDWORDValue(), 2u);
    EXPECT_FALSE(node.removeValue("missing"));
    node.deleteValues();
    EXPECT_EQ(node.getNumberOfValues(), 0);
    EXPECT_EQ(node.getValues(), nullptr);
}

TEST(DBNode, ChildrenKeepTheirOrder)
{
    DBNode root("root");
    // Children are allocated with new because the parent deletes those still linked to it when it
    // is destroyed.
    DBNode* a = new DBNode("a");
    DBNode* b = new DBNode("b");
    DBNode* c = new DBNode("c");
    EXPECT_TRUE(root.addChild(a));
    EXPECT_TRUE(root.addChild(b));
    EXPECT_TRUE(root.addChild(c));
    EXPECT_EQ(childNames(root), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(root.getChildCount(), 3);
    EXPECT_EQ(a->getParent(), &root);
    EXPECT_EQ(root.getFirstChild(), a);
    EXPECT_EQ(root.getLastChild(), c);
    EXPECT_EQ(a->getPreviousSibling(), nullptr);
    EXPECT_EQ(a->getNextSibling(), b);
    EXPECT_EQ(c->getPreviousSibling(), b);
    EXPECT_EQ(c->getNextSibling(), nullptr);
    EXPECT_EQ(root.getNextSibling(), nullptr);

    // The first of three gets a new key and moves behind the others.
    a->setKey(HashKey("d", true));
    EXPECT_EQ(childNames(root), (std::vector<std::string>{"b", "c", "d"}));
    EXPECT_EQ(a->getPreviousSibling(), c);

    // Adding an existing child moves it to the end.
    root.addChild(b);
    EXPECT_EQ(childNames(root), (std::vector<std::string>{"c", "d", "b"}));

    // Adding a child of another node moves it here.
    DBNode other("other");
    // Ownership moves along with the link: c is now deleted by other and no longer by root.
    other.addChild(c);
    EXPECT_EQ(childNames(root), (std::vector<std::string>{"d", "b"}));
    EXPECT_EQ(c->getParent(), &other);
    EXPECT_EQ(c->getPreviousSibling(), nullptr);

    // Removal unlinks without deleting; the cell walk sees the rest.
    EXPECT_TRUE(root.removeChild(a));
    EXPECT_EQ(a->getParent(), nullptr);
    EXPECT_EQ(a->getNextSibling(), nullptr);
    EXPECT_EQ(root.getChildren()->m_value, b);
    EXPECT_EQ(root.getChildren()->m_next, nullptr);
    // After removeChild the caller owns the node again, so it has to be deleted here.
    delete a;
    EXPECT_EQ(root.getChildCount(), 1);
}

TEST(DBNode, RefusedLinks)
{
    DBNode root("root");
    DBNode* child = new DBNode("child");
    DBNode* grandchild = new DBNode("grandchild");
    root.addChild(child);
    child->addChild(grandchild);
    DBNode stranger("stranger");

    testing::internal::CaptureStderr();
    // The first three calls would make a node its own ancestor, through itself, a grandparent or a
    // parent. Such a loop would leave tree walks without an end and ownership without a top.
    EXPECT_FALSE(root.addChild(&root));
    EXPECT_FALSE(grandchild->addChild(&root));
    EXPECT_FALSE(grandchild->addChild(child));
    EXPECT_FALSE(root.addChild(nullptr));
    EXPECT_FALSE(root.removeChild(grandchild)); // a grandchild is not a child
    EXPECT_FALSE(root.removeChild(&stranger));
    EXPECT_FALSE(root.removeChild(nullptr));
    EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());

    // A refused call must leave both sides as they were, so parent pointers and child lists are
    // checked from each end.
    EXPECT_EQ(root.getParent(), nullptr);
    EXPECT_EQ(childNames(root), std::vector<std::string>{"child"});
    EXPECT_EQ(grandchild->getParent(), child);
    EXPECT_EQ(child->getChildCount(), 1);

    // Making a former ancestor a child is fine once it is no longer one.
    root.removeChild(child);
    EXPECT_TRUE(grandchild->addChild(&root));
    // root is a local object. Left under grandchild, it would be deleted along with child on the
    // next line and then destroyed a second time at the end of the scope.
    grandchild->removeChild(&root);
    delete child;
}

// root
//   a          (x=1)
//     a1 "k"   (y=2)
//   b "k"      (y=2)
//   c          (x=1)
//     c1 "k"
TEST(DBNode, Searches)
{
    DBNode root("root");
    DBNode* a = new DBNode("a");
    // Three nodes share the hash of "k" at different depths, so the results below depend on search
    // order and reach alone.
    DBNode* a1 = new DBNode(HashKey("k"));
    DBNode* b = new DBNode(HashKey("k"));
    DBNode* c = new DBNode("c");
    DBNode* c1 = new DBNode(HashKey("k"));
    root.addChild(a);
    a->addChild(a1);
    root.addChild(b);
    root.addChild(c);
    c->addChild(c1);
    a->addValue("x", dword(1));
    c->addValue("x", dword(1));
    a1->addValue("y", dword(2));
    b->addValue("y", dword(2));

    EXPECT_EQ(root.searchChild("k"), b);         // direct children only
    EXPECT_EQ(root.searchNode("k"), a1);         // pre-order: a's subtree before b
    EXPECT_EQ(root.searchNode("root"), &root);   // the node itself
    EXPECT_EQ(root.searchChild("root"), nullptr);
    EXPECT_EQ(c->searchNode("k"), c1);           // stays inside the subtree
    EXPECT_EQ(c1->searchNode("a"), nullptr);     // never climbs out
    EXPECT_EQ(root.searchNode("missing"), nullptr);
    // Counts direct children only: the tree holds three "k" nodes, but just b hangs directly under
    // root.
    EXPECT_EQ(root.getNodeCount("k"), 1);
    EXPECT_EQ(root.getNodeCount(HashKey("c")), 1);
    EXPECT_EQ(a->getNodeCount("k"), 1);

    EXPECT_EQ(root.searchChildWithValue("y", dword(2)), b);
    EXPECT_EQ(root.searchNodeWithValue("y", dword(2)), a1);
    EXPECT_EQ(root.searchChildWithValue("x", dword(1)), a);
    EXPECT_EQ(root.searchNodeWithValue("x", integer(1)), nullptr); // other type
    // As with a search by key, the starting node is itself a candidate.
    EXPECT_EQ(b->searchNodeWithValue("y", dword(2)), b);

    const DBNode& constRoot = root;
    EXPECT_EQ(constRoot.findDescendant("k"), a1);
    EXPECT_EQ(constRoot.findChild("k"), b);
    EXPECT_EQ(constRoot.findChildWithValue("x", dword(1)), a);
    EXPECT_EQ(constRoot.getFirstChild()->findValue("x")->getDWORDValue(), 1u);
}

TEST(DBNode, CopiesAreDeepAndFaithful)
{
    DBNode source(HashKey("source", true));
    source.addValue("v", "text");
    source.addValue("w", dword(9));
    // Copying must append the entries as they are. Rebuilding them through addValue would merge
    // the two values under the one hash and leave the copy with a single entry.
    source.setValueKey(HashKey("w"), HashKey("v")); // two values under one hash
    DBNode* a = new DBNode("a");
    DBNode* a1 = new DBNode("a1");
    DBNode* b = new DBNode("b");
    source.addChild(a);
    a->addChild(a1);
    source.addChild(b);
    a1->addValue("deep", real(0.5f));
    DBNode parent("parent");
    parent.addChild(new DBNode("before"));

    DBNode copy(source);
    EXPECT_EQ(copy.getParent(), nullptr);
    EXPECT_EQ(copy.getKey().getName(), "source");
    EXPECT_EQ(childNames(copy), (std::vector<std::string>{"a", "b"}));
    ASSERT_EQ(copy.getNumberOfValues(), 2);
    EXPECT_EQ(text(*copy.getValue("v")), "text");
    EXPECT_EQ(copy.valueList().getTail()->m_value->m_value.getDWORDValue(), 9u);
    const DBNode* copiedA1 = copy.searchNode("a1");
    ASSERT_NE(copiedA1, nullptr);
    EXPECT_NE(copiedA1, a1);
    // Parent pointers inside the copy must lead to copied nodes; one still aimed at the source
    // would dangle after the deleteChildren call below.
    EXPECT_EQ(copiedA1->getParent(), copy.getFirstChild());
    EXPECT_EQ(copiedA1->getValue("deep")->getFloatValue(), 0.5f);
    EXPECT_EQ(copy.getFirstChild()->getNextSibling(), copy.getLastChild());
    EXPECT_EQ(copy.getMemorySize(), source.getMemorySize());

    // Independent of the source.
    a1->addValue("deep", real(2.0f));
    // Frees a, a1 and b, so those pointers must not be used from here on. copiedA1 belongs to the
    // copy and remains valid.
    source.deleteChildren();
    EXPECT_EQ(copiedA1->getValue("deep")->getFloatValue(), 0.5f);

    // Assignment replaces everything, keeps the node's place in its parent.
    DBNode* target = new DBNode("target");
    parent.addChild(target);
    parent.addChild(new DBNode("after"));
    target->addValue("old", dword(1));
    target->addChild(new DBNode("oldChild"));
    *target = copy;
    EXPECT_EQ(target->getParent(), &parent);
    // The key is assigned along with the content, so target is now listed as "source", still
    // between its old neighbours.
    EXPECT_EQ(childNames(parent), (std::vector<std::string>{"before", "source", "after"}));
    EXPECT_EQ(target->getValue("old"), nullptr);
    EXPECT_EQ(childNames(*target), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(target->getFirstChild()->getParent(), target);

    // Assignment from a node inside the target's own subtree.
    *target = *target->getFirstChild();
    // Replacing the content deletes the old children, including the node being assigned from. The
    // source therefore has to be copied in full before anything of the target is freed.
    EXPECT_EQ(target->getKey().getName(), "a");
    EXPECT_EQ(childNames(*target), std::vector<std::string>{"a1"});
    EXPECT_EQ(target->getFirstChild()->getValue("deep")->getFloatValue(), 0.5f);
    *target = *target;
    EXPECT_EQ(childNames(*target), std::vector<std::string>{"a1"});
}

TEST(DBNode, DeletionFreesAndUnlinks)
{
    // AddressSanitizer's leak check covers everything built here.
    DBNode* root = new DBNode("root");
    for (int i = 0; i < 3; ++i) {
        // The String is a temporary that is gone after this statement, so the key has to hold its
        // own copy of the name for the childNames check further down.
        DBNode* child = new DBNode(HashKey(kz::String(i).getData(), true));
        child->addValue("v", "some text");
        child->addValue(HashKey("named", true), dword(1));
        child->addChild(new DBNode("leaf"));
        root->addChild(child);
    }
    // Deleting a linked node takes it out of its parent's list.
    DBNode* middle = root->getFirstChild()->getNextSibling();
    delete middle;
    // The destructor has to repair the links on both sides, which the two sibling checks below
    // confirm in each direction.
    EXPECT_EQ(childNames(*root), (std::vector<std::string>{"0", "2"}));
    EXPECT_EQ(root->getFirstChild()->getNextSibling(), root->getLastChild());
    EXPECT_EQ(root->getLastChild()->getPreviousSibling(), root->getFirstChild());

    root->removeAllChildren();
    EXPECT_EQ(root->getChildCount(), 0);
    EXPECT_EQ(root->getFirstChild(), nullptr);
    // An emptied list must accept new children, so no pointer to a former first or last child may
    // remain.
    root->addChild(new DBNode("again"));
    delete root;
}

TEST(DBNode, DeepTreesNeedNoDeepStack)
{
    // Deeper than any stack would allow for recursive walks.
    const int depth = 200000;
    DBNode* root = new DBNode("root");
    DBNode* node = root;
    for (int i = 0; i < depth; ++i) {
        // All these nodes share the key 1, and the value sits only on the last one, so the
        // searches below have to go through the full depth. Copying and deleting the tree meet the
        // same depth.
        DBNode* child = new DBNode(1u);
        node->addChild(child);
        node = child;
    }
    node->addValue("bottom", dword(7));
    EXPECT_EQ(root->searchNodeWithValue("bottom", dword(7)), node);
    EXPECT_EQ(root->searchNode(HashKey(2u)), nullptr);
    // The root counts 40; each of the 200000 descendants adds 40 plus 4 for its link; the value
    // adds 28 plus its 4 bytes. That makes 8800072.
    EXPECT_EQ(root->getMemorySize(), size_t(40) + size_t(depth) * 44 + 28 + 4);

    DBNode* copy = new DBNode(*root);
    EXPECT_NE(copy->searchNodeWithValue("bottom", dword(7)), nullptr);
    delete copy;
    delete root;
}

TEST(DBNode, MemorySizeEstimate)
{
    DBNode root;
    EXPECT_EQ(root.getMemorySize(), 40u);
    root.addValue("t", "ab"); // 3 bytes
    DBNode* child = new DBNode("c");
    child->addValue("d", dword(1));
    root.addChild(child);
    // In order: the root, its value with 3 bytes of text, one child link, the child, and the
    // child's value with 4 bytes: 40 + 31 + 4 + 40 + 32 = 147. The name "c" kept by the child's
    // key adds nothing to the estimate.
    EXPECT_EQ(root.getMemorySize(), 40u + (28 + 3) + 4 + 40 + (28 + 4));
}

} // namespace
