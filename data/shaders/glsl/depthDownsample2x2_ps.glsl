#version 450
// The nearest view distance of the 2 x 2 depth texels under this texel.
// zv: cbuffer 0 1
// zv: view 0
// zv: sampler 0
#include "bindings.glsl"
#include "depthBlock.glsl"
layout(std140, ZV_CBUFFER(0)) uniform Linearise { vec4 depthTerms; };
layout(ZV_VIEW(0)) uniform sampler2D depth;
layout(location = 0) out vec4 distance;
void main()
{
    const vec4 block = depthBlock(depth);
    const float nearest = min(min(block.x, block.y), min(block.z, block.w));
    distance = vec4(depthTerms.x / (nearest - depthTerms.y), 0.0, 0.0, 1.0);
}
