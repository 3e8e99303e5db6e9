#version 450
// A billboard's pixels into the G-buffers: the atlas texel (when it has a rectangle) times its
// colour, cut out below half alpha, lit as foliage with its normal.
// zv: cbuffer 1 3
// zv: view 0
// zv: sampler 0
// zv: discards
#include "bindings.glsl"
#include "gbuffer.glsl"
layout(std140, ZV_CBUFFER(1)) uniform BillboardShading { vec4 shadingAmbient; vec4 shadingSun; vec4 shadingDepth; };
layout(ZV_VIEW(0)) uniform sampler2D billboardAtlasTexture;
layout(location = 0) in vec2 billboardUv;
layout(location = 1) in vec4 billboardColour;
layout(location = 2) in vec3 billboardNormal;
layout(location = 3) in float billboardDistance;
layout(location = 4) flat in float billboardAtlas;
layout(location = 0) out vec4 gbuffer0;
layout(location = 1) out vec4 gbuffer1;
void main()
{
    const vec4 texel = billboardAtlas > 0.5 ? texture(billboardAtlasTexture, billboardUv) : vec4(1.0);
    const vec4 colour = texel * billboardColour;
    if (colour.a < 0.5)
        discard;
    GBufferSurface surface;
    surface.albedo = colour.rgb;
    surface.specular = 0.0;
    surface.normal = dot(billboardNormal, billboardNormal) > 1.0e-6 ? normalize(billboardNormal) : vec3(0.0, 0.0, 1.0);
    surface.gloss = 0.0;
    surface.kind = kLightingFoliage;
    gbufferEncode(surface, gbuffer0, gbuffer1);
}
