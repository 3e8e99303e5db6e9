#version 450
// The whole target, from the vertex index of a four-vertex strip.
#include "bindings.glsl"
out gl_PerVertex { vec4 gl_Position; };
void main()
{
    const vec2 corner = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
