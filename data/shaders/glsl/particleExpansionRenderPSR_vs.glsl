#version 450
// The exported particle records, handed on to the geometry stage as they are.
// zv: input CENTRE 0 0
// zv: input EXTENT 0 1
// zv: input AXIS 0 2
// zv: input COLOUR 0 3
#include "bindings.glsl"
layout(location = 0) in vec4 centre;
layout(location = 1) in vec4 extent;
layout(location = 2) in vec4 axis;
layout(location = 3) in vec4 colour;
layout(location = 0) out vec4 quadCentre;
layout(location = 1) out vec4 quadExtent;
layout(location = 2) out vec4 quadAxis;
layout(location = 3) out vec4 quadColour;
out gl_PerVertex { vec4 gl_Position; };
void main()
{
    quadCentre = centre;
    quadExtent = extent;
    quadAxis = axis;
    quadColour = colour;
    gl_Position = centre;
}
