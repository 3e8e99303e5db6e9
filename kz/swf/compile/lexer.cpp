/*
 * Turns script text into a flat token list in one forward pass. tokenize() clears the output and
 * runs a scanner, whose loop skips blanks and comments, stamps the position on a fresh token and
 * hands it to the reader for names, numbers, quoted texts, punctuators or '#' lines. The readers
 * share one cursor and one line and column count, which advance() moves together. The first
 * failure fills the caller's error and ends the pass, leaving the tokens read so far in the
 * output.
 */
#include "kz/swf/compile/lexer.h"

#include <charconv>
#include <cstdlib>

namespace gameswf {

namespace {

// Whole words are compared with this list, so 'format' stays an identifier although it begins with
// 'for'. Words such as 'extends', 'static' and 'get' are absent and come out as identifiers.
constexpr const char* kKeywords[] = {"break", "case", "catch", "class", "continue", "default", "delete", "do", "else", "false", "finally",
    "for", "function", "if", "in", "instanceof", "new", "null", "return", "switch", "this", "throw", "true", "try", "typeof", "undefined",
    "var", "void", "while", "with"};

// Longest first, so that the first match is the longest.
constexpr const char* kPunctuators[] = {">>>=", "===", "!==", ">>>", "<<=", ">>=", "==", "!=", "<=", ">=", "&&", "||", "++", "--", "+=",
    "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<", ">>", "{", "}", "(", ")", "[", "]", ";", ",", "<", ">", "+", "-", "*", "/", "%", "&",
    "|", "^", "!", "~", "?", ":", "=", "."};

// Plain ASCII ranges, so the answer depends on neither the locale nor the sign of char. The bytes
// of a multi-byte character are no part of a name.
bool is_identifier_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

void append_utf8(std::string& out, unsigned code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Serves a single run() over one source. It holds a view and references, so the source, the file
// name and the error must outlive it.
class scanner {
public:
    scanner(std::string_view source, const std::string& file, int file_index, compile_error& error)
        : m_source(source)
        , m_file(file)
        , m_error(error)
    {
        m_at.file = file_index;
    }

    bool run(std::vector<token>& out)
    {
        bool newline = false;
        while (true) {
            if (!skip_space(newline))
                return false;
            token t;
            t.at = m_at;
            t.newline_before = newline;
            newline = false;
            if (m_pos >= m_source.size()) {
                // The closing token carries a position and the newline flag, but its kind is left
                // at the default.
                out.push_back(t);
                return true;
            }
            // The first token counts as a line start although no newline came before it.
            const bool line_start = t.newline_before || out.empty();
            if (peek() == '#' ? !directive(t, line_start) : !next(t))
                return false;
            out.push_back(std::move(t));
        }
    }

private:
    // Past the end this gives '\0', and so does a zero byte in the source. Loops that must tell
    // the two apart compare m_pos with the size.
    char peek(size_t ahead = 0) const { return m_pos + ahead < m_source.size() ? m_source[m_pos + ahead] : '\0'; }
    // Needs m_pos inside the source. Columns count bytes, so a tab adds one and a two-byte
    // character adds two.
    void advance()
    {
        if (m_source[m_pos] == '\n') {
            ++m_at.line;
            m_at.col = 1;
        } else {
            ++m_at.col;
        }
        ++m_pos;
    }
    bool fail(source_position at, std::string message)
    {
        m_error = {m_file, at, std::move(message)};
        return false;
    }

    bool skip_space(bool& newline)
    {
        while (m_pos < m_source.size()) {
            const char c = peek();
            if (c == '\n') {
                newline = true;
                advance();
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
                advance();
            } else if (c == '/' && peek(1) == '/') {
                while (m_pos < m_source.size() && peek() != '\n')
                    advance();
            } else if (c == '/' && peek(1) == '*') {
                // Kept so that an unterminated comment is reported where it opens and not at the
                // end of the source.
                const source_position start = m_at;
                advance();
                advance();
                while (!(peek() == '*' && peek(1) == '/')) {
                    if (m_pos >= m_source.size())
                        return fail(start, "unterminated comment");
                    // A block comment that spans lines counts as a line break for the token after
                    // it.
                    newline = newline || peek() == '\n';
                    advance();
                }
                advance();
                advance();
            } else {
                break;
            }
        }
        return true;
    }

    bool next(token& t)
    {
        const char c = peek();
        if (is_identifier_start(c)) {
            while (is_identifier_start(peek()) || is_digit(peek())) {
                t.text += peek();
                advance();
            }
            t.kind = token_kind::identifier;
            for (const char* keyword : kKeywords) {
                if (t.text == keyword)
                    t.kind = token_kind::keyword;
            }
            return true;
        }
        // Tested before the punctuators, since '.5' would otherwise give a '.' and then the number
        // 5.
        if (is_digit(c) || (c == '.' && is_digit(peek(1))))
            return number(t);
        if (c == '"' || c == '\'')
            return text(t);
        for (const char* p : kPunctuators) {
            const std::string_view spelling(p);
            if (m_source.substr(m_pos, spelling.size()) == spelling) {
                t.kind = token_kind::punct;
                t.text = spelling;
                for (size_t i = 0; i < spelling.size(); ++i)
                    advance();
                return true;
            }
        }
        // Bytes outside printable ASCII are shown by number: 0xC3 is reported as byte 195.
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)
            return fail(m_at, "unexpected character (byte " + std::to_string(static_cast<unsigned char>(c)) + ")");
        return fail(m_at, std::string("unexpected character '") + c + "'");
    }

    bool directive(token& t, bool line_start)
    {
        // #symbol "Name" Class: a punctuator the parser reads with what follows.
        if (line_start && m_source.substr(m_pos, 7) == "#symbol") {
            for (int i = 0; i < 7; ++i)
                advance();
            t.kind = token_kind::punct;
            t.text = "#symbol";
            return true;
        }
        if (!line_start || m_source.substr(m_pos, 8) != "#include")
            return fail(m_at, "unexpected character '#'");
        for (int i = 0; i < 8; ++i)
            advance();
        // Only blanks on the same line are skipped, so the path cannot stand on the next one.
        while (peek() == ' ' || peek() == '\t')
            advance();
        // When text() fails, its own message is replaced by this one, placed at the '#'.
        if (peek() != '"' || !text(t) || t.text.empty())
            return fail(t.at, "expected #include \"file\"");
        t.include = true;
        return true;
    }

    bool number(token& t)
    {
        const size_t start = m_pos;
        t.kind = token_kind::number;
        if (peek() == '0' && (peek(1) == 'x' || peek(1) == 'X')) {
            advance();
            advance();
            const size_t digits = m_pos;
            while (is_hex_digit(peek()))
                advance();
            // At most eight digits keep the value within 32 bits, which unsigned long can hold on
            // every platform.
            if (m_pos == digits || m_pos - digits > 8)
                return fail(t.at, "bad hexadecimal number");
            unsigned long value = 0;
            std::from_chars(m_source.data() + digits, m_source.data() + m_pos, value, 16);
            t.number = static_cast<double>(value);
        } else {
            // A leading zero has no meaning here: 010 is ten. The dot may come first or last, as
            // in '.5' and '5.'.
            while (is_digit(peek()))
                advance();
            if (peek() == '.') {
                advance();
                while (is_digit(peek()))
                    advance();
            }
            if (peek() == 'e' || peek() == 'E') {
                advance();
                if (peek() == '+' || peek() == '-')
                    advance();
                if (!is_digit(peek()))
                    return fail(t.at, "bad number exponent");
                while (is_digit(peek()))
                    advance();
            }
            // strtod needs a zero-terminated string, which a view into the source is not, hence
            // the copy.
            const std::string spelling(m_source.substr(start, m_pos - start));
            t.number = std::strtod(spelling.c_str(), nullptr);
        }
        // Refuses '12px' or '0x1G' as a whole instead of splitting it into a number and a name.
        if (is_identifier_start(peek()) || is_digit(peek()))
            return fail(t.at, "bad number");
        t.text = std::string(m_source.substr(start, m_pos - start));
        return true;
    }

    bool text(token& t)
    {
        const char quote = peek();
        t.kind = token_kind::text;
        advance();
        // At the end of the source peek() gives '\0', which matches neither quote, so the loop is
        // entered and the bounds test reports the error.
        while (peek() != quote) {
            if (m_pos >= m_source.size() || peek() == '\n')
                return fail(t.at, "unterminated text");
            const source_position escape_at = m_at;
            char c = peek();
            advance();
            if (c == '\0')
                return fail(t.at, "zero character in text");
            if (c != '\\') {
                t.text += c;
                continue;
            }
            if (m_pos >= m_source.size())
                return fail(t.at, "unterminated text");
            c = peek();
            advance();
            switch (c) {
            case 'n': t.text += '\n'; break;
            case 't': t.text += '\t'; break;
            case 'r': t.text += '\r'; break;
            case 'b': t.text += '\b'; break;
            case 'f': t.text += '\f'; break;
            case 'x':
            case 'u': {
                const size_t count = c == 'x' ? 2 : 4;
                unsigned code = 0;
                for (size_t i = 0; i < count; ++i) {
                    if (!is_hex_digit(peek()))
                        return fail(escape_at, "bad escape in text");
                    const char h = peek();
                    // Setting bit 0x20 makes a letter lower case, so 'F' and 'f' both give 15.
                    code = code * 16 + static_cast<unsigned>(is_digit(h) ? h - '0' : (h | 0x20) - 'a' + 10);
                    advance();
                }
                // A zero would end the text early in the file's zero-terminated strings.
                if (code == 0)
                    return fail(escape_at, "zero character in text");
                append_utf8(t.text, code);
                break;
            }
            // Any other character stands for itself, which covers the backslash and both quotes.
            default: t.text += c; break;
            }
        }
        advance();
        return true;
    }

    std::string_view m_source;
    const std::string& m_file;
    compile_error& m_error;
    size_t m_pos = 0;
    source_position m_at;
};

} // namespace

bool lexer::tokenize(std::string_view source, const std::string& file, int file_index, std::vector<token>& out, compile_error& error)
{
    // The scanner takes an empty list as the start of the source, so old tokens must go first.
    out.clear();
    return scanner(source, file, file_index, error).run(out);
}

} // namespace gameswf
