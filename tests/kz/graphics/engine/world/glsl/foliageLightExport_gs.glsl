#version 450
// Pass-through export, second stage: one stream-output record (POS0) per instance, the instance
// word's four bytes as floats. The point itself lies outside the view: nothing is drawn.
// zv: output POS 0 exported
#include "bindings.glsl"
layout(points) in;
layout(points, max_vertices = 1) out;
in gl_PerVertex { vec4 gl_Position; } gl_in[];
layout(location = 0) in vec4 bytes[];
out gl_PerVertex { vec4 gl_Position; float gl_PointSize; };
layout(location = 0) out vec4 exported;
void main()
{
    exported = bytes[0];
    gl_Position = vec4(4.0, 4.0, 0.0, 1.0);
    gl_PointSize = 1.0;
    EmitVertex();
    EndPrimitive();
}
