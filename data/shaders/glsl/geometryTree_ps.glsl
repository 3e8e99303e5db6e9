#version 450
// Trees and bushes into the G-buffers: the first texture cut out below half alpha, darkened by the
// ambient occlusion factor; both sides of a leaf face the viewer and are lit through as foliage.
// zv: view 0
// zv: sampler 0
// zv: discards
#include "bindings.glsl"
#include "gbuffer.glsl"
layout(ZV_VIEW(0)) uniform sampler2D leaves;
layout(location = 0) in vec3 viewNormal;
layout(location = 1) in vec2 uv;
layout(location = 2) in float occlusion;
layout(location = 0) out vec4 gbuffer0;
layout(location = 1) out vec4 gbuffer1;
void main()
{
    const vec4 colour = texture(leaves, uv);
    if (colour.a < 0.5)
        discard;
    GBufferSurface surface;
    surface.albedo = colour.rgb * clamp(occlusion, 0.0, 1.0);
    surface.specular = 0.05;
    surface.normal = normalize(gl_FrontFacing ? viewNormal : -viewNormal);
    surface.gloss = 0.2;
    surface.kind = kLightingFoliage;
    gbufferEncode(surface, gbuffer0, gbuffer1);
}
