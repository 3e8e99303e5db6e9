// The vertex program of the full-target quads whose passes give no rectangle.
#include "quadCorner.glsl"
layout(location = 0) out vec2 uv;
out gl_PerVertex { vec4 gl_Position; };
void main()
{
    const vec2 corner = quadCorner();
    uv = quadTexcoord(corner);
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
