#version 450
// One BC3 block (16 bytes) of the source per target texel: the alpha channel as an eight-value
// block, then the colour as a four-colour block whose endpoints span the block's box along the
// diagonal its channels follow; each texel takes its nearest palette entry.
// zv: view 0
// zv: sampler 0
#include "bindings.glsl"
layout(ZV_VIEW(0)) uniform sampler2D source;
layout(location = 0) out uvec4 target0;

#include "gpuCompressChannel.glsl"

uint toRgb565(vec3 colour)
{
    const uvec3 q = uvec3(round(clamp(colour, 0.0, 1.0) * vec3(31.0, 63.0, 31.0)));
    return (q.r << 11) | (q.g << 5) | q.b;
}

vec3 fromRgb565(uint bits)
{
    const uvec3 q = uvec3(bits >> 11, (bits >> 5) & 63u, bits & 31u);
    // Expanded as decoders do: the high bits repeat into the low ones.
    const uvec3 bytes = uvec3((q.r << 3) | (q.r >> 2), (q.g << 2) | (q.g >> 4), (q.b << 3) | (q.b >> 2));
    return vec3(bytes) / 255.0;
}

uvec2 encodeColour(vec3 colours[16])
{
    vec3 low = vec3(1.0), high = vec3(0.0), mean = vec3(0.0);
    for (int i = 0; i < 16; ++i) {
        low = min(low, colours[i]);
        high = max(high, colours[i]);
        mean += colours[i] / 16.0;
    }
    // Red and blue follow green, or run against it: the endpoints take the matching corners.
    float redGreen = 0.0, blueGreen = 0.0;
    for (int i = 0; i < 16; ++i) {
        const vec3 d = colours[i] - mean;
        redGreen += d.r * d.g;
        blueGreen += d.b * d.g;
    }
    if (redGreen < 0.0) {
        const float swap = low.r;
        low.r = high.r;
        high.r = swap;
    }
    if (blueGreen < 0.0) {
        const float swap = low.b;
        low.b = high.b;
        high.b = swap;
    }
    // Pulled in by a sixteenth of the span, where the interpolated entries fit the block better.
    const vec3 inset = (high - low) / 16.0;
    uint c0 = toRgb565(high - inset);
    uint c1 = toRgb565(low + inset);
    if (c0 < c1) {
        const uint swap = c0;
        c0 = c1;
        c1 = swap;
    }
    uvec2 block = uvec2(c0 | (c1 << 16), 0u);
    if (c0 == c1)
        return block;
    const vec3 e0 = fromRgb565(c0), e1 = fromRgb565(c1);
    const vec3 palette[4] = vec3[4](e0, e1, (2.0 * e0 + e1) / 3.0, (e0 + 2.0 * e1) / 3.0);
    for (int i = 0; i < 16; ++i) {
        uint best = 0u;
        float bestDistance = 1e9;
        for (uint p = 0u; p < 4u; ++p) {
            const vec3 d = colours[i] - palette[p];
            const float distance = dot(d, d);
            if (distance < bestDistance) {
                bestDistance = distance;
                best = p;
            }
        }
        block.y |= best << (2 * i);
    }
    return block;
}

void main()
{
    const ivec2 origin = ivec2(gl_FragCoord.xy) * 4;
    float alpha[16];
    vec3 colours[16];
    for (int i = 0; i < 16; ++i) {
        const vec4 texel = texelFetch(source, origin + ivec2(i & 3, i >> 2), 0);
        alpha[i] = texel.a;
        colours[i] = texel.rgb;
    }
    target0 = uvec4(encodeChannel(alpha), encodeColour(colours));
}
