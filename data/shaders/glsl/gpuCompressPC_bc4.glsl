#version 450
// One BC4 block (8 bytes) of the source's red channel per target texel: the block's extremes as
// endpoints, each texel's nearest of the eight interpolated values.
// zv: view 0
// zv: sampler 0
#include "bindings.glsl"
layout(ZV_VIEW(0)) uniform sampler2D source;
layout(location = 0) out uvec2 target0;

// Puts a 3-bit index at bit position 16 + 3 i of the 64-bit block (two words).
void putIndex(inout uvec2 block, uint index, int i)
{
    const int bit = 16 + 3 * i;
    if (bit + 3 <= 32) {
        block.x |= index << bit;
    } else if (bit >= 32) {
        block.y |= index << (bit - 32);
    } else {
        block.x |= index << bit;
        block.y |= index >> (32 - bit);
    }
}

// The eight-value mode: endpoint 0 above endpoint 1; index 0 is endpoint 0, 1 endpoint 1, index j
// in 2..7 weighs endpoint 0 by (8 - j) / 7.
uvec2 encodeChannel(float values[16])
{
    float low = 1.0, high = 0.0;
    for (int i = 0; i < 16; ++i) {
        low = min(low, values[i]);
        high = max(high, values[i]);
    }
    const uint e0 = uint(round(clamp(high, 0.0, 1.0) * 255.0));
    const uint e1 = uint(round(clamp(low, 0.0, 1.0) * 255.0));
    uvec2 block = uvec2(e0 | (e1 << 8), 0u);
    if (e0 == e1)
        return block;
    for (int i = 0; i < 16; ++i) {
        const float t = (values[i] * 255.0 - float(e1)) / float(e0 - e1);
        const int steps = int(round(clamp(t, 0.0, 1.0) * 7.0));
        const uint index = steps == 7 ? 0u : (steps == 0 ? 1u : uint(8 - steps));
        putIndex(block, index, i);
    }
    return block;
}

void main()
{
    const ivec2 origin = ivec2(gl_FragCoord.xy) * 4;
    float red[16];
    for (int i = 0; i < 16; ++i)
        red[i] = texelFetch(source, origin + ivec2(i & 3, i >> 2), 0).r;
    target0 = encodeChannel(red);
}
