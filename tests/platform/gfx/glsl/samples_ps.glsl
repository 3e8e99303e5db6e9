#version 450
// Reads the four samples of a pixel of a multisampled view: colour (slot 0) or depth (slot 1).
// zv: cbuffer 0 1
// zv: view 0
// zv: view 1
#include "bindings.glsl"
layout(std140, ZV_CBUFFER(0)) uniform Which { vec4 which; }; // x: 0 colour (red), 1 depth
layout(ZV_VIEW(0)) uniform sampler2DMS colourSamples;
layout(ZV_VIEW(1)) uniform sampler2DMS depthSamples;
layout(location = 0) out vec4 target0;
void main()
{
    const ivec2 pixel = ivec2(gl_FragCoord.xy);
    vec4 result;
    for (int s = 0; s < 4; ++s)
        result[s] = which.x == 0.0 ? texelFetch(colourSamples, pixel, s).r : texelFetch(depthSamples, pixel, s).r;
    target0 = result;
}
