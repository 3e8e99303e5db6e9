#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kz::graphics {

// A channel text of a material input that computes its bytes from sources and constants: a chain
// of terms "operand[component]" joined by one operator character each, for example
// "base[2]*mask[3]" or "base[0]?64[0]". An operand that is an integer text is a constant, any
// other names a source by the hash of its text.
class MaterialChannelExpression {
public:
    enum Operator : uint8_t { Add, Subtract, Multiply, Divide, Overlay };

    struct Term {
        Operator m_operator = Add;
        bool m_constant = false;
        int32_t m_value = 0;        // the constant
        uint32_t m_source = 0;      // the source name's hash
        int32_t m_component = 0;    // the byte of the source's pixel
    };

    // Reads the terms; whatever follows the last "[" group without another "[" is ignored. A
    // character between terms that is no operator keeps the operator before it.
    explicit MaterialChannelExpression(const char* text);

    const std::vector<Term>& getTerms() const { return m_terms; }

    // One pixel: operands is called for each source term with (its index among the terms, its
    // component) and answers the byte (0 to 255; 0 for a source that is not loaded or has no such
    // pixel, or a component past the pixel's four bytes). From 0, each
    // term in order: add, subtract, multiply (acc x v / 255), divide (acc x 255 / v; 0 when v is 0)
    // or overlay ((acc - 127) x (v - 127) / 128 + 127), divisions truncating toward zero. The
    // accumulator is a 32-bit integer that wraps; callers store its low 8 bits.
    template <typename Operands>
    int32_t evaluate(Operands&& operands) const
    {
        int32_t acc = 0;
        for (size_t i = 0; i < m_terms.size(); ++i) {
            const Term& term = m_terms[i];
            acc = apply(acc, term.m_operator, term.m_constant ? term.m_value : int32_t(operands(i, term.m_component)));
        }
        return acc;
    }

    static int32_t apply(int32_t acc, Operator op, int32_t value);

private:
    std::vector<Term> m_terms;
};

} // namespace kz::graphics
