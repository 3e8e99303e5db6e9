/*
 * Turns attribute texts into values without reporting errors: each function answers odd input with
 * a fixed fallback, so callers need no checks of their own.
 */
#include "Source/stats/tTMSValues.h"

#include "kz/base/kzString.h"
#include "kz/base/kzXMLAttribute.h"
#include "kz/base/kzXMLNode.h"

#include <cctype>

namespace tms_values {

const char* attributeText(const kz::XMLNode& node, const char* name)
{
    const kz::XMLAttribute* attribute = node.findAttribute(name);
    if (attribute == nullptr || attribute->getValue() == nullptr || attribute->getValue()->getData() == nullptr)
        return "";
    return attribute->getValue()->getData();
}

bool truthValue(const char* text)
{
    if (text == nullptr || text[0] == '\0')
        return true;
    if (text[0] == '0')
        return false;
    // Only the first five letters count, so "Falsehood" is false too. A shorter text such as "fal"
    // differs at its terminating null, which ends the loop before it reads past the end.
    static constexpr char kFalse[] = "false";
    for (int i = 0; kFalse[i] != '\0'; ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != kFalse[i])
            return true;
    return false;
}

int64_t parseInt64(const char* text)
{
    if (text == nullptr)
        return 0;
    // Unsigned arithmetic keeps overflow defined: too many digits wrap modulo 2 to the 64th, and
    // the lowest value, -9223372036854775808, can be negated at the end.
    uint64_t value = 0;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        for (const char* p = text + 2; *p != '\0'; ++p) {
            const int digit = kz::hexDigitValue(*p);
            if (digit < 0)
                return 0;
            value = value * 16 + static_cast<uint64_t>(digit);
        }
        return static_cast<int64_t>(value);
    }
    const char* p = text;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    for (; *p != '\0'; ++p) {
        if (!kz::isDigit(*p))
            return 0;
        value = value * 10 + static_cast<uint64_t>(*p - '0');
    }
    return static_cast<int64_t>(negative ? 0 - value : value);
}

} // namespace tms_values
