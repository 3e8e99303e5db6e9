#version 450
// The G-buffer pixel program of the plain and skinned passes: the material's first texture times
// its colour is the albedo (cut out below half alpha), tinted by the object's own colour (white
// unless the game colours the object, as the editor's highlights do); its specular values go with
// the normal.
// zv: cbuffer 1 3
// zv: view 0
// zv: sampler 0
// zv: discards
#include "bindings.glsl"
#include "gbuffer.glsl"
// The material parameters, as the definition lists them.
layout(std140, ZV_CBUFFER(1)) uniform Material { vec4 diffuseColor; vec4 color; vec4 specularGloss; };
layout(ZV_VIEW(0)) uniform sampler2D diffuse;
layout(location = 0) in vec3 viewNormal;
layout(location = 1) in vec2 uv;
layout(location = 0) out vec4 gbuffer0;
layout(location = 1) out vec4 gbuffer1;
void main()
{
    const vec4 colour = texture(diffuse, uv) * diffuseColor;
    if (colour.a < 0.5)
        discard;
    GBufferSurface surface;
    surface.albedo = colour.rgb * color.rgb;
    surface.specular = specularGloss.x;
    surface.normal = normalize(viewNormal);
    surface.gloss = specularGloss.y;
    surface.kind = kLightingStandard;
    gbufferEncode(surface, gbuffer0, gbuffer1);
}
