#version 450
// An exported billboard through the projection: the clip-space centre and the clip-space spans of
// its height and width (the projection is linear, so the geometry stage adds them up).
// zv: input PLACE 0 0
// zv: input AXES 0 1
// zv: input SHAPE 0 2
// zv: input COLOUR 0 3
// zv: input NORMAL 0 4
// zv: cbuffer 0 15
#include "bindings.glsl"
#include "geometryFrame.glsl"
layout(location = 0) in vec4 place;
layout(location = 1) in vec4 axes;
layout(location = 2) in vec4 shape;
layout(location = 3) in vec4 colour;
layout(location = 4) in vec4 normal;
layout(location = 0) out vec4 quadHeight;
layout(location = 1) out vec4 quadWidth;
layout(location = 2) out vec4 quadPivot;
layout(location = 3) out vec4 quadColour;
layout(location = 4) out vec4 quadNormal;
out gl_PerVertex { vec4 gl_Position; };
void main()
{
    gl_Position = frameProjection * vec4(place.xyz, 1.0);
    quadHeight = frameProjection * vec4(axes.xy * shape.z, 0.0, 0.0);
    quadWidth = frameProjection * vec4(axes.zw * shape.w, 0.0, 0.0);
    quadPivot = vec4(shape.xy, place.w, 0.0);
    quadColour = colour;
    quadNormal = normal;
}
