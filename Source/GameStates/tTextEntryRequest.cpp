/*
 * Stands in for a keyboard by making up the player's answer. begin stores the texts as UTF-16 in
 * fixed buffers, complete calls the listener, and the listener fetches the result with getText,
 * which converts and trims it on each read.
 */
#include "Source/GameStates/tTextEntryRequest.h"

#include "Source/GameStates/tTextInputListener.h"
#include "kz/base/kzTime.h"
#include "kz/base/kzUtf8.h"

#include <cstdio>
#include <string>

namespace {

bool isBlank(char c)
{
    return c == '\t' || c == '\n' || c == ' ';
}

// Appends the UTF-8 text to the units from position at, up to the buffer's last unit before the
// terminator. Returns the new end.
int appendUnits(char16_t* units, int at, const char* text)
{
    if (text == nullptr)
        return at;
    // The index stops at 255 at the latest, which leaves room for the terminator written after the
    // loop.
    while (at < TextEntryRequest::kBufferUnits - 1) {
        char16_t unit = 0;
        const int used = kz::utf8Decode(text, unit);
        if (used == 0)
            break;
        units[at++] = unit;
        text += used;
    }
    units[at] = 0;
    return at;
}

void storeUnits(char16_t* units, const kz::String& text)
{
    appendUnits(units, 0, text.getData());
}

kz::String fromUnits(const char16_t* units)
{
    kz::String text;
    text.assign(units, kz::String::EncodingUtf16);
    return text;
}

} // namespace

TextEntryRequest::TextEntryRequest(std::function<int32_t()> clock) : m_clock(std::move(clock))
{
    // Calling an empty std::function throws, so begin relies on a clock being set here.
    if (!m_clock)
        m_clock = [] { return static_cast<int32_t>(kz::time::getMilliseconds()); };
}

void TextEntryRequest::begin(ITextInputListener* listener, int32_t maxLength, const kz::String& defaultText,
                             const kz::String& title, const kz::String& description)
{
    (void)maxLength;
    m_open = true;
    m_listener = listener;
    storeUnits(m_title, title);
    storeUnits(m_description, description);
    char number[16];
    std::snprintf(number, sizeof(number), "%d", static_cast<int>(m_clock()));
    // "Track" at clock value 5230 becomes "Track5230": the second call starts at the returned end
    // and overwrites the first terminator. A default that fills all 255 units leaves no room for
    // the number.
    const int end = appendUnits(m_text, 0, defaultText.getData());
    appendUnits(m_text, end, number);
}

void TextEntryRequest::complete()
{
    if (!m_open)
        return;
    if (m_listener != nullptr)
        m_listener->onTextEntered();
    m_open = false;
}

kz::String TextEntryRequest::getText() const
{
    return trimBlanks(fromUnits(m_text));
}

kz::String TextEntryRequest::getTitle() const
{
    return fromUnits(m_title);
}

kz::String TextEntryRequest::getDescription() const
{
    return fromUnits(m_description);
}

kz::String TextEntryRequest::trimBlanks(const kz::String& text)
{
    const char* data = text.getData();
    int begin = 0;
    int end = text.getLength();
    // For a text of blanks only, begin runs up to end, the second loop does nothing and the result
    // is empty. Blanks between words stay.
    while (begin < end && isBlank(data[begin]))
        ++begin;
    while (end > begin && isBlank(data[end - 1]))
        --end;
    // The std::string copy supplies a terminator at the cut, since end may lie inside the original
    // text.
    return kz::String(std::string(data + begin, data + end).c_str());
}
