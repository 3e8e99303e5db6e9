/*
 * Turns a key code into a UTF-16 unit through two 256-entry tables, plain and shifted, which are
 * built on the first lookup and only read after that.
 */
#include "kz/gameswf/kzTextFieldKeys.h"

#include <array>

namespace kz {

namespace {

struct TypedKeyTables {
    std::array<char16_t, 256> plain {};
    std::array<char16_t, 256> shifted {};
};

TypedKeyTables makeTypedKeyTables()
{
    TypedKeyTables t;
    for (int i = 0; i < 26; ++i) {
        t.plain[65 + i] = static_cast<char16_t>(u'a' + i);
        t.shifted[65 + i] = static_cast<char16_t>(u'A' + i);
    }
    const char16_t* shiftedDigits = u")!@#$%^&*(";
    for (int i = 0; i < 10; ++i) {
        t.plain[48 + i] = static_cast<char16_t>(u'0' + i);
        t.shifted[48 + i] = shiftedDigits[i];
        // Codes 96 to 105 give the same digit in both tables, so Shift makes no difference to
        // them.
        t.plain[96 + i] = t.shifted[96 + i] = static_cast<char16_t>(u'0' + i);
    }
    const struct {
        int code;
        char16_t plain, shifted;
    } others[] = {
        {106, u'*', u'*'}, {107, u'+', u'+'}, {109, u'-', u'-'}, {110, u'.', u'.'}, {111, u'/', u'/'}, {32, u' ', u' '},
        {186, u';', u':'}, {187, u'=', u'+'}, {188, u',', u'<'}, {189, u'-', u'_'}, {190, u'.', u'>'}, {191, u'/', u'?'},
        {192, u'`', u'~'}, {219, u'[', u'{'}, {220, u'\\', u'|'}, {221, u']', u'}'}, {222, u'\'', u'"'}, {13, 0, u'\n'},
    };
    for (const auto& key : others) {
        t.plain[static_cast<size_t>(key.code)] = key.plain;
        // A 0 entry means the key types nothing, as for code 13 in the plain table.
        t.shifted[static_cast<size_t>(key.code)] = key.shifted;
    }
    return t;
}

} // namespace

char16_t typedTextCharacter(int code, bool shift, bool capsLock)
{
    static const TypedKeyTables tables = makeTypedKeyTables();
    if (code < 0 || code > 255)
        return 0;
    const bool letter = code >= 65 && code <= 90;
    // Caps Lock and Shift cancel out on letters: with both on, code 65 gives 'a'. Code 49 isn't a
    // letter, so Shift alone decides between '1' and '!'.
    const bool useShifted = shift != (capsLock && letter);
    return (useShifted ? tables.shifted : tables.plain)[static_cast<size_t>(code)];
}

} // namespace kz
