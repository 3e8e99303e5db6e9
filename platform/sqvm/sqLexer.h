/*
 * Declares the token kinds, the token record and the scanner that hands out one token per call of
 * next(). A Token carries its kind, position and value and owns its text, so a parser can keep it
 * after the scanner has moved on. The Lexer works on a view and does not own the characters, so
 * the script text must outlive it.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Turns script text into tokens. Text ends at the first NUL.
namespace sqvm {

enum class Tok : std::uint8_t {
    End, Error, Ident, Int, Float, String,
    // keywords
    KwNull, KwTrue, KwFalse, KwLocal, KwIf, KwElse, KwWhile, KwDo, KwFor, KwForeach, KwIn,
    KwSwitch, KwCase, KwDefault, KwBreak, KwContinue, KwReturn, KwFunction, KwClass, KwExtends,
    KwConstructor, KwThis, KwBase, KwTry, KwCatch, KwThrow, KwTypeof, KwDelete, KwInstanceof,
    KwStatic, KwClone, KwResume, KwYield, KwVargc, KwVargv, KwDelegate, KwParent, KwEnum,
    KwConst, KwSourceInfo,
    // punctuation
    LParen, RParen, LBracket, RBracket, LBrace, RBrace, Comma, Semicolon, Colon, DoubleColon,
    Dot, Question, Plus, Minus, Star, Slash, Percent, PlusPlus, MinusMinus, PlusEq, MinusEq,
    StarEq, SlashEq, PercentEq, Eq, EqEq, NotEq, Less, LessEq, Greater, GreaterEq, Cmp3, AndAnd,
    OrOr, Not, Tilde, Amp, Pipe, Caret, Shl, Shr, UShr, NewSlot, AttrOpen, AttrClose, Ellipsis,
};

struct Token {
    Tok m_kind = Tok::End;
    std::int32_t m_line = 1;
    std::int32_t m_column = 1;
    std::int32_t m_int = 0;
    float m_float = 0;
    std::string m_text; // identifier or string contents, or the error message
};

class Lexer {
public:
    explicit Lexer(std::string_view text);
    Token next();
    // A `#sourceinfo` statement: the line where its ';' stood becomes line, and later lines follow.
    void renumber(std::int32_t fromLine, std::int32_t line) { m_line = line + (m_line - fromLine); }

private:
    // Gives NUL past the end of the text, so lookahead needs no bounds check of its own.
    char peek(std::size_t ahead = 0) const { return m_pos + ahead < m_text.size() ? m_text[m_pos + ahead] : '\0'; }
    char advance();
    bool skipSpaceAndComments(Token& error);
    Token number();
    Token string(char quote, bool verbatim);
    Token word();
    Token make(Tok kind) const;
    Token fail(const char* message) const;

    std::string_view m_text;
    std::size_t m_pos = 0;
    // Line of the read position. renumber() shifts it by a constant: with m_line 7, renumber(5,
    // 100) gives 102.
    std::int32_t m_line = 1;
    std::int32_t m_column = 1;
    std::int32_t m_tokenLine = 1;
    std::int32_t m_tokenColumn = 1;
};

const char* tokenText(Tok kind);

} // namespace sqvm
