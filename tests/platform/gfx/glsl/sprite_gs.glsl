#version 450
// Expands each point to a clockwise quad of the half size given (clip units).
// zv: cbuffer 0 1
#include "bindings.glsl"
layout(std140, ZV_CBUFFER(0)) uniform Sprite { vec4 halfSize; };
layout(points) in;
layout(triangle_strip, max_vertices = 4) out;
in gl_PerVertex { vec4 gl_Position; float gl_PointSize; } gl_in[];
out gl_PerVertex { vec4 gl_Position; };
layout(location = 0) out vec2 uv;
void main()
{
    for (int i = 0; i < 4; ++i) {
        const vec2 corner = vec2(i & 1, i >> 1);
        uv = corner;
        gl_Position = gl_in[0].gl_Position + vec4((corner.x * 2.0 - 1.0) * halfSize.x,
                                                  (1.0 - corner.y * 2.0) * halfSize.y, 0.0, 0.0);
        EmitVertex();
    }
    EndPrimitive();
}
