#version 450
// One level of the depth-bounds chain: the maximum of each channel over the 2 x 2 texels of the
// previous level under this texel.
// zv: view 0
// zv: sampler 0
#include "bindings.glsl"
layout(ZV_VIEW(0)) uniform sampler2D source;
layout(location = 0) out vec4 bounds;
void main()
{
    const ivec2 last = textureSize(source, 0) - 1;
    const ivec2 at = ivec2(gl_FragCoord.xy) * 2;
    vec2 most = vec2(-1.0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            most = max(most, texelFetch(source, min(at + ivec2(x, y), last), 0).rg);
    bounds = vec4(most, 0.0, 0.0);
}
