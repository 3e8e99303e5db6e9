#version 450
// A corner of a driving-line volume through the frame's view-projection.
// zv: input POSITION 0 0
// zv: cbuffer 0 15
#include "bindings.glsl"
#include "geometryFrame.glsl"
layout(location = 0) in vec3 position;
out gl_PerVertex { vec4 gl_Position; };
void main()
{
    gl_Position = frameViewProjection * vec4(position, 1.0);
}
