#version 450
// The grass into the G-buffers: the foliage atlas cut out below the mask, tinted by the instance,
// lit as foliage (through from behind as well) with the instance's ground normal.
// zv: cbuffer 0 1
// zv: view 0
// zv: sampler 0
// zv: discards
#include "bindings.glsl"
#include "gbuffer.glsl"
layout(std140, ZV_CBUFFER(0)) uniform FoliageMask { vec4 maskValue; };
layout(ZV_VIEW(0)) uniform sampler2D atlas;
layout(location = 0) in vec2 uv;
layout(location = 1) in vec3 colour;
layout(location = 2) in vec3 viewNormal;
layout(location = 0) out vec4 gbuffer0;
layout(location = 1) out vec4 gbuffer1;
void main()
{
    const vec4 texel = texture(atlas, uv);
    if (texel.a < maskValue.x)
        discard;
    GBufferSurface surface;
    surface.albedo = texel.rgb * colour;
    surface.specular = 0.05;
    surface.normal = normalize(viewNormal);
    surface.gloss = 0.2;
    surface.kind = kLightingFoliage;
    gbufferEncode(surface, gbuffer0, gbuffer1);
}
