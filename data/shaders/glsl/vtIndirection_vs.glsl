#version 450
// A page's point: its centre in the tile's clip space and its entry bytes (0 to 255, integers).
// zv: input POSITION 0 0
// zv: input COLOR 0 1
#include "bindings.glsl"
layout(location = 0) in vec2 position;
layout(location = 1) in uvec4 entry;
layout(location = 0) flat out vec4 entryColour;
out gl_PerVertex { vec4 gl_Position; float gl_PointSize; };
void main()
{
    entryColour = vec4(entry) / 255.0;
    gl_Position = vec4(position, 0.0, 1.0);
    gl_PointSize = 1.0;
}
