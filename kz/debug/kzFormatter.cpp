/*
 * Parses a line format into tokens once, then renders each message by walking those tokens and
 * appending to the message's line buffer. The table from conversion character to token kind is
 * shared by all formatters, and parse makes sure it is built before looking anything up. Rendering
 * depends on two members: m_time, which format refreshes, and m_column, which grows by what each
 * token wrote and which column tokens measure against. expandDateTokens uses no tokens; it walks
 * its pattern directly and shares only the rendering of time fields.
 */
#include "kz/debug/kzFormatter.h"

#include "kz/base/kzDate.h"
#include "kz/base/kzTextBuffer.h"
#include "kz/debug/kzLog.h"
#include "kz/thread/kzThread.h"

#include <atomic>
#include <cstring>

namespace kz {

namespace {

int8_t s_kinds[Formatter::kTableSize];
// Stored with release after the table is filled, so a thread that reads true also sees the
// entries.
std::atomic<bool> s_tableBuilt{false};

// Guards each index into s_kinds: a character outside the range would read beyond the table.
bool isConversion(char c)
{
    return c >= Formatter::kFirstConversion && c <= Formatter::kLastConversion;
}

// Copies at most count characters of text into the token as literal text (cut to 63).
void setLiteral(Formatter::Token& token, const char* text, size_t count)
{
    if (count > static_cast<size_t>(Formatter::kTokenTextCapacity - 1))
        count = Formatter::kTokenTextCapacity - 1;
    token.m_kind = Formatter::KindText;
    std::memcpy(token.m_text, text, count);
    token.m_text[count] = 0;
    token.m_width = 0;
}

// Appends the characters from begin to end, cut to the room left; returns the number appended.
int appendRun(TextBuffer& out, const char* begin, const char* end)
{
    int written = 0;
    for (const char* c = begin; c < end; ++c) {
        // Zero means the buffer is full. The count returned covers only what was really appended,
        // which keeps m_column right.
        if (out.appendFill(*c, 1) == 0)
            break;
        ++written;
    }
    return written;
}

// The base name of a source path without a leading "kz" and without its extension; empty when
// the name has no ".".
int appendBaseName(TextBuffer& out, const char* path)
{
    if (path == nullptr)
        return 0;
    // A backslash counts as a separator only when the path has no "/". The first "." ends the
    // name: "src/kzLog.inl.h" gives "Log".
    const char* name = std::strrchr(path, '/');
    if (name == nullptr)
        name = std::strrchr(path, '\\');
    name = name != nullptr ? name + 1 : path;
    if (name[0] == 'k' && name[1] == 'z')
        name += 2;
    const char* dot = std::strchr(name, '.');
    return dot != nullptr ? appendRun(out, name, dot) : 0;
}

int appendNumber(TextBuffer& out, const char* format, int value)
{
    // A negative result counts as nothing written, otherwise it would move m_column backwards.
    const int result = out.appendFormat(format, value);
    return result > 0 ? result : 0;
}

} // namespace

void Formatter::initTokenTable()
{
    if (s_tableBuilt.load(std::memory_order_acquire))
        return;
    struct Entry {
        char conversion;
        Kind kind;
    };
    static const Entry kEntries[] = {
        {'Y', KindYear},   {'m', KindMonth},       {'d', KindDay},         {'H', KindHour},
        {'M', KindMinute}, {'S', KindSecond},      {'s', KindMillisecond}, {'u', KindMicrosecond},
        {'l', KindLevel},  {'o', KindMessage},     {'F', KindFile},        {'f', KindFunction},
        {'n', KindLine},   {'p', KindThread},      {'N', KindStream},      {'i', KindColumn},
        {'[', KindGroupBegin}, {']', KindGroupEnd}, {'t', KindTab},
    };
    // The default has to go in first, because the entries below overwrite it at their own places.
    for (int8_t& kind : s_kinds)
        kind = KindYear;
    for (const Entry& entry : kEntries)
        s_kinds[entry.conversion - kFirstConversion] = static_cast<int8_t>(entry.kind);
    s_tableBuilt.store(true, std::memory_order_release);
}

int Formatter::getTokenKind(char conversion)
{
    initTokenTable();
    return isConversion(conversion) ? s_kinds[conversion - kFirstConversion] : -1;
}

// The token count is not reset, so a second call continues after the earlier tokens and shares the
// same 32 places.
void Formatter::parse(const char* format)
{
    if (format == nullptr)
        return;
    initTokenTable();
    const char* p = format;
    while (*p != 0 && m_tokenCount < kMaxTokens) {
        Token& token = m_tokens[m_tokenCount];
        if (*p != '%') {
            const char* end = std::strchr(p, '%');
            if (end == nullptr)
                end = p + std::strlen(p);
            // The position moves past the whole run even when setLiteral cuts it: of 80 literal
            // characters the first 63 are shown and the other 17 are dropped.
            setLiteral(token, p, static_cast<size_t>(end - p));
            p = end;
        } else if (!isConversion(p[1])) {
            // Kept visible rather than guessed at: "%" and the character after it (if any).
            setLiteral(token, p, p[1] != 0 ? 2 : 1);
            // Steps over one character when the "%" ends the format, so that p stops on the
            // terminator. "%%" stays in the line as both characters.
            p += p[1] != 0 ? 2 : 1;
        } else {
            token.m_kind = s_kinds[p[1] - kFirstConversion];
            token.m_text[0] = 0;
            token.m_width = 0;
            p += 2;
            if (token.m_kind == KindColumn) {
                int width = 0;
                while (*p >= '0' && *p <= '9') {
                    // Stops the value from overflowing: it can reach 999999 at most. Further
                    // digits are still consumed, so they do not turn up as literal text.
                    if (width < 100000)
                        width = width * 10 + (*p - '0');
                    ++p;
                }
                token.m_width = width;
            }
        }
        ++m_tokenCount;
    }
}

void Formatter::setLevelName(int level, const StringBase& name)
{
    if (level >= 0 && level < kLevelCount)
        m_levelNames[level] = name;
}

void Formatter::format(Log& message)
{
    // Refreshed once for the line, not for each token, so that its date and time fields do not
    // come from separate refreshes.
    m_time = time::updateLocalTime();
    for (int i = 0; i < m_tokenCount; ++i)
        renderToken(m_tokens[i], message);
}

int Formatter::appendTimeField(TextBuffer& out, const time::Date& date, int kind)
{
    // The kind is passed on as the field number, so the first eight Kind values must keep the
    // order of the date's fields.
    const int value = date.getField(kind);
    switch (kind) {
    case KindYear:
    case KindMicrosecond:
        return appendNumber(out, "%d", value);
    case KindMillisecond:
        return appendNumber(out, "%03d", value);
    default:
        return appendNumber(out, "%02d", value);
    }
}

void Formatter::renderToken(const Token& token, Log& message)
{
    TextBuffer& out = message.m_lineText;
    int written = 0;
    switch (token.m_kind) {
    case KindYear:
    case KindMonth:
    case KindDay:
    case KindHour:
    case KindMinute:
    case KindSecond:
    case KindMillisecond:
    case KindMicrosecond:
        // Needed when renderToken is called directly, before format has set the time.
        if (m_time == nullptr)
            m_time = time::updateLocalTime();
        written = appendTimeField(out, *m_time, token.m_kind);
        break;
    case KindLevel:
        if (message.m_level >= 0 && message.m_level < kLevelCount)
            written = out.append(m_levelNames[message.m_level].getData());
        break;
    case KindMessage:
        // The text must be formatted by now: writeLine calls formatPendingText before format, and
        // without that the message would show as empty.
        written = out.append(message.m_messageText.getData());
        break;
    case KindFile:
        written = appendBaseName(out, message.m_file);
        break;
    case KindFunction:
        if (message.m_function != nullptr) {
            // Cuts the qualifiers: "kz::Log::reset" gives "reset".
            const char* colon = std::strrchr(message.m_function, ':');
            written = out.append(colon != nullptr ? colon + 1 : message.m_function);
        }
        break;
    case KindLine:
        written = appendNumber(out, "%d", message.m_line);
        break;
    case KindThread:
        written = appendNumber(out, "%d", thread::getCurrentThreadNumber());
        break;
    case KindText:
        written = out.append(token.m_text);
        break;
    case KindStream:
        written = out.append(m_streamName.getData());
        break;
    case KindColumn: {
        // At least one space is written, even when the line is already past the column. With width
        // 20 and 12 characters written the gap is 8, so 9 spaces follow and the next token starts
        // after 21 characters; with 25 written, one space follows.
        const int gap = token.m_width - m_column;
        written = out.appendFill(' ', 1 + (gap > 0 ? gap : 0));
        break;
    }
    case KindTab:
        written = out.append("\t");
        break;
    default: // KindGroupBegin, KindGroupEnd
        break;
    }
    // Counts characters, so a tab adds what append reports and not the width it is displayed with.
    m_column += written;
}

void Formatter::expandDateTokens(const char* pattern, TextBuffer& out)
{
    if (pattern == nullptr)
        return;
    const time::Date& now = *time::updateLocalTime();
    const char* p = pattern;
    while (*p != 0) {
        if (*p != '%') {
            const char* end = std::strchr(p, '%');
            if (end == nullptr)
                end = p + std::strlen(p);
            appendRun(out, p, end);
            p = end;
            continue;
        }
        const char conversion = p[1];
        // A "%" at the end writes nothing here, while parse keeps it. The check must come before
        // the search below, because strchr also finds the terminator and would give field 8.
        if (conversion == 0)
            break;
        // Both characters are consumed before the conversion is known, so an unknown one
        // disappears from the result.
        p += 2;
        // The position in this string is the field number, so its order must match the Kind
        // values: "H" is at index 3, which is KindHour.
        const char* const kTimeConversions = "YmdHMSsu";
        const char* field = std::strchr(kTimeConversions, conversion);
        if (field != nullptr)
            appendTimeField(out, now, static_cast<int>(field - kTimeConversions));
        else if (conversion == 'p')
            appendNumber(out, "%d", thread::getCurrentThreadNumber());
    }
}

} // namespace kz
