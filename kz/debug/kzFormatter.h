#pragma once

#include "kz/base/kzString.h"

#include <cstdint>

namespace kz {

class Log;
class TextBuffer;

namespace time {
class Date;
}

// Renders a stream's messages by its line format. The format is parsed once into tokens (literal
// text and %-conversions); each line is rendered by walking the tokens into the message slot's
// line buffer, so rendering allocates nothing.
//
// Conversions: %Y year, %m month, %d day, %H hour, %M minute, %S second (two digits each but the
// year), %s milliseconds (three digits), %u milliseconds x 1000, %l level name, %o message text,
// %F source file's base name without a leading "kz" and without extension, %f function name
// after its last ":", %n source line, %p thread number, %N stream name, %i<digits> spaces up to
// that column, %t tab, %[ and %] nothing. Any other letter from "A" to "y" gives the year. A
// character outside that range, or a "%" that ends the format, is kept as literal text.
class Formatter {
public:
    enum Kind {
        KindYear = 0,
        KindMonth = 1,
        KindDay = 2,
        KindHour = 3,
        KindMinute = 4,
        KindSecond = 5,
        KindMillisecond = 6,
        KindMicrosecond = 7,
        KindLevel = 8,
        KindMessage = 9,
        KindFile = 10,
        KindFunction = 11,
        KindLine = 12,
        KindThread = 13,
        KindText = 14,
        KindStream = 15,
        KindColumn = 16,
        KindGroupBegin = 17,
        KindGroupEnd = 18,
        KindTab = 19,
    };

    static constexpr int kMaxTokens = 32;
    static constexpr int kTokenTextCapacity = 64; // 63 characters and the terminator
    static constexpr int kLevelCount = 6;
    // The conversion table covers the characters "A" to "y".
    static constexpr char kFirstConversion = 'A';
    static constexpr char kLastConversion = 'y';
    static constexpr int kTableSize = kLastConversion - kFirstConversion + 1;

    class Token {
    public:
        virtual ~Token() = default;

        int32_t m_kind = KindText;
        char m_text[kTokenTextCapacity] = {};
        int32_t m_width = 0; // KindColumn only
    };

    Formatter() = default;
    virtual ~Formatter() = default;

    Formatter(const Formatter&) = delete;
    Formatter& operator=(const Formatter&) = delete;

    // Builds the table from conversion character to token kind; parse builds it when needed.
    static void initTokenTable();
    static int getTokenKind(char conversion);

    // Appends the tokens of a line format; tokens beyond the 32nd are dropped.
    void parse(const char* format);

    // Refreshes the shared current-time record and renders every token into the message's line
    // buffer. The caller holds the logger's lock and sets m_column to 0 first.
    void format(Log& message);
    void renderToken(const Token& token, Log& message);

    // Expands a file-name pattern: literal text, the date and time conversions and %p; any other
    // conversion writes nothing. The text is cut to what out can hold.
    static void expandDateTokens(const char* pattern, TextBuffer& out);

    // Names shown by %l for levels 0 to 5, and the stream name shown by %N.
    void setLevelName(int level, const StringBase& name);
    void setStreamName(const StringBase& name) { m_streamName = name; }

    int getTokenCount() const { return m_tokenCount; }
    const Token& getToken(int index) const { return m_tokens[index]; }

    // Characters written to the line being rendered.
    int32_t m_column = 0;

private:
    static int appendTimeField(TextBuffer& out, const time::Date& date, int kind);

    Token m_tokens[kMaxTokens];
    int32_t m_tokenCount = 0;
    String m_levelNames[kLevelCount];
    String m_streamName;
    time::Date* m_time = nullptr;
};

} // namespace kz
