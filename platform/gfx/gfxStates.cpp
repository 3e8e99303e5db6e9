/*
 * Checks state descriptions and, for rasterizer, blend and depth-stencil states, wraps an accepted
 * one in a new state object; samplers are only checked. Each maker first empties its output, so a
 * refused description leaves no earlier state behind. InvalidArg marks values outside the ranges
 * or combinations taken here, Unsupported a rasterizer setting that is well formed but not made.
 * The small predicates at the top hold the numeric ranges.
 */
#include "platform/gfx/gfxStates.h"

#include <cmath>

namespace gfx {

namespace {

// An enum can hold any number its type allows, so the value itself is tested. Zero, as in a
// description that was merely zeroed, is outside this range and those of the four checks below.
bool validComparison(Comparison c) { return uint32_t(c) >= 1 && uint32_t(c) <= 8; }
bool validStencilOp(StencilOp op) { return uint32_t(op) >= 1 && uint32_t(op) <= 8; }
bool validFactor(BlendFactor f) { return uint32_t(f) >= 1 && uint32_t(f) <= 10; }
bool validBlendOp(BlendOp op) { return uint32_t(op) >= 1 && uint32_t(op) <= 5; }
bool validAddress(AddressMode a) { return uint32_t(a) >= 1 && uint32_t(a) <= 3; }

// Factors that take their value from a colour's red, green and blue, which has no meaning for the
// alpha channel.
bool colourFactor(BlendFactor f)
{
    return f == BlendFactor::SourceColour || f == BlendFactor::InverseSourceColour ||
           f == BlendFactor::DestinationColour || f == BlendFactor::InverseDestinationColour;
}

bool validFace(const StencilFace& face)
{
    return validStencilOp(face.fail) && validStencilOp(face.depthFail) && validStencilOp(face.pass) &&
           validComparison(face.test);
}

} // namespace

// Enum values are checked before the features, so a bad cull mode gives InvalidArg even when a
// depth bias is set as well.
Result makeRasterizerState(const RasterizerDesc& desc, Ref<RasterizerState>& out)
{
    out.reset();
    const bool valid = (desc.fill == FillMode::Solid || desc.fill == FillMode::Wireframe) &&
                       uint32_t(desc.cull) >= 1 && uint32_t(desc.cull) <= 3;
    if (!valid) {
        log(LogLevel::Error, "rasterizer state: fill %u, cull %u", uint32_t(desc.fill), uint32_t(desc.cull));
        return Result::InvalidArg;
    }
    // These fields have one accepted value each. Refusing the others tells the caller, where
    // ignoring them would draw something different from what was asked for.
    if (desc.frontCounterClockwise || desc.depthBias != 0 || desc.depthBiasClamp != 0 ||
        desc.slopeScaledDepthBias != 0 || !desc.depthClip || desc.antialiasedLine) {
        log(LogLevel::Error, "rasterizer state: only clockwise fronts, no depth bias, depth clipping on and no "
                             "antialiased lines are made");
        return Result::Unsupported;
    }
    out = Ref<RasterizerState>::adopt(new RasterizerState(desc));
    return Result::Ok;
}

// All the factors and operations must be in range, with no exception for a description that leaves
// blending off.
Result makeBlendState(const BlendDesc& desc, Ref<BlendState>& out)
{
    out.reset();
    // The mask is compared as a number: 0 passes, and anything above ColourWrite::All does not.
    const bool valid = validFactor(desc.source) && validFactor(desc.destination) && validFactor(desc.sourceAlpha) &&
                       validFactor(desc.destinationAlpha) && validBlendOp(desc.op) && validBlendOp(desc.opAlpha) &&
                       desc.writeMask <= ColourWrite::All;
    if (!valid) {
        log(LogLevel::Error, "blend state: factors %u %u %u %u, operations %u %u, write mask 0x%x",
            uint32_t(desc.source), uint32_t(desc.destination), uint32_t(desc.sourceAlpha),
            uint32_t(desc.destinationAlpha), uint32_t(desc.op), uint32_t(desc.opAlpha), desc.writeMask);
        return Result::InvalidArg;
    }
    // Runs after the range check, so the factors are known to be valid and the log line can name
    // the alpha pair alone.
    if (colourFactor(desc.sourceAlpha) || colourFactor(desc.destinationAlpha)) {
        log(LogLevel::Error, "blend state: a colour factor (%u, %u) for alpha", uint32_t(desc.sourceAlpha),
            uint32_t(desc.destinationAlpha));
        return Result::InvalidArg;
    }
    out = Ref<BlendState>::adopt(new BlendState(desc));
    return Result::Ok;
}

// Both stencil faces and the depth comparison must be valid whatever the other fields say, so
// unused ones still need proper values.
Result makeDepthStencilState(const DepthStencilDesc& desc, Ref<DepthStencilState>& out)
{
    out.reset();
    if (!validComparison(desc.depth) || !validFace(desc.front) || !validFace(desc.back)) {
        log(LogLevel::Error, "depth-stencil state: depth comparison %u, front %u %u %u %u, back %u %u %u %u",
            uint32_t(desc.depth), uint32_t(desc.front.fail), uint32_t(desc.front.depthFail),
            uint32_t(desc.front.pass), uint32_t(desc.front.test), uint32_t(desc.back.fail),
            uint32_t(desc.back.depthFail), uint32_t(desc.back.pass), uint32_t(desc.back.test));
        return Result::InvalidArg;
    }
    out = Ref<DepthStencilState>::adopt(new DepthStencilState(desc));
    return Result::Ok;
}

// Creates nothing; the caller builds its own sampler once this returns Ok.
Result checkSamplerDesc(const SamplerDesc& desc)
{
    const Filter f = desc.filter;
    const bool filterOk = f == Filter::Point || f == Filter::Bilinear || f == Filter::Trilinear ||
                          f == Filter::Anisotropic || f == Filter::ComparisonBilinear;
    // A comparison filter works with Less or Greater only. For the other filters the comparison is
    // not restricted here, but it must still pass validComparison below.
    const bool comparisonOk = !isComparisonFilter(f) || desc.comparison == Comparison::Less ||
                              desc.comparison == Comparison::Greater;
    // Anisotropy may be 0 unless the filter is Anisotropic, which needs 1 to 16. The levels are
    // tested for NaN rather than for being finite, so 0 to infinity is accepted as an open range.
    const bool numbersOk = std::isfinite(desc.mipBias) && desc.mipBias >= -16.0f && desc.mipBias <= 15.99f &&
                           desc.maxAnisotropy <= 16 && (f != Filter::Anisotropic || desc.maxAnisotropy >= 1) && !std::isnan(desc.minLevel) && !std::isnan(desc.maxLevel) &&
                           desc.minLevel >= 0 && desc.minLevel <= desc.maxLevel;
    if (!filterOk || !comparisonOk || !numbersOk || !validAddress(desc.u) || !validAddress(desc.v) ||
        !validAddress(desc.w) || !validComparison(desc.comparison)) {
        log(LogLevel::Error,
            "sampler state: filter 0x%x, address %u %u %u, comparison %u, bias %g, anisotropy %u, levels %g..%g",
            uint32_t(f), uint32_t(desc.u), uint32_t(desc.v), uint32_t(desc.w), uint32_t(desc.comparison),
            double(desc.mipBias), desc.maxAnisotropy, double(desc.minLevel), double(desc.maxLevel));
        return Result::InvalidArg;
    }
    return Result::Ok;
}

} // namespace gfx
