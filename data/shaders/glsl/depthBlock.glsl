// The 2 x 2 texels of a depth texture under this texel of a target half its size.
vec4 depthBlock(sampler2D depth)
{
    const ivec2 last = textureSize(depth, 0) - 1;
    const ivec2 at = ivec2(gl_FragCoord.xy) * 2;
    return vec4(texelFetch(depth, min(at, last), 0).r, texelFetch(depth, min(at + ivec2(1, 0), last), 0).r,
                texelFetch(depth, min(at + ivec2(0, 1), last), 0).r, texelFetch(depth, min(at + ivec2(1, 1), last), 0).r);
}
