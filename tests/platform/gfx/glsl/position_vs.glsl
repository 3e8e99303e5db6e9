#version 450
// Clip-space positions from vertex stream data.
// zv: input POSITION 0 0
#include "bindings.glsl"
layout(location = 0) in vec3 position;
layout(location = 0) out vec2 uv;
out gl_PerVertex { vec4 gl_Position; float gl_PointSize; };
void main()
{
    uv = position.xy * 0.5 + 0.5;
    gl_PointSize = 1.0;
    gl_Position = vec4(position, 1.0);
}
