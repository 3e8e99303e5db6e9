#pragma once

#include "platform/gfx/gfx.h"

// The checks of state descriptions both devices make, each refusal with a log line. Rasterizer,
// blend and depth-stencil states are their descriptions on every device.
namespace gfx {

Result checkSamplerDesc(const SamplerDesc& desc);
Result makeRasterizerState(const RasterizerDesc& desc, Ref<RasterizerState>& out);
Result makeBlendState(const BlendDesc& desc, Ref<BlendState>& out);
Result makeDepthStencilState(const DepthStencilDesc& desc, Ref<DepthStencilState>& out);

inline bool isComparisonFilter(Filter filter) { return filter == Filter::ComparisonBilinear; }

} // namespace gfx
