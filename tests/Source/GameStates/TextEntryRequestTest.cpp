/*
 * Checks a request that holds a title, a description and a default text with a clock value
 * appended, and that tells its listener when the entry completes. Each test passes the clock in as
 * a lambda, so the suffix is known beforehand. begin() opens the request, and complete() or
 * reset() ends the wait, after which a further complete() must tell nobody.
 */
#include "Source/GameStates/tTextEntryRequest.h"
#include "Source/GameStates/tTextInputListener.h"

#include <gtest/gtest.h>

#include <string>

namespace text_entry_request_test {

// Counts calls rather than setting a flag, so a repeated notification shows as 2.
class CountingListener : public ITextInputListener {
public:
    void onTextEntered() override { ++m_entered; }
    void onTextCancelled() override { ++m_cancelled; }
    int m_entered = 0;
    int m_cancelled = 0;
};

std::string text(const kz::String& value)
{
    return std::string(value.getData(), value.getLength());
}

// Counts UTF-16 units, not characters, and relies on a terminating 0 to stop.
int unitCount(const char16_t* units)
{
    int count = 0;
    while (units[count] != 0)
        ++count;
    return count;
}

TEST(TextEntryRequest, CompleteTellsTheListenerOnceAndOnlyWhileOpen)
{
    TextEntryRequest request([] { return 42; });
    CountingListener first;
    CountingListener second;
    // Nothing has begun yet, so there is no listener to tell and the request must stay closed.
    request.complete();
    EXPECT_FALSE(request.isOpen());

    request.begin(&first, 10, kz::String("Group"), kz::String("Title"), kz::String("Description"));
    EXPECT_TRUE(request.isOpen());
    // A second begin while waiting replaces the listener and the texts.
    request.begin(&second, 10, kz::String("Track"), kz::String("T"), kz::String("D"));
    request.complete();
    request.complete();
    EXPECT_EQ(first.m_entered, 0);
    EXPECT_EQ(second.m_entered, 1);
    EXPECT_EQ(second.m_cancelled, 0);
    EXPECT_FALSE(request.isOpen());
    EXPECT_EQ(text(request.getText()), "Track42");
    EXPECT_EQ(text(request.getTitle()), "T");

    request.begin(&first, 10, kz::String("x"), kz::String(), kz::String());
    request.reset();
    request.complete();
    EXPECT_EQ(first.m_entered, 0) << "a reset request is not pending";
}

TEST(TextEntryRequest, TheDefaultTextTakesTheClockAsItsSuffix)
{
    int32_t now = 0;
    TextEntryRequest request([&] { return now; });
    // The rows cover an empty default, a negative clock that keeps its sign, and the largest
    // int32_t. The two-byte UTF-8 letter must come back unchanged, and the blank before the digits
    // stays because it is no longer at the end.
    const struct {
        const char* m_default;
        int32_t m_clock;
        const char* m_expected;
    } cases[] = {
        {"Group", 1234, "Group1234"},
        {"", 7, "7"},
        {"Neg", -56, "Neg-56"},
        {"M\xC3\xBCller ", 2147483647, "M\xC3\xBCller 2147483647"},
    };
    for (const auto& c : cases) {
        // The lambda captures now by reference, so one request serves all rows as long as the
        // clock is set before begin().
        now = c.m_clock;
        request.begin(nullptr, 0, kz::String(c.m_default), kz::String(), kz::String());
        EXPECT_EQ(text(request.getText()), c.m_expected) << c.m_default;
    }
}

TEST(TextEntryRequest, BlanksAreTrimmedAtBothEnds)
{
    // Space, tab and newline are trimmed, while a carriage return is kept. Blanks between words
    // stay, and a text of blanks alone becomes empty.
    const struct {
        const char* m_in;
        const char* m_out;
    } cases[] = {
        {"  name \n", "name"},
        {"\t\nname", "name"},
        {"two words", "two words"},
        {" inner \t blanks ", "inner \t blanks"},
        {" \t\n ", ""},
        {"", ""},
        {"\rname\r", "\rname\r"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text(TextEntryRequest::trimBlanks(kz::String(c.m_in))), c.m_out) << '"' << c.m_in << '"';

    // getText reads through the same trimming.
    TextEntryRequest request([] { return 5; });
    request.begin(nullptr, 0, kz::String("  name"), kz::String(), kz::String());
    EXPECT_EQ(text(request.getText()), "name5");
}

TEST(TextEntryRequest, TextsLongerThanTheBuffersAreCut)
{
    TextEntryRequest request([] { return 99; });
    // 300 characters exceed the 255 that fit beside the terminator, so each of the three texts is
    // cut.
    const std::string longText(300, 'a');
    request.begin(nullptr, 0, kz::String(longText.c_str()), kz::String(longText.c_str()), kz::String(longText.c_str()));
    EXPECT_EQ(unitCount(request.getTextUnits()), TextEntryRequest::kBufferUnits - 1);
    EXPECT_EQ(text(request.getText()), std::string(255, 'a')) << "the suffix does not fit any more";
    EXPECT_EQ(text(request.getTitle()), std::string(255, 'a'));
    EXPECT_EQ(text(request.getDescription()), std::string(255, 'a'));

    // The suffix is cut where the buffer ends.
    const std::string nearlyFull(253, 'b');
    // 253 characters and the two digits make exactly 255, so the whole suffix fits.
    request.begin(nullptr, 0, kz::String(nearlyFull.c_str()), kz::String(), kz::String());
    EXPECT_EQ(text(request.getText()), nearlyFull + "99");
    const std::string full(254, 'b');
    // 254 characters leave room for one unit, so only the first digit of 99 remains.
    request.begin(nullptr, 0, kz::String(full.c_str()), kz::String(), kz::String());
    EXPECT_EQ(text(request.getText()), full + "9");
}

} // namespace text_entry_request_test
