#version 450
// The farthest of the 2 x 2 depth texels under this pixel, as its depth.
// zv: view 0
// zv: sampler 0
// zv: writes-depth
#include "bindings.glsl"
#include "depthBlock.glsl"
layout(ZV_VIEW(0)) uniform sampler2D depth;
void main()
{
    const vec4 block = depthBlock(depth);
    gl_FragDepth = max(max(block.x, block.y), max(block.z, block.w));
}
