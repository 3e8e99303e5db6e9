#version 450
// The billboard export's second stage: the five records of each billboard into stream output. The
// point itself lies outside the view: nothing is drawn.
// zv: output POS 0 exportedPlace
// zv: output POS 1 exportedAxes
// zv: output POS 2 exportedShape
// zv: output POS 3 exportedColour
// zv: output POS 4 exportedNormal
#include "bindings.glsl"
layout(points) in;
layout(points, max_vertices = 1) out;
in gl_PerVertex { vec4 gl_Position; } gl_in[];
layout(location = 0) in vec4 billboardPlace[];
layout(location = 1) in vec4 billboardAxes[];
layout(location = 2) in vec4 billboardShape[];
layout(location = 3) in vec4 billboardColour[];
layout(location = 4) in vec4 billboardNormal[];
out gl_PerVertex { vec4 gl_Position; float gl_PointSize; };
layout(location = 0) out vec4 exportedPlace;
layout(location = 1) out vec4 exportedAxes;
layout(location = 2) out vec4 exportedShape;
layout(location = 3) out vec4 exportedColour;
layout(location = 4) out vec4 exportedNormal;
void main()
{
    exportedPlace = billboardPlace[0];
    exportedAxes = billboardAxes[0];
    exportedShape = billboardShape[0];
    exportedColour = billboardColour[0];
    exportedNormal = billboardNormal[0];
    gl_Position = vec4(4.0, 4.0, 0.0, 1.0);
    gl_PointSize = 1.0;
    EmitVertex();
    EndPrimitive();
}
