#version 450
// The occlusion quad over the whole target, with the view ray (z = 1) of each corner.
// zv: cbuffer 0 3
#include "bindings.glsl"
#include "quadCorner.glsl"
layout(std140, ZV_CBUFFER(0)) uniform OcclusionVertex { vec4 inverseScale; vec4 uRowRest; vec4 vRowRest; };
layout(location = 0) out vec2 uv;
layout(location = 1) out vec3 ray;
out gl_PerVertex { vec4 gl_Position; };
void main()
{
    const vec2 corner = quadCorner();
    uv = quadTexcoord(corner);
    const vec2 clip = corner * 2.0 - 1.0;
    ray = vec3(clip.x * inverseScale.x, clip.y * inverseScale.y, 1.0);
    gl_Position = vec4(clip, 0.0, 1.0);
}
