#version 450
// A matte sky mesh: the first texture times "matteColor", its alpha times the red of the second
// texture (the mask) the cover, blended over the dome; "horizonFog" of the fog colour over its
// lower part.
// zv: cbuffer 1 3
// zv: view 0
// zv: sampler 0
// zv: view 1
// zv: sampler 1
#include "bindings.glsl"
layout(std140, ZV_CBUFFER(1)) uniform Matte {
    vec4 matteColor;
    vec4 fogColor;
    // horizonFog
    vec4 fog;
};
layout(ZV_VIEW(0)) uniform sampler2D picture;
layout(ZV_VIEW(1)) uniform sampler2D mask;
layout(location = 0) in vec3 worldDirection;
layout(location = 1) in vec3 viewDirection;
layout(location = 2) in vec2 uv;
layout(location = 0) out vec4 colour;
void main()
{
    const vec4 texel = texture(picture, uv) * matteColor;
    const float cover = clamp(texel.a * texture(mask, uv).r, 0.0, 1.0);
    const float low = 1.0 - smoothstep(0.0, 0.2, normalize(worldDirection).y);
    colour = vec4(mix(texel.rgb, fogColor.rgb, fog.x * low), cover);
}
