/*
 * Translates state descriptions for the GL device. Rasterizer, blend and depth-stencil
 * descriptions go straight to the make functions, and no GL object is created for them here. A
 * sampler does get a GL object: its description is checked, the context is locked and made
 * current, and the GlSamplerState constructor then creates the sampler and sets its parameters.
 * That constructor issues GL calls directly, so it relies on its caller for the current context.
 */
#include "platform/gfx/gfxStates.h"
#include "platform/gfx/gl/glDevice.h"

namespace gfx::gl {

GLenum glComparison(Comparison c)
{
    static const GLenum kTable[] = {GL_NEVER,   GL_LESS,     GL_EQUAL,  GL_LEQUAL,
                                    GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    // The enumeration counts from 1, so 1 gives GL_NEVER and 8 gives GL_ALWAYS. The value must lie
    // in 1 to 8, as 0 would index outside the table.
    return kTable[uint32_t(c) - 1];
}

namespace {

GLenum glAddress(AddressMode mode)
{
    switch (mode) {
    case AddressMode::Wrap:
        return GL_REPEAT;
    case AddressMode::Mirror:
        return GL_MIRRORED_REPEAT;
    case AddressMode::Clamp:
        break;
    }
    return GL_CLAMP_TO_EDGE;
}

} // namespace

GlSamplerState::GlSamplerState(GlShare& share, const SamplerDesc& desc) : SamplerState(desc), m_share(&share)
{
    glCreateSamplers(1, &name);
    const bool linear = desc.filter != Filter::Point;
    // Trilinear and anisotropic filters blend two mip levels; other filters that are not Point
    // blend texels within the nearest level.
    const bool linearMip = desc.filter == Filter::Trilinear || desc.filter == Filter::Anisotropic;
    glSamplerParameteri(name, GL_TEXTURE_MAG_FILTER, linear ? GL_LINEAR : GL_NEAREST);
    glSamplerParameteri(name, GL_TEXTURE_MIN_FILTER,
                        linear ? (linearMip ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                               : GL_NEAREST_MIPMAP_NEAREST);
    glSamplerParameteri(name, GL_TEXTURE_WRAP_S, GLint(glAddress(desc.u)));
    glSamplerParameteri(name, GL_TEXTURE_WRAP_T, GLint(glAddress(desc.v)));
    glSamplerParameteri(name, GL_TEXTURE_WRAP_R, GLint(glAddress(desc.w)));
    glSamplerParameterf(name, GL_TEXTURE_LOD_BIAS, desc.mipBias);
    glSamplerParameterf(name, GL_TEXTURE_MIN_LOD, desc.minLevel);
    glSamplerParameterf(name, GL_TEXTURE_MAX_LOD, desc.maxLevel);
    const float white[4] = {1, 1, 1, 1};
    glSamplerParameterfv(name, GL_TEXTURE_BORDER_COLOR, white);
    // Other filters keep GL's default maximum of 1, which means no anisotropic filtering.
    if (desc.filter == Filter::Anisotropic)
        glSamplerParameterf(name, GL_TEXTURE_MAX_ANISOTROPY, float(desc.maxAnisotropy));
    // With this mode on, a depth lookup returns the outcome of comparing the reference with the
    // stored depth, not the depth itself. The constructor reads desc.comparison only in this
    // branch.
    if (isComparisonFilter(desc.filter)) {
        glSamplerParameteri(name, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        glSamplerParameteri(name, GL_TEXTURE_COMPARE_FUNC, GLint(glComparison(desc.comparison)));
    }
}

GlSamplerState::~GlSamplerState() { m_share->destroyNamed(GlShare::Named::Sampler, name); }

Result GlDevice::createRasterizerState(const RasterizerDesc& desc, Ref<RasterizerState>& out)
{
    return makeRasterizerState(desc, out);
}

Result GlDevice::createBlendState(const BlendDesc& desc, Ref<BlendState>& out) { return makeBlendState(desc, out); }

Result GlDevice::createDepthStencilState(const DepthStencilDesc& desc, Ref<DepthStencilState>& out)
{
    return makeDepthStencilState(desc, out);
}

Result GlDevice::createSamplerState(const SamplerDesc& desc, Ref<SamplerState>& out)
{
    out.reset();
    // Checked before the lock is taken, so a refused description makes no GL calls.
    const Result checked = checkSamplerDesc(desc);
    if (checked != Result::Ok)
        return checked;
    std::lock_guard<std::recursive_mutex> guard(m_context.lock());
    if (!makeCurrent())
        return Result::Failed;
    out = Ref<SamplerState>::adopt(new GlSamplerState(*m_share, desc));
    checkErrors("createSamplerState");
    return Result::Ok;
}

} // namespace gfx::gl
