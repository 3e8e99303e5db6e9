#version 450
// One BC4 block (8 bytes) of the source's red channel per target texel: endpoints at or beside the
// block's extremes, each texel's nearest of the eight interpolated values.
// zv: view 0
// zv: sampler 0
#include "bindings.glsl"
layout(ZV_VIEW(0)) uniform sampler2D source;
layout(location = 0) out uvec2 target0;

#include "gpuCompressChannel.glsl"

void main()
{
    const ivec2 origin = ivec2(gl_FragCoord.xy) * 4;
    float red[16];
    for (int i = 0; i < 16; ++i)
        red[i] = texelFetch(source, origin + ivec2(i & 3, i >> 2), 0).r;
    target0 = encodeChannel(red);
}
