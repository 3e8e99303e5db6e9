/*
 * Pins down how the kz strings store, grow, cut, search, edit, format and convert text, along with
 * the free helper functions for numbers, wildcards and UTF-8. A string's text can lie in a shared
 * empty text, in inline or caller storage, or in a heap buffer of its own, and the tests tell
 * these apart by data pointer, capacity and ownership. Lengths stop at 65535, so operations that
 * would go further are checked for where they cut. Many tests loop over a local table of cases and
 * use SCOPED_TRACE to name the failing row.
 */
#include "kz/base/kzString.h"
#include "kz/base/kzStringList.h"
#include "kz/base/kzUtf8.h"
#include "kz/base/kzList.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Tells inline storage from heap storage: text kept inline lies within the bytes of the string
// object itself. The end is exclusive.
bool pointsInside(const void* object, size_t size, const char* data)
{
    const char* begin = static_cast<const char*>(object);
    return data >= begin && data < begin + size;
}

// Copies by length and not up to the first NUL, so a wrong length or an embedded NUL shows up in
// comparisons.
std::string textBytesOf(const kz::StringBase& s) { return std::string(s.getData(), s.getLength()); }

// ------------------------------------------------------------------------------------------------
// Storage, growth and ownership

TEST(String, EmptyStringsShareOneTextAndAllocateNothing)
{
    kz::String a;
    kz::String b;
    EXPECT_EQ(a.getData(), kz::StringBase::getEmptyText());
    EXPECT_EQ(a.getData(), b.getData());
    EXPECT_EQ(a.getCapacity(), 0);
    EXPECT_FALSE(a.ownsBuffer());

    // This string has a buffer of its own, so emptying it is a different path from the one taken
    // by b below, which never had one.
    kz::String assigned("abc");
    assigned = "";
    EXPECT_EQ(assigned.getLength(), 0);
    EXPECT_STREQ(assigned.getData(), "");

    // Assigning "" to a string on the shared text must not write into it.
    b = "";
    b.assign(kz::String());
    EXPECT_EQ(b.getData(), kz::StringBase::getEmptyText());
    // The text is shared by all empty strings, so a single stray write into it would give every
    // one of them content.
    EXPECT_EQ(kz::StringBase::getEmptyText()[0], 0);
}

TEST(String, HeapBuffersFollowTheSixteenByteRule)
{
    struct Case {
        int characters;
        int capacity;
    };
    // The capacity is the size with its terminator, rounded up to a multiple of 16, less the
    // terminator. For 16 characters, 17 bytes become 32 and the capacity is 31. For 65535 the
    // 65536 bytes are already a multiple, so nothing is added.
    const Case cases[] = {{0, 15}, {1, 15}, {15, 15}, {16, 31}, {31, 31},
                          {32, 47}, {40, 47}, {65534, 65535}, {65535, 65535}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.characters);
        kz::String s;
        // With no text to carry over, the new buffer starts out empty. Even a request for 0
        // characters gives an owned buffer and not the shared text.
        s.reallocate(c.characters, nullptr, 0);
        EXPECT_EQ(s.getCapacity(), c.capacity);
        EXPECT_TRUE(s.ownsBuffer());
        EXPECT_EQ(s.getLength(), 0);
    }
}

TEST(String, AppendGrowsToExactlyTheNewLength)
{
    kz::String s(std::string(15, 'x').c_str());
    EXPECT_EQ(s.getCapacity(), 15);
    // 15 characters filled the buffer exactly, so the sixteenth forces the next step of 16 bytes.
    s.append('y');
    EXPECT_EQ(s.getCapacity(), 31);
    EXPECT_EQ(s.getLength(), 16);
    EXPECT_EQ(textBytesOf(s), std::string(15, 'x') + "y");

    // Slack is reused without a new buffer; growth is not by a factor.
    const char* before = s.getData();
    // 16 + 15 = 31 characters, which uses the last free place, so the data pointer must not
    // change.
    s.append("0123456789abcde");
    EXPECT_EQ(s.getData(), before);
    // The 32nd character needs 33 bytes, rounded up to 48. Doubling would have given a larger
    // capacity, so code that appends in long loops should reserve room first.
    s.append("!");
    EXPECT_EQ(s.getCapacity(), 47);
}

TEST(String, AssignReusesABufferThatIsLargeEnough)
{
    kz::String s("a fairly long text of thirty-six ch");
    const char* before = s.getData();
    s = "short";
    EXPECT_EQ(s.getData(), before);
    EXPECT_STREQ(s.getData(), "short");
    // Emptying keeps the buffer for later use; the string does not go back to the shared empty
    // text.
    s = "";
    EXPECT_EQ(s.getData(), before);
    EXPECT_STREQ(s.getData(), "");
}

TEST(String, AppendingItsOwnTextSurvivesTheMove)
{
    kz::String s("0123456789abcdef"); // capacity 31
    // 32 characters do not fit into 31, so the text moves while the source still points into the
    // old buffer. That buffer has to stay alive until the copy is done.
    s.append(s);
    EXPECT_EQ(textBytesOf(s), "0123456789abcdef0123456789abcdef");
    // 34 characters fit into the 47 available, so nothing moves. The source ends at the terminator
    // that the append overwrites, so its length must be known before the first byte is copied.
    s.append(s.getData() + 30);
    EXPECT_EQ(textBytesOf(s), "0123456789abcdef0123456789abcdefef");
    s.append(s); // grows again, 68 characters
    EXPECT_EQ(s.getLength(), 68);
    EXPECT_EQ(textBytesOf(s).substr(34), "0123456789abcdef0123456789abcdefef");
    // Source and target overlap in one buffer here: the last 8 of 68 characters move to the front.
    s.assign(s.getData() + 60);
    EXPECT_STREQ(s.getData(), "abcdefef");
}

TEST(StaticString, StaysInlineUntilTheTextIsLonger)
{
    kz::StaticString<32> s;
    EXPECT_TRUE(pointsInside(&s, sizeof(s), s.getData()));
    // The template argument counts characters without the terminator, so a text of exactly 32
    // still stays inline.
    EXPECT_EQ(s.getCapacity(), 32);
    s = std::string(32, 'a').c_str();
    EXPECT_TRUE(pointsInside(&s, sizeof(s), s.getData()));
    EXPECT_FALSE(s.ownsBuffer());

    // 40 characters and the terminator are 41 bytes, rounded up to 48, so the heap buffer follows
    // the same rule as that of a plain String.
    s = std::string(40, 'b').c_str();
    EXPECT_FALSE(pointsInside(&s, sizeof(s), s.getData()));
    EXPECT_TRUE(s.ownsBuffer());
    EXPECT_EQ(s.getCapacity(), 47);

    // Once on the heap it stays there and keeps working as a String.
    s = "short";
    EXPECT_TRUE(s.ownsBuffer());
    // Code that only knows the base type can append to the string, whichever storage it uses at
    // the moment.
    kz::String& asString = s;
    asString.append(" text");
    EXPECT_STREQ(s.getData(), "short text");
    EXPECT_EQ(s.find("text"), 6);
}

TEST(String, CallerStorageHoldsTextsThatFitAndIsNeverFreed)
{
    char storage[8];
    std::memset(storage, 'x', sizeof(storage));
    kz::String s("a text that lives on the heap");
    ASSERT_TRUE(s.ownsBuffer());
    // The size counts characters, so 7 of the 8 bytes may be used, including the terminator. The
    // text held before is dropped, not copied over.
    s.useBuffer(storage, 6);
    EXPECT_STREQ(s.getData(), "");
    EXPECT_FALSE(s.ownsBuffer());

    s = "abcdef";
    EXPECT_EQ(s.getData(), storage);
    // The last byte lies outside the room that was granted and must still hold the filler.
    EXPECT_EQ(storage[7], 'x');
    // A longer text moves to the heap and leaves the storage as it was.
    s = "abcdefg";
    EXPECT_NE(s.getData(), storage);
    EXPECT_TRUE(s.ownsBuffer());
    // The storage belongs to the caller and keeps its last text after the string has moved away.
    EXPECT_STREQ(storage, "abcdef");
    EXPECT_STREQ(s.getData(), "abcdefg");

    // No storage, or none with room, changes nothing.
    s.useBuffer(nullptr, 4);
    // The string stays on its heap buffer with its text in place, unlike after the successful call
    // above, which emptied it.
    s.useBuffer(storage, 0);
    EXPECT_STREQ(s.getData(), "abcdefg");
}

TEST(StaticString, CopiesCopyTheTextOnly)
{
    kz::StaticString<128> onHeap(std::string(200, 'h').c_str());
    kz::StaticString<128> inlineText("inline");
    ASSERT_TRUE(onHeap.ownsBuffer());
    inlineText = onHeap;
    EXPECT_EQ(textBytesOf(inlineText), std::string(200, 'h'));
    // Two strings sharing one owned buffer would both release it, so the copy needs its own.
    EXPECT_NE(inlineText.getData(), onHeap.getData());

    kz::StaticString<128> small("small");
    kz::StaticString<128> copy(small);
    // The copy must point to its own inline bytes. A pointer taken over from the source would
    // dangle once the source is gone.
    EXPECT_TRUE(pointsInside(&copy, sizeof(copy), copy.getData()));
    EXPECT_STREQ(copy.getData(), "small");

    // A plain String has no inline room, so even this short text needs a heap buffer.
    kz::String heapCopy(small);
    EXPECT_STREQ(heapCopy.getData(), "small");
    EXPECT_TRUE(heapCopy.ownsBuffer());

    kz::StaticString<16> number(-42);
    EXPECT_STREQ(number.getData(), "-42");
    // The second argument selects hexadecimal digits, written in lower case and without a prefix.
    kz::StaticString<16> hex(255u, true);
    EXPECT_STREQ(hex.getData(), "ff");
}

TEST(String, ReserveResizeAndSetLength)
{
    kz::StaticString<8> s("abcdef");
    s.resize(3);
    EXPECT_STREQ(s.getData(), "abc");
    EXPECT_TRUE(s.ownsBuffer()); // always a new heap buffer
    s.resize(5);
    EXPECT_EQ(s.getLength(), 5);
    // Compares six bytes: the three kept letters, the two places filled with zero, and the
    // terminator.
    EXPECT_EQ(std::memcmp(s.getData(), "abc\0\0", 6), 0);

    kz::String r("keep?");
    // Reserving discards the text, so it must be called before filling a string and not in the
    // middle of building one.
    r.reserve(100);
    EXPECT_GE(r.getCapacity(), 100);
    EXPECT_EQ(r.getLength(), 0);
    EXPECT_STREQ(r.getData(), "");
    // Writing through the buffer does not update the length, so setLength has to follow to make
    // the text count.
    std::strcpy(r.getBuffer(), "written");
    r.setLength(7);
    EXPECT_EQ(textBytesOf(r), "written");
    r.setLength(3);
    EXPECT_STREQ(r.getData(), "wri");

    // A string on the shared text becomes writable first.
    kz::String fresh;
    // Setting a length writes a terminator, which must not happen in the shared text. That is why
    // even length 0 gives the string a buffer of its own.
    fresh.setLength(0);
    EXPECT_NE(fresh.getData(), kz::StringBase::getEmptyText());
    EXPECT_STREQ(fresh.getData(), "");

    // Beyond the capacity the length stops at the capacity instead of writing past the buffer.
    testing::internal::CaptureStderr();
    fresh.setLength(1000);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(fresh.getLength(), fresh.getCapacity());
    EXPECT_NE(log.find("outside the capacity"), std::string::npos);
}

TEST(String, TextsBeyondTheSixteenBitLengthAreCut)
{
    const std::string huge(70000, 'z');
    // Each cut is reported on the standard error stream. The output of the whole test is gathered
    // and searched once at the end.
    testing::internal::CaptureStderr();

    kz::String assigned(huge.c_str());
    EXPECT_EQ(assigned.getLength(), 65535);
    EXPECT_EQ(assigned.getData()[65535], 0);

    kz::String appended(std::string(65530, 'a').c_str());
    // Five places are left of 65535, so the first five digits are kept and the rest is dropped.
    appended.append("0123456789");
    EXPECT_EQ(appended.getLength(), 65535);
    EXPECT_EQ(textBytesOf(appended).substr(65530), "01234");
    // Appending to a full string changes nothing.
    appended.append('x');
    EXPECT_EQ(appended.getLength(), 65535);

    kz::String formatted;
    EXPECT_TRUE(formatted.format("%s", huge.c_str()));
    EXPECT_EQ(formatted.getLength(), 65535);
    EXPECT_EQ(formatted.getData()[65535], 0);

    kz::String resized;
    resized.resize(100000);
    EXPECT_EQ(resized.getLength(), 65535);

    // UTF-16 'é' takes two bytes: the text stops before a character that would not fit whole.
    const std::u16string units(40000, u'\u00E9');
    kz::String utf8;
    ASSERT_TRUE(utf8.assign(units.c_str(), kz::StringBase::EncodingUtf16));
    // 32767 characters of two bytes each make 65534. One byte is still free, but half a character
    // there would leave invalid UTF-8.
    EXPECT_EQ(utf8.getLength(), 65534);
    EXPECT_EQ(kz::utf8Length(utf8.getData()), 32767);

    const std::string latin(40000, '\xE9');
    kz::String fromLatin;
    ASSERT_TRUE(fromLatin.assign(latin.c_str(), kz::StringBase::EncodingSingleByte));
    // Each single byte above 0x7F also takes two bytes in UTF-8, so the same even limit applies.
    EXPECT_EQ(fromLatin.getLength(), 65534);

    kz::String replaced(std::string(40000, 'a').c_str());
    // Replacing stops with the replacement that filled the text (32767 x "bb" + "b").
    EXPECT_EQ(replaced.replace("a", "bb"), 32768);
    // 32767 full replacements give 65534 characters, and the last one adds the single letter that
    // still fits.
    EXPECT_EQ(replaced.getLength(), 65535);

    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("cut to 65535"), std::string::npos);
}

// ------------------------------------------------------------------------------------------------
// Comparison and search

TEST(String, EqualsAndCompare)
{
    const kz::String abc("abc");
    EXPECT_TRUE(abc.equals(kz::StaticString<8>("abc")));
    EXPECT_FALSE(abc.equals(kz::String("abcd")));
    EXPECT_TRUE(abc.equals("abc"));
    EXPECT_FALSE(abc.equals("ab"));
    EXPECT_FALSE(abc.equals("abcd"));
    EXPECT_TRUE(kz::String().equals(""));
    EXPECT_TRUE(abc == "abc");

    struct Case {
        const char* a;
        const char* b;
        int result;
    };
    // The result is exactly -1, 0 or 1, and a text that is the beginning of another sorts before
    // it. Bytes compare as unsigned, so 0x80 comes after "a" even where char is signed.
    const Case cases[] = {{"abc", "abc", 0}, {"abc", "abd", -1}, {"abd", "abc", 1},
                          {"ab", "abc", -1}, {"abc", "ab", 1},   {"", "", 0},
                          {"\x80", "a", 1}, // unsigned bytes
                          {"a", "\xFF", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(kz::String(c.a).compare(c.b), c.result);
    }
}

TEST(String, FindBacktracksInsideAPartialMatch)
{
    struct Case {
        const char* text;
        const char* pattern;
        int position;
    };
    // In "aaab" the pattern "aab" fails on its third letter at position 0, and the search has to
    // resume at 1, not after the letters already matched. An empty pattern is found at 0 in a text
    // that has characters, but not in an empty one.
    const Case cases[] = {
        {"aaab", "aab", 1}, {"abcabd", "abd", 3}, {"file.txt", ".txt", 4}, {"abc", "abc", 0},
        {"abc", "abcd", -1}, {"", "a", -1},      {"", "", -1},            {"abc", "x", -1},
        {"abc", "", 0},     {"mississippi", "issip", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.pattern);
        const kz::String text(c.text);
        EXPECT_EQ(text.find(c.pattern), c.position);
        EXPECT_EQ(text.find(kz::String(c.pattern)), c.position);
    }
}

TEST(String, WildcardMatch)
{
    struct Case {
        const char* text;
        const char* pattern;
        bool match;
    };
    // A star stands for any run of characters, even none, and a question mark for exactly one;
    // case matters. For "abcbc" and "a*bc" the first "bc" leaves text over, so the star has to be
    // extended until the second one ends the text.
    const Case cases[] = {
        {"file.txt", "*.txt", true},   {"file.txt", "f?le.*", true}, {"", "*", true},
        {"", "", true},                {"", "?", false},             {"a", "", false},
        {"file.txt", "*.dat", false},  {"abc", "a*c", true},         {"abc", "a*b", false},
        {"abcbc", "a*bc", true},       {"abc", "***", true},         {"abc", "?*?", true},
        {"ab", "???", false},          {"File.txt", "file.*", false}, {"aXbXc", "*X*X*", true},
        {"a.b.c", "*.c", true},        {"abc", "abc*", true},        {"abc", "abc?", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " ~ " + c.pattern);
        EXPECT_EQ(kz::wildcardMatch(c.text, c.pattern), c.match);
        EXPECT_EQ(kz::String(c.text).matches(c.pattern), c.match);
    }
}

TEST(String, WildcardWithManyStarsStaysFast)
{
    // A matcher that goes back to every earlier star would try a huge number of ways to spread the
    // stars over 3000 letters before giving up. Returning only to the latest star is enough and
    // keeps the work bounded.
    const std::string text(3000, 'a');
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(kz::wildcardMatch(text.c_str(), "*a*a*a*a*a*a*a*a*a*a*b"));
    EXPECT_TRUE(kz::wildcardMatch(text.c_str(), "*a*a*a*a*a*a*a*a*a*a*"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

// ------------------------------------------------------------------------------------------------
// Pieces and edits

TEST(String, SubstringLeftRight)
{
    const kz::String s("hello world");
    struct Case {
        int first;
        int last;
        const char* result;
    };
    // Both ends are indices and both are included, so 2 to 5 gives four characters. Reversed ends
    // are swapped, and an index outside the text gives an empty result instead of being clamped:
    // 11 is already too large for eleven characters.
    const Case cases[] = {{2, 5, "llo "}, {5, 2, "llo "},  {0, 0, "h"},   {10, 10, "d"},
                          {0, 10, "hello world"}, {0, 11, ""}, {-1, 3, ""}, {3, -1, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.last));
        EXPECT_STREQ(s.substring(c.first, c.last).getData(), c.result);
    }
    // The argument is an index and not a count: left(4) includes index 4 and so returns five
    // characters.
    EXPECT_STREQ(s.left(4).getData(), "hello");
    // Starts at index 6 and runs to the end.
    EXPECT_STREQ(s.right(6).getData(), "world");
    EXPECT_STREQ(s.right(20).getData(), "");
    EXPECT_STREQ(kz::String().right(0).getData(), "");
}

TEST(String, Erase)
{
    struct Case {
        int first;
        int last;
        bool ok;
        const char* result;
    };
    // The range includes both ends and may be given in either order, so 1 to 3 and 3 to 1 both
    // leave "aef". A range that reaches outside is refused as a whole, with no partial removal.
    const Case cases[] = {{0, 0, true, "bcdef"}, {5, 5, true, "abcde"}, {1, 3, true, "aef"},
                          {3, 1, true, "aef"},   {0, 5, true, ""},      {-1, 2, false, "abcdef"},
                          {2, 6, false, "abcdef"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + ".." + std::to_string(c.last));
        kz::StaticString<64> s("abcdef");
        EXPECT_EQ(s.erase(c.first, c.last), c.ok);
        EXPECT_STREQ(s.getData(), c.result);
        EXPECT_EQ(s.getLength(), std::strlen(c.result));
        // Success moves even an inline string to a heap buffer of the new length.
        EXPECT_EQ(s.ownsBuffer(), c.ok);
        if (c.ok) {
            EXPECT_EQ(s.getCapacity(), 15);
        }
    }
}

TEST(String, ReplaceText)
{
    struct Case {
        const char* text;
        const char* pattern;
        const char* replacement;
        int count;
        const char* result;
    };
    // The scan goes from left to right and continues behind each match. Inserted text is not
    // searched again, so "ab" replaced by "abab" counts once and ends, and "aaaa" contains "aa"
    // twice, not three times.
    const Case cases[] = {
        {"abab", "ab", "x", 2, "xx"},
        {"", "ab", "x", 0, ""},
        {"abc", "", "x", 0, "abc"},
        {"aaab", "aab", "X", 1, "aX"},
        {"a.b.c", ".", "\\", 2, "a\\b\\c"},
        {"abcab", "ab", "", 2, "c"},
        {"xabx", "ab", "abab", 1, "xababx"},
        {"abc", "abcd", "x", 0, "abc"},
        {"aaaa", "aa", "a", 2, "aa"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.pattern);
        kz::String s(c.text);
        EXPECT_EQ(s.replace(c.pattern, c.replacement), c.count);
        EXPECT_STREQ(s.getData(), c.result);
        // Repeats the case with string objects in place of C strings, since both overloads must
        // agree.
        kz::String t(c.text);
        EXPECT_EQ(t.replace(kz::String(c.pattern), kz::String(c.replacement)), c.count);
        EXPECT_STREQ(t.getData(), c.result);
    }

    // A result longer than the 512-character work buffer spills to the heap.
    kz::String many(std::string(300, '.').c_str());
    // 300 replacements of two characters give 600, which is beyond the work buffer.
    EXPECT_EQ(many.replace(".", "<>"), 300);
    std::string expected;
    for (int i = 0; i < 300; ++i)
        expected += "<>";
    EXPECT_EQ(textBytesOf(many), expected);

    // The string as its own pattern.
    kz::String self("same");
    // Pattern and target are the same object, so the pattern must not be needed any more when the
    // new text is stored.
    EXPECT_EQ(self.replace(self, kz::String("other")), 1);
    EXPECT_STREQ(self.getData(), "other");
}

TEST(String, ReplaceCharacter)
{
    kz::String path("data\\tracks\\a.trk");
    EXPECT_EQ(path.replace('\\', '/'), 2);
    EXPECT_STREQ(path.getData(), "data/tracks/a.trk");
    EXPECT_EQ(path.replace('#', '/'), 0);
    kz::String empty;
    // An empty string may be standing on the shared text, so the call has to finish without
    // writing or allocating.
    EXPECT_EQ(empty.replace('a', 'b'), 0);
    EXPECT_EQ(empty.getData(), kz::StringBase::getEmptyText());
}

TEST(String, Split)
{
    struct Case {
        const char* text;
        std::vector<std::string> pieces;
    };
    // Empty pieces are dropped, so leading, trailing and repeated separators leave no trace, and a
    // text of separators alone gives none at all.
    const Case cases[] = {
        {",a,,b,", {"a", "b"}}, {"abc", {"abc"}}, {"", {}},
        {",,,", {}},            {"x,yy,zzz", {"x", "yy", "zzz"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        kz::List<kz::String*> list;
        list.pushBack(new kz::String("earlier")); // pieces are appended after what is there
        EXPECT_EQ(kz::String(c.text).split(',', list), static_cast<int>(c.pieces.size()));
        // Stops here on a wrong count, because the checks below index into the list.
        ASSERT_EQ(list.getCount(), static_cast<int>(c.pieces.size()) + 1);
        std::vector<std::string> got;
        for (kz::String* piece : list)
            got.push_back(piece->getData());
        EXPECT_EQ(got[0], "earlier");
        got.erase(got.begin());
        // Each piece was created with new and the list holds plain pointers, so deleting them is
        // up to the caller, as done below.
        EXPECT_EQ(got, c.pieces);
        for (kz::String* piece : list)
            delete piece;
    }
}

TEST(String, StringListOwnsItsStrings)
{
    kz::StringList list;
    list.pushBack(kz::String("one"));
    // 100 characters need a heap buffer, so a string that is not destroyed actually leaks
    // something.
    list.pushBack(kz::String(std::string(100, 'x').c_str()));
    // The argument is a different object, so the match is by text and not by address.
    EXPECT_TRUE(list.contains(kz::String("one")));
    EXPECT_EQ(list.getCount(), 2);
    list.clear(); // the leak checker sees a string that is not destroyed
    EXPECT_EQ(list.getCount(), 0);
    // The list is used again after clear and then left to its destructor, which has to release
    // this long string as well.
    list.pushBack(kz::String(std::string(50, 'y').c_str()));
}

TEST(String, CaseChangeTouchesAsciiLettersOnly)
{
    // The bytes C3 89 are an accented capital in UTF-8. Changing either of them by itself would
    // damage the character, so they stay as they are in both directions.
    kz::String s("MiXeD 123 \xC3\x89z");
    s.toLower();
    EXPECT_STREQ(s.getData(), "mixed 123 \xC3\x89z");
    s.toUpper();
    EXPECT_STREQ(s.getData(), "MIXED 123 \xC3\x89Z");
}

TEST(String, ToSingular)
{
    struct Case {
        const char* plural;
        const char* singular;
    };
    // An ending "ies" becomes "y", even when it is the whole word. "buses" and "addresses" lose
    // two letters and "items" loses one, while "class" and "gas" keep their final s.
    const Case cases[] = {{"buses", "bus"},     {"addresses", "address"}, {"properties", "property"},
                          {"entries", "entry"}, {"items", "item"},        {"class", "class"},
                          {"gas", "gas"},       {"user", "user"},         {"", ""},
                          {"s", ""},            {"ies", "y"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plural);
        EXPECT_STREQ(kz::String(c.plural).toSingular().getData(), c.singular);
    }
}

// ------------------------------------------------------------------------------------------------
// Numbers and formatting

TEST(String, NumberTexts)
{
    kz::String s;
    struct Case {
        int kind; // 0 int, 1 unsigned, 2 int64, 3 uint64
        // Wide enough for each value in the table, so one column can serve all four setters; the
        // switch below casts it to the type in question.
        long long value;
        bool hex;
        const char* text;
    };
    // Hexadecimal shows the bit pattern in the width of the type: -1 has 8 digits as an int and 16
    // as an int64. Decimal keeps the sign, including that of INT_MIN, whose positive counterpart
    // does not fit an int.
    const Case cases[] = {
        {0, 255, true, "ff"},
        {0, 0, true, "0"},
        {0, -1, true, "ffffffff"},
        {0, -12, false, "-12"},
        {0, INT_MIN, false, "-2147483648"},
        {0, 16, true, "10"},
        {1, 4294967295LL, false, "4294967295"},
        {1, 0xABC, true, "abc"},
        {2, -1, true, "ffffffffffffffff"},
        {2, -9000000000LL, false, "-9000000000"},
        {3, 4294967296LL, true, "100000000"},
        {3, 4294967296LL, false, "4294967296"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The same string is reused for all rows, so each setter also has to replace the text of
        // the row before.
        switch (c.kind) {
        case 0:
            s.setInt(static_cast<int>(c.value), c.hex);
            break;
        case 1:
            s.setUInt(static_cast<unsigned>(c.value), c.hex);
            break;
        case 2:
            s.setInt64(c.value, c.hex);
            break;
        default:
            s.setUInt64(static_cast<uint64_t>(c.value), c.hex);
            break;
        }
        EXPECT_STREQ(s.getData(), c.text);
    }
    EXPECT_STREQ(kz::String(-5).getData(), "-5");
    EXPECT_STREQ(kz::String(3000000000u).getData(), "3000000000");
    EXPECT_STREQ(kz::String(-1, true).getData(), "ffffffff");

    kz::String appended("n=");
    appended.appendInt(-7);
    EXPECT_STREQ(appended.getData(), "n=-7");
}

TEST(String, ParseInt)
{
    struct Case {
        const char* text;
        int value;
    };
    // One bad character after decimal digits makes the whole result 0, and so does a leading
    // space. Hexadecimal digits may be followed by white space, after which the rest is ignored.
    // Values above INT_MAX wrap round, so 4294967295 gives -1. A result of 0 therefore does not
    // say whether the text was a number.
    const Case cases[] = {
        {"-12", -12},       {"+7", 7},           {"12a", 0},      {"0x1F", 31},
        {"0x1F ", 31},      {"0X1f\t", 31},      {"0x1Fg", 0},    {"", 0},
        {"-", 0},           {"0x", 0},           {" 5", 0},       {"2147483647", INT_MAX},
        {"4294967295", -1}, {"0xFFFFFFFF", -1},  {"0x1F\nrest", 31}, {"007", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(kz::parseInt(c.text), c.value);
        EXPECT_EQ(kz::String(c.text).toInt32(), c.value);
    }
    EXPECT_EQ(kz::parseInt(nullptr), 0);
    // Less strict than parseInt: leading spaces are skipped and reading stops at the first
    // character that does not belong to the number.
    EXPECT_FLOAT_EQ(kz::parseFloat("  -2.5e1x"), -25.0f);
    EXPECT_FLOAT_EQ(kz::parseFloat("abc"), 0.0f);
}

TEST(String, IsNumericAndToBool)
{
    struct NumericCase {
        const char* text;
        bool numeric;
    };
    // Spaces and minus signs may come first in any mix, and after them only digits are allowed. A
    // text without digits passes too, so true does not guarantee that there is a value to parse.
    const NumericCase numeric[] = {{"123", true}, {"-12", true},  {" - -3", true}, {"", true},
                                   {"   ", true}, {"1.5", false}, {"12a", false}, {"+1", false},
                                   {"1 2", false}};
    for (const NumericCase& c : numeric) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(kz::isNumeric(c.text), c.numeric);
        EXPECT_EQ(kz::String(c.text).isNumeric(), c.numeric);
    }

    struct BoolCase {
        const char* text;
        bool value;
    };
    // Only a text that begins with "false", in any case, or with the digit 0 gives false.
    // Everything else is true, including an empty text and "no", and "0.5" is false because just
    // its first character counts.
    const BoolCase bools[] = {{"false", false}, {"FALSE", false}, {"False!", false},
                              {"0", false},     {"0.5", false},   {"fals", true},
                              {"true", true},   {"", true},       {"no", true}};
    for (const BoolCase& c : bools) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(kz::String(c.text).toBool(), c.value);
    }
}

TEST(String, FormatGrowsUntilTheTextFits)
{
    kz::String s("old text");
    EXPECT_TRUE(s.format("%d-%s", 42, "x"));
    EXPECT_STREQ(s.getData(), "42-x");

    const std::string longText(1000, 'q');
    EXPECT_TRUE(s.format("[%s]", longText.c_str()));
    EXPECT_EQ(textBytesOf(s), "[" + longText + "]");
    // 1000 letters and two brackets.
    EXPECT_GE(s.getCapacity(), 1002);

    kz::StaticString<64> inlineFormatted;
    EXPECT_TRUE(inlineFormatted.format("%s", ""));
    EXPECT_STREQ(inlineFormatted.getData(), "");
}

// The string's own text as an argument: it must be read before the string changes.
TEST(String, FormatTakesItsOwnTextAsAnArgument)
{
    kz::String s("save/slot1");
    // The argument points into the buffer that receives the result, so writing there directly
    // would destroy the text while it is being read.
    EXPECT_TRUE(s.format("%s.bak", s.getData()));
    EXPECT_STREQ(s.getData(), "save/slot1.bak");

    // A text that needs more than one formatting pass, with the string's text used twice.
    const std::string part(2000, 'p');
    kz::String longer(part.c_str());
    // The result has 4001 characters. The arguments are read again in each pass, so the old buffer
    // must survive until the last one is finished.
    EXPECT_TRUE(longer.format("%s/%s", longer.getData(), longer.getData()));
    EXPECT_EQ(textBytesOf(longer), part + "/" + part);
}

TEST(String, FormatStringLimits)
{
    char buffer[16];
    std::memset(buffer, '#', sizeof(buffer));
    // A maximum count or a buffer size of 0 is an error and not an empty result, and the buffer is
    // left untouched, without even a terminator.
    EXPECT_EQ(kz::formatString(buffer, sizeof(buffer), 0, "%d", 1), -1);
    EXPECT_EQ(kz::formatString(buffer, 0, 5, "%d", 1), -1);
    EXPECT_EQ(buffer[0], '#');

    // The maximum count caps the text below the buffer size; the full length is reported.
    EXPECT_EQ(kz::formatString(buffer, sizeof(buffer), 3, "%s", "abcdef"), 6);
    EXPECT_STREQ(buffer, "abc");
    // Here the buffer size is the tighter limit: four bytes hold three characters and the
    // terminator. A result larger than what fits tells the caller that the text was cut.
    EXPECT_EQ(kz::formatString(buffer, 4, 10, "%s", "abcdef"), 6);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(kz::formatString(buffer, sizeof(buffer), 15, "%s", "abc"), 3);
    EXPECT_STREQ(buffer, "abc");
}

TEST(String, Concatenation)
{
    const kz::String a("left");
    EXPECT_STREQ((a + "-right").getData(), "left-right");
    EXPECT_STREQ((a + kz::String("/x")).getData(), "left/x");
    const std::string longText(300, 'L');
    // The result is far longer than the left operand, so its buffer has to be sized for both
    // parts.
    EXPECT_EQ(textBytesOf(a + longText.c_str()), "left" + longText);

    kz::String b;
    // Starts from the shared empty text, so the first addition has to give the string a buffer.
    b += "x";
    b += kz::String("y");
    b += 'z';
    EXPECT_STREQ(b.getData(), "xyz");
}

// ------------------------------------------------------------------------------------------------
// Encodings

TEST(Utf8, EncodeUnits)
{
    struct Case {
        char16_t unit;
        std::string bytes;
    };
    // The rows sit on the borders between lengths: up to 0x7F takes one byte, up to 0x7FF two, and
    // anything above three. 0xE9 splits into 3 and 0x29, giving C3 and A9.
    const Case cases[] = {
        {u'A', "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0xE9, "\xC3\xA9"},
        {0x780, "\xDE\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0x20AC, "\xE2\x82\xAC"},
        {0xD83D, "\xED\xA0\xBD"}, // a surrogate half on its own
        {0xFFFF, "\xEF\xBF\xBF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.unit));
        char buffer[4] = {};
        const int n = kz::utf8Encode(buffer, c.unit);
        // The returned count marks the end of the bytes, so the check does not rely on a
        // terminator.
        EXPECT_EQ(std::string(buffer, n), c.bytes);
    }
}

TEST(Utf8, DecodeCharacters)
{
    struct Case {
        const char* text;
        char16_t value;
        int consumed;
    };
    // The lead byte says how many bytes belong to the character, but a terminator ends it early so
    // that nothing behind the text is read. "\xE2\x82" yields the bits gathered so far: 2 shifted
    // by six, plus 2, is 0x82.
    const Case cases[] = {
        {"", 0, 0},
        {"A", u'A', 1},
        {"\xC3\xA9x", 0xE9, 2},
        {"\xE2\x82\xAC", 0x20AC, 3},
        {"\xF0\x9F\x98\x80", 0xF600, 4}, // U+1F600 keeps its low 16 bits
        {"\xA9x", 0x29, 1},              // stray continuation byte: its low six bits
        {"\xE2\x82", 0x82, 2},           // cut short by the terminator
        {"\xC3", 0x03, 1},
        {"\xFFx", 0x3F, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A preset value shows that the result is written in every case, even for an empty text,
        // where it becomes 0 with nothing consumed.
        char16_t value = 0xDEAD;
        EXPECT_EQ(kz::utf8Decode(c.text, value), c.consumed);
        EXPECT_EQ(value, c.value);
    }
}

TEST(Utf8, CountCharacters)
{
    struct Case {
        const char* text;
        int count;
    };
    // Counts without checking validity: a stray continuation byte is a character by itself, and a
    // sequence cut short by the terminator still counts as one.
    const Case cases[] = {
        {"", 0},          {"abc", 3},       {"\xC3\xA9t\xC3\xA9", 3}, {"\xE2\x82\xAC", 1},
        {"\xF0\x9F\x98\x80!", 2},           {"\xA9\xA9", 2},          {"\xE2\x82", 1},
        {"\xC3", 1},      {"\xC3" "A", 1}, // the byte after a lead is skipped unchecked
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(kz::utf8Length(c.text), c.count);
    }
    EXPECT_EQ(kz::utf8Length(nullptr), 0);
}

TEST(String, AssignFromEncodings)
{
    struct Case {
        // Chooses the input column: 2 takes the UTF-16 text, while 0 (single bytes) and 1 (UTF-8)
        // take the byte string.
        int encoding;
        std::string latin1OrUtf8;
        std::u16string utf16;
        std::string stored;
    };
    // Single bytes above 0x7F grow to two, while UTF-8 input is copied as it is, even where it is
    // not valid. Surrogate halves are encoded one by one, so U+1F600 takes six bytes here and not
    // four.
    const Case cases[] = {
        {2, "", u"\u00E9", "\xC3\xA9"},
        {2, "", u"\u0780", "\xDE\x80"},
        {2, "", u"a\u20ACb", "a\xE2\x82\xAC" "b"},
        {2, "", u"\U0001F600", "\xED\xA0\xBD\xED\xB8\x80"}, // halves are not combined
        {2, "", u"", ""},
        {0, "\xE9", u"", "\xC3\xA9"},
        {0, "caf\xE9!", u"", "caf\xC3\xA9!"},
        {0, "\xFF\x80", u"", "\xC3\xBF\xC2\x80"},
        {1, "\xC3\xA9 kept", u"", "\xC3\xA9 kept"},
        {1, "\xFF raw", u"", "\xFF raw"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        kz::String s("previous");
        // assign takes an untyped pointer, so a wrong encoding number would make it read the text
        // in the wrong unit size.
        const void* text = c.encoding == 2 ? static_cast<const void*>(c.utf16.c_str())
                                           : static_cast<const void*>(c.latin1OrUtf8.c_str());
        EXPECT_TRUE(s.assign(text, c.encoding));
        EXPECT_EQ(textBytesOf(s), c.stored);
        EXPECT_EQ(s.getData()[s.getLength()], 0);
    }

    kz::String unchanged("same");
    // An unknown encoding is refused before the string is touched.
    EXPECT_FALSE(unchanged.assign("x", 3));
    EXPECT_FALSE(unchanged.assign("x", -1));
    EXPECT_STREQ(unchanged.getData(), "same");

    // A source inside the own buffer is read before it is overwritten.
    kz::String aliased("\xE9\xE9\xE9");
    // Three bytes become six, so writing the result in place would overtake the bytes still to be
    // read.
    aliased.assign(aliased.getData(), kz::StringBase::EncodingSingleByte);
    EXPECT_EQ(textBytesOf(aliased), "\xC3\xA9\xC3\xA9\xC3\xA9");
}

TEST(String, ConvertToEncodings)
{
    // "é", U+0780 and "€": 2, 2 and 3 bytes.
    kz::String s;
    ASSERT_TRUE(s.assign(u"\u00E9\u0780\u20AC", kz::StringBase::EncodingUtf16));

    char16_t units[8];
    // The filler makes sure that the terminator found below was written by convert and was not
    // there by chance.
    std::fill(std::begin(units), std::end(units), char16_t(0x5555));
    EXPECT_EQ(s.convert(units, 7, kz::StringBase::EncodingUtf16), 3);
    EXPECT_EQ(std::u16string(units), u"\u00E9\u0780\u20AC");

    unsigned char single[8];
    EXPECT_EQ(s.convert(single, 7, kz::StringBase::EncodingSingleByte), 3);
    EXPECT_EQ(single[0], 0xE9);
    // Characters that do not fit into one byte are replaced by 0xFF, so this conversion cannot be
    // undone for them.
    EXPECT_EQ(single[1], 0xFF);
    EXPECT_EQ(single[2], 0xFF);
    EXPECT_EQ(single[3], 0);

    char bytes[16];
    EXPECT_EQ(s.convert(bytes, 15, kz::StringBase::EncodingUtf8), s.getLength());
    EXPECT_STREQ(bytes, s.getData());

    // Too small: 0 and nothing written. Capacity counts characters without the terminator.
    struct Case {
        int encoding;
        int capacity;
        int result;
    };
    // The three characters need a capacity of 3 as single bytes or 16-bit units, and 7 as UTF-8.
    // One less fails as a whole instead of giving a shortened text, and encoding 5 fails whatever
    // the capacity.
    const Case cases[] = {{0, 2, 0}, {0, 3, 3}, {1, 6, 0}, {1, 7, 7}, {2, 2, 0}, {2, 3, 3}, {5, 99, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.encoding) + "/" + std::to_string(c.capacity));
        char16_t target[16];
        std::fill(std::begin(target), std::end(target), char16_t(0x5555));
        EXPECT_EQ(s.convert(target, c.capacity, c.encoding), c.result);
        if (c.result == 0) {
            EXPECT_EQ(target[0], 0x5555);
        }
    }

    kz::String empty;
    char16_t target[2] = {0x5555, 0x5555};
    // An empty text needs room for the terminator alone, so capacity 0 is enough. The result is 0
    // just as on failure, and only the terminator written to the target tells the two apart.
    EXPECT_EQ(empty.convert(target, 0, kz::StringBase::EncodingUtf16), 0);
    EXPECT_EQ(target[0], 0);
}

} // namespace
