#version 450
// The particle export's second stage: the four records of each particle into stream output. The
// point itself lies outside the view: nothing is drawn.
// zv: output POS 0 exportedCentre
// zv: output POS 1 exportedExtent
// zv: output POS 2 exportedAxis
// zv: output POS 3 exportedColour
#include "bindings.glsl"
layout(points) in;
layout(points, max_vertices = 1) out;
in gl_PerVertex { vec4 gl_Position; } gl_in[];
layout(location = 0) in vec4 particleCentre[];
layout(location = 1) in vec4 particleExtent[];
layout(location = 2) in vec4 particleAxis[];
layout(location = 3) in vec4 particleColour[];
out gl_PerVertex { vec4 gl_Position; float gl_PointSize; };
layout(location = 0) out vec4 exportedCentre;
layout(location = 1) out vec4 exportedExtent;
layout(location = 2) out vec4 exportedAxis;
layout(location = 3) out vec4 exportedColour;
void main()
{
    exportedCentre = particleCentre[0];
    exportedExtent = particleExtent[0];
    exportedAxis = particleAxis[0];
    exportedColour = particleColour[0];
    gl_Position = vec4(4.0, 4.0, 0.0, 1.0);
    gl_PointSize = 1.0;
    EmitVertex();
    EndPrimitive();
}
