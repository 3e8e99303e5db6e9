/*
 * Turns script text into tokens, one per call to next(), for a language with C-like operators and
 * its own keywords. next() skips blanks and comments, records where the token starts, then picks a
 * scanner by the first character: words, numbers, strings or operators. The scanners share the
 * read position and the line and column, which advance() moves forward. Tokens are stamped with
 * the recorded start, so that must be set before a scanner runs. Errors come back as ordinary
 * tokens of kind Error with the message as their text.
 */
#include "platform/sqvm/sqLexer.h"

#include <cmath>

namespace sqvm {

namespace {

struct Keyword {
    const char* m_word;
    Tok m_kind;
};

// word() searches this table from top to bottom for an exact, case-sensitive match, so a spelling
// listed here can't be used as an identifier. "#sourceinfo" is absent because next() recognises it
// by its leading '#'.
const Keyword kKeywords[] = {
    {"null", Tok::KwNull}, {"true", Tok::KwTrue}, {"false", Tok::KwFalse}, {"local", Tok::KwLocal},
    {"if", Tok::KwIf}, {"else", Tok::KwElse}, {"while", Tok::KwWhile}, {"do", Tok::KwDo},
    {"for", Tok::KwFor}, {"foreach", Tok::KwForeach}, {"in", Tok::KwIn}, {"switch", Tok::KwSwitch},
    {"case", Tok::KwCase}, {"default", Tok::KwDefault}, {"break", Tok::KwBreak},
    {"continue", Tok::KwContinue}, {"return", Tok::KwReturn}, {"function", Tok::KwFunction},
    {"class", Tok::KwClass}, {"extends", Tok::KwExtends}, {"constructor", Tok::KwConstructor},
    {"this", Tok::KwThis}, {"base", Tok::KwBase}, {"try", Tok::KwTry}, {"catch", Tok::KwCatch},
    {"throw", Tok::KwThrow}, {"typeof", Tok::KwTypeof}, {"delete", Tok::KwDelete},
    {"instanceof", Tok::KwInstanceof}, {"static", Tok::KwStatic}, {"clone", Tok::KwClone},
    {"resume", Tok::KwResume}, {"yield", Tok::KwYield}, {"vargc", Tok::KwVargc},
    {"vargv", Tok::KwVargv}, {"delegate", Tok::KwDelegate}, {"parent", Tok::KwParent},
    {"enum", Tok::KwEnum}, {"const", Tok::KwConst},
};

// Plain ASCII ranges keep the result independent of the locale. Bytes above 127 match neither this
// test nor isDigit(), whether char is signed or not, so they can't be part of an identifier.
bool isIdentStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
// Returns 0 to 15, or -1 for a character that is not a hex digit; callers use the sign as their
// loop condition.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

// Input ends at the first NUL, if there is one. Without one, find() returns npos and substr()
// keeps the whole text.
Lexer::Lexer(std::string_view text) : m_text(text.substr(0, text.find('\0'))) {}

// Consumes one character and keeps line and column in step with it. Columns count bytes, so a tab
// or a byte of a multi-byte character adds one. There is no bounds check here: m_pos grows even at
// the end of the text, so loops that could run off the end test m_pos themselves.
char Lexer::advance() {
    char c = peek();
    ++m_pos;
    if (c == '\n') {
        ++m_line;
        m_column = 1;
    } else {
        ++m_column;
    }
    return c;
}

// Uses the saved start rather than the current position, because the scanners call this after they
// have consumed characters. A string that spans lines is therefore reported at its opening.
Token Lexer::make(Tok kind) const {
    Token t;
    t.m_kind = kind;
    t.m_line = m_tokenLine;
    t.m_column = m_tokenColumn;
    return t;
}

Token Lexer::fail(const char* message) const {
    Token t = make(Tok::Error);
    t.m_text = message;
    return t;
}

// Loops because blanks and comments can follow each other in any mix. Returns false, with error
// filled in, just for a block comment that is not closed.
bool Lexer::skipSpaceAndComments(Token& error) {
    for (;;) {
        char c = peek();
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
            advance();
        } else if (c == '/' && peek(1) == '/') {
            while (m_pos < m_text.size() && peek() != '\n') advance();
        } else if (c == '#' && m_text.substr(m_pos, 11) != "#sourceinfo") {
            while (m_pos < m_text.size() && peek() != '\n') advance();
        } else if (c == '/' && peek(1) == '*') {
            m_tokenLine = m_line;
            m_tokenColumn = m_column;
            advance();
            advance();
            for (;;) {
                if (m_pos >= m_text.size()) {
                    error = fail("missing \"*/\" in comment");
                    return false;
                }
                if (peek() == '*' && peek(1) == '/') {
                    advance();
                    advance();
                    break;
                }
                advance();
            }
        } else {
            return true;
        }
    }
}

Token Lexer::next() {
    Token error;
    if (!skipSpaceAndComments(error)) return error;
    m_tokenLine = m_line;
    m_tokenColumn = m_column;
    // Nothing is consumed here, so the position stays at the end of the text.
    if (m_pos >= m_text.size()) return make(Tok::End);
    char c = peek();
    if (isIdentStart(c)) return word();
    if (isDigit(c)) return number();
    if (c == '"') return string('"', false);
    if (c == '\'') return string('\'', false);
    // The '@' is consumed here because string() expects to stand on the quote. An '@' without a
    // following '"' falls through to the "unexpected character" error.
    if (c == '@' && peek(1) == '"') {
        advance();
        return string('"', true);
    }
    // A '#' that gets past skipSpaceAndComments() begins "#sourceinfo", so its 11 characters can
    // be dropped without comparing them again.
    if (c == '#') {
        for (int i = 0; i < 11; ++i) advance();
        return make(Tok::KwSourceInfo);
    }
    advance();
    // Chooses between a one- and a two-character operator once the shared first part has been
    // consumed, taking the longer one if it fits.
    auto pick = [&](char second, Tok two, Tok one) {
        if (peek() == second) {
            advance();
            return make(two);
        }
        return make(one);
    };
    switch (c) {
    case '(': return make(Tok::LParen);
    case ')': return make(Tok::RParen);
    case '[': return make(Tok::LBracket);
    case ']': return make(Tok::RBracket);
    case '{': return make(Tok::LBrace);
    case '}': return make(Tok::RBrace);
    case ',': return make(Tok::Comma);
    case ';': return make(Tok::Semicolon);
    case '?': return make(Tok::Question);
    case '~': return make(Tok::Tilde);
    case '^': return make(Tok::Caret);
    case ':': return pick(':', Tok::DoubleColon, Tok::Colon);
    case '.':
        // Two dots are not enough for an ellipsis: ".." gives two Dot tokens, since nothing past
        // the first is consumed unless both others are there.
        if (peek() == '.' && peek(1) == '.') {
            advance();
            advance();
            return make(Tok::Ellipsis);
        }
        return make(Tok::Dot);
    case '+':
        if (peek() == '+') { advance(); return make(Tok::PlusPlus); }
        return pick('=', Tok::PlusEq, Tok::Plus);
    case '-':
        if (peek() == '-') { advance(); return make(Tok::MinusMinus); }
        return pick('=', Tok::MinusEq, Tok::Minus);
    case '*': return pick('=', Tok::StarEq, Tok::Star);
    case '/': return pick('=', Tok::SlashEq, Tok::Slash);
    case '%': return pick('=', Tok::PercentEq, Tok::Percent);
    case '=': return pick('=', Tok::EqEq, Tok::Eq);
    case '!': return pick('=', Tok::NotEq, Tok::Not);
    case '&': return pick('&', Tok::AndAnd, Tok::Amp);
    case '|': return pick('|', Tok::OrOr, Tok::Pipe);
    case '<':
        // The longer operators are tried before plain Less. As a result "a<-1" reads as a,
        // NewSlot, 1; a comparison with a negative number needs a space after '<'.
        if (peek() == '-') { advance(); return make(Tok::NewSlot); }
        if (peek() == '<') { advance(); return make(Tok::Shl); }
        if (peek() == '/') { advance(); return make(Tok::AttrOpen); }
        if (peek() == '=') {
            advance();
            // "<=" has been consumed by now, so a following '>' makes the three-character Cmp3.
            return pick('>', Tok::Cmp3, Tok::LessEq);
        }
        return make(Tok::Less);
    case '>':
        if (peek() == '=') { advance(); return make(Tok::GreaterEq); }
        if (peek() == '>') {
            advance();
            return pick('>', Tok::UShr, Tok::Shr);
        }
        return make(Tok::Greater);
    default: return fail("unexpected character");
    }
}

Token Lexer::word() {
    std::size_t start = m_pos;
    while (isIdentStart(peek()) || isDigit(peek())) advance();
    std::string_view w = m_text.substr(start, m_pos - start);
    for (const Keyword& k : kKeywords) {
        if (w == k.m_word) return make(k.m_kind);
    }
    Token t = make(Tok::Ident);
    t.m_text.assign(w);
    return t;
}

// Scans hex integers, decimal integers and floats. A leading zero has no octal meaning, so 010 is
// 10. A sign is not part of the number; next() delivers it as a separate token.
Token Lexer::number() {
    Token t = make(Tok::Int);
    if (peek() == '0' && (peek(1) == 'x' || peek(1) == 'X')) {
        advance();
        advance();
        std::uint32_t v = 0;
        int digits = 0;
        while (hexValue(peek()) >= 0) {
            v = (v << 4) | static_cast<std::uint32_t>(hexValue(advance()));
            ++digits;
        }
        // The limit counts digits, not value, so leading zeros use it up: nine digits are refused
        // even if the value is small. Eight digits fill 32 bits exactly, and 0xFFFFFFFF is stored
        // as -1.
        if (digits == 0 || digits > 8) return fail("invalid hexadecimal number");
        t.m_int = static_cast<std::int32_t>(v);
        return t;
    }
    std::size_t start = m_pos;
    bool isFloat = false;
    while (isDigit(peek())) advance();
    // The dot belongs to the number only if a digit follows, so "1.x" gives Int 1, Dot and the
    // identifier x.
    if (peek() == '.' && isDigit(peek(1))) {
        isFloat = true;
        advance();
        while (isDigit(peek())) advance();
    }
    if (peek() == 'e' || peek() == 'E') {
        std::size_t save = m_pos;
        std::int32_t col = m_column;
        advance();
        if (peek() == '+' || peek() == '-') advance();
        if (!isDigit(peek())) {
            // No digit after the 'e', so the scan returns to it. Restoring the column is enough,
            // as no newline can have been crossed. The 'e' then trips the check below, making "1e"
            // or "1e+" an invalid number.
            m_pos = save;
            m_column = col;
        } else {
            isFloat = true;
            while (isDigit(peek())) advance();
        }
    }
    if (isIdentStart(peek())) return fail("invalid number");
    std::string digits(m_text.substr(start, m_pos - start));
    if (isFloat) {
        t.m_kind = Tok::Float;
        // Parsed by hand so that the process locale has no say.
        double mantissa = 0;
        double scale = 1;
        std::size_t i = 0;
        while (i < digits.size() && isDigit(digits[i])) mantissa = mantissa * 10 + (digits[i++] - '0');
        if (i < digits.size() && digits[i] == '.') {
            ++i;
            while (i < digits.size() && isDigit(digits[i])) {
                scale /= 10;
                mantissa += (digits[i++] - '0') * scale;
            }
        }
        // Anything left over is the exponent. The scan above accepted it just when a digit
        // followed the optional sign, so the indexing here stays inside the string.
        if (i < digits.size()) {
            ++i;
            int sign = 1;
            if (digits[i] == '+' || digits[i] == '-') sign = digits[i++] == '-' ? -1 : 1;
            int exponent = 0;
            while (i < digits.size() && exponent < 10000) exponent = exponent * 10 + (digits[i++] - '0');
            mantissa *= std::pow(10.0, sign * exponent);
        }
        t.m_float = static_cast<float>(mantissa);
        return t;
    }
    // Testing after each digit keeps the 64-bit sum far from wrapping, however long the literal
    // is. 4294967295 passes and is stored as -1, while 4294967296 is refused.
    std::uint64_t v = 0;
    for (char d : digits) {
        v = v * 10 + static_cast<std::uint64_t>(d - '0');
        if (v > 0xFFFFFFFFull) return fail("integer constant too large");
    }
    // Decimal literals above INT_MAX keep their 32-bit pattern.
    t.m_int = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    return t;
}

// Reads from the opening quote to the closing one. In verbatim strings backslashes and newlines
// are ordinary characters and a doubled quote stands for one, so @"a""b" yields a"b.
Token Lexer::string(char quote, bool verbatim) {
    advance();
    std::string out;
    for (;;) {
        if (m_pos >= m_text.size()) return fail("unfinished string");
        char c = advance();
        if (c == quote) {
            if (verbatim && peek() == quote) {
                advance();
                out.push_back(quote);
                continue;
            }
            break;
        }
        if (c == '\n' && !verbatim) return fail("newline in a constant");
        if (c == '\\' && !verbatim) {
            if (m_pos >= m_text.size()) return fail("unfinished string");
            char e = advance();
            switch (e) {
            case 't': out.push_back('\t'); break;
            case 'a': out.push_back('\a'); break;
            case 'b': out.push_back('\b'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 'v': out.push_back('\v'); break;
            case 'f': out.push_back('\f'); break;
            // Takes just the one '0': "\012" is a NUL followed by the characters 1 and 2.
            case '0': out.push_back('\0'); break;
            case '\\': out.push_back('\\'); break;
            case '"': out.push_back('"'); break;
            case '\'': out.push_back('\''); break;
            case 'x': {
                int v = 0;
                int n = 0;
                // At most two hex digits are taken, so "\x414" is 'A' (4 * 16 + 1 = 65) followed
                // by the character 4.
                while (n < 2 && hexValue(peek()) >= 0) {
                    v = v * 16 + hexValue(advance());
                    ++n;
                }
                if (n == 0) return fail("hexadecimal number expected");
                out.push_back(static_cast<char>(v));
                break;
            }
            default: return fail("unrecognised escape char");
            }
            continue;
        }
        out.push_back(c);
    }
    if (quote == '\'') {
        // The length is checked after escapes are decoded, so '\n' is one character. An empty
        // constant fails, as does a character encoded in several bytes.
        if (out.size() != 1) return fail("invalid character constant");
        Token t = make(Tok::Int);
        // Going through unsigned char keeps the value between 0 and 255: '\xff' is 255, not -1,
        // where char is signed.
        t.m_int = static_cast<unsigned char>(out[0]);
        return t;
    }
    Token t = make(Tok::String);
    t.m_text = std::move(out);
    return t;
}

// Gives a readable name or spelling for a token kind. Kinds without a case here, such as Plus,
// share the general "token". The results are string literals, so they stay valid and must not be
// freed.
const char* tokenText(Tok kind) {
    switch (kind) {
    case Tok::End: return "end of script";
    case Tok::Ident: return "identifier";
    case Tok::Int: return "integer";
    case Tok::Float: return "float";
    case Tok::String: return "string";
    case Tok::LParen: return "(";
    case Tok::RParen: return ")";
    case Tok::LBracket: return "[";
    case Tok::RBracket: return "]";
    case Tok::LBrace: return "{";
    case Tok::RBrace: return "}";
    case Tok::Comma: return ",";
    case Tok::Semicolon: return ";";
    case Tok::Colon: return ":";
    case Tok::Eq: return "=";
    case Tok::KwIn: return "in";
    case Tok::KwCatch: return "catch";
    case Tok::KwWhile: return "while";
    default: return "token";
    }
}

} // namespace sqvm
