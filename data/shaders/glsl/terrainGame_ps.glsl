#version 450
// The terrain into the G-buffers: albedo, specular and glossiness from the virtual texture at the
// ground's coordinate (vtSurface.glsl), the normal of the block's height steps.
// zv: view 0
// zv: sampler 0
// zv: view 1
// zv: sampler 1
// zv: view 2
// zv: sampler 2
#include "bindings.glsl"
#include "gbuffer.glsl"
#include "vtSurface.glsl"
layout(location = 0) in vec3 viewNormal;
layout(location = 1) in vec2 uv;
layout(location = 0) out vec4 gbuffer0;
layout(location = 1) out vec4 gbuffer1;
void main()
{
    // Terrain coordinates are never in the detail window: no focus is needed.
    gbufferEncode(vtSurfaceAt(uv, vec2(0.0), viewNormal), gbuffer0, gbuffer1);
}
