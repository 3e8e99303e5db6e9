// Channel texts of material inputs through the expression parser and evaluator, over three small
// sources: "a" and "b" of 4 x 4 pixels and "c" of 2 x 2, read the way the composition reads them
// (bytes outside a source or past a pixel's four read 0).
#include "kz/base/kzHashKey.h"
#include "kz/graphics/engine/kzMaterialChannelExpression.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

struct FuzzSource {
    uint32_t hash;
    uint32_t side;
    uint8_t pixels[4 * 4 * 4];
};

FuzzSource makeSource(const char* name, uint32_t side, uint8_t seed)
{
    FuzzSource source{kz::HashKey(name).getHash(), side, {}};
    for (size_t i = 0; i < sizeof(source.pixels); ++i)
        source.pixels[i] = uint8_t(seed + i * 37);
    return source;
}

// Keeps the evaluations from being optimised away.
volatile uint32_t g_materialExpressionSink = 0;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const FuzzSource sources[] = {makeSource("a", 4, 1), makeSource("b", 4, 200), makeSource("c", 2, 90)};
    const std::string text(reinterpret_cast<const char*>(data), size);
    const kz::graphics::MaterialChannelExpression expression(text.c_str());
    const auto& terms = expression.getTerms();
    std::vector<const FuzzSource*> bound(terms.size(), nullptr);
    for (size_t i = 0; i < terms.size(); ++i)
        for (const FuzzSource& source : sources)
            if (!terms[i].m_constant && terms[i].m_source == source.hash)
                bound[i] = &source;
    uint32_t sum = 0;
    for (uint32_t y = 0; y < 4; ++y) {
        for (uint32_t x = 0; x < 4; ++x) {
            sum += uint8_t(expression.evaluate([&](size_t term, int32_t component) -> int32_t {
                const FuzzSource* source = bound[term];
                if (source == nullptr || component < 0 || component > 3 || x >= source->side || y >= source->side)
                    return 0;
                return source->pixels[(y * source->side + x) * 4 + uint32_t(component)];
            }));
        }
    }
    g_materialExpressionSink = sum;
    return 0;
}
