#include "kz/base/kzXMLEntity.h"

#include "kz/base/kzStream.h"

#include <cstring>

namespace kz::xml {

namespace {

struct Entity {
    char m_character;
    const char* m_text;
    int m_length;
};

constexpr Entity kEntities[] = {
    {'&', "&amp;", 5},  {'<', "&lt;", 4},   {'>', "&gt;", 4},   {'"', "&quot;", 6},
    {'=', "&#61;", 5},  {'\t', "&#9;", 4},  {'\n', "&#10;", 5}, {'\r', "&#13;", 5},
    {' ', "&#32;", 5},  {'\\', "&#92;", 5}, {'!', "&#33;", 5},  {'/', "&#47;", 5},
    {'?', "&#63;", 5},
};

const Entity* entityFor(char c)
{
    for (const Entity& entity : kEntities)
        if (entity.m_character == c)
            return &entity;
    return nullptr;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool needsEscape(const char* text, int length, int i, EscapeContext context)
{
    const char c = text[i];
    switch (c) {
    case '&':
    case '<':
    case '>':
    case '"':
        return true;
    case '\\':
        // The tokenizer reads a backslash and an 'n' as a line feed.
        return i + 1 < length && text[i + 1] == 'n';
    case '=':
        return context != EscapeContext::Value;
    case '!':
    case '/':
    case '?':
        // Right after "<" these would make "<!--", "</" or "<?" of an element name.
        return context == EscapeContext::Name && i == 0;
    default:
        break;
    }
    if (!isSpace(c))
        return false;
    switch (context) {
    case EscapeContext::Value:
        // A line feed ends a quoted value as invalid; the others would not survive other readers.
        return c != ' ';
    case EscapeContext::Text:
        // Leading white space is skipped before a token.
        return i == 0;
    case EscapeContext::Name:
        return true;
    }
    return false;
}

} // namespace

void writeEscaped(OutputStream& out, const char* text, int length, EscapeContext context)
{
    if (text == nullptr)
        return;
    int runStart = 0;
    for (int i = 0; i < length; ++i) {
        if (!needsEscape(text, length, i, context))
            continue;
        if (i > runStart)
            out.write(text + runStart, i - runStart);
        const Entity* entity = entityFor(text[i]);
        out.write(entity->m_text, entity->m_length);
        runStart = i + 1;
    }
    if (length > runStart)
        out.write(text + runStart, length - runStart);
}

int decodeEntity(const char* text, int available, char& decoded)
{
    if (available < 4 || text[0] != '&')
        return 0;
    for (const Entity& entity : kEntities) {
        if (entity.m_length <= available && std::memcmp(text, entity.m_text, entity.m_length) == 0) {
            decoded = entity.m_character;
            return entity.m_length;
        }
    }
    return 0;
}

} // namespace kz::xml
