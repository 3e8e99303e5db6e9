#version 450
// A line vertex through the view-projection matrix (rows, used with row vectors); the pixel size
// and the half width go on to the geometry stage.
// zv: input POSITION 0 0
// zv: input COLOR 0 1
// zv: cbuffer 0 5
#include "bindings.glsl"
layout(std140, ZV_CBUFFER(0)) uniform LineThick
{
    vec4 viewProjection[4];
    vec4 pixel;
};
layout(location = 0) in vec4 position;
layout(location = 1) in vec4 colour;
layout(location = 0) out vec4 lineColour;
layout(location = 1) flat out vec4 linePixel;
out gl_PerVertex { vec4 gl_Position; };
void main()
{
    lineColour = colour;
    linePixel = pixel;
    gl_Position = position.x * viewProjection[0] + position.y * viewProjection[1] + position.z * viewProjection[2] +
                  position.w * viewProjection[3];
}
