#pragma once

#include "kz/base/kzString.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace kz::localization {

class Localizator;

// One argument of a localised format text. Integers keep the width they had at the caller, so
// "%u" of a negative 32-bit value shows what it would in a 32-bit text. A text argument points at
// the caller's text, which must outlive the call (null reads as the empty text).
class FormatArgument {
public:
    enum Kind : uint8_t { KindSigned, KindUnsigned, KindDouble, KindText };

    FormatArgument(int32_t value) : m_kind(KindSigned), m_bits(32) { m_value.s = value; }
    FormatArgument(uint32_t value) : m_kind(KindUnsigned), m_bits(32) { m_value.u = value; }
    FormatArgument(int64_t value) : m_kind(KindSigned), m_bits(64) { m_value.s = value; }
    FormatArgument(uint64_t value) : m_kind(KindUnsigned), m_bits(64) { m_value.u = value; }
    FormatArgument(double value) : m_kind(KindDouble), m_bits(64) { m_value.d = value; }
    FormatArgument(const char* text) : m_kind(KindText), m_bits(64) { m_value.t = text != nullptr ? text : ""; }

    Kind getKind() const { return m_kind; }
    bool isInteger() const { return m_kind == KindSigned || m_kind == KindUnsigned; }
    bool isText() const { return m_kind == KindText; }
    // The value with its sign (a signed conversion); an unsigned value as it is.
    int64_t getSigned() const { return m_value.s; }
    // The value's bits within the argument's width (an unsigned or hexadecimal conversion).
    uint64_t getUnsigned() const { return m_bits == 32 ? (m_value.u & 0xFFFFFFFFull) : m_value.u; }
    double getDouble() const { return m_value.d; }
    const char* getText() const { return m_kind == KindText ? m_value.t : ""; }

private:
    Kind m_kind;
    uint8_t m_bits;
    union {
        int64_t s;
        uint64_t u;
        double d;
        const char* t;
    } m_value;
};

// Localised format texts are data, so they are checked against the arguments before use. A text
// fits when its conversions are only d, i, u, x (integers), f, F, e, E, g, G (doubles) and s
// (texts), with the flags "-+ 0#" ('#' not on d, i, u; only '-' on s), a width and a precision of
// at most 64 written as digits, and the length modifiers hh, h, l, ll (ignored: each argument has
// its own width; none on s); "%%" is a percent sign. The conversions must take the arguments in
// number, order and kind. A text argument is copied as it is: its own '%' signs are not read.

// The text filled with the arguments; false, with out unchanged, when the text does not fit.
bool formatChecked(String& out, const char* text, const FormatArgument* args, size_t count);

// The localised text of the id filled with the arguments. Without a localizator the built-in text
// is used; a localised text that is missing or does not fit is logged once (per id and text, from
// any thread) and the built-in text is used instead. A built-in text that does not fit gives an empty text.
String formatLocalized(Localizator* localizator, const char* id, const char* builtIn,
                       std::initializer_list<FormatArgument> args);

// Whether the text getString gave for the id is the stand-in for a text no language file has.
bool isMissingText(const char* id, const StringBase& text);

// The text a person is shown for the id: its localised text or, when the language files lack it,
// the language's fallback text (kFallbackTextId; empty when that is missing too), never the id.
// Each missing id is logged once ("Text of '<id>' is missing", from any thread). Without a localizator
// the text is empty.
String shownText(Localizator* localizator, const char* id);

// The shown text of a counted id with the placeholder replaced by the count, in the form the count
// takes: "<id>_NONE" for 0 and "<id>_ONE" for 1 where the language files have those ids, else the
// id's own text (the form of any other count).
String countedText(Localizator* localizator, const char* id, const char* placeholder, int64_t count);

} // namespace kz::localization
