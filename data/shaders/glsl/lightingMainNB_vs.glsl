#version 450
// The lighting quad: each corner carries the view-space ray through it (z = 1) and its clip position.
// zv: input TEXCOORD 0 0
// zv: input POSITION 0 1
#include "bindings.glsl"
layout(location = 0) in vec3 cornerRay;
layout(location = 1) in vec2 clipPosition;
layout(location = 0) out vec3 ray;
out gl_PerVertex { vec4 gl_Position; };
void main()
{
    ray = cornerRay;
    gl_Position = vec4(clipPosition, 0.0, 1.0);
}
