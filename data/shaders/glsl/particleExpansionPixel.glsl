// What the two particle pixel programs share: the lit colour times the atlas texel (when the
// particle has a rectangle) and a round falloff, premultiplied by its alpha. PARTICLE_SOFT (0 or 1)
// is defined ahead of this file: 1 fades the particle out within half a unit of the scene behind
// it.
#include "postDepth.glsl"
layout(std140, ZV_CBUFFER(1)) uniform ParticleShading {
    vec4 shadingAmbient;
    vec4 shadingSun;
    // x, y: the projection's depth terms P[2][2] and P[3][2].
    vec4 shadingDepth;
};
layout(ZV_VIEW(0)) uniform sampler2D particleAtlasTexture;
#if PARTICLE_SOFT
layout(ZV_VIEW(3)) uniform sampler2D sceneDepth;
#endif
layout(location = 0) in vec2 particleUv;
layout(location = 1) in vec2 particleCorner;
layout(location = 2) in vec4 particleColour;
layout(location = 3) flat in float particleAtlas;
layout(location = 0) out vec4 premultiplied;
void main()
{
    const vec4 texel = particleAtlas > 0.5 ? texture(particleAtlasTexture, particleUv) : vec4(1.0);
    const float falloff = clamp(1.0 - dot(particleCorner, particleCorner), 0.0, 1.0);
    float alpha = clamp(particleColour.a * texel.a * falloff, 0.0, 1.0);
#if PARTICLE_SOFT
    const float behind = texelFetch(sceneDepth, ivec2(gl_FragCoord.xy), 0).r;
    const float gap = abs(viewDepth(behind, shadingDepth.x, shadingDepth.y)) -
                      abs(viewDepth(gl_FragCoord.z, shadingDepth.x, shadingDepth.y));
    alpha *= clamp(gap * 2.0, 0.0, 1.0);
#endif
    premultiplied = vec4(particleColour.rgb * texel.rgb * alpha, alpha);
}
