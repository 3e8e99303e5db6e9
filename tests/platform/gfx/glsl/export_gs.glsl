#version 450
// Passes each point on and captures its position (POS0) for stream output.
// zv: output POS 0 exported
#include "bindings.glsl"
layout(points) in;
layout(points, max_vertices = 1) out;
in gl_PerVertex { vec4 gl_Position; float gl_PointSize; } gl_in[];
out gl_PerVertex { vec4 gl_Position; float gl_PointSize; };
layout(location = 0) out vec4 exported;
void main()
{
    exported = gl_in[0].gl_Position;
    gl_Position = gl_in[0].gl_Position;
    gl_PointSize = 1.0;
    EmitVertex();
    EndPrimitive();
}
