#version 450
// Shows one vertex attribute (VALUE0, per instance) as the colour of a rectangle from the vertex
// id: value x scale. Integer formats read it as unsigned integers (UINT), the packed UDEC3 format as
// one unsigned integer the program unpacks (UDEC3).
// zv: input VALUE 0 0
// zv: cbuffer 0 3
#include "bindings.glsl"
layout(std140, ZV_CBUFFER(0)) uniform Shown {
    vec4 rect;
    vec4 depth;
    vec4 scale;
};
#if defined(UDEC3)
layout(location = 0) in uint value;
vec4 readValue() { return vec4(value & 1023u, (value >> 10) & 1023u, (value >> 20) & 1023u, value >> 30); }
#elif defined(UINT)
layout(location = 0) in uvec4 value;
vec4 readValue() { return vec4(value); }
#else
layout(location = 0) in vec4 value;
vec4 readValue() { return value; }
#endif
layout(location = 1) out vec4 shown;
out gl_PerVertex { vec4 gl_Position; };
void main()
{
    const vec2 corner = vec2(gl_VertexID & 1, gl_VertexID >> 1);
    shown = readValue() * scale;
    gl_Position = vec4(mix(rect.x, rect.z, corner.x), mix(rect.y, rect.w, corner.y), depth.x, 1.0);
}
