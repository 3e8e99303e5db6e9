/*
 * Parses a channel text into terms once and then folds them strictly from left to right for each
 * pixel, with no operator precedence. The constructor builds the term list, and evaluate() feeds
 * each term's value through apply().
 */
#include "kz/graphics/engine/kzMaterialChannelExpression.h"

#include "kz/base/kzHashKey.h"
#include "kz/base/kzString.h"

#include <algorithm>
#include <string>

namespace kz::graphics {

namespace {

// Decimal digits, optionally after spaces and a '-': what the constant operands look like.
bool materialChannelIsInteger(const std::string& text)
{
    size_t at = text.find_first_not_of(' ');
    if (at == std::string::npos)
        return false;
    if (text[at] == '-')
        ++at;
    if (at == text.size())
        return false;
    for (; at < text.size(); ++at)
        if (!isDigit(text[at]))
            return false;
    return true;
}

bool materialChannelOperator(char c, MaterialChannelExpression::Operator& op)
{
    switch (c) {
    case '+': op = MaterialChannelExpression::Add; return true;
    case '-': op = MaterialChannelExpression::Subtract; return true;
    case '*': op = MaterialChannelExpression::Multiply; return true;
    case '/': op = MaterialChannelExpression::Divide; return true;
    case '?': op = MaterialChannelExpression::Overlay; return true;
    default: return false;
    }
}

// The low 32 bits, as the 32-bit accumulator keeps them.
int32_t materialChannelWrap(int64_t value)
{
    return int32_t(uint32_t(uint64_t(value)));
}

} // namespace

MaterialChannelExpression::MaterialChannelExpression(const char* text)
{
    std::string rest = text != nullptr ? text : "";
    // The first term is added to an accumulator of 0, so it simply loads its value.
    Operator next = Add;
    for (;;) {
        const size_t bracket = rest.find('[');
        if (bracket == std::string::npos)
            break;
        Term term;
        term.m_operator = next;
        const std::string operand = rest.substr(0, bracket);
        const std::string component = rest.substr(bracket + 1, 1);
        term.m_component = parseInt(component.c_str());
        if (materialChannelIsInteger(operand)) {
            term.m_constant = true;
            term.m_value = parseInt(operand.c_str() + operand.find_first_not_of(' '));
        } else {
            term.m_source = HashKey(operand.c_str()).getHash();
        }
        m_terms.push_back(term);
        // Removes the operand, the bracket, one component character and the closing bracket: in
        // "base[2]*mask[3]" the bracket is at 4, so 7 characters go and "*mask[3]" is left.
        rest.erase(0, std::min(rest.size(), bracket + 3));
        if (rest.empty())
            break;
        materialChannelOperator(rest[0], next);
        rest.erase(0, 1);
    }
}

int32_t MaterialChannelExpression::apply(int32_t acc, Operator op, int32_t value)
{
    // The arithmetic is done in 64 bits so that a large product cannot overflow before it is
    // divided and wrapped.
    const int64_t a = acc, v = value;
    switch (op) {
    case Add: return materialChannelWrap(a + v);
    case Subtract: return materialChannelWrap(a - v);
    // Treats 255 as one: 128 x 128 / 255 gives 64.
    case Multiply: return materialChannelWrap(a * v / 255);
    case Divide: return v == 0 ? 0 : materialChannelWrap(a * 255 / v);
    // 127 is neutral: either operand at 127 gives 127, while 191 with 191 gives 64 x 64 / 128 +
    // 127 = 159.
    case Overlay: return materialChannelWrap((a - 127) * (v - 127) / 128 + 127);
    }
    return acc;
}

} // namespace kz::graphics
