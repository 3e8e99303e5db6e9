#version 450
// The first level of the depth bounds: (1 - depth, depth) of the page-request depth, each the
// maximum over the depth texels this texel covers (at least the one under its centre).
// zv: view 0
// zv: sampler 0
#include "bindings.glsl"
layout(ZV_VIEW(0)) uniform sampler2D depth;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 bounds;
void main()
{
    const ivec2 size = textureSize(depth, 0);
    // This texel's extent in the source's texels.
    const vec2 half_ = 0.5 * vec2(abs(dFdx(uv.x)), abs(dFdy(uv.y))) * vec2(size);
    const vec2 centre = uv * vec2(size);
    const ivec2 first = ivec2(floor(centre - half_));
    const ivec2 end = max(ivec2(ceil(centre + half_)), first + 1);
    vec2 most = vec2(-1.0);
    for (int y = first.y; y < min(end.y, first.y + 8); ++y)
        for (int x = first.x; x < min(end.x, first.x + 8); ++x) {
            const float d = texelFetch(depth, clamp(ivec2(x, y), ivec2(0), size - 1), 0).r;
            most = max(most, vec2(1.0 - d, d));
        }
    bounds = vec4(most, 0.0, 0.0);
}
