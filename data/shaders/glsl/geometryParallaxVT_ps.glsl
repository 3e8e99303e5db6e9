#version 450
// The virtual-textured scene objects into the G-buffers: albedo, specular and glossiness from the
// virtual texture (vtSurface.glsl), pages redirected from the detail window followed to the ground
// around the pass's detail focus.
// zv: cbuffer 0 15
// zv: view 0
// zv: sampler 0
// zv: view 1
// zv: sampler 1
// zv: view 2
// zv: sampler 2
#include "bindings.glsl"
#include "gbuffer.glsl"
#include "geometryFramePixel.glsl"
#include "vtSurface.glsl"
layout(location = 0) in vec3 viewNormal;
layout(location = 1) in vec2 uv;
layout(location = 0) out vec4 gbuffer0;
layout(location = 1) out vec4 gbuffer1;
void main()
{
    gbufferEncode(vtSurfaceAt(uv, pixelShadow.zw, viewNormal), gbuffer0, gbuffer1);
}
